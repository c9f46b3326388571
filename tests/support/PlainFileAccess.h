// A test of what the program does when the file system refuses it (a folder that takes no new
// file, a file it may not read) must see the refusal as a user does, also when the tests run as
// the superuser, as CI runs them: the superuser's overrides of file permissions would let every
// write through. While a TPlainFileAccess lives the calling thread works under the files'
// permissions alone; the overrides come back when it goes.
#pragma once

#include <cstdint>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvik {

class TPlainFileAccess {
public:
    TPlainFileAccess() {
        if (!Read()) return;
        FSaved = FData[0].effective;
        FData[0].effective &= ~Overrides;
        FHeld = Write();
    }
    ~TPlainFileAccess() {
        if (!FHeld) return;
        FData[0].effective = FSaved;
        Write();
    }
    TPlainFileAccess(const TPlainFileAccess&) = delete;
    TPlainFileAccess& operator=(const TPlainFileAccess&) = delete;

    // Whether the thread works under the permissions alone: false only when its capabilities
    // could not be read or changed.
    bool Held() const { return FHeld; }

private:
    // Writing, reading and searching past the permissions, and acting as a file's owner.
    static constexpr uint32_t Overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

    // The capabilities of the calling thread: capset changes only the caller's, and the
    // permitted set keeps the overrides, so that they can be raised again.
    bool Read() { return ::syscall(SYS_capget, &FHeader, FData) == 0; }
    bool Write() { return ::syscall(SYS_capset, &FHeader, FData) == 0; }

    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FData[_LINUX_CAPABILITY_U32S_3]{};
    uint32_t FSaved = 0;
    bool FHeld = false;
};

}  // namespace tarvik

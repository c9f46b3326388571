// A named block of memory shared with other processes of the same user: a POSIX shared-memory
// object, readable and writable by its owner only (mode 0600), mapped read-write.
//
// What must stay true: the object is never opened for other users, whatever the umask; a name
// that exists already with other permissions or another owner is refused rather than used.
#pragma once

#include <cstddef>
#include <string>

namespace tarvik {

class TSharedMemory {
public:
    TSharedMemory() = default;
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;
    ~TSharedMemory() { Close(); }

    // Creates the object (or opens the one of that name owned by this user) with at least Size
    // bytes and maps it. Name is a plain name without "/". False when it cannot be had.
    bool Create(const std::string& Name, size_t Size);
    // Opens an existing object of this user and maps Size bytes of it; false when absent.
    bool Open(const std::string& Name, size_t Size);
    // Unmaps and closes; the object itself stays for the other processes.
    void Close();
    // Removes the name (the memory lives on while mapped).
    static bool Unlink(const std::string& Name);

    void* Memory() const { return FMemory; }
    size_t Size() const { return FSize; }
    bool Active() const { return FMemory != nullptr; }
    // The POSIX name ("/" + Name) of the object.
    static std::string ObjectName(const std::string& Name);

private:
    bool MapDescriptor(int fd, size_t Size, bool Grow);

    void* FMemory = nullptr;
    size_t FSize = 0;
};

}  // namespace tarvik

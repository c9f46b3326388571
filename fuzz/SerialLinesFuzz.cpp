// What a serial device sends, read line by line as the GPS reader reads it: the input goes
// into a pseudo-terminal standing in for the device, in pieces whose sizes the input's first
// byte sets (at most 64 of them), and the port's line reader takes lines until none is left.
// A line never holds a line end or more than the line limit (in UTF-8, up to three bytes a
// character), and what the reader keeps stays within that limit whatever the device sends.
#include "platform/os/SerialPort.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tarvik;

struct TDevice {
    int Master = -1, Slave = -1;
    std::string Path;
    TSerialPort Port;
    TDevice() {
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) std::abort();
        Path = name;
        for (int fd : {Master, Slave}) {
            termios tio{};
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
        Port.SetCommPort(Path);
        if (!Port.OpenPort()) std::abort();
    }
};

TDevice& Device() {
    static TDevice* D = new TDevice;
    return *D;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TDevice& D = Device();
    D.Port.FlushRX();
    // At most 64 pieces: each costs the pseudo-terminal's hand-over, which a long input of
    // one-byte pieces would turn into a slow input of the target, not of the reader.
    const size_t piece = std::max(size_t(data[0]) * 16 + 1, size / 64 + 1);
    ++data;
    --size;
    // Until the device side is drained: an empty line ends a call as "no line" does.
    auto takeLines = [&] {
        for (;;) {
            const std::string line = D.Port.ReadLn(-1);
            if (line.find_first_of("\r\n") != std::string::npos || line.size() > 3 * TSerialPort::MaxLineLength)
                std::abort();
            if (line.empty() && D.Port.InputBufferCount() == 0) break;
        }
    };
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(D.Master, data + at + done, n - done);
            if (w > 0) done += size_t(w);
        }
        takeLines();
    }
    return 0;
}

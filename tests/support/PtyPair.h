// A pseudo-terminal pair standing in for a serial device: the code under test opens SlavePath
// as its port, the test writes what the "device" sends into the master side and reads back
// what the code wrote.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace tarvik::test {

class TPtyPair {
public:
    TPtyPair() {
        char name[256] = {};
        if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) return;
        FSlavePath = name;
        termios tio{};
        tcgetattr(FMaster, &tio);
        cfmakeraw(&tio);
        tcsetattr(FMaster, TCSANOW, &tio);
        // Raw on the device side too, so bytes sent before the code under test opens the port
        // arrive unchanged.
        tcgetattr(FSlave, &tio);
        cfmakeraw(&tio);
        tcsetattr(FSlave, TCSANOW, &tio);
        fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    }
    ~TPtyPair() {
        if (FMaster >= 0) close(FMaster);
        if (FSlave >= 0) close(FSlave);
    }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    bool Valid() const { return FMaster >= 0; }
    const std::string& SlavePath() const { return FSlavePath; }
    // The test's own descriptor of the device side (kept open so the pair lives on when the
    // code under test closes its port).
    int SlaveFd() const { return FSlave; }
    // Sends bytes as the device. With Wait (when nothing reads the port meanwhile) it returns
    // once the bytes have reached the port's side, however late the kernel passes them on.
    void Send(const std::string& bytes, bool Wait = true) {
        int before = Waiting();
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else usleep(1000);
        }
        for (int i = 0; Wait && i < 2000 && Waiting() < before + static_cast<int>(bytes.size()); ++i) usleep(500);
    }
    // Everything the code under test wrote to the device so far (waiting a moment for the
    // first byte).
    std::string Received() {
        std::string data;
        char buf[4096];
        pollfd p{FMaster, POLLIN, 0};
        for (int wait = 100; poll(&p, 1, wait) > 0; wait = 5) {
            ssize_t n = read(FMaster, buf, sizeof buf);
            if (n <= 0) break;
            data.append(buf, static_cast<size_t>(n));
        }
        return data;
    }

private:
    // Bytes waiting on the port's side.
    int Waiting() const {
        int count = 0;
        return ioctl(FSlave, FIONREAD, &count) == 0 ? count : 0;
    }

    int FMaster = -1, FSlave = -1;
    std::string FSlavePath;
};

}  // namespace tarvik::test

// A MariaDB server of the test program's own: a data folder made by mariadb-install-db in a
// temporary folder, a Unix socket, no networking; started on first use and stopped when the
// program ends. Root logs in without a password over the socket.
#pragma once

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik::mariadb_test {

inline std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

class TMariaDBServer {
public:
    // The one server of the test program, started on first use; skip with Problem when it is
    // not empty.
    static TMariaDBServer& Shared() {
        static TMariaDBServer server;
        static const bool started = (server.Start(), true);
        (void)started;
        return server;
    }

    ~TMariaDBServer() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            waitpid(FPid, &status, 0);
        }
    }

    std::string Dir, Socket, Problem;

    void Start() {
        const std::string server = FindProgram("mariadbd");
        const std::string install = FindProgram("mariadb-install-db");
        if (server.empty() || install.empty()) {
            Problem = "mariadbd is not installed (scripts/install-deps installs mariadb-server)";
            return;
        }
        try {
            FFolder = std::make_unique<TScratchFolder>("tarvik-mariadb");
        } catch (const std::exception&) {
            Problem = "no temporary folder";
            return;
        }
        Dir = FFolder->Dir();
        Socket = Dir + "/mysqld.sock";
        const passwd* pw = getpwuid(getuid());
        const std::string user = pw ? pw->pw_name : "root";
        const std::string init = install + " --no-defaults --datadir=" + Dir + "/data --user=" + user +
                                 " --auth-root-authentication-method=normal --skip-test-db > " + Dir +
                                 "/install.log 2>&1";
        if (std::system(init.c_str()) != 0) {
            Problem = "mariadb-install-db failed (see " + Dir + "/install.log)";
            return;
        }
        std::vector<std::string> args = {server, "--no-defaults", "--datadir=" + Dir + "/data", "--socket=" + Socket,
                                         "--skip-networking", "--user=" + user, "--pid-file=" + Dir + "/mysqld.pid",
                                         "--log-error=" + Dir + "/error.log", "--innodb-buffer-pool-size=32M",
                                         "--innodb-log-file-size=8M", "--character-set-server=utf8mb4"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server also ends when the test program dies without running its destructors.
        FPid = fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execv(server.c_str(), argv.data());
            _exit(127);
        }
        if (FPid < 0) {
            FPid = 0;
            Problem = "mariadbd could not be started";
            return;
        }
        for (int i = 0; i < 600; ++i) {
            if (Connectable()) return;
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = 0;
                Problem = "mariadbd stopped at start (see " + Dir + "/error.log)";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Problem = "mariadbd did not open its socket";
    }

private:
    bool Connectable() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        Socket.copy(addr.sun_path, sizeof addr.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }
    // Removed after the server has stopped (members go after the destructor's body).
    std::unique_ptr<TScratchFolder> FFolder;
    pid_t FPid = 0;
};

}  // namespace tarvik::mariadb_test

// A PostgreSQL server of the test program's own: a cluster made by initdb in a temporary
// folder, a Unix socket there, no networking; started on first use and stopped (its folder
// removed) when the program ends. The superuser "tarvik" logs in without a password; other
// roles need theirs (pg_hba.conf below), so refused log-ons can be tried.
#pragma once

#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik::postgres_test {

class TPostgresServer {
public:
    // The one server of the test program, started on first use; skip with Problem when it is
    // not empty.
    static TPostgresServer& Shared() {
        static TPostgresServer server;
        static const bool started = (server.Start(), true);
        (void)started;
        return server;
    }

    ~TPostgresServer() {
        if (FPid > 0) {
            // "Immediate" shutdown: nothing of the cluster is kept.
            kill(FPid, SIGQUIT);
            int status = 0;
            waitpid(FPid, &status, 0);
        }
    }

    std::string Dir, Problem;
    static constexpr const char* Port = "5432";

    // psql as the superuser on database Database; its output and errors.
    std::string Psql(const std::string& Args, const std::string& Database = "postgres") const {
        return RunTool("PGOPTIONS='-c client_min_messages=warning' psql -X -q -h " + Dir + " -p " + Port +
                       " -U tarvik -d " + Database + " " + Args + " 2>&1");
    }
    // A "pgsql" address of the server for User (password apart) on Database.
    std::string Address(const std::string& User, const std::string& Database) const {
        return "pgsql://" + User + "@localhost/" + Database + "?socket=" + Dir;
    }
    // Creates Database when it is missing; true when it is there.
    bool EnsureDatabase(const std::string& Database) const {
        if (Psql("-At -c \"SELECT 1 FROM pg_database WHERE datname='" + Database + "'\"") == "1\n") return true;
        Psql("-c 'CREATE DATABASE " + Database + "'");
        return Psql("-At -c \"SELECT 1 FROM pg_database WHERE datname='" + Database + "'\"") == "1\n";
    }
    // A role that logs in with Password, owning Database.
    bool EnsureRole(const std::string& Role, const std::string& Password, const std::string& Database) const {
        Psql("-c \"DO \\$\\$BEGIN CREATE ROLE " + Role + " LOGIN PASSWORD '" + Password +
             "'; EXCEPTION WHEN duplicate_object THEN NULL; END\\$\\$\"");
        if (!EnsureDatabase(Database)) return false;
        Psql("-c 'ALTER DATABASE " + Database + " OWNER TO " + Role + "'");
        Psql("-c 'ALTER SCHEMA public OWNER TO " + Role + "'", Database);
        return true;
    }

private:
    static std::string BinDir() {
        const std::string out = RunTool("pg_config --bindir 2>/dev/null");
        std::string dir = out.substr(0, out.find('\n'));
        if (!dir.empty() && access((dir + "/postgres").c_str(), X_OK) == 0) return dir;
        // Debian keeps the server programs in a versioned folder off the PATH.
        const std::string found = RunTool("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1");
        return found.substr(0, found.find('\n'));
    }

    void Start() {
        const std::string bin = BinDir();
        if (bin.empty() || access((bin + "/postgres").c_str(), X_OK) != 0 || access((bin + "/initdb").c_str(), X_OK) != 0 ||
            !HaveTool("psql")) {
            Problem = "PostgreSQL is not installed (scripts/install-deps installs postgresql)";
            return;
        }
        try {
            FFolder = std::make_unique<TScratchFolder>("tarvik-pg");
        } catch (const std::exception&) {
            Problem = "no temporary folder";
            return;
        }
        Dir = FFolder->Dir();
        // The server refuses to run as root; there it runs as the system's postgres user.
        uid_t owner = getuid();
        std::string asOwner;
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                Problem = "running as root without a postgres user";
                return;
            }
            owner = pw->pw_uid;
            asOwner = "runuser -u postgres -- ";
            RunTool("chown postgres " + Dir);
        }
        if (std::system((asOwner + bin + "/initdb -U tarvik -D " + Dir + "/data --auth=trust -E UTF8 --locale=C.UTF-8 >" +
                         Dir + "/init.log 2>&1")
                            .c_str()) != 0) {
            Problem = "initdb failed (see " + Dir + "/init.log)";
            return;
        }
        {
            std::ofstream hba(Dir + "/data/pg_hba.conf");
            hba << "local all tarvik trust\nlocal all all scram-sha-256\n";
        }
        std::vector<std::string> args = {bin + "/postgres", "-D", Dir + "/data", "-k", Dir, "-p", Port,
                                         "-c", "listen_addresses=", "-c", "fsync=off", "-c", "full_page_writes=off",
                                         "-c", "shared_buffers=16MB", "-c", "logging_collector=off"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = Dir + "/server.log";
        // The server also ends when the test program dies without running its destructors.
        FPid = fork();
        if (FPid == 0) {
            // After setuid: a change of user clears the parent-death signal.
            if (owner != getuid() && setuid(owner) != 0) _exit(126);
            prctl(PR_SET_PDEATHSIG, SIGQUIT);
            if (std::freopen(log.c_str(), "w", stderr) == nullptr) _exit(125);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (FPid < 0) {
            FPid = 0;
            Problem = "postgres could not be started";
            return;
        }
        for (int i = 0; i < 600; ++i) {
            if (Psql("-At -c 'SELECT 1'") == "1\n") return;
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = 0;
                Problem = "postgres stopped at start (see " + log + ")";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Problem = "postgres did not open its socket";
    }

    // Removed after the server has stopped (members go after the destructor's body).
    std::unique_ptr<TScratchFolder> FFolder;
    pid_t FPid = 0;
};

}  // namespace tarvik::postgres_test

// Runs a peer program (or our own) as a process for the benchmarks that time a whole run.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tarvik_bench {

// Runs args[0] (a full path) with the arguments that follow and waits; its exit code, -1 when
// it could not be started or did not exit normally.
inline int Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the child; its peak resident memory in MiB (-1 when it failed).
inline double ReapPeak(pid_t pid) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss / 1024.0;
}

// Runs args[0] (a full path) as Spawn does; the peak memory of its run in MiB, -1 on failure.
// The process is started by GNU time (/usr/bin/time) where it is installed: a process started
// straight from this one takes this process's memory high-water mark along through its exec
// (the kernel keeps the larger of the two), so that a large benchmark would inflate a small
// peer's figure; time, a small process, starts it and reports its own peak alone.
inline double SpawnPeak(std::vector<std::string> args) {
    static const bool timed = access("/usr/bin/time", X_OK) == 0;
    std::string report;
    if (timed) {
        char name[] = "/tmp/tarvik-bench-peak-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return -1;
        close(fd);
        report = name;
        args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const double own = ReapPeak(pid);
    if (!timed) return own;
    double kilobytes = -1;
    if (FILE* f = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &kilobytes) != 1) kilobytes = -1;
        std::fclose(f);
    }
    std::remove(report.c_str());
    return own < 0 || kilobytes < 0 ? -1 : kilobytes / 1024.0;
}

// Runs Work (returning true on success) in a child process of its own and waits; the child's
// peak memory in MiB, -1 when it failed or raised. An import into a new project is timed so, its
// peak memory being its own.
template <class F>
double ForkPeak(F&& Work) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int code = 0;
        try {
            code = Work() ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    return ReapPeak(pid);
}

// The positive fraction the environment variable Name gives, else 1 (the full size of a set).
inline double EnvScale(const char* Name) {
    const char* s = std::getenv(Name);
    return s && std::atof(s) > 0 ? std::atof(s) : 1.0;
}

// The folder of a benchmark's data sets: the one the environment variable EnvName names (kept
// from run to run), else a new one "<Prefix>-XXXXXX" under /dev/shm (or /tmp).
inline std::filesystem::path DataFolder(const char* EnvName, const std::string& Prefix) {
    if (const char* given = std::getenv(EnvName)) {
        std::filesystem::create_directories(given);
        return std::filesystem::path(given);
    }
    std::string pattern = (std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/") + Prefix + "-XXXXXX";
    const char* d = mkdtemp(pattern.data());
    return std::filesystem::path(d ? d : "/tmp");
}

}  // namespace tarvik_bench

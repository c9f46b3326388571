// Runs a peer program (or our own) as a process for the benchmarks that time a whole run.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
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

// The helper beside the running benchmark that starts a program from a small process
// (bench/helpers/peak_memory_of.cpp); empty when it is not there.
inline std::string PeakHelper() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    const std::filesystem::path helper = self.parent_path() / "bench_peak_memory_of";
    return std::filesystem::exists(helper, error) ? helper.string() : std::string();
}

// Runs args[0] (a full path) as Spawn does; the peak memory of its run in MiB, -1 on failure.
// The kernel carries a process's largest resident set across exec, so a program started
// straight from this (large) process would show this process's peak as its own: it is started
// through the small helper, whose child's figure is the program's alone.
inline double SpawnPeak(std::vector<std::string> args) {
    const std::string helper = PeakHelper();
    std::string report;
    if (!helper.empty()) {
        static int counter = 0;
        report = (std::filesystem::temp_directory_path() /
                  ("tarvik-bench-peak-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
                     .string();
        args.insert(args.begin(), {helper, report});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const double direct = ReapPeak(pid);
    if (helper.empty() || direct < 0) return direct;
    long kib = -1;
    if (std::FILE* in = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(in, "%ld", &kib) != 1) kib = -1;
        std::fclose(in);
    }
    std::remove(report.c_str());
    return kib < 0 ? -1 : double(kib) / 1024.0;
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

// The seconds Run takes; Run returns a peak memory as the functions above do, and a figure
// below 0 (a failed run) gives -1.
template <class F>
double Seconds(F&& Run) {
    const auto start = std::chrono::steady_clock::now();
    if (Run() < 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The positive fraction the environment variable Name gives, else 1 (the full size of a set).
inline double EnvScale(const char* Name) {
    const char* s = std::getenv(Name);
    return s && std::atof(s) > 0 ? std::atof(s) : 1.0;
}

// The folders a benchmark process made for its data, removed when that process ends: under
// /dev/shm they hold memory (hundreds of MB a run) until someone deletes them. Children forked
// to time a piece of work end with _exit and leave them alone.
struct TMadeDataFolders {
    pid_t Owner = ::getpid();
    std::vector<std::filesystem::path> Folders;
    ~TMadeDataFolders() {
        if (::getpid() != Owner) return;
        std::error_code ignored;
        for (const std::filesystem::path& folder : Folders) std::filesystem::remove_all(folder, ignored);
    }
};

// The folder of a benchmark's data sets: the one the environment variable EnvName names (kept
// from run to run), else a new one "<Prefix>-XXXXXX" under /dev/shm (or /tmp), removed when the
// process ends.
inline std::filesystem::path DataFolder(const char* EnvName, const std::string& Prefix) {
    if (const char* given = std::getenv(EnvName)) {
        std::filesystem::create_directories(given);
        return std::filesystem::path(given);
    }
    std::string pattern = (std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/") + Prefix + "-XXXXXX";
    const char* d = mkdtemp(pattern.data());
    if (!d) return std::filesystem::path("/tmp");
    static TMadeDataFolders made;
    made.Folders.emplace_back(d);
    return std::filesystem::path(d);
}

}  // namespace tarvik_bench

// Runs a program and writes its peak resident memory, for the benchmarks that compare a peer's
// memory with ours:   bench_peak_memory_of OUTPUT PROGRAM [ARGUMENT...]
// OUTPUT receives the peak in KiB (one line); the exit status is the program's (127 when it
// could not be started, 128 + the signal when one ended it).
//
// Why a process of its own: the kernel keeps the largest resident set a process had across
// exec, and a process started straight from a benchmark begins with the benchmark's memory
// (its data sets loaded) as its peak. Started from this small program instead, the peer's
// figure is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    if (std::FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

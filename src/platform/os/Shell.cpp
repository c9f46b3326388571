#include "platform/os/Shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvik {

namespace {
TShellOpenHandler& ShellOpenHandler() {
    static TShellOpenHandler handler;
    return handler;
}
}  // namespace

void SetShellOpenHandler(TShellOpenHandler Handler) { ShellOpenHandler() = std::move(Handler); }

bool ShellOpen(const std::string& Name) {
    if (Name.empty()) return false;
    if (ShellOpenHandler()) return ShellOpenHandler()(Name);
    // The opener outlives this call; ignoring SIGCHLD for it is not ours to decide, so the
    // child is started detached through a second, short-lived child that is reaped here.
    pid_t mid = fork();
    if (mid < 0) return false;
    if (mid == 0) {
        const char* argv[] = {"xdg-open", Name.c_str(), nullptr};
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(mid, &status, 0) != mid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarvik

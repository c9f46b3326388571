/*
 * Starts programs detached from this process, the desktop's opener among them. ShellOpen and
 * StartProgram turn away empty names, then call the installed handler or, without one, the real
 * start. Both real starts end in SpawnDetached, which reports that the launch worked, not how the
 * program ended.
 */
#include "platform/os/Shell.h"

#include "platform/rtl/InstalledHooks.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvik {

namespace {
// Built on first call, so a handler can be set even during static initialisation.
TShellOpenHandler& ShellOpenHandler() {
    static TShellOpenHandler handler;
    return handler;
}
TProgramStartHandler& ProgramStartHandler() {
    static TProgramStartHandler handler;
    return handler;
}

// The started program outlives this call; ignoring SIGCHLD for it is not ours to decide, so the
// child is started detached through a second, short-lived child that is reaped here.
bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Arguments) {
    // The array borrows the caller's strings and ends in the null pointer the spawn calls require.
    std::vector<const char*> argv;
    argv.push_back(Program.c_str());
    for (const std::string& arg : Arguments) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const bool search = Program.find('/') == std::string::npos;
    pid_t mid = fork();
    if (mid < 0) return false;
    if (mid == 0) {
        pid_t pid = 0;
        char** args = const_cast<char**>(argv.data());
        const int rc = search ? posix_spawnp(&pid, Program.c_str(), nullptr, nullptr, args, environ)
                              : posix_spawn(&pid, Program.c_str(), nullptr, nullptr, args, environ);
        // The exit code carries the spawn result to the waiting parent. _exit skips exit handlers
        // and stdio buffers copied by fork, whose content would otherwise be written twice.
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(mid, &status, 0) != mid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

void SetProgramStartHandler(TProgramStartHandler Handler) {
    NoteInstalled(__func__);
    ProgramStartHandler() = std::move(Handler);
}

bool StartDetached(const std::string& Program, const std::vector<std::string>& Arguments) {
    return !Program.empty() && SpawnDetached(Program, Arguments);
}

bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
    if (Program.empty()) return false;
    if (ProgramStartHandler()) return ProgramStartHandler()(Program, Arguments);
    return StartDetached(Program, Arguments);
}

void SetShellOpenHandler(TShellOpenHandler Handler) {
    NoteInstalled(__func__);
    ShellOpenHandler() = std::move(Handler);
}

bool OpenWithDesktop(const std::string& Name) { return !Name.empty() && SpawnDetached("xdg-open", {Name}); }

bool ShellOpen(const std::string& Name) {
    if (Name.empty()) return false;
    if (ShellOpenHandler()) return ShellOpenHandler()(Name);
    return OpenWithDesktop(Name);
}

void InstallDesktopShell() {
    NoteInstalled(__func__);
    // Handlers must be the direct starts: ShellOpen or StartProgram installed here would call
    // itself without end.
    SetShellOpenHandler(&OpenWithDesktop);
    SetProgramStartHandler(&StartDetached);
}

}  // namespace tarvik

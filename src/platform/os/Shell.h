// Handing a file or an address to the desktop's default application.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// Starts the desktop's opener (xdg-open) on Name without waiting for it; the name is passed as
// one argument, never through a shell. False when the opener could not be started.
bool ShellOpen(const std::string& Name);

// A test seam: what ShellOpen runs instead of the opener while set (tests record the names);
// the program keeps the opener, which an empty function restores.
using TShellOpenHandler = std::function<bool(const std::string& Name)>;
void SetShellOpenHandler(TShellOpenHandler Handler);

// Starts Program (a path with a "/", else searched on PATH) with Arguments as its argument list,
// without waiting for it and never through a shell: no argument can become a command. False
// when the program could not be started.
bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments);

// A test seam: what StartProgram runs instead while set (tests record the calls); the program
// keeps the real start, which an empty function restores.
using TProgramStartHandler = std::function<bool(const std::string& Program, const std::vector<std::string>& Arguments)>;
void SetProgramStartHandler(TProgramStartHandler Handler);

// The real ones: the desktop's opener on Name, Program started detached. The program's
// start-up installs them (InstallDesktopShell); without a handler ShellOpen and StartProgram
// run them too.
bool OpenWithDesktop(const std::string& Name);
bool StartDetached(const std::string& Program, const std::vector<std::string>& Arguments);
void InstallDesktopShell();

}  // namespace tarvik

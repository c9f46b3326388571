// The program's main block: options, the single-instance hand-over, the main window and the
// message loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TMainForm;
class TSingleInstance;

struct TProgramOptions {
    std::vector<std::string> Parameters;  // project location and name=value entries
    std::string Screenshot;               // save the main window here once its maps are drawn, then end
    bool QuitWhenShown = false;           // end as soon as the main window is on the screen
    bool Help = false;
    bool Version = false;
    std::string Error;                    // a bad command line: what is wrong with it
};

// Options start with "--" ("--name=value" or "--name value"); "--" ends them. A single "-"
// or anything else is a parameter.
TProgramOptions ParseProgramOptions(const std::vector<std::string>& Arguments);
std::string ProgramUsage();

// The end of the main block, after the message loop: the splash (if still there) and the
// command-line entries go, the single-instance channel closes and automation calls stop.
void MainFinalization(TSingleInstance& Instance);

// Installs every hook, window and service of the program into the engine and the libraries
// below the windows. Runs once the application object exists; RunProgram calls it, and tests of
// what a user reaches through the program's wiring call it too (more than once does no harm).
void InstallProgram();

// Calls Then from the event loop once every map window of Form shows its finished map (no
// zoomed preview of the last picture, tags drawn): Then(true); or, when that takes longer than
// LimitMs milliseconds, Then(false). Form must outlive the wait.
void CallWhenMapsDrawn(TMainForm& Form, int LimitMs, std::function<void(bool Drawn)> Then);

// Runs the program; the exit code.
int RunProgram(int argc, char** argv);

}  // namespace tarvik

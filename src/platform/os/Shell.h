// Handing a file or an address to the desktop's default application.
#pragma once

#include <functional>
#include <string>

namespace tarvik {

// Starts the desktop's opener (xdg-open) on Name without waiting for it; the name is passed as
// one argument, never through a shell. False when the opener could not be started.
bool ShellOpen(const std::string& Name);

// What ShellOpen runs instead of the opener while set (tests record the names); an empty
// function restores the opener.
using TShellOpenHandler = std::function<bool(const std::string& Name)>;
void SetShellOpenHandler(TShellOpenHandler Handler);

}  // namespace tarvik

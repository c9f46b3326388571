// Handing a file or an address to the desktop's default application.
#pragma once

#include <string>

namespace tarvik {

// Starts the desktop's opener (xdg-open) on Name without waiting for it; the name is passed as
// one argument, never through a shell. False when the opener could not be started.
bool ShellOpen(const std::string& Name);

}  // namespace tarvik

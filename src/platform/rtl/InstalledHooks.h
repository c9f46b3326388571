// The names of the routines that installed a hook, handler or service in this run. Every such
// setter and Install routine notes itself on entry (NoteInstalled(__func__)), so that the
// program's wiring check can tell which of the hooks its headers declare nobody installed: a
// hook left empty makes the behaviour behind it unreachable in the running program.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

void NoteInstalled(const char* Routine);
bool WasInstalled(const std::string& Routine);
// Sorted, each name once.
std::vector<std::string> InstalledHookNames();

}  // namespace tarvik

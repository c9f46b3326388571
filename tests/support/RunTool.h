// Runs an outside tool through the shell and gives back what it printed, for the tests that
// check our files with an independent reader (pdfinfo, pdftotext, ffprobe, a Python script).
#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// The standard output of Command; empty when it could not be started.
inline std::string RunTool(const std::string& Command) {
    std::string out;
    std::FILE* p = ::popen(Command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

inline bool HaveTool(const char* Name) { return !RunTool(std::string("command -v ") + Name + " 2>/dev/null").empty(); }

}  // namespace tarvik

// The process's resident memory and its high-water mark, for tests that bound what a reader
// keeps of a large input: reset the mark, read, and compare the peak with the start.
#pragma once

#include <fstream>
#include <string>

namespace tarvik::test {

// Sets the high-water mark back to the memory in use now (Linux 4.0 and later).
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A field of /proc/self/status in kilobytes ("VmHWM", "VmRSS"); 0 when absent.
inline double StatusMegabytes(const std::string& Field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field + ":", 0) == 0) return std::stod(line.substr(Field.size() + 1)) / 1024.0;
    return 0;
}

inline double PeakMegabytes() { return StatusMegabytes("VmHWM"); }
inline double ResidentMegabytes() { return StatusMegabytes("VmRSS"); }

}  // namespace tarvik::test

// The process's resident memory and its high-water mark, for tests that bound what a reader
// keeps of a large input: reset the mark, read, and compare the peak with the start.
//
// Under AddressSanitizer the resident memory also holds its quarantine (freed blocks kept for a
// while to catch reads after the free), whose size follows what the earlier tests of the process
// freed: there the figures are those of the heap's live blocks instead, counted from the
// allocator's hooks, so that a bound means the same in a test run alone and after others.
#pragma once

#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* Block);
#endif

namespace tarvik::test {

// A field of /proc/self/status in kilobytes ("VmHWM", "VmRSS"); 0 when absent.
inline double StatusMegabytes(const std::string& Field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field + ":", 0) == 0) return std::stod(line.substr(Field.size() + 1)) / 1024.0;
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)

// Bytes of live heap blocks allocated since the hooks went in, less those freed since (blocks
// from before count when freed, so the figure may go below zero), and its highest value.
struct THeapCount {
    std::atomic<int64_t> Live{0};
    std::atomic<int64_t> Peak{0};
};

inline THeapCount& HeapCount() {
    static THeapCount count;
    return count;
}

inline void CountMalloc(const volatile void*, size_t Size) {
    THeapCount& c = HeapCount();
    const int64_t now = c.Live.fetch_add(static_cast<int64_t>(Size), std::memory_order_relaxed) +
                        static_cast<int64_t>(Size);
    int64_t peak = c.Peak.load(std::memory_order_relaxed);
    while (now > peak && !c.Peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void CountFree(const volatile void* Block) {
    if (Block)
        HeapCount().Live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(Block)),
                                   std::memory_order_relaxed);
}

// Sets the high-water mark back to the memory in use now; the first call installs the hooks.
inline void ResetPeakMemory() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree) != 0;
    (void)installed;
    HeapCount().Peak.store(HeapCount().Live.load());
}

inline double PeakMegabytes() { return static_cast<double>(HeapCount().Peak.load()) / (1 << 20); }
inline double ResidentMegabytes() { return static_cast<double>(HeapCount().Live.load()) / (1 << 20); }

#else

// Sets the high-water mark back to the memory in use now (Linux 4.0 and later).
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double PeakMegabytes() { return StatusMegabytes("VmHWM"); }
inline double ResidentMegabytes() { return StatusMegabytes("VmRSS"); }

#endif

}  // namespace tarvik::test

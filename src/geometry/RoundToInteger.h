// Rounding a double to a 64-bit integer in the current rounding mode (half to even unless a
// caller changed it), as std::llrint does, but inline: without -fno-math-errno the compiler
// calls the library for llrint, and loops that grid every coordinate then spill their registers
// around each call. The value must be finite and below 2^63 in magnitude; callers check that.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tarvik {

inline int64_t RoundToInt64(double V) {
#if defined(__SSE2__) && defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(V));
#else
    return std::llrint(V);
#endif
}

}  // namespace tarvik

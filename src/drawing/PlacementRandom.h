// The one random generator of label, tag and callout placement: a 32-bit linear congruential
// generator (seed x 134775813 + 1 mod 2^32, advanced before each draw). Label and callout
// placement reset it to 1 at their start, so an unchanged map gets the same placement; tag
// placement continues from wherever it stands. Single-threaded by design: placement runs on
// the thread that draws.
#pragma once

#include <cstdint>

namespace tarvik {

class TPlacementRandom {
public:
    static void Reset(uint32_t Seed = 1) { FSeed = Seed; }
    static uint32_t Seed() { return FSeed; }
    // An integer in [0, N): the high 32 bits of the new seed times N.
    static int32_t Below(int32_t N) {
        Advance();
        return N <= 0 ? 0 : int32_t((uint64_t(FSeed) * uint64_t(uint32_t(N))) >> 32);
    }
    // A real in [0, 1): the new seed over 2^32.
    static double Real() {
        Advance();
        return double(FSeed) / 4294967296.0;
    }
    // An integer in [0, N) other than Current, drawn again until it differs (N >= 2).
    static int32_t BelowExcept(int32_t N, int32_t Current) {
        int32_t Pick;
        do Pick = Below(N);
        while (Pick == Current);
        return Pick;
    }

private:
    static void Advance() { FSeed = FSeed * 134775813u + 1u; }
    static inline uint32_t FSeed = 1;
};

}  // namespace tarvik

/*
 * Serves whole and real random numbers from one shared generator, so each draw moves the sequence
 * on for the next caller, whichever function it uses.
 */
#include "platform/rtl/Random.h"

namespace tarvik {

std::mt19937& ProgramRandom() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void RandSeed(uint32_t Seed) { ProgramRandom().seed(Seed); }

int32_t Random(int32_t Range) {
    if (Range < 1) return 0;
    return std::uniform_int_distribution<int32_t>(0, Range - 1)(ProgramRandom());
}

double RandomReal() { return std::uniform_real_distribution<double>(0.0, 1.0)(ProgramRandom()); }

}  // namespace tarvik

// The program's one pseudo-random generator. It is seeded once, from the system's entropy, on
// first use; RandSeed replaces the seed (tests use it to repeat a run).
#pragma once

#include <cstdint>
#include <random>

namespace tarvik {

std::mt19937& ProgramRandom();
void RandSeed(uint32_t Seed);
// A whole number from 0 to Range - 1 (0 for a Range below 1).
int32_t Random(int32_t Range);
// A real number in [0, 1).
double RandomReal();

}  // namespace tarvik

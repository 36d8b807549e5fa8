// The program's shared random generator: one 48-bit linear congruential state
// (multiplier 25214903917, increment 11, modulus 2^48; output the state shifted
// right by 16), seeded from the millisecond clock at start-up. Safe to call from
// any thread: each step is one atomic update of the state.
#pragma once

#include <cstdint>

namespace zrandom {

// The next 32-bit output of the shared generator.
uint32_t Next32();
// r / 4294967295 for the next output r, except that r = 4294967295 gives 0.
double NextUnit();
// Replaces the state (the low 48 bits of the seed), for repeatable runs and tests.
void Seed(uint64_t state);

}  // namespace zrandom

// The byte scrambler's fixed constants. Stored data was scrambled with exactly
// these: changing any of them makes existing scrambled resources unreadable.
#pragma once

#include <cstdint>

namespace kvdsp {

constexpr uint8_t kScrambleAddend = 0x3B;
constexpr uint8_t kScrambleMask = 0x96;
// The state a stream starts from. With the pair above the state runs through all 256
// values before it repeats.
constexpr uint8_t kScrambleStartState = 0x5C;

}  // namespace kvdsp

// Numbers from a definition -- positions, sizes, borders, ratios, counts -- are outside
// input: the layout adds and multiplies them in 32 bits, so each is held to a range in
// which sums and products of a few of them cannot overflow.
#pragma once

#include <algorithm>
#include <cstdint>

inline constexpr int32_t kMaxDefinitionNumber = 1 << 20;

inline int32_t HeldDefinitionNumber(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, -kMaxDefinitionNumber, kMaxDefinitionNumber));
}

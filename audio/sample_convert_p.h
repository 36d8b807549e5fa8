// The fixed scale factors of integer samples, shared by the converters and their tests.
#pragma once

#include <cstdint>

namespace kv::audio_internal {

inline constexpr float kScale8 = 1.0f / 127.0f;
inline constexpr float kScale16 = 1.0f / 32767.0f;
inline constexpr float kScale24 = 1.0f / 8388607.0f;
inline constexpr double kScale32 = 1.0 / 2147483647.0;

// A sample as the FLAC writer stores it at 16 or 24 bits; NaN writes 0.
int32_t FlacSample16(float x);
int32_t FlacSample24(float x);

void SplitPairs(const float* pairs, float* first, float* second, int32_t count);

}  // namespace kv::audio_internal

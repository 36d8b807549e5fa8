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

bool IsSampleSize(int32_t bits);
// The conversion of ZSampleBuffer::ReadInterleaved without its checks: `frames` whole
// frames of `channels` + `skippedChannels` samples into the first `fill` arrays from
// `start` on. `bits` must be a sample size.
void ConvertInterleaved(const uint8_t* source, int32_t frames, int32_t bits, int32_t channels, bool floatingPoint,
                        int32_t skippedChannels, float* const* channelArrays, int32_t fill, int32_t start);

}  // namespace kv::audio_internal

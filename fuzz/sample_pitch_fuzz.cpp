// The sample pitch analyzer on arbitrary samples, rates and settings. Layout: mode
// (int32), rate, position and averaging (doubles, raw bits), a flag byte (bit 0:
// samples are raw floats, else 16-bit integers), the frame count above 8192 (16
// bits), then the samples, repeated to fill the frames.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/sample_pitch.h"

namespace {

template <typename T>
T Take(const uint8_t*& p, size_t& left) {
  T v{};
  if (left >= sizeof v) {
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    left -= sizeof v;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  size_t left = size;
  ZSamplePitchSettings settings;
  settings.mode = Take<int32_t>(p, left);
  double rate = Take<double>(p, left);
  settings.position = Take<double>(p, left);
  settings.averaging = Take<double>(p, left);
  uint8_t flags = Take<uint8_t>(p, left);
  int32_t frames = 8192 + Take<uint16_t>(p, left);
  if (flags & 2) frames = frames - 8192 + 1;  // also the too-short road
  std::vector<float> samples;
  if (flags & 1) {
    for (size_t i = 0; i + 4 <= left; i += 4) {
      float f;
      std::memcpy(&f, p + i, 4);
      samples.push_back(f);
    }
  } else {
    for (size_t i = 0; i + 2 <= left; i += 2) {
      int16_t v;
      std::memcpy(&v, p + i, 2);
      samples.push_back(float(v) / 32768.0f);
    }
  }
  ZSampleBuffer sample;
  sample.SetFormat(1, rate, frames, true);
  if (!samples.empty())
    for (int32_t i = 0; i < frames; ++i) sample.Channel(0)[i] = samples[size_t(i) % samples.size()];
  ZSamplePitchAnalysis result;
  AnalyzeSamplePitch(sample, settings, result);
  return 0;
}

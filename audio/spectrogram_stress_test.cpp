// The spectrogram's tasks on many workers, render after render: every render gives the
// pixels of a single-worker render (ThreadSanitizer watches the shared buffer and
// image).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/sample_buffer.h"
#include "audio/spectrogram.h"

namespace {

std::vector<uint32_t> Render(ZWaveViewColors& view, ZSampleBuffer& buffer, ZThreadPool& pool,
                             bool normalise) {
  ZSpectrogramImage image(61, 40);
  RenderSpectrogram(view, buffer, image, normalise, pool);
  return image.pixels;
}

TEST(SpectrogramStress, ManyWorkersPaintWhatOneWorkerPaints) {
  ZSampleBuffer buffer;
  buffer.SetFormat(2, 44100, 44100, true);
  for (int32_t i = 0; i < 44100; ++i) {
    buffer.Channel(0)[i] = 0.5f * float(std::sin(i * 0.07) + std::sin(i * 0.0031 * (1 + i / 20000.0)));
    buffer.Channel(1)[i] = 0.9f * float(std::sin(i * 0.2));
  }
  ZThreadPool one, many;
  one.SetWorkerCount(false, 1);
  many.SetWorkerCount(false, 8);
  ZWaveViewColors single, shared;
  const std::vector<uint32_t> want = Render(single, buffer, one, true);
  for (int32_t round = 0; round < 20; ++round) ASSERT_EQ(Render(shared, buffer, many, true), want) << round;
}

}  // namespace

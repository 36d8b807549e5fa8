// The spectrogram of a sample buffer's first channel, painted into pixels: time on
// one axis, frequency on a logarithmic axis from 20 Hz to 20 kHz on the other, level
// in dB through a five-colour ramp. Columns are computed in parallel on a thread pool.
//
//   ZWaveViewColors view;                 // settings; keeps its tasks between renders
//   ZSpectrogramImage image(1024, 600);
//   RenderSpectrogram(view, buffer, image, /*normalise=*/false);
//
// Pitfalls:
//  - The buffer, image and settings must stay unchanged until the render returns.
//  - With the normalise flag the render writes the buffer's peak value.
//  - A failed column range (out of memory) is thrown once every task has ended; the
//    image is then partly painted.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/aligned_floats.h"
#include "audio/fft.h"
#include "core/string.h"
#include "core/thread_pool.h"

class ZSampleBuffer;
class SpectrogramTask;

// The pixels a spectrogram paints: 32-bit, alpha in the top byte (as a ZBitmap's), row
// by row from the top, without padding. A caller that wants a bitmap copies them.
struct ZSpectrogramImage {
  ZSpectrogramImage() = default;
  ZSpectrogramImage(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// The logarithmic frequency axis: a frequency per pixel and the FFT bin it falls on.
class ZSpectrumAxis {
 public:
  void SetRange(int32_t count, double lowest, double highest);
  void Configure(int32_t fftSize, int32_t count, double sampleRate, double lowest, double highest);
  // One value per pixel from the bin magnitudes: pixels below the split interpolate
  // (in the log domain unless linear), the others take the mean (or the maximum) of
  // the bins between their neighbour's position and theirs.
  void Map(const float* bins, float* out, bool maximum, bool linear);

  float* BinMagnitudes() { return magnitudes_.Data(); }
  int32_t Count() const { return count_; }
  const double* Frequencies() const { return frequencies_.data(); }
  const float* BinPositions() const { return positions_.Data(); }
  int32_t Split() const { return split_; }
  int32_t BinsNeeded() const { return binsNeeded_; }
  double PixelsPerDecade() const { return pixelsPerDecade_; }
  int32_t FftSize() const { return fftSize_; }

 private:
  std::vector<double> frequencies_;
  int32_t count_ = 0;
  double lowest_ = 0.0, highest_ = 0.0;
  double logLowest_ = 0.0, logHighest_ = 0.0, pixelsPerDecade_ = 0.0;
  ZAlignedFloats magnitudes_;
  ZAlignedFloats positions_;
  ZAlignedFloats scratch_;
  int32_t split_ = 0;
  int32_t binsNeeded_ = 0;
  int32_t fftSize_ = 0;
  double sampleRate_ = 0.0;
};

struct ZWaveViewColors {
  ZWaveViewColors() = default;
  ~ZWaveViewColors();
  ZWaveViewColors(const ZWaveViewColors&) = delete;
  ZWaveViewColors& operator=(const ZWaveViewColors&) = delete;

  bool vertical = false;  // true: frequency on x, time on y
  int32_t startSample = 0;
  int32_t endSample = 2147483647;  // limited to the buffer's length
  double viewStart = 0.0;          // fractions of the 20 Hz .. 20 kHz axis
  double viewEnd = 1.0;
  double floor = -140.0;  // dB
  double ceiling = 0.0;
  uint32_t colors[5] = {0x00000000u, 0xff143c78u, 0xffbe6e00u, 0xffffbe00u, 0xffffffffu};
  std::vector<SpectrogramTask*> tasks;  // owned
};

// FFT size for a sample rate: 4096 at 44.1 and 48 kHz, 8192 at 96 kHz, at most 2^20.
int32_t SpectrogramFftSize(double sampleRate);

class SpectrogramTask : public ZTask {
 public:
  SpectrogramTask();
  void DoWork(ZThreadPool* pool, ZThreadPoolWorker* worker) override;

  // Set by the render.
  const ZWaveViewColors* settings = nullptr;
  const ZSampleBuffer* buffer = nullptr;
  ZSpectrogramImage* image = nullptr;
  int32_t firstColumn = 0;
  int32_t endColumn = 0;
  float gain = 1.0f;
  // What went wrong in the last work, empty when it ran through.
  ZString failure;

 private:
  void RenderColumns();

  ZFft fft_{true};
  ZSignalWindow window_;
  ZAlignedFloats scratch_;
  ZSpectrumAxis axis_;
};

// Throws "Bitmap is not initialized." for an image without pixels. An empty buffer, or
// one whose rate is below 1 Hz or no number, paints transparent black.
void RenderSpectrogram(ZWaveViewColors& settings, ZSampleBuffer& buffer, ZSpectrogramImage& image, bool normalise);
// The same on a given pool; a pool without workers gets its default count first.
void RenderSpectrogram(ZWaveViewColors& settings, ZSampleBuffer& buffer, ZSpectrogramImage& image, bool normalise,
                       ZThreadPool& pool);

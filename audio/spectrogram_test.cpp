#include "audio/spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"

namespace {

using kvaudiotest::MessageOf;

void Sine(ZSampleBuffer& b, double rate, double hz, float amplitude, int32_t length) {
  b.SetFormat(1, rate, length, true);
  for (int32_t i = 0; i < length; ++i)
    b.Channel(0)[i] = amplitude * float(std::sin(2 * M_PI * hz * i / rate));
}

std::vector<uint32_t> PixelsOf(const ZSpectrogramImage& b) { return b.pixels; }

// The pixel row (from the bottom) of a frequency on a full view of `pixels` rows.
double RowOf(double hz, int32_t pixels, double viewStart = 0.0, double viewEnd = 1.0) {
  double axis = 1023.0 * std::log10(hz / 20.0) / 3.0;
  return (axis - viewStart * 1024) * pixels / ((viewEnd - viewStart) * 1024);
}

ZThreadPool& Pool(int32_t workers) {
  static ZThreadPool one, eight;
  ZThreadPool& p = workers == 1 ? one : eight;
  p.SetWorkerCount(false, workers);
  return p;
}

TEST(Spectrogram, BitmapWithoutPixelsAndEmptyBuffers) {
  ZWaveViewColors view;
  ZSampleBuffer buffer;
  ZSpectrogramImage none;
  EXPECT_EQ(MessageOf([&] { RenderSpectrogram(view, buffer, none, false, Pool(8)); }),
            "Bitmap is not initialized.");

  ZSpectrogramImage image(8, 8);
  RenderSpectrogram(view, buffer, image, false, Pool(8));
  EXPECT_EQ(PixelsOf(image), std::vector<uint32_t>(64, 0u));

  // A rate below 1 Hz or no number paints like an empty buffer.
  for (double rate : {0.5, 0.0, -48000.0, double(NAN), double(INFINITY)}) {
    Sine(buffer, 48000, 1000, 1.0f, 4800);
    buffer.SetSampleRate(rate);
    ZSpectrogramImage b(4, 4);
    RenderSpectrogram(view, buffer, b, false, Pool(8));
    EXPECT_EQ(PixelsOf(b), std::vector<uint32_t>(16, 0u)) << rate;
  }
}

TEST(Spectrogram, SilenceIsTransparentBlack) {
  ZWaveViewColors view;
  ZSampleBuffer buffer;
  buffer.SetFormat(2, 44100, 20000, true);
  ZSpectrogramImage image(16, 64);
  RenderSpectrogram(view, buffer, image, false, Pool(8));
  EXPECT_EQ(PixelsOf(image), std::vector<uint32_t>(16 * 64, 0u));
}

TEST(Spectrogram, FullScaleSineRowIsWhite) {
  ZWaveViewColors view;
  ZSampleBuffer buffer;
  Sine(buffer, 48000, 1000, 1.0f, 48000);
  ZSpectrogramImage image(12, 512);
  RenderSpectrogram(view, buffer, image, false, Pool(8));
  const double row = RowOf(1000, 512);
  for (int32_t x = 0; x < 12; ++x) {
    EXPECT_EQ(image.At(x, 511 - int32_t(std::floor(row))), 0xffffffffu) << x;
    EXPECT_EQ(image.At(x, 511 - int32_t(std::ceil(row))), 0xffffffffu) << x;
    EXPECT_NE(image.At(x, 511 - 100), 0xffffffffu) << x;  // about 150 Hz
    EXPECT_NE(image.At(x, 0), 0xffffffffu) << x;          // 20 kHz
  }

  // Frequency on x: the column of 1 kHz.
  ZWaveViewColors vertical;
  vertical.vertical = true;
  ZSpectrogramImage turned(512, 6);
  RenderSpectrogram(vertical, buffer, turned, false, Pool(8));
  for (int32_t y = 0; y < 6; ++y)
    EXPECT_EQ(turned.At(int32_t(std::round(row)), y), 0xffffffffu) << y;
}

TEST(Spectrogram, TasksAndWorkers) {
  ZSampleBuffer buffer;
  Sine(buffer, 48000, 3000, 0.5f, 30000);
  ZWaveViewColors view;
  ZSpectrogramImage narrow(3, 64);
  RenderSpectrogram(view, buffer, narrow, false, Pool(8));
  ASSERT_EQ(int32_t(view.tasks.size()), Pool(8).WorkerCount());
  ASSERT_GE(view.tasks.size(), 3u);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(view.tasks[size_t(k)]->firstColumn, k);
    EXPECT_EQ(view.tasks[size_t(k)]->endColumn, k + 1);
  }

  // One worker or eight: the same pixels.
  ZWaveViewColors a, b;
  ZSpectrogramImage one(97, 80), eight(97, 80);
  RenderSpectrogram(a, buffer, one, false, Pool(1));
  RenderSpectrogram(b, buffer, eight, false, Pool(8));
  EXPECT_EQ(a.tasks.size(), 1u);
  EXPECT_EQ(PixelsOf(one), PixelsOf(eight));
  // The tasks kept with the settings serve the next render.
  ZSpectrogramImage again(97, 80);
  RenderSpectrogram(b, buffer, again, false, Pool(8));
  EXPECT_EQ(PixelsOf(again), PixelsOf(eight));
}

// A column range whose work fails, as when its scratch cannot be had.
class FailingTask : public SpectrogramTask {
 public:
  void DoWork(ZThreadPool*, ZThreadPoolWorker*) override { failure = ZString("Out of memory."); }
};

TEST(Spectrogram, AFailedTaskIsThrownOnceAllHaveEnded) {
  ZSampleBuffer buffer;
  Sine(buffer, 48000, 1000, 1.0f, 48000);
  ZWaveViewColors view;
  view.tasks = {new SpectrogramTask(), new FailingTask(), new SpectrogramTask()};
  ZSpectrogramImage image(6, 512);
  image.pixels.assign(image.pixels.size(), 0xffffffffu);
  EXPECT_EQ(MessageOf([&] { RenderSpectrogram(view, buffer, image, false, Pool(8)); }), "Out of memory.");
  // The other ranges were painted (1 kHz white); the failed one was not (still the
  // image's opaque white everywhere, including the 20 kHz row).
  const int32_t row = 511 - int32_t(std::floor(RowOf(1000, 512)));
  for (int32_t x : {0, 1, 4, 5}) EXPECT_NE(image.At(x, 0), 0xffffffffu) << x;
  for (int32_t x : {1, 4}) EXPECT_EQ(image.At(x, row), 0xffffffffu) << x;
  for (int32_t x : {2, 3}) EXPECT_EQ(image.At(x, 0), 0xffffffffu) << x;

  // The next render that runs through throws nothing.
  delete view.tasks[1];
  view.tasks[1] = new SpectrogramTask();
  RenderSpectrogram(view, buffer, image, false, Pool(8));
  EXPECT_NE(image.At(2, 0), 0xffffffffu);
}

TEST(Spectrogram, FftSizeAndAxis) {
  struct Case {
    double rate;
    int32_t n;
  } cases[] = {{44100, 4096},   {48000, 4096}, {96000, 8192}, {22050, 2048},
               {192000, 16384}, {4000, 256},   {1.0, 4},      {2147483648.0, 1 << 20}};
  for (const Case& c : cases) EXPECT_EQ(SpectrogramFftSize(c.rate), c.n) << c.rate;

  ZSpectrumAxis axis;
  axis.Configure(8192, 1024, 96000, 20, 20000);
  EXPECT_DOUBLE_EQ(axis.Frequencies()[0], 20.0);
  EXPECT_NEAR(axis.Frequencies()[1023], 20000.0, 1e-9);
  EXPECT_NEAR(axis.BinPositions()[1023], 8192 * 20000.0 / 96000, 1e-3);
  EXPECT_GT(axis.Split(), 0);
  EXPECT_LT(axis.Split(), 1024);
  EXPECT_EQ(axis.BinsNeeded(), int32_t(axis.BinPositions()[axis.Split()]) + 2);

  // At low rates there is no split, and the bins needed stay within the magnitudes.
  for (double rate : {2000.0, 4000.0, 1.5}) {
    int32_t n = SpectrogramFftSize(rate);
    axis.Configure(n, 1024, rate, 20, 20000);
    EXPECT_EQ(axis.Split(), 1024) << rate;
    EXPECT_LE(axis.BinsNeeded(), n / 2) << rate;
    std::vector<float> bins(size_t(n / 2), 1.0f), out(1024);
    axis.Map(bins.data(), out.data(), false, false);
    for (float v : out) ASSERT_NEAR(v, 1.0f, 1e-5f) << rate;
  }

  // Mean and maximum over the upper bins; interpolation below the split.
  axis.Configure(4096, 1024, 48000, 20, 20000);
  std::vector<float> bins(2048), mean(1024), peak(1024);
  for (int32_t k = 0; k < 2048; ++k) bins[size_t(k)] = float(k % 7);
  axis.Map(bins.data(), mean.data(), false, true);
  axis.Map(bins.data(), peak.data(), true, true);
  for (int32_t i = axis.Split(); i < 1024; ++i) {
    int32_t lo = int32_t(axis.BinPositions()[i - 1]), hi = int32_t(axis.BinPositions()[i]);
    double sum = 0;
    float top = 0;
    for (int32_t k = lo; k < hi; ++k) sum += bins[size_t(k)], top = std::max(top, bins[size_t(k)]);
    EXPECT_FLOAT_EQ(mean[size_t(i)], float(sum / (hi - lo)));
    EXPECT_EQ(peak[size_t(i)], top);
  }
}

TEST(Spectrogram, ViewNormaliseAndLowRates) {
  ZSampleBuffer buffer;
  Sine(buffer, 48000, 1000, 1.0f, 24000);
  // The upper half of the axis starts at about 632 Hz: 1 kHz lies low on it.
  ZWaveViewColors upper;
  upper.viewStart = 0.5;
  ZSpectrogramImage image(4, 256);
  RenderSpectrogram(upper, buffer, image, false, Pool(8));
  const double row = RowOf(1000, 256, 0.5, 1.0);
  EXPECT_NEAR(20.0 * std::pow(1000.0, 512.0 / 1023.0), 632.5, 3.0);
  EXPECT_EQ(image.At(2, 255 - int32_t(std::round(row))), 0xffffffffu);
  EXPECT_NE(image.At(2, 255), 0xffffffffu);

  // A quarter-scale sine normalised paints as the full-scale one.
  ZSampleBuffer quiet;
  Sine(quiet, 48000, 1000, 0.25f, 24000);
  ZWaveViewColors view, view2;
  ZSpectrogramImage full(20, 128), normalised(20, 128), plain(20, 128);
  RenderSpectrogram(view, buffer, full, false, Pool(8));
  RenderSpectrogram(view2, quiet, normalised, true, Pool(8));
  EXPECT_FLOAT_EQ(quiet.Peak(), 0.25f);
  EXPECT_EQ(PixelsOf(normalised), PixelsOf(full));
  RenderSpectrogram(view2, quiet, plain, false, Pool(8));
  EXPECT_NE(PixelsOf(plain), PixelsOf(full));

  // A view or level range that is no number paints without reading outside the axis.
  ZWaveViewColors odd;
  odd.viewStart = NAN;
  odd.viewEnd = INFINITY;
  odd.floor = -INFINITY;
  ZSpectrogramImage oddImage(5, 9);
  RenderSpectrogram(odd, buffer, oddImage, false, Pool(8));

  // A 2 kHz buffer (no split on the axis) and a one-pixel time axis.
  ZSampleBuffer low;
  Sine(low, 2000, 300, 1.0f, 3000);
  ZSpectrogramImage lowImage(7, 50), column(1, 50);
  RenderSpectrogram(view, low, lowImage, false, Pool(8));
  RenderSpectrogram(view, low, column, false, Pool(8));
  const double lowRow = RowOf(300, 50);
  EXPECT_EQ(lowImage.At(3, 49 - int32_t(std::round(lowRow))), 0xffffffffu);
  EXPECT_EQ(column.At(0, 49 - int32_t(std::round(lowRow))),
            lowImage.At(0, 49 - int32_t(std::round(lowRow))));
}

}  // namespace

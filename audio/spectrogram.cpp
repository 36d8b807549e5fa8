/*
 * Draws signal level over time and frequency as colours, from channel 0. RenderSpectrogram divides
 * the time columns among SpectrogramTask objects kept in the settings and runs them on a thread
 * pool. For each column a task windows a frame around its sample position, transforms it, lets its
 * ZSpectrumAxis map the bins to 1024 logarithmic frequency points, and turns these into levels and
 * then colours. Tasks share the settings, the sample buffer and the image, but write separate
 * columns and keep their own work buffers.
 */
#include "audio/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "dsp/kernel_table.h"

namespace {

constexpr int32_t kAxisPixels = 1024;
constexpr int32_t kMaxFftSize = 1 << 20;

int32_t Floor(double v) {
  return int32_t(std::floor(v));
}

}  // namespace

// ---- ZSpectrumAxis ------------------------------------------------------------------

void ZSpectrumAxis::SetRange(int32_t count, double lowest, double highest) {
  if (count < 0) count = 0;
  if (count == count_ && std::fabs(lowest - lowest_) < 1e-10 && std::fabs(highest - highest_) < 1e-10 &&
      int32_t(frequencies_.size()) == count)
    return;
  count_ = count;
  lowest_ = lowest;
  highest_ = highest;
  logLowest_ = std::log10(lowest);
  logHighest_ = std::log10(highest);
  pixelsPerDecade_ = double(count) / (logHighest_ - logLowest_);
  frequencies_.assign(size_t(count), 0.0);
  // Dividing by count - 1 puts the last point on highest: for 1024 points from 20 to 20000 Hz each
  // is about 1.0068 times the one before.
  const double step = (logHighest_ - logLowest_) / double(count > 1 ? count - 1 : 1);
  for (int32_t i = 0; i < count; ++i) frequencies_[size_t(i)] = std::pow(10.0, logLowest_ + double(i) * step);
  fftSize_ = 0;  // the positions belong to the old table
}

void ZSpectrumAxis::Configure(int32_t fftSize, int32_t count, double sampleRate, double lowest,
                              double highest) {
  // Must run before the test below, since a changed range clears fftSize_ and so forces new
  // positions.
  SetRange(count, lowest, highest);
  if (fftSize == fftSize_ && std::fabs(sampleRate - sampleRate_) < 1e-10) return;
  fftSize_ = fftSize;
  sampleRate_ = sampleRate;
  positions_.SetCount(count_);
  const double limit = sampleRate / 2.0 - 1.0;
  for (int32_t i = 0; i < count_; ++i) {
    double f = frequencies_[size_t(i)] < limit ? frequencies_[size_t(i)] : limit;
    double p = double(fftSize) * f / sampleRate;
    positions_[i] = float(p > 0.0 ? p : 0.0);
  }
  const int32_t bins = fftSize / 2;
  magnitudes_.SetCount(bins);
  magnitudes_.Zero();
  // Points on the logarithmic axis move further apart in bins as the frequency rises. With 4096
  // samples at 48000 Hz the step first exceeds one bin near bin 149, about 1.7 kHz. Map
  // interpolates between bins below split_ and combines whole bins from there on.
  split_ = count_;
  for (int32_t i = 1; i < count_; ++i)
    if (positions_[i] - positions_[i - 1] > 1.0f) {
      split_ = i;
      break;
    }
  int32_t at = split_ < count_ ? split_ : count_ - 1;
  binsNeeded_ = at >= 0 ? Floor(positions_[at]) + 2 : 0;
  // Without a split (low rates) the last position lies next to Nyquist: one bin more
  // would be read than there are magnitudes.
  if (binsNeeded_ > bins) binsNeeded_ = bins;
  scratch_.SetCount(binsNeeded_ > 0 ? binsNeeded_ : 1);
}

void ZSpectrumAxis::Map(const float* bins, float* out, bool maximum, bool linear) {
  const int32_t need = binsNeeded_;
  if (count_ <= 0 || need <= 0) {
    for (int32_t i = 0; i < count_; ++i) out[i] = 0.0f;
    return;
  }
  float* s = scratch_.Data();
  std::memcpy(s, bins, sizeof(float) * size_t(need));
  if (!linear) {
    // The small offset keeps a zero bin from giving minus infinity.
    kvdsp::AddConstantFloat(s, s, need, 1e-15f);
    kvdsp::LogFloat(s, s, need);
  }
  const float* pos = positions_.Data();
  for (int32_t i = 0; i < split_; ++i) {
    float e = pos[i];
    int32_t k = Floor(e);
    if (k > need - 1) k = need - 1;
    float t = e - float(k);
    float f = s[k];
    float g = k + 1 < need ? s[k + 1] : f;
    // The cubic passes through f at t = 0 and g at t = 1, and is used just where one of them is a
    // local peak. It needs a neighbour on both sides, so the ends of the copied range stay linear.
    bool cubic = k >= 1 && k < need - 2;
    if (cubic) {
      float h = s[k - 1], l = s[k + 2];
      bool fPeak = f > g && f > h;
      bool gPeak = f < g && g > l;
      cubic = fPeak || gPeak;
      if (cubic) {
        out[i] = f + 0.5f * t * (g - h) + t * t * (2.0f * g + h - (5.0f * f + l) / 2.0f) +
                 t * t * t * 0.5f * (3.0f * (f - g) - h + l);
        continue;
      }
    }
    out[i] = f + (g - f) * t;
  }
  // Points from split_ on are taken straight from bins, which were never logarithms, so just the
  // first part is converted back.
  if (!linear) kvdsp::ExpFloat(out, out, split_);
  for (int32_t i = split_; i < count_; ++i) {
    int32_t lo = Floor(pos[i - 1]), hi = Floor(pos[i]);
    // Two points in the same bin mean that the positions have reached the limit near half the
    // sample rate; the points above it have no data and become 0. Leaving here also keeps hi - lo
    // from being a zero divisor.
    if (lo == hi) {
      for (int32_t j = i; j < count_; ++j) out[j] = 0.0f;
      break;
    }
    out[i] = maximum ? kvdsp::MaxFloat(bins + lo, hi - lo)
                     : float(kvdsp::SumFloat(bins + lo, hi - lo) / (hi - lo));
  }
}

// ---- settings and tasks -----------------------------------------------------------

ZWaveViewColors::~ZWaveViewColors() {
  for (SpectrogramTask* t : tasks) delete t;
}

// Takes the nearer of the powers of two around l, the lower on a tie: 32000 Hz gives l = 2731,
// which is 683 from 2048 and 1365 from 4096, so 2048. A rate that is not a number gives 4.
int32_t SpectrogramFftSize(double sampleRate) {
  double l = std::round(4096.0 * sampleRate / 48000.0);
  if (!(l >= 4.0)) return 4;
  if (l >= double(kMaxFftSize)) return kMaxFftSize;
  int32_t up = 4;
  while (double(up) < l) up *= 2;
  int32_t down = up / 2;
  return (l - double(down) <= double(up) - l) ? down : up;
}

SpectrogramTask::SpectrogramTask() {
  window_.SetParameter(170.0);
}

void SpectrogramTask::DoWork(ZThreadPool*, ZThreadPoolWorker*) {
  failure = ZString();
  // Failures are kept as text, because the task may run on a pool thread; RenderSpectrogram throws
  // them again in the calling thread.
  try {
    RenderColumns();
  } catch (const ZException& e) {
    failure = e.message;
  } catch (const std::bad_alloc&) {
    failure = ZString("Out of memory.");
  }
}

namespace {

uint32_t Blend(uint32_t low, uint32_t high, int32_t t) {
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    uint32_t a = (low >> shift) & 0xffu, b = (high >> shift) & 0xffu;
    // The weights add up to 255 but the shift divides by 256, so 255 blended with 255 gives 254.
    // The caller takes the end colours directly at t = 0 and 255, which keeps them exact.
    out |= (((b * uint32_t(t) + a * uint32_t(255 - t)) >> 8) & 0xffu) << shift;
  }
  return out;
}

}  // namespace

void SpectrogramTask::RenderColumns() {
  const ZWaveViewColors& v = *settings;
  const int32_t width = image->width, height = image->height;
  const int32_t freqPixels = v.vertical ? width : height;
  const int32_t timePixels = v.vertical ? height : width;
  const double rate = buffer->SampleRate();
  const int32_t n = SpectrogramFftSize(rate);

  axis_.Configure(n, kAxisPixels, rate, 20.0, 20000.0);
  window_.Set(n, ZSignalWindow::kHann, false);
  fft_.SetSize(n);
  fft_.AllocateWorkBuffer();

  const double ceiling = v.ceiling > v.floor + 1.0 ? v.ceiling : v.floor + 1.0;
  const float lo = float(std::exp(v.floor * 0.11512925464970228));
  const float hi = float(std::exp(ceiling * 0.11512925464970228));
  const float toLevel = float(1.0 / (ceiling - v.floor));

  scratch_.SetCount(n + kAxisPixels);
  float* frame = scratch_.Data();
  float* values = frame + n;
  float* mags = axis_.BinMagnitudes();
  const int32_t bins = n / 2;

  const int64_t frames = buffer->Length();
  int64_t start = v.startSample < 0 ? 0 : v.startSample;
  int64_t end = v.endSample < frames ? v.endSample : frames;
  if (start > end) start = end;
  const double perColumn = double(end - start) / double(timePixels > 1 ? timePixels - 1 : 1);
  const float* samples = buffer->Channel(0);
  const bool unity = std::fabs(gain - 1.0f) < 1e-10;
  const float windowScale = 1.0f / window_.Sum();
  const bool scale = !(std::fabs(double(windowScale) - 1.0) < 1e-10);
  uint32_t* pixels = image->pixels.data();

  for (int32_t i = firstColumn; i < endColumn; ++i) {
    // The transform overwrote the frame, and positions outside the sample must read as silence.
    // For centre 0 and n = 4096, samples 0 to 2046 go to frame[2048] to frame[4094].
    std::memset(frame, 0, sizeof(float) * size_t(n));
    const int64_t centre = start + int64_t(std::llround(double(i) * perColumn));
    int64_t from = centre - n / 2, to = centre + n / 2 - 1;  // end exclusive: N - 1 samples
    int64_t a = from < 0 ? 0 : from, b = to < frames ? to : frames;
    for (int64_t s = a; s < b; ++s) frame[s - from] = unity ? samples[s] : samples[s] * gain;

    kvdsp::MultiplyInPlaceFloat(frame, window_.Values(), n);
    fft_.Forward(frame);
    kvdsp::ComplexMagnitudeFloat(mags, frame, bins);
    if (scale) kvdsp::ScaleFloat(mags, mags, bins, windowScale);
    axis_.Map(mags, values, false, false);

    // With floor -60 and ceiling 0, lo is 0.001; its logarithm times 8.685889 is -60, which
    // becomes level 0, while -30 becomes 0.5. The second clamp matters when the floor is so low
    // that lo falls under 1e-15.
    kvdsp::ClampFloat(values, values, kAxisPixels, lo, hi);
    kvdsp::ClampBelowFloat(values, values, kAxisPixels, 1e-15f);
    kvdsp::LogFloat(values, values, kAxisPixels);
    kvdsp::ScaleFloat(values, values, kAxisPixels, 8.685889f);
    kvdsp::OffsetScaleFloat(values, values, kAxisPixels, float(-v.floor), toLevel);

    const double first = v.viewStart * kAxisPixels;
    const double step = (v.viewEnd - v.viewStart) * kAxisPixels / double(freqPixels);
    for (int32_t j = 0; j < freqPixels; ++j) {
      double p = first + double(j) * step;
      p = p > 0.0 ? (p < 1023.0 ? p : 1023.0) : 0.0;  // a view that is no number shows the bottom
      int32_t k = int32_t(p);
      float value = k >= kAxisPixels - 1 ? values[kAxisPixels - 1]
                                         : values[k] + (values[k + 1] - values[k]) * float(p - double(k));
      // Level 0.5 gives u = 2.5, so g = 2 and t = 128, about halfway between colours 2 and 3.
      // Levels from 0.8 up show colour 4.
      float u = 5.0f * value;
      u = u < 0.0f ? 0.0f : (u > 4.0f ? 4.0f : u);
      if (!(u == u)) u = 0.0f;
      int32_t g = int32_t(u);
      if (g > 3) g = 3;
      int32_t t = int32_t(std::lround((u - float(g)) * 255.0f));
      uint32_t colour =
          t >= 255 ? v.colors[g + 1] : (t <= 0 ? v.colors[g] : Blend(v.colors[g], v.colors[g + 1], t));
      int32_t x = v.vertical ? j : i;
      int32_t y = v.vertical ? height - 1 - i : height - 1 - j;
      pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    }
  }
}

// ---- RenderSpectrogram --------------------------------------------------------------

namespace {

ZThreadPool& SpectrogramPool() {
  static ZThreadPool pool;
  return pool;
}

}  // namespace

void RenderSpectrogram(ZWaveViewColors& settings, ZSampleBuffer& buffer, ZSpectrogramImage& image, bool normalise) {
  RenderSpectrogram(settings, buffer, image, normalise, SpectrogramPool());
}

void RenderSpectrogram(ZWaveViewColors& settings, ZSampleBuffer& buffer, ZSpectrogramImage& image, bool normalise,
                       ZThreadPool& pool) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
    ZException::Throw(ZString("Bitmap is not initialized."));
  const double rate = buffer.SampleRate();
  if (buffer.Length() <= 0 || buffer.ChannelCount() <= 0 || buffer.Channel(0) == nullptr ||
      !std::isfinite(rate) || rate < 1.0) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0x00000000u);
    return;
  }
  // Tasks stay in the settings for later renders, so an unchanged format reuses their axis tables;
  // their number follows the pool of the first render. Two calls must not render with one settings
  // object at once.
  if (settings.tasks.empty()) {
    if (pool.WorkerCount() == 0) pool.SetWorkerCount(false, -1);
    int32_t count = pool.WorkerCount() > 0 ? pool.WorkerCount() : 1;
    for (int32_t k = 0; k < count; ++k) settings.tasks.push_back(new SpectrogramTask());
  }

  float gain = 1.0f;
  // The peak covers all channels although channel 0 alone is drawn, and it is also stored in the
  // buffer. The divisor of at least 1e-10 keeps the gain finite for silence.
  if (normalise) {
    float peak = 0.0f;
    for (int32_t c = 0; c < buffer.ChannelCount(); ++c) {
      float m = kvdsp::MaxAbsFloat(buffer.Channel(c), buffer.Length());
      if (m > peak) peak = m;
    }
    buffer.SetPeak(peak);
    gain = float(1.0 / (peak > 1e-10f ? double(peak) : 1e-10));
  }

  const int32_t columns = settings.vertical ? image.height : image.width;
  const int32_t n = int32_t(settings.tasks.size()) < columns ? int32_t(settings.tasks.size()) : columns;
  for (int32_t k = 0; k < n; ++k) {
    SpectrogramTask* t = settings.tasks[size_t(k)];
    t->settings = &settings;
    t->buffer = &buffer;
    t->image = &image;
    t->gain = gain;
    // Each range ends where the next begins: 100 columns over 8 tasks give 0 to 12, 12 to 25 and
    // so on up to 100. The 64-bit product avoids overflow.
    t->firstColumn = int32_t(int64_t(k) * columns / n);
    t->endColumn = int32_t(int64_t(k + 1) * columns / n);
    t->failure = ZString();
  }
  std::vector<ZTask*> tasks(settings.tasks.begin(), settings.tasks.begin() + n);
  pool.RunTasks(tasks, 2, 0, tasks.size());
  // The first failure in task order is thrown; columns that other tasks drew stay in the image.
  for (int32_t k = 0; k < n; ++k)
    if (!settings.tasks[size_t(k)]->failure.IsEmpty()) ZException::Throw(settings.tasks[size_t(k)]->failure);
}

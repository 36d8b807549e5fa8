/*
 * Resamples sample buffers with a Kaiser-windowed sinc, and shape tables with linear or cubic
 * interpolation. ResampleKernelAt defines the kernel, ResampleKernel tabulates it once, and
 * SincTable rearranges that table into rows by phase for the vector routine. ResampleToLength runs
 * each channel through ResampleChannel in blocks, using a temporary buffer, and then takes over
 * that buffer's channels. The two table helpers use none of this and work on plain arrays.
 */
#include "audio/resample.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/sample_buffer.h"
#include "dsp/kernel_table.h"

namespace {

constexpr double kGain = 0.8314723729548406;
constexpr double kCutoff = 0.83147068852043041;
constexpr double kWindowHalfWidth = 19.234375;
constexpr double kBeta = 10.08;
constexpr int32_t kTaps = 18;
constexpr int32_t kBlock = 1024;
// One block with 18 samples of history before it and 19 of look-ahead after it, so taps on both
// sides of a position in the block stay inside the array.
constexpr int32_t kWork = kTaps + kBlock + kTaps + 1;

// The series to full double precision (fft.h's BesselI0 stops at 1e-8).
double I0(double x) {
  double sum = 1.0, term = 1.0, q = x * x / 4.0;
  for (int k = 1; k < 200; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
    if (term < sum * 1e-18) break;
  }
  return sum;
}

struct KernelTable {
  double values[kResampleKernelCount];
  KernelTable() {
    for (int32_t k = 0; k < kResampleKernelCount; ++k) values[k] = ResampleKernelAt(double(k) / kResampleKernelSteps);
  }
};

static_assert(kvdsp::kResampleSincSteps == kResampleKernelSteps && kvdsp::kResampleSincTaps == kTaps);

// The kernel by phase, in the rows the vector kernel reads (dsp/kernel_list.h).
struct SincRows {
  double rows[(kResampleKernelSteps + 1) * kvdsp::kResampleSincRow] = {};
  // Row r holds the kernel at distances r / 128 + k for each tap k, with the difference to the
  // next table step beside it for interpolating between phases.
  explicit SincRows(const double* t) {
    for (int32_t r = 0; r <= kResampleKernelSteps; ++r) {
      double* row = rows + r * kvdsp::kResampleSincRow;
      for (int32_t k = 0; k <= kTaps; ++k) {
        const int32_t i = r + kResampleKernelSteps * k;
        // Only r = 128 with k = 18 gets here: index 2432 is the last table value and has no
        // successor, so its entries stay zero.
        if (i + 1 >= kResampleKernelCount) continue;
        row[k] = t[i];
        row[kvdsp::kResampleSincDeltas + k] = t[i + 1] - t[i];
      }
    }
  }
};

}  // namespace

double ResampleKernelAt(double d) {
  d = std::fabs(d);
  double w = d / kWindowHalfWidth;
  // Returning here also keeps the square root's argument positive.
  if (w >= 1.0) return 0.0;
  double x = M_PI * (kCutoff * d);
  double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
  return kGain * sinc * I0(kBeta * std::sqrt(1.0 - w * w)) / I0(kBeta);
}

const double* ResampleKernel() {
  // Built on the first call; C++ guarantees that a static local is initialised once even when
  // threads race.
  static const KernelTable table;
  return table.values;
}

namespace {

const double* SincTable() {
  static const SincRows table(ResampleKernel());
  return table.rows;
}

// Writes up to `length` outputs; returns how many the source's positions reached.
int32_t ResampleChannel(const float* src, int32_t oldLength, float* dst, int32_t length, double ratio) {
  const double* taps = SincTable();
  float work[kWork];
  float history[kTaps] = {};
  // The read position in source samples is kept across blocks, so its fraction carries over each
  // boundary.
  double p = 0.0;
  int32_t written = 0;
  // b is 64-bit so that b + i cannot overflow near the end of a very long source.
  for (int64_t b = 0; b < oldLength && written < length; b += kBlock) {
    std::copy(history, history + kTaps, work);
    // work[kTaps] corresponds to src[b]; positions past the end of the source read as zero.
    for (int32_t i = 0; i < kWork - kTaps; ++i) work[kTaps + i] = b + i < oldLength ? src[b + i] : 0.0f;
    double limit = double(b + std::min<int64_t>(kBlock, oldLength - b));
    written += kvdsp::ResampleWindowedSincFloat(dst + written, length - written, work + kTaps, b, taps, &p, limit,
                                                ratio);
    // Keeps the block's last 18 samples, which become the left-hand context of the next block.
    std::copy(work + kBlock, work + kBlock + kTaps, history);
  }
  return written;
}

}  // namespace

void ZSampleBuffer::ResampleToLength(int32_t length) {
  length = std::max(length, 0);
  if (length == length_) return;
  int32_t oldLength = length_;
  double ratio = double(oldLength) / double(length);
  ZSampleBuffer temp;
  temp.SetFormat(channelCount_, sampleRate_, length, false);
  for (int32_t ch = 0; ch < channelCount_; ++ch) {
    float* dst = temp.Channel(ch);
    const float* src = ch < data_.Count() ? data_[ch] : nullptr;
    int32_t done = 0;
    if (src && oldLength > 0 && length > 0) done = ResampleChannel(src, oldLength, dst, length, ratio);
    // Clears whatever the source's positions did not reach, and the whole channel if there was no
    // source data.
    std::fill(dst + done, dst + length, 0.0f);
  }
  ViewOf(temp, INT32_MAX, 0);
  temp.ReleaseChannels();
  ClearAttachedFlag();
  // The blocks came from the heap: freeing them through virtual memory would be wrong.
  reservedLength_ = 0;
}

void ResampleTo8192Linear(float* table, int32_t n) {
  constexpr int32_t N = kShapeLength;
  if (n == N || n <= 0) return;
  if (n == 1) {
    std::fill(table + 1, table + N, table[0]);
    return;
  }
  // Maps the first and last points onto each other exactly: with n = 2, point i lies i / 8191 of
  // the way between the two values.
  double r = double(n - 1) / double(N - 1);
  auto at = [&](int32_t i) {
    double p = double(i) * r;
    int32_t k = int32_t(p);
    double f = p - k;
    return float(double(table[k]) + (double(table[k + 1]) - double(table[k])) * f);
  };
  if (n < N) {
    table[N - 1] = table[n - 1];
    // Growing in place must run downwards: r is below 1, so at(i) reads nothing above index i, and
    // those entries have not been overwritten yet.
    for (int32_t i = N - 2; i >= 1; --i) table[i] = at(i);
  } else {
    // Shrinking runs upwards, since at(i) reads from index i or later. The last point is written
    // after the loop because the loop may still read that slot.
    for (int32_t i = 1; i <= N - 2; ++i) table[i] = at(i);
    table[N - 1] = table[n - 1];
  }
}

void ResampleTo8192Cubic(const float* src, int32_t n, float* dst, double step) {
  constexpr int32_t N = kShapeLength;
  if (n < 1) {
    std::fill(dst, dst + N, 0.0f);
    return;
  }
  auto wrap = [n](int64_t k) {
    int64_t m = k % n;
    // The remainder of a negative k is negative in C++; with n = 4, k = -1 becomes 3, the last
    // point of the period.
    return m < 0 ? m + n : m;
  };
  for (int32_t i = 0; i < N; ++i) {
    double p = double(i) * step;
    // A position no integer holds (not finite, or beyond 2^62) reads the start.
    if (!(std::fabs(p) < 4.6e18)) p = 0.0;
    int64_t k = int64_t(p);
    double t = p - double(k);
    double y0 = src[wrap(k - 1)], y1 = src[wrap(k)], y2 = src[wrap(k + 1)], y3 = src[wrap(k + 2)];
    // A Catmull-Rom cubic: it passes through y1 at t = 0 and y2 at t = 1, with slopes taken from
    // the neighbours on either side.
    double v = y1 + t * (y2 - y0) / 2 + t * t * (y0 + 2 * y2 - (5 * y1 + y3) / 2) +
               t * t * t * (3 * (y1 - y2) - y0 + y3) / 2;
    dst[i] = float(v);
  }
}

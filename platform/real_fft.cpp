/*
 * Plans a real FFT and applies the signal windows. Init chooses a vector width from the
 * instruction-set level, splits the half-length complex transform into passes, and computes their
 * twiddles into one block of floats that the tables point into. It ends by picking the matching
 * pair of kernels, which do the transforms from those tables alone. The windows are independent of
 * any plan and share one loop that takes the formula as a parameter.
 */
#include "platform/real_fft.h"

#include <cmath>

#include "platform/cpu.h"
#include "platform/real_fft_p.h"

namespace kvplatform {

namespace {

namespace pi = kv::platform_internal;

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Levels below 8 share the 4-lane build. The widths returned here must match the cases of the
// switch at the end of Init.
int32_t LanesOfLevel(int32_t level) {
  return level >= 9 ? 16 : (level >= 8 ? 8 : 4);
}

// Multiplies by w(n) for n = 1 .. N-2 and sets both ends to 0: the formulas of the
// Blackman family leave a rounding residue there.
template <class Fn>
void MultiplyWindow(float* values, int32_t count, Fn w) {
  // One or two values are nothing but ends and would be wiped out; with none, values[count - 1]
  // would lie outside the array.
  if (count < 3) return;
  const double last = double(count - 1);
  values[0] = 0.0f;
  values[count - 1] = 0.0f;
  // The product is formed in double and rounded to float once.
  for (int32_t n = 1; n < count - 1; ++n) values[n] = float(double(values[n]) * w(double(n) / last));
}

}  // namespace

bool RealFft::Init(int32_t order, bool divideInverse, int32_t level) {
  // Drops the old plan before the checks, so a failed Init leaves IsReady() false even on an
  // object that was ready.
  forward_ = inverse_ = nullptr;
  storage_.clear();
  tables_ = RealFftTables{};
  if (order < 0 || order > kMaxOrder) return false;

  int32_t detected = DetectInstructionSetLevel();
  // A level above the processor's is lowered, since its kernels would use instructions the
  // processor lacks.
  if (level < 0 || level > detected) level = detected;
  const int32_t lanes = LanesOfLevel(level);

  RealFftTables& t = tables_;
  t.order = order;
  t.n = int32_t(1) << order;
  t.m = t.n / 2;
  t.lanes = lanes;
  t.inverseScale = divideInverse ? float(1.0 / double(t.n)) : 1.0f;
  const int32_t m = t.m;

  // Sizes first, then one block: the tables point into it.
  const int32_t stop = m >= lanes ? lanes : 1;
  // Counts the halvings from m down to stop. With N = 1024 and 8 lanes, m = 512 and stop = 8 give
  // 6 levels: three radix-4 passes with quarters 128, 32 and 8. With 16 lanes there are 5, so a
  // radix-2 pass comes first and quarters 64 and 16 follow.
  int32_t levels = 0;
  for (int32_t l = stop; l < m; l *= 2) ++levels;
  struct Planned {
    int32_t radix, quarter, block;
  };
  Planned planned[24];
  int32_t passCount = 0;
  size_t floats = 0;
  int32_t block = m;
  if (levels % 2 == 1) {
    planned[passCount++] = {2, block / 2, block};
    floats += size_t(block);
    block /= 2;
  }
  while (block > stop) {
    planned[passCount++] = {4, block / 4, block};
    floats += size_t(6 * (block / 4));
    block /= 4;
  }
  int32_t inVectorSteps = 0;
  if (stop > 1)
    for (int32_t d = lanes / 2; d >= 1; d /= 2) ++inVectorSteps;
  const size_t inVectorAt = floats;
  floats += size_t(3 * lanes * inVectorSteps);
  const size_t postAt = floats;
  floats += size_t(2 * (m / 2 + 1));
  const bool mirrored = m >= 2 * lanes && m <= 8 * lanes;
  const size_t mirroredAt = floats;
  if (mirrored) floats += size_t(2 * m);
  // The block must not grow after this: the tables keep raw pointers into it.
  storage_.assign(floats, 0.0f);
  float* s = storage_.data();

  size_t at = 0;
  for (int32_t p = 0; p < passCount; ++p) {
    const Planned& pl = planned[p];
    float* tw = s + at;
    const int32_t q = pl.quarter;
    const double step = -kTwoPi / double(pl.block);
    // Table row r of twiddle j: row-major for the scalar passes; for the vector passes one
    // run of rows per vector of j, so a pass reads one stream of twiddles rather than
    // several a power of two apart, which share cache sets.
    const int32_t rows = pl.radix == 2 ? 2 : 6;
    // When m >= lanes each quarter is a multiple of lanes, otherwise it is smaller, so this test
    // separates vector from scalar passes. With 8 lanes, q = 32, radix 4, row 1 and j = 10 the
    // slot is 48 + 8 + 2 = 58.
    auto slot = [&](int32_t r, int32_t j) {
      return q >= lanes ? (j / lanes) * rows * lanes + r * lanes + j % lanes : r * q + j;
    };
    if (pl.radix == 2) {
      for (int32_t j = 0; j < q; ++j) {
        tw[slot(0, j)] = float(std::cos(step * j));
        tw[slot(1, j)] = float(std::sin(step * j));
      }
    } else {
      for (int32_t j = 0; j < q; ++j)
        for (int32_t e = 1; e <= 3; ++e) {
          tw[slot(2 * e - 2, j)] = float(std::cos(step * double(e * j)));
          tw[slot(2 * e - 1, j)] = float(std::sin(step * double(e * j)));
        }
    }
    at += size_t(rows * q);
    t.passes[p] = {pl.radix, q, tw};
  }
  t.passCount = passCount;

  if (inVectorSteps > 0) {
    float* v = s + inVectorAt;
    for (int32_t d = lanes / 2; d >= 1; d /= 2, v += 3 * lanes)
      for (int32_t j = 0; j < lanes; ++j) {
        // Lanes with bit d set are the lower inputs of the butterfly: they are subtracted and
        // carry the twiddle. With 4 lanes and d = 2 the signs are 1, 1, -1, -1 and lane 3 turns by
        // a quarter circle.
        bool upper = (j & d) != 0;
        v[j] = upper ? -1.0f : 1.0f;
        double angle = upper ? -kTwoPi * double(j & (d - 1)) / double(2 * d) : 0.0;
        v[lanes + j] = upper ? float(std::cos(angle)) : 1.0f;
        v[2 * lanes + j] = upper ? float(std::sin(angle)) : 0.0f;
      }
    t.inVector = s + inVectorAt;
  }

  float* post = s + postAt;
  for (int32_t k = 0; k <= m / 2; ++k) {
    double angle = -kTwoPi * double(k) / double(t.n);
    post[k] = float(std::cos(angle));
    post[m / 2 + 1 + k] = float(std::sin(angle));
  }
  t.post = post;
  if (mirrored) {
    float* pm = s + mirroredAt;
    for (int32_t k = 0; k < m; ++k) {
      // With m = 16, k = 13 takes the entry of 3.
      const int32_t from = k <= m / 2 ? k : m - k;
      pm[k] = post[from];
      pm[m + k] = post[m / 2 + 1 + from];
    }
    t.postMirrored = pm;
  }

  // Set last, so IsReady() turns true only once the tables are complete.
  switch (lanes) {
    case 16:
      forward_ = &pi::avx512::Forward;
      inverse_ = &pi::avx512::Inverse;
      break;
    case 8:
      forward_ = &pi::avx2::Forward;
      inverse_ = &pi::avx2::Inverse;
      break;
    default:
      forward_ = &pi::sse2::Forward;
      inverse_ = &pi::sse2::Inverse;
      break;
  }
  return true;
}

void MultiplyHannWindow(float* values, int32_t count) {
  MultiplyWindow(values, count, [](double x) { return 0.5 - 0.5 * std::cos(kTwoPi * x); });
}

// Five ones become about 0, 0.34, 1, 0.34, 0.
void MultiplyBlackmanWindow(float* values, int32_t count) {
  MultiplyWindow(values, count, [](double x) {
    return 0.42 - 0.5 * std::cos(kTwoPi * x) + 0.08 * std::cos(2.0 * kTwoPi * x);
  });
}

void MultiplyBartlettWindow(float* values, int32_t count) {
  MultiplyWindow(values, count, [](double x) { return 1.0 - std::fabs(2.0 * x - 1.0); });
}

}  // namespace kvplatform

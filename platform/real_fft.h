// RealFft: a real FFT of power-of-two length 2^order (order 0 to 24), and the Hann,
// Blackman and Bartlett windows.
//
//   kvplatform::RealFft fft;
//   fft.Init(10, /*divideInverse=*/true);        // N = 1024, the processor's build
//   std::vector<float> work(fft.WorkFloats());
//   fft.Forward(data, work.data());              // N floats in place, packed spectrum
//   fft.Inverse(data, work.data());              // back, divided by N when asked
//
// The packed spectrum of N reals is N floats: R(0), R(N/2), R(1), I(1), ...,
// R(N/2-1), I(N/2-1). The forward transform is not scaled; the inverse is divided by
// N only when Init was told so.
//
// Pitfalls:
//  - A plan never changes after Init; each user keeps its own work buffer, so one plan
//    may serve several threads at once.
//  - Init with a level picks the build for that instruction-set level (0..9, lowered
//    to the processor's); -1 takes the processor's own.
#pragma once

#include <cstdint>
#include <vector>

namespace kvplatform {

// The tables a plan hands to its build (the builds: real_fft_p.h).
struct RealFftPass {
  int32_t radix = 0;                // 2 or 4
  int32_t quarter = 0;              // distance between the butterfly's inputs
  const float* twiddles = nullptr;  // radix 4: w, w^2, w^3; radix 2: w; each real[q], imag[q]
};

struct RealFftTables {
  int32_t order = 0;
  int32_t n = 0;      // real length
  int32_t m = 0;      // complex length n / 2
  int32_t lanes = 1;  // floats per vector of the build
  int32_t passCount = 0;
  RealFftPass passes[24];
  // Steps inside a vector (m >= lanes): per step sign[lanes], real[lanes], imag[lanes];
  // null when every step ran as a pass.
  const float* inVector = nullptr;
  const float* post = nullptr;  // exp(-2 pi i k / n), k = 0..m/2: real[m/2+1], imag[m/2+1]
  // The same for k = 0..m-1 read as min(k, m - k), for the sizes whose transform fits in
  // registers (2 to 8 vectors of each array): real[m], imag[m]; else null.
  const float* postMirrored = nullptr;
  float inverseScale = 1.0f;
};

using RealFftFn = void(const RealFftTables& tables, float* data, float* work);

class RealFft {
 public:
  static constexpr int32_t kMaxOrder = 24;

  RealFft() = default;
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // False (and no plan) for an order outside 0..kMaxOrder.
  bool Init(int32_t order, bool divideInverse, int32_t level = -1);
  bool IsReady() const { return forward_ != nullptr; }

  int32_t Order() const { return tables_.order; }
  int32_t Size() const { return tables_.n; }
  // Floats of work buffer a transform needs (any alignment).
  int32_t WorkFloats() const { return tables_.n < 2 ? 1 : tables_.n; }
  // Floats per vector of the chosen build: 4 baseline, 8 AVX2, 16 AVX-512.
  int32_t Lanes() const { return tables_.lanes; }

  void Forward(float* data, float* work) const { forward_(tables_, data, work); }
  void Inverse(float* data, float* work) const { inverse_(tables_, data, work); }

 private:
  RealFftTables tables_;
  std::vector<float> storage_;
  RealFftFn* forward_ = nullptr;
  RealFftFn* inverse_ = nullptr;
};

// The windows multiply the values in place, computed in double precision; fewer than
// 3 values are left as they are, and both ends of the window are 0.
// Hann: 0.5 - 0.5 cos(2 pi n / (N - 1)).
void MultiplyHannWindow(float* values, int32_t count);
// Blackman with alpha -0.16: 0.42 - 0.5 cos(2 pi n / (N - 1)) + 0.08 cos(4 pi n / (N - 1)).
void MultiplyBlackmanWindow(float* values, int32_t count);
// Bartlett: the triangle 1 - |2n / (N - 1) - 1|.
void MultiplyBartlettWindow(float* values, int32_t count);

}  // namespace kvplatform

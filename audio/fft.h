// The spectral tools' transform and windows.
//
//   ZFft fft(/*normaliseInverse=*/true);
//   fft.SetSize(1024);            // order 10; the same size again changes nothing
//   fft.Forward(frame);           // 1024 floats in place, packed spectrum (below)
//   fft.Inverse(frame);           // back, divided by 1024 because of the flag
//
//   ZSignalWindow w;
//   w.Set(1024, ZSignalWindow::kHann, false);   // rebuilt only for a new type or size
//
// Packed spectrum of N reals: R(0), R(N/2), R(1), I(1), ..., R(N/2-1), I(N/2-1); the
// magnitudes of its N/2 pairs give, for bin 0, the length of (DC, Nyquist). The
// forward transform is not scaled.
//
// Pitfalls:
//  - The order is the number of halvings that take the size down to 1: a size that is
//    not a power of two transforms only its first 2^order floats.
//  - Each ZFft keeps its own work buffer: one object per thread.
//  - ZSignalWindow::Set compares type and size only, not the complement flag or the
//    parameter: use Build after changing those.
#pragma once

#include <cstdint>

#include "audio/aligned_floats.h"
#include "platform/real_fft.h"

class ZFft {
 public:
  static constexpr int32_t kMaxOrder = kvplatform::RealFft::kMaxOrder;

  explicit ZFft(bool normaliseInverse = false) : normaliseInverse_(normaliseInverse) {}
  ~ZFft();
  ZFft(const ZFft&) = delete;
  ZFft& operator=(const ZFft&) = delete;

  // Prepares the transform for the build of the kernels' dispatch level; nothing when
  // the size is unchanged. Throws "FFT size is too large." above 2^24.
  void SetSize(int32_t size);
  // Allocates the work buffer when none is held and the size asks for one.
  void AllocateWorkBuffer();
  // In place on 2^order floats; nothing before the first SetSize.
  void Forward(float* data);
  void Inverse(float* data);

  int32_t Size() const { return size_; }
  int32_t Order() const { return order_; }
  bool NormaliseInverse() const { return normaliseInverse_; }
  // Takes effect at the next SetSize (which then rebuilds even for the same size).
  void SetNormaliseInverse(bool on);
  float OutputScale() const { return outputScale_; }
  void SetOutputScale(float scale) { outputScale_ = scale; }
  int32_t WorkSize() const { return workSize_; }
  float* WorkBuffer() const { return work_; }
  // Floats per vector of the build in use (4, 8 or 16); for reports and tests.
  int32_t Lanes() const { return plan_.Lanes(); }

 private:
  void FreeWork();

  int32_t size_ = 0;
  int32_t order_ = 0;
  bool normaliseInverse_ = false;
  bool stale_ = true;
  float outputScale_ = 1.0f;
  float* work_ = nullptr;
  int32_t workSize_ = 0;
  kvplatform::RealFft plan_;
};

// The modified Bessel function of order 0: sum of ((x/2)^k / k!)^2, ending after the
// first term below 1e-8 times the sum, at k = 25 at the latest.
double BesselI0(double x);

class ZSignalWindow {
 public:
  enum Type : int32_t {
    kRectangular = 0,
    kHamming = 1,
    kHann = 2,
    kBlackman = 3,
    kSine = 4,
    kSinc = 5,
    kBartlett = 6,
    kGaussian = 7,
    kKaiser = 8,
  };

  ZSignalWindow() = default;
  ZSignalWindow(const ZSignalWindow&) = delete;
  ZSignalWindow& operator=(const ZSignalWindow&) = delete;

  // Builds only when type or size differs from the table's.
  void Set(int32_t size, int32_t type, bool complement);
  // Always builds. Throws "Unknown signal window type." for a type outside 0..8; a
  // formula window of one value is [1.0]; the complement replaces the first half by
  // 1 - the second, so the table and its half-shifted copy add up to 1.
  void Build(int32_t size, int32_t type, bool complement);

  const float* Values() const { return table_.Data(); }
  int32_t Count() const { return table_.Count(); }
  int32_t Capacity() const { return table_.Capacity(); }
  int32_t Type() const { return type_; }
  int32_t Size() const { return size_; }
  float Sum() const { return sum_; }
  float Energy() const { return energy_; }
  // The Kaiser window's stop-band attenuation in dB.
  double Parameter() const { return parameter_; }
  void SetParameter(double attenuation) { parameter_ = attenuation; }

 private:
  ZAlignedFloats table_;
  int32_t type_ = -1;
  int32_t size_ = -1;
  float sum_ = 0.0f;
  float energy_ = 0.0f;
  double parameter_ = 0.0;
};

/*
 * Manages the plan and work memory of a Fourier transform, and builds tables of window values.
 * SetSize has to come before a transform: it builds the plan and records how much work memory that
 * plan needs, which the first Forward or Inverse then allocates. Without a ready plan both return
 * and leave the data untouched. A window build fills the table for one type and size, then derives
 * the sum and energy from the finished values.
 */
#include "audio/fft.h"

#include <cmath>

#include "core/exception.h"
#include "dsp/kernel_table.h"

ZFft::~ZFft() {
  FreeWork();
}

void ZFft::FreeWork() {
  std::free(work_);
  work_ = nullptr;
}

// Only marks the plan as stale. Transforms keep the old scaling until SetSize is called again,
// which then rebuilds even for an unchanged size.
void ZFft::SetNormaliseInverse(bool on) {
  if (on != normaliseInverse_) stale_ = true;
  normaliseInverse_ = on;
}

void ZFft::SetSize(int32_t size) {
  if (size == size_ && !stale_) return;
  workSize_ = 0;
  FreeWork();
  int32_t order = 0;
  // Counts the halvings down to 1, so 1024 gives order 10.
  for (int32_t n = size; n >= 2; n /= 2) ++order;
  if (order > kMaxOrder) {
    // The state is reset before the throw, so size_ does not name a size without a plan, and
    // stale_ forces the next SetSize to build.
    size_ = 0;
    order_ = 0;
    stale_ = true;
    plan_.Init(-1, false);
    ZException::Throw(ZString("FFT size is too large."));
  }
  plan_.Init(order, normaliseInverse_, kvdsp::DispatchLevel());
  order_ = order;
  size_ = size;
  stale_ = false;
  workSize_ = int32_t(sizeof(float)) * plan_.WorkFloats();
}

// workSize_ is in bytes and is rounded up to a multiple of 64, as aligned_alloc requires: 100
// becomes 128.
void ZFft::AllocateWorkBuffer() {
  if (work_ || workSize_ <= 0) return;
  // A cache line: the widest build's vectors are 64 bytes, and one that straddles two
  // lines costs two accesses.
  work_ = static_cast<float*>(std::aligned_alloc(64, (size_t(workSize_) + 63) & ~size_t(63)));
  if (!work_) throw std::bad_alloc();
}

void ZFft::Forward(float* data) {
  if (!plan_.IsReady()) return;
  AllocateWorkBuffer();
  plan_.Forward(data, work_);
}

void ZFft::Inverse(float* data) {
  if (!plan_.IsReady()) return;
  AllocateWorkBuffer();
  plan_.Inverse(data, work_);
}

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double half = x / 2.0;
  for (int32_t k = 1; k <= 25; ++k) {
    term *= half / double(k);
    double square = term * term;
    sum += square;
    if (square < 1e-8 * sum) break;
  }
  return sum;
}

namespace {

double KaiserBeta(double attenuation) {
  if (attenuation < 21.0) return 0.0;
  if (attenuation <= 50.0) return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
  return 0.1102 * (attenuation - 8.7);
}

}  // namespace

void ZSignalWindow::Set(int32_t size, int32_t type, bool complement) {
  if (type == type_ && size == size_) return;
  Build(size, type, complement);
}

void ZSignalWindow::Build(int32_t size, int32_t type, bool complement) {
  sum_ = 0.0f;
  energy_ = 0.0f;
  type_ = type;
  size_ = size;
  table_.SetCount(size);
  if (size < 1) return;
  if (type < kRectangular || type > kKaiser) ZException::Throw(ZString("Unknown signal window type."));

  float* v = table_.Data();
  const int32_t n = size;
  const double last = double(n - 1);
  const double pi = 3.14159265358979323846;
  auto fill = [&](auto formula) {
    // The formulas divide by N - 1: a single value is 1.0.
    if (n == 1) {
      v[0] = 1.0f;
      return;
    }
    for (int32_t i = 0; i < n; ++i) v[i] = float(formula(double(i)));
  };
  switch (type) {
    case kRectangular:
      for (int32_t i = 0; i < n; ++i) v[i] = 1.0f;
      break;
    case kHamming:
      fill([&](double i) { return 0.53836 - 0.46164 * std::cos(2.0 * pi * i / last); });
      break;
    case kHann:
    case kBlackman:
    case kBartlett:
      // The platform routines multiply in place, so the table must start as ones.
      for (int32_t i = 0; i < n; ++i) v[i] = 1.0f;
      if (type == kHann) kvplatform::MultiplyHannWindow(v, n);
      if (type == kBlackman) kvplatform::MultiplyBlackmanWindow(v, n);
      if (type == kBartlett) kvplatform::MultiplyBartlettWindow(v, n);
      break;
    case kSine:
      fill([&](double i) { return std::sin(pi * i / last); });
      break;
    case kSinc:
      fill([&](double i) {
        double x = 2.0 * i / last - 1.0;
        return std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
      });
      break;
    case kGaussian:
      fill([&](double i) {
        double m = last / 2.0;
        // The deviation is 0.4 of the half width: the ends lie at r = -2.5 and 2.5, where the
        // value is about 0.044.
        double r = (i - m) / (0.4 * m);
        return std::exp(-0.5 * r * r);
      });
      break;
    case kKaiser: {
      const double beta = KaiserBeta(parameter_);
      const double i0 = BesselI0(beta);
      const double centre = double(n) / 2.0, span = double(n);
      for (int32_t i = 0; i < n; ++i) {
        double d = double(i) - centre;
        double r = 1.0 - 4.0 * d * d / (span * span);
        // Rounding could push r just below zero, and the square root would then be NaN.
        v[i] = float(BesselI0(beta * std::sqrt(r > 0.0 ? r : 0.0)) / i0);
      }
      break;
    }
  }
  if (complement && n >= 2) {
    const int32_t half = n / 2;
    // Makes v[e] + v[half + e] equal 1. Only entries from `half` up are read and only those below
    // it written, so no changed value is read again.
    for (int32_t e = 0; e < half; ++e) v[e] = 1.0f - v[half + e];
  }
  sum_ = float(kvdsp::SumFloat(v, n));
  energy_ = float(kvdsp::DotProductFloat(v, v, n));
}

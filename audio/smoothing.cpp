/*
 * Smooths a block of samples by convolving it with a symmetric kernel that Configure builds and
 * scales to a sum of 1. Apply runs the steps in order: PrepareFft sizes the work buffer,
 * PadCircular fills it with wrapped samples, and one of the two Convolve methods writes the
 * output. The work buffer and the kernel spectrum belong to the object, so two threads must not
 * smooth with one object at once. SortDoubles is a separate helper.
 */
#include "audio/smoothing.h"

#include <cmath>
#include <cstring>

#include "core/array.h"
#include "dsp/kernel_table.h"

ZGaussianSmoother::ZGaussianSmoother(double width) {
  Configure(width, 0.0);
}

void ZGaussianSmoother::Configure(double width, double flatness) {
  if (!std::isfinite(width) || width > kMaxWidth || !std::isfinite(flatness)) return;
  if (std::fabs(width - width_) < 1e-10 && std::fabs(flatness - flatness_) < 1e-10) return;
  width_ = width;
  flatness_ = flatness;
  double ceiling = std::ceil(width);
  if (ceiling <= 0.0) return;
  const int32_t c = int32_t(ceiling);
  halfWidth_ = c;
  kernel_.SetCount(2 * c + 1);
  // A new kernel makes the stored spectrum stale; size 0 makes PrepareFft transform it again.
  preparedSize_ = 0;
  float* k = kernel_.Data();
  k[c] = 1.0f;
  // Only the left half is computed, as exponents first: width 4 gives -0.25, -1, -2.25 and -4
  // outwards from the centre. With flatness 0 their exponentials add up to about 1.27, so the
  // centre 1 is divided by 2 * 1.27 + 1 = 3.54 and becomes 0.28. Flatness leaves the centre alone,
  // since 1 * (1 - flatness) + flatness is 1.
  for (int32_t i = 1; i <= c; ++i) {
    double e = 2.0 * double(i) / width;
    k[c - i] = float(-(e * e));
  }
  kvdsp::ExpFloat(k, k, c);
  if (std::fabs(flatness) >= 1e-10) kvdsp::ScaleOffsetFloat(k, k, c, float(1.0 - flatness), float(flatness));
  double s = kvdsp::SumFloat(k, c);
  kvdsp::ReverseFloat(k + c + 1, k, c);
  double total = 2.0 * s + 1.0;
  kvdsp::ScaleFloat(k, k, 2 * c + 1, float(1.0 / total));
}

int32_t ZGaussianSmoother::PrepareFft(int32_t length, bool useFft) {
  const int32_t c = halfWidth_;
  int32_t l = 2 * c + (length > 0 ? length : 0);
  if (!useFft) {
    work_.SetCount(l);
    return l;
  }
  if (l > 2) {
    int32_t p = 4;
    while (p < l) p *= 2;
    l = p;
  }
  work_.SetCount(l);
  if (l != preparedSize_) {
    spectrum_.SetCount(l);
    spectrum_.Zero();
    int32_t n = kernel_.Count() < l ? kernel_.Count() : l;
    if (n > 0) std::memcpy(spectrum_.Data(), kernel_.Data(), sizeof(float) * size_t(n));
    fft_.SetSize(l);
    fft_.AllocateWorkBuffer();
    fft_.Forward(spectrum_.Data());
    preparedSize_ = l;
  }
  return l;
}

void ZGaussianSmoother::PadCircular(const float* source, float* padded, int32_t a, int32_t b) const {
  if (b <= 0) return;
  if (a <= 0) {
    std::memset(padded, 0, sizeof(float) * size_t(b));
    return;
  }
  // padded[j] is the block's sample at j - c, wrapped into the block.
  int32_t k = (a - halfWidth_ % a) % a;
  // With a = 5 and a half-width of 7, k starts at 3, so padded[7] is source[0].
  for (int32_t j = 0; j < b; ++j) {
    padded[j] = source[k];
    if (++k == a) k = 0;
  }
}

void ZGaussianSmoother::ConvolveDirect(float* output, const float* padded, int32_t a) const {
  const float* tap = kernel_.Data();
  const int32_t taps = kernel_.Count();
  if (a <= 0 || taps <= 0) return;
  kvdsp::ScaleFloat(output, padded, a, tap[0]);
  for (int32_t k = 1; k < taps; ++k) kvdsp::ScaleAddFloat(output, padded + k, a, tap[k]);
}

void ZGaussianSmoother::ConvolveFft(float* output, float* padded, int32_t a, int32_t n) {
  if (n < 4 || n != preparedSize_) return;
  fft_.AllocateWorkBuffer();
  fft_.Forward(padded);
  const float* k = spectrum_.Data();
  padded[0] *= k[0];
  padded[1] *= k[1];
  kvdsp::ComplexMultiplyFloat(padded + 2, padded + 2, k + 2, n / 2 - 1);
  fft_.Inverse(padded);
  const float gain = fft_.OutputScale();
  if (std::fabs(gain - 1.0) >= 1e-10) kvdsp::ScaleFloat(padded, padded, n, gain);
  // The kernel spans 2c + 1 values, so the first 2c results mix in samples wrapped from the end.
  // From index 2c on they equal the direct sums, because the kernel is symmetric.
  const int32_t from = 2 * halfWidth_;
  const int32_t count = a < n - from ? a : n - from;
  if (count > 0) std::memcpy(output, padded + from, sizeof(float) * size_t(count));
}

void ZGaussianSmoother::Apply(const float* source, float* destination, int32_t n, bool periodic) {
  if (n <= 0) return;
  if (halfWidth_ <= 1) {
    if (source != destination) std::memmove(destination, source, sizeof(float) * size_t(n));
    return;
  }
  const bool fft = periodic && halfWidth_ >= 31;
  const int32_t length = PrepareFft(n, fft);
  PadCircular(source, work_.Data(), n, length);
  if (fft)
    ConvolveFft(destination, work_.Data(), n, length);
  else
    ConvolveDirect(destination, work_.Data(), n);
}

void SortDoubles(double* values, int32_t count) {
  if (count <= 1) return;
  // The comparison is true when a must go after b, the reverse of the usual less-than.
  kv::core_internal::MergeSort<double, 25600>(values, count,
                                              [](double a, double b) { return a - b > 1e-10; });
}

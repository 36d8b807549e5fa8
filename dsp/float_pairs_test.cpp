// Stereo distribution and mixing, interleaved pairs and complex spectra over every
// build, against the formulas element by element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"

namespace kvdsp {
namespace {

constexpr float kSentinel = 4321.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> Values(int32_t n, int seed) {
  static const float kSpecial[] = {0.0f, -0.0f, 1e-40f, kInf, -kInf, kNaN, 3e38f, -1.0f, 1e20f};
  std::vector<float> v(n > 0 ? n : 0);
  for (int32_t i = 0; i < n; ++i) {
    // 7 and 29 share no factor, so all nine special values come up in every 29 elements in a row.
    // The 1e20 among them has a square too large for a float, which drives products to infinity.
    int k = (i * 7 + seed * 3) % 29;
    v[i] = k < 9 ? kSpecial[k] : (static_cast<float>(i * 13 + seed) - 40.0f) / 7.0f;
  }
  return v;
}

// Runs a kernel with outputs of n elements (plus sentinels) and checks each element
// against want(i, output index); `outputs` arrays, each of size n * width.
void ExpectElements(const std::vector<std::vector<float>>& outs, int32_t n, int width,
                    const std::function<float(int out, int32_t i)>& want) {
  for (size_t o = 0; o < outs.size(); ++o) {
    // i counts floats, so with width 2 it runs over both parts of each complex value. For n of
    // zero or less, used is 0 and the first element must still be the sentinel, which is why each
    // array needs used + 1 elements.
    int32_t used = n > 0 ? n * width : 0;
    for (int32_t i = 0; i < used; ++i)
      ASSERT_TRUE(SameFloat(outs[o][i], want(static_cast<int>(o), i)))
          << "output " << o << " element " << i << ": " << outs[o][i] << " instead of " << want(o, i);
    EXPECT_EQ(outs[o][used], kSentinel) << "output " << o;
  }
}

class FloatPairs : public BuildTest {
 protected:
  bool Wide() const { return GetParam() != Build::kBaseline; }
  // a * b + c, fused in the wide builds.
  float MulAdd(float a, float b, float c) const { return Wide() ? std::fma(a, b, c) : a * b + c; }
};

TEST_P(FloatPairs, PairKernelsAtEveryCount) {
  for (int32_t n : kCaseCounts) {
    SCOPED_TRACE(n);
    // The old contents have one extra element for the sentinel, and max(n, 0) keeps that element
    // when a count is negative.
    std::vector<float> src = Values(n, 1), b = Values(n, 2), oldA = Values(std::max(n, 0) + 1, 3),
                       oldB = Values(std::max(n, 0) + 1, 4);
    oldA.back() = oldB.back() = kSentinel;
    for (int kernel = 0; kernel < 4; ++kernel) {
      SCOPED_TRACE(kernel);
      std::vector<float> a = oldA, c = oldB;
      if (kernel == 0) k().ScaleToPairFloat(a.data(), c.data(), src.data(), n, 0.3f);
      if (kernel == 1) k().ScaleAddToPairFloat(a.data(), c.data(), src.data(), n, 0.3f);
      if (kernel == 2) k().MultiplyToPairFloat(a.data(), c.data(), src.data(), b.data(), n);
      if (kernel == 3) k().MultiplyAddToPairFloat(a.data(), c.data(), src.data(), b.data(), n);
      // One product goes to both outputs. In the adding kernels it is rounded before the sum in
      // every build, so the expectation uses a plain + here and not MulAdd.
      ExpectElements({a, c}, n, 1, [&](int o, int32_t i) {
        float x = kernel < 2 ? src[i] * 0.3f : src[i] * b[i];
        bool add = kernel % 2 == 1;
        return add ? (o == 0 ? oldA[i] : oldB[i]) + x : x;
      });
      // In place: the first destination is the source.
      std::vector<float> in = src, other = oldB;
      if (kernel == 0) k().ScaleToPairFloat(in.data(), other.data(), in.data(), n, 0.3f);
      if (kernel == 2) k().MultiplyToPairFloat(in.data(), other.data(), in.data(), b.data(), n);
      // Only the overwriting kernels can be compared in place: in the adding ones the first
      // destination would start from the source and not from oldA.
      if (kernel == 0 || kernel == 2) {
        for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(SameFloat(in[i], a[i])) << "in place " << i;
      }
    }
  }
  float a = 1, c = 2, s = 3;
  k().ScaleAddToPairFloat(&a, &c, &s, 1, 2.0f);
  EXPECT_EQ(a, 7.0f);
  EXPECT_EQ(c, 8.0f);
}

struct Mix {
  // In cLL to cRR the first letter is the output and the second the input: the left output is inL
  // * cLL + inR * cLR.
  float t, u, cLL, cLR, cRL, cRR;
};
// The wide builds fuse the first product of every coefficient.
Mix Coefficients(float gain, float balance, float width, bool wide) {
  // t and u weigh the direct and the crossed share, and dividing by m keeps t * t + u * u at 1 up
  // to rounding. Width 1 gives t = 1 and u = 0, width 0 gives about 0.7071 for both, and width -1
  // gives t = 0 and u = 1, which swaps the channels.
  float m = std::sqrt((width * width) * 0.5f + 0.5f), s = 0.5f / m;
  float t = (width + 1.0f) * s, u = (1.0f - width) * s;
  float ll, lr, rl, rr;
  // A negative balance moves part of the right input to the left output. With gain 1, width 1 and
  // balance -0.5, left is inL + 0.5 * inR and right is 0.5 * inR. Balance 0 takes the other
  // branch, where both cross terms are zero.
  if (balance < 0.0f) {
    ll = gain, lr = (-balance) * gain, rl = 0.0f, rr = (balance + 1.0f) * gain;
  } else {
    ll = (1.0f - balance) * gain, lr = 0.0f, rl = balance * gain, rr = gain;
  }
  if (wide)
    return {t, u, std::fma(t, ll, u * lr), std::fma(u, ll, t * lr), std::fma(t, rl, u * rr), std::fma(u, rl, t * rr)};
  return {t, u, t * ll + u * lr, ll * u + lr * t, t * rl + u * rr, u * rl + t * rr};
}

TEST_P(FloatPairs, StereoMixAtEveryCountInEveryVariant) {
  const float settings[][3] = {
      {1.0f, 0.0f, 1.0f}, {0.7f, -0.3f, 0.2f}, {1.3f, 0.6f, -0.8f}, {2.0f, 1.0f, 0.0f}};
  for (const auto& st : settings) {
    Mix c = Coefficients(st[0], st[1], st[2], Wide());
    for (bool add : {false, true}) {
      for (bool withGains : {false, true}) {
        for (int32_t n : kCaseCounts) {
          SCOPED_TRACE(::testing::Message() << "balance " << st[1] << " width " << st[2] << " add " << add
                                            << " gains " << withGains << " count " << n);
          std::vector<float> inL = Values(n, 5), inR = Values(n, 6), gains = Values(n, 7);
          std::vector<float> oldL = Values(std::max(n, 0) + 1, 8), oldR = Values(std::max(n, 0) + 1, 9);
          oldL.back() = oldR.back() = kSentinel;
          std::vector<float> l = oldL, r = oldR;
          k().StereoMixFloat(l.data(), r.data(), inL.data(), inR.data(), n, st[0], st[1], st[2], add,
                             withGains ? gains.data() : nullptr);
          ExpectElements({l, r}, n, 1, [&](int o, int32_t i) {
            // Each stage rounds by itself: gain times sample, then the mix, then the addition to
            // the old output. Fusing across these stages could change the result.
            float x1 = withGains ? inL[i] * gains[i] : inL[i], x2 = withGains ? inR[i] * gains[i] : inR[i];
            float v = !Wide() ? (o == 0 ? x1 * c.cLL + c.cLR * x2 : x1 * c.cRL + x2 * c.cRR)
                              : (o == 0 ? std::fma(x1, c.cLL, x2 * c.cLR) : std::fma(c.cRL, x1, c.cRR * x2));
            return add ? (o == 0 ? oldL[i] : oldR[i]) + v : v;
          });
          if (!add && n > 0) {  // in place over both inputs
            // Each output needs both inputs, so an in-place kernel has to load element i of both
            // sides before storing either. With add, the inputs would also serve as the old
            // outputs and the results could not be compared with l and r.
            std::vector<float> pl = inL, pr = inR;
            k().StereoMixFloat(pl.data(), pr.data(), pl.data(), pr.data(), n, st[0], st[1], st[2], false,
                               withGains ? gains.data() : nullptr);
            for (int32_t i = 0; i < n; ++i)
              ASSERT_TRUE(SameFloat(pl[i], l[i]) && SameFloat(pr[i], r[i])) << i;
          }
        }
      }
    }
  }
}

TEST_P(FloatPairs, StereoMixEdgeValues) {
  const float inL[5] = {1, 2, 3, -4, 0.5f}, inR[5] = {1, -1, 0.25f, 8, 2};
  float l[5], r[5];
  k().StereoMixFloat(l, r, inL, inR, 5, 0.5f, 0.0f, 1.0f, false, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(l[i] == inL[i] * 0.5f && r[i] == inR[i] * 0.5f) << i;
  const float one[5] = {1, 1, 1, 1, 1};
  // Width 0 makes every coefficient about 0.7071, so two ones add up to 1.4142135 on each side.
  k().StereoMixFloat(l, r, one, one, 5, 1.0f, 0.0f, 0.0f, false, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(l[i] == 1.4142135f && r[i] == 1.4142135f) << i;
  k().StereoMixFloat(l, r, inL, inR, 5, 1.0f, 0.0f, -1.0f, false, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(l[i] == inR[i] && r[i] == inL[i]) << i;
  // Balance 1 sets ll and lr to 0 and rl and rr to the gain: the left goes silent and the right
  // gets the sum.
  k().StereoMixFloat(l, r, inL, inR, 5, 1.0f, 1.0f, 1.0f, false, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(l[i] == 0.0f && r[i] == inL[i] + inR[i]) << i;
  k().StereoMixFloat(l, r, inL, inR, 5, 1.0f, -0.5f, 1.0f, false, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(l[i] == inL[i] + 0.5f * inR[i] && r[i] == 0.5f * inR[i]) << i;
  // A zero coefficient still multiplies: an infinite sample makes NaN.
  const float inf[1] = {kInf}, zero[1] = {0};
  k().StereoMixFloat(l, r, inf, zero, 1, 1.0f, 1.0f, 1.0f, false, nullptr);
  EXPECT_TRUE(std::isnan(l[0]));
}

TEST_P(FloatPairs, DeinterleaveCopiesBitsAtEveryCount) {
  for (int32_t n : {0, -5, 1, 2, 3, 5, 15, 16, 17, 18, 31, 33, 513}) {
    SCOPED_TRACE(n);
    std::vector<float> src = Values(std::max(n, 0), 3);
    if (n > 3) src[3] = -kNaN;
    // n counts source floats, not pairs, and an odd last float is left out: n = 5 gives two pairs,
    // and src[4] reaches neither output.
    int32_t pairs = n > 0 ? n / 2 : 0;
    std::vector<float> a(pairs + 1, kSentinel), b(pairs + 1, kSentinel);
    k().DeinterleavePairsFloat(a.data(), b.data(), src.data(), n);
    for (int32_t i = 0; i < pairs; ++i) {
      ASSERT_EQ(Bits(a[i]), Bits(src[2 * i])) << i;
      ASSERT_EQ(Bits(b[i]), Bits(src[2 * i + 1])) << i;
    }
    EXPECT_EQ(a[pairs], kSentinel);
    EXPECT_EQ(b[pairs], kSentinel);
  }
}

TEST_P(FloatPairs, ComplexKernelsAtEveryCount) {
  auto atan2 = Libm(atan2f);
  for (int32_t n : kCaseCounts) {
    SCOPED_TRACE(n);
    int32_t floats = std::max(n, 0) * 2;
    std::vector<float> a = Values(floats, 1), b = Values(floats, 2);
    for (int kernel = 0; kernel < 2; ++kernel) {
      std::vector<float> dst(floats + 1, kSentinel);
      auto* fn = kernel == 0 ? k().ComplexMultiplyFloat : k().ComplexMultiplyConjugateFloat;
      fn(dst.data(), a.data(), b.data(), n);
      auto want = [&](int, int32_t f) {
        int32_t i = f / 2;
        float ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
        // Only the first product is fused; the second is rounded by itself, and swapping the roles
        // could change the last bit in the wide builds. Even f is a real part, odd f an imaginary
        // one.
        if (kernel == 0) return f % 2 == 0 ? MulAdd(ar, br, -(ai * bi)) : MulAdd(ar, bi, ai * br);
        return f % 2 == 0 ? MulAdd(ar, br, ai * bi) : MulAdd(-ar, bi, ai * br);
      };
      ExpectElements({dst}, n, 2, want);
      for (int which = 0; which < 2; ++which) {  // the destination as either source
        std::vector<float> x = a, y = b;
        // Both parts of a result need both parts of each factor, so storing the real part over a
        // source too early would spoil the imaginary part.
        fn(which == 0 ? x.data() : y.data(), x.data(), y.data(), n);
        const std::vector<float>& got = which == 0 ? x : y;
        for (int32_t f = 0; f < floats; ++f) ASSERT_TRUE(SameFloat(got[f], dst[f])) << "in place " << f;
      }
    }
    std::vector<float> mag(std::max(n, 0) + 1, kSentinel), phase(std::max(n, 0) + 1, kSentinel);
    k().ComplexMagnitudeFloat(mag.data(), a.data(), n);
    k().ComplexPhaseFloat(phase.data(), a.data(), n);
    ExpectElements({mag}, n, 1, [&](int, int32_t i) {
      float re = a[2 * i], im = a[2 * i + 1];
      // The squares are summed without scaling, so a large element gives infinity even where the
      // true magnitude would fit, as 1e20 does.
      return std::sqrt(MulAdd(re, re, im * im));
    });
    if (!Wide()) {  // the wide builds' arctangent has its own check
      ExpectElements({phase}, n, 1, [&](int, int32_t i) { return atan2(a[2 * i + 1], a[2 * i]); });
    }
  }
}

TEST_P(FloatPairs, ComplexEdgeValues) {
  float sq[4] = {3, -2, kInf, 1};
  // All three pointers are the same. (3 - 2i) times its conjugate has the real part 9 + 4 = 13 and
  // the imaginary part 6 - 6 = 0. For inf + 1i the imaginary part is -inf + inf, hence NaN.
  k().ComplexMultiplyConjugateFloat(sq, sq, sq, 2);
  EXPECT_EQ(sq[0], 13.0f);
  EXPECT_EQ(sq[1], 0.0f);
  EXPECT_TRUE(std::isnan(sq[3]));
  const float a[2] = {1, 2}, b[2] = {3, 4};
  float p[2];
  k().ComplexMultiplyFloat(p, a, b, 1);
  EXPECT_EQ(p[0], -5.0f);
  EXPECT_EQ(p[1], 10.0f);
  const float m[10] = {3, 4, 1e20f, 0, 0, 0, 3, 4, 3, 4};
  float mag[5];
  k().ComplexMagnitudeFloat(mag, m, 5);
  EXPECT_EQ(mag[0], 5.0f);
  EXPECT_EQ(mag[1], kInf);
  EXPECT_EQ(mag[4], 5.0f);
  // With a negative real part and a zero imaginary part, the sign of that zero chooses between pi
  // and -pi. The pair 0, 0 has to give +0.
  const float ph[10] = {-1, 0.0f, -1, -0.0f, 0, 1, 0, 0, -1, 0};
  float angle[5];
  k().ComplexPhaseFloat(angle, ph, 5);
  EXPECT_EQ(angle[0], static_cast<float>(M_PI));
  EXPECT_EQ(angle[1], -static_cast<float>(M_PI));
  EXPECT_EQ(angle[2], static_cast<float>(M_PI / 2));
  EXPECT_EQ(Bits(angle[3]), Bits(0.0f));
  EXPECT_EQ(angle[4], static_cast<float>(M_PI));
  // 257 values are one call of 256 and one of 1.
  std::vector<float> src = Values(514, 4), whole(257), parts(257);
  k().ComplexPhaseFloat(whole.data(), src.data(), 257);
  k().ComplexPhaseFloat(parts.data(), src.data(), 256);
  // A complex value takes two floats, so the last one starts at src + 512 while its result goes to
  // parts + 256.
  k().ComplexPhaseFloat(parts.data() + 256, src.data() + 512, 1);
  for (int i = 0; i < 257; ++i) EXPECT_TRUE(SameFloat(whole[i], parts[i])) << i;
}

KV_DSP_INSTANTIATE_BUILDS(FloatPairs);

}  // namespace
}  // namespace kvdsp

// Exponential, logarithm, sine and cosine and power of float arrays over every build.
// Expected values come from the C library in this process: glibc picks its variant of
// these functions at run time, so only the exact special values are written down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dsp/build_testing.h"

namespace kvdsp {
namespace {

constexpr float kSentinel = -777.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Ordinary values with the special ones (including those above 87 and above 8192)
// spread over groups, tails and chunks.
std::vector<float> Values(int32_t n, int seed, bool positive) {
  static const float kSpecial[] = {0.0f, -0.0f, 88.0f, 87.5f,    89.0f, -200.0f,
                                   kInf, -kInf, kNaN,  10000.0f, -1.0f};
  std::vector<float> v(n > 0 ? n : 0);
  for (int32_t i = 0; i < n; ++i) {
    int k = (i * 7 + seed) % 97;
    float plain = static_cast<float>((i * 31 + seed) % 200) / 9.0f - (positive ? -0.01f : 11.0f);
    v[i] = k < 11 ? kSpecial[k] : plain;
  }
  return v;
}

struct Unary {
  const char* name;
  void (*run)(const BuildFunctions& k, float* dst, const float* src, int32_t n);
  // The expected element i of an array of n, whose chunk (of 256) starts at c0.
  float (*expect)(const float* src, int32_t i, int32_t n, int32_t c0);
};

bool InGroup(int32_t i, int32_t n) {
  return i < n - n % 4;
}

const Unary kUnary[] = {
    {"ExpFloat", [](auto& k, float* d, const float* s, int32_t n) { k.ExpFloat(d, s, n); },
     [](const float* s, int32_t i, int32_t n, int32_t) {
       float x = s[i];
       if (InGroup(i, n) && x > 87.0f) {
         float h = Libm(expf)(x * 0.5f);
         return h * h;
       }
       return Libm(expf)(x);
     }},
    {"LogFloat", [](auto& k, float* d, const float* s, int32_t n) { k.LogFloat(d, s, n); },
     [](const float* s, int32_t i, int32_t, int32_t) { return Libm(logf)(s[i]); }},
    {"PowFloat", [](auto& k, float* d, const float* s, int32_t n) { k.PowFloat(d, s, n, 0.37f); },
     [](const float* s, int32_t i, int32_t n, int32_t c0) {
       int32_t end = std::min(n, c0 + 256);
       bool ordinary = true;
       for (int32_t j = c0; j < end; ++j) ordinary &= s[j] > 0.0f && s[j] < 1e30f;
       if (ordinary && InGroup(i, n))
         return static_cast<float>(Libm(static_cast<double (*)(double)>(exp))(
             Libm(static_cast<double (*)(double)>(log))(static_cast<double>(s[i])) *
             static_cast<double>(0.37f)));
       return Libm(powf)(s[i], 0.37f);
     }},
};

class Transcendental : public BuildTest {
 protected:
  bool Wide() const { return GetParam() != Build::kBaseline; }
};

// Units in the last place of want between got and want (both finite).
double Ulps(float got, float want) {
  return std::fabs(static_cast<double>(got) - want) / std::ldexp(1.0, std::max(std::ilogb(want), -126) - 23);
}

// A wide build's vector element: within a few units of the C library's value, or the
// vector function's own special value.
bool NearVector(const char* name, float x, float got, float want) {
  if (SameFloat(got, want)) return true;
  std::string n = name;
  if (n == "ExpFloat" && x <= -87.3f) return Bits(got) == 0;
  if (n == "LogFloat" && std::fabs(x) < 1.17549435e-38f) return got == -kInf;
  if (!std::isfinite(got) || !std::isfinite(want)) return false;
  return Ulps(got, want) <= (n == "PowFloat" ? 1 : 4);
}

TEST_P(Transcendental, EveryKernelAtEveryCount) {
  for (const Unary& u : kUnary) {
    for (bool positive : {false, true}) {  // positive: chunks where the power takes its double path
      for (int32_t n : kCaseCounts) {
        SCOPED_TRACE(::testing::Message() << u.name << " positive " << positive << " count " << n);
        std::vector<float> src = Values(n, 3, positive && n % 3 != 0), dst(std::max(n, 0) + 1, kSentinel);
        if (positive && n % 3 != 0)
          for (float& x : src)
            if (!(x > 0.0f && x < 1e30f)) x = 2.0f;
        u.run(k(), dst.data(), src.data(), n);
        for (int32_t i = 0; i < n; ++i) {
          int32_t c0 = i / 256 * 256, len = std::min(256, n - c0);
          float want = u.expect(src.data(), i, n, c0);
          bool ordinary = true;
          for (int32_t j = c0; j < c0 + len; ++j) ordinary &= src[j] > 0.0f && src[j] < 1e30f;
          bool vector = Wide() && InGroup(i - c0, len) && (std::string(u.name) != "PowFloat" || ordinary);
          ASSERT_TRUE(vector ? NearVector(u.name, src[i], dst[i], want) : SameFloat(dst[i], want))
              << "element " << i << " of " << src[i] << ": " << dst[i] << " instead of " << want;
        }
        EXPECT_EQ(dst[std::max(n, 0)], kSentinel);
        std::vector<float> same = src;
        u.run(k(), same.data(), same.data(), n);
        for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(SameFloat(same[i], dst[i])) << "in place " << i;
      }
    }
  }
}

TEST_P(Transcendental, SinCosAtEveryCountAndInPlace) {
  for (int32_t n : kCaseCounts) {
    SCOPED_TRACE(n);
    std::vector<float> src = Values(n, 5, false);
    if (n >= 256) src[300 % n] = 1.0f;  // some chunks without a large element
    size_t size = std::max(n, 0) + 1;
    std::vector<float> s(size, kSentinel), c(size, kSentinel);
    k().SinCosFloat(s.data(), c.data(), src.data(), n);
    const int32_t width = GetParam() == Build::kAvx512 ? 16 : 8;
    for (int32_t i = 0; i < n; ++i) {
      int32_t c0 = i / 256 * 256, len = std::min(256, n - c0);
      bool large = false;
      for (int32_t j = c0; j < c0 + len; ++j) large |= std::fabs(src[j]) > 8192.0f;
      bool vector = Wide() && !large && len >= width && i - c0 < len - len % width;
      float ws = Libm(sinf)(src[i]), wc = Libm(cosf)(src[i]);
      auto near = [](float got, float want) {
        return SameFloat(got, want) || (std::isfinite(got) && std::fabs(got - want) <= std::max(4 * std::ldexp(1.0f, std::ilogb(want) - 23), 0x1p-22f));
      };
      ASSERT_TRUE(vector ? near(s[i], ws) : SameFloat(s[i], ws)) << i << " of " << src[i] << ": " << s[i];
      ASSERT_TRUE(vector ? near(c[i], wc) : SameFloat(c[i], wc)) << i << " of " << src[i] << ": " << c[i];
    }
    EXPECT_EQ(s[size - 1], kSentinel);
    EXPECT_EQ(c[size - 1], kSentinel);
    for (int which = 0; which < 2; ++which) {
      std::vector<float> inPlace = src, other(size, kSentinel);
      if (which == 0)
        k().SinCosFloat(other.data(), inPlace.data(), inPlace.data(), n);
      else
        k().SinCosFloat(inPlace.data(), other.data(), inPlace.data(), n);
      const std::vector<float>& cosines = which == 0 ? inPlace : other;
      const std::vector<float>& sines = which == 0 ? other : inPlace;
      for (int32_t i = 0; i < n; ++i)
        ASSERT_TRUE(SameFloat(sines[i], s[i]) && SameFloat(cosines[i], c[i])) << i;
    }
  }
  // A chunk of small values takes the grouped path, a chunk holding 9000 the single one.
  for (float big : {0.5f, 9000.0f}) {
    std::vector<float> src(256, 0.25f), s(256), c(256);
    src[100] = big;
    k().SinCosFloat(s.data(), c.data(), src.data(), 256);
    if (big > 8192.0f || !Wide()) {
      EXPECT_EQ(s[0], Libm(sinf)(0.25f));
      EXPECT_EQ(c[100], Libm(cosf)(big));
    } else {
      EXPECT_NEAR(s[0], Libm(sinf)(0.25f), 1e-7f);
    }
  }
  float zero = 0.0f, s = 1, c = 0;
  k().SinCosFloat(&s, &c, &zero, 1);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(c, 1.0f);
}

TEST_P(Transcendental, EdgeValues) {
  float x[5] = {88.0f, 0.0f, 89.0f, -200.0f, 88.0f}, e[5];
  k().ExpFloat(e, x, 5);
  float h = Libm(expf)(44.0f);
  if (Wide())
    EXPECT_LE(Ulps(e[0], h * h), 4);  // the vector exponential's square of e^44
  else
    EXPECT_EQ(e[0], h * h);  // in a group of four
  EXPECT_EQ(e[1], 1.0f);
  EXPECT_EQ(e[2], kInf);
  EXPECT_EQ(e[3], 0.0f);
  EXPECT_EQ(e[4], Libm(expf)(88.0f));  // the single fifth element
  float l[4] = {1.0f, 0.0f, -1.0f, kInf};
  k().LogFloat(l, l, 4);
  EXPECT_EQ(l[0], 0.0f);
  EXPECT_EQ(l[1], -kInf);
  EXPECT_TRUE(std::isnan(l[2]));
  EXPECT_EQ(l[3], kInf);
  float p[4] = {2.0f, 3.0f, 4.0f, 5.0f};
  k().PowFloat(p, p, 4, 0.5f);
  EXPECT_EQ(p[0], 1.4142135f);
  float q[5] = {-8.0f, 2.0f, 3.0f, 4.0f, 8.0f};
  k().PowFloat(q, q, 5, 1.0f / 3.0f);
  EXPECT_TRUE(std::isnan(q[0]));
  EXPECT_EQ(q[1], Libm(powf)(2.0f, 1.0f / 3.0f));  // the whole chunk through powf
  // The 257th element is a chunk of its own and comes from the plain function.
  std::vector<float> big(257, 88.0f), out(257);
  k().ExpFloat(out.data(), big.data(), 257);
  EXPECT_LE(Ulps(out[255], h * h), Wide() ? 4 : 0);
  EXPECT_EQ(out[256], Libm(expf)(88.0f));
}

KV_DSP_INSTANTIATE_BUILDS(Transcendental);

}  // namespace
}  // namespace kvdsp

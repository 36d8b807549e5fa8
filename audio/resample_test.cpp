#include "audio/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/sample_buffer.h"
#include "audio/wave_chunks.h"

namespace {

TEST(ResampleKernel, MatchesTheTelltaleRows) {
  struct Row {
    int k;
    double value;
  } rows[] = {{0, 0.8314723729548406},        {64, 0.6124609274882937},     {128, 0.1586992324220288},
              {256, -0.13174368939679199},    {384, 0.09437042038205042},   {1024, 0.014894145069194628},
              {2048, -0.0002483677962776488}, {2304, 4.721331043794107e-06}, {2432, -5.614079862114045e-06}};
  const double* t = ResampleKernel();
  EXPECT_EQ(kResampleKernelCount, 2433);
  for (const Row& row : rows) EXPECT_NEAR(t[row.k], row.value, std::fabs(row.value) * 1e-14) << row.k;
}

// The 37-tap sum in long double, each output at the position summed as the resampler
// sums it; `continuous` reads the kernel function instead of the table.
std::vector<long double> Reference(const std::vector<float>& x, int32_t length, bool continuous) {
  const double* t = ResampleKernel();
  int32_t n = int32_t(x.size());
  double ratio = double(n) / double(length);
  auto at = [&](int64_t i) -> long double { return i >= 0 && i < n ? x[size_t(i)] : 0.0L; };
  auto table = [&](long double d) {
    long double D = d * 128;
    int64_t i = int64_t(D);
    long double e = D - i;
    return t[i] + (t[i + 1] - (long double)t[i]) * e;
  };
  std::vector<long double> out(size_t(length), 0.0L);
  double p = 0.0;
  for (int32_t o = 0; o < length && p < n; ++o, p += ratio) {
    int64_t c = int64_t(p);
    long double f = p - double(c), sum = 0;
    for (int k = -18; k <= 18; ++k) {
      long double dist = std::fabs((long double)k - f);
      long double w = continuous ? ResampleKernelAt(double(dist)) : table(dist);
      sum += at(c + k) * w;
    }
    out[size_t(o)] = sum;
  }
  return out;
}

std::vector<float> Noise(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = u(rng);
  return v;
}

void Fill(ZSampleBuffer& b, const std::vector<float>& x) {
  b.SetFormat(1, 48000.0, int32_t(x.size()), false);
  std::copy(x.begin(), x.end(), b.Channel(0));
}

TEST(ResampleToLength, EqualsTheLongDoubleSumForRatiosAndLengths) {
  for (double ratio : {0.5, 1.0 / 3.0, 2.0, 7.3}) {
    for (int32_t length : {1, 100, 1024, 1025, 4096, 8192}) {
      int32_t n = std::max(1, int32_t(std::lround(length * ratio)));
      std::vector<float> x = Noise(n, uint32_t(length * 7 + n));
      ZSampleBuffer b;
      Fill(b, x);
      b.ResampleToLength(length);
      ASSERT_EQ(b.Length(), length);
      if (n == length) continue;  // nothing to do: the samples stay
      std::vector<long double> ref = Reference(x, length, false);
      for (int32_t i = 0; i < length; ++i) {
        float want = float(ref[size_t(i)]);
        // One float rounding of the exact value, with room for the double sum's own error.
        ASSERT_NEAR(b.Channel(0)[i], want, std::fabs(want) * 1.2e-7 + 1e-12) << ratio << " " << length << " " << i;
      }
    }
  }
}

TEST(ResampleToLength, TableIsWithinItsInterpolationErrorOfTheKernel) {
  for (double ratio : {0.5, 1.0 / 3.0, 2.0, 7.3}) {
    int32_t length = 1024;
    int32_t n = int32_t(std::lround(length * ratio));
    std::vector<float> x = Noise(n, 99);
    ZSampleBuffer b;
    Fill(b, x);
    b.ResampleToLength(length);
    std::vector<long double> ref = Reference(x, length, true);
    double worst = 0;
    for (int32_t i = 0; i < length; ++i) worst = std::max(worst, double(std::fabs(b.Channel(0)[i] - ref[size_t(i)])));
    // Linear reads of the table miss the curve by up to about 1.5e-5 a tap; over 37
    // taps of noise the sum stays within 4e-5.
    EXPECT_LT(worst, 4e-5) << ratio;
  }
}

TEST(ResampleToLength, PartCases) {
  // 4096 -> 8192: every second output sits on a source sample.
  std::vector<float> x = Noise(4096, 5);
  ZSampleBuffer b;
  Fill(b, x);
  b.SetName(ZString("kick"));
  b.SetCustomChunks(new ZWaveChunks());
  b.ResampleToLength(8192);
  EXPECT_TRUE(b.Name().IsEmpty());
  EXPECT_EQ(b.CustomChunks(), nullptr);
  EXPECT_EQ(b.ChannelCount(), 1);
  EXPECT_EQ(b.SampleRate(), 48000.0);
  EXPECT_FALSE(b.IsAttached());
  const double* t = ResampleKernel();
  for (int32_t i = 100; i < 200; i += 2) {
    double y = x[size_t(i / 2)] * t[0];
    for (int k = 1; k <= 18; ++k) y += (x[size_t(i / 2 + k)] + x[size_t(i / 2 - k)]) * t[128 * k];
    EXPECT_NEAR(b.Channel(0)[i], y, 1e-6);
  }

  // A constant: 1 up to the ripple in the middle, lower near both ends.
  ZSampleBuffer c;
  Fill(c, std::vector<float>(1000, 1.0f));
  c.ResampleToLength(3000);
  EXPECT_NEAR(c.Channel(0)[1500], 1.0, 0.01);
  // At the ends half the taps read missing samples: about 0.5 + T[0]/2.
  EXPECT_LT(c.Channel(0)[0], 0.95f);
  EXPECT_LT(c.Channel(0)[2999], 0.95f);

  // The same length changes nothing, not even the name.
  c.SetName(ZString("same"));
  c.ResampleToLength(3000);
  EXPECT_EQ(c.Name().ToUtf8(), "same");
}

TEST(ResampleToLength, UnreachedOutputsAreZero) {
  ZSampleBuffer none;  // channels without memory
  none.SetChannelCount(0);
  none.ResampleToLength(64);
  EXPECT_EQ(none.Length(), 64);

  ZSampleBuffer empty;
  empty.SetFormat(2, 44100.0, 0, false);
  empty.ResampleToLength(300);
  ASSERT_EQ(empty.ChannelCount(), 2);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 300; ++i) ASSERT_EQ(empty.Channel(ch)[i], 0.0f);

  // 3 -> 2 at ratio 1.5 reaches both outputs; 1 -> 4096 reaches all of them too (p
  // grows by 1/4096); 5 -> 1 writes the one output.
  ZSampleBuffer shrink;
  Fill(shrink, {1, 2, 3, 4, 5});
  shrink.ResampleToLength(1);
  EXPECT_EQ(shrink.Length(), 1);
  shrink.ResampleToLength(0);
  EXPECT_EQ(shrink.Length(), 0);
}

TEST(ResampleTo8192, LinearCases) {
  std::vector<float> t(16384, 0.0f);
  t[0] = 0, t[1] = 1;
  ResampleTo8192Linear(t.data(), 2);
  for (int i = 0; i < 8192; ++i) ASSERT_FLOAT_EQ(t[size_t(i)], float(double(i) / 8191)) << i;

  std::vector<float> big = Noise(16384, 3);
  std::vector<float> in = big;
  ResampleTo8192Linear(big.data(), 16384);
  EXPECT_EQ(big[0], in[0]);
  EXPECT_EQ(big[8191], in[16383]);
  for (int i = 1; i < 8191; i += 97) {
    double p = i * (16383.0 / 8191.0);
    int k = int(p);
    EXPECT_FLOAT_EQ(big[size_t(i)], float(in[size_t(k)] + (double(in[size_t(k + 1)]) - in[size_t(k)]) * (p - k)));
  }

  std::vector<float> small = Noise(8192, 4);
  std::vector<float> src(small.begin(), small.begin() + 1000);
  ResampleTo8192Linear(small.data(), 1000);
  EXPECT_EQ(small[8191], src[999]);
  double p = 4000 * (999.0 / 8191.0);
  int k = int(p);
  EXPECT_FLOAT_EQ(small[4000], float(src[size_t(k)] + (double(src[size_t(k + 1)]) - src[size_t(k)]) * (p - k)));

  std::vector<float> one(8192, 9.0f);
  one[0] = 0.25f;
  ResampleTo8192Linear(one.data(), 1);
  for (float v : one) ASSERT_EQ(v, 0.25f);
}

TEST(ResampleTo8192, CubicCases) {
  std::vector<float> out(8192);
  std::vector<float> flat(37, 0.7f);
  ResampleTo8192Cubic(flat.data(), 37, out.data(), 37.0 / 8192);
  for (float v : out) ASSERT_FLOAT_EQ(v, 0.7f);

  std::vector<float> src = Noise(50, 8);
  ResampleTo8192Cubic(src.data(), 50, out.data(), 0.0);
  for (float v : out) ASSERT_EQ(v, src[0]);

  // Step 1 reads every source point in turn and wraps: point i is src[i mod n].
  ResampleTo8192Cubic(src.data(), 50, out.data(), 1.0);
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(out[size_t(i)], src[size_t(i % 50)]) << i;

  // Halfway between two points of a sine the cubic is close to the sine.
  std::vector<float> sine(64);
  for (int i = 0; i < 64; ++i) sine[size_t(i)] = float(std::sin(2 * M_PI * i / 64));
  ResampleTo8192Cubic(sine.data(), 64, out.data(), 64.0 / 8192);
  for (int i = 0; i < 8192; i += 61) EXPECT_NEAR(out[size_t(i)], std::sin(2 * M_PI * i / 8192), 2e-4);

  ResampleTo8192Cubic(src.data(), 0, out.data(), 1.0);
  for (float v : out) ASSERT_EQ(v, 0.0f);

  // Between the points: the Catmull-Rom cubic in double, rounded once; past n it wraps.
  ResampleTo8192Cubic(src.data(), 50, out.data(), 50.0 / 8192 * 1.5);
  for (int i = 0; i < 8192; i += 37) {
    double p = i * (50.0 / 8192 * 1.5), t = p - std::floor(p);
    int k = int(p);
    double y0 = src[size_t((k - 1 + 50) % 50)], y1 = src[size_t(k % 50)], y2 = src[size_t((k + 1) % 50)],
           y3 = src[size_t((k + 2) % 50)];
    double v = y1 + t * (y2 - y0) / 2 + t * t * (y0 + 2 * y2 - (5 * y1 + y3) / 2) +
               t * t * t * (3 * (y1 - y2) - y0 + y3) / 2;
    ASSERT_EQ(out[size_t(i)], float(v)) << i;
  }
}

TEST(ResampleTo8192, LinearLeavesFullAndEmptyTables) {
  for (int32_t n : {0, 8192}) {
    std::vector<float> t = Noise(8192, 11), before = t;
    ResampleTo8192Linear(t.data(), n);
    EXPECT_EQ(t, before) << n;
  }
}

}  // namespace

namespace {

TEST(ResampleToLength, BufferOnReservedMemoryFreesItsNewChannels) {
  ZSampleBuffer b;
  b.SetReservedLength(1 << 16);
  b.SetFormat(2, 48000.0, 1000, true);
  b.Channel(1)[500] = 1.0f;
  b.ResampleToLength(2000);
  EXPECT_EQ(b.ReservedLength(), 0);
  EXPECT_NEAR(b.Channel(1)[1000], ResampleKernel()[0], 1e-7);
  b.Clear();  // heap blocks: a virtual-memory release here would fault
  EXPECT_EQ(b.Length(), 0);
}

}  // namespace

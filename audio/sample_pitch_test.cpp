#include "audio/sample_pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/resample.h"

namespace {

void Saw(ZSampleBuffer& b, double hz, double rate, int32_t n, double gain = 0.5) {
  b.SetFormat(1, rate, n, false);
  for (int32_t i = 0; i < n; ++i) b.Channel(0)[i] = float(gain * (2.0 * std::fmod(hz * i / rate, 1.0) - 1.0));
}

std::unique_ptr<ZSamplePitchAnalysis> Analyze(const ZSampleBuffer& b, double position, double averaging,
                                              int32_t mode) {
  auto r = std::make_unique<ZSamplePitchAnalysis>();
  AnalyzeSamplePitch(b, {position, averaging, mode}, *r);
  return r;
}

TEST(SamplePitch, TooShortWhateverTheContent) {
  ZSampleBuffer b;
  Saw(b, 220, 48000, 8191);
  auto r = Analyze(b, 0, 1, 2);
  EXPECT_EQ(r->message.ToUtf8(), "Sample was not loaded or is too short.");
  EXPECT_FALSE(r->available);
  ZSampleBuffer none;
  EXPECT_EQ(Analyze(none, 0, 1, 2)->message.ToUtf8(), "Sample was not loaded or is too short.");
}

TEST(SamplePitch, UndetectedPitch) {
  const char* unable = "Unable to detect the sample pitch.";
  ZSampleBuffer quiet;
  quiet.SetFormat(1, 48000, 50000, true);
  EXPECT_EQ(Analyze(quiet, 0, 1, 2)->message.ToUtf8(), unable);
  // Below 1 Hz there is no frame size to analyse with.
  ZSampleBuffer slow;
  Saw(slow, 0.1, 0.5, 20000);
  EXPECT_EQ(Analyze(slow, 0, 1, 2)->message.ToUtf8(), unable);
  // A pitch above a third of the rate leaves periods under 3 samples.
  ZSampleBuffer fast;
  Saw(fast, 30, 80, 20000);
  auto r = Analyze(fast, 0, 1, 0);
  EXPECT_EQ(r->message.ToUtf8(), unable);
  EXPECT_FALSE(r->available);
}

TEST(SamplePitch, AnalysesSawsInEveryMode) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    ZSampleBuffer b;
    Saw(b, 110, rate, int32_t(rate * 1.5));
    for (int32_t mode : {0, 1, 2}) {
      auto r = Analyze(b, 0.1, 3, mode);
      ASSERT_TRUE(r->available) << r->message.ToUtf8();
      EXPECT_NEAR(r->pitch, 110, 0.55);
      EXPECT_EQ(r->periodCount, 3);
      EXPECT_NEAR(r->periodLength, rate / 110, 2.0);
      ASSERT_EQ(r->period.Length(), 8192);
      EXPECT_EQ(r->period.SampleRate(), rate);
      const float* p = r->period.Channel(0);
      float peak = 0;
      for (int i = 0; i < 8192; ++i) peak = std::max(peak, std::fabs(p[i]));
      EXPECT_FLOAT_EQ(peak, 1.0f);
      // One period of a rising saw from its rising zero crossing: up to the top at
      // the middle, the drop, and up from the bottom to 0 again.
      EXPECT_NEAR(p[2048], 0.5, 0.1);
      EXPECT_GT(p[4000], 0.8f);
      EXPECT_LT(p[4250], -0.8f);
      EXPECT_NEAR(p[6144], -0.5, 0.1);
      std::string m = r->message.ToUtf8();
      EXPECT_EQ(m.rfind("Sample was analyzed successfully.\nDetected pitch ", 0), 0u) << m;
      EXPECT_NE(m.find(" Hz (A2"), std::string::npos) << m;
      EXPECT_NE(m.find("length of a period " + std::to_string(r->periodLength) + " samples ("), std::string::npos)
          << m;
      EXPECT_NE(m.find("), analyzed "), std::string::npos) << m;
    }
  }
}

TEST(SamplePitch, FrameSizeFollowsTheRate) {
  EXPECT_EQ(SamplePitchFrameSize(44100), 4096);
  EXPECT_EQ(SamplePitchFrameSize(48000), 4096);
  EXPECT_EQ(SamplePitchFrameSize(96000), 8192);
  EXPECT_EQ(SamplePitchFrameSize(0.5), 0);
  EXPECT_EQ(SamplePitchFrameSize(1e300), 1 << 20);
}

int32_t RisingCrossing(const float* s, int32_t from, int32_t n) {
  for (int32_t i = from; i + 1 < n; ++i)
    if (s[i] < 0 && s[i + 1] >= 0) return i + 1;
  return n;
}

// Checks the analysed period against one cut at the rising crossing from `start` on.
void ExpectPeriodFrom(const ZSampleBuffer& b, const ZSamplePitchAnalysis& r, int32_t start) {
  ASSERT_TRUE(r.available) << r.message.ToUtf8();
  const float* s = b.Channel(0);
  int32_t h = RisingCrossing(s, start, b.Length());
  std::vector<float> want(8192);
  ResampleTo8192Cubic(s + h, r.periodLength, want.data(), b.SampleRate() / r.pitch / 8191);
  float peak = 0;
  for (float v : want) peak = std::max(peak, std::fabs(v));
  for (int i = 0; i < 8192; i += 31) ASSERT_NEAR(r.period.Channel(0)[i], want[size_t(i)] / peak, 1e-6) << i;
}

TEST(SamplePitch, PositionOneStartsAtLengthLess16384) {
  ZSampleBuffer b;
  Saw(b, 110, 44100, 100000);
  // A rising crossing just before 83616 that a start there must not see.
  b.Channel(0)[83615] = -0.1f;
  b.Channel(0)[83616] = 0.1f;
  auto r = Analyze(b, 1.0, 1, 2);
  EXPECT_NEAR(r->pitch, 110, 0.55);
  ExpectPeriodFrom(b, *r, 83616);
  EXPECT_NE(RisingCrossing(b.Channel(0), 83615, 100000), RisingCrossing(b.Channel(0), 83616, 100000));
}

TEST(SamplePitch, AccurateByPitchResamplesThePeriodEstimate) {
  // 110 Hz at 44.1 kHz: frames of 4096, P = 400.9 samples.
  ZSampleBuffer b;
  Saw(b, 110, 44100, 60000);
  auto r = Analyze(b, 0, 1, 2);
  EXPECT_NEAR(44100 / r->pitch, 400.9, 2);
  ExpectPeriodFrom(b, *r, 0);
}

TEST(SamplePitch, AveragingWeights) {
  ZSampleBuffer b;
  Saw(b, 220, 48000, 60000);
  auto none = Analyze(b, 0, 0.1, 2);
  ASSERT_TRUE(none->available);
  EXPECT_EQ(none->periodCount, 0);
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(none->period.Channel(0)[i], 0.0f);

  // 2.5 adds three periods (their weights are checked below); an unknown mode adds
  // the period buffer as it starts: silent.
  auto two = Analyze(b, 0, 2.5, 2);
  EXPECT_EQ(two->periodCount, 3);
  auto odd = Analyze(b, 0, 2.5, 7);
  EXPECT_TRUE(odd->available);
  EXPECT_EQ(odd->periodCount, 3);
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(odd->period.Channel(0)[i], 0.0f);
}

TEST(SamplePitch, AveragingWeighsTheLastPeriodByItsFraction) {
  // Three periods of different height: 1.0, 0.5 and 0.25 of a saw, weights 1, 1, 0.5.
  const double rate = 48000, hz = 200;  // 240 samples a period
  ZSampleBuffer b;
  Saw(b, hz, rate, 60000);
  auto base = Analyze(b, 0, 1, 0);
  ASSERT_TRUE(base->available);
  int32_t a = base->periodLength;
  float* s = b.Channel(0);
  int32_t h = 0;
  while (!(s[h] < 0 && s[h + 1] >= 0)) ++h;
  ++h;
  for (int32_t i = h + a; i < h + 2 * a; ++i) s[i] *= 0.5f;
  for (int32_t i = h + 2 * a; i < h + 3 * a; ++i) s[i] *= 0.25f;
  auto r = Analyze(b, 0, 2.5, 0);
  ASSERT_TRUE(r->available);
  ASSERT_EQ(r->periodLength, a);
  std::vector<float> p(8192), sum(8192, 0.0f);
  double weights[3] = {1, 1, 0.5};
  for (int k = 0; k < 3; ++k) {
    std::copy(s + h + k * a, s + h + (k + 1) * a, p.begin());
    ResampleTo8192Linear(p.data(), a);
    for (int i = 0; i < 8192; ++i) sum[size_t(i)] += float(weights[k]) * p[size_t(i)];
  }
  float peak = 0;
  for (float v : sum) peak = std::max(peak, std::fabs(v));
  for (int i = 0; i < 8192; i += 13) ASSERT_NEAR(r->period.Channel(0)[i], sum[size_t(i)] / peak, 1e-5) << i;
}

TEST(SamplePitch, QuickCapsALongPeriod) {
  // 22 Hz at 192 kHz: periods of about 8727 samples, more than the 8192-point buffer
  // holds; Quick takes the period's first 8192 samples.
  ZSampleBuffer b;
  Saw(b, 22, 192000, 300000);
  auto r = Analyze(b, 0, 1, 0);
  ASSERT_TRUE(r->available) << r->message.ToUtf8();
  EXPECT_NEAR(r->pitch, 22, 0.11);
  EXPECT_GT(r->periodLength, 8192);
  const float* s = b.Channel(0);
  int32_t h = RisingCrossing(s, 0, b.Length());
  float peak = 0;
  for (int i = 0; i < 8192; ++i) peak = std::max(peak, std::fabs(s[h + i]));
  for (int i = 0; i < 8192; i += 29) ASSERT_NEAR(r->period.Channel(0)[i], s[h + i] / peak, 1e-6) << i;
}

}  // namespace

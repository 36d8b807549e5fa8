/*
 * Checks the transform, the windows, the frame analyzer, the Gaussian smoother and the double sort
 * against values worked out in the tests themselves: closed formulas, plain loops in double
 * precision or small tables written by hand. Later tests lean on classes covered earlier, so a
 * fault in ZFft or ZSignalWindow also shows up in the analyzer and smoother tests. The forced
 * dispatch level is state that outlives a test, so the fixture that sets it must also put it back.
 * Comparisons are exact where both sides should do the same arithmetic and use a tolerance
 * elsewhere.
 */
#include "audio/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/audio_testing.h"
#include "audio/frame_analyzer.h"
#include "audio/smoothing.h"
#include "core/exception.h"
#include "dsp/kernel_table.h"
#include "platform/cpu.h"

namespace {

using kvaudiotest::MessageOf;

// The fixed seed makes the noise repeat from run to run, so a failing index can be looked at
// again. Values lie between -1 and 1.
std::vector<float> Noise(int32_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& f : v) f = d(gen);
  return v;
}

// Copies the table, so a result can be compared as a whole and stays valid when the window is
// rebuilt.
std::vector<float> Values(const ZSignalWindow& w) {
  return std::vector<float>(w.Values(), w.Values() + w.Count());
}

// --- ZFft -------------------------------------------------------------------------

class ForcedLevel : public ::testing::TestWithParam<int32_t> {
 protected:
  // A level above what the machine detects is skipped before it is forced, because running that
  // build would execute instructions the processor lacks.
  void SetUp() override {
    if (kvplatform::DetectInstructionSetLevel() < GetParam()) GTEST_SKIP() << "level " << GetParam();
    kvdsp::SetForcedLevel(GetParam());
  }
  // Runs after a skipped SetUp too. Without the reset, the tests that follow would keep the level
  // forced here.
  void TearDown() override { kvdsp::SetForcedLevel(-1); }
};

// The lane count proves that the intended build was chosen; the sine and the round trip then prove
// that this build computes correctly.
TEST_P(ForcedLevel, TransformsWithTheBuildOfTheLevel) {
  ZFft fft(true);
  fft.SetSize(4096);
  EXPECT_EQ(fft.Lanes(), GetParam() >= 9 ? 16 : (GetParam() == 8 ? 8 : 4));
  std::vector<float> x = Noise(4096, 7), data = x;
  fft.Forward(data.data());
  // A sine's energy lands in its bin: 256 cycles, amplitude N/2 there.
  std::vector<float> sine(4096);
  // 256 whole cycles fit into 4096 samples, so there is no leakage into neighbouring bins.
  for (int32_t i = 0; i < 4096; ++i) sine[size_t(i)] = float(std::sin(2 * M_PI * 256 * i / 4096.0));
  fft.Forward(sine.data());
  // Bin k sits at 2k and 2k + 1 in the packed spectrum, so bin 256 is at 512 and 513. A sine is
  // purely imaginary, and the forward transform's negative exponent makes it -4096 / 2 = -2048.
  EXPECT_NEAR(sine[2 * 256 + 1], -2048.0f, 0.01f);
  EXPECT_NEAR(sine[2 * 256], 0.0f, 0.01f);
  fft.Inverse(data.data());
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(data[i], x[i], 1e-5f) << i;
}

// One level for each vector width: 0 gives 4 lanes, 8 gives 8 and 9 gives 16.
INSTANTIATE_TEST_SUITE_P(Builds, ForcedLevel, ::testing::Values(0, 8, 9));

TEST(Fft, SizeOrderAndWorkBuffer) {
  // 1000 halves to 500, 250, 125, 62, 31, 15, 7, 3, 1, which is nine steps, so its order is 9
  // although the size is still reported as 1000.
  struct Case {
    int32_t size, order;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1000, 9}, {1024, 10}, {1 << 24, 24}};
  for (const Case& c : cases) {
    ZFft fft;
    fft.SetSize(c.size);
    EXPECT_EQ(fft.Order(), c.order) << c.size;
    EXPECT_EQ(fft.Size(), c.size);
  }
  ZFft fft;
  fft.SetSize(512);
  EXPECT_EQ(fft.WorkBuffer(), nullptr);
  fft.AllocateWorkBuffer();
  float* work = fft.WorkBuffer();
  ASSERT_NE(work, nullptr);
  // The bound is in floats: at least four for each of the 512 points.
  EXPECT_GE(fft.WorkSize(), 512 * 4);
  fft.SetSize(512);  // unchanged: the buffer stays
  EXPECT_EQ(fft.WorkBuffer(), work);
  // A new size drops the buffer, so pointers taken from WorkBuffer before the call are no longer
  // valid and AllocateWorkBuffer is needed again.
  fft.SetSize(256);
  EXPECT_EQ(fft.WorkBuffer(), nullptr);
  // The sum is 2^25, above the limit of 2^24 yet still within int32_t, so the test itself doesn't
  // overflow.
  EXPECT_EQ(MessageOf([&] { fft.SetSize((1 << 24) + (1 << 24)); }), "FFT size is too large.");
}

TEST(Fft, InverseIsDividedOnlyWithTheFlag) {
  for (bool normalise : {false, true}) {
    ZFft fft(normalise);
    fft.SetSize(64);
    std::vector<float> x = Noise(64, 3), data = x;
    fft.Forward(data.data());
    fft.Inverse(data.data());
    // A round trip without the division returns every sample times 64; the tolerance grows by the
    // same factor because the rounding errors do.
    float factor = normalise ? 1.0f : 64.0f;
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(data[i], x[i] * factor, 1e-4f * factor);
  }
  // Changing the flag rebuilds at the next SetSize, even for the same size.
  ZFft fft(false);
  fft.SetSize(8);
  fft.SetNormaliseInverse(true);
  fft.SetSize(8);
  // If the second SetSize had kept the old plan, the impulse would come back as 8 instead of 1.
  std::vector<float> d = {1, 0, 0, 0, 0, 0, 0, 0};
  fft.Forward(d.data());
  fft.Inverse(d.data());
  EXPECT_NEAR(d[0], 1.0f, 1e-6f);
}

// --- ZSignalWindow ----------------------------------------------------------------

TEST(SignalWindow, FormulasRoundedToFloat) {
  const double pi = M_PI;
  struct Case {
    int32_t type;
    double (*formula)(double n, double size);
  } cases[] = {
      {0, [](double, double) { return 1.0; }},
      {1, [](double n, double s) { return 0.53836 - 0.46164 * std::cos(2 * M_PI * n / (s - 1)); }},
      {2, [](double n, double s) { return 0.5 - 0.5 * std::cos(2 * M_PI * n / (s - 1)); }},
      {4, [](double n, double s) { return std::sin(M_PI * n / (s - 1)); }},
      {5,
       [](double n, double s) {
         // x runs from -1 to 1 without a factor of pi, so the outer values are sin(1) / 1 =
         // 0.8415. The middle of an odd size is 0 / 0 and is defined as 1.
         double x = 2 * n / (s - 1) - 1;
         return std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
       }},
      {6, [](double n, double s) { return 1 - std::fabs(2 * n / (s - 1) - 1); }},
      {7,
       [](double n, double s) {
         // m is the centre and 0.4 * m the deviation, so both ends lie 2.5 deviations out, at
         // exp(-3.125) or about 0.044.
         double m = (s - 1) / 2, r = (n - m) / (0.4 * m);
         return std::exp(-0.5 * r * r);
       }},
  };
  (void)pi;
  for (const Case& c : cases) {
    for (int32_t size : {2, 3, 4, 9, 256}) {
      ZSignalWindow w;
      w.Build(size, c.type, false);
      ASSERT_EQ(w.Count(), size);
      // Hann and Bartlett differ from their formulas in two places. At size 2 the formula would
      // give only zeros and the table holds ones instead; from size 3 on both end values must be
      // exactly 0, with no rounding residue.
      bool kit = c.type == 2 || c.type == 6;
      for (int32_t i = 0; i < size; ++i) {
        float want = (kit && size < 3) ? 1.0f : float(c.formula(i, size));
        if (kit && (i == 0 || i == size - 1) && size >= 3) want = 0.0f;
        EXPECT_EQ(w.Values()[i], want) << "type " << c.type << " size " << size << " @" << i;
      }
    }
  }
}

TEST(SignalWindow, ThePartsCases) {
  ZSignalWindow w;
  // Blackman has no entry in the formula test; its two smallest tables are pinned here together
  // with those of Hann and Bartlett.
  for (int32_t type : {2, 3, 6}) {
    w.Build(2, type, false);
    EXPECT_EQ(Values(w), (std::vector<float>{1, 1})) << type;
    w.Build(3, type, false);
    EXPECT_EQ(Values(w), (std::vector<float>{0, 1, 0})) << type;
  }
  w.Build(3, ZSignalWindow::kSinc, false);
  EXPECT_NEAR(w.Values()[0], 0.8415f, 1e-4f);
  EXPECT_EQ(w.Values()[1], 1.0f);
  EXPECT_NEAR(w.Values()[2], 0.8415f, 1e-4f);

  // The second half of a rectangular window is 1, 1, so the complement turns the first half into 1
  // - 1 = 0. Sum and energy must describe the table after that change, hence 2 and not 4.
  w.Build(4, ZSignalWindow::kRectangular, true);
  EXPECT_EQ(Values(w), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(w.Sum(), 2.0f);
  EXPECT_EQ(w.Energy(), 2.0f);

  // Hann with its complement: the table plus its half-shifted copy is 1.
  w.Build(64, ZSignalWindow::kHann, true);
  for (int32_t e = 0; e < 32; ++e) EXPECT_FLOAT_EQ(w.Values()[e] + w.Values()[32 + e], 1.0f);

  // The formulas divide by size - 1, which is 0 for a single value, so this size needs its own
  // result.
  for (int32_t type : {1, 4, 5, 7}) {
    w.Build(1, type, false);
    EXPECT_EQ(Values(w), (std::vector<float>{1})) << type;
  }
  // -1 and 9 are the nearest values on either side of the valid range.
  for (int32_t type : {-1, 9, 100}) {
    EXPECT_EQ(MessageOf([&] { w.Build(8, type, false); }), "Unknown signal window type.") << type;
  }
  // A size below 1 builds nothing and never looks at the type.
  w.Build(0, 42, false);
  EXPECT_EQ(w.Count(), 0);
}

TEST(SignalWindow, Kaiser) {
  ZSignalWindow w;
  // An attenuation of 20 dB is low enough for the shape parameter to be 0, which makes the window
  // flat.
  w.SetParameter(20.0);
  w.Build(16, ZSignalWindow::kKaiser, false);
  EXPECT_EQ(Values(w), std::vector<float>(16, 1.0f));

  for (double a : {30.0, 60.0, 170.0}) {
    // 30 takes the power branch and gives a beta of about 2.12; 60 and 170 take the linear one,
    // where 60 gives 0.1102 * 51.3 = 5.65.
    double beta = a <= 50 ? 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21) : 0.1102 * (a - 8.7);
    w.SetParameter(a);
    w.Build(32, ZSignalWindow::kKaiser, false);
    for (int32_t n = 0; n < 32; ++n) {
      // The peak is at n = size / 2 = 16 and not at the midpoint 15.5, so this window isn't
      // symmetric: n = 0 gives r = 0, while n = 31 gives about 0.12.
      double r = 1 - 4.0 * (n - 16) * (n - 16) / (32.0 * 32.0);
      EXPECT_EQ(w.Values()[n], float(BesselI0(beta * std::sqrt(std::max(0.0, r))) / BesselI0(beta))) << a;
    }
    EXPECT_EQ(w.Values()[16], 1.0f);
  }
  EXPECT_DOUBLE_EQ(BesselI0(0.0), 1.0);
  EXPECT_NEAR(BesselI0(1.0), 1.2660658777520082, 1e-8);
  // The series ends on a term relative to its sum, so the tolerance is relative to the value as
  // well.
  EXPECT_NEAR(BesselI0(5.0), 27.239871823604442, 27.24 * 1e-7);
}

TEST(SignalWindow, SetRebuildsOnlyForANewTypeOrSize) {
  ZSignalWindow w;
  w.Set(8, ZSignalWindow::kRectangular, false);
  const float before = w.Values()[0];
  w.Set(8, ZSignalWindow::kRectangular, true);  // the complement is not compared
  EXPECT_EQ(w.Values()[0], before);
  w.Build(8, ZSignalWindow::kRectangular, true);
  EXPECT_EQ(w.Values()[0], 0.0f);
  w.Set(9, ZSignalWindow::kRectangular, false);
  EXPECT_EQ(w.Count(), 9);
  // Nine floats get room for 16, and the table starts on a 32-byte boundary.
  EXPECT_EQ(w.Capacity(), 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w.Values()) % 32, 0u);
}

// --- ZFrameAnalyzer ---------------------------------------------------------------

class Recorder : public ZFrameAnalyzer {
 public:
  // Each hook copies its data, so the tests can compare all frames after Process has returned.
  void OnFrame(int32_t size, float* frame) override { frames.emplace_back(frame, frame + size); }
  void OnWindowedFrame(int32_t size, float* frame) override { windowed.emplace_back(frame, frame + size); }
  void OnSpectrum(int32_t size, float* spectrum) override { spectra.emplace_back(spectrum, spectrum + size); }
  std::vector<std::vector<float>> frames, windowed, spectra;
};

TEST(FrameAnalyzer, OverlapSamplesAndHop) {
  // The overlap is held between 0 and size - 1 samples, so the hop is at least 1 and the analyzer
  // always advances: 1.0 and 3.0 both give 1023. Half a sample of overlap counts as none.
  struct Case {
    int32_t size;
    double overlap;
    int32_t samples, hop;
  } cases[] = {
      {1024, 0.875, 896, 128}, {1024, 1.0, 1023, 1}, {1024, 0.5 / 1024, 0, 1024},
      {1024, 0.0, 0, 1024},    {1024, 3.0, 1023, 1}, {1024, -0.5, 0, 1024},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.SetFrameSize(c.size);
    r.SetOverlap(c.overlap);
    r.Configure();
    EXPECT_EQ(r.OverlapSamples(), c.samples) << c.overlap;
    EXPECT_EQ(r.Hop(), c.hop) << c.overlap;
    EXPECT_DOUBLE_EQ(r.EffectiveOverlap(), double(c.samples) / c.size);
  }
}

TEST(FrameAnalyzer, FramesCompleteAcrossCalls) {
  std::vector<float> x = Noise(2560, 11);
  Recorder whole;
  whole.SetFrameSize(1024);
  whole.Configure();
  whole.Reset();
  // Process returns the fill of the unfinished frame: 2560 - 2 * 1024 = 512.
  EXPECT_EQ(whole.Process(x.data(), 2560), 512);  // two frames and a half
  ASSERT_EQ(whole.frames.size(), 2u);
  EXPECT_EQ(whole.frames[1], std::vector<float>(x.begin() + 1024, x.begin() + 2048));

  // Overlapping frames fed in uneven pieces give the same frames as one piece.
  Recorder a, b;
  for (Recorder* r : {&a, &b}) {
    r->SetFrameSize(256);
    r->SetOverlap(0.75);
    r->Configure();
    r->Reset();
  }
  a.Process(x.data(), 2560);
  // The pieces are 1, 4, 13, 40, 24, 73 samples and so on, so frame ends fall at varied places
  // inside a piece; the last piece is cut to what remains.
  for (int32_t at = 0, step = 1; at < 2560; at += step, step = step * 3 % 97 + 1)
    b.Process(x.data() + at, std::min(step, 2560 - at));
  // The hop is 256 - 192 = 64, which gives 2304 / 64 + 1 = 37 frames, and frame 3 starts at sample
  // 192.
  ASSERT_EQ(a.frames.size(), size_t((2560 - 256) / 64 + 1));
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.spectra, b.spectra);
  EXPECT_EQ(a.frames[3], std::vector<float>(x.begin() + 192, x.begin() + 448));

  // The spectrum hook sees the transform of the Hann-windowed frame.
  ZSignalWindow hann;
  hann.Set(256, ZSignalWindow::kHann, false);
  std::vector<float> want(256);
  for (int32_t i = 0; i < 256; ++i) want[size_t(i)] = a.frames[2][size_t(i)] * hann.Values()[i];
  EXPECT_EQ(a.windowed[2], want);
  ZFft fft;
  fft.SetSize(256);
  fft.Forward(want.data());
  EXPECT_EQ(a.spectra[2], want);
}

TEST(FrameAnalyzer, EmptyFramesAndCounts) {
  Recorder r;
  r.SetFrameSize(0);
  r.Configure();
  float s[4] = {1, 2, 3, 4};
  EXPECT_EQ(r.Process(s, 4), 0);  // takes nothing, returns at once
  r.SetFrameSize(-3);
  EXPECT_EQ(r.Process(s, 4), 0);
  EXPECT_TRUE(r.frames.empty());
  r.SetFrameSize(4);
  r.Configure();
  r.Reset();
  EXPECT_EQ(r.Process(s, 0), 0);
  EXPECT_EQ(r.Process(s, 3), 3);
  // A negative count takes nothing and leaves the three samples already collected in place.
  EXPECT_EQ(r.Process(s, -1), 0);
  EXPECT_EQ(r.FillPosition(), 3);
}

// --- ZGaussianSmoother and SortDoubles --------------------------------------------

TEST(GaussianSmoother, Kernels) {
  ZGaussianSmoother s(1.0);
  ASSERT_EQ(s.KernelCount(), 3);
  // The neighbours weigh exp(-4) against 1 at the centre. Divided by the total of 1.0366, that is
  // 0.0177, 0.9647 and 0.0177.
  const double e4 = std::exp(-4.0), total = 1 + 2 * e4;
  EXPECT_NEAR(s.Kernel()[0], e4 / total, 1e-7);
  EXPECT_NEAR(s.Kernel()[1], 1 / total, 1e-7);
  EXPECT_EQ(s.Kernel()[0], s.Kernel()[2]);

  // A fractional width of 6.5 gives a half width of 7, and the kernel has 2 * 7 + 1 = 15 values.
  s.Configure(6.5, 0.0);
  ASSERT_EQ(s.HalfWidth(), 7);
  ASSERT_EQ(s.KernelCount(), 15);
  double sum = 0;
  for (int32_t i = 0; i < 15; ++i) {
    sum += s.Kernel()[i];
    EXPECT_EQ(s.Kernel()[i], s.Kernel()[14 - i]);
    // The strict rise is checked only up to the centre at 7; the mirror check above covers the
    // falling side.
    if (i > 0 && i <= 7) {
      EXPECT_GT(s.Kernel()[i], s.Kernel()[i - 1]);
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);

  s.Configure(3.0, 1.0);  // flatness 1: a box
  for (int32_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(s.Kernel()[i], 1.0f / 7);

  // Widths that are no number, infinite or above 2^20 keep the kernel; so does 0.
  std::vector<float> kept(s.Kernel(), s.Kernel() + s.KernelCount());
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 2097152.0, 0.0, -4.0}) {
    s.Configure(bad, 0.0);
    EXPECT_EQ(std::vector<float>(s.Kernel(), s.Kernel() + s.KernelCount()), kept) << bad;
  }
}

TEST(GaussianSmoother, PrepareFft) {
  ZGaussianSmoother s(4.0);
  // The direct length is the block plus a half width on each side, 100 + 2 * 4 = 108. The
  // transform needs a power of two, so it becomes 128. A negative block counts as empty, which
  // leaves 8.
  EXPECT_EQ(s.PrepareFft(100, false), 108);
  EXPECT_GE(s.WorkCount(), 108);
  EXPECT_EQ(s.PrepareFft(100, true), 128);
  EXPECT_EQ(s.PreparedFftSize(), 128);
  // The kernel's spectrum: DC is its sum, 1; bin k is the real cosine sum around the
  // kernel's start.
  EXPECT_NEAR(s.KernelSpectrum()[0], 1.0f, 1e-6f);
  std::vector<float> padded(128, 0.0f);
  std::copy(s.Kernel(), s.Kernel() + 9, padded.begin());
  ZFft fft;
  fft.SetSize(128);
  fft.Forward(padded.data());
  EXPECT_EQ(std::vector<float>(s.KernelSpectrum(), s.KernelSpectrum() + 128), padded);
  EXPECT_EQ(s.PrepareFft(0, true), 8);
  EXPECT_EQ(s.PrepareFft(-5, false), 8);
}

TEST(GaussianSmoother, PadCircularWrapsAroundTheBlock) {
  const struct {
    double width;
    int32_t a, b;
    std::vector<float> padded;
  } cases[] = {
      {2, 4, 8, {3, 4, 1, 2, 3, 4, 1, 2}},
      {3, 2, 7, {2, 1, 2, 1, 2, 1, 2}},    // c above a: the samples before wrap too
      {1, 3, 9, {3, 1, 2, 3, 1, 2, 3, 1, 2}},  // past 2a + c the block repeats
      {2, 0, 3, {0, 0, 0}},
  };
  const float source[] = {1, 2, 3, 4};
  for (const auto& c : cases) {
    ZGaussianSmoother s(c.width);
    // The -9 fill exposes any element that PadCircular leaves unwritten, including the case of an
    // empty block, which must give zeros.
    std::vector<float> padded(size_t(c.b), -9.0f);
    s.PadCircular(source, padded.data(), c.a, c.b);
    EXPECT_EQ(padded, c.padded) << c.width << " " << c.a;
  }
}

TEST(GaussianSmoother, DirectAndFftConvolutionsSmoothOnePeriod) {
  const int32_t a = 8192;
  std::vector<float> x = Noise(a, 21);
  for (double width : {1.0, 4.0, 37.5}) {
    SCOPED_TRACE(width);
    ZGaussianSmoother s(width);
    const int32_t c = s.HalfWidth();
    // The periodic convolution in double.
    std::vector<double> want(a);
    for (int32_t i = 0; i < a; ++i) {
      double sum = 0;
      // The remainder of a negative number is negative in C++, so a is added before the second
      // remainder: i = 0, k = 0, c = 4 gives -4 and then 8188.
      for (int32_t k = 0; k <= 2 * c; ++k) sum += double(s.Kernel()[k]) * x[size_t(((i + k - c) % a + a) % a)];
      want[size_t(i)] = sum;
    }
    std::vector<float> direct(a), fft(a);
    // PrepareFft comes first because its result is the length that PadCircular has to fill and,
    // for the transform, the size that ConvolveFft accepts.
    int32_t len = s.PrepareFft(a, false);
    std::vector<float> padded(static_cast<size_t>(len));
    s.PadCircular(x.data(), padded.data(), a, len);
    s.ConvolveDirect(direct.data(), padded.data(), a);
    len = s.PrepareFft(a, true);
    padded.assign(size_t(len), 0.0f);
    s.PadCircular(x.data(), padded.data(), a, len);
    s.ConvolveFft(fft.data(), padded.data(), a, len);
    for (int32_t i = 0; i < a; ++i) {
      ASSERT_NEAR(direct[size_t(i)], want[size_t(i)], 1e-6) << i;
      ASSERT_NEAR(fft[size_t(i)], want[size_t(i)], 2e-5) << i;
    }
  }
  // A size that was not prepared writes nothing.
  ZGaussianSmoother s(2);
  // 100 samples and a half width of 2 prepare a transform of 128, so the call with 256 has no
  // matching kernel spectrum.
  s.PrepareFft(100, true);
  std::vector<float> padded(256, 1.0f), out(100, 5.0f);
  s.ConvolveFft(out.data(), padded.data(), 100, 256);
  EXPECT_EQ(out, std::vector<float>(100, 5.0f));
}

TEST(SortDoubles, SortsStably) {
  std::vector<double> v = {3, 1, 2, 1};
  SortDoubles(v.data(), int32_t(v.size()));
  EXPECT_EQ(v, (std::vector<double>{1, 1, 2, 3}));

  // Within 1e-10 counts as equal and keeps its order.
  v = {1.0 + 5e-11, 1.0, 0.5};
  SortDoubles(v.data(), 3);
  EXPECT_EQ(v, (std::vector<double>{0.5, 1.0 + 5e-11, 1.0}));
  v = {1.0 + 2e-10, 1.0};
  SortDoubles(v.data(), 2);
  EXPECT_EQ(v, (std::vector<double>{1.0, 1.0 + 2e-10}));

  std::mt19937 gen(5);
  std::uniform_int_distribution<int> d(0, 999);
  v.clear();
  // Distinct keys are at least 0.25 apart, far beyond the tolerance of 1e-10, so std::stable_sort
  // gives the expected order.
  for (int i = 0; i < 30000; ++i) v.push_back(d(gen) * 0.25);  // many equal keys, heap scratch
  std::vector<double> want = v;
  std::stable_sort(want.begin(), want.end());
  SortDoubles(v.data(), int32_t(v.size()));
  EXPECT_EQ(v, want);
  SortDoubles(v.data(), 0);
  // With a count below 1 the pointer must not be read, so null is accepted here.
  SortDoubles(nullptr, -1);
}

}  // namespace

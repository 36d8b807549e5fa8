/*
 * Checks the signal generator by recomputing its results in plain double arithmetic and by
 * asserting hand-worked values at the edges. Model applies the shape stages one after another to a
 * whole 8192-sample table, and ExpectModel compares that table with RenderShape sample by sample.
 * The harmonics tests replay the seeded random draws, sum the sines directly and pass the sum back
 * through the analysis. The remaining tests follow a generator in use, where pending settings
 * reach the table only after CommitSettings and then Update, and changes arrive through the global
 * event queue. Each test builds its own generator, while that queue and the zrandom state outlive
 * a test.
 */
#include "siggen/signal_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/event.h"
#include "core/random.h"
#include "envelope/envelope_evaluator.h"

namespace {

// The stages below also use 8191, 4094, 4095 and 4096 as literals derived from this length, so it
// cannot be changed alone.
constexpr int N = 8192;
using Table = std::vector<double>;

// ---- a plain scalar model of the shape renderer's stages --------------------------------

double Lerp(const Table& c, double q) {
  // Wraps any finite position into one period, so -1 reads index 8191 and 8193 reads index 1.
  q = q - N * std::floor(q / N);
  int i = int(q);
  // For a tiny negative q the wrap rounds to exactly 8192, one past the end; that position is the
  // same point as 0.
  if (i >= N) i = 0, q = 0;
  return c[size_t(i)] + (c[size_t((i + 1) % N)] - c[size_t(i)]) * (q - i);
}

// Takes the settings by value and applies its own limits, so it does not depend on RenderShape
// having clamped them first. Basic shapes, envelope values and steps come from the library itself,
// so a comparison covers the blending and the later stages, not those sources. The stage order
// matters, since each stage reads the finished table of the one before.
Table Model(const ZSignalGenerator& g, ZShapeSettings s) {
  Table w(N);
  double p = std::min(15.0, s.position);
  // The lower shape stops at 14 so that b + 1 stays within shape 15. Position 14.5 gives b = 14
  // and f = 0.5; position 15 or more gives b = 14 and f = 1, which is shape 15 alone.
  int b = p < 0 ? 0 : (p >= 15 ? 14 : int(std::floor(p)));
  double f = p < 0 ? 0 : (p >= 15 ? 1 : p - b);
  const float *lo = BasicShape(b), *hi = BasicShape(b + 1);
  ZEnvelopeEvaluator ev(-1);
  g.shape.customShape.BuildSegments(ev, false, true);
  std::vector<float> steps(N, 0.0f);
  if (s.stepDepth >= 1e-5) ZStepSequence::Render(g.shape, s, steps.data(), s.stepDepth);
  for (int k = 0; k < N; ++k) {
    double morph = lo[k] * (1 - f) + hi[k] * f;
    double env = ev.ValueAt(k / 8192.0);
    double e = s.envelopeDepth, st = s.stepDepth;
    // A depth of 0.99999 or more counts as full and drops the layers beneath it entirely, instead
    // of leaving a trace of them. With envelope 1 and steps 0.4 the result is 0.6 of the envelope
    // plus 0.4 of the steps.
    double v = (e >= 0.99999 || st >= 0.99999) ? 0 : morph;
    if (e >= 1e-5 && st < 0.99999) v = v * (1 - e) + env * e;
    if (st >= 1e-5) v = v * (1 - st) + steps[size_t(k)] * st;
    w[size_t(k)] = v;
  }
  Table c = w;
  if (std::fabs(s.phase) >= 1e-10) {
    // The phase is rounded to whole samples, so the rotation needs no interpolation. Phase -0.25
    // gives -2048, which becomes 6144; phase 1 gives 8192, a full turn, and leaves the table as it
    // is.
    double k0 = std::nearbyint(s.phase * N);
    if (k0 < 0) k0 += N;
    if (k0 >= 1 && k0 <= N - 1)
      for (int k = 0; k < N; ++k) w[size_t(k)] = c[size_t((k - int(k0) + N) % N)];
  }
  if (std::fabs(s.skew) >= 1e-10) {
    c = w;
    double L = std::pow(3.0, s.skew);
    for (int k = 0; k < N; ++k) {
      // Dividing by 8191 rather than 8192 puts the last sample at x = 1, so both ends of the table
      // stay fixed under the skews.
      double x = k / 8191.0;  // y through (0,0), (1,1) with slope L at both ends
      double y = L * x + (3 - 3 * L) * x * x + (2 * L - 2) * x * x * x;
      // The read position is rounded to float here, whereas the full skew below keeps it in
      // double.
      w[size_t(k)] = Lerp(c, float(y) * 8191.0f);
    }
  }
  if (std::fabs(s.fullSkew) >= 1e-10) {
    c = w;
    // Zero gives exponent 1, the identity. At 0.3 the exponent is about 2, so x = 0.5 reads the
    // old table at about 0.25; a negative value mirrors the curve and reads ahead instead.
    double K = std::pow(10.0, std::fabs(s.fullSkew));
    for (int k = 0; k < N; ++k) {
      double x = k / 8191.0;
      w[size_t(k)] = Lerp(c, (s.fullSkew > 0 ? std::pow(x, K) : 1 - std::pow(1 - x, K)) * 8191);
    }
  }
  if (std::fabs(s.halve) >= 1e-10) {
    // Moves the boundary between the halves by m samples. Halve 0.3 gives m = 1228, so the first
    // half is stretched to 5324 samples and the second squeezed into 2868. The limit of 4094
    // leaves the shorter half two samples, its first and its last.
    int m = int(std::trunc(std::clamp(s.halve, -1.0, 1.0) * 4094));
    c = w;
    // The last sample of each half is copied directly, because a product rounded slightly past
    // 4095 would blend in the start of the other half.
    for (int k = 0; k < 4096 + m; ++k) w[size_t(k)] = k == 4095 + m ? c[4095] : Lerp(c, 4095.0 / (4095 + m) * k);
    for (int k = 0; k < 4096 - m; ++k)
      w[size_t(4096 + m + k)] = k == 4095 - m ? c[N - 1] : Lerp(c, 4096 + 4095.0 / (4095 - m) * k);
  }
  bool any = false;
  for (double a : s.harmonics) any = any || std::fabs(a) >= 1e-10;
  if (any) {
    c = w;
    // The fundamental's level applies only when at least one harmonic is set. The overtones are
    // read from c, the copy taken before this scaling, so their levels do not depend on it.
    for (int k = 0; k < N; ++k) w[size_t(k)] *= g.shape.fundamental;
    for (int h = 2; h <= 8; ++h) {
      double a = s.harmonics[h - 2], ph = std::fmod(s.harmonicPhases[h - 2], 1.0);
      if (std::fabs(a) < 1e-10) continue;
      // Stepping through the table h times as fast gives harmonic h, and Lerp wraps the position.
      // Entry 0 of the arrays belongs to harmonic 2, so harmonics[3] adds the fifth.
      for (int k = 0; k < N; ++k) w[size_t(k)] += a * Lerp(c, ph * N + double(k) * h);
    }
  }
  if (s.smoothness > 1e-10) {
    double width = std::clamp(s.smoothness * 256, 1.0, 256.0);
    int half = int(std::ceil(width));
    // Smoothness up to 1/256 gives a half width of 1 and no filtering. At 0.05 the width is 12.8,
    // so half is 13 and the kernel has 27 taps.
    if (half > 1) {
      std::vector<double> taps(size_t(2 * half + 1));
      double sum = 0;
      for (int j = -half; j <= half; ++j) sum += taps[size_t(j + half)] = std::exp(-std::pow(2.0 * j / width, 2));
      c = w;
      for (int k = 0; k < N; ++k) {
        double v = 0;
        // Dividing by the sum of the taps keeps a constant level unchanged. The double modulo
        // makes the index non-negative for k + j below 0, so the filter runs around the period.
        for (int j = -half; j <= half; ++j) v += taps[size_t(j + half)] / sum * c[size_t(((k + j) % N + N) % N)];
        w[size_t(k)] = v;
      }
    }
  }
  if (g.normalize) {
    // The floor of 0.1 limits the gain to 10 and avoids dividing by zero on a silent table.
    double peak = 0.1;
    for (double v : w) peak = std::max(peak, std::fabs(v));
    for (double& v : w) v /= peak;
  }
  if (s.postEnable) {
    for (double& v : w) {
      // The offset grows with the scale so that postAdd 1 lifts even the lowest point, -postScale,
      // to 1. Scale 1.7 with add 0.1 gives v * 1.7 + 0.27.
      v = v * s.postScale + (1 + s.postScale) * s.postAdd;
      v = s.postWrap ? v - 2 * std::nearbyint(v / 2) : std::clamp(v, -1.0, 1.0);
    }
  }
  // Inversion comes last, so it also flips the offset added above.
  if (g.invert)
    for (double& v : w) v = -v;
  return w;
}

void ExpectModel(ZSignalGenerator& g, const ZShapeSettings& settings, double tolerance = 1e-6) {
  // RenderShape writes limited values back into the settings it is given, so it gets a copy and
  // the model sees the caller's values.
  ZShapeSettings s = settings;
  std::vector<float> out(N);
  g.RenderShape(out.data(), s, false);
  Table want = Model(g, settings);
  // A failed assertion leaves only this helper, so the caller goes on with its next case.
  for (int k = 0; k < N; ++k) ASSERT_NEAR(out[size_t(k)], want[size_t(k)], tolerance) << k;
}

TEST(ShapeRenderer, FollowsTheScalarModel) {
  ZSignalGenerator g;
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which lets the cases stand in a
    // constant table.
    void (*set)(ZShapeSettings&);
  };
  const Case cases[] = {
      {"default sine", [](ZShapeSettings&) {}},
      {"position 14.5", [](ZShapeSettings& s) { s.position = 14.5; }},
      {"position 20", [](ZShapeSettings& s) { s.position = 20; }},
      {"position -3", [](ZShapeSettings& s) { s.position = -3; }},
      {"phase 0.25", [](ZShapeSettings& s) { s.phase = 0.25, s.position = 13; }},
      {"phase -0.25", [](ZShapeSettings& s) { s.phase = -0.25, s.position = 13; }},
      {"phase 1", [](ZShapeSettings& s) { s.phase = 1, s.position = 13; }},
      {"skew", [](ZShapeSettings& s) { s.skew = 0.4, s.position = 1.5; }},
      {"full skew up", [](ZShapeSettings& s) { s.fullSkew = 0.3; }},
      {"full skew down", [](ZShapeSettings& s) { s.fullSkew = -0.6, s.position = 12; }},
      {"halve 0.3", [](ZShapeSettings& s) { s.halve = 0.3, s.position = 13; }},
      {"halve 1", [](ZShapeSettings& s) { s.halve = 1, s.position = 13; }},
      {"halve -1", [](ZShapeSettings& s) { s.halve = -1, s.position = 7; }},
      {"harmonics", [](ZShapeSettings& s) { s.harmonics[0] = 0.5, s.harmonics[3] = -0.25, s.harmonicPhases[3] = 1.3; }},
      {"envelope half", [](ZShapeSettings& s) { s.envelopeDepth = 0.5, s.position = 3; }},
      {"envelope full", [](ZShapeSettings& s) { s.envelopeDepth = 1; }},
      {"steps half", [](ZShapeSettings& s) { s.stepDepth = 0.5, s.envelopeDepth = 0.3; }},
      {"steps full", [](ZShapeSettings& s) { s.stepDepth = 1, s.envelopeDepth = 0.7, s.position = 9; }},
      {"steps under a full envelope", [](ZShapeSettings& s) { s.stepDepth = 0.4, s.envelopeDepth = 1; }},
      {"smooth direct", [](ZShapeSettings& s) { s.smoothness = 0.05, s.position = 11; }},
      {"smooth fft", [](ZShapeSettings& s) { s.smoothness = 0.6, s.position = 13; }},
      {"post clamp", [](ZShapeSettings& s) { s.postEnable = 1, s.postScale = 1.7, s.postAdd = 0.1; }},
      {"post wrap", [](ZShapeSettings& s) { s.postEnable = 1, s.postWrap = 1, s.postScale = 1.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZShapeSettings s;
    c.set(s);
    ExpectModel(g, s);
  }
  // The cases above keep the generator's own flags. This one turns normalising off, so a wrong
  // level cannot be scaled away, and checks the final sign.
  g.invert = 1;
  g.normalize = 0;
  ZShapeSettings s;
  s.position = 12.25;
  ExpectModel(g, s);
}

TEST(ShapeRenderer, PartCases) {
  ZSignalGenerator g;
  g.normalize = 0;
  std::vector<float> out(N);
  ZShapeSettings s;
  s.position = 20;
  g.RenderShape(out.data(), s, false);
  EXPECT_EQ(s.position, 15);
  EXPECT_EQ(g.morphFraction, 1);
  // Exact equality holds because the lower shape has weight 0 and the upper one weight 1.
  for (int k = 0; k < N; ++k) ASSERT_EQ(out[size_t(k)], BasicShape(15)[k]);

  // A silent shape is scaled by 10 at most.
  g.normalize = 1;
  s = ZShapeSettings();
  s.envelopeDepth = 1;
  g.shape.customShape.ResetToLine(0.001, 0.001);
  g.RenderShape(out.data(), s, false);
  EXPECT_NEAR(out[100], 0.01, 1e-7);

  // PostWrap folds 1.5 to -0.5: a flat 0.75 scaled by 2.
  g.normalize = 0;
  // envelopeDepth is still 1 from the step before, so this flat line is the whole signal.
  g.shape.customShape.ResetToLine(0.75, 0.75);
  s.postEnable = s.postWrap = 1;
  s.postScale = 2;
  g.RenderShape(out.data(), s, false);
  EXPECT_EQ(out[10], -0.5f);

  // Phase 0.25 rotates right by 2048.
  s = ZShapeSettings();
  s.position = 13;
  std::vector<float> plain(N);
  g.RenderShape(plain.data(), s, false);
  s.phase = 0.25;
  g.RenderShape(out.data(), s, false);
  EXPECT_EQ(out[2048], plain[0]);
  // Rotating right by 2048 brings the sample from -2048 to index 0, which wraps to 6144.
  EXPECT_EQ(out[0], plain[6144]);

  // Halve 1 keeps one value of the second half's start before its last value.
  s = ZShapeSettings();
  s.position = 13;
  s.halve = 1;
  g.RenderShape(out.data(), s, false);
  // With m = 4094 the first half fills indices 0 to 8189, which leaves 8190 and 8191 for the two
  // ends of the second half.
  EXPECT_EQ(out[8190], BasicShape(13)[4096]);
  EXPECT_EQ(out[8191], BasicShape(13)[8191]);

  // The hard rectangle replaces shape 11 when asked for.
  g.useAlternateShapeSet = 1;
  s = ZShapeSettings();
  s.position = 11;
  g.RenderShape(out.data(), s, false);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(ShapeRenderer, HostileSettingsStayInsideTheTables) {
  ZSignalGenerator g;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double values[] = {50, -50, 3, -3, nan, inf, -inf, 1e308, -1e308};
  std::vector<float> out(N);
  for (double v : values) {
    ZShapeSettings s;
    s.position = v;
    s.phase = v;
    s.skew = v;
    s.fullSkew = v;
    s.halve = v;
    // The model smooths only for positive amounts, so negative finite values are turned round to
    // reach that stage as well.
    s.smoothness = std::isfinite(v) ? std::fabs(v) : v;
    for (int h = 0; h < 7; ++h) s.harmonicPhases[h] = v;
    s.harmonics[2] = 0.3;
    s.stepDepth = 0.5;
    s.envelopeDepth = 0.5;
    // The step count, step types and the NaN sample are set on the generator, out of range on
    // purpose, and stay there for the following rounds.
    g.shape.stepItemCount = 99;
    g.shape.stepTypes[3] = 1000;
    g.shape.stepTypes[4] = -7;
    g.shape.transformEnable = 1;
    g.shape.customSamplePresent = 1;
    g.shape.customSample[7] = float(nan);
    s.customSampleDepth = 0.5;
    g.RenderShape(out.data(), s, false);
    // Such settings have no meaningful expected waveform, so the test asks only for finite output.
    for (int k = 0; k < N; ++k) ASSERT_TRUE(std::isfinite(out[size_t(k)])) << v << " " << k;
  }
}

// ---- harmonics --------------------------------------------------------------------------------

TEST(Harmonics, OneSeedGivesOneSpectrum) {
  ZSignalGenerator a, b;
  a.seed = b.seed = 12345;
  ZHarmonicsSettings ha, hb;
  ha.noise = hb.noise = 0.3;
  a.GenerateHarmonics(ha);
  b.GenerateHarmonics(hb);
  // Compares bits, not values within a tolerance, since one seed must reproduce the spectrum
  // exactly.
  EXPECT_EQ(std::memcmp(ha.magnitudes, hb.magnitudes, sizeof ha.magnitudes), 0);
  EXPECT_EQ(std::memcmp(ha.phases, hb.phases, sizeof ha.phases), 0);
  b.seed = 12346;
  b.GenerateHarmonics(hb);
  EXPECT_NE(std::memcmp(ha.magnitudes, hb.magnitudes, sizeof ha.magnitudes), 0);
}

// The generation in double from the same draws.
TEST(Harmonics, GenerationFollowsTheScalarModel) {
  ZSignalGenerator g;
  g.seed = 987654321;
  for (double harmonicity : {1.0, 0.7, 0.25, 0.0, -0.3, -1.0}) {
    SCOPED_TRACE(harmonicity);
    ZHarmonicsSettings h;
    h.harmonicity = harmonicity;
    h.slope = -0.3;
    h.fullness = 0.8;
    g.GenerateHarmonics(h);
    // Replays the generator's random sequence, so the draws below must come in the same order: one
    // for the first magnitude, then for each further harmonic its phase before its magnitude. One
    // draw too many or too few shifts everything after it.
    uint64_t x = uint64_t(g.seed), state = x * (x * 0xABCDEF12ull + 0xABCDEF12ull);
    auto unit = [&] {
      state = state * 214013ull + 2531011ull;
      return double(state == ~0ull ? 0 : state) * 0x1p-64;
    };
    const double cons[12] = {1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2};
    std::vector<double> m(256), ph(256);
    m[0] = 0.75 + unit() * 0.25;
    // The 0.2 here and the 0.09 in the decay below correspond to the fullness 0.8 and slope -0.3
    // set above, as 1 - 0.8 and 0.3 squared. Changing those settings means changing these numbers.
    const double F = std::pow(0.2, 10);
    for (int n = 2; n <= 256; ++n) {
      ph[size_t(n - 1)] = unit();
      double s = 12 * std::log2(n);
      // Finds the nearest semitone above the fundamental and the distance to it, doubled. Harmonic
      // 3 lies at 19.02, so it takes entry 7 and keeps nearly all of 0.8; harmonic 7 lies at
      // 33.69, takes entry 10 and falls from 0.45 to about 0.06.
      double k = std::nearbyint(s), d = 2 * (s - k);
      double c = std::max(0.0, cons[int(k) % 12] - d * d), H = harmonicity;
      // The pieces meet at their borders: c at 0.5, 1 at 0 and 1 - c at -0.5. At 1 the weight is c
      // to the fifth power, and at -1 it is 1 - c to the fifth, which favours the dissonant
      // harmonics.
      c = H >= 0.5 ? std::pow(c, (H - 0.5) * 8 + 1)
                   : (H >= 0 ? c * 2 * H + (1 - 2 * H) : (H > -0.5 ? 1 + 2 * H * c : std::pow(1 - c, (-0.5 - H) * 8 + 1)));
      double r = std::clamp(unit() * (1 + 1200 * F) - 1000 * F, 0.0, 1.0);
      double e = std::pow(1 - (n - 1) / 256.0, 10 * 0.09);
      m[size_t(n - 1)] = e * r * c;
    }
    double peak = *std::max_element(m.begin(), m.end());
    for (int i = 0; i < 256; ++i) {
      ASSERT_NEAR(h.magnitudes[i], m[size_t(i)] / peak, 1e-6) << i;
      // The model draws no phase for the first harmonic, so there is nothing to compare at index
      // 0.
      if (i > 0) {
        ASSERT_NEAR(h.phases[i], ph[size_t(i)], 1e-7) << i;
      }
    }
  }
}

TEST(Harmonics, PostProcessingCases) {
  ZSignalGenerator g;
  g.sampleAvailable = 1;
  // Index i holds harmonic i + 1, so the two non-zero entries are harmonics 1 and 65.
  for (int i = 0; i < 256; ++i) g.sampleMagnitudes[i] = i == 0 ? 1.0f : (i == 64 ? 0.5f : 0.0f);
  ZHarmonicsSettings h;
  h.sampleRatio = 1;  // the sample's own harmonics, no generation
  g.GenerateHarmonics(h);
  EXPECT_EQ(h.magnitudes[0], 1.0f);
  EXPECT_EQ(h.magnitudes[64], 0.5f);
  EXPECT_EQ(h.magnitudes[5], 0.0f);
  h.compress = 0;
  h.harmonize = 0.5;
  g.GenerateHarmonics(h);
  EXPECT_EQ(h.magnitudes[129], 0.25f);  // harmonic 65 feeds harmonic 130 only
  // Each doubling of the fundamental halves the level again: harmonic 2 gets 0.5, harmonic 4 gets
  // 0.25, and harmonic 256 gets 0.5 to the eighth.
  for (int q = 2, k = 1; q <= 256; q *= 2, ++k) EXPECT_FLOAT_EQ(h.magnitudes[q - 1], float(std::pow(0.5, k))) << q;
  EXPECT_EQ(h.magnitudes[2], 0.0f);
  // Compress with amount 0 is the identity curve through (0.5, 0.5).
  for (int i = 0; i < 256; ++i) g.sampleMagnitudes[i] = float(i) / 255;
  h.harmonize = 0;
  h.compress = 1e-4;
  g.GenerateHarmonics(h);
  for (int i = 0; i < 256; i += 17) EXPECT_NEAR(h.magnitudes[i], float(i) / 255, 1e-3) << i;
  // Slope -1 gives harmonic 2 the factor (255/256)^10; Slope 0 weighs all alike.
  g.sampleAvailable = 0;
  ZHarmonicsSettings flat;
  flat.slope = 0;
  flat.fullness = 1;
  flat.harmonicity = 0;
  g.GenerateHarmonics(flat);
  ZHarmonicsSettings steep = flat;
  steep.slope = -1;
  g.GenerateHarmonics(steep);
  // Both calls use the same seed, and a ratio of two harmonics cancels each spectrum's own peak
  // scaling, which leaves only the effect of the slope.
  EXPECT_NEAR(steep.magnitudes[1] / steep.magnitudes[0], flat.magnitudes[1] / flat.magnitudes[0] * std::pow(255.0 / 256, 10),
              1e-5);
}

TEST(Harmonics, SynthesisIsASumOfSinesAndAnalysisUndoesIt) {
  ZSignalGenerator g;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0, 1);
  ZHarmonicsSettings h;
  for (int i = 0; i < 256; ++i) {
    h.magnitudes[i] = i < 32 ? 0.2f + 0.8f * unit(random) : 0.9f;  // past the count: ignored
    h.phases[i] = unit(random);
  }
  g.harmonicCount = 32;
  g.normalize = 0;
  std::vector<float> out(N);
  g.SynthesizeHarmonics(out.data(), h, false);
  std::vector<double> sum(N, 0.0);
  double peak = 0;
  for (int k = 0; k < N; ++k) {
    for (int i = 0; i < 32; ++i) {
      double angle = double(h.phases[i] * float(2 * M_PI));
      // A harmonic's level is its magnitude squared, and phases are in turns, so 1 is a full
      // cycle. The factor 1/4096 cancels in the comparison with the peak-scaled output.
      sum[size_t(k)] += double(h.magnitudes[i]) * h.magnitudes[i] / 4096 * std::sin(2 * M_PI * (i + 1) * k / N + angle);
    }
    peak = std::max(peak, std::fabs(sum[size_t(k)]));
  }
  // The synthesised table has peak 1 even though normalize is 0.
  for (int k = 0; k < N; ++k) ASSERT_NEAR(out[size_t(k)], sum[size_t(k)] / peak, 1e-5) << k;

  // Without normalising the analysis reads the levels back from the same scale.
  float mags[256], phases[256];
  std::vector<float> raw(sum.begin(), sum.end());
  // Removes the 1/4096, so each sine's amplitude is the squared magnitude that the analysis takes
  // the root of.
  for (float& v : raw) v *= 4096;
  g.AnalyzeTable(raw.data(), mags, phases);
  for (int i = 0; i < 32; ++i) {
    EXPECT_NEAR(mags[i], h.magnitudes[i], 1e-3) << i;
    double dp = std::fabs(phases[i] - h.phases[i]);
    // Phases wrap, so 0.999 and 0.001 are 0.002 apart, not 0.998.
    EXPECT_NEAR(std::min(dp, 1 - dp), 0, 1e-3) << i;
  }
  // The analysis also changes the generator itself: it switches the mode and raises the harmonic
  // count from 32 to 256.
  EXPECT_EQ(g.mode, ZSignalGenerator::kHarmonicsMode);
  EXPECT_EQ(g.harmonicCount, 256);

  // A pure sine analyses as magnitude 1 at the first harmonic, 0 at the weakest.
  g.normalize = 1;
  g.AnalyzeTable(BasicShape(5), mags, phases);
  EXPECT_NEAR(mags[0], 1, 1e-6);
  EXPECT_NEAR(*std::min_element(mags, mags + 256), 0, 1e-6);
}

// ---- the generator -------------------------------------------------------------------------------

class Receiver : public ZEventReceiver {
 public:
  // Counts deliveries only; the event arguments are not looked at.
  void OnChange(ZEventArgs24*) { ++calls; }
  int calls = 0;
};

TEST(SignalGenerator, ResetGivesTheNormalisedSineWithItsGuards) {
  ZSignalGenerator g;
  const float* t = g.Table();
  for (int k = 0; k < N; k += 512) ASSERT_EQ(t[k], BasicShape(5)[k]);
  // The table has one guard sample before it and two after it. With interpolate10 on they continue
  // the period; with it off, as checked below, they repeat the nearest end sample.
  EXPECT_EQ(t[-1], t[8191]);
  EXPECT_EQ(t[8192], t[0]);
  EXPECT_EQ(t[8193], t[1]);
  EXPECT_EQ(g.shape.customShape.Count(), 4);
  EXPECT_EQ(g.shape.customShape.Point(1).y, 1);
  g.interpolate10 = 0;
  // The pointer t is taken once and read again after each Update, so the test relies on the table
  // staying in place.
  g.Update();
  EXPECT_EQ(t[-1], t[0]);
  EXPECT_EQ(t[8192], t[8191]);
  EXPECT_EQ(t[8193], t[8191]);

  g.pendingShape.position = 13;
  std::vector<float> preview(N);
  g.RenderPending(preview.data());
  EXPECT_EQ(preview[1], BasicShape(13)[1]);
  EXPECT_EQ(t[2048], BasicShape(5)[2048]);  // the table is left alone
  g.CommitSettings();
  g.Update();
  EXPECT_EQ(t[1], BasicShape(13)[1]);
}

TEST(SignalGenerator, AKeptSpectrumMarksItsConsumersStale) {
  ZSignalGenerator g;
  g.consumers.Add(new ZTableConsumer{1});
  g.Update();
  EXPECT_EQ(g.consumers[0]->upToDate, 1);  // no spectrum kept: nothing to follow
  g.keepSpectrum = 1;
  g.Update();
  EXPECT_EQ(g.consumers[0]->upToDate, 0);
  // The sine's spectrum: all in bin 1, the half-rate slot cleared.
  EXPECT_NEAR(std::hypot(g.spectrum[2], g.spectrum[3]), 4096, 0.01);
  EXPECT_EQ(g.spectrum[1], 0.0f);
  EXPECT_NEAR(g.spectrum[10], 0, 0.01);
}

TEST(SignalGenerator, HarmonicsConversionAndModes) {
  ZSignalGenerator g;
  g.ConvertToHarmonics();
  EXPECT_EQ(g.mode, ZSignalGenerator::kHarmonicsMode);
  EXPECT_NEAR(g.activeHarmonics.magnitudes[0], 1, 1e-6);
  for (int k = 0; k < N; k += 97) ASSERT_NEAR(g.Table()[k], BasicShape(5)[k], 1e-5) << k;
  float before = g.activeHarmonics.magnitudes[3];
  // Makes the pending spectrum differ from the active one, so a second conversion that copied it
  // would be noticed.
  g.pendingHarmonics.magnitudes[3] = 0.5f;
  g.ConvertToHarmonics();  // in harmonics mode: nothing
  EXPECT_EQ(g.activeHarmonics.magnitudes[3], before);
}

TEST(SignalGenerator, CustomSamples) {
  ZSignalGenerator g;
  for (float peak : {0.5f, 2.0f}) {
    ZSampleBuffer b;
    b.SetFormat(1, 44100, 100, true);
    for (int i = 0; i < 100; ++i) b.Channel(0)[i] = peak * float(std::sin(2 * M_PI * i / 100));
    // A single invalid input frame must not spread into the resampled table.
    b.Channel(0)[3] = std::numeric_limits<float>::quiet_NaN();
    g.SetCustomSample(b);
    float top = 0;
    for (float v : g.shape.customSample) {
      ASSERT_TRUE(std::isfinite(v));
      top = std::max(top, std::fabs(v));
    }
    // A quiet sample keeps its level, while one above full scale ends at 1. The tolerance allows
    // for stretching 100 frames over the table.
    EXPECT_NEAR(top, std::min(peak, 1.0f), 0.02) << peak;
  }
  EXPECT_EQ(g.shape.customSamplePresent, 1);
  float kept = g.shape.customSample[2000];
  g.ClearCustomSample();
  EXPECT_EQ(g.shape.customSamplePresent, 0);
  // Clearing drops only the flag; the sample data stays in place.
  EXPECT_EQ(g.shape.customSample[2000], kept);
  g.activeShape.customSampleDepth = 1;
  g.Update();
  EXPECT_EQ(g.activeShape.customSampleDepth, 0);  // an absent sample does not render
  EXPECT_EQ(g.Table()[2048], 1.0f);
  ZSampleBuffer empty;
  try {
    g.SetCustomSample(empty);
    // FAIL leaves the test by returning, not by throwing, so the handler below does not catch it.
    FAIL() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "The specified sample is empty.");
  }
}

TEST(SignalGenerator, ChangesPostOnceAndOnlyToReceivers) {
  SetLibraryActive(true);
  ZSignalGenerator g;
  g.PostChange();
  EXPECT_EQ(g.changeEvent.PendingCount(), 0);
  Receiver r;
  g.changeEvent.Connect(&r, &Receiver::OnChange);
  g.PostChange();
  g.OnPresetLoaded();
  // A second change made while the first is still queued adds no further event.
  EXPECT_EQ(g.changeEvent.PendingCount(), 1);
  EXPECT_EQ(g.regenerateHarmonics, 1);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(r.calls, 1);
  // Once the queue has run, the next change is queued afresh.
  g.PostChange();
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(r.calls, 2);
}

TEST(SignalGenerator, ASeedOfAllOnesIsStoredAsZero) {
  // The state whose next output is 0xFFFFFFFF: (s * a + 11) mod 2^48 = 0xFFFFFFFF0000.
  const uint64_t a = 25214903917ull, mask = (1ull << 48) - 1;
  uint64_t inverse = 1;
  // Starts from one correct bit, as a is odd, and each step doubles the number of correct bits, so
  // six steps reach 64. The inverse also holds modulo 2^48, which the mask relies on.
  for (int i = 0; i < 6; ++i) inverse = inverse * (2 - a * inverse);  // Newton's step mod 2^64
  zrandom::Seed(((0xFFFFFFFF0000ull - 11) * inverse) & mask);
  ZSignalGenerator g;  // the envelopes' counters draw first
  // Seeded again because the constructor's draws have moved the state on, and Reset must meet the
  // chosen state when it draws its seed.
  zrandom::Seed(((0xFFFFFFFF0000ull - 11) * inverse) & mask);
  g.Reset(false);
  EXPECT_EQ(g.seed, 0);
}

TEST(SignalGenerator, AnalyzeSampleFindsTheHarmonicsOfARecording) {
  ZSignalGenerator g;
  g.analysisSample.SetFormat(1, 44100, 1000, true);
  g.AnalyzeSample();
  EXPECT_EQ(g.analysisMessage.ToUtf8(), "Sample was not loaded or is too short.");
  EXPECT_EQ(g.sampleAvailable, 0);
  EXPECT_EQ(g.mode, ZSignalGenerator::kShapeMode);

  // A tone at 220.5 Hz with a second harmonic at half its level.
  g.analysisSample.SetFormat(1, 44100, 44100, true);
  for (int i = 0; i < 44100; ++i) {
    // At 44100 Hz this tone has a period of exactly 200 frames.
    double t = 2 * M_PI * 220.5 * i / 44100;
    g.analysisSample.Channel(0)[i] = float(0.6 * std::sin(t) + 0.3 * std::sin(2 * t));
  }
  g.AnalyzeSample();
  // Compares only the start of the message, so whatever follows it may vary.
  EXPECT_EQ(g.analysisMessage.ToUtf8().rfind("Sample was analyzed successfully.", 0), 0u) << g.analysisMessage.ToUtf8();
  EXPECT_EQ(g.sampleAvailable, 1);
  EXPECT_EQ(g.analysedPeriod.Length(), 8192);
  EXPECT_EQ(g.mode, ZSignalGenerator::kHarmonicsMode);
  EXPECT_NEAR(g.sampleMagnitudes[0], 1, 1e-3);
  EXPECT_NEAR(g.sampleMagnitudes[1], std::sqrt(0.5), 0.02);  // levels are the squares
  EXPECT_LT(g.sampleMagnitudes[5], 0.05);
}

TEST(SignalGenerator, ClearWorkBuffers) {
  ZSignalGenerator g;
  // Holds the pointers separately, since the list forgets them when it is cleared without
  // destroying them.
  std::vector<ZGeneratorWorkBuffer*> mine;
  for (int i = 0; i < 3; ++i) {
    auto* w = new ZGeneratorWorkBuffer;
    w->buffer.SetCount(100);
    g.workBuffers.Add(w);
    mine.push_back(w);
  }
  g.ClearWorkBuffers(true, false);  // kept: still the caller's
  EXPECT_EQ(g.workBuffers.Count(), 0);
  // This call keeps the list's storage for reuse, while the second one below releases it as well.
  EXPECT_GT(g.workBuffers.Capacity(), 0);
  for (auto* w : mine) delete w;
  g.workBuffers.Add(new ZGeneratorWorkBuffer);
  g.ClearWorkBuffers(false, true);  // destroyed; LeakSanitizer would see a leak otherwise
  EXPECT_EQ(g.workBuffers.Capacity(), 0);
  g.workBuffers.Add(new ZGeneratorWorkBuffer);  // the destructor clears what is left
}

}  // namespace

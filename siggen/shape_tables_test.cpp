/*
 * Recomputes the shape tables from formulas written out again here and compares them point by
 * point, then checks the mix texts, the step renderer and the default settings. The sizes 8192,
 * 4096 and 1024 stand as plain numbers, so a change of the table constants must be repeated here.
 * Tests that read tables need no set-up, since the accessors build them. The renderer test reuses
 * one part, one settings block and one buffer, so its checks depend on their order.
 */
#include "siggen/shape_tables.h"
#include "param/param_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "siggen/shape_settings.h"

namespace {

// The triangle over half a period: 0 at both ends and 1 at point 2048.
double Corner(int i) {
  return std::min(i, 4096 - i) / 2048.0;
}
double HalfSine(int i) {
  return std::sin(M_PI * i / 4096);
}
// An odd half: the formula up to 4096 (both ends 0), negated after.
std::function<double(int)> Odd(std::function<double(int)> f) {
  // f is captured by value, since the returned function outlives the parameter. The ends are
  // answered without calling it, as in the tables.
  return [f](int i) {
    if (i == 0 || i == 4096) return 0.0;
    return i < 4096 ? f(i) : -f(i - 4096);
  };
}
double Theta(int i) {
  return 2 * M_PI * i / 8192;
}

TEST(ShapeTables, BasicShapesFollowTheirFormulas) {
  // The position in this list is the shape's index, so entries must keep the order of the tables.
  std::vector<std::function<double(int)>> formulas = {
      Odd([](int i) { return std::pow(Corner(i), 4); }),
      Odd(Corner),
      Odd([](int i) { return std::pow(HalfSine(i), 8); }),
      Odd([](int i) { return std::pow(HalfSine(i), 4); }),
      Odd([](int i) { return std::pow(HalfSine(i), 2); }),
      Odd(HalfSine),
      [](int i) { return 0.5 * std::sin(Theta(i)) + 0.3 * std::sin(2 * Theta(i)) + 0.1 * std::sin(4 * Theta(i)); },
      [](int i) {
        double a = Theta(i);
        return 0.5 * std::sin(a) + 0.3 * std::sin(2 * a) + 0.1 * std::sin(4 * a) + 0.05 * std::sin(8 * a) +
               0.02 * std::sin(16 * a);
      },
      [](int i) {
        // The fade is 0 at points 0 and 8191 and 1 from 1023 to 7168.
        double a = Theta(i), fade = i < 1024 ? i / 1023.0 : (i >= 7168 ? (8191 - i) / 1023.0 : 1.0);
        return (0.3 * std::sin(a) + 0.2 * std::sin(1.1 * a) + 0.2 * std::sin(1.2 * a) + 0.2 * std::sin(1.3 * a) +
                0.1 * std::sin(1.4 * a)) *
               fade;
      },
      Odd([](int i) { return std::sqrt(HalfSine(i)); }),
      Odd([](int i) { return std::pow(HalfSine(i), 0.2); }),
      [](int i) {
        int k = i % 4096;
        // Both edges ramp over 16 points: k = 15 and k = 4080 give 1, k = 4095 gives 0.
        double v = k < 16 ? k / 15.0 : (k >= 4080 ? (4095 - k) / 15.0 : 1.0);
        return i < 4096 ? v : -v;
      },
      [](int i) { return std::clamp(2 - i / 2048.0, -1.0, 1.0); },
      [](int i) { return 1 - i / 4096.0; },
  };
  // The comparison is exact, so each formula must round as the table's does: computed in double
  // and cast to float once. Regrouping the terms of a sum could fail it.
  for (int32_t n = 0; n < 14; ++n) {
    const float* t = BasicShape(n);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(t[i], static_cast<float>(formulas[size_t(n)](i))) << n << " " << i;
  }
  // Noise and Mess bit for bit from their integer generators.
  uint32_t state = 0;
  // The noise state advances once per point and must start at 0, so this loop cannot skip points
  // or begin in the middle.
  for (int i = 0; i < 8192; ++i) {
    state = state * 214013u + 2531011u;
    uint32_t r = (state >> 16) & 0x7FFF;
    float noise = static_cast<float>((r == 32767 ? 0 : r) * 2 / 32767.0 - 1);
    float mess = static_cast<float>(((uint32_t(i) * 1111917978u) ^ 0xCCDD1122u) % 1000000u * 0.000002 - 1);
    ASSERT_EQ(BasicShape(14)[i], noise) << i;
    ASSERT_EQ(BasicShape(15)[i], mess) << i;
    ASSERT_EQ(BasicShape(kHardRectangleShape)[i], i < 4096 ? 1.0f : -1.0f);
  }
  const float* rect = BasicShape(11);
  EXPECT_EQ(rect[1], float(1 / 15.0));
  EXPECT_EQ(rect[15], 1.0f);
  EXPECT_EQ(rect[4079], 1.0f);
  EXPECT_EQ(rect[4095], 0.0f);
  EXPECT_EQ(rect[4097], -float(1 / 15.0));
  EXPECT_EQ(rect[8191], 0.0f);  // the mirror of point 4095, not the -1/15 of the edge ramp
  EXPECT_STREQ(BasicShapeName(5), "Sine");
  // Index 16 has a table, the hard rectangle, but no name.
  EXPECT_STREQ(BasicShapeName(16), "");
}

TEST(ShapeTables, StepShapesFollowTheirFormulas) {
  auto frac = [](double y) { return y - std::floor(y); };
  // Sized in full at the start: the mirrors hold a reference to this vector and look up their
  // source entry when called.
  std::vector<std::function<double(double, int)>> up(37);
  up[0] = [](double, int) { return 1.0; };
  up[1] = [](double x, int) { return x; };
  up[3] = [](double x, int) { return x * x; };
  up[5] = [](double x, int) { return std::pow(x, 4); };
  up[7] = [](double x, int) { return std::sqrt(x); };
  up[9] = [](double x, int) { return std::pow(x, 0.25); };
  up[11] = [](double x, int) { return 0.5 * std::sin(M_PI * x - M_PI / 2) + 0.5; };
  up[13] = [](double x, int) { return std::pow(0.5 * std::cos(M_PI * x - M_PI / 2) + 0.5, 8); };
  up[15] = [](double, int j) { return j <= 511 ? 0.0 : 1.0; };
  up[17] = [](double x, int) { return 1 - std::fabs(2 * x - 1); };
  up[18] = [](double x, int) { return std::fabs(2 * x - 1); };
  up[19] = [](double x, int) { return 0.5 * std::sin(2 * M_PI * x - M_PI / 2) + 0.5; };
  up[20] = [](double x, int) { return 0.5 - 0.5 * std::sin(2 * M_PI * x - M_PI / 2); };
  for (int k = 1; k <= 4; ++k)
    for (int e = 0; e < 2; ++e) {
      double p = e ? 0.625 : 1.6;
      // Captures by value, because k, p and the loop they belong to are gone when the function
      // runs.
      up[size_t(20 + k + 4 * e)] = [=](double x, int) {
        return k == 1 ? std::pow(x, p) : std::pow(frac(k * x), p) * (0.8 + 0.2 * x);
      };
    }
  const int mirrors[][2] = {{2, 1}, {4, 3}, {6, 5}, {8, 7}, {10, 9}, {12, 11}, {14, 13}, {16, 15}};
  // A mirror is its source read at 1023 - j. Both arguments are turned round, since type 15 goes
  // by the index and the others by x.
  for (auto [n, of] : mirrors) up[size_t(n)] = [&, of](double, int j) { return up[size_t(of)]((1023 - j) / 1023.0, 1023 - j); };
  for (int n = 29; n <= 36; ++n) {
    int of = n - 8;
    up[size_t(n)] = [&, of](double, int j) { return up[size_t(of)]((1023 - j) / 1023.0, 1023 - j); };
  }
  for (int n = 0; n < 37; ++n) {
    const float* t = StepShape(n);
    for (int j = 0; j < 1024; ++j) {
      // One float rounding: the formula in double, or the double difference 1 - x.
      float want = static_cast<float>(up[size_t(n)](j / 1023.0, j));
      // The tolerance is about one float step relative to the value; the small constant covers
      // values at or near 0.
      ASSERT_NEAR(t[j], want, std::fabs(want) * 1.2e-7 + 1e-12) << n << " " << j;
    }
  }
  // The curve of type 13 is symmetric about its middle, so its mirror is the same table byte for
  // byte.
  EXPECT_EQ(std::memcmp(StepShape(13), StepShape(14), 1024 * sizeof(float)), 0);
  // 25 is the first shape with the power 0.625 and repeats the name of type 21.
  EXPECT_STREQ(StepShapeName(25), "Wobble 1");
  EXPECT_STREQ(StepShapeName(36), "Wobble 4 mirror");
}

TEST(ShapeTables, MixTexts) {
  // Covers positions past both ends, NaN, a fraction that rounds up to the next shape (4.999), and
  // a tie: 12.5% becomes 12, leaving 88 for the first name.
  const struct {
    double position;
    const char* text;
  } cases[] = {{5.25, "75% Sine, 25% Harmonics"}, {15, "Mess"},   {20, "Mess"},   {-1, "Exponential"},
               {5, "Sine"},                        {4.999, "Sine"}, {0.125, "88% Exponential, 12% Triangle"},
               {std::nan(""), "Exponential"}};
  for (const auto& c : cases) EXPECT_EQ(FormatShapeMixText(c.position).ToUtf8(), c.text) << c.position;

  // Registered, the shape values of definitions name their position the same way.
  ZShapeMixTextSource* before = g_shapeMixTextSlot.Get();
  // The slot is shared by the whole program, so its earlier content is put back at the end for the
  // tests that follow.
  RegisterShapeMixText();
  ZSignalShapeValue value;
  // The value takes a fraction of the range 0..15, hence the division.
  EXPECT_EQ(value.FormatPosition(5.25 / 15).ToUtf8(), "75% Sine, 25% Harmonics");
  g_shapeMixTextSlot.Set(before);
}

TEST(ShapeTables, StepSequences) {
  ZShapePart part;
  ZShapeSettings settings;
  std::vector<float> out(8192, 99.0f);
  // Lists the index after each run of equal values. Steps show up separately only while neighbours
  // differ, which the default levels 1, -1, 1, ... ensure.
  auto runs = [&]() {
    std::vector<int> ends;
    for (int i = 1; i < 8192; ++i)
      if (out[size_t(i)] != out[size_t(i - 1)]) ends.push_back(i);
    ends.push_back(8192);
    return ends;
  };
  // The depth scales the levels: 1 and -1 become 0.5 and -0.5.
  ZStepSequence::Render(part, settings, out.data(), 0.5);
  EXPECT_EQ(runs(), (std::vector<int>{1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192}));
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1024], -0.5f);
  part.stepItemCount = 3;
  ZStepSequence::Render(part, settings, out.data(), 1);
  // 8192 / 3 is 2730.67, cut to 2730; twice that is 5461.33, cut to 5461.
  EXPECT_EQ(runs(), (std::vector<int>{2730, 5461, 8192}));

  // A shaped step reads its shape at k * 1024 / n, from the lowest level or from 0.
  part.stepItemCount = 2;
  part.stepTypes[0] = 1;
  settings.stepValues[0] = 0.5;
  ZStepSequence::Render(part, settings, out.data(), 1);
  const float* linear = StepShape(1);
  // Step 0 spans 4096 points, so point 100 reads entry 25, about 0.0244. From the lowest level
  // that gives 1.5 * 0.0244 - 1, about -0.963.
  EXPECT_EQ(out[100], static_cast<float>(1.5 * linear[100 * 1024 / 4096]) - 1.0f);
  part.stepBaseLowest = 0;
  ZStepSequence::Render(part, settings, out.data(), 1);
  // From 0 the same entry is only scaled by the level: about 0.0122.
  EXPECT_EQ(out[100], static_cast<float>(linear[25] * 0.5));
  EXPECT_EQ(out[4096], -1.0f);  // type 0 is the plain level either way

  // Hostile counts and types: 99 steps render 32, a type outside the table the level.
  part.stepItemCount = 99;
  part.stepTypes[0] = 37;
  part.stepTypes[1] = -4;
  part.stepBaseLowest = 1;
  ZStepSequence::Render(part, settings, out.data(), 1);
  // 32 steps of 256 points each, so the second begins at point 256.
  EXPECT_EQ(runs().size(), 32u);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[256], -1.0f);
  part.stepItemCount = -3;
  std::fill(out.begin(), out.end(), 7.0f);
  ZStepSequence::Render(part, settings, out.data(), 1);
  // A negative count renders no steps, so the earlier fill remains.
  EXPECT_EQ(out[0], 7.0f);
}

TEST(ShapeTables, ShapePartDefaults) {
  ZShapePart part;
  EXPECT_EQ(part.customShape.Count(), 4);
  EXPECT_EQ(part.transform.Point(1).y, 1);
  EXPECT_EQ(part.amplitudeTransform.Point(0).x, -1);
  EXPECT_EQ(part.amplitudeTransform.Point(0).y, -1);
  EXPECT_EQ(part.stepItemCount, 8);
  ZShapeSettings settings;
  EXPECT_EQ(settings.stepValues[0], 1);
  // Even steps start at 1 and odd ones at -1, up to the last of the 32.
  EXPECT_EQ(settings.stepValues[31], -1);
  EXPECT_EQ(settings.position, 5);
}

}  // namespace

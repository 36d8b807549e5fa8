// The menu's point commands, CSV lines, expression sampling and level analysis on
// plain envelopes: what moves, what the user's locks keep, and what a failure leaves.
#include "envelope/envelope_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "core/random.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

// A point in short form: leaving out the flags gives the default ones, so a case spells out flags
// only where they matter.
struct P {
  double x, y;
  uint32_t flags = kPointDefaultFlags;
};

// Fills the envelope without a commit, so the points stand exactly as listed, unclamped and
// unsorted, and fixedPoints is not refreshed. Cases therefore list their points in ascending x.
void Set(ZEnvelope& e, const std::vector<P>& points) {
  e.ClearPoints();
  for (const P& p : points) {
    ZEnvelopePoint q(p.x, p.y, 0);
    q.flags = p.flags;
    e.AddPoint(q);
  }
}

std::vector<double> Xs(const ZEnvelope& e) {
  std::vector<double> v;
  for (int32_t i = 0; i < e.Count(); ++i) v.push_back(e.Point(i).x);
  return v;
}

std::vector<double> Ys(const ZEnvelope& e) {
  std::vector<double> v;
  for (int32_t i = 0; i < e.Count(); ++i) v.push_back(e.Point(i).y);
  return v;
}

// These flag sets add one bit to the defaults, so a case differs from a plain point in that bit
// alone.
constexpr uint32_t kFixed = kPointDefaultFlags | kPointFixedX;
constexpr uint32_t kLocked = kPointDefaultFlags | kPointLocked;

constexpr uint32_t kFixedY = kPointDefaultFlags | kPointFixedY;

// A command applied to every point of the envelope.
void ApplyToAll(ZEnvelope& e, void (*command)(ZEnvelope&, const std::vector<int32_t>&)) {
  // The index list is complete before the command runs, because a command may re-sort the
  // envelope.
  std::vector<int32_t> all;
  for (int32_t i = 0; i < e.Count(); ++i) all.push_back(i);
  command(e, all);
}

// The points before a command, and the x and y expected after it in the envelope's final order.
struct PointCase {
  const char* name;
  std::vector<P> points;
  std::vector<double> xs, ys;
};

void ExpectPoints(const ZEnvelope& e, const PointCase& c) {
  // The fatal check leaves this helper when the counts differ, so the loop never indexes past the
  // expected values.
  ASSERT_EQ(e.Count(), int32_t(c.xs.size()));
  for (int32_t i = 0; i < e.Count(); ++i) {
    // The tolerance absorbs rounding, such as 3 * 0.2 coming out as 0.6000000000000001.
    EXPECT_NEAR(e.Point(i).x, c.xs[i], 1e-12) << i;
    EXPECT_NEAR(e.Point(i).y, c.ys[i], 1e-12) << i;
  }
}

// Only the first and last targets hold their place. In the five-point case the span 0 to 0.8 gives
// steps of 0.2, and neither Locked nor FixedX keeps an interior point from moving.
TEST(EnvelopeCommands, DistributeSpacesEveryInteriorTarget) {
  const PointCase cases[] = {
      {"two targets: nothing", {{0, 0}, {0.1, 0.5}}, {0, 0.1}, {0, 0.5}},
      {"three: the middle goes to the mean", {{0, 0}, {0.1, 0.5}, {1, 1}}, {0, 0.5, 1}, {0, 0.5, 1}},
      {"locked and x-fixed interiors move too",
       {{0, 0}, {0.1, 0.1, kLocked}, {0.2, 0.2, kFixed}, {0.3, 0.3}, {0.8, 1}},
       {0, 0.2, 0.4, 0.6000000000000001, 0.8},
       {0, 0.1, 0.2, 0.3, 1}},
      {"locked ends keep their x as every end does",
       {{0.2, 0, kLocked}, {0.3, 0.5}, {0.4, 0.6}, {1, 1, kLocked}},
       {0.2, 0.46666666666666667, 0.73333333333333339, 1},
       {0, 0.5, 0.6, 1}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEnvelope e;
    Set(e, c.points);
    std::vector<int32_t> all;
    for (int32_t i = 0; i < e.Count(); ++i) all.push_back(i);
    // The return value is checked along with the points: false for the two-target case, which must
    // also come through unchanged.
    EXPECT_EQ(DistributePoints(e, all), c.points.size() >= 3);
    ExpectPoints(e, c);
  }
}

TEST(EnvelopeCommands, RandomizeIsSeededKeepsOnlyFixedYAndStaysInRange) {
  struct Case {
    const char* name;
    P point;
    bool moves;
  };
  const Case cases[] = {
      {"free", {0.5, 0.5}, true},
      {"locked moves", {0.5, 0.5, kLocked}, true},
      {"x-fixed moves", {0.5, 0.5, kFixed}, true},
      {"y-fixed stays", {0.5, 0.5, kFixedY}, false},
      {"locked and y-fixed stays", {0.5, 0.5, kFixedY | kPointLocked}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZEnvelope e;
    Set(e, {c.point});
    // Seeding, drawing once and seeding again makes u the very number the command will draw for
    // its single point, so the expected level can be computed instead of guessed.
    zrandom::Seed(7);
    const double u = zrandom::NextUnit();
    zrandom::Seed(7);
    RandomizePoints(e);
    // The draw: y + range / 10 * (2u - 1) with u from the shared generator.
    EXPECT_DOUBLE_EQ(e.Point(0).y, c.moves ? 0.5 + 0.1 * (2 * u - 1) : 0.5);
  }
  // The same seed draws the same levels; levels near the edges stay inside the range.
  ZEnvelope a, b;
  // With a reach of 0.1, a level of 0.995 can be pushed to almost 1.1 and 0.005 to below 0, so the
  // range check depends on the clamp in Commit.
  const std::vector<P> points = {
      {0, 0.5, kFixedY}, {0.25, 0.5}, {0.5, 0.995, kLocked}, {0.75, 0.98}, {1, 0.005}};
  Set(a, points);
  Set(b, points);
  // Each round starts from the levels the last one left, so a difference between a and b would
  // carry on into later rounds.
  for (int32_t round = 0; round < 20; ++round) {
    zrandom::Seed(42 + round);
    RandomizePoints(a);
    zrandom::Seed(42 + round);
    RandomizePoints(b);
    EXPECT_EQ(Ys(a), Ys(b));
    for (double y : Ys(a)) EXPECT_TRUE(y >= 0 && y <= 1) << y;
  }
}

// Covers each branch for a pair: both free, one FixedX and both FixedX. In the mixed case the free
// point at 0.3 first takes x = 0 and is then reflected to 1, keeping its own level of 0.6. Locked
// alone does not hold a point here.
TEST(EnvelopeCommands, MirrorX) {
  const PointCase cases[] = {
      {"odd: the middle mirrors in place",
       {{0.1, 0.1}, {0.4, 0.4}, {0.7, 0.7}},
       {0.3, 0.6, 0.9},
       {0.7, 0.4, 0.1}},
      {"two fixed trade their levels", {{0, 0.2, kFixed}, {1, 0.9, kFixed}}, {0, 1}, {0.9, 0.2}},
      {"fixed then free: the free one takes minX, then maxX",
       {{0, 0.2, kFixed}, {0.3, 0.6}},
       {0, 1},
       {0.2, 0.6}},
      {"locked points are mirrored", {{0.1, 0.2, kLocked}, {0.3, 0.9, kLocked}}, {0.7, 0.9}, {0.9, 0.2}},
      {"locked and x-fixed ends trade their levels",
       {{0, 0.2, kFixed | kPointLocked}, {1, 0.9, kFixed}},
       {0, 1},
       {0.9, 0.2}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEnvelope e;
    Set(e, c.points);
    ApplyToAll(e, &MirrorPointsX);
    ExpectPoints(e, c);
  }
}

// Only FixedY exempts a point: 0.3 on a Locked point becomes 0.7, and 0.1 on an x-fixed one
// becomes 0.9.
TEST(EnvelopeCommands, MirrorY) {
  const PointCase cases[] = {
      {"minY goes to maxY", {{0, 0}, {1, 1}}, {0, 1}, {1, 0}},
      {"y-fixed stays", {{0.5, 0.25, kFixedY}}, {0.5}, {0.25}},
      {"locked and x-fixed are mirrored", {{0.2, 0.3, kLocked}, {0.4, 0.1, kFixed}}, {0.2, 0.4}, {0.7, 0.9}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEnvelope e;
    Set(e, c.points);
    ApplyToAll(e, &MirrorPointsY);
    ExpectPoints(e, c);
  }
}

TEST(EnvelopeCommands, PropertiesAndTheLockedSwitchReachEveryTarget) {
  // Each case pairs one property with a predicate that must be false before the command and true
  // after it. The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    ZPointProperty property;
    uint32_t flag;
    int32_t value;
    bool (*holds)(const ZEnvelopePoint&);
  };
  const Case cases[] = {
      {"type", ZPointProperty::kCurveType, 0, kCurveSines,
       [](const ZEnvelopePoint& p) { return p.type == kCurveSines; }},
      {"lock sides off", ZPointProperty::kFlag, kPointLockSides, 0,
       [](const ZEnvelopePoint& p) { return (p.flags & kPointLockSides) == 0; }},
      {"integral curvature off", ZPointProperty::kFlag, kPointIntegralCurvature, 0,
       [](const ZEnvelopePoint& p) { return (p.flags & kPointIntegralCurvature) == 0; }},
      {"faster smoothing", ZPointProperty::kSmoothingType, 0, 1,
       [](const ZEnvelopePoint& p) { return p.smoothingType == 1; }},
      {"clear curvature", ZPointProperty::kClearCurvature, 0, 0,
       [](const ZEnvelopePoint& p) { return p.c == 0 && p.cx == 0; }},
      {"clear smoothing", ZPointProperty::kClearSmoothing, 0, 0,
       [](const ZEnvelopePoint& p) { return p.smoothX1 == 0 && p.smoothX2 == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZEnvelope e;
    // The three targets are a Locked point, one fixed in both axes and a plain one, so a property
    // that respected any of these flags would fail.
    Set(e, {{0, 0}, {0.4, 0.2, kLocked}, {0.6, 0.3, kFixed | kFixedY}, {1, 1}});
    for (int32_t i = 0; i < e.Count(); ++i) {
      ZEnvelopePoint& p = e.Point(i);
      // Nonzero values everywhere give the two clearing commands something to clear, and let point
      // 0 show that what is no target keeps its values.
      p.c = p.cx = 0.3, p.smoothX1 = p.smoothX2 = 0.4;
    }
    SetPointProperty(e, {1, 2, 3}, c.property, c.flag, c.value);
    EXPECT_FALSE(c.holds(e.Point(0))) << "not a target";
    for (int32_t i = 1; i < 4; ++i) EXPECT_TRUE(c.holds(e.Point(i))) << i;
    // An empty target list changes nothing.
    ZEnvelope f;
    Set(f, {{0, 0}, {1, 1}});
    SetPointProperty(f, {}, c.property, c.flag, c.value);
    // The type case passes kCurveSines, so a stray write would show here against the default mode.
    EXPECT_EQ(f.Point(1).type, kCurveMode2);
  }
  ZEnvelope e;
  Set(e, {{0, 0}, {0.5, 0.25, kLocked}, {1, 1}});
  // The two target lists overlap at point 1, which is locked and then unlocked. Point 0 is outside
  // the second list and must stay locked.
  SetPointsLocked(e, {0, 1}, true);
  EXPECT_NE(e.Point(0).flags & kPointLocked, 0u);
  SetPointsLocked(e, {1, 2}, false);
  EXPECT_EQ(e.Point(1).flags & kPointLocked, 0u);
  EXPECT_NE(e.Point(0).flags & kPointLocked, 0u);
}

TEST(EnvelopeCommands, ClearStopsAtMinPointsAndSparesFixedAndLocked) {
  ZEnvelope e;
  Set(e, {{0, 0, kFixed}, {0.2, 0}, {0.4, 0, kLocked}, {0.6, 0}, {0.8, 0}, {1, 1, kFixed}});
  // From six points down to four: 0.2 and 0.6 go, 0 and 0.4 are skipped as fixed and locked, and
  // the minimum is reached before 0.8 has its turn.
  EXPECT_EQ(ClearPoints(e, {0, 1, 2, 3, 4, 5}, 4), 2);
  EXPECT_EQ(Xs(e), (std::vector<double>{0, 0.4, 0.8, 1}));
  // The indices are given anew for the four points left. With no minimum in the way, only 0.8 is
  // free to go.
  EXPECT_EQ(ClearPoints(e, {0, 1, 2, 3}, 0), 1);
  EXPECT_EQ(Xs(e), (std::vector<double>{0, 0.4, 1}));
}

TEST(EnvelopeCommands, EightStepsGiveNineStairsWithTheOldEndsFixedBits) {
  ZEnvelope e;
  // The old ends differ on purpose: the first has FixedX and the last has not, so the two bits can
  // be told apart after the replacement.
  Set(e, {{0, 0, kFixed}, {0.5, 0.5}, {1, 1, kPointDefaultFlags}});
  double levels[32] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  ReplaceWithSteps(e, 8, levels);
  ASSERT_EQ(e.Count(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_DOUBLE_EQ(e.Point(i).x, i * 0.125);
    // Point 8 has no level of its own and repeats levels[7], which closes the eighth step at x =
    // 1.
    EXPECT_DOUBLE_EQ(e.Point(i).y, levels[std::min(i, 7)]);
    EXPECT_EQ(e.Point(i).type, kCurveStairs);
  }
  EXPECT_NE(e.Point(0).flags & kPointFixedX, 0u);
  EXPECT_EQ(e.Point(8).flags & kPointFixedX, 0u);
}

TEST(EnvelopeCsv, TheDefaultEnvelopeExportsTwoCrlfLines) {
  ZEnvelope e;
  e.ResetToLine(0, 1);
  EXPECT_EQ(FormatEnvelopeCsv(e), "0.000000;0.000000\r\n1.000000;1.000000\r\n");
  // The first point checks that a tiny negative level loses its sign, the second that the sixth
  // decimal is rounded: 0.123456789 gives 0.123457.
  Set(e, {{0.0000004, -0.0000004}, {0.123456789, 0.5}});
  EXPECT_EQ(FormatEnvelopeCsv(e), "0.000000;0.000000\r\n0.123457;0.500000\r\n");
}

TEST(EnvelopeCsv, ImportLines) {
  struct Case {
    const char* line;
    bool used;
    double x, y;
  };
  // A line of words such as "x;y" has a separator and so yields a point at (0, 0), while "0.5" has
  // none and yields nothing. "5;-3" is read in full and then limited to (1, 0).
  const Case cases[] = {
      {"0.25;0.5", true, 0.25, 0.5},   {"0,25;0,5", true, 0.25, 0.5},  {"0.25,0.5", true, 0.25, 0.5},
      {"0.25\t0.5\r", true, 0.25, 0.5}, {"x;y", true, 0, 0},            {"5;-3", true, 1, 0},
      {"0.5", false, 0, 0},             {"", false, 0, 0},              {"nan;0.5", true, 0, 0.5},
      {" 0.75 apples;+0.5", true, 0.75, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<ZEnvelopePoint> got = ParseEnvelopeCsv(c.line, 0, 1, 0, 1, 100);
    // Fatal, because the checks below index the first element.
    ASSERT_EQ(got.size(), c.used ? 1u : 0u);
    if (!c.used) continue;
    EXPECT_EQ(got[0].x, c.x);
    EXPECT_EQ(got[0].y, c.y);
    EXPECT_EQ(got[0].c, 0);
  }
}

TEST(EnvelopeCsv, ExportThenImportKeepsSixDecimalsAndStopsAtMaxPoints) {
  ZEnvelope e;
  Set(e, {{0, 0.1234564}, {0.3333333, 0.7}, {1, 1}});
  // Curvature has no place in the CSV text, so this value must come back as 0.
  e.Point(1).c = 0.8;
  const std::string text = FormatEnvelopeCsv(e);
  ZEnvelope back;
  ReplacePoints(back, ParseEnvelopeCsv(text, 0, 1, 0, 1, 1000));
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    // Six decimals round by at most half of the last place, which is 5e-7.
    EXPECT_NEAR(back.Point(i).x, e.Point(i).x, 5e-7);
    EXPECT_NEAR(back.Point(i).y, e.Point(i).y, 5e-7);
    EXPECT_EQ(back.Point(i).c, 0);
  }
  // The text holds three usable lines, so the limit of 2 is what ends the import.
  EXPECT_EQ(ParseEnvelopeCsv(text, 0, 1, 0, 1, 2).size(), 2u);
}

TEST(EnvelopeExpression, SamplesClampsAndRefuses) {
  std::vector<ZEnvelopePoint> out;
  ASSERT_TRUE(SampleExpression(ZString("x"), 2, 0, 1, 0, 1, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x, 0);
  EXPECT_EQ(out[1].x, 1);
  ASSERT_TRUE(SampleExpression(ZString("x"), 16, 0, 1, 0, 1, out));
  ASSERT_EQ(out.size(), 16u);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(out[i].x, i / 15.0, 1e-15);
    EXPECT_NEAR(out[i].y, i / 15.0, 1e-15);
  }
  // Seventeen points lie 1/16 apart, which a double holds exactly, so the levels can be compared
  // with EXPECT_EQ. From x = 0.5 on, 2 * x is cut to 1.
  ASSERT_TRUE(SampleExpression(ZString("2*x"), 17, 0, 1, 0, 1, out));
  ASSERT_EQ(out.size(), 17u);
  for (const ZEnvelopePoint& p : out) EXPECT_EQ(p.y, p.x >= 0.5 ? 1 : 2 * p.x);
  // Over 0 to 1 the formula runs from -5 to -4, wholly below the range, so every level lands on
  // minY.
  ASSERT_TRUE(SampleExpression(ZString("x-5"), 4, 0, 1, -1, 1, out));
  for (const ZEnvelopePoint& p : out) EXPECT_EQ(p.y, -1);
  EXPECT_THROW(SampleExpression(ZString("sin("), 4, 0, 1, 0, 1, out), ZException);
  // A value that is no number is refused rather than stored.
  EXPECT_FALSE(SampleExpression(ZString("x^400-x^400"), 4, 0, 10, 0, 1, out));
  EXPECT_TRUE(out.empty());
}

// The sine advances 0.05 radians per frame, about 126 frames a period. A slice of 480 frames thus
// holds more than three periods, and its peak comes close to level.
void Tone(ZSampleBuffer& b, double rate, int32_t frames, float level) {
  b.Allocate(1, frames);
  b.SetSampleRate(rate);
  for (int32_t i = 0; i < frames; ++i) b.Channel(0)[i] = level * static_cast<float>(std::sin(i * 0.05));
}

TEST(EnvelopeLevels, OnePointPerSliceScaledToTheTop) {
  kvtest::TempDir dir;
  std::vector<ZEnvelopePoint> out;
  // The check on a real file runs only where sox is installed; the generated buffers below need no
  // program.
  if (kvtest::HaveProgram("sox")) {
    // A real file: one second of a 440 Hz tone at 48 kHz.
    const std::string file = dir / "tone.wav";
    ASSERT_EQ(kvtest::RunProgram({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", "1", "sine",
                                  "440", "gain", "-6"}),
              0);
    ZSampleBuffer sample;
    LoadAudioFile(sample, ZString::FromUtf8(file));
    ASSERT_TRUE(AnalyseLevels(sample, 0.01, 0, 1, 0, 1, 0, 1, 1000, out));
    // The rate of 48000 times 0.01 makes slices of 480 frames, and 100 of them start before the
    // last frame, 47999.
    ASSERT_EQ(out.size(), 100u);
    // The last frame is L - 1, so the slices sit a hair beyond k / 100.
    for (size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k].x, k / 100.0, 1e-4);
    double top = 0;
    for (const ZEnvelopePoint& p : out) {
      top = std::max(top, p.y);
      EXPECT_GT(p.y, 0.95);
    }
    EXPECT_EQ(top, 1);
  }
  ZSampleBuffer tone, silence, slow;
  Tone(tone, 48000, 48000, 0.5f);
  Tone(silence, 48000, 4800, 0);
  Tone(slow, 4000, 40, 0.5f);
  // Wider ranges test the scaling on both axes: slice 50 starts at frame 24000, about halfway, so
  // its x is near 1 in 0 to 2, and its peak reaches the top.
  ASSERT_TRUE(AnalyseLevels(tone, 0.01, 0, 1, 0, 2, -1, 1, 1000, out));
  ASSERT_EQ(out.size(), 100u);
  EXPECT_NEAR(out[50].x, 1, 1e-4);
  EXPECT_NEAR(out[50].y, 1, 1e-3);
  // The cap: at most maxPoints.
  ASSERT_TRUE(AnalyseLevels(tone, 0.01, 0, 1, 0, 1, 0, 1, 7, out));
  // The tone would give 100 points, so the cap is what stops it at 7.
  EXPECT_EQ(out.size(), 7u);
  // End at or before Start: no points.
  ASSERT_TRUE(AnalyseLevels(tone, 0.01, 0.5, 0.5, 0, 1, 0, 1, 1000, out));
  EXPECT_TRUE(out.empty());
  // Silence lies at minY.
  ASSERT_TRUE(AnalyseLevels(silence, 0.01, 0, 1, 0, 1, 0.25, 1, 1000, out));
  ASSERT_EQ(out.size(), 10u);  // a file shorter than End: it ends at its last frame
  for (const ZEnvelopePoint& p : out) EXPECT_EQ(p.y, 0.25);
  // A window under one frame still advances.
  ASSERT_TRUE(AnalyseLevels(slow, 0.0001, 0, 1, 0, 1, 0, 1, 1000, out));
  // 4000 * 0.0001 rounds to 0 frames and is raised to 1. The 40 frames then give one point for
  // each start from 0 to 38, as the end falls on frame 39.
  EXPECT_EQ(out.size(), 39u);
  // A rate that is no positive number is refused.
  for (double rate : {0.0, -48000.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    ZSampleBuffer odd;
    // The buffer has a channel and 100 frames, so the rate alone can be the reason for the
    // refusal.
    Tone(odd, rate, 100, 0.5f);
    EXPECT_FALSE(AnalyseLevels(odd, 0.01, 0, 1, 0, 1, 0, 1, 1000, out)) << rate;
  }
}

}  // namespace

/*
 * Computes the basic and step tables once into static arrays and hands out read-only pointers to
 * their rows, with names and mix texts beside them. The arrays hold zeros until they are built, so
 * they are read through BasicShape and StepShape, which build them first. An index out of range
 * falls back to row 0, or to an empty text for a name. ZStepSequence::Render draws on the step
 * rows to write one period of steps into the caller's buffer.
 */
#include "siggen/shape_tables.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "siggen/shape_settings.h"
#include "text/formatter.h"
#include "param/param_value.h"

namespace {

// In the order of the rows BuildBasic fills. FormatShapeMixText takes entries i and i + 1 as the
// neighbours of a position, so names and rows must move together.
const char* const kBasicNames[kBasicShapeCount] = {
    "Exponential",     "Triangle", "Sine power 8",   "Sine power 4", "Sine square", "Sine",
    "Harmonics",       "More harmonics", "Disharmonics", "Sine square root", "Sine 4-root", "Rectangle",
    "Rect-saw",        "Saw",      "Noise",          "Mess"};

// Types 21 to 24 and 25 to 28 share their names, as do their mirrors, so a name alone does not
// identify a type.
const char* const kStepNames[kStepShapeCount] = {
    "Default",          "Linear up",         "Linear down",     "Sqr up",          "Sqr down",
    "4th up",           "4th down",          "SqrRoot up",      "SqrRoot down",    "1/4th up",
    "1/4th down",       "Sine up",           "Sine down",       "Step left smooth", "Step right smooth",
    "Step left",        "Step right",        "Saw",             "Saw down",        "Sine saw",
    "Sine saw down",    "Wobble 1",          "Wobble 2",        "Wobble 3",        "Wobble 4",
    "Wobble 1",         "Wobble 2",          "Wobble 3",        "Wobble 4",        "Wobble 1 mirror",
    "Wobble 2 mirror",  "Wobble 3 mirror",   "Wobble 4 mirror", "Wobble 1 mirror", "Wobble 2 mirror",
    "Wobble 3 mirror",  "Wobble 4 mirror"};

// One row more than there are names: the last is the hard rectangle.
float g_basicShapes[kBasicShapeCount + 1][kShapePoints];
float g_stepShapes[kStepShapeCount][kStepShapePoints];
std::once_flag g_shapesBuilt;

constexpr int32_t kHalf = kShapePoints / 2;

// The values 0..4096 from f (both ends 0), the second half their negation.
template <typename F>
void OddHalf(float* t, F f) {
  // f is not asked for 0 or 4096. Both are set to exactly 0 below, where sin(pi) in double would
  // leave a tiny remainder.
  for (int32_t i = 1; i < kHalf; ++i) t[i] = static_cast<float>(f(i));
  t[0] = t[kHalf] = 0;
  for (int32_t i = 1; i < kHalf; ++i) t[kHalf + i] = -t[i];
}

template <typename F>
void Whole(float* t, F f) {
  for (int32_t i = 0; i < kShapePoints; ++i) t[i] = static_cast<float>(f(i));
}

double HalfSine(int32_t i) {
  return std::sin(M_PI * i / kHalf);
}

void BuildBasic() {
  float(*t)[kShapePoints] = g_basicShapes;
  // Rises to 1 at point 2048 and falls back: points 1024 and 3072 both give 0.5.
  auto corner = [](int32_t i) { return (i < kHalf - i ? i : kHalf - i) / 2048.0; };
  OddHalf(t[0], [&](int32_t i) { return std::pow(corner(i), 4); });
  OddHalf(t[1], corner);
  OddHalf(t[2], [](int32_t i) { return std::pow(HalfSine(i), 8); });
  OddHalf(t[3], [](int32_t i) { return std::pow(HalfSine(i), 4); });
  OddHalf(t[4], [](int32_t i) { return std::pow(HalfSine(i), 2); });
  OddHalf(t[5], HalfSine);
  auto theta = [](int32_t i) { return 2 * M_PI * i / kShapePoints; };
  Whole(t[6], [&](int32_t i) {
    double a = theta(i);
    return 0.5 * std::sin(a) + 0.3 * std::sin(2 * a) + 0.1 * std::sin(4 * a);
  });
  Whole(t[7], [&](int32_t i) {
    double a = theta(i);
    return 0.5 * std::sin(a) + 0.3 * std::sin(2 * a) + 0.1 * std::sin(4 * a) + 0.05 * std::sin(8 * a) +
           0.02 * std::sin(16 * a);
  });
  Whole(t[8], [&](int32_t i) {
    double a = theta(i);
    // The partials at 1.1 to 1.4 times the frequency do not complete whole periods, so the fade
    // brings both ends to 0 and the period joins without a jump.
    double fade = i < 1024 ? i / 1023.0 : (i >= 7168 ? (8191 - i) / 1023.0 : 1.0);
    return (0.3 * std::sin(a) + 0.2 * std::sin(1.1 * a) + 0.2 * std::sin(1.2 * a) + 0.2 * std::sin(1.3 * a) +
            0.1 * std::sin(1.4 * a)) *
           fade;
  });
  OddHalf(t[9], [](int32_t i) { return std::sqrt(HalfSine(i)); });
  OddHalf(t[10], [](int32_t i) { return std::pow(HalfSine(i), 0.2); });
  // Rectangle: edges ramped over 16 points; the second half mirrors the first, so the
  // last point is 0 like the first.
  for (int32_t i = 0; i < kHalf; ++i) t[11][i] = 1;
  // k = 0 sets points 0 and 4095 to 0; k = 15 sets points 15 and 4080 to 1.
  for (int32_t k = 0; k < 16; ++k) t[11][k] = t[11][kHalf - 1 - k] = static_cast<float>(k / 15.0);
  for (int32_t k = 0; k < kHalf; ++k) t[11][kHalf + k] = -t[11][k];
  // Stays at 1 up to point 2048, crosses 0 at 4096, reaches -1 at 6144 and stays there.
  Whole(t[12], [](int32_t i) { return std::fmax(-1.0, std::fmin(1.0, 2 - i / 2048.0)); });
  Whole(t[13], [](int32_t i) { return 1 - i / 4096.0; });
  uint32_t state = 0;
  Whole(t[14], [&](int32_t) {
    // Each value depends on the one before, so this row relies on Whole calling in rising order
    // from a state of 0.
    state = state * 214013u + 2531011u;
    uint32_t r = (state >> 16) & 0x7FFF;
    if (r == 32767) r = 0;
    return r * 2 / 32767.0 - 1;
  });
  Whole(t[15], [](int32_t i) {
    // Depends on the index alone. The remainder 0..999999 maps to -1..0.999998.
    uint32_t h = (static_cast<uint32_t>(i) * 1111917978u) ^ 0xCCDD1122u;
    return (h % 1000000u) * 0.000002 - 1;
  });
  Whole(t[kHardRectangleShape], [](int32_t i) { return i < kHalf ? 1.0 : -1.0; });
}

void BuildSteps() {
  float(*t)[kStepShapePoints] = g_stepShapes;
  constexpr int32_t last = kStepShapePoints - 1;
  auto fill = [&](int32_t n, auto f) {
    // x is j / 1023, so the first point is exactly 0 and the last exactly 1.
    for (int32_t j = 0; j < kStepShapePoints; ++j) t[n][j] = static_cast<float>(f(j / double(last), j));
  };
  auto mirror = [&](int32_t n, int32_t of) {
    // Copies a finished row backwards, so the source must be filled before its mirror.
    for (int32_t j = 0; j < kStepShapePoints; ++j) t[n][j] = t[of][last - j];
  };
  auto frac = [](double y) { return y - std::floor(y); };
  fill(0, [](double, int32_t) { return 1.0; });
  fill(1, [](double x, int32_t) { return x; });
  fill(3, [](double x, int32_t) { return x * x; });
  fill(5, [](double x, int32_t) { return std::pow(x, 4); });
  fill(7, [](double x, int32_t) { return std::sqrt(x); });
  fill(9, [](double x, int32_t) { return std::pow(x, 0.25); });
  fill(11, [](double x, int32_t) { return 0.5 * std::sin(M_PI * x - M_PI / 2) + 0.5; });
  for (int32_t n = 2; n <= 12; n += 2) mirror(n, n - 1);
  fill(13, [](double x, int32_t) { return std::pow(0.5 * std::cos(M_PI * x - M_PI / 2) + 0.5, 8); });
  mirror(14, 13);
  fill(15, [](double, int32_t j) { return j <= 511 ? 0.0 : 1.0; });
  mirror(16, 15);
  fill(17, [](double x, int32_t) { return 1 - std::fabs(2 * x - 1); });
  fill(18, [](double x, int32_t) { return 1 - (1 - std::fabs(2 * x - 1)); });
  fill(19, [](double x, int32_t) { return 0.5 * std::sin(2 * M_PI * x - M_PI / 2) + 0.5; });
  fill(20, [](double x, int32_t) { return 1 - (0.5 * std::sin(2 * M_PI * x - M_PI / 2) + 0.5); });
  for (int32_t k = 1; k <= 4; ++k) {
    for (int32_t e = 0; e < 2; ++e) {
      const double power = e ? 0.625 : 1.6;
      // Gives 21 to 24 for the power 1.6 and 25 to 28 for 0.625; the mirrors land on 29 to 36.
      const int32_t n = 20 + k + 4 * e;
      // Kept apart because frac(1) is 0: the single ramp would end on 0 instead of 1.
      if (k == 1)
        fill(n, [&](double x, int32_t) { return std::pow(x, power); });
      else
        fill(n, [&](double x, int32_t) { return std::pow(frac(k * x), power) * (0.8 + 0.2 * x); });
      mirror(n + 8, n);
    }
  }
}

}  // namespace

void BuildShapeTables() {
  // Threads that arrive during the build wait here until both sets are complete.
  std::call_once(g_shapesBuilt, [] {
    BuildBasic();
    BuildSteps();
  });
}

const float* BasicShape(int32_t index) {
  BuildShapeTables();
  return g_basicShapes[index >= 0 && index <= kHardRectangleShape ? index : 0];
}

const float* StepShape(int32_t type) {
  BuildShapeTables();
  return g_stepShapes[type >= 0 && type < kStepShapeCount ? type : 0];
}

const char* BasicShapeName(int32_t index) {
  return index >= 0 && index < kBasicShapeCount ? kBasicNames[index] : "";
}

const char* StepShapeName(int32_t type) {
  return type >= 0 && type < kStepShapeCount ? kStepNames[type] : "";
}

ZString FormatShapeMixText(double position) {
  double x = position >= 0 ? (position < 15 ? position : 15) : 0;  // NaN reads as 0
  // Leaving here keeps i at 14 or less, so i + 1 below is still a valid name.
  if (x >= 15) return ZString(kBasicNames[15]);
  int32_t i = static_cast<int32_t>(std::floor(x));
  // Rounding can reach either end: 4.999 gives 100 and so the next name alone. Ties go to the even
  // number in the default rounding mode: 0.125 gives 12.5, then 12.
  int64_t p = static_cast<int64_t>(std::nearbyint((x - i) * 100));
  if (p == 0) return ZString(kBasicNames[i]);
  if (p == 100) return ZString(kBasicNames[i + 1]);
  ZString text;
  AssignFromFormatter(text, ZFormatter("{0}% {1}, {2}% {3}")
                                .ArgInt(100 - p)
                                .ArgString(ZString(kBasicNames[i]))
                                .ArgInt(p)
                                .ArgString(ZString(kBasicNames[i + 1])));
  return text;
}

void ZStepSequence::Render(const ZShapePart& part, const ZShapeSettings& settings, float* out, double depth) {
  // Preset values arrive unchecked: at most 32 steps, unknown shapes as the plain level.
  const int32_t count = part.stepItemCount < kMaxSteps ? part.stepItemCount : kMaxSteps;
  int32_t previous = 0;
  // A count of 0 or less skips the loop, with no division by it, and leaves out untouched.
  for (int32_t s = 0; s < count; ++s) {
    // Each end is taken from the whole period, so rounding does not add up: 3 steps end at 2730,
    // 5461 and 8192.
    const int32_t end = static_cast<int32_t>(std::trunc((s + 1) * double(kShapePoints) / count));
    const int32_t n = end - previous;
    if (n <= 0) continue;
    const double v = settings.stepValues[s] * depth;
    const int32_t type = part.stepTypes[s];
    float* o = out + previous;
    if (type <= 0 || type >= kStepShapeCount) {
      for (int32_t k = 0; k < n; ++k) o[k] = static_cast<float>(v);
    } else {
      const float* w = StepShape(type);
      for (int32_t k = 0; k < n; ++k) {
        // Stretches or thins the 1024 shape points to the step's length: for n = 4096, k = 100
        // reads point 25. As k < n, the index stays below 1024.
        const float wk = w[static_cast<uint32_t>(k) * 1024u / static_cast<uint32_t>(n)];
        // With the lowest base, the shape runs from -1 (at 0) to the level v (at 1); otherwise it
        // runs from 0 to v.
        o[k] = part.stepBaseLowest ? static_cast<float>((v + 1) * wk) - 1.0f : static_cast<float>(wk * v);
      }
    }
    previous = end;
  }
}

void ZShapePart::ResetToDefaults() {
  customShape.SetDefaultCustomShape();
  customSamplePresent = 0;
  std::memset(customSample, 0, sizeof customSample);
  stepItemCount = 8;
  std::memset(stepTypes, 0, sizeof stepTypes);
  stepBaseLowest = 1;
  stepQuantization = 1;
  fundamental = 1;
  transformEnable = 0;
  amplitudeTransformEnable = 0;
  transform.ResetToLine(0, 1);
  // The lower bounds drop to -1 first, so the range already holds the line's starting point.
  amplitudeTransform.minX = -1;
  amplitudeTransform.minY = -1;
  amplitudeTransform.ResetToLine(-1, 1);
}

namespace {
class ShapeMixText final : public ZShapeMixTextSource {
 public:
  ZString FormatShapeMix(double position) override { return FormatShapeMixText(position); }
};
}  // namespace

void RegisterShapeMixText() {
  // Static because the slot is given a pointer that must stay valid after this call returns.
  static ShapeMixText source;
  g_shapeMixTextSlot.Set(&source);
}

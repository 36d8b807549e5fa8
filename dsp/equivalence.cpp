/*
 * Compares two builds of the same kernel, slot by slot, on identical inputs and sorts each
 * differing element into allowed or failed. A table of cases says how to run each slot and which
 * rule its outputs obey; slots 72 and up start out strict and are then given fused references and
 * bounds in a second step. The comparison builds three equal sets of arrays, runs one build on
 * each of two and keeps the third untouched, so references can be computed from inputs that a
 * kernel may have overwritten. Counts, the largest distance and the first failure end up in a
 * DiffReport.
 */
#include "dsp/equivalence.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "dsp/kernel_builds_p.h"

namespace kvdsp {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Some kernels choose between the vector path and the C library block by block. The helpers below
// cut the input into blocks of this length to predict that choice, so it must equal the kernels'
// own block length.
constexpr int32_t kChunk = 256;

// Counts, starts (floats past a 64-byte boundary) and the values the table uses.
constexpr int32_t kCounts[] = {0,  -5, 1,  3,  4,  7,   8,   9,   15,  16,  17,
                               31, 32, 33, 63, 64, 65, 255, 256, 257, 300, 8192};
// The double arrays use the same numbers as counts of doubles, so start 3 is 12 bytes past the
// boundary for floats and 24 for doubles.
constexpr int32_t kStarts[] = {0, 1, 3, 7};

float NaNWithPayload(uint32_t payload, bool negative) {
  // Bit 0x00400000 makes the NaN quiet and also keeps payload 0 from encoding an infinity. Only
  // the low 22 payload bits are kept: payload 1 with the sign set gives 0xFFC00001.
  return std::bit_cast<float>((negative ? 0xFF800000u : 0x7F800000u) | 0x00400000u | (payload & 0x3FFFFFu));
}

// Input pattern: ordinary values of both signs with the special ones spread over
// blocks, groups and tails. `kind` 0: everything; 1: positive ordinary values (whole
// chunks on the vector paths of the logarithm and the power); 2: a NaN at index 40.
float InputValue(int32_t i, int seed, int kind) {
  static const float kSpecial[] = {0.0f,  -0.0f,  1e-40f, -1e-40f, NaNWithPayload(0x123, false),
                                   NaNWithPayload(1, true), kInf, -kInf, 87.3f, -87.3f, 708.39f,
                                   8192.0f, 8193.0f, 1e6f, 1.69e9f, 1e30f, 88.0f, -90.0f, 2e9f};
  // Unsigned arithmetic wraps, so this hash is defined for every index and gives the same value on
  // each run. That repeatability is what lets separately built arrays hold equal inputs.
  uint32_t h = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(seed) * 40503u;
  // Lies between 0 and 20010 / 997, about 20.07. Kind 1 shifts it to stay above zero, and kind 2
  // centres it near zero.
  float plain = static_cast<float>(h % 20011u) / 997.0f;
  if (kind == 1) return 0.001f + plain;
  if (kind == 2) return i == 40 ? NaNWithPayload(7, false) : plain - 10.0f;
  // The table has 19 entries out of 61 possible values of k, so a little under a third of the
  // elements are special. Element 0 with seed 1 has h = 40503, whose upper half is 0, and takes
  // 0.0; with seed 2 the upper half is 1 and it takes -0.0.
  int k = static_cast<int>((h >> 16) % 61u);
  if (k < static_cast<int>(std::size(kSpecial))) return kSpecial[k];
  return (h & 1) ? plain - 10.0f : plain * 3.0f;
}

// One case's arrays, each at its start past a 64-byte boundary, with room for pairs.
struct Buffers {
  // Owns the memory; the pointers below point into it. A copied Buffers would keep pointers into
  // the source's vectors, so each use constructs its own.
  std::vector<float> store[6];
  float* a;
  float* b;
  float* c;
  float* out0;
  float* out1;
  float* out2;
  std::vector<double> dstore[4];
  double* da;
  double* db;
  double* dout0;
  double* dout1;
  // The count handed to the kernel, which may be negative; N() gives the number of elements to
  // compare.
  int32_t count;
  double scalar = 0;  // a kernel's result, as a double
  // Fills all arrays, outputs included. Kernels that accumulate read their destination, and
  // elements a kernel leaves alone must be equal in both runs, so the outputs need the same
  // starting values too.
  Buffers(int32_t n, int32_t start, int kind) : count(n) {
    // Twice the count leaves room for pairs, and the 64 extra elements cover reads around the ends
    // as well as an empty or negative count.
    size_t dsize = static_cast<size_t>(std::max(n, 0)) * 2 + 64;
    double* d[4];
    for (int k = 0; k < 4; ++k) {
      dstore[k].assign(dsize + 8, 0.0);
      uintptr_t base = reinterpret_cast<uintptr_t>(dstore[k].data());
      // Rounding up to 64 bytes can skip up to 7 doubles and start up to 7 more. The fill loop
      // stops 8 short of dsize and the vector holds 8 beyond it, so the last write stays inside.
      d[k] = reinterpret_cast<double*>((base + 63) & ~uintptr_t{63}) + start;
      // The float pattern, with low bits of its own so double rounding shows.
      for (size_t i = 0; i + 8 < dsize; ++i)
        d[k][i] = InputValue(static_cast<int32_t>(i), k + 11, k < 2 ? kind : 0) * (1.0 + 0x1p-40 * (i % 7));
    }
    da = d[0], db = d[1], dout0 = d[2], dout1 = d[3];
    size_t size = static_cast<size_t>(std::max(n, 0)) * 2 + 64;
    float* p[6];
    for (int k = 0; k < 6; ++k) {
      store[k].assign(size + 16, 0.0f);
      uintptr_t base = reinterpret_cast<uintptr_t>(store[k].data());
      p[k] = reinterpret_cast<float*>((base + 63) & ~uintptr_t{63}) + start;
      // Only the three input arrays follow `kind`; the outputs always get the general pattern. The
      // seed differs per array, so a kernel that mixes up two sources gives different results.
      for (size_t i = 0; i + 16 < size; ++i) p[k][i] = InputValue(static_cast<int32_t>(i), k + 1, k < 3 ? kind : 0);
    }
    a = p[0], b = p[1], c = p[2], out0 = p[3], out1 = p[4], out2 = p[5];
  }
};

// How an element of a wide build relates to the baseline's.
enum class Rule {
  kSame,        // bit-exact
  kZeroSign,    // bit-exact but for the sign of a zero
  kFused,       // bit-exact against the fused reference
  kVector,      // within the vector function's bound (tails bit-exact)
};

// An output array: floats at p, or doubles at d.
struct Output {
  // The comparison looks at d first: a non-null d means n doubles, otherwise p holds n floats.
  const float* p;
  int32_t n;
  const double* d = nullptr;
};

struct SlotCase {
  // Key of the case; a slot appears once in the joined table.
  int32_t slot;
  Rule rule;
  int kinds;  // input kinds to run: bit 0 general, bit 1 positive, bit 2 NaN at 40
  // Runs the kernel, returns its outputs (the scalar result goes to Buffers::scalar).
  std::function<std::vector<Output>(const BuildFunctions&, Buffers&)> run;
  // The fused reference of output o element i, for kFused.
  std::function<float(const Buffers&, int o, int32_t i)> fused = nullptr;
  // Counterpart of fused for slots whose outputs are doubles. Both receive the untouched input,
  // never the arrays the kernel ran on.
  std::function<double(const Buffers&, int o, int32_t i)> fusedDouble = nullptr;
  // Curves with vector functions: elements of whole groups of vectorGroup came from
  // the vector steps and must pass bound; the rest match the fused reference.
  int32_t vectorGroup = 0;
  // Called only for elements whose bits differ from the baseline's, which arrive as want.
  // vectorGroup must be set together with it, because the comparison takes the count modulo
  // vectorGroup.
  std::function<bool(const Buffers&, int32_t i, double got, double want)> bound = nullptr;
};

int32_t N(const Buffers& b) {
  // A count of -5 must behave like 0: the kernel still gets -5, but there are no elements to
  // compare.
  return std::max(b.count, 0);
}

// Parameter blocks of the curve kernels' cases, in the layouts of dsp/curve_params.h,
// and the evenly spaced forms' start and step.
const double kLinearParams[] = {9, 0.25, -1.5};
const double kQuadraticParams[] = {0.7, -0.3, 0.1};
const double kBezierParams[] = {0.2, 1.3, -0.4, 0, 0, 0.1, 4.05, 0.8, 1.25};
const double kCubicParams[] = {0.03, -0.12, 0.5, 0.25};
const double kQuarticParams[] = {-0.4, 0.011, -0.06, 0.3, 0.9, -0.2};
// Six values for the piece below the split, six for the piece from it on, and the split 0.9 last.
// The two-piece power curve is laid out the same way.
const double kTwoPieceQuarticParams[] = {-0.2,  0.005, -0.011, 0.7, 2.0,  0.1, -0.9,
                                         0.003, 0.02,  -0.4,   1.5, -0.6, 0.9};
const double kPowerParams[] = {3.3, 0.07, 0.1, 0.4, 2.2, 1 / 2.2};
const double kTwoPiecePowerParams[] = {3.3,  0.1, 0.1,  0.4, 2.2, 1 / 2.2, -0.9,
                                       0.05, 0.5, -0.3, 0.6, 1.3, 0.9};
const double kStairsParams[] = {9, 0.35, 0.2, 0, 3.3, 0.3};
const double kPulsesParams[] = {9, 0.35, 0.2, -0.7, 0, 4.1};
const double kSawParams[] = {9, 0.35, 0.2, 0.9, 2.7};
const double kTrianglesParams[] = {9, 0.35, 0.2, 0.9, 0, 2.7};
const double kSinesParams[] = {9, 0.35, 0.2, 0.6, 0, 5.3};
const double kBellParams[] = {9, -0.6, 0.35, 0.8};
// From -3.1 the longest count, 8192, reaches about 109.1, so the evenly spaced cases cross zero
// and pass the two-piece split at 0.9.
constexpr double kX0 = -3.1, kDx = 0.0137;

// Slots 72 to 136: the curves, the double operations, the resamplers and the scrambler.
// The running double positions of the evenly spaced cases, x0 first.
double RunningPosition(double x0, int32_t i) {
  // Adds the step i times instead of computing x0 + i * kDx, because the rounding errors of the
  // running sum are part of the expected value. Each call costs i additions; references are only
  // evaluated for elements whose bits differ.
  double x = x0;
  for (int32_t k = 0; k < i; ++k) x = x + kDx;
  return x;
}

// The fused formulas of the wide builds, for the references of their slots.

// Element i of the resampler's case (start 0.3, step 0.77, limit count - 8) by the wide
// builds' single-position form; tail says whether it is among the last (read count
// mod 4) positions, which take that form.
float FusedResampleRead(const Buffers& b, int32_t i, bool* tail) {
  // Positions are fixed point with 32 fraction bits, so a start of 0.3 becomes 1288490188 and
  // advancing is exact integer addition.
  const int64_t start = static_cast<int64_t>(0.3 * 4294967296.0), step = static_cast<int64_t>(0.77 * 4294967296.0);
  const int64_t end = static_cast<int64_t>(std::max(b.count - 8, 0)) << 32;
  // Counts the positions that are read at all, limited by the output count and by the end. For
  // count 15 the end is 7: positions 0.3 + 0.77 * i stay within it up to i = 8, so read is 9 and
  // only element 8, 9 mod 4 = 1, is in the tail.
  int32_t read = 0;
  while (read < b.count && start + read * step <= end) ++read;
  *tail = i < read && i >= read - read % 4;
  if (!*tail) return 0.0f;
  int64_t p = start + i * step;
  // The kernel's source starts at b.a + 4, so b.a + 3 makes s[0] the point before the position,
  // s[1] the point at or below it, and s[2] and s[3] the two after.
  const float* s = b.a + 3 + (p >> 32);
  // Narrowing to 32 bits drops the whole part and leaves the fraction. Element 8 of the count 15
  // case sits at about 6.46, so f is about 0.46.
  float f = static_cast<float>(static_cast<uint32_t>(p)) * 0x1p-32f;
  // Coefficients of a cubic through s[1] at f = 0 and s[2] at f = 1, with the outer points shaping
  // the slopes. Which product is fused and which is rounded first decides the last bit, so the
  // grouping here and in the return must stay as it is.
  float a3 = (s[3] + std::fma(s[1] - s[2], 3.0f, -s[0])) * 0.5f;
  float a2 = ((s[2] * 2.0f) + s[0]) - std::fma(s[1], 5.0f, s[3]) * 0.5f;
  float a1 = (s[2] - s[0]) * 0.5f;
  float g = f * f;
  return std::fma(a1, f, std::fma(g * a3, f, g * a2)) + s[1];
}
template <typename A>
A FusedQuadratic(const double* p, A x) {
  // The parameters are narrowed before any arithmetic, so the float instance rounds them once and
  // computes wholly in float. Only the product with a is fused; b * x is rounded first and c is
  // added with a rounding of its own.
  A a = static_cast<A>(p[0]), b = static_cast<A>(p[1]), c = static_cast<A>(p[2]);
  return std::fma(x * x, a, b * x) + c;
}
double FusedBezier(const double* p, double x) {
  // Inverts a quadratic for t and then evaluates a second one at t. A negative or NaN q becomes 0:
  // x = -6 gives q = 4.05 - 4.8 = -0.75, so t is p[5] = 0.1 and the result is about 0.002 + 0.13 -
  // 0.4 = -0.268.
  double q = std::fma(x, p[7], p[6]);
  double t = std::fma(std::sqrt(q > 0 ? q : 0), p[8], p[5]);
  return std::fma(t * t, p[0], p[1] * t) + p[2];
}
double FusedCubic(const double* p, double x) {
  // p[0] to p[3] are the coefficients from x cubed down to the constant. The cubic and square
  // terms are joined first, the linear term is fused on top, and the constant is added last.
  return std::fma(p[2], x, std::fma(x, (p[0] * x) * x, (p[1] * x) * x)) + p[3];
}
double FusedQuarticOfU(const double* p, double u) {
  // Takes u already shifted by p[0], since the evenly spaced form runs u itself. The sum grows
  // from the fourth power downwards, with one fused step per added term.
  double s = std::fma(u, ((p[1] * u) * u) * u, ((p[2] * u) * u) * u);
  s = std::fma(p[3] * u, u, s);
  return std::fma(p[4], u, s) + p[5];
}
double FusedTwoPieceQuartic(const double* p, double x) {
  // The split itself belongs to the second piece, and so does a NaN, because the comparison is
  // false for it. Each piece has its own shift in q[0].
  const double* q = p[12] > x ? p : p + 6;
  double u = x + q[0], d = u * u;
  double s = std::fma(d, q[1] * d, (q[2] * u) * d);
  s = std::fma(d, q[3], s);
  return std::fma(u, q[4], s) + q[5];
}
template <typename A>
A FusedSaw(const double* p, A x) {
  // h - floor(h) lies in the unit interval for negative h as well: x = 0.25 gives h = -0.27, a
  // fraction of 0.73 and a result of 0.2 + 0.9 * 0.73 = 0.857.
  A h = (x - static_cast<A>(p[1])) * static_cast<A>(p[4]);
  return std::fma(h - std::floor(h), static_cast<A>(p[3]), static_cast<A>(p[2]));
}
template <typename A>
A FusedTriangles(const double* p, A x) {
  // 1 - |2f - 1| rises from 0 at f = 0 to 1 at f = 0.5 and falls back, so the result runs from
  // p[2] to p[2] + p[3]. The inner product is fused as well as the final one.
  A g = (x - static_cast<A>(p[1])) * static_cast<A>(p[5]);
  A f = g - std::floor(g);
  return std::fma(A(1) - std::fabs(std::fma(A(2), f, A(-1))), static_cast<A>(p[3]), static_cast<A>(p[2]));
}

template <typename A>
A FusedPower(const double* p, A x) {
  // Maps negative values and NaN to 0, since v > 0 is false for both. A NaN position therefore
  // gives u = 0, b = 1 and the curve's lower value p[2]. Where u exceeds 1 the second clamp makes
  // b 0, and the result is p[2] + p[3].
  auto low = [](A v) { return v > A(0) ? v : A(0); };
  A u = low((x + static_cast<A>(p[0])) * static_cast<A>(p[1]));
  A b = std::pow(low(A(1) - std::pow(u, static_cast<A>(p[4]))), static_cast<A>(p[5]));
  return std::fma(A(1) - b, static_cast<A>(p[3]), static_cast<A>(p[2]));
}
template <typename A>
A FusedStairs(const double* p, A x) {
  A v = (x - static_cast<A>(p[1])) * static_cast<A>(p[4]);
  // Converting a NaN or an out-of-range value to int32_t is undefined in C++, so those cases are
  // given INT32_MIN explicitly, as the x86 conversion instructions return. In float the lower
  // limit rounds to -2^31, which excludes that value itself but yields the same INT32_MIN.
  // Truncation is toward zero: x = -3.1 gives v = -11.385 and k = -11.
  int32_t k = v > A(-2147483649.0) && v < A(2147483648.0) ? static_cast<int32_t>(v) : INT32_MIN;
  return std::fma(static_cast<A>(k), static_cast<A>(p[5]), static_cast<A>(p[2]));
}
template <typename A>
A FusedSines(const double* p, A x) {
  // The quarter-turn shift puts a minimum at x = p[1]: there t is -pi / 2 and the result is 0.2 -
  // 0.6 = -0.4. Product and shift are rounded separately; only the final scaling is fused.
  A t = (x - static_cast<A>(p[1])) * static_cast<A>(p[5]) + static_cast<A>(-1.5707963267948966);
  return std::fma(std::sin(t), static_cast<A>(p[3]), static_cast<A>(p[2]));
}

using FloatRef = std::function<float(const Buffers&, int, int32_t)>;
using DoubleRef = std::function<double(const Buffers&, int, int32_t)>;

// The four references of one curve from its double formula: the evenly spaced and
// "at" forms in double, and in float rounded at the store (positions widened).
struct CurveRefs {
  // A reference for an evenly spaced form ignores the input arrays and works from the index alone.
  FloatRef evenF, atF;
  DoubleRef evenD, atD;
};
template <typename F>
CurveRefs InDouble(F f) {
  // f is captured by copy, since the references outlive this call inside the case table. The float
  // results are narrowed once, after all the arithmetic.
  return {[f](const Buffers&, int, int32_t i) { return static_cast<float>(f(RunningPosition(kX0, i))); },
          [f](const Buffers& b, int, int32_t i) { return static_cast<float>(f(static_cast<double>(b.a[i]))); },
          [f](const Buffers&, int, int32_t i) { return f(RunningPosition(kX0, i)); },
          [f](const Buffers& b, int, int32_t i) { return f(b.da[i]); }};
}
// Float arithmetic on positions rounded to float.
template <typename FF, typename FD>
CurveRefs InFloat(FF ff, FD fd) {
  // Takes two callables because float and double arithmetic need separate instances of the
  // formula. The running position is still summed in double and rounded to float only when used;
  // summing in float would drift away from the kernels.
  return {[ff](const Buffers&, int, int32_t i) { return ff(static_cast<float>(RunningPosition(kX0, i))); },
          [ff](const Buffers& b, int, int32_t i) { return ff(b.a[i]); },
          [fd](const Buffers&, int, int32_t i) { return fd(RunningPosition(kX0, i)); },
          [fd](const Buffers& b, int, int32_t i) { return fd(b.da[i]); }};
}

// Declared ahead because the bounds below need it before its definition.
double UlpDistance(double got, double want);

void AddFusedReferences(std::vector<SlotCase>& cases) {
  // Replaces a slot's strict rule. The references are moved into the case, so this relies on each
  // slot occurring once: a second match would receive empty functions.
  auto set = [&](int32_t slot, FloatRef f, DoubleRef d) {
    for (SlotCase& c : cases) {
      if (c.slot != slot) continue;
      c.rule = Rule::kFused;
      c.fused = std::move(f);
      c.fusedDouble = std::move(d);
    }
  };
  // Gives a curve's references to its four slots. A double slot is 35 above its float twin, for
  // example 74 and 109, and an evenSlot of -1 marks a curve with no evenly spaced form.
  auto curve = [&](int32_t evenSlot, int32_t atSlot, const CurveRefs& r) {
    if (evenSlot >= 0) {
      set(evenSlot, r.evenF, nullptr);
      set(evenSlot + 35, nullptr, r.evenD);
    }
    set(atSlot, r.atF, nullptr);
    set(atSlot + 35, nullptr, r.atD);
  };
  // The straight line: only the start value is fused, then the running sum.
  auto linear = [](int32_t i) {
    // This kernel runs a sum of values, not of positions: it starts at -3.1 * -1.5 + 0.25 = 4.9
    // and adds 0.0137 * -1.5 = -0.02055 each time. Evaluating the line at each running position
    // would round differently.
    const double s = kLinearParams[2];
    double v = std::fma(kX0, s, kLinearParams[1]);
    const double d = kDx * s;
    for (int32_t k = 0; k < i; ++k) v = v + d;
    return v;
  };
  set(72, [=](const Buffers&, int, int32_t i) { return static_cast<float>(linear(i)); }, nullptr);
  set(107, nullptr, [=](const Buffers&, int, int32_t i) { return linear(i); });
  curve(74, 75,
        InFloat([](float x) { return FusedQuadratic(kQuadraticParams, x); },
                [](double x) { return FusedQuadratic(kQuadraticParams, x); }));
  curve(76, 77, InDouble([](double x) { return FusedBezier(kBezierParams, x); }));
  curve(78, 79, InDouble([](double x) { return FusedCubic(kCubicParams, x); }));
  // The evenly spaced quartic runs u itself from x0 + shift.
  CurveRefs quartic = InDouble([](double x) { return FusedQuarticOfU(kQuarticParams, x + kQuarticParams[0]); });
  // Starts the running sum at -3.1 - 0.4 = -3.5. Adding the shift to each finished position
  // instead would round once more per element and miss the kernel's bits.
  quartic.evenF = [](const Buffers&, int, int32_t i) {
    return static_cast<float>(FusedQuarticOfU(kQuarticParams, RunningPosition(kX0 + kQuarticParams[0], i)));
  };
  quartic.evenD = [](const Buffers&, int, int32_t i) {
    return FusedQuarticOfU(kQuarticParams, RunningPosition(kX0 + kQuarticParams[0], i));
  };
  curve(80, 81, quartic);
  curve(-1, 82, InDouble([](double x) { return FusedTwoPieceQuartic(kTwoPieceQuarticParams, x); }));
  curve(90, 91,
        InFloat([](float x) { return FusedSaw(kSawParams, x); }, [](double x) { return FusedSaw(kSawParams, x); }));
  curve(92, 93,
        InFloat([](float x) { return FusedTriangles(kTrianglesParams, x); },
                [](double x) { return FusedTriangles(kTrianglesParams, x); }));
  // Power and sines: vector functions in whole groups, the fused final step after them.
  auto vectorCurve = [&](int32_t evenSlot, const CurveRefs& r, std::function<bool(double, double, double)> bound) {
    // Must come first: it installs the references but also sets the fused rule, which the loop
    // then replaces with the vector rule. The references stay in use for the tail elements.
    curve(evenSlot, evenSlot + 1, r);
    for (SlotCase& c : cases) {
      bool isFloat = c.slot == evenSlot || c.slot == evenSlot + 1;
      if (!isFloat && c.slot != evenSlot + 35 && c.slot != evenSlot + 36) continue;
      bool even = c.slot == evenSlot || c.slot == evenSlot + 35;
      c.rule = Rule::kVector;
      c.vectorGroup = isFloat ? 4 : 2;
      // Rebuilds the position the element was computed at, narrowed to float where the kernel
      // works in float, and passes it to the curve's own bound. Two NaNs are accepted for every
      // curve that comes through here.
      c.bound = [=](const Buffers& b, int32_t i, double got, double want) {
        double x = even ? (isFloat ? static_cast<float>(RunningPosition(kX0, i)) : RunningPosition(kX0, i))
                        : (isFloat ? b.a[i] : b.da[i]);
        return bound(x, got, want) || (std::isnan(got) && std::isnan(want));
      };
    }
  };
  // Ramp-first: positions the ramp wrote, rounded to float in the float kernels.
  CurveRefs power = InFloat([](float x) { return FusedPower(kPowerParams, x); },
                            [](double x) { return FusedPower(kPowerParams, x); });
  // A NaN position stays NaN in the AVX-512 build's vector lanes.
  vectorCurve(83, power, [](double x, double got, double want) {
    // The tolerance is relative to the curve's upper value: 4e-6 * (0.1 + 0.4) = 2e-6.
    return std::fabs(got - want) <= 4e-6 * (kPowerParams[2] + kPowerParams[3]) || (std::isnan(x) && std::isnan(got));
  });
  CurveRefs sines = InFloat([](float x) { return FusedSines(kSinesParams, x); },
                            [](double x) { return FusedSines(kSinesParams, x); });
  vectorCurve(94, sines, [](double x, double got, double want) {
    const double centre = kSinesParams[2], half = kSinesParams[3];
    // Size of the sine's argument without the quarter-turn shift. Evenly spaced positions end near
    // 109 and stay below 600, so the looser far bound is only reached through inputs such as 1e6.
    double t = std::fabs((x - kSinesParams[1]) * kSinesParams[5]);
    if (!std::isfinite(t)) return true;  // positions are finite in every use
    if (t <= 8192) return std::fabs(got - want) <= 4e-6 * (centre + half);
    return std::fabs(got - centre) <= half * (1 + 1e-6);  // far arguments: some sine, 0 from 1.69e9
  });
  // The two-piece power curve: each lane takes its own piece, the double power
  // function's bound before the float kernel's rounding.
  curve(-1, 85, InDouble([](double x) {
          // Selects the piece per position, with the split and NaN going to the second one, then
          // reuses the one-piece formula on that piece's six values.
          const double* p = kTwoPiecePowerParams;
          return FusedPower(p[12] > x ? p : p + 6, x);
        }));
  for (SlotCase& c : cases) {
    if (c.slot != 85 && c.slot != 120) continue;
    bool isFloat = c.slot == 85;
    c.rule = Rule::kVector;
    c.vectorGroup = isFloat ? 4 : 2;
    // Absolute limits suit both pieces because their values stay between about 0.1 and 0.5. A NaN
    // position may also stay NaN where the baseline gives a number.
    c.bound = [=](const Buffers& b, int32_t i, double got, double want) {
      double x = isFloat ? b.a[i] : b.da[i];
      return std::fabs(got - want) <= (isFloat ? 1.2e-7 : 1e-14) || (std::isnan(got) && std::isnan(want)) ||
             (std::isnan(x) && std::isnan(got));
    };
  }
  // Stairs: the blocks as the baseline, the last elements fused.
  CurveRefs stairs = InFloat([](float x) { return FusedStairs(kStairsParams, x); },
                             [](double x) { return FusedStairs(kStairsParams, x); });
  // A bound that is always false means that whole groups must match the baseline's bits, since it
  // is only asked about elements that differ. Just the leftover elements may take the fused form
  // instead.
  vectorCurve(86, stairs, [](double, double, double) { return false; });
  // The exponential: pairs through the vector function, a last odd element exact.
  for (SlotCase& c : cases) {
    if (c.slot != 105) continue;
    c.rule = Rule::kVector;
    c.vectorGroup = 2;
    c.fusedDouble = [](const Buffers& b, int, int32_t i) { return std::exp(b.da[i]); };
    c.bound = [](const Buffers& b, int32_t i, double got, double want) {
      double x = b.da[i];
      // Where the true result would approach the subnormal range the vector function returns zero,
      // so a distance in units would be meaningless there.
      if (x <= -708.39) return got == 0.0;  // no subnormal results
      // Above 708 the value is the square of exp(x / 2), and squaring doubles the relative error,
      // hence twice the allowance.
      return UlpDistance(got, want) <= (x > 708 ? 4 : 2);
    };
  }
  // Sine and cosine: blocks of 4 through the vector reduction, the rest exact; near a
  // zero of either the error is absolute.
  for (SlotCase& c : cases) {
    if (c.slot != 106) continue;
    c.rule = Rule::kVector;
    c.vectorGroup = 4;
    c.fusedDouble = [](const Buffers& b, int o, int32_t i) { return o == 0 ? std::sin(b.da[i]) : std::cos(b.da[i]); };
    c.bound = [](const Buffers&, int32_t, double got, double want) {
      // Near a zero of the sine or cosine one unit of the tiny result is far smaller than the
      // reduction's error, so 2^-54 is accepted as well.
      return UlpDistance(got, want) <= 2 || std::fabs(got - want) <= 0x1p-54;
    };
  }
  // The resampler: blocks as the baseline, the last (read count mod 4) positions fused.
  for (SlotCase& c : cases) {
    if (c.slot != 134) continue;
    // The rule itself stays strict; setting a bound is enough to bring the comparison here. Its
    // groups are counted on the output length while the fused tail depends on the read count. With
    // count 15 element 8 is a tail position yet lies below the group limit of 12, so the bound has
    // to recognise the tail too.
    c.vectorGroup = 4;
    c.fused = [](const Buffers& b, int, int32_t i) {
      bool tail = false;
      float v = FusedResampleRead(b, i, &tail);
      // An element outside the tail has no fused form; 0 is only a placeholder for it.
      return tail ? v : 0.0f;
    };
    c.bound = [](const Buffers& b, int32_t i, double got, double) {
      bool tail = false;
      float v = FusedResampleRead(b, i, &tail);
      float g = static_cast<float>(got);
      return tail && (std::bit_cast<uint32_t>(v) == std::bit_cast<uint32_t>(g) || (std::isnan(v) && std::isnan(g)));
    };
  }
  set(100, nullptr, [](const Buffers& b, int, int32_t i) { return std::fma(b.da[i], 3.3, 0.1); });
  set(101, nullptr, [](const Buffers& b, int, int32_t e) {
    // e & ~1 and e | 1 give both components of the vector that holds element e: 6 and 7 each
    // select the pair (6, 7).
    double x = b.da[e & ~1], y = b.da[e | 1];
    double m = std::fma(x, x, y * y);
    m = m > 1e-10 ? m : 1e-10;  // a NaN takes the floor too
    return b.da[e] * (1.0 / std::sqrt(m));
  });
}

std::vector<SlotCase> LaterCases() {
  using V = std::vector<Output>;
  // Bit masks of input kinds: g runs only the general pattern, while `all` adds the positive one
  // and the lone NaN.
  const int g = 1, all = 7;
  std::vector<SlotCase> cases = {
      {72, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderLinearFloat(kLinearParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {73, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderLinearAtFloat(kLinearParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {74, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuadraticFloat(kQuadraticParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {75, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuadraticAtFloat(kQuadraticParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {76, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderBezierFloat(kBezierParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {77, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderBezierAtFloat(kBezierParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {78, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderCubicFloat(kCubicParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {79, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderCubicAtFloat(kCubicParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {80, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuarticFloat(kQuarticParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {81, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuarticAtFloat(kQuarticParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {82, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTwoPieceQuarticAtFloat(kTwoPieceQuarticParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {83, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPowerCurveFloat(kPowerParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {84, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPowerCurveAtFloat(kPowerParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {85, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTwoPiecePowerCurveAtFloat(kTwoPiecePowerParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {86, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderStairsFloat(kStairsParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {87, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderStairsAtFloat(kStairsParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {88, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPulsesFloat(kPulsesParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {89, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPulsesAtFloat(kPulsesParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {90, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSawFloat(kSawParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {91, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSawAtFloat(kSawParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {92, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTrianglesFloat(kTrianglesParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {93, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTrianglesAtFloat(kTrianglesParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {94, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSinesFloat(kSinesParams, b.out0, kX0, kDx, b.count);
         return V{{b.out0, N(b)}};
       }},
      {95, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSinesAtFloat(kSinesParams, b.out0, b.a, b.count);
         return V{{b.out0, N(b)}};
       }},
      {96, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // Adds onto b.b, which is therefore input and output at once. Both runs start from equal
         // contents, so the sums are comparable.
         k.AddBellFloat(kBellParams, b.b, kX0, kDx, b.count);
         return V{{b.b, N(b)}};
       }},
      {97, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.AddBellAtFloat(kBellParams, b.b, b.a, b.count);
         return V{{b.b, N(b)}};
       }},
      {98, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         b.scalar = k.FillRampDouble(b.dout0, b.count, 0.1, 0.37);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {99, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.ScaleDouble(b.dout0, b.da, b.count, 0.7);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {100, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.ScaleOffsetDouble(b.dout0, b.da, b.count, 3.3, 0.1);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {101, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // The count is in vectors, so twice as many doubles are written and compared.
         k.NormalizeVec2Double(b.dout0, b.da, b.count);
         return V{{nullptr, 2 * N(b), b.dout0}};
       }},
      {102, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.PerpendicularVec2Double(b.dout0, b.da, b.count);
         return V{{nullptr, 2 * N(b), b.dout0}};
       }},
      {103, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.FourthPowerDouble(b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {104, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.MultiplyDouble(b.dout0, b.da, b.db, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {105, Rule::kSame, all,
       [](auto& k, Buffers& b) {
         k.ExpDouble(b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {106, Rule::kSame, all,
       [](auto& k, Buffers& b) {
         k.SinCosDouble(b.dout0, b.dout1, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}, {nullptr, N(b), b.dout1}};
       }},
      {107, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderLinearDouble(kLinearParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {108, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderLinearAtDouble(kLinearParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {109, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuadraticDouble(kQuadraticParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {110, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuadraticAtDouble(kQuadraticParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {111, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderBezierDouble(kBezierParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {112, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderBezierAtDouble(kBezierParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {113, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderCubicDouble(kCubicParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {114, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderCubicAtDouble(kCubicParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {115, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuarticDouble(kQuarticParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {116, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderQuarticAtDouble(kQuarticParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {117, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTwoPieceQuarticAtDouble(kTwoPieceQuarticParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {118, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPowerCurveDouble(kPowerParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {119, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPowerCurveAtDouble(kPowerParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {120, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTwoPiecePowerCurveAtDouble(kTwoPiecePowerParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {121, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderStairsDouble(kStairsParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {122, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderStairsAtDouble(kStairsParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {123, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPulsesDouble(kPulsesParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {124, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderPulsesAtDouble(kPulsesParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {125, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSawDouble(kSawParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {126, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSawAtDouble(kSawParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {127, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTrianglesDouble(kTrianglesParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {128, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderTrianglesAtDouble(kTrianglesParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {129, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSinesDouble(kSinesParams, b.dout0, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {130, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.RenderSinesAtDouble(kSinesParams, b.dout0, b.da, b.count);
         return V{{nullptr, N(b), b.dout0}};
       }},
      {131, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.AddBellDouble(kBellParams, b.db, kX0, kDx, b.count);
         return V{{nullptr, N(b), b.db}};
       }},
      {132, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.AddBellAtDouble(kBellParams, b.db, b.da, b.count);
         return V{{nullptr, N(b), b.db}};
       }},
      {133, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // Fixed-point positions, carried as the bits of doubles.
         int32_t written = 0;
         // The kernel writes 64-bit integers, which cannot go straight into a double array, so
         // they get a buffer of their own.
         std::vector<int64_t> fixed(static_cast<size_t>(N(b)));
         b.scalar = static_cast<double>(k.FillPositionRampFixed(
             fixed.data(), b.count, -(int64_t{3} << 32), int64_t{0x1234567}, int64_t{1} << 40, &written));
         // Folds the number of positions written into the returned value, so one scalar comparison
         // covers both.
         b.scalar += written;
         // Copying the bytes keeps every integer intact for the bitwise comparison, where a
         // conversion to double could round. The guard avoids a memcpy from an empty vector's
         // pointer, which may be null.
         if (!fixed.empty()) std::memcpy(b.dout0, fixed.data(), fixed.size() * sizeof(int64_t));
         return V{{nullptr, N(b), b.dout0}};
       }},
      {134, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // The reader looks one point before the source and two past its limit.
         k.ResampleCubicFloat(b.out0, b.count, b.a + 4, std::max(N(b) - 8, 0), 0.3, 0.77);
         return V{{b.out0, N(b)}};
       }},
      {135, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // Both runs must start from the same state, which the kernel updates through the pointer.
         uint8_t state = 0x5A;
         // Puts the final state above the returned value in one scalar, so a difference in either
         // shows unless the two cancel. The bytes of the float array are scrambled in place.
         b.scalar = k.ScrambleBytes(reinterpret_cast<uint8_t*>(b.a), b.count, &state) + 1000.0 * state;
         // The count is in bytes, so it is rounded up to whole floats: 5 bytes are compared as 2
         // floats, the rest of the second being untouched input.
         return V{{b.a, (N(b) + 3) / 4}};
       }},
      {136, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // A made-up kernel of rows; the reader looks 18 samples either side.
         static const std::vector<double> taps = [] {
           // Built once and shared, so both builds read the very same table.
           std::vector<double> t((kvdsp::kResampleSincSteps + 1) * kvdsp::kResampleSincRow);
           for (size_t i = 0; i < t.size(); ++i) t[i] = std::cos(0.37 * double(i)) / (1.0 + double(i % 40));
           return t;
         }();
         // The kernel takes the position by pointer, so every run needs a fresh one.
         double position = 0.3;
         b.scalar = k.ResampleWindowedSincFloat(b.out0, b.count, b.a + 24, 0, taps.data(), &position,
                                                double(std::max(N(b) - 48, 0)), 0.77);
         // Adds the final position to the kernel's result, so a build that stops at a different
         // place is noticed even where the samples agree.
         b.scalar += position;
         return V{{b.out0, N(b)}};
       }},
  };
  // Every entry above starts as bit-exact; this loosens the ones whose wide builds fuse or use
  // vector functions. Slots it does not touch keep the strict rule.
  AddFusedReferences(cases);
  return cases;
}

const std::vector<SlotCase>& Cases() {
  using V = std::vector<Output>;
  // The same kind masks as for the later slots.
  const int g = 1, all = 7;
  // Shorthand for the kernels of one output array of count elements.
  auto one = [](float* p, const Buffers& b) { return V{{p, N(b)}}; };
  // The lambdas copy what they capture, because this table outlives the call that first builds it.
  static const std::vector<SlotCase> cases = {
      {34, Rule::kSame, all, [](auto& k, Buffers& b) { b.scalar = k.SumFloat(b.a, b.count); return V{}; }},
      {35, Rule::kSame, g, [=](auto& k, Buffers& b) { k.NegateFloat(b.a, b.count); return one(b.a, b); }},
      {36, Rule::kSame, g,
       [=](auto& k, Buffers& b) {
         b.scalar = k.FillRampFloat(b.out0, b.count, 0.1, 0.37);
         return one(b.out0, b);
       }},
      {37, Rule::kSame, g,
       [=](auto& k, Buffers& b) { k.ClampFloat(b.out0, b.a, b.count, -1.0f, 2.0f); return one(b.out0, b); }},
      {38, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         // The count is in floats, so each of the two outputs receives half of it.
         k.DeinterleavePairsFloat(b.out0, b.out1, b.a, b.count);
         return V{{b.out0, N(b) / 2}, {b.out1, N(b) / 2}};
       }},
      {39, Rule::kSame, g, [=](auto& k, Buffers& b) { k.ScaleFloat(b.out0, b.a, b.count, 0.7f); return one(b.out0, b); }},
      {40, Rule::kFused, g, [=](auto& k, Buffers& b) { k.ScaleAddFloat(b.b, b.a, b.count, -1.3f); return one(b.b, b); },
       [](const Buffers& o, int, int32_t i) { return std::fma(o.a[i], -1.3f, o.b[i]); }},
      {41, Rule::kSame, g,
       [=](auto& k, Buffers& b) { k.OffsetScaleFloat(b.out0, b.a, b.count, 0.1f, 3.3f); return one(b.out0, b); }},
      {42, Rule::kFused, g,
       [=](auto& k, Buffers& b) { k.ScaleOffsetFloat(b.out0, b.a, b.count, 3.3f, 0.1f); return one(b.out0, b); },
       [](const Buffers& o, int, int32_t i) { return std::fma(o.a[i], 3.3f, 0.1f); }},
      {43, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.ScaleToPairFloat(b.out0, b.out1, b.a, b.count, 0.7f);
         return V{{b.out0, N(b)}, {b.out1, N(b)}};
       }},
      {44, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.ScaleAddToPairFloat(b.out0, b.out1, b.a, b.count, 0.7f);
         return V{{b.out0, N(b)}, {b.out1, N(b)}};
       }},
      {45, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.MultiplyToPairFloat(b.out0, b.out1, b.a, b.b, b.count);
         return V{{b.out0, N(b)}, {b.out1, N(b)}};
       }},
      {46, Rule::kSame, g,
       [](auto& k, Buffers& b) {
         k.MultiplyAddToPairFloat(b.out0, b.out1, b.a, b.b, b.count);
         return V{{b.out0, N(b)}, {b.out1, N(b)}};
       }},
      {47, Rule::kFused, g,
       [=](auto& k, Buffers& b) { k.WeightedSumFloat(b.out0, b.a, b.b, b.count, 0.3f, -2.1f); return one(b.out0, b); },
       [](const Buffers& o, int, int32_t i) { return std::fma(o.a[i], 0.3f, o.b[i] * -2.1f); }},
      {48, Rule::kFused, g,
       [](auto& k, Buffers& b) { k.ComplexMultiplyConjugateFloat(b.out0, b.a, b.b, b.count); return V{{b.out0, 2 * N(b)}}; },
       [](const Buffers& o, int, int32_t f) {
         // Outputs alternate real and imaginary parts: even f is ar * br + ai * bi, odd f is ai *
         // br - ar * bi. In each part the second product is rounded by itself before the fused
         // step, and swapping the two would change the last bit.
         int32_t i = f / 2;
         float ar = o.a[2 * i], ai = o.a[2 * i + 1], br = o.b[2 * i], bi = o.b[2 * i + 1];
         return f % 2 == 0 ? std::fma(ar, br, ai * bi) : std::fma(-ar, bi, ai * br);
       }},
      {49, Rule::kSame, g, [=](auto& k, Buffers& b) { k.FourthPowerFloat(b.out0, b.a, b.count); return one(b.out0, b); }},
      {50, Rule::kFused, g,
       [](auto& k, Buffers& b) {
         k.StereoMixFloat(b.out0, b.out1, b.a, b.b, b.count, 0.7f, -0.3f, 0.2f, true, b.c);
         return V{{b.out0, N(b)}, {b.out1, N(b)}};
       },
       [](const Buffers& o, int out, int32_t i) {
         // gain 0.7, balance -0.3 (left-leaning), width 0.2.
         const float gain = 0.7f, balance = -0.3f, width = 0.2f;
         // Turns the width into two weights whose squares add up to 1: m = sqrt(0.52), about
         // 0.721, s about 0.693, so t is about 0.832 and u about 0.555.
         float m = std::sqrt((width * width) * 0.5f + 0.5f), s = 0.5f / m;
         float t = (width + 1.0f) * s, u = (1.0f - width) * s;
         // With balance -0.3 the left output keeps the full gain 0.7 and takes 0.21 from the right
         // side, while the right output is cut to 0.49 and gets nothing from the left.
         float ll = gain, lr = (-balance) * gain, rl = 0.0f, rr = (balance + 1.0f) * gain;
         float x1 = o.a[i] * o.c[i], x2 = o.b[i] * o.c[i];
         // The kernel adds to its outputs, so the reference starts from the prior contents, which
         // only the untouched buffers still hold. The final addition is a separate rounding.
         if (out == 0) return o.out0[i] + std::fma(x1, std::fma(t, ll, u * lr), x2 * std::fma(u, ll, t * lr));
         return o.out1[i] + std::fma(std::fma(t, rl, u * rr), x1, std::fma(u, rl, t * rr) * x2);
       }},
      {51, Rule::kZeroSign, all, [](auto& k, Buffers& b) { b.scalar = k.MaxFloat(b.a, b.count); return V{}; }},
      {52, Rule::kZeroSign, all,
       [](auto& k, Buffers& b) {
         // Minimum and maximum come back through pointers, so the first elements of two arrays
         // serve as one-element outputs.
         k.MinMaxFloat(b.a, b.count, b.out0, b.out1);
         return V{{b.out0, 1}, {b.out1, 1}};
       }},
      {53, Rule::kSame, all, [](auto& k, Buffers& b) { b.scalar = k.MaxAbsFloat(b.a, b.count); return V{}; }},
      {54, Rule::kSame, all, [](auto& k, Buffers& b) { b.scalar = k.ArgMaxFloat(b.a, b.count); return V{}; }},
      {55, Rule::kSame, all, [](auto& k, Buffers& b) { b.scalar = k.ArgMaxAbsFloat(b.a, b.count); return V{}; }},
      {56, Rule::kSame, all, [](auto& k, Buffers& b) { b.scalar = k.DotProductFloat(b.a, b.b, b.count); return V{}; }},
      {57, Rule::kSame, g,
       [=](auto& k, Buffers& b) { k.AddConstantFloat(b.out0, b.a, b.count, 0.1f); return one(b.out0, b); }},
      {58, Rule::kSame, g, [=](auto& k, Buffers& b) { k.AccumulateFloat(b.b, b.a, b.count); return one(b.b, b); }},
      {59, Rule::kSame, g, [=](auto& k, Buffers& b) { k.MultiplyInPlaceFloat(b.b, b.a, b.count); return one(b.b, b); }},
      {60, Rule::kSame, g, [=](auto& k, Buffers& b) { k.MultiplyFloat(b.out0, b.a, b.b, b.count); return one(b.out0, b); }},
      {61, Rule::kFused, g, [=](auto& k, Buffers& b) { k.MultiplyAddFloat(b.c, b.a, b.b, b.count); return one(b.c, b); },
       [](const Buffers& o, int, int32_t i) { return std::fma(o.a[i], o.b[i], o.c[i]); }},
      {62, Rule::kSame, g,
       [=](auto& k, Buffers& b) { k.ClampBelowFloat(b.out0, b.a, b.count, 1e-15f); return one(b.out0, b); }},
      {63, Rule::kSame, g, [=](auto& k, Buffers& b) { k.SqrtFloat(b.out0, b.a, b.count); return one(b.out0, b); }},
      {64, Rule::kSame, g, [=](auto& k, Buffers& b) { k.ReverseFloat(b.out0, b.a, b.count); return one(b.out0, b); }},
      {65, Rule::kVector, all, [=](auto& k, Buffers& b) { k.ExpFloat(b.out0, b.a, b.count); return one(b.out0, b); }},
      {66, Rule::kVector, all, [=](auto& k, Buffers& b) { k.LogFloat(b.out0, b.a, b.count); return one(b.out0, b); }},
      {67, Rule::kVector, all,
       [](auto& k, Buffers& b) {
         k.SinCosFloat(b.out0, b.out1, b.a, b.count);
         return V{{b.out0, N(b)}, {b.out1, N(b)}};
       }},
      {68, Rule::kVector, all,
       [=](auto& k, Buffers& b) { k.PowFloat(b.out0, b.a, b.count, 0.37f); return one(b.out0, b); }},
      {69, Rule::kFused, g,
       [](auto& k, Buffers& b) { k.ComplexMultiplyFloat(b.out0, b.a, b.b, b.count); return V{{b.out0, 2 * N(b)}}; },
       [](const Buffers& o, int, int32_t f) {
         // The plain complex product: the real part subtracts the rounded ai * bi inside the fused
         // step, and the imaginary part adds the rounded ai * br.
         int32_t i = f / 2;
         float ar = o.a[2 * i], ai = o.a[2 * i + 1], br = o.b[2 * i], bi = o.b[2 * i + 1];
         return f % 2 == 0 ? std::fma(ar, br, -(ai * bi)) : std::fma(ar, bi, ai * br);
       }},
      {70, Rule::kFused, g,
       [=](auto& k, Buffers& b) { k.ComplexMagnitudeFloat(b.out0, b.a, b.count); return one(b.out0, b); },
       [](const Buffers& o, int, int32_t i) {
         float re = o.a[2 * i], im = o.a[2 * i + 1];
         return std::sqrt(std::fma(re, re, im * im));
       }},
      {71, Rule::kVector, all,
       [=](auto& k, Buffers& b) { k.ComplexPhaseFloat(b.out0, b.a, b.count); return one(b.out0, b); }},
  };
  // Joined once on first use and kept for the rest of the program, which keeps pointers to its
  // cases valid.
  static const std::vector<SlotCase> joined = [] {
    std::vector<SlotCase> c = cases;
    for (SlotCase& later : LaterCases()) c.push_back(std::move(later));
    return c;
  }();
  return joined;
}

// Distance of got from want in units in the last place of want; infinite where one
// is a special value the other is not.
double UlpDistance(float got, float want) {
  // Equal bits come first, so matching infinities count as distance 0 before the finite test would
  // reject them.
  if (std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want)) return 0;
  if (std::isnan(got) && std::isnan(want)) return 0;
  if (!std::isfinite(got) || !std::isfinite(want)) return std::numeric_limits<double>::infinity();
  // One unit at want, but never below the subnormal spacing 2^-149, which also covers want = 0. At
  // want = 1 the unit is 2^-23, so a result of 1 + 2^-22 is 2 away.
  double ulp = std::ldexp(1.0, std::max(std::ilogb(want), -126) - 23);
  return std::fabs(static_cast<double>(got) - want) / ulp;
}

// Where both operands of a sum or product are NaN the processor returns the first
// one, and the compiler may swap the operands of these commutative operations between
// builds: which NaN comes out is not part of the result.
bool TwoOperandArithmetic(int32_t slot) {
  return (slot >= 40 && slot <= 50) || (slot >= 57 && slot <= 61) || slot == 69 || slot == 70 || slot == 136;
}

int WidestSinCos(Build b) {
  // The shortest block that SinCosFloat gives to its vector code: 16 angles in AVX-512 and 8
  // otherwise.
  return b == Build::kAvx512 ? 16 : 8;
}

// Whether element i (of an array of n) came from a vector function in build b.
// The power curves at given positions (the evenly spaced ones never hold a NaN).
bool PowerCurveAtSlot(int32_t slot) {
  return slot == 84 || slot == 85 || slot == 119 || slot == 120;
}

// Where the AVX-512 build may differ from the AVX2 build: a NaN position in a vector
// lane of a power curve stays NaN (the AVX2 clamp gives 0); sine-cosine elements that
// AVX2 computes inline but the AVX-512 build takes from the C library (the last
// n mod 8 of a block, and blocks of fewer than 8), which must be the C library's bits.
bool Avx512OwnElement(const SlotCase& sc, const Buffers& in, int o, int32_t i, double got) {
  int32_t n = in.count;
  if (PowerCurveAtSlot(sc.slot)) {
    // Among the four power slots, 84 and 85 are float and 119 and 120 double; this picks the array
    // and the group size.
    bool isFloat = sc.slot <= 85;
    double x = isFloat ? in.a[i] : in.da[i];
    return std::isnan(x) && std::isnan(got) && i < n - n % (isFloat ? 4 : 2);
  }
  if (sc.slot != 106) return false;
  // Finds the block that holds element i and its position j in it. With 300 elements, index 298
  // lies in the block starting at 256, of length 44, at j = 42.
  int32_t c0 = i / kChunk * kChunk, len = std::min(kChunk, n - c0), j = i - c0;
  // A single large angle sends the whole block to the library in both builds, leaving no permitted
  // difference. A NaN does not count as large, because the comparison is false for it.
  for (int32_t k = c0; k < c0 + len; ++k)
    if (std::fabs(in.da[k]) > 1e6) return false;
  // The range where only AVX2 is inline: in a block of 44 that is j from 40 to 43, and in a block
  // of 7 it is j from 0 to 3. There the AVX-512 result must equal the library's value bit for bit.
  bool avx2Inline = j < len - len % 4, avx512Inline = len >= 8 && j < len - len % 8;
  double libm = sc.fusedDouble(in, o, i);
  return avx2Inline && !avx512Inline && std::bit_cast<uint64_t>(libm) == std::bit_cast<uint64_t>(got);
}

bool VectorElement(int32_t slot, Build b, const Buffers& in, int32_t i) {
  if (b == Build::kBaseline) return false;
  // Block start, length and offset as above: the vector path and its leftover are decided
  // separately in each block.
  int32_t n = in.count, c0 = i / kChunk * kChunk, len = std::min(kChunk, n - c0), j = i - c0;
  switch (slot) {
    case 65:
    case 66:
    case 71:
      return j < len - len % 4;
    case 68: {
      // One zero, negative, NaN or huge value takes the whole block off the vector path. The
      // general pattern holds many such values, so the positive inputs are what exercises full
      // blocks here.
      for (int32_t k = c0; k < c0 + len; ++k)
        if (!(in.a[k] > 0.0f && in.a[k] < 1e30f)) return false;
      return j < len - len % 4;
    }
    case 67: {
      int w = WidestSinCos(b);
      // Blocks shorter than one vector go to the library entirely. With 8 angles AVX2 has vector
      // elements and AVX-512 has none.
      if (len < w) return false;
      for (int32_t k = c0; k < c0 + len; ++k)
        if (std::fabs(in.a[k]) > 8192.0f) return false;
      return j < len - len % w;
    }
    default:
      return false;
  }
}

// Whether a vector element of slot is within its function's bound of the C library's
// value, special values by the vector function's own rules.
bool WithinBound(int32_t slot, float x, float im, float got, float want) {
  switch (slot) {
    case 65:
      // The vector exponential returns exactly +0 this far down, so a distance from the small true
      // value is not used.
      if (x <= -87.3f) return std::bit_cast<uint32_t>(got) == 0;
      return UlpDistance(got, want) <= 4;
    case 66:
      // Negative subnormals are included: -1e-40 must give minus infinity, although a logarithm of
      // a negative number is normally NaN.
      if (std::fabs(x) < 1.17549435e-38f) return got == -kInf;  // zeros and subnormals of either sign
      return UlpDistance(got, want) <= 3;
    case 67:
      // Results close to a zero of the function are judged by the absolute error 2^-22, since
      // units there become arbitrarily small.
      return (std::isnan(got) && std::isnan(want)) || UlpDistance(got, want) <= 4 ||
             std::fabs(static_cast<double>(got) - want) <= std::ldexp(1.0, -22);
    case 68:
      return UlpDistance(got, want) <= 1;
    case 71:
      // At the origin the result is a zero with the sign of the imaginary part, whatever the sign
      // of the real part.
      if (x == 0.0f && im == 0.0f) return got == 0.0f && std::signbit(got) == std::signbit(im);
      if (std::isinf(x) && std::isinf(im)) return std::isnan(got);
      return UlpDistance(got, want) <= 4;
    default:
      return false;
  }
}

double UlpDistance(double got, double want) {
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return 0;
  if (std::isnan(got) && std::isnan(want)) return 0;
  if (!std::isfinite(got) || !std::isfinite(want)) return std::numeric_limits<double>::infinity();
  // As in the float form, with the double format's limits: the unit never falls below 2^-1074.
  double ulp = std::ldexp(1.0, std::max(std::ilogb(want), -1022) - 52);
  return std::fabs(got - want) / ulp;
}

// The double outputs: equal bits, or the fused reference's where the build fuses.
// Which of two NaNs a sum or product returns is not part of these kernels' results.
template <typename Fail>
void CompareDoubles(const SlotCase& sc, const Buffers& original, int o, const Output& want, const Output& got,
                    bool exact, bool againstBaseline, DiffReport& r, Fail fail) {
  for (int32_t i = 0; i < want.n; ++i) {
    double w = want.d[i], g = got.d[i];
    ++r.elements;
    if (std::bit_cast<uint64_t>(g) == std::bit_cast<uint64_t>(w)) {
      ++r.bitEqual;
      continue;
    }
    // Recorded before the verdict, so the report's maximum includes differences that are then
    // accepted.
    r.maxUlp = std::max(r.maxUlp, UlpDistance(g, w));
    bool ok = false;
    // Elements past the last whole group are leftovers: with 65 elements in groups of 4, element
    // 64 is judged by the reference instead of the bound.
    bool vectorStep = sc.vectorGroup > 0 && i < original.count - original.count % sc.vectorGroup;
    if (std::isnan(g) && std::isnan(w)) {
      // Payload and sign of a NaN are ignored here unless the exact mode was asked for.
      ok = !exact;
    } else if (exact) {
      ok = false;
    } else if (!againstBaseline) {
      // With AVX2 as the reference neither the fused formula nor the bound applies; only the known
      // differences of AVX-512 are let through.
      ok = Avx512OwnElement(sc, original, o, i, g);
    } else if (sc.bound && vectorStep) {
      ok = sc.bound(original, i, g, w);
    } else if ((sc.rule == Rule::kFused || sc.bound) && sc.fusedDouble) {
      // Slots that fuse everywhere and the leftovers of vector slots both end here. Either way the
      // build must produce the reference's exact bits or a matching NaN.
      double f = sc.fusedDouble(original, o, i);
      ok = std::bit_cast<uint64_t>(f) == std::bit_cast<uint64_t>(g) || (std::isnan(f) && std::isnan(g));
    }
    if (!ok) fail(i, w, g);
  }
}

std::string Describe(int32_t n, int32_t start, int kind, int o, int32_t i, float x, float want, float got) {
  char text[200];
  // %a prints the exact value in hexadecimal, so differences in the last bit stay visible, and
  // snprintf cuts the text at the buffer's size.
  std::snprintf(text, sizeof text, "count %d start %d inputs %d output %d element %d (input %a): %a instead of %a", n,
                start, kind, o, i, x, got, want);
  return text;
}

}  // namespace

// Lists the slots in table order, from 34 to 136, so a caller can walk all of them.
std::vector<int32_t> EquivalenceSlots() {
  std::vector<int32_t> slots;
  for (const SlotCase& c : Cases()) slots.push_back(c.slot);
  return slots;
}

namespace {

// The check proper; `exact` asks for equal bits (or two NaNs) everywhere.
DiffReport Compare(int32_t slot, Build reference, const BuildFunctions& referenceFns, Build build,
                   const BuildFunctions& buildFns, bool exact) {
  // A slot without a case returns this report with no elements counted, so zero failures alone do
  // not show that anything was compared.
  DiffReport r;
  r.slot = slot;
  const SlotCase* sc = nullptr;
  for (const SlotCase& c : Cases())
    if (c.slot == slot) sc = &c;
  if (!sc) return r;
  auto fail = [&](std::string what) {
    // Counts every failure but keeps the text of the first only.
    if (r.failures++ == 0) r.firstFailure = std::move(what);
  };
  for (int kind = 0; kind < 3; ++kind) {
    if (!(sc->kinds & (1 << kind))) continue;
    for (int32_t n : kCounts) {
      // The lone NaN sits at index 40 and needs a longer array; 65 is the one count used for it,
      // leaving a leftover element after full vector steps.
      if (kind == 2 && n != 65) continue;
      for (int32_t start : kStarts) {
        // Three sets with equal contents and equal alignment, because the fill depends only on
        // these arguments. Kernels run on want and got; original stays as it was for the
        // references and messages.
        Buffers original(n, start, kind), want(n, start, kind), got(n, start, kind);
        std::vector<Output> wantOut = sc->run(referenceFns, want);
        std::vector<Output> gotOut = sc->run(buildFns, got);
        // The scalar result, as the first element of its own.
        ++r.elements;
        // Kernels without a result leave both scalars at 0 and pass here, adding one equal element
        // per run.
        if (std::bit_cast<uint64_t>(want.scalar) == std::bit_cast<uint64_t>(got.scalar) ||
            (std::isnan(want.scalar) && std::isnan(got.scalar))) {
          ++r.bitEqual;
        } else if (!exact && sc->rule == Rule::kZeroSign && want.scalar == 0 && got.scalar == 0) {
          r.maxUlp = std::max(r.maxUlp, 0.0);
        } else {
          r.maxUlp = std::numeric_limits<double>::infinity();
          fail("count " + std::to_string(n) + " start " + std::to_string(start) + ": result " +
               std::to_string(got.scalar) + " instead of " + std::to_string(want.scalar));
        }
        for (size_t o = 0; o < wantOut.size(); ++o) {
          if (wantOut[o].d) {
            // Passes on whether the reference is the baseline, since references and bounds
            // describe a wide build against it and nothing else.
            CompareDoubles(
                *sc, original, static_cast<int>(o), wantOut[o], gotOut[o], exact, reference == Build::kBaseline, r,
                [&](int32_t i, double w, double g) {
                  char text[200];
                  std::snprintf(
                      text, sizeof text,
                      "count %d start %d inputs %d output %d element %d (input %a): %a instead of %a", n,
                      start, kind, static_cast<int>(o), i, original.da[i], g, w);
                  fail(text);
                });
            continue;
          }
          for (int32_t i = 0; i < wantOut[o].n; ++i) {
            float w = wantOut[o].p[i], g = gotOut[o].p[i];
            ++r.elements;
            if (std::bit_cast<uint32_t>(g) == std::bit_cast<uint32_t>(w)) {
              ++r.bitEqual;
              continue;
            }
            r.maxUlp = std::max(r.maxUlp, UlpDistance(g, w));
            // The order of the tests below matters. Exact mode overrides every rule, NaN pairs of
            // plain arithmetic are settled next, and comparisons between two wide builds leave
            // before the rules that assume a baseline reference.
            bool ok = false;
            if (exact) {
              ok = false;
            } else if (TwoOperandArithmetic(slot) && std::isnan(g) && std::isnan(w)) {
              ok = true;
            } else if (sc->rule == Rule::kZeroSign) {
              ok = w == 0.0f && g == 0.0f;
            } else if (reference != Build::kBaseline) {
              // AVX-512 against AVX2: only sine-cosine elements of the C library in one
              // of them may differ.
              ok = (slot == 67 && VectorElement(67, reference, original, i) != VectorElement(67, build, original, i)) ||
                   Avx512OwnElement(*sc, original, static_cast<int>(o), i, g);
            } else if (sc->rule == Rule::kFused) {
              float f = sc->fused(original, static_cast<int>(o), i);
              ok = std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(g) || (std::isnan(f) && std::isnan(g));
            } else if (sc->bound) {
              // The group limit is taken on the whole count, which agrees with a block-wise split
              // because 256 is a multiple of the group sizes 2 and 4.
              if (i < n - n % sc->vectorGroup) {
                ok = sc->bound(original, i, g, w);
              } else {
                float f = sc->fused(original, static_cast<int>(o), i);
                ok = std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(g) || (std::isnan(f) && std::isnan(g));
              }
            } else if (sc->rule == Rule::kVector) {
              // Slot 71 reads complex pairs, so its element i comes from floats 2i and 2i + 1; the
              // other slots here have one input per output.
              float x = slot == 71 ? original.a[2 * i] : original.a[i];
              float im = slot == 71 ? original.a[2 * i + 1] : 0.0f;
              // Both conditions are needed: an element that did not come from the vector function
              // should have had the library's bits, so any difference there fails however small it
              // is.
              ok = VectorElement(slot, build, original, i) && WithinBound(slot, x, im, g, w);
            }
            if (!ok) fail(Describe(n, start, kind, static_cast<int>(o), i, original.a[i], w, g));
          }
        }
      }
    }
  }
  return r;
}

// The callers' path: every member calls through its slot of g_vectorKernelTable.
const BuildFunctions& TableFunctions() {
  // The kernels are filled in by position, so the list macro must expand in the member order of
  // BuildFunctions.
  static const BuildFunctions table = {
      Build::kBaseline,
#define KV_DSP_TABLE_MEMBER(slot, name, ret, params, args, share) &kvdsp::name,
      KV_DSP_KERNEL_LIST(KV_DSP_TABLE_MEMBER)
#undef KV_DSP_TABLE_MEMBER
  };
  return table;
}

}  // namespace

// Checks one slot of a build under the slot's own rule. A reference other than the baseline is
// treated as the AVX2 side of an AVX-512 comparison, which allows far fewer differences.
DiffReport CompareBuilds(int32_t slot, Build reference, Build build) {
  return Compare(slot, reference, FunctionsOf(reference), build, FunctionsOf(build), false);
}

// The same build stands on both sides, once called directly and once through the dispatch table,
// so the slot's tolerances are switched off. A table entry that points at a different build shows
// up as soon as one of its results differs.
DiffReport CompareTableWithBuild(int32_t slot, Build build) {
  return Compare(slot, build, FunctionsOf(build), build, TableFunctions(), true);
}

}  // namespace kvdsp

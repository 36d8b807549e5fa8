/*
 * Turns the shape between two envelope points into a record of doubles and evaluates it. A SetUp
 * method stores the class table and the end x, then works out the coefficients once; after that
 * the table's functions read the record to give one value, an evenly spaced fill, values at given
 * positions, or the slope on either side. Single values are computed here while arrays, except for
 * constants, go to the kvdsp kernels, so a change of formula or slot must be made in both. SetUp
 * must therefore run before any evaluation. The last part words a point's shape as short text.
 */
#include "envelope/envelope_segment.h"

#include <cmath>
#include <cstring>

#include "dsp/curve_params.h"
#include "dsp/kernel_table.h"
#include "envelope/envelope.h"
#include "text/formatter.h"

namespace {

using Seg = ZEnvelopeSegment;

// The truncation the stairs and pulses kernels use: out of the 32-bit range, or NaN,
// gives -2^31, so Value agrees with the arrays.
inline int32_t Trunc32(double v) {
  // NaN fails both tests. The lower bound is one below INT32_MIN because truncation brings
  // -2147483648.5 back to -2147483648, which still fits; a cast from outside these bounds would be
  // undefined behaviour.
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  return INT32_MIN;
}

// NaN also gives 0, since the comparison is false. The callers use it to keep negative arguments
// from sqrt and pow.
inline double AtLeastZero(double v) {
  return v > 0 ? v : 0;
}

double Zero(const Seg&, double) {
  return 0;
}
double NumericLeft(const Seg& s, double x) {
  return s.NumericSlopeLeft(x);
}
double NumericRight(const Seg& s, double x) {
  return s.NumericSlopeRight(x);
}

// How many of count evenly spaced positions from start lie below split: the first
// piece's share of a two-piece fill, held to 0..count.
int32_t FirstPieceCount(double split, double start, double step, int32_t count) {
  if (!(start < split)) return 0;
  // With split 0.5, start 0 and step 0.2, the ratio 2.5 truncates to 2, and adding 1 for the
  // position at start gives 3: 0, 0.2 and 0.4.
  double k = std::trunc((split - start) / step) + 1;
  if (!(k < count)) return count;  // a step of 0 or NaN keeps the first piece
  return k > 0 ? static_cast<int32_t>(k) : 0;
}

// ---- constant ----
double ConstantValue(const Seg& s, double) {
  return s.Record()[0];
}
// The start and step are ignored, which lets ConstantMap pass zeros for them.
template <typename T>
void ConstantFill(const Seg& s, T* out, double, double, int32_t count) {
  const T v = static_cast<T>(s.Record()[0]);
  for (int32_t i = 0; i < count; ++i) out[i] = v;
}
template <typename T>
void ConstantMap(const Seg& s, T* out, const T*, int32_t count) {
  ConstantFill(s, out, 0, 0, count);
}

// ---- linear (record from the end x) ----
double LinearValue(const Seg& s, double x) {
  // The slope and intercept apply to absolute x, not to the distance from the segment's start.
  return s.data[kvdsp::kLinearSlope] * x + s.data[kvdsp::kLinearIntercept];
}
double LinearSlope(const Seg& s, double) {
  return s.data[kvdsp::kLinearSlope];
}

// ---- quadratic ----
double QuadraticValue(const Seg& s, double x) {
  const double* r = s.Record();
  return r[kvdsp::kQuadraticA] * x * x + r[kvdsp::kQuadraticB] * x + r[kvdsp::kQuadraticC];
}
double QuadraticSlope(const Seg& s, double x) {
  const double* r = s.Record();
  return 2 * r[kvdsp::kQuadraticA] * x + r[kvdsp::kQuadraticB];
}

// ---- quartic ----
double QuarticOf(const double* r, double x) {
  // The shift is minus the start x, so the coefficients belong to the distance from the start, and
  // the result at the start is just A0.
  double u = x + r[kvdsp::kQuarticShift];
  return (((r[kvdsp::kQuarticA4] * u + r[kvdsp::kQuarticA3]) * u + r[kvdsp::kQuarticA2]) * u +
          r[kvdsp::kQuarticA1]) *
             u +
         r[kvdsp::kQuarticA0];
}
double QuarticValue(const Seg& s, double x) {
  return QuarticOf(s.Record(), x);
}
double QuarticSlope(const Seg& s, double x) {
  const double* r = s.Record();
  // The shift is a constant, so the derivative by u is also the slope in x.
  double u = x + r[kvdsp::kQuarticShift];
  return ((4 * r[kvdsp::kQuarticA4] * u + 3 * r[kvdsp::kQuarticA3]) * u + 2 * r[kvdsp::kQuarticA2]) * u +
         r[kvdsp::kQuarticA1];
}

// ---- power curve ----
double PowerOf(const double* r, double x) {
  // The record is plain doubles, so the piece is copied out in the same layout in which SetUp
  // copied it in; changing the struct changes the record.
  kvdsp::PowerCurvePiece p;
  std::memcpy(&p, r, sizeof p);
  double t = (x + p.shift) * p.scale;
  // Clamping holds the ends: t below 0 gives a = 0 and b = 1, hence y0; t above 1 makes 1 - a
  // negative and b = 0, hence y0 + amp. Without it, pow of a negative base and a fractional
  // exponent would give NaN.
  double a = std::pow(AtLeastZero(t), p.e1);
  double b = std::pow(AtLeastZero(1 - a), p.e2);
  return (1 - b) * p.amp + p.y0;
}
double PowerValue(const Seg& s, double x) {
  return PowerOf(s.Record(), x);
}

// ---- Bezier ----
double BezierValue(const Seg& s, double x) {
  const double* r = s.Record();
  double a = r[kvdsp::kBezierA], b = r[kvdsp::kBezierB], c = r[kvdsp::kBezierC];
  // An in-line record is already a polynomial in x. Otherwise x is itself quadratic in t, and t
  // must be solved for before y can be computed.
  if (ZBezierSegment::IsInLine(s)) return a * x * x + b * x + c;
  // For the curve from (0, 0) with control (0, 1) to (1, 1), M and InvM are 1 and K and T0 are 0,
  // so x = 0.25 gives t = 0.5 and y = -0.25 + 1 = 0.75.
  double t = std::sqrt(AtLeastZero(r[kvdsp::kBezierM] * x + r[kvdsp::kBezierK])) * r[kvdsp::kBezierInvM] +
             r[kvdsp::kBezierT0];
  return a * t * t + b * t + c;
}
// The in-line record goes to the quadratic kernel unchanged, so its A, B and C slots must stay
// where the quadratic record has them. The other three array forms rely on the same match.
void BezierFillF32(const Seg& s, float* out, double start, double step, int32_t count) {
  if (ZBezierSegment::IsInLine(s))
    kvdsp::RenderQuadraticFloat(s.Record(), out, start, step, count);
  else
    kvdsp::RenderBezierFloat(s.Record(), out, start, step, count);
}
void BezierFillF64(const Seg& s, double* out, double start, double step, int32_t count) {
  if (ZBezierSegment::IsInLine(s))
    kvdsp::RenderQuadraticDouble(s.Record(), out, start, step, count);
  else
    kvdsp::RenderBezierDouble(s.Record(), out, start, step, count);
}
void BezierMapF32(const Seg& s, float* out, const float* xs, int32_t count) {
  if (ZBezierSegment::IsInLine(s))
    kvdsp::RenderQuadraticAtFloat(s.Record(), out, xs, count);
  else
    kvdsp::RenderBezierAtFloat(s.Record(), out, xs, count);
}
void BezierMapF64(const Seg& s, double* out, const double* xs, int32_t count) {
  if (ZBezierSegment::IsInLine(s))
    kvdsp::RenderQuadraticAtDouble(s.Record(), out, xs, count);
  else
    kvdsp::RenderBezierAtDouble(s.Record(), out, xs, count);
}

// ---- two quartics ----
double TwoQuarticValue(const Seg& s, double x) {
  const double* r = s.Record();
  // The second record starts kQuarticSize doubles after the first. An x exactly on the boundary
  // takes the second piece, and so does NaN, since the comparison fails.
  return r[kvdsp::kTwoPieceBoundary] > x ? QuarticOf(r, x) : QuarticOf(r + kvdsp::kQuarticSize, x);
}
template <typename T, typename Fill>
void TwoPieceFill(const Seg& s, T* out, double start, double step, int32_t count, Fill fill) {
  const double* r = s.Record();
  int32_t k = FirstPieceCount(r[kvdsp::kTwoPieceBoundary], start, step, count);
  // k can be 0 or count, so one of the two calls may have nothing to do and the kernel must accept
  // a count of 0. The second call starts at start + k * step, so its positions continue the same
  // grid.
  fill(r, out, start, step, k);
  fill(r + kvdsp::kQuarticSize, out + k, start + k * step, step, count - k);
}
void TwoQuarticFillF32(const Seg& s, float* out, double start, double step, int32_t count) {
  TwoPieceFill(s, out, start, step, count, kvdsp::RenderQuarticFloat);
}
void TwoQuarticFillF64(const Seg& s, double* out, double start, double step, int32_t count) {
  TwoPieceFill(s, out, start, step, count, kvdsp::RenderQuarticDouble);
}

// ---- two power curves ----
double TwoPowerValue(const Seg& s, double x) {
  const double* r = s.Record();
  // The quartic size is the offset here too, so a power piece must fill as many doubles as a
  // quartic one.
  return r[kvdsp::kTwoPieceBoundary] > x ? PowerOf(r, x) : PowerOf(r + kvdsp::kQuarticSize, x);
}
void TwoPowerFillF32(const Seg& s, float* out, double start, double step, int32_t count) {
  TwoPieceFill(s, out, start, step, count, kvdsp::RenderPowerCurveFloat);
}
void TwoPowerFillF64(const Seg& s, double* out, double start, double step, int32_t count) {
  TwoPieceFill(s, out, start, step, count, kvdsp::RenderPowerCurveDouble);
}

// ---- cubic ----
double CubicValue(const Seg& s, double x) {
  const double* r = s.Record();
  return ((r[kvdsp::kCubicA3] * x + r[kvdsp::kCubicA2]) * x + r[kvdsp::kCubicA1]) * x + r[kvdsp::kCubicA0];
}
double CubicSlope(const Seg& s, double x) {
  const double* r = s.Record();
  return (3 * r[kvdsp::kCubicA3] * x + 2 * r[kvdsp::kCubicA2]) * x + r[kvdsp::kCubicA1];
}

// ---- periodic (records from the end x) ----
double StairsValue(const Seg& s, double x) {
  const double* d = s.data;
  // With X0 0, rate 4, height 10 and Y0 5, x = 0.6 gives 2.4, which truncates to step 2 and the
  // value 25.
  return Trunc32((x - d[kvdsp::kPeriodicX0]) * d[kvdsp::kStairsRate]) * d[kvdsp::kStairsHeight] +
         d[kvdsp::kStairsY0];
}
double PulsesValue(const Seg& s, double x) {
  const double* d = s.data;
  // The low bit of the interval number picks the level: at a rate of 4, 0.3 past X0 gives 1.2,
  // interval 1, and so the second level.
  bool odd = (Trunc32((x - d[kvdsp::kPeriodicX0]) * d[kvdsp::kPulsesRate]) & 1) != 0;
  return odd ? d[kvdsp::kPulsesSecond] : d[kvdsp::kPulsesFirst];
}
double SawValue(const Seg& s, double x) {
  const double* d = s.data;
  double h = (x - d[kvdsp::kPeriodicX0]) * d[kvdsp::kSawRate];
  // Using floor rather than truncation keeps the fraction from going negative before X0: h = -0.25
  // gives 0.75.
  return (h - std::floor(h)) * d[kvdsp::kSawAmp] + d[kvdsp::kSawBase];
}
// Between its edges a tooth rises at one rate; a difference across an edge would
// take the jump for the slope.
double SawSlope(const Seg& s, double) {
  const double* d = s.data;
  return d[kvdsp::kSawAmp] * d[kvdsp::kSawRate];
}
double TrianglesValue(const Seg& s, double x) {
  const double* d = s.data;
  double g = (x - d[kvdsp::kPeriodicX0]) * d[kvdsp::kTrianglesRate];
  double f = g - std::floor(g);
  // The fraction is folded about its middle: f = 0 gives 0, 0.25 gives 0.5, 0.5 gives the peak of
  // 1, and 0.75 gives 0.5 again.
  return (1 - std::fabs(2 * f - 1)) * d[kvdsp::kTrianglesAmp] + d[kvdsp::kTrianglesBase];
}
double SinesValue(const Seg& s, double x) {
  const double* d = s.data;
  // The quarter-turn offset starts the wave at its lowest point: at X0 the sine is -1, so the
  // value is the centre minus the half swing. The rate is in radians per unit of x.
  return std::sin((x - d[kvdsp::kPeriodicX0]) * d[kvdsp::kSinesRate] - M_PI / 2) * d[kvdsp::kSinesHalf] +
         d[kvdsp::kSinesCentre];
}
double BellValue(const Seg& s, double x) {
  const double* d = s.data;
  // The peak, of height amp, lies at x = -shift; where u is 1 or -1 the value has fallen to about
  // 0.37 of it.
  double u = (x + d[kvdsp::kBellShift]) * d[kvdsp::kBellScale];
  return std::exp(-(u * u)) * d[kvdsp::kBellAmp];
}

}  // namespace

// The classes whose four array forms are one kernel each: FROM is data (the record from
// the end x) or Record() (after it).
#define KV_SEGMENT_KERNELS(Name, Kernel, FROM)                                                        \
  namespace {                                                                                        \
  void Name##FillF32(const Seg& s, float* out, double start, double step, int32_t count) {           \
    kvdsp::Render##Kernel##Float(s.FROM, out, start, step, count);                                   \
  }                                                                                                  \
  void Name##FillF64(const Seg& s, double* out, double start, double step, int32_t count) {          \
    kvdsp::Render##Kernel##Double(s.FROM, out, start, step, count);                                  \
  }                                                                                                  \
  void Name##MapF32(const Seg& s, float* out, const float* xs, int32_t count) {                      \
    kvdsp::Render##Kernel##AtFloat(s.FROM, out, xs, count);                                          \
  }                                                                                                  \
  void Name##MapF64(const Seg& s, double* out, const double* xs, int32_t count) {                    \
    kvdsp::Render##Kernel##AtDouble(s.FROM, out, xs, count);                                         \
  }                                                                                                  \
  }

// FROM must match the slots that the class's own Value function uses: passing Record() where a
// kernel counts from the end x would shift each slot by one. The first argument forms the function
// names that the kClass tables refer to.
KV_SEGMENT_KERNELS(Linear, Linear, data)
KV_SEGMENT_KERNELS(Quadratic, Quadratic, Record())
KV_SEGMENT_KERNELS(Quartic, Quartic, Record())
KV_SEGMENT_KERNELS(Power, PowerCurve, Record())
KV_SEGMENT_KERNELS(Cubic, Cubic, Record())
KV_SEGMENT_KERNELS(Stairs, Stairs, data)
KV_SEGMENT_KERNELS(Pulses, Pulses, data)
KV_SEGMENT_KERNELS(Saw, Saw, data)
KV_SEGMENT_KERNELS(Triangles, Triangles, data)
KV_SEGMENT_KERNELS(Sines, Sines, data)
#undef KV_SEGMENT_KERNELS

namespace {
// The given positions need not be in order, so there is no single split index as in TwoPieceFill;
// one kernel gets the whole record, with both pieces and the boundary.
void TwoQuarticMapF32(const Seg& s, float* out, const float* xs, int32_t count) {
  kvdsp::RenderTwoPieceQuarticAtFloat(s.Record(), out, xs, count);
}
void TwoQuarticMapF64(const Seg& s, double* out, const double* xs, int32_t count) {
  kvdsp::RenderTwoPieceQuarticAtDouble(s.Record(), out, xs, count);
}
void TwoPowerMapF32(const Seg& s, float* out, const float* xs, int32_t count) {
  kvdsp::RenderTwoPiecePowerCurveAtFloat(s.Record(), out, xs, count);
}
void TwoPowerMapF64(const Seg& s, double* out, const double* xs, int32_t count) {
  kvdsp::RenderTwoPiecePowerCurveAtDouble(s.Record(), out, xs, count);
}
// Bells go to the AddBell kernels instead of the Render ones, so do not assume that these four
// forms overwrite out as the other classes do.
void BellFillF32(const Seg& s, float* out, double start, double step, int32_t count) {
  kvdsp::AddBellFloat(s.data, out, start, step, count);
}
void BellFillF64(const Seg& s, double* out, double start, double step, int32_t count) {
  kvdsp::AddBellDouble(s.data, out, start, step, count);
}
void BellMapF32(const Seg& s, float* out, const float* xs, int32_t count) {
  kvdsp::AddBellAtFloat(s.data, out, xs, count);
}
void BellMapF64(const Seg& s, double* out, const double* xs, int32_t count) {
  kvdsp::AddBellAtDouble(s.data, out, xs, count);
}
}  // namespace

// The entries go by position: value, float fill, double fill, float map, double map, left slope,
// right slope, name. Both slopes share a signature, so swapping them would still compile.
const ZEnvelopeSegmentClass ZConstantSegment::kClass{
    ConstantValue, ConstantFill<float>, ConstantFill<double>, ConstantMap<float>, ConstantMap<double>, Zero, Zero,
    "constant"};
const ZEnvelopeSegmentClass ZLinearSegment::kClass{LinearValue,  LinearFillF32, LinearFillF64, LinearMapF32,
                                                   LinearMapF64, LinearSlope,   LinearSlope,   "linear"};
const ZEnvelopeSegmentClass ZQuadraticSegment::kClass{
    QuadraticValue, QuadraticFillF32, QuadraticFillF64, QuadraticMapF32, QuadraticMapF64, QuadraticSlope,
    QuadraticSlope, "quadratic"};
const ZEnvelopeSegmentClass ZQuarticSegment::kClass{QuarticValue,  QuarticFillF32, QuarticFillF64,
                                                    QuarticMapF32, QuarticMapF64,  QuarticSlope,
                                                    QuarticSlope,  "quartic"};
// The slope is taken by differences on each side, which needs no closed form and follows the
// clamping in PowerOf at the ends.
const ZEnvelopeSegmentClass ZPowerCurveSegment::kClass{PowerValue,   PowerFillF32, PowerFillF64, PowerMapF32,
                                                       PowerMapF64,  NumericLeft,  NumericRight, "power"};
const ZEnvelopeSegmentClass ZBezierSegment::kClass{BezierValue,  BezierFillF32, BezierFillF64, BezierMapF32,
                                                   BezierMapF64, NumericLeft,   NumericRight,  "bezier"};
// The two halves can meet at a kink, so the left and right slopes have to be measured separately.
const ZEnvelopeSegmentClass ZTwoQuarticSegment::kClass{
    TwoQuarticValue, TwoQuarticFillF32, TwoQuarticFillF64, TwoQuarticMapF32, TwoQuarticMapF64, NumericLeft,
    NumericRight,    "two-quartic"};
const ZEnvelopeSegmentClass ZTwoPowerCurveSegment::kClass{
    TwoPowerValue, TwoPowerFillF32, TwoPowerFillF64, TwoPowerMapF32, TwoPowerMapF64, NumericLeft, NumericRight,
    "two-power"};
const ZEnvelopeSegmentClass ZCubicSegment::kClass{CubicValue,  CubicFillF32, CubicFillF64, CubicMapF32,
                                                  CubicMapF64, CubicSlope,   CubicSlope,   "cubic"};
// Each tread is flat, so the slope is given as 0 and the jumps between treads are left out; a
// difference across one would be huge.
const ZEnvelopeSegmentClass ZStairsSegment::kClass{StairsValue,  StairsFillF32, StairsFillF64, StairsMapF32,
                                                   StairsMapF64, Zero,          Zero,          "stairs"};
const ZEnvelopeSegmentClass ZPulsesSegment::kClass{PulsesValue,  PulsesFillF32, PulsesFillF64, PulsesMapF32,
                                                   PulsesMapF64, Zero,          Zero,          "pulses"};
const ZEnvelopeSegmentClass ZSawSegment::kClass{SawValue,  SawFillF32, SawFillF64, SawMapF32,
                                                SawMapF64, SawSlope,   SawSlope,   "saw"};
// At a peak the left and right slopes have opposite signs, which one shared slope function could
// not give.
const ZEnvelopeSegmentClass ZTrianglesSegment::kClass{
    TrianglesValue, TrianglesFillF32, TrianglesFillF64, TrianglesMapF32, TrianglesMapF64, NumericLeft,
    NumericRight,   "triangles"};
const ZEnvelopeSegmentClass ZSinesSegment::kClass{SinesValue,  SinesFillF32, SinesFillF64,  SinesMapF32,
                                                  SinesMapF64, NumericLeft,  NumericRight, "sines"};
const ZEnvelopeSegmentClass ZBellSegment::kClass{BellValue,  BellFillF32, BellFillF64,  BellMapF32,
                                                 BellMapF64, NumericLeft, NumericRight, "bell"};

// Looks only to the left, so at a join it measures the piece that ends there. The step must stay
// above the spacing of doubles near x: that is about 2e-16 near 1, but passes 1e-10 when x is in
// the millions.
double ZEnvelopeSegment::NumericSlopeLeft(double x) const {
  return (Value(x) - Value(x - 1e-10)) * 1e10;
}

double ZEnvelopeSegment::NumericSlopeRight(double x) const {
  return (Value(x + 1e-10) - Value(x)) * 1e10;
}

namespace {
// A fresh record of the class ending at endX: the spare fields stay 0.
double* Begin(ZEnvelopeSegment& s, const ZEnvelopeSegmentClass& cls, double endX) {
  // Clearing the whole array leaves no coefficients of an earlier class in a reused segment. Only
  // the address of the class table is kept, so the table must outlive the segment, as the static
  // kClass objects do.
  s.cls = &cls;
  std::memset(s.data, 0, sizeof s.data);
  s.data[0] = endX;
  return s.data;
}
}  // namespace

void ZConstantSegment::SetUp(ZEnvelopeSegment& s, double endX, double value) {
  Begin(s, kClass, endX)[1] = value;
}

void ZLinearSegment::SetUp(ZEnvelopeSegment& s, double endX, double slope, double intercept) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kLinearIntercept] = intercept;
  d[kvdsp::kLinearSlope] = slope;
}

// The curve starts with (1 - c) times the straight line's slope, and the square term makes up the
// rest so that it still ends at y1. From (0, 0) to (2, 4) with c = 0.5, s0 is 1 and a is 0.5,
// giving 0.5x² + x, which is 4 at x = 2. x1 must differ from x0.
void ZQuadraticSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c) {
  double* r = Begin(s, kClass, x1) + 1;
  double w = x1 - x0;
  double s0 = (1 - c) * (y1 - y0) / w;
  double a = (y1 - y0 - s0 * w) / (w * w);
  r[kvdsp::kQuadraticA] = a;
  r[kvdsp::kQuadraticB] = s0 - 2 * a * x0;
  r[kvdsp::kQuadraticC] = a * x0 * x0 - s0 * x0 + y0;
}

void ZQuarticSegment::SetUpRecord(double* r, double x0, double y0, double x1, double y1, double c) {
  // On the unit square this is c·u⁴ + (1 - c)·u, which runs from 0 to 1 for whatever c; c = 0
  // gives a straight line.
  double k4 = c, k3 = 0, k2 = 0, k1 = 1 - c;
  // For negative c the curve is the positive one turned half round, 1 - f(1 - u). With c = -1 the
  // coefficients are -1, 4, -6 and 4, which is 1 - (1 - u)⁴.
  if (c <= 0) {
    k3 = -4 * c;
    k2 = 6 * c;
    k1 = 1 - 3 * c;
  }
  r[kvdsp::kQuarticShift] = 0;
  r[kvdsp::kQuarticA4] = k4;
  r[kvdsp::kQuarticA3] = k3;
  r[kvdsp::kQuarticA2] = k2;
  r[kvdsp::kQuarticA1] = k1;
  r[kvdsp::kQuarticA0] = 0;
  // This call rewrites x0 and x1 through references; they are this method's own copies, so the
  // caller's values stay intact.
  ScaleQuarticToSegment(r, x0, y0, x1, y1);
}

void ZQuarticSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c) {
  SetUpRecord(Begin(s, kClass, x1) + 1, x0, y0, x1, y1, c);
}

namespace {
// The exponents p and 1 / p bend the curve: p = 1 gives a straight line, and p = 2 gives 1 -
// sqrt(1 - t²), which is 0.2 at t = 0.6. x0 and x1 must differ, since the scale is the reciprocal
// of the width.
kvdsp::PowerCurvePiece PowerPiece(double x0, double y0, double x1, double y1, double p) {
  return kvdsp::PowerCurvePiece{-x0, 1 / (x1 - x0), y0, y1 - y0, p, 1 / p};
}
// The exponent of a "Double 2" half whose curve passes half-way at h.
double HalfExponent(double h) {
  // Solves h^p = 1/2 for p: h = 0.5 gives 1 and h = 0.25 gives 0.5. The inner limit keeps h = 0
  // out of the division, and the outer one keeps h = 1, whose logarithm is 0, from dividing by
  // zero.
  return std::log(2.0) / std::fmax(std::log(1 / std::fmax(h, 1e-10)), 1e-10);
}
}  // namespace

// The exponential keeps the exponent positive for either sign of c: 0 gives 1, a straight line,
// while 1 gives about 20 and -1 about 0.05.
void ZPowerCurveSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c) {
  const kvdsp::PowerCurvePiece piece = PowerPiece(x0, y0, x1, y1, std::exp(3 * c));
  std::memcpy(Begin(s, kClass, x1) + 1, &piece, sizeof piece);
}

// cx and c place the control point in the box between the ends, with -1 at the start, 0 in the
// middle and 1 at the end of each axis. With cx = 0 it lies midway in x, which makes the record
// in-line.
void ZBezierSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double cx, double c) {
  double* r = Begin(s, kClass, x1) + 1;
  double controlX = x0 + (cx + 1) * (x1 - x0) / 2;
  double controlY = y0 + (c + 1) * (y1 - y0) / 2;
  QuadraticBezierFromPoints(r, x0, y0, controlX, controlY, x1, y1);
}

bool ZBezierSegment::IsInLine(const ZEnvelopeSegment& s) {
  int32_t flag;
  // The flag is an integer in the first bytes of a double's slot, so it is copied out as bytes;
  // reading the slot as a double would not give 1.
  std::memcpy(&flag, &s.Record()[kvdsp::kBezierInLineFlag], sizeof flag);
  return flag != 0;
}

// Joins two quartics at the midpoint. The second takes -c, which mirrors the first and makes the
// whole symmetric about the middle: from (0, 0) to (1, 1) with c = 1, x = 0.25 gives 0.03125 and x
// = 0.75 gives 0.96875. Returns the y of the join.
double ZTwoQuarticSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c) {
  double* r = Begin(s, kClass, x1) + 1;
  double split = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  ZQuarticSegment::SetUpRecord(r, x0, y0, split, ym, c);
  ZQuarticSegment::SetUpRecord(r + kvdsp::kQuarticSize, split, ym, x1, y1, -c);
  r[kvdsp::kTwoPieceBoundary] = split;
  return ym;
}

void ZTwoPowerCurveSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c) {
  const double split = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  // The halves get opposite bends: c = 0 gives exponent 1 twice, a straight line, and c = 0.5
  // gives h values of 0.75 and 0.25, hence exponents of about 2.41 and 0.5.
  const kvdsp::TwoPiecePowerCurve curve{PowerPiece(x0, y0, split, ym, HalfExponent(0.5 + c / 2)),
                                        PowerPiece(split, ym, x1, y1, HalfExponent(0.5 - c / 2)), split};
  std::memcpy(Begin(s, kClass, x1) + 1, &curve, sizeof curve);
}

void ZCubicSegment::SetUp(ZEnvelopeSegment& s, double x0, double y0, double s0, double x1, double y1, double s1) {
  CubicFromSlopes(Begin(s, kClass, x1) + 1, x0, y0, s0, x1, y1, s1);
}

// The reciprocal is stored so that evaluation multiplies instead of dividing; stepWidth must not
// be 0. The width itself is kept in the slot after Y0, which StairsValue does not read.
void ZStairsSegment::SetUp(ZEnvelopeSegment& s, double endX, double x0, double y0, double stepWidth,
                           double stepHeight) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kPeriodicX0] = x0;
  d[kvdsp::kStairsY0] = y0;
  d[kvdsp::kStairsY0 + 1] = stepWidth;
  d[kvdsp::kStairsRate] = 1 / stepWidth;
  d[kvdsp::kStairsHeight] = stepHeight;
}

void ZPulsesSegment::SetUp(ZEnvelopeSegment& s, double endX, double x0, double levelA, double levelB,
                           double halfPeriod) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kPeriodicX0] = x0;
  d[kvdsp::kPulsesFirst] = levelA;
  d[kvdsp::kPulsesSecond] = levelB;
  d[kvdsp::kPulsesSecond + 1] = halfPeriod;
  d[kvdsp::kPulsesRate] = 1 / halfPeriod;
}

// The rate is in teeth per unit of x and is stored as given, unlike the widths that stairs and
// pulses take.
void ZSawSegment::SetUp(ZEnvelopeSegment& s, double endX, double x0, double base, double amplitude, double rate) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kPeriodicX0] = x0;
  d[kvdsp::kSawBase] = base;
  d[kvdsp::kSawAmp] = amplitude;
  d[kvdsp::kSawRate] = rate;
}

void ZTrianglesSegment::SetUp(ZEnvelopeSegment& s, double endX, double x0, double base, double amplitude,
                              double rate) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kPeriodicX0] = x0;
  d[kvdsp::kTrianglesBase] = base;
  d[kvdsp::kTrianglesAmp] = amplitude;
  d[kvdsp::kTrianglesRate] = rate;
}

// The amplitude is the swing to one side of the midline, so the wave covers twice that height.
void ZSinesSegment::SetUp(ZEnvelopeSegment& s, double endX, double x0, double midline, double amplitude,
                          double rate) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kPeriodicX0] = x0;
  d[kvdsp::kSinesCentre] = midline;
  d[kvdsp::kSinesHalf] = amplitude;
  d[kvdsp::kSinesRate] = rate;
}

// The width is stored as a factor on the distance, so a larger one makes a narrower bell: 2 brings
// the fall to about 0.37 at 0.5 from the centre.
void ZBellSegment::SetUp(ZEnvelopeSegment& s, double endX, double shift, double width, double amplitude) {
  double* d = Begin(s, kClass, endX);
  d[kvdsp::kBellShift] = shift;
  d[kvdsp::kBellScale] = width;
  d[kvdsp::kBellAmp] = amplitude;
}

double CubicFromSlopes(double* r, double x0, double y0, double s0, double x1, double y1, double s1) {
  double d = x1 - x0;
  // k and a3 are the square and cubic coefficients for the distance from x0, chosen to meet y1 and
  // s1 at the end. From (0, 0) to (1, 1) with both slopes 0, k is 3 and a3 is -2. The lines below
  // expand this to absolute x; x1 must differ from x0.
  double k = (3 * (y1 - y0) - (2 * s0 + s1) * d) / (d * d);
  double a3 = (y1 - y0 - d * d * k - s0 * d) / (d * d * d);
  r[kvdsp::kCubicA3] = a3;
  r[kvdsp::kCubicA2] = k - 3 * a3 * x0;
  r[kvdsp::kCubicA1] = 3 * a3 * x0 * x0 - 2 * k * x0 + s0;
  r[kvdsp::kCubicA0] = k * x0 * x0 + (y0 - s0 * x0) - x0 * x0 * x0 * a3;
  return a3;
}

void QuadraticBezierFromPoints(double* r, double x0, double y0, double controlX, double controlY, double x1,
                               double y1) {
  double a = y0 - 2 * controlY + y1, b = 2 * (controlY - y0), c = y0;
  double m = x0 - 2 * controlX + x1;
  // m is the t² coefficient of x. Near 0 it means that x moves evenly with t, and the general
  // form, which divides by m, would break down.
  int32_t inLine = std::fabs(m) < 1e-10 ? 1 : 0;
  // The flag fills only half of its slot, so the rest is cleared first and does not depend on what
  // r held before.
  std::memset(&r[kvdsp::kBezierInLineFlag], 0, sizeof(double));
  std::memcpy(&r[kvdsp::kBezierInLineFlag], &inLine, sizeof inLine);
  r[4] = 0;  // spare
  if (inLine) {
    // Here t = (x - x0) · q, and putting that into a·t² + b·t + c gives coefficients for absolute
    // x.
    double q = 1 / (x1 - x0);
    double a2 = a * q * q;
    r[kvdsp::kBezierA] = a2;
    r[kvdsp::kBezierB] = b * q - 2 * a2 * x0;
    r[kvdsp::kBezierC] = c + x0 * x0 * a2 - b * q * x0;
    r[kvdsp::kBezierT0] = r[kvdsp::kBezierK] = r[kvdsp::kBezierM] = r[kvdsp::kBezierInvM] = 0;
    return;
  }
  r[kvdsp::kBezierA] = a;
  r[kvdsp::kBezierB] = b;
  r[kvdsp::kBezierC] = c;
  // Solving x(t) = x for t gives T0 + sqrt(M·x + K) / m. The x0² terms cancel, which leaves the
  // short form of K.
  r[kvdsp::kBezierT0] = (x0 - controlX) / m;
  r[kvdsp::kBezierK] = controlX * controlX - x1 * x0;
  r[kvdsp::kBezierM] = m;
  r[kvdsp::kBezierInvM] = 1 / m;
}

void ScaleQuarticToSegment(double* r, double& x0, double y0, double& x1, double y1) {
  double dy = y1 - y0;
  // The width is held to at least 1e-5, so ends that coincide give steep but finite coefficients.
  double w = 1 / std::fmax(x1 - x0, 1e-5);
  r[kvdsp::kQuarticShift] = -x0;
  r[kvdsp::kQuarticA4] *= dy * w * w * w * w;
  r[kvdsp::kQuarticA3] *= dy * w * w * w;
  r[kvdsp::kQuarticA2] *= dy * w * w;
  r[kvdsp::kQuarticA1] *= dy * w;
  r[kvdsp::kQuarticA0] = r[kvdsp::kQuarticA0] * dy + y0;
  // The callers' ends become relative to the start, in step with the shift now in the record: 2
  // and 5 become 0 and 3.
  x1 = x1 - x0;
  x0 = 0;
}

double EnvelopeRepetitions(double c, bool integral) {
  // Squaring drops the sign of c: 0.5 and -0.5 both give 16. At c = 0.1 the raw 0.64 stays as it
  // is, or becomes 1 when whole repetitions are asked for; the minimums keep c = 0 from giving
  // none.
  double n = c * c * 64;
  return integral ? std::fmax(std::floor(n + 0.5), 1.0) : std::fmax(n, 0.5);
}

// ---- shape texts ----

namespace {
int64_t RoundEven(double v) {
  double r = std::nearbyint(v);  // the default rounding: halves to the even neighbour
  // Values that int64_t could not hold, and NaN, give 0, because casting them would be undefined.
  // The bound is slightly inside the limit of about 9.22e18.
  if (!(r > -9.2e18 && r < 9.2e18)) return 0;
  return static_cast<int64_t>(r);
}
}  // namespace

ZString ZEnvelopePoint::GetShapeDescription() const {
  static const char* const kOne[] = {"1 stair", "1 pulse", "1 tooth", "1 triangle", "1 wave"};
  static const char* const kMany[] = {" stairs", " pulses", " teeth", " triangles", " waves"};
  ZString text;
  switch (type) {
    case kCurveMode1:
    case kCurveMode2:
    case kCurveMode3:
    case kCurveDouble1:
    case kCurveDouble2:
      // Halves go to the even neighbour, so c = 0.125 is 12.5 and reads "12%".
      AssignFromFormatter(text, ZFormatter("{0}%").ArgInt(RoundEven(c * 100)));
      break;
    case kCurveFree1:
      AssignFromFormatter(text, ZFormatter("{0}% x {1}%").ArgInt(RoundEven(cx * 100)).ArgInt(RoundEven(c * 100)));
      break;
    case kCurveStairs:
    case kCurvePulses:
    case kCurveSaw:
    case kCurveTriangles:
    case kCurveSines: {
      int64_t n = RoundEven(EnvelopeRepetitions(c, (flags & kPointIntegralCurvature) != 0));
      // Indexes both word lists, so the five types must stay consecutive and in the order of the
      // words.
      int32_t k = type - kCurveStairs;
      // A count of 0 also takes the singular: half a repetition, the least possible, rounds to 0
      // and reads as "1 stair". For c = 0.5 the text is "16 stairs".
      if (n < 2) {
        text = ZString(kOne[k]);
      } else {
        AssignFromFormatter(text, ZFormatter("{0}").ArgInt(n));
        text.Append(ZString(kMany[k]));
      }
      break;
    }
    // Types with no case above leave the text empty.
    default:
      break;
  }
  return text;
}

// Parameter blocks of the curve segment kernels (slots 72-97 float, 107-132 double):
// the index of every double a kernel reads. The envelope's segments fill the blocks
// and include this header; the kernels read the blocks at these indices only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdsp {

// Straight line; element 0 (end x) is never read.
constexpr int kLinearIntercept = 1;
constexpr int kLinearSlope = 2;

// y = a*x^2 + b*x + c in absolute x.
constexpr int kQuadraticA = 0;
constexpr int kQuadraticB = 1;
constexpr int kQuadraticC = 2;

// Quadratic Bezier: y as a quadratic of t, t = t0 + sqrt(m*x + k) * invM.
constexpr int kBezierA = 0;
constexpr int kBezierB = 1;
constexpr int kBezierC = 2;
constexpr int kBezierInLineFlag = 3;  // an int32 the segment reads, never the kernels
constexpr int kBezierT0 = 5;
constexpr int kBezierK = 6;
constexpr int kBezierM = 7;
constexpr int kBezierInvM = 8;

// y = a3*x^3 + a2*x^2 + a1*x + a0 in absolute x.
constexpr int kCubicA3 = 0;
constexpr int kCubicA2 = 1;
constexpr int kCubicA1 = 2;
constexpr int kCubicA0 = 3;

// Quartic in u = x + shift; a two-piece quartic holds two such runs of six and the
// boundary, the x where the second piece begins.
constexpr int kQuarticShift = 0;
constexpr int kQuarticA4 = 1;
constexpr int kQuarticA3 = 2;
constexpr int kQuarticA2 = 3;
constexpr int kQuarticA1 = 4;
constexpr int kQuarticA0 = 5;
constexpr int kQuarticSize = 6;
constexpr int kTwoPieceBoundary = 12;
constexpr int kTwoPieceSize = 13;

// Periodic curves; element 0 (end x) is never read.
constexpr int kPeriodicX0 = 1;
constexpr int kStairsY0 = 2;
constexpr int kStairsRate = 4;
constexpr int kStairsHeight = 5;
constexpr int kPulsesFirst = 2;
constexpr int kPulsesSecond = 3;
constexpr int kPulsesRate = 5;
constexpr int kSawBase = 2;
constexpr int kSawAmp = 3;
constexpr int kSawRate = 4;
constexpr int kTrianglesBase = 2;
constexpr int kTrianglesAmp = 3;
constexpr int kTrianglesRate = 5;
constexpr int kSinesCentre = 2;
constexpr int kSinesHalf = 3;
constexpr int kSinesRate = 5;

// Bell bump amp * e^(-u^2), u = (x + shift) * scale; element 0 is never read.
constexpr int kBellShift = 1;
constexpr int kBellScale = 2;
constexpr int kBellAmp = 3;

// y = y0 + amp * (1 - max(0, 1 - max(0, (x + shift) * scale)^e1)^e2).
struct PowerCurvePiece {
  double shift;  // minus the start x
  double scale;  // 1 / (end x - start x)
  double y0;
  double amp;  // end value minus start value
  double e1;
  double e2;
};

// The first piece below the boundary, the second from it on (and for NaN).
struct TwoPiecePowerCurve {
  PowerCurvePiece first;
  PowerCurvePiece second;
  double boundary;
};

static_assert(sizeof(PowerCurvePiece) == 6 * sizeof(double), "six doubles");
static_assert(offsetof(PowerCurvePiece, shift) == 0 * sizeof(double), "");
static_assert(offsetof(PowerCurvePiece, scale) == 1 * sizeof(double), "");
static_assert(offsetof(PowerCurvePiece, y0) == 2 * sizeof(double), "");
static_assert(offsetof(PowerCurvePiece, amp) == 3 * sizeof(double), "");
static_assert(offsetof(PowerCurvePiece, e1) == 4 * sizeof(double), "");
static_assert(offsetof(PowerCurvePiece, e2) == 5 * sizeof(double), "");
static_assert(sizeof(TwoPiecePowerCurve) == kTwoPieceSize * sizeof(double), "thirteen doubles");
static_assert(offsetof(TwoPiecePowerCurve, second) == 6 * sizeof(double), "");
static_assert(offsetof(TwoPiecePowerCurve, boundary) == kTwoPieceBoundary * sizeof(double), "");

}  // namespace kvdsp

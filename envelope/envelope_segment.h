// ZEnvelopeSegment: one curve piece of an evaluated envelope. A segment covers the x
// values from the previous segment's end x (exclusive) up to its own, computes its
// curve one value at a time (Value) or a whole array through the curve kernels of the
// vector kernel table (Fill at evenly spaced positions, Map at given positions).
//
//   ZEnvelopeSegment s;
//   ZQuadraticSegment::SetUp(s, 0.0, 0.0, 1.0, 1.0, 0.5);
//   s.Fill(out, 0.0, 1.0 / 256, 256);           // float or double out
//
// A segment is a plain record (its class table, end x, up to thirteen doubles), copied
// byte for byte. The kernels read the record from the end x for the periodic, linear
// and bell classes, and from right after it for the others (dsp/curve_params.h).
#pragma once

#include <cstdint>

#include "core/string.h"

struct ZEnvelopeSegment;

// A class's seven operations, in this order, and its name for reports.
struct ZEnvelopeSegmentClass {
  double (*value)(const ZEnvelopeSegment& s, double x);
  void (*fillF32)(const ZEnvelopeSegment& s, float* out, double start, double step, int32_t count);
  void (*fillF64)(const ZEnvelopeSegment& s, double* out, double start, double step, int32_t count);
  void (*mapF32)(const ZEnvelopeSegment& s, float* out, const float* xs, int32_t count);
  void (*mapF64)(const ZEnvelopeSegment& s, double* out, const double* xs, int32_t count);
  double (*slopeLeft)(const ZEnvelopeSegment& s, double x);
  double (*slopeRight)(const ZEnvelopeSegment& s, double x);
  const char* name;
};

struct ZEnvelopeSegment {
  static constexpr int32_t kRecordSize = 13;

  const ZEnvelopeSegmentClass* cls = nullptr;
  double data[1 + kRecordSize] = {};  // end x, then the record

  double EndX() const { return data[0]; }
  void SetEndX(double x) { data[0] = x; }
  // The parameters after the end x.
  double* Record() { return data + 1; }
  const double* Record() const { return data + 1; }

  double Value(double x) const { return cls->value(*this, x); }
  void Fill(float* out, double start, double step, int32_t count) const {
    cls->fillF32(*this, out, start, step, count);
  }
  void Fill(double* out, double start, double step, int32_t count) const {
    cls->fillF64(*this, out, start, step, count);
  }
  void Map(float* out, const float* xs, int32_t count) const { cls->mapF32(*this, out, xs, count); }
  void Map(double* out, const double* xs, int32_t count) const { cls->mapF64(*this, out, xs, count); }
  double SlopeLeft(double x) const { return cls->slopeLeft(*this, x); }
  double SlopeRight(double x) const { return cls->slopeRight(*this, x); }
  // (Value(x) - Value(x - 1e-10)) * 1e10 and (Value(x + 1e-10) - Value(x)) * 1e10.
  double NumericSlopeLeft(double x) const;
  double NumericSlopeRight(double x) const;
};

// --- the classes and their set-ups (x0, y0 the left point, x1, y1 the right one) ---------

struct ZConstantSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double value);
};
struct ZLinearSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double slope, double intercept);
};
// "Mode 1".
struct ZQuadraticSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c);
};
// "Mode 2".
struct ZQuarticSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c);
  // The six doubles (shift, a4 .. a0) of the curve into record.
  static void SetUpRecord(double* record, double x0, double y0, double x1, double y1, double c);
};
// "Mode 3".
struct ZPowerCurveSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c);
};
// "Free 1" and the standard smoothing of a corner.
struct ZBezierSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double cx, double c);
  static bool IsInLine(const ZEnvelopeSegment& s);
};
// "Double 1": two quartic halves; returns the middle value.
struct ZTwoQuarticSegment {
  static const ZEnvelopeSegmentClass kClass;
  static double SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c);
};
// "Double 2": two power-curve halves.
struct ZTwoPowerCurveSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double x0, double y0, double x1, double y1, double c);
};
// "Smooth 1", "Smooth 2" and the faster smoothing of a corner.
struct ZCubicSegment {
  static const ZEnvelopeSegmentClass kClass;
  // The cubic through both points with both slopes.
  static void SetUp(ZEnvelopeSegment& s, double x0, double y0, double s0, double x1, double y1, double s1);
};
struct ZStairsSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double x0, double y0, double stepWidth, double stepHeight);
};
struct ZPulsesSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double x0, double levelA, double levelB, double halfPeriod);
};
struct ZSawSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double x0, double base, double amplitude, double rate);
};
struct ZTrianglesSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double x0, double base, double amplitude, double rate);
};
struct ZSinesSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double x0, double midline, double amplitude, double rate);
};
// One bell of the Bells drawing mode; its array forms add to what the array holds.
struct ZBellSegment {
  static const ZEnvelopeSegmentClass kClass;
  static void SetUp(ZEnvelopeSegment& s, double endX, double shift, double width, double amplitude);
};

// --- curve functions the generator and the menu call directly -------------------------------

// The cubic record (a3, a2, a1, a0, absolute x) through (x0, y0) with slope s0 and
// (x1, y1) with slope s1; returns a3.
double CubicFromSlopes(double* record, double x0, double y0, double s0, double x1, double y1, double s1);
// The Bezier record for an explicit control point (X, Y): in-line flag set and the plain
// quadratic in x when x0 - 2X + x1 is below 1e-10 in magnitude.
void QuadraticBezierFromPoints(double* record, double x0, double y0, double controlX, double controlY, double x1,
                               double y1);
// Rewrites a quartic record holding normalised coefficients (k4 .. k0 after the shift)
// for the segment from (x0, y0) to (x1, y1); then x0 becomes 0 and x1 becomes x1 - x0.
void ScaleQuarticToSegment(double* record, double& x0, double y0, double& x1, double y1);

// The repetition count of the periodic modes for a curvature c.
double EnvelopeRepetitions(double c, bool integral);

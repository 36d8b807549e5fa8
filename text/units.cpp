#include "text/units.h"

#include <cmath>

#include "text/formatter.h"
#include "text/scanner.h"

namespace {

// Nearest integer, halves to even, held to the 32-bit range (NaN gives 0).
int32_t Round32(double x) {
  double r = std::nearbyint(x);
  if (!(r == r)) return 0;
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

ZString Int(int64_t v) {
  return IntToText(v, 10, 0, ' ');
}

ZString WithUnit(ZString number, const char* unit) {
  number.Append(unit);
  return number;
}

ZString Fixed(double v, int decimals, const char* unit) {
  return WithUnit(DoubleToText(v, static_cast<uint8_t>(decimals)), unit);
}

}  // namespace

ZString FormatByteSize(int64_t n) {
  if (n < 2048) return WithUnit(Int(n), " B");
  if (n <= 0x1FFFFF) return WithUnit(Int(n / 1024), " kB");
  if (n <= 2147483647) return WithUnit(Int(n / 1048576), " MB");
  return WithUnit(Int(n / 1073741824), " GB");
}

ZString FormatDuration(int64_t s) {
  const int64_t inDay = s % 86400;
  if (s >= 86400) return ZFormatter("{0} days, {1} hours").ArgInt(s / 86400).ArgInt(inDay / 3600).Result();
  if (inDay >= 3600)
    return ZFormatter("{0} hours, {1} min").ArgInt(inDay / 3600).ArgInt((s % 3600) / 60).Result();
  return ZFormatter("{0} min, {1} sec").ArgInt((s % 3600) / 60).ArgInt(s % 60).Result();
}

ZString FormatTimeValue(double t) {
  const double a = std::fabs(t);
  const double ms = t * 1000;
  if (a < 1e-10) return ZString("0 ms");
  if (a < 0.0001) return Fixed(ms, 3, " ms");
  if (a < 0.001) return Fixed(ms, 2, " ms");
  if (a < 0.01) return Fixed(ms, 1, " ms");
  return WithUnit(Int(Round32(ms)), " ms");
}

ZString FormatMilliseconds(int32_t m, bool allowMilliseconds) {
  if (m == 0) return ZString("0 s");
  if (m % 1000 == 0) return WithUnit(Int(m / 1000), " s");
  if (allowMilliseconds) return WithUnit(Int(m), "ms");
  // The sign stands in front, so that values between -1 and 0 seconds keep it.
  const int64_t a = m < 0 ? -int64_t{m} : int64_t{m};
  int64_t fraction = a % 1000;
  int digits = 3;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  ZString text = m < 0 ? ZString("-") : ZString();
  text.Append(Int(a / 1000));
  text.Append(",");
  text.Append(IntToText(fraction, 10, static_cast<int8_t>(digits), '0'));
  return text;
}

ZString FormatPercent(double f) {
  return ZFormatter(std::fabs(f) < 0.01 ? "{0.2}%" : "{0.1}%").ArgDouble(f * 100).Result();
}

ZString FormatDecibels(double g) {
  // NaN counts as no signal too.
  if (!(g >= 1e-10)) return ZString("silence");
  const double d = std::log(g) * 8.685889638065037;
  return Fixed(d, std::fabs(d) < 10 ? 2 : 1, " dB");
}

ZString FormatFrequency(double f) {
  const double a = std::fabs(f);
  if (a < 9.9999e-6) return ZString("0 Hz");
  if (a < 0.9999499999) return Fixed(f, 4, " Hz");
  if (a < 9.9994999999) return Fixed(f, 3, " Hz");
  if (a < 99.9949999999) return Fixed(f, 2, " Hz");
  if (a < 999.9499999999) return Fixed(f, 1, " Hz");
  if (a < 9999.4999999999) return WithUnit(Int(Round32(f)), " Hz");
  return Fixed(f * 0.001, 1, " kHz");
}

double ParseFrequency(const ZString& text) {
  const double v = ToDouble(text);
  return text.FindNoCase(ZString("kHz")) >= 0 ? v * 1000 : v;
}

ZString FormatNoteName(double f) {
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  double x;
  int32_t n;
  if (f < 1) {
    x = 1199;
    n = 1199;
  } else {
    x = std::log2(f / 440) * 12 + 69 + 1200;
    n = Round32(x);
  }
  if (n < 0) return ZString();
  return ZFormatter("{0}{1} ({2+} cents)")
      .ArgString(ZString(kNames[n % 12]))
      .ArgInt(n / 12 - 101)
      .ArgInt(Round32((x - n) * 100))
      .Result();
}

ZString FormatPan(double p) {
  if (std::fabs(p) < 1e-10) return ZString("center");
  if (p < 0) return WithUnit(Int(Round32(-p * 100)), "% left");
  return WithUnit(Int(Round32(p * 100)), "% right");
}

ZString FormatPhase(double p) {
  const char16_t kDegree = 176;
  if (std::fabs(p) < 1e-10) return ZFormatter("0{0} (0%)").ArgChar(kDegree).Result();
  return ZFormatter("{0}{1} ({2.1}%)").ArgInt(Round32(360 * p)).ArgChar(kDegree).ArgDouble(p * 100).Result();
}

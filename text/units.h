// Short texts for a number beside a value: sizes, durations, times, percentages,
// gains, frequencies, note names, pan positions and phases, and the reverse for a
// frequency. All are free of state; "." is the decimal separator throughout,
// except the comma form of FormatMilliseconds that graph axes use.
//
//   FormatByteSize(3 << 20)   -> "3 MB"
//   FormatFrequency(440)      -> "440.0 Hz"
//   FormatNoteName(445)       -> "A4 (+20 cents)"
#pragma once

#include <cstdint>

#include "core/string.h"

ZString FormatByteSize(int64_t bytes);
ZString FormatDuration(int64_t seconds);
ZString FormatTimeValue(double seconds);
// allowMilliseconds: a value that is no whole number of seconds is written as
// "1500ms" rather than "1,5".
ZString FormatMilliseconds(int32_t milliseconds, bool allowMilliseconds);
ZString FormatPercent(double fraction);
ZString FormatDecibels(double linearGain);
ZString FormatFrequency(double hertz);
double ParseFrequency(const ZString& text);
ZString FormatNoteName(double hertz);
ZString FormatPan(double position);
ZString FormatPhase(double cycles);

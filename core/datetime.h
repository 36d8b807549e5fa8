// ZDateTime: a calendar date (proleptic Gregorian) and time of day with
// microseconds, its counts since 0001-01-01 and its text form
// "2024-05-07 12:34:56".
//
//   ZDateTime t = ZDateTime::NowUtc();
//   ZString text = t.ToText();                  // date, one blank, time
//   ZDateTime back; back.Parse(text);           // throws without the blank
//
// The time source can be replaced by tests (SetClock); NowUtc and NowLocal read
// milliseconds, so their microseconds are always a multiple of 1000.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZDateTime {
 public:
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  using Clock = int64_t (*)();
  // Replaces the time source; returns the one it replaces. Null restores the system's.
  static Clock SetClock(Clock clock);

  static ZDateTime NowUtc();
  static ZDateTime NowLocal();
  // A moment as milliseconds since 1970-01-01 00:00:00 UTC, in UTC.
  static ZDateTime FromUtcMilliseconds(int64_t ms);

  int64_t ToMicroseconds() const;
  int64_t ToSeconds() const;
  // Days since 0001-01-01; the month is taken as 1 to 12.
  int64_t DayNumber() const;

  ZString TimeToText(bool withFraction) const;
  ZString DateToText() const;
  ZString ToText() const;

  // Each sets its part from 00:00:00.0 or 1980-01-01, then reads what the text has.
  void ParseTime(const ZString& text);
  void ParseDate(const ZString& text);
  // Both parts, separated by the first blank after trimming; throws "Invalid
  // datetime format." when there is none (the value is then 1980-01-01 00:00:00).
  void Parse(const ZString& text);

  int Compare(const ZDateTime& other) const;

  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  int32_t microseconds = 0;
  int16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
};

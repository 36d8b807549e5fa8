#include "core/datetime.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <limits>
#include <string>

#include "core/exception.h"

namespace {

int64_t SystemMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<ZDateTime::Clock> activeClock{&SystemMilliseconds};

ZDateTime FromMilliseconds(int64_t ms, bool local) {
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --secs;
  }
  time_t t = static_cast<time_t>(secs);
  struct tm parts {};
  if (local)
    localtime_r(&t, &parts);
  else
    gmtime_r(&t, &parts);
  ZDateTime d;
  d.year = static_cast<int16_t>(parts.tm_year + 1900);
  d.month = static_cast<uint8_t>(parts.tm_mon + 1);
  d.day = static_cast<uint8_t>(parts.tm_mday);
  d.hour = static_cast<uint8_t>(parts.tm_hour);
  d.minute = static_cast<uint8_t>(parts.tm_min);
  d.second = static_cast<uint8_t>(parts.tm_sec);
  d.microseconds = static_cast<int32_t>(rest * 1000);
  return d;
}

bool IsLeapYear(int64_t y) {
  return y >= 1 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The sign stands before the zero fill: -5 in 4 digits is "-0005".
void AppendPadded(std::string& out, int64_t v, int width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v < 0 ? -v : v).ptr;
  const int n = static_cast<int>(end - digits);
  if (v < 0) out.push_back('-');
  if (n < width) out.append(width - n, '0');
  out.append(digits, end);
}

// The text form is read the way the placeholder scanner reads the patterns
// "{0:02}:{1:02}:{2:02}.{3}" and "{0:04}-{1:02}-{2:02}": each field runs up to
// the next delimiter (the last up to white space), the scan stops at the end of
// the text, and the fields are read in order until one has no sign or digit.
class FieldReader {
 public:
  FieldReader(const ZString& text, const char* delimiters) : text_(text) {
    int32_t n = text.Length();
    for (int32_t k = 0; k < n; ++k)
      if (text[k] == 0) n = k;
    int32_t t = 0;
    for (int k = 0; k < kMaxFields; ++k) {
      if (k > 0) {
        if (t >= n || delimiters[k - 1] == 0) break;
        ++t;  // the delimiter the previous field stopped at
      }
      if (t >= n) break;
      const char d = delimiters[k];
      int32_t e = t;
      while (e < n && (d == 0 ? text[e] > 32 : text[e] != d)) ++e;
      start_[k] = t;
      end_[k] = e;
      reached_ = k + 1;
      t = e;
      if (d == 0) break;
    }
  }

  // False (leaving `out`) once the fields are used up; a field without a sign or a
  // digit writes 0 and ends the reading.
  bool Read(int64_t lo, int64_t hi, int64_t& out) {
    if (next_ >= reached_) return false;
    int32_t i = start_[next_];
    const int32_t e = end_[next_];
    bool negative = false;
    if (i < e && text_[i] == '-') {
      negative = true;
      ++i;
    }
    const uint64_t cap = negative ? 0 - static_cast<uint64_t>(lo) : static_cast<uint64_t>(hi);
    uint64_t magnitude = 0;
    const int32_t first = start_[next_];
    while (i < e && text_[i] >= '0' && text_[i] <= '9') {
      magnitude = magnitude > cap / 10 ? cap : std::min<uint64_t>(cap, magnitude * 10 + (text_[i] - '0'));
      ++i;
    }
    if (i == first) {
      out = 0;
      reached_ = next_;
      return true;
    }
    out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    ++next_;
    return true;
  }

 private:
  static constexpr int kMaxFields = 4;
  const ZString& text_;
  int32_t start_[kMaxFields] = {};
  int32_t end_[kMaxFields] = {};
  int reached_ = 0;
  int next_ = 0;
};

template <typename T>
void ReadInto(FieldReader& r, T& field) {
  int64_t v = 0;
  if (r.Read(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) field = static_cast<T>(v);
}

}  // namespace

ZDateTime::Clock ZDateTime::SetClock(Clock clock) {
  return activeClock.exchange(clock ? clock : &SystemMilliseconds, std::memory_order_acq_rel);
}

ZDateTime ZDateTime::NowUtc() {
  return FromMilliseconds(activeClock.load(std::memory_order_acquire)(), false);
}

ZDateTime ZDateTime::NowLocal() {
  return FromMilliseconds(activeClock.load(std::memory_order_acquire)(), true);
}

ZDateTime ZDateTime::FromUtcMilliseconds(int64_t ms) {
  return FromMilliseconds(ms, false);
}

int64_t ZDateTime::DayNumber() const {
  static const int kCommon[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  static const int kLeap[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  const int64_t y = year;
  const int m = std::clamp<int>(month, 1, 12);
  const int before = IsLeapYear(y) ? kLeap[m - 1] : kCommon[m - 1];
  return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + before + day - 366;
}

int64_t ZDateTime::ToMicroseconds() const {
  return DayNumber() * 86400000000LL + (int64_t{hour} * 3600 + minute * 60 + second) * 1000000 + microseconds;
}

int64_t ZDateTime::ToSeconds() const {
  return DayNumber() * 86400 + int64_t{hour} * 3600 + minute * 60 + second;
}

ZString ZDateTime::TimeToText(bool withFraction) const {
  std::string s;
  AppendPadded(s, hour, 2);
  s.push_back(':');
  AppendPadded(s, minute, 2);
  s.push_back(':');
  AppendPadded(s, second, 2);
  if (withFraction) {
    s.push_back('.');
    AppendPadded(s, microseconds, 0);
  }
  return ZString::FromUtf8(s);
}

ZString ZDateTime::DateToText() const {
  std::string s;
  AppendPadded(s, year, 4);
  s.push_back('-');
  AppendPadded(s, month, 2);
  s.push_back('-');
  AppendPadded(s, day, 2);
  return ZString::FromUtf8(s);
}

ZString ZDateTime::ToText() const {
  ZString s = DateToText();
  s.Append(" ");
  s.Append(TimeToText(false));
  return s;
}

void ZDateTime::ParseTime(const ZString& text) {
  hour = minute = second = 0;
  microseconds = 0;
  FieldReader r(text, "::.");
  ReadInto(r, hour);
  ReadInto(r, minute);
  ReadInto(r, second);
  ReadInto(r, microseconds);
}

void ZDateTime::ParseDate(const ZString& text) {
  year = 1980;
  month = 1;
  day = 1;
  FieldReader r(text, "--");
  ReadInto(r, year);
  ReadInto(r, month);
  ReadInto(r, day);
}

void ZDateTime::Parse(const ZString& text) {
  *this = ZDateTime();
  year = 1980;
  month = 1;
  day = 1;
  ZString trimmed = text;
  trimmed.TrimLeft();
  trimmed.TrimRight();
  int32_t blank = trimmed.Find(ZString(" "));
  if (blank < 0) ZException::Throw("Invalid datetime format.", 0);
  ParseDate(trimmed.Mid(0, blank));
  ParseTime(trimmed.Mid(blank + 1, trimmed.Length() - blank - 1));
}

int ZDateTime::Compare(const ZDateTime& other) const {
  const int64_t a = ToMicroseconds();
  const int64_t b = other.ToMicroseconds();
  return a < b ? -1 : (a > b ? 1 : 0);
}

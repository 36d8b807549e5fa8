#include "text/scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/exception.h"
#include "core/number_text.h"
#include "text/formatter.h"

namespace {

int32_t TextEnd(const ZString& s) {
  return kv::text_internal::PatternEnd(s);
}

bool IsWhite(char16_t c) {
  return c <= 32;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scanning

ZScanner::ZScanner(ZString pattern, const ZString& input) : text(input) {
  const int32_t pn = kv::text_internal::PatternEnd(pattern);
  const int32_t tn = TextEnd(text);
  int32_t p = 0;
  int32_t t = 0;
  // The first mismatch ends the match, and fields stored before it stay readable.
  while (p < pn && t < tn) {
    char16_t c = pattern[p];
    if (c == '{' && p + 1 < pn && pattern[p + 1] == '{') {
      if (text[t] != '{') break;
      p += 2;
      ++t;
    } else if (c == '{') {
      kv::text_internal::PlaceholderSpec spec;
      p = kv::text_internal::ParsePlaceholder(pattern, p + 1, pn, spec);
      ++placeholdersReached;
      slotCount = std::max(slotCount, spec.index + 1);
      // A field runs up to the character that follows its placeholder. At the end of the pattern d
      // is 0, which IsWhite accepts, so a last field stops at white space. Two placeholders split
      // by a comma and a space turn "12, 7 x" into "12" and "7".
      const char16_t d = p < pn ? pattern[p] : 0;
      int32_t e = t;
      if (IsWhite(d)) {
        while (e < tn && !IsWhite(text[e])) ++e;
      } else {
        while (e < tn && text[e] != d) ++e;
      }
      // A placeholder with an index out of range still consumes its text, so the ones after it
      // stay aligned.
      if (spec.index >= 0 && spec.index < kMaxFields) {
        fields[spec.index].text = text.Mid(t, e - t);
        fields[spec.index].flags = spec.flags;
      }
      t = e;
    } else if (c == '}' && p + 1 < pn && pattern[p + 1] == '}') {
      if (text[t] != '}') break;
      p += 2;
      ++t;
    } else if (IsWhite(c)) {
      // One white character is required, but then a run of any length in the pattern matches a run
      // of any length in the input.
      if (!IsWhite(text[t])) break;
      while (p < pn && IsWhite(pattern[p])) ++p;
      while (t < tn && IsWhite(text[t])) ++t;
      if (t >= tn) break;
    } else {
      if (text[t] != c) break;
      ++p;
      ++t;
    }
  }
}

// Parses an optional minus and then digits up to the first other character, saturating instead of
// overflowing. For a byte, "300" goes 3, 30, 255, and "-5" has a cap of 0 and gives 0. Call it
// only after CanRead, as it reads the field at nextField unchecked.
bool ZScanner::ReadInteger(int64_t lo, int64_t hi, int bits, int64_t& value) const {
  const ZString& f = fields[nextField].text;
  const bool hex = fields[nextField].flags & 1;
  const int32_t n = TextEnd(f);
  int32_t i = 0;
  bool negative = false;
  if (i < n && f[i] == '-') {
    negative = true;
    ++i;
  }
  const int radix = hex ? 16 : 10;
  // Magnitudes stop growing at this cap; anything at or above it saturates.
  const uint64_t cap = hex ? (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1)
                           : (negative ? 0 - static_cast<uint64_t>(lo) : static_cast<uint64_t>(hi));
  uint64_t magnitude = 0;
  while (i < n) {
    char16_t c = f[i];
    const int digit = hex ? HexDigitOrMinusOne(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) break;
    ++i;
    // Near a 64-bit cap, another digit would overflow 64 bits before the comparison, hence the
    // wider type.
    const unsigned __int128 next = static_cast<unsigned __int128>(magnitude) * radix + digit;
    magnitude = next > cap ? cap : static_cast<uint64_t>(next);
  }
  if (negative) {
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    // A magnitude of 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    value =
        magnitude >= kMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    // The hex cap ignores lo, so this clamp is needed: "-FFFF" for a 16-bit target is -65535 and
    // becomes -32768.
    value = std::max(value, lo);
  } else if (hex) {
    // A bit pattern of the target's width, sign-extended for signed targets.
    uint64_t pattern = magnitude;
    // Hex "FFFF" read as a signed 16-bit value becomes -1, while "FF" for a byte stays 255 because
    // lo is 0. A shift by 64 would be undefined, and 64-bit patterns need no extension.
    if (lo < 0 && bits < 64 && ((pattern >> (bits - 1)) & 1)) pattern |= ~uint64_t{0} << bits;
    value = static_cast<int64_t>(pattern);
  } else {
    value = static_cast<int64_t>(std::min<uint64_t>(magnitude, static_cast<uint64_t>(hi)));
  }
  return i > 0;
}

// Unlike in GetNarrowInt, a field without digits reads as 0 and the scanner still moves on.
ZScanner& ZScanner::GetInt64(int64_t& out) {
  if (!CanRead()) return *this;
  int64_t v = 0;
  ReadInteger(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 64, v);
  out = v;
  ++nextField;
  return *this;
}

template <typename T>
ZScanner& ZScanner::GetNarrowInt(T& out, int64_t lo, int64_t hi, int bits) {
  if (!CanRead()) return *this;
  int64_t v = 0;
  if (!ReadInteger(lo, hi, bits, v)) {
    out = 0;
    // Cuts the count back to the fields already read and leaves nextField on the failing one.
    placeholdersReached = nextField;
    return *this;
  }
  out = static_cast<T>(v);
  ++nextField;
  return *this;
}

ZScanner& ZScanner::GetInt(int32_t& out) {
  return GetNarrowInt(out, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32);
}

ZScanner& ZScanner::GetShort(int16_t& out) {
  return GetNarrowInt(out, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), 16);
}

ZScanner& ZScanner::GetByte(uint8_t& out) {
  return GetNarrowInt(out, 0, 255, 8);
}

ZScanner& ZScanner::GetDouble(double& out) {
  if (!CanRead()) return *this;
  out = ToDouble(fields[nextField].text);
  ++nextField;
  return *this;
}

ZScanner& ZScanner::GetFloat(float& out) {
  if (!CanRead()) return *this;
  constexpr double kMax = std::numeric_limits<float>::max();
  // Converting a double beyond float's range is undefined, so 1e300 is clamped to the largest
  // float first.
  out = static_cast<float>(std::clamp(ToDouble(fields[nextField].text), -kMax, kMax));
  ++nextField;
  return *this;
}

// ---------------------------------------------------------------------------
// Number readers and writers

double ToDouble(const ZString& s) {
  const int32_t n = TextEnd(s);
  int32_t i = 0;
  while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  // from_chars takes no leading plus, so the sign is handled here and applied at the end.
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Only a digit or a point may start the number itself: this refuses "nan",
  // "inf" and a second sign, which from_chars would take.
  if (i >= n || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == ',')) return 0.0;
  std::string narrow;
  // A comma counts as a decimal point, so "3,5" reads as 3.5. Trailing text such as the "kg" in
  // "12kg" is left for from_chars to stop at.
  for (; i < n && s[i] < 128; ++i) narrow.push_back(s[i] == ',' ? '.' : static_cast<char>(s[i]));
  double v = 0.0;
  auto [end, ec] =
      std::from_chars(narrow.data(), narrow.data() + narrow.size(), v, std::chars_format::general);
  (void)end;
  // Overflow gives 0.0 rather than infinity: "1e999" reads as 0.
  if (ec != std::errc() || !std::isfinite(v)) return 0.0;
  return negative ? -v : v;
}

ZString WriteIntegerDigits(uint64_t value, int radix, int8_t width, char16_t fill) {
  char16_t buffer[72];
  // 64 binary digits fit the buffer, but a width of up to 127 would not, so it is capped.
  char16_t* start = WriteDigitsBackwards(buffer + 72, value, radix, std::min<int>(width, 62), fill);
  return ZString::FromUtf16(start, static_cast<int32_t>(buffer + 72 - start));
}

ZShortString DoubleToText(double value, uint8_t decimals) {
  return DoubleToString(value, decimals);
}

ZShortString IntToText(int64_t value, int radix, int8_t width, char16_t fill) {
  // A radix outside 2 to 16 falls back to decimal.
  return IntToString(value, static_cast<int8_t>(radix < 2 || radix > 16 ? 10 : radix), width, fill);
}

// Counts first, so a string without the character is not rebuilt.
int32_t ReplaceAllChars(ZString& s, char16_t from, char16_t to) {
  int32_t count = 0;
  for (int32_t i = 0; i < s.Length(); ++i)
    if (s[i] == from) ++count;
  if (count == 0) return 0;
  std::u16string chars = s.ToU16();
  for (char16_t& c : chars)
    if (c == from) c = to;
  s = ZString::FromUtf16(chars);
  return count;
}

void RemoveControlChars(ZString& s) {
  std::u16string kept;
  bool changed = false;
  for (int32_t i = 0; i < s.Length(); ++i) {
    char16_t c = s[i];
    // Tab and line feed stay, carriage return goes: "a\r\nb" becomes "a\nb". A zero character is
    // kept too.
    if (c >= 1 && c <= 31 && c != 9 && c != 10)
      changed = true;
    else
      kept.push_back(c);
  }
  if (changed) s = ZString::FromUtf16(kept);
}

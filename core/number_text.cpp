#include "core/number_text.h"

#include <charconv>
#include <cmath>

ZString IntToString(int64_t value, int8_t radix, int8_t minWidth, const char16_t& fill) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (radix < 2 || radix > 16) radix = 10;
  // Room for 64 binary digits, the widest fill and the sign, so no width overflows.
  char16_t buf[64 + 128 + 2];
  int end = static_cast<int>(sizeof(buf) / sizeof(buf[0])) - 1;
  int at = end;
  // The magnitude in unsigned arithmetic also covers the smallest 64-bit value.
  uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    buf[--at] = static_cast<char16_t>(kDigits[v % static_cast<uint64_t>(radix)]);
    v /= static_cast<uint64_t>(radix);
  } while (v != 0);
  while (end - at < minWidth) buf[--at] = fill;
  if (value < 0) buf[--at] = u'-';
  return ZString::FromUtf16(buf + at, end - at);
}

namespace kv::core_internal {

int32_t WriteDouble(char* out, double value, uint8_t decimals) {
  if (decimals > 99) decimals = 99;
  char* const end = out + kDoubleTextRoom;
  std::to_chars_result r;
  if (decimals == 0) {
    if (!std::isfinite(value)) {
      *out = '0';
      return 1;
    }
    double rounded = std::nearbyint(value);
    // Whole numbers of any size: the 64-bit range as integers (which never gives
    // "-0"); beyond it the double is already an exact integer.
    if (std::fabs(rounded) < 9223372036854775808.0)
      r = std::to_chars(out, end, static_cast<int64_t>(rounded));
    else
      r = std::to_chars(out, end, rounded, std::chars_format::fixed, 0);
  } else if (decimals < 10) {
    if (std::fabs(value) < 0.000001) value = 0.0;
    r = std::to_chars(out, end, value, std::chars_format::fixed, decimals);
  } else {
    r = std::to_chars(out, end, value, std::chars_format::general, decimals);
  }
  return static_cast<int32_t>(r.ptr - out);
}

}  // namespace kv::core_internal

ZString DoubleToString(double value, uint8_t decimals) {
  char buf[kv::core_internal::kDoubleTextRoom];
  return ZString::FromLatin1(buf, kv::core_internal::WriteDouble(buf, value, decimals));
}

namespace {

// Characters count by their low byte, as a signed byte, in either storage form.
inline signed char LowByte(const ZString& s, int32_t i) {
  return static_cast<signed char>(s[i] & 0xFF);
}

struct NumberAndSuffix {
  int64_t value = 0;
  signed char suffix = 0;
};

NumberAndSuffix ReadNumber(const ZString& s) {
  // Saturates instead of wrapping, so an overlong run still orders as large.
  constexpr int64_t kCap = INT64_MAX / 10 - 9;
  NumberAndSuffix r;
  int32_t i = 0;
  for (; i < s.Length(); ++i) {
    signed char c = LowByte(s, i);
    if (c < '0' || c > '9') break;
    if (r.value < kCap) r.value = r.value * 10 + (c - '0');
  }
  r.suffix = i < s.Length() ? LowByte(s, i) : 0;
  return r;
}

}  // namespace

int32_t CompareNumberWithSuffix(ZString a, ZString b) {
  NumberAndSuffix x = ReadNumber(a), y = ReadNumber(b);
  if (x.value != y.value) return x.value < y.value ? -1 : 1;
  if (x.suffix == y.suffix) return 0;
  if (x.suffix == 0) return -1;
  if (y.suffix == 0) return 1;
  return x.suffix < y.suffix ? -1 : 1;
}

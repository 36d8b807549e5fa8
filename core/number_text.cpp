#include "core/number_text.h"

#include <charconv>
#include <cmath>

#include "core/exception.h"

int32_t HexDigitValue(char16_t c) {
  const int32_t digit = HexDigitOrMinusOne(c);
  if (digit < 0) ZException::Throw("Invalid character to be converted to a number.", 0);
  return digit;
}

char16_t* WriteDigitsBackwards(char16_t* end, uint64_t value, int radix, int width, char16_t fill) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char16_t* at = end;
  if (radix == 16) {
    do {
      *--at = kHexDigits[value & 15];
      value >>= 4;
    } while (value != 0);
  } else if (radix == 10 || radix < 2 || radix > 16) {
    while (value >= 100) {
      const unsigned pair = static_cast<unsigned>(value % 100) * 2;
      value /= 100;
      *--at = kPairs[pair + 1];
      *--at = kPairs[pair];
    }
    if (value >= 10) {
      *--at = kPairs[value * 2 + 1];
      *--at = kPairs[value * 2];
    } else {
      *--at = kHexDigits[value];
    }
  } else {
    const auto r = static_cast<unsigned>(radix);
    do {
      *--at = kHexDigits[value % r];
      value /= r;
    } while (value != 0);
  }
  while (end - at < width) *--at = fill;
  return at;
}

ZString IntToString(int64_t value, int8_t radix, int8_t minWidth, const char16_t& fill) {
  // Room for 64 binary digits, the widest fill and the sign, so no width overflows.
  char16_t buf[64 + 128 + 2];
  char16_t* const end = buf + sizeof(buf) / sizeof(buf[0]) - 1;
  // The magnitude in unsigned arithmetic also covers the smallest 64-bit value.
  uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char16_t* at = WriteDigitsBackwards(end, v, radix, minWidth, fill);
  if (value < 0) *--at = u'-';
  return ZString::FromUtf16(at, static_cast<int32_t>(end - at));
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

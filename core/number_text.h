// Numbers as ZString text, always with "." as the decimal separator whatever the
// locale, and the order of numbered version parts such as "3b".
#pragma once

#include <cstdint>

#include "core/string.h"

// The digits of every hexadecimal and radix text, upper case.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// 0 to 15 for "0"-"9", "A"-"F", "a"-"f"; -1 for any other character.
inline int32_t HexDigitOrMinusOne(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The same, but throws "Invalid character to be converted to a number." (code 0)
// for any other character.
int32_t HexDigitValue(char16_t c);

// Writes the digits of value in radix (2 to 16, kHexDigits; any other radix is
// 10) so that they end just before `end`, with fill to their left up to width
// characters; returns where they start. Needs room for 64 digits and the width.
char16_t* WriteDigitsBackwards(char16_t* end, uint64_t value, int radix, int width, char16_t fill);

// Digits from kHexDigits. When minWidth is larger than the number of
// digits, fill is written to their left up to that width; a "-" goes left of
// everything and is not counted by the width. Digits are never cut.
ZString IntToString(int64_t value, int8_t radix = 10, int8_t minWidth = 0, const char16_t& fill = u' ');

// decimals 0: rounded to an integer in the current rounding mode (halves to even);
// NaN and the infinities give "0". 1 to 9: fixed point with that many decimals,
// magnitudes below 1e-6 written as positive zero. 10 to 99: that many significant
// digits, fixed or exponent notation, trailing zeros removed.
ZString DoubleToString(double value, uint8_t decimals);

// -1, 0 or 1: the leading decimal numbers first, then the first character after
// them (none sorts first); the rest of the texts is not looked at.
int32_t CompareNumberWithSuffix(ZString a, ZString b);

namespace kv::core_internal {

// Room that WriteDouble may fill: the longest fixed-point double with 9 decimals.
constexpr int32_t kDoubleTextRoom = 512;

// DoubleToString's text as narrow characters at out (kDoubleTextRoom of room);
// returns their count.
int32_t WriteDouble(char* out, double value, uint8_t decimals);

}  // namespace kv::core_internal

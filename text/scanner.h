// ZScanner: the reverse of ZFormatter. Matches a text against a pattern with the
// same "{n}" placeholders and keeps the text at each placeholder as a field; the
// getters read the fields back, in index order, as numbers.
//
//   int h = 0, m = 0, s = 0;                     // preset: a getter may leave them
//   ZScanner("{0:02}:{1:02}:{2:02}", text).GetInt(h).GetInt(m).GetInt(s);
//
// Widths and fills of the pattern are ignored when reading. A field ends at the
// pattern character after its placeholder, or at white space when that character
// is white space or the end, so a last placeholder captures one word.
//
// Pitfalls:
//  - The scan stops without an error at the first mismatch; the getters past the
//    fields it reached leave the caller's variable unchanged.
//  - GetInt, GetShort and GetByte on a field that does not start with "-" or a
//    digit write 0 and stop the scanner: every later getter does nothing.
//  - Integers saturate at the target's range; a hexadecimal field is a bit
//    pattern of the target's width ("FFFFFFFF" read by GetInt is -1).
//
// Beside it: the small number readers and writers shared by the formatter, the
// scanner and the unit texts. None depends on the C locale.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZScanner {
 public:
  static constexpr int32_t kMaxFields = 32;

  ZScanner(ZString pattern, const ZString& text);

  ZScanner& GetInt64(int64_t& out);
  ZScanner& GetInt(int32_t& out);
  ZScanner& GetShort(int16_t& out);
  ZScanner& GetByte(uint8_t& out);
  ZScanner& GetDouble(double& out);
  ZScanner& GetFloat(float& out);

  // Placeholders the text reached before the scan stopped.
  int32_t PlaceholdersReached() const { return placeholdersReached; }

 private:
  struct FieldRecord {
    ZString text;
    uint8_t flags = 0;
  };

  bool CanRead() const { return nextField < kMaxFields && nextField < placeholdersReached; }
  // Reads the next field as an integer within [lo, hi] (hexadecimal: a bit pattern
  // of `bits` bits); false when the field has no sign or digit to consume.
  bool ReadInteger(int64_t lo, int64_t hi, int bits, int64_t& value) const;
  // The shared path of GetInt, GetShort and GetByte.
  template <typename T>
  ZScanner& GetNarrowInt(T& out, int64_t lo, int64_t hi, int bits);

  FieldRecord fields[kMaxFields];
  ZString text;
  int32_t placeholdersReached = 0;
  int32_t slotCount = 0;
  int32_t nextField = 0;
};

// Text to double: white space skipped, optional sign, digits with "." or ","
// as the decimal point, optional exponent, up to the first character that does
// not fit. Gives 0 when nothing fits, and for "nan", "inf" and values beyond the
// double range, which are no number a caller can use.
double ToDouble(const ZString& s);

// The digits of value in radix (2 to 16, upper-case letters; any other radix is
// 10), filled on the left to width characters with fill. Widths are held to 62,
// as the formatter holds them.
ZString WriteIntegerDigits(uint64_t value, int radix, int8_t width, char16_t fill);

// DoubleToString and IntToString (core/number_text.h) as short strings.
ZShortString DoubleToText(double value, uint8_t decimals);
ZShortString IntToText(int64_t value, int radix, int8_t width, char16_t fill);

// Replaces every `from` by `to` in place; returns how many were replaced.
int32_t ReplaceAllChars(ZString& s, char16_t from, char16_t to);

// Removes the characters 1 to 31 except tab and line feed.
void RemoveControlChars(ZString& s);

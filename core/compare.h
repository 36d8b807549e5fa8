// Text comparisons that ignore accents (FoldAccent) and, in the NoCase and
// Natural families, ASCII case. Each family has one member per pair of operand
// kinds: A = zero-terminated 8-bit characters (Latin-1), W = zero-terminated
// UTF-16; the first letter names the first operand. `limit` caps the characters
// compared (0x7fffffff: whole texts); a zero character ends an operand.
//
// The NoCase and NoAccent members return the difference of the first unequal
// folded pair, 0 when the texts end together or the limit runs out. The Natural
// members order numbers that start a text or follow a space or control
// character by value ("Track 9" before "Track 10"; "007" equals "7"), returning
// -1 or 1 there; a leading "-" makes a number negative, "+" is ignored.
#pragma once

#include <cstdint>

#include "core/string.h"

int32_t CompareNoCaseAA(const char* a, const char* b, int32_t limit);
int32_t CompareNoCaseAW(const char* a, const char16_t* b, int32_t limit);
int32_t CompareNoCaseWA(const char16_t* a, const char* b, int32_t limit);
int32_t CompareNoCaseWW(const char16_t* a, const char16_t* b, int32_t limit);

int32_t CompareNoAccentAA(const char* a, const char* b, int32_t limit);
int32_t CompareNoAccentAW(const char* a, const char16_t* b, int32_t limit);
int32_t CompareNoAccentWA(const char16_t* a, const char* b, int32_t limit);
int32_t CompareNoAccentWW(const char16_t* a, const char16_t* b, int32_t limit);

int32_t CompareNaturalAA(const char* a, const char* b, int32_t limit);
int32_t CompareNaturalAW(const char* a, const char16_t* b, int32_t limit);
int32_t CompareNaturalWA(const char16_t* a, const char* b, int32_t limit);
int32_t CompareNaturalWW(const char16_t* a, const char16_t* b, int32_t limit);

namespace kv::core_internal {
// The whole texts in natural order, whatever their storage forms.
int32_t CompareNatural(const Source& a, const Source& b);
// True when version a is newer than version b: dotted parts compared as integers,
// a missing part counting as 0.
bool CompareVersions(const Source& a, const Source& b);
}  // namespace kv::core_internal

// For ZStringArray::SortWith.
inline int32_t CompareNatural(const ZString& a, const ZString& b) {
  return kv::core_internal::CompareNatural(a.Src(), b.Src());
}
template <int N, int M>
bool CompareVersions(const ZStringT<N>& a, const ZStringT<M>& b) {
  return kv::core_internal::CompareVersions(a.Src(), b.Src());
}

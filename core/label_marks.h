// How the marks of MarkLabelData (core/string.h) are read back. The data's own start,
// end and escape codes (a file may be named with them) are each written behind
// kLabelDataEscape, so that only the marks put in are taken out again. A start without
// its end, and an end without a start, are text, not marks.
#pragma once

#include <cstdint>

#include "core/string.h"

constexpr char16_t kLabelDataEscape = 0x10;

// A whole text drawn as it is (a message from a lower layer) whose own data may be marked
// already: MarkLabelData would escape those marks into codes the text then shows.
ZString MarkLabelText(const ZString& text);

namespace kv::core_internal {
// The index of the end mark of the data that the start mark at position opens, or -1
// when none follows.
int32_t LabelDataEnd(const ZString& text, int32_t position);
}  // namespace kv::core_internal

// Calls each(position, code, inData) for every code of the text as it reads without
// its marks, in order; the marks and the escapes are skipped.
template <typename Each>
void ForEachLabelCode(const ZString& text, Each&& each) {
  const int32_t n = text.Length();
  int32_t end = -1;       // the end mark of the data being walked, -1 outside data
  bool unclosed = false;  // a start mark had no end: none after it has one either
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = char16_t(text[i]);
    if (end >= 0) {
      if (i == end) {
        end = -1;
        continue;
      }
      if (c == kLabelDataEscape) ++i;
      each(i, char16_t(text[i]), true);
      continue;
    }
    if (c == kLabelDataStart && !unclosed) {
      end = kv::core_internal::LabelDataEnd(text, i);
      if (end >= 0) continue;
      unclosed = true;
    }
    each(i, c, false);
  }
}

// For tests and the fuzz target: random user operations on an edit (typed
// characters, keys with modifiers, pastes, clicks, double clicks, drags, menu
// commands) decoded from bytes, and the invariants every one of them keeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "gui/controls/edit.h"
#include "gui/window/input_event.h"
#include "text/search_filter.h"

namespace kvtest {

struct ZEditOp {
  enum Kind { kChar, kKey, kPaste, kClick, kDoubleClick, kDrag, kMenu, kCount } kind = kChar;
  char16_t character = 0;
  int32_t key = 0;
  uint8_t modifiers = 0;
  int32_t x = 0, y = 0;
  std::u16string pasted;
  int32_t command = 0;
};

// Takes one operation from the bytes at pos; false when they are used up.
inline bool DecodeEditOp(const uint8_t* data, size_t size, size_t& pos, ZEditOp& op) {
  if (pos + 3 > size) return false;
  const uint8_t kind = data[pos], a = data[pos + 1], b = data[pos + 2];
  pos += 3;
  static const char16_t kChars[] = u"aZ09 -.,\t\nxé€#";
  static const int32_t kKeys[] = {8, 9, 13, 27, 33, 34, 35, 36, 37, 38, 39, 40, 46, 65, 67, 86, 112};
  static const uint8_t kMods[] = {0, zinput::kShift, zinput::kCtrl, zinput::kCtrl | zinput::kShift, zinput::kAlt};
  op = ZEditOp();
  op.kind = ZEditOp::Kind(kind % ZEditOp::kCount);
  op.x = a % 200 - 20;
  op.y = b % 120 - 10;
  switch (op.kind) {
    case ZEditOp::kChar:
      op.character = kChars[a % (sizeof(kChars) / sizeof(kChars[0]) - 1)];
      break;
    case ZEditOp::kKey:
      op.key = kKeys[a % (sizeof(kKeys) / sizeof(kKeys[0]))];
      op.modifiers = kMods[b % sizeof(kMods)];
      break;
    case ZEditOp::kPaste: {
      // a characters from the bytes that follow, long ones repeated.
      const size_t n = std::min<size_t>(a % 24, size - pos);
      for (size_t i = 0; i < n; ++i) op.pasted.push_back(char16_t(data[pos + i] < 0x80 ? data[pos + i] : 0xE9));
      pos += n;
      if (b > 250 && !op.pasted.empty()) {
        std::u16string repeated;
        while (repeated.size() < 70000) repeated += op.pasted;
        op.pasted = repeated;
      }
      break;
    }
    case ZEditOp::kClick:
    case ZEditOp::kDrag:
      op.modifiers = (kind & 0x80) ? zinput::kShift : 0;
      break;
    case ZEditOp::kMenu:
      op.command = a % 5;
      break;
    default:
      break;
  }
  return true;
}

// Empty when the edit is sound; else what is wrong.
inline std::string EditInvariantFault(const ZEdit& edit) {
  const ZString& text = edit.Text();
  const int32_t n = text.Length();
  if (edit.CursorPos() < 0 || edit.CursorPos() > n) return "cursor outside the text";
  if (edit.HasSelection()) {
    int32_t first, last;
    edit.GetSelection(first, last);
    if (std::min(edit.SelectionAnchor(), edit.SelectionEnd()) < 0) return "selection before the text";
    if (last >= n || (n > 0 && first < 0)) return "selection outside the text";
  }
  if (n > std::max(edit.MaxLength(), 0)) return "longer than the maximum";
  for (int32_t i = 0; i < n; ++i)
    if (!edit.Filter()->Accepts(text[i])) return "a character the filter refuses";
  if (edit.IsMultiLine() && !edit.Lines().empty()) {
    // Each line starts where the one before ended, or one further past the
    // newline that ended it.
    const auto& lines = edit.Lines();
    if (lines[0].start != 0) return "the first line does not start the text";
    for (size_t i = 0; i < lines.size(); ++i) {
      const int32_t end = lines[i].start + lines[i].length;
      if (lines[i].length < 0 || end > n) return "a line outside the text";
      for (int32_t k = lines[i].start; k < end; ++k)
        if (text[k] == u'\n') return "a newline inside a line";
      if (i + 1 == lines.size()) {
        if (end != n) return "lines do not reach the end of the text";
      } else if (lines[i + 1].start != end && !(text[end] == u'\n' && lines[i + 1].start == end + 1)) {
        return "lines leave a gap or overlap";
      }
    }
  }
  return std::string();
}

}  // namespace kvtest

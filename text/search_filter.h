// ZSearchFilter: what the user types into a search box, such as "bass&soft|lead":
// "|" separates alternatives, "&" terms that must all occur. A text matches when
// one alternative has all its terms in it, ignoring accents and case. Spaces are
// part of the terms.
//
// ZTextSearcher is one term: the pattern is folded once, and the text is scanned
// with a quick-search shift table over the low byte of each character.
//
// ZInputFilter says which characters an edit accepts and which key panels the
// on-screen keyboard shows; the four instances below are stateless.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/string.h"

class ZTextSearcher {
 public:
  ZTextSearcher(const ZString& pattern, bool caseSensitive);

  // The first occurrence at or after start, or -1.
  int32_t Find(const ZString& text, int32_t start) const;
  int32_t FindInUtf16(const char16_t* text, int32_t length, int32_t start) const;
  int32_t FindInUtf16NoCase(const char16_t* text, int32_t length, int32_t start) const;

 private:
  template <bool kFoldCase, typename Char>
  int32_t Search(const Char* text, int32_t n, int32_t start) const;

  bool caseSensitive_;
  std::u16string pattern_;
  int32_t shift_[256];
};

class ZSearchFilter {
 public:
  void SetText(const ZString& filter);
  // Groups are owned by the filter alone, so forgetting them deletes them too;
  // freeArray also gives back the array's storage.
  void Clear(bool forgetOnly, bool freeArray);
  bool Matches(const ZString& text) const;

  int32_t GroupCount() const { return static_cast<int32_t>(groups_.size()); }

 private:
  using Group = std::vector<std::unique_ptr<ZTextSearcher>>;
  std::vector<std::unique_ptr<Group>> groups_;
};

class ZInputFilter {
 public:
  virtual ~ZInputFilter() = default;
  virtual bool Accepts(char16_t c) const = 0;
  // Bit 0 the letter keys, bit 1 the number keys; bits 2 and 4 further panels.
  virtual void GetKeyboardKind(uint8_t& kind) const = 0;
};

extern const ZInputFilter& ZInputFilterAny;
extern const ZInputFilter& ZInputFilterAlphanumeric;
extern const ZInputFilter& ZInputFilterInteger;
extern const ZInputFilter& ZInputFilterFloat;

// The filter an edit's "filter" attribute names: "int", "float", else any.
const ZInputFilter& InputFilterForName(const ZString& name);

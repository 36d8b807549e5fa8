/*
 * Finds search terms in texts without regard to accents and, on request, case, and decides which
 * characters an edit accepts. SetText splits the filter at "|" into groups and each group at "&"
 * into terms, with one ZTextSearcher per term; Matches then looks for a group whose terms all
 * occur. Pattern and text must pass through the same Fold, the pattern once in the constructor and
 * the text during the scan. The input filters are separate, stateless objects handed out by
 * reference.
 */
#include "text/search_filter.h"

#include "core/accent_fold.h"

namespace {

// Accents go first because the case step knows only A to Z: an accented capital becomes its base
// letter, which can then be lowered.
char16_t Fold(char16_t c, bool foldCase) {
  c = FoldAccent(c);
  if (foldCase && c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + ('a' - 'A'));
  return c;
}

// Pieces between separators: a final empty piece is dropped, the empty text
// gives none.
std::vector<ZString> SplitAt(const ZString& s, char16_t separator) {
  std::vector<ZString> pieces;
  int32_t start = 0;
  // Runs one past the last character so that the end closes the last piece. Inner empty pieces are
  // kept: "a||b" gives "a", "" and "b".
  for (int32_t i = 0; i <= s.Length(); ++i) {
    if (i < s.Length() && s[i] != separator) continue;
    if (i < s.Length() || i > start) pieces.push_back(s.Mid(start, i - start));
    start = i + 1;
  }
  return pieces;
}

}  // namespace

ZTextSearcher::ZTextSearcher(const ZString& pattern, bool caseSensitive) : caseSensitive_(caseSensitive) {
  const int32_t m = pattern.Length();
  pattern_.resize(m);
  for (int32_t k = 0; k < m; ++k) pattern_[k] = Fold(pattern[k], !caseSensitive);
  for (int32_t& s : shift_) s = m + 1;
  // Going left to right, a repeated low byte keeps its last and so smallest shift. Two characters
  // that share a low byte can therefore shorten a jump but never skip a match.
  for (int32_t j = 0; j < m; ++j) shift_[pattern_[j] & 0xFF] = m - j;
}

template <bool kFoldCase, typename Char>
int32_t ZTextSearcher::Search(const Char* text, int32_t n, int32_t start) const {
  const int32_t m = static_cast<int32_t>(pattern_.size());
  if (start < 0) start = 0;
  // Also catches a pattern longer than the text, where n - m is negative. It precedes the
  // empty-pattern case, so an empty pattern is found at start only up to n.
  if (start > n - m) return -1;
  if (m == 0) return start;
  int32_t i = start;
  while (true) {
    int32_t k = 0;
    while (k < m && Fold(static_cast<char16_t>(text[i + k]), kFoldCase) == pattern_[k]) ++k;
    if (k == m) return i;
    if (i + m >= n) return -1;
    // The character just behind the window must lie in the next match, so its last place in the
    // pattern sets the jump. For "ab" in "abab" from 1, the window "ba" fails, the "b" behind it
    // gives a shift of 1, and the match is at 2.
    i += shift_[Fold(static_cast<char16_t>(text[i + m]), kFoldCase) & 0xFF];
    if (i > n - m) return -1;
  }
}

int32_t ZTextSearcher::FindInUtf16(const char16_t* text, int32_t length, int32_t start) const {
  return Search<false>(text, length, start);
}

// Needs a searcher built with caseSensitive false: the text is lowered here, so a capital left in
// the pattern could never match.
int32_t ZTextSearcher::FindInUtf16NoCase(const char16_t* text, int32_t length, int32_t start) const {
  return Search<true>(text, length, start);
}

int32_t ZTextSearcher::Find(const ZString& text, int32_t start) const {
  if (const char* narrow = text.NarrowData()) {
    // Unsigned, so that bytes from 0x80 up widen to U+0080 to U+00FF and are not sign-extended.
    const auto* bytes = reinterpret_cast<const unsigned char*>(narrow);
    return caseSensitive_ ? Search<false>(bytes, text.Length(), start)
                          : Search<true>(bytes, text.Length(), start);
  }
  return caseSensitive_ ? FindInUtf16(text.WideData(), text.Length(), start)
                        : FindInUtf16NoCase(text.WideData(), text.Length(), start);
}

void ZSearchFilter::Clear(bool /*forgetOnly*/, bool freeArray) {
  groups_.clear();
  if (freeArray) groups_.shrink_to_fit();
}

void ZSearchFilter::SetText(const ZString& filter) {
  Clear(false, true);
  for (const ZString& alternative : SplitAt(filter, '|')) {
    std::vector<ZString> terms = SplitAt(alternative, '&');
    // A group without terms would match every text, so empty alternatives are skipped and "|a"
    // means just "a".
    if (terms.empty()) continue;
    auto group = std::make_unique<Group>();
    for (const ZString& term : terms) group->push_back(std::make_unique<ZTextSearcher>(term, false));
    groups_.push_back(std::move(group));
  }
}

bool ZSearchFilter::Matches(const ZString& text) const {
  if (groups_.empty()) return true;
  for (const auto& group : groups_) {
    bool all = true;
    for (const auto& searcher : *group)
      if (searcher->Find(text, 0) < 0) {
        all = false;
        break;
      }
    if (all) return true;
  }
  return false;
}

namespace {

class AnyFilter : public ZInputFilter {
 public:
  bool Accepts(char16_t) const override { return true; }
  // 23 sets bits 0, 1, 2 and 4: letters, numbers and both further panels.
  void GetKeyboardKind(uint8_t& kind) const override { kind = 23; }
};

class AlphanumericFilter : public ZInputFilter {
 public:
  bool Accepts(char16_t c) const override {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  void GetKeyboardKind(uint8_t& kind) const override { kind = 3; }
};

class IntegerFilter : public ZInputFilter {
 public:
  // Judges one character at a time without its position, so "-12-3" passes; the reader of the text
  // must cope with that.
  bool Accepts(char16_t c) const override { return (c >= '0' && c <= '9') || c == '-'; }
  void GetKeyboardKind(uint8_t& kind) const override { kind = 2; }
};

class FloatFilter : public ZInputFilter {
 public:
  bool Accepts(char16_t c) const override {
    return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.';
  }
  void GetKeyboardKind(uint8_t& kind) const override { kind = 6; }
};

const AnyFilter anyFilter;
const AlphanumericFilter alphanumericFilter;
const IntegerFilter integerFilter;
const FloatFilter floatFilter;

}  // namespace

const ZInputFilter& ZInputFilterAny = anyFilter;
const ZInputFilter& ZInputFilterAlphanumeric = alphanumericFilter;
const ZInputFilter& ZInputFilterInteger = integerFilter;
const ZInputFilter& ZInputFilterFloat = floatFilter;

const ZInputFilter& InputFilterForName(const ZString& name) {
  if (name.EqualsNoCase(ZString("int"))) return ZInputFilterInteger;
  if (name.EqualsNoCase(ZString("float"))) return ZInputFilterFloat;
  return ZInputFilterAny;
}

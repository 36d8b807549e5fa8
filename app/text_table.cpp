/*
 * Keeps texts under keys and expands the {{{key}}} references inside them. Keys are compared in
 * folded form by a linear scan of entries_, under lock_. GetText starts Expand with an empty
 * chain; Expand copies the text, then calls itself for each reference, passing on the texts still
 * being expanded so that a cycle ends.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "app/module.h"

namespace {

std::string Folded(const ZString& key) {
  std::string s = key.ToUtf8();
  // Folds byte by byte: in the "C" locale only A to Z change, so accented letters still tell keys
  // apart. The parameter is unsigned because tolower is undefined for most negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Only the text is folded, so what must be given in lower case.
size_t FindNoCase(const std::string& text, const char* what, size_t from) {
  const size_t n = std::char_traits<char>::length(what);
  for (size_t i = from; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && std::tolower(static_cast<unsigned char>(text[i + k])) == what[k]) ++k;
    if (k == n) return i;
  }
  return std::string::npos;
}

}  // namespace

ZString ZTextTable::Find(const ZString& key) const {
  const std::string folded = Folded(key);
  ZLockGuard guard(lock_);
  for (const auto& [k, text] : entries_)
    if (Folded(k) == folded) return text;
  return ZString();
}

void ZTextTable::Set(const ZString& key, const ZString& text) {
  const std::string folded = Folded(key);
  ZLockGuard guard(lock_);
  for (auto& [k, t] : entries_)
    if (Folded(k) == folded) {
      // The entry keeps the spelling of its first key; only the text changes.
      t = text;
      return;
    }
  entries_.emplace_back(key, text);
}

ZString ZTextTable::GetText(const ZString& key) const {
  std::vector<ZString> chain;
  return Expand(key, chain);
}

ZString ZTextTable::Expand(const ZString& key, std::vector<ZString>& chain) const {
  const std::string folded = Folded(key);
  bool found = false;
  ZString own;
  {
    // Held just for the copy, since the recursive calls below take the same lock again.
    ZLockGuard guard(lock_);
    for (const auto& [k, text] : entries_)
      if (Folded(k) == folded) own = text, found = true;
  }
  // A reference to an unknown key therefore vanishes from the text around it.
  if (!found) return ZString();
  // A text already being expanded further up refers back to itself: it adds nothing.
  for (const ZString& outer : chain)
    if (outer.ToUtf8() == own.ToUtf8()) return ZString();
  std::string text = own.ToUtf8();
  size_t p = 0;
  for (;;) {
    const size_t open = FindNoCase(text, "{{{", p);
    if (open == std::string::npos) break;
    const size_t close = text.find("}}}", open + 3);
    if (close == std::string::npos) break;
    const std::string inner = text.substr(open + 3, close - open - 3);
    // For "a{{{b}}}c" open is 1, close is 5 and inner is "b"; the text shrinks to "ac", and "B!"
    // inserted at 1 gives "aB!c".
    text.erase(open, close + 3 - open);
    chain.push_back(ZString::FromUtf8(text));
    chain.push_back(own);
    const std::string expanded = Expand(ZString::FromUtf8(inner), chain).ToUtf8();
    chain.pop_back();
    chain.pop_back();
    text.insert(open, expanded);
    // Goes on at the start of the inserted text, so a reference completed by it is looked at too.
    p = open;
  }
  return ZString::FromUtf8(text);
}

ZTextTable& ModuleTextTable() {
  static ZTextTable table;
  return table;
}

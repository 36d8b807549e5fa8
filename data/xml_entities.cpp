/*
 * Turns six characters of a text into XML references such as "&lt;" and back. Escaping uses a
 * table by character once BuildLookup has made one, and otherwise runs one replacement pass per
 * entity. Unescaping returns a text without '&' unchanged; for others it makes a single pass that
 * copies the plain runs between references. The entries of kEntities, their name lengths and the
 * hit numbers of the ASCII decoder must stay in the same order.
 */
#include "data/xml_entities.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/accent_fold.h"

namespace {

// '&' must stay first: without a lookup, Escape replaces one character after another, and a '<'
// already turned into "&lt;" would become "&amp;lt;" if '&' came later.
const XmlEntity kEntities[XmlEntitySet::kCount] = {
    {u'&', "amp"}, {u'<', "lt"}, {u'>', "gt"}, {u'\'', "apos"}, {u'"', "quot"}, {u'\n', "#10"},
};

ZString Replacement(const XmlEntity& e) {
  ZString r = ZString::FromLatin1("&");
  r.Append(e.name);
  r.Append(";");
  return r;
}

}  // namespace

XmlEntitySet::XmlEntitySet() : entries_(kEntities) {}

void XmlEntitySet::BuildLookup() {
  // Without this a second call would leak the earlier table.
  ReleaseLookup();
  Lookup* l = new Lookup();
  for (bool& h : l->has) h = false;
  for (const XmlEntity& e : kEntities) {
    l->has[e.character] = true;
    l->replacement[e.character] = Replacement(e);
  }
  lookup_ = l;
}

void XmlEntitySet::ReleaseLookup() {
  delete lookup_;
  lookup_ = nullptr;
}

ZString XmlEntitySet::Escape(const ZString& text) const {
  if (lookup_ != nullptr) return EscapeWithLookup(text);
  ZString out = text;
  for (const XmlEntity& e : kEntities) out.ReplaceCharWithString(e.character, Replacement(e));
  return out;
}

// Needs lookup_ to be set. Characters from 256 up are copied as they are and are not used as an
// index into the table.
ZString XmlEntitySet::EscapeWithLookup(const ZString& text) const {
  int32_t n = text.Length();
  int32_t i = 0;
  while (i < n && !(text[i] < 256 && lookup_->has[text[i]])) ++i;
  if (i == n) return text;  // nothing to escape: share the text
  ZString out;
  out.Reserve(n + 16);
  char16_t stage[1024];
  int32_t used = 0;
  auto flush = [&] {
    out.AppendUtf16(stage, used);
    used = 0;
  };
  for (int32_t k = 0; k < n; ++k) {
    char16_t c = text[k];
    if (c < 256 && lookup_->has[c]) {
      const ZString& r = lookup_->replacement[c];
      // A replacement is staged whole: with 1020 units used, the 6 of "&quot;" would reach 1026,
      // so the stage is emptied first.
      if (used + r.Length() > 1024) flush();
      for (int32_t j = 0; j < r.Length(); ++j) stage[used++] = r[j];
    } else {
      if (used == 1024) flush();
      stage[used++] = c;
    }
  }
  flush();
  return out;
}

namespace {

// The units of a text for the decoder: a string of any form, or plain units.
struct SourceText {
  kv::core_internal::Source src;
  char16_t At(int32_t i) const { return src.At(i); }
  void CopyTo(char16_t* out, int32_t from, int32_t to) const {
    // Any form but 0 holds its units as char16_t and can be copied as a block; form 0 is read unit
    // by unit.
    if (src.form != 0) {
      std::memcpy(out, static_cast<const char16_t*>(src.data) + from, static_cast<size_t>(to - from) * 2);
    } else {
      for (int32_t i = from; i < to; ++i) *out++ = src.At(i);
    }
  }
};

// Offers the same At and CopyTo as SourceText, so DecodeEntities compiles for either. The units
// are borrowed, not owned.
struct UnitsText {
  const char16_t* p;
  char16_t At(int32_t i) const { return p[i]; }
  void CopyTo(char16_t* out, int32_t from, int32_t to) const {
    std::memcpy(out, p + from, static_cast<size_t>(to - from) * 2);
  }
};

constexpr int32_t kNameLengths[XmlEntitySet::kCount] = {3, 2, 2, 4, 4, 3};

// One pass: a decoded character is never looked at again, so "&amp;lt;" gives
// "&lt;". `at` is the text's first '&'. The decoded text, never longer than the
// text, is written to the start of the buffer (which only grows); returns its length.
template <typename Text>
int32_t DecodeEntities(const Text& text, int32_t n, int32_t at, std::u16string& buffer) {
  // The text's character folded as the comparison of names folds it (accents to
  // their base letters, then A-Z lowered); the names are lower-case ASCII.
  auto folded = [&text](int32_t i) {
    char16_t c = FoldAccent(text.At(i));
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  };
  // Large enough for any result, since a reference of at least three units shrinks to one.
  if (buffer.size() < static_cast<size_t>(n)) buffer.resize(static_cast<size_t>(n));
  char16_t* out = buffer.data();
  int32_t used = 0;
  int32_t copied = 0;  // text[copied, at) is still to be copied
  while (at < n) {
    int hit = -1;
    for (int e = 0; e < XmlEntitySet::kCount && hit < 0; ++e) {
      const char* name = kEntities[e].name;
      int32_t k = 0;
      while (name[k] != 0 && at + 1 + k < n && folded(at + 1 + k) == static_cast<unsigned char>(name[k])) ++k;
      if (name[k] == 0) hit = e;
    }
    if (hit >= 0) {
      text.CopyTo(out + used, copied, at);
      used += at - copied;
      out[used++] = kEntities[hit].character;
      at += kNameLengths[hit] + 2;
      // A name that ends the text without its ';' would step past the end: in "a&lt" at goes from
      // 1 to 1 + 2 + 2 = 5 and is pulled back to 4. Otherwise the final copy would get a negative
      // length.
      if (at > n) at = n;
      copied = at;
    } else {
      // An '&' that starts no known name stays in the uncopied run and is later copied as plain
      // text.
      ++at;
    }
    while (at < n && text.At(at) != u'&') ++at;
  }
  // Copies the rest after the last reference. For "x&lt;y", used is 2 and copied is 5 here, so "y"
  // is added and the length is 2 + 6 - 5 = 3.
  text.CopyTo(out + used, copied, n);
  return used + n - copied;
}

}  // namespace

ZString XmlEntitySet::Unescape(const ZString& text) const {
  const int32_t n = text.Length();
  const kv::core_internal::Source src = text.Src();
  int32_t at = 0;
  while (at < n && src.At(at) != u'&') ++at;
  if (at == n) return text;
  std::u16string out;
  const int32_t length = DecodeEntities(SourceText{src}, n, at, out);
  return ZString::FromUtf16(out.data(), length);
}

// The returned view points into text when there is nothing to decode and into buffer otherwise, so
// both must outlive it, and the next call with the same buffer may overwrite it.
std::u16string_view XmlEntitySet::UnescapeUnits(std::u16string_view text, std::u16string& buffer) const {
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < n && text[static_cast<size_t>(at)] != u'&') ++at;
  if (at == n) return text;
  const int32_t length = DecodeEntities(UnitsText{text.data()}, n, at, buffer);
  return std::u16string_view(buffer.data(), static_cast<size_t>(length));
}

std::string_view XmlEntitySet::UnescapeAscii(std::string_view text, std::string& buffer) const {
  const char* p = text.data();
  const size_t n = text.size();
  const void* first = std::memchr(p, '&', n);
  if (first == nullptr) return text;
  if (buffer.size() < n) buffer.resize(n);
  char* out = buffer.data();
  size_t used = 0, copied = 0;
  size_t at = static_cast<size_t>(static_cast<const char*>(first) - p);
  // DecodeEntities for ASCII: the names are told apart by their first two
  // characters, each compared with only A-Z folded, as the names are lower-case.
  auto is = [&](size_t i, char c) { return i < n && (p[i] | (p[i] >= 'A' && p[i] <= 'Z' ? 0x20 : 0)) == c; };
  while (at < n) {
    int hit = -1;
    // hit is an index into kEntities. "amp" and "apos" share their first letter, so the second one
    // decides between them.
    if (is(at + 1, 'a')) {
      if (is(at + 2, 'm') && is(at + 3, 'p'))
        hit = 0;
      else if (is(at + 2, 'p') && is(at + 3, 'o') && is(at + 4, 's'))
        hit = 3;
    } else if (is(at + 1, 'l') && is(at + 2, 't')) {
      hit = 1;
    } else if (is(at + 1, 'g') && is(at + 2, 't')) {
      hit = 2;
    } else if (is(at + 1, 'q') && is(at + 2, 'u') && is(at + 3, 'o') && is(at + 4, 't')) {
      hit = 4;
    } else if (is(at + 1, '#') && is(at + 2, '1') && is(at + 3, '0')) {
      hit = 5;
    }
    if (hit >= 0) {
      std::memcpy(out + used, p + copied, at - copied);
      used += at - copied;
      out[used++] = static_cast<char>(kEntities[hit].character);
      at = std::min(n, at + static_cast<size_t>(kNameLengths[hit]) + 2);
      copied = at;
    } else {
      ++at;
    }
    const void* next = at < n ? std::memchr(p + at, '&', n - at) : nullptr;
    // With no further '&' this ends the loop, and the copy below takes the remaining text.
    at = next != nullptr ? static_cast<size_t>(static_cast<const char*>(next) - p) : n;
  }
  std::memcpy(out + used, p + copied, n - copied);
  return std::string_view(out, used + n - copied);
}

// The shared set is const and gets no lookup, so this takes the replacement passes. It is
// constructed once, on the first call.
ZString EscapeMarkup(const ZString& text) {
  static const XmlEntitySet set;
  return set.Escape(text);
}

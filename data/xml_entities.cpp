#include "data/xml_entities.h"

#include <cstring>
#include <string>

#include "core/accent_fold.h"

namespace {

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
    if (src.form != 0) {
      std::memcpy(out, static_cast<const char16_t*>(src.data) + from, static_cast<size_t>(to - from) * 2);
    } else {
      for (int32_t i = from; i < to; ++i) *out++ = src.At(i);
    }
  }
};

struct UnitsText {
  const char16_t* p;
  char16_t At(int32_t i) const { return p[i]; }
  void CopyTo(char16_t* out, int32_t from, int32_t to) const {
    std::memcpy(out, p + from, static_cast<size_t>(to - from) * 2);
  }
};

// ASCII bytes, each one character.
struct AsciiText {
  const char* p;
  char16_t At(int32_t i) const { return static_cast<unsigned char>(p[i]); }
  void CopyTo(char* out, int32_t from, int32_t to) const {
    std::memcpy(out, p + from, static_cast<size_t>(to - from));
  }
};

constexpr int32_t kNameLengths[XmlEntitySet::kCount] = {3, 2, 2, 4, 4, 3};

// One pass: a decoded character is never looked at again, so "&amp;lt;" gives
// "&lt;". `at` is the text's first '&'. The decoded text, never longer than the
// text, is written to the start of the buffer (which only grows); returns its length.
template <typename Text, typename Buffer>
int32_t DecodeEntities(const Text& text, int32_t n, int32_t at, Buffer& buffer) {
  // The text's character folded as the comparison of names folds it (accents to
  // their base letters, then A-Z lowered); the names are lower-case ASCII.
  auto folded = [&text](int32_t i) {
    char16_t c = FoldAccent(text.At(i));
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  };
  if (buffer.size() < static_cast<size_t>(n)) buffer.resize(static_cast<size_t>(n));
  auto* out = buffer.data();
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
      out[used++] = static_cast<typename Buffer::value_type>(kEntities[hit].character);
      at += kNameLengths[hit] + 2;
      if (at > n) at = n;
      copied = at;
    } else {
      ++at;
    }
    while (at < n && text.At(at) != u'&') ++at;
  }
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

std::u16string_view XmlEntitySet::UnescapeUnits(std::u16string_view text, std::u16string& buffer) const {
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < n && text[static_cast<size_t>(at)] != u'&') ++at;
  if (at == n) return text;
  const int32_t length = DecodeEntities(UnitsText{text.data()}, n, at, buffer);
  return std::u16string_view(buffer.data(), static_cast<size_t>(length));
}

std::string_view XmlEntitySet::UnescapeAscii(std::string_view text, std::string& buffer) const {
  const size_t at = text.find('&');
  if (at == std::string_view::npos) return text;
  const int32_t length =
      DecodeEntities(AsciiText{text.data()}, static_cast<int32_t>(text.size()), static_cast<int32_t>(at), buffer);
  return std::string_view(buffer.data(), static_cast<size_t>(length));
}

ZString EscapeMarkup(const ZString& text) {
  static const XmlEntitySet set;
  return set.Escape(text);
}

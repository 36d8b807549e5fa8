#include "data/xml_entities.h"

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

void AppendRange(ZString& out, const ZString& text, int32_t from, int32_t to) {
  if (to > from) out.Append(text.Mid(from, to - from));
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

// One pass: a decoded character is never looked at again, so "&amp;lt;" gives "&lt;".
ZString XmlEntitySet::Unescape(const ZString& text) const {
  int32_t at = text.Find(ZString("&"));
  if (at < 0) return text;
  int32_t n = text.Length();
  ZString out = text.Mid(0, at);
  out.Reserve(n);
  int32_t copied = at;  // text[copied, at) is still to be copied
  while (at < n) {
    const XmlEntity* hit = nullptr;
    int32_t nameLength = 0;
    for (const XmlEntity& e : kEntities) {
      ZString name(e.name);
      if (text.CompareRangeNoCase(at + 1, name, 0, name.Length()) == 0) {
        hit = &e;
        nameLength = name.Length();
        break;
      }
    }
    if (hit != nullptr) {
      AppendRange(out, text, copied, at);
      out.AppendChars(hit->character, 1);
      at += nameLength + 2;
      if (at > n) at = n;
      copied = at;
    } else {
      ++at;
    }
    while (at < n && text[at] != u'&') ++at;
  }
  AppendRange(out, text, copied, n);
  return out;
}

ZString EscapeMarkup(const ZString& text) {
  static const XmlEntitySet set;
  return set.Escape(text);
}

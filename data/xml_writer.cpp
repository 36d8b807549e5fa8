#include "data/xml_writer.h"

#include <algorithm>
#include <vector>

#include "core/exception.h"
#include "data/xml_reader.h"
#include "data/zlib_adapters.h"
#include "io/stream.h"
#include "text/text_codec.h"

namespace {

bool IsSpecial(char16_t c) {
  return c == u'!' || c == u'"' || c == u'/' || c == u'<' || c == u'=' || c == u'>';
}

ZString Quoted(const char* pattern, const ZString& value) {
  ZString text = ZString::FromLatin1(pattern);
  int32_t at = text.Find(ZString("{0}"));
  if (at >= 0) {
    text.Remove(at, 3);
    text.Insert(at, value);
  }
  return text;
}

void Put(ZBufferedWriter& writer, const ZString& text) { Utf8Codec().Write(writer, text); }

void PutTabs(ZBufferedWriter& writer, int32_t count) {
  static const uint8_t tab = '\t';
  for (int32_t i = 0; i < count; ++i) writer.Put(&tab, 1);
}

void PutAscii(ZBufferedWriter& writer, const char* text) {
  for (; *text; ++text) writer.Put(reinterpret_cast<const uint8_t*>(text), 1);
}

void PutStartTag(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities) {
  PutAscii(writer, "<");
  Put(writer, item.Name());
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next) {
    PutAscii(writer, " ");
    Put(writer, n->key.text);
    PutAscii(writer, "=\"");
    Put(writer, entities.Escape(n->value.AsString()));
    PutAscii(writer, "\"");
  }
}

void PutEndTag(const ZDataItem& item, ZBufferedWriter& writer) {
  PutAscii(writer, "</");
  Put(writer, item.Name());
  PutAscii(writer, ">");
}

bool HasContent(const ZDataItem& item) { return item.FirstSubItem() != nullptr || !item.Value().IsEmpty(); }

}  // namespace

bool IsXmlName(const ZString& name, bool isKey) {
  int32_t n = name.Length();
  if (n == 0) return false;
  // An element name with a leading '?' is read as a processing instruction; a key
  // that is only '?' ends one.
  if (isKey ? (n == 1 && name[0] == u'?') : name[0] == u'?') return false;
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = name[i];
    if (c <= 32 || IsSpecial(c)) return false;
    // A lone surrogate would not survive the UTF-8 form.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void CheckXmlWritable(const ZDataItem& root) {
  struct Pending {
    const ZDataItem* item;
    int32_t depth;
  };
  std::vector<Pending> pending{{&root, 1}};
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    if (p.depth > kXmlMaxDepth) ZException::Throw("XML elements are nested too deeply.");
    if (p.item->Name().IsEmpty()) ZException::Throw("XML entity cannot have empty name.");
    if (!IsXmlName(p.item->Name(), false))
      ZException::Throw(Quoted("XML entity has an invalid name. '{0}'", p.item->Name()));
    for (ZAttributeNode* n = p.item->Attributes().First(); n != nullptr; n = n->next)
      if (!IsXmlName(ZString(n->key.text), true))
        ZException::Throw(Quoted("XML attribute has an invalid name. '{0}'", ZString(n->key.text)));
    for (ZDataItem* c = p.item->FirstSubItem(); c != nullptr; c = c->Next()) pending.push_back({c, p.depth + 1});
  }
}

void WriteXmlItem(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities, int32_t depth) {
  PutTabs(writer, depth);
  PutStartTag(item, writer, entities);
  if (!HasContent(item)) {
    PutAscii(writer, "/>\n");
    return;
  }
  PutAscii(writer, ">\n");
  if (!item.Value().IsEmpty()) {
    ZString text = entities.Escape(item.Value().AsString());
    int32_t n = text.Length();
    int32_t start = 0;
    while (start < n) {
      int32_t end = n;
      int32_t resume = n;
      if (n - start >= 60) {
        int32_t space = text.Find(ZString(" "), start + 60);
        if (space >= 0) {
          end = space;
          resume = space + 1;
        }
      }
      PutTabs(writer, depth + 1);
      Put(writer, text.Mid(start, end - start));
      PutAscii(writer, "\n");
      start = resume;
    }
  }
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next())
    WriteXmlItem(*c, writer, entities, std::min(depth + 1, 32));
  PutTabs(writer, depth);
  PutEndTag(item, writer);
  PutAscii(writer, "\n");
}

void WriteXmlItemStrict(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                        int32_t depth) {
  if (item.Name().IsEmpty()) ZException::Throw("XML entity cannot have empty name.");
  PutStartTag(item, writer, entities);
  if (!HasContent(item)) {
    PutAscii(writer, "/>");
  } else {
    PutAscii(writer, ">");
    if (!item.Value().IsEmpty()) Put(writer, entities.Escape(item.Value().AsString()));
    for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next())
      WriteXmlItemStrict(*c, writer, entities, depth + 1);
    PutEndTag(item, writer);
  }
  if (depth <= 1) PutAscii(writer, "\n");
}

void ZDataItem::WriteXml(ZStream& stream, bool compress, bool compact) const {
  if (compress) {
    CheckXmlWritable(*this);
    zdata_internal::DeflateWriter z(stream, 9);
    WriteXml(z, false, true);
    z.Finish();
    return;
  }
  CheckXmlWritable(*this);
  const ZTextCodec& codec = FindTextCodec(ZString("utf-8"));
  codec.WriteHeader(stream);
  ZBufferedWriter writer(stream, 1024);
  codec.WriteLine(writer, ZString("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
  XmlEntitySet entities;
  entities.BuildLookup();
  if (compact)
    WriteXmlItemStrict(*this, writer, entities, 0);
  else
    WriteXmlItem(*this, writer, entities, 0);
  writer.FlushPending();
}

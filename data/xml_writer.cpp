#include "data/xml_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/exception.h"
#include "data/xml_reader.h"
#include "io/compressed_stream.h"
#include "io/stream.h"
#include "text/formatter.h"
#include "text/text_codec.h"

namespace {

bool IsSpecial(char16_t c) {
  return c == u'!' || c == u'"' || c == u'/' || c == u'<' || c == u'=' || c == u'>';
}

ZString Quoted(const char* pattern, const ZString& value) {
  return ZFormatter(pattern).ArgString(value).Result();
}

// ASCII units written as they are; with escaping, less the entity characters.
constexpr std::array<bool, 128> kPlainAscii = [] {
  std::array<bool, 128> t{};
  for (bool& b : t) b = true;
  return t;
}();
constexpr std::array<bool, 128> kPlainEscaped = [] {
  std::array<bool, 128> t = kPlainAscii;
  for (char c : {'&', '<', '>', '\'', '"', '\n'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

// The UTF-8 codec's bytes (lone surrogates dropped), put straight into the buffer;
// with entities, escaped on the way.
class Out {
 public:
  explicit Out(ZBufferedWriter& w) : w_(w) {}

  void Byte(uint8_t b) {
    if (w_.position + 4 >= w_.capacity) w_.FlushPending();
    w_.buffer[w_.position++] = b;
  }
  void Ascii(const char* text) {
    for (; *text; ++text) Byte(static_cast<uint8_t>(*text));
  }
  void Tabs(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Byte('\t');
  }
  template <int N>
  void Text(const ZStringT<N>& text, const XmlEntitySet* entities = nullptr) {
    Text(text, 0, text.Length(), entities);
  }
  // The units [start, start + n) of the text, as Text of that Mid would write them.
  template <int N>
  void Text(const ZStringT<N>& text, int32_t start, int32_t n, const XmlEntitySet* entities) {
    // Without the lookup the set escapes nothing.
    bool escaping = entities != nullptr && entities->HasLookup();
    if (const char* narrow = text.NarrowData()) {
      Units(reinterpret_cast<const unsigned char*>(narrow) + start, n, escaping ? entities : nullptr);
      return;
    }
    Units(text.WideData() + start, n, escaping ? entities : nullptr);
  }

 private:
  // Plain ASCII (no entity character) goes straight into the buffer in runs; the
  // buffer is flushed at the same points as byte by byte.
  template <typename U>
  void Units(const U* p, int32_t n, const XmlEntitySet* entities) {
    const bool* plain = entities != nullptr ? kPlainEscaped.data() : kPlainAscii.data();
    for (int32_t i = 0; i < n;) {
      int64_t room = w_.capacity - 4 - w_.position;
      if (room > 0 && p[i] < 0x80 && plain[p[i]]) {
        int32_t end = n - i > room ? i + static_cast<int32_t>(room) : n;
        uint8_t* b = w_.buffer + w_.position;
        int32_t k = i;
        if constexpr (sizeof(U) == 2) k = WideRun(p, k, end, b, entities != nullptr);
        b = w_.buffer + w_.position + (k - i);
        while (k < end && p[k] < 0x80 && plain[p[k]]) *b++ = static_cast<uint8_t>(p[k++]);
        w_.position += k - i;
        i = k;
        continue;
      }
      char16_t c = p[i];
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
          CodePoint(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(p[i + 1]) - 0xDC00));
          ++i;
        }
        ++i;
        continue;
      }
      Unit(c, entities);
      ++i;
    }
  }

  // Copies whole blocks of 8 plain units from p[k] on, then one of 4, short of end;
  // returns where it stopped.
  static int32_t WideRun(const char16_t* p, int32_t k, int32_t end, uint8_t* b, bool escaping) {
#if defined(__SSE2__)
    const __m128i highBits = _mm_set1_epi16(static_cast<int16_t>(0xFF80)), zero = _mm_setzero_si128();
    auto stops = [&](__m128i v) {
      __m128i stop = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero), _mm_set1_epi16(-1));
      if (escaping) {
        for (char e : {'&', '<', '>', '\'', '"', '\n'})
          stop = _mm_or_si128(stop, _mm_cmpeq_epi16(v, _mm_set1_epi16(e)));
      }
      return _mm_movemask_epi8(stop);
    };
    for (; end - k >= 8; k += 8, b += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      if (stops(v) != 0) return k;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm_packus_epi16(v, v));
    }
    // Short texts (names, numbers) are mostly this block and a few units.
    if (end - k >= 4) {
      __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k));
      if ((stops(v) & 0xFF) == 0) {
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
        std::memcpy(b, &packed, 4);
        k += 4;
      }
    }
#else
    (void)p, (void)end, (void)b, (void)escaping;
#endif
    return k;
  }

  void Unit(char16_t c, const XmlEntitySet* entities) {
    if (entities != nullptr) {
      if (const ZString* r = entities->ReplacementFor(c)) {
        for (int32_t k = 0; k < r->Length(); ++k) Byte(static_cast<uint8_t>((*r)[k]));
        return;
      }
    }
    CodePoint(c);
  }
  void CodePoint(uint32_t cp) {
    if (w_.position + 4 >= w_.capacity) w_.FlushPending();
    uint8_t* b = w_.buffer + w_.position;
    if (cp < 0x80) {
      b[0] = static_cast<uint8_t>(cp);
      w_.position += 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      b[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      w_.position += 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      b[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      w_.position += 3;
    } else {
      b[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      b[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      w_.position += 4;
    }
  }

  ZBufferedWriter& w_;
};

void PutStartTag(const ZDataItem& item, Out& out, const XmlEntitySet& entities) {
  out.Byte('<');
  out.Text(item.Name());
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next) {
    out.Byte(' ');
    out.Text(n->key.text);
    out.Ascii("=\"");
    const ZVariant& v = n->value;
    if (v.GetKind() == ZVariant::kText)
      out.Text(v.Text(), &entities);
    else
      out.Text(v.AsString(), &entities);
    out.Byte('"');
  }
}

void PutEndTag(const ZDataItem& item, Out& out) {
  out.Ascii("</");
  out.Text(item.Name());
  out.Byte('>');
}

// The length of Escape(text); the set has its lookup.
template <int N>
int32_t EscapedLength(const ZStringT<N>& text, const XmlEntitySet& entities) {
  int32_t n = text.Length();
  int32_t length = n;
  for (int32_t i = 0; i < n; ++i)
    if (const ZString* r = entities.ReplacementFor(text[i])) length += r->Length() - 1;
  return length;
}

// The escaped text in lines of at least 60 escaped units, each broken at the next
// space, as the wrapping of the escaped text would cut them: entities hold no
// space, so the breaks are found in the text itself and nothing is built.
template <int N>
void PutWrapped(const ZStringT<N>& text, Out& out, const XmlEntitySet& entities, int32_t tabs) {
  const int32_t n = text.Length();
  const int32_t total = EscapedLength(text, entities);
  int32_t start = 0, escapedStart = 0;
  while (start < n) {
    int32_t end = n, resume = n, escapedResume = total;
    if (total - escapedStart >= 60) {
      int32_t at = escapedStart;
      for (int32_t i = start; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u' ' && at >= escapedStart + 60) {
          end = i;
          resume = i + 1;
          escapedResume = at + 1;
          break;
        }
        const ZString* r = entities.ReplacementFor(c);
        at += r != nullptr ? r->Length() : 1;
      }
    }
    out.Tabs(tabs);
    out.Text(text, start, end - start, &entities);
    out.Byte('\n');
    start = resume;
    escapedStart = escapedResume;
  }
}

bool HasContent(const ZDataItem& item) {
  return item.FirstSubItem() != nullptr || !item.Value().IsEmpty();
}

}  // namespace

// ASCII units that may stand in a name: above the blank, not special.
constexpr std::array<bool, 128> kNameAscii = [] {
  std::array<bool, 128> t{};
  for (int c = 33; c < 128; ++c) t[static_cast<size_t>(c)] = true;
  for (char c : {'!', '"', '/', '<', '=', '>'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

template <int N>
static bool IsXmlNameT(const ZStringT<N>& name, bool isKey) {
  int32_t n = name.Length();
  if (n == 0) return false;
  // An element name with a leading '?' is read as a processing instruction; a key
  // that is only '?' ends one.
  if (isKey ? (n == 1 && name[0] == u'?') : name[0] == u'?') return false;
  int32_t i = 0;
  // The ASCII run of a wide name needs only the table.
  if (const char16_t* w = name.WideData())
    while (i < n && w[i] < 128 && kNameAscii[w[i]]) ++i;
  for (; i < n; ++i) {
    char16_t c = name[i];
    // The reader's decoding drops byte-order marks wherever they stand.
    if (c <= 32 || IsSpecial(c) || c == 0xFEFF) return false;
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

bool IsXmlName(const ZString& name, bool isKey) {
  return IsXmlNameT(name, isKey);
}

// One item's names and its nesting level (1 for the item a write starts with).
static void CheckNode(const ZDataItem& item, int32_t level) {
  // The tree is walked once, in order; its nodes and texts lie apart, so the next
  // ones are asked for while this one is written.
  if (const ZDataItem* next = item.Next()) {
    __builtin_prefetch(next);
    __builtin_prefetch(reinterpret_cast<const char*>(next) + 64);
    __builtin_prefetch(reinterpret_cast<const char*>(next) + 128);
    __builtin_prefetch(reinterpret_cast<const char*>(next) + 192);
  }
  if (const char16_t* w = item.Value().Text().WideData()) __builtin_prefetch(w);
  if (level > kXmlMaxDepth) ZException::Throw("XML elements are nested too deeply.");
  if (item.Name().IsEmpty()) ZException::Throw("XML entity cannot have empty name.");
  if (!IsXmlNameT(item.Name(), false))
    ZException::Throw(Quoted("XML entity has an invalid name. '{0}'", item.Name()));
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next) {
    if (n->next) __builtin_prefetch(n->next);
    if (const char16_t* w = n->value.Text().WideData()) __builtin_prefetch(w);
    if (!IsXmlNameT(n->key.text, true))
      ZException::Throw(Quoted("XML attribute has an invalid name. '{0}'", ZString(n->key.text)));
  }
}

void CheckXmlWritable(const ZDataItem& root) {
  struct Pending {
    const ZDataItem* item;
    int32_t level;
  };
  std::vector<Pending> pending{{&root, 1}};
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    CheckNode(*p.item, p.level);
    for (ZDataItem* c = p.item->FirstSubItem(); c != nullptr; c = c->Next())
      pending.push_back({c, p.level + 1});
  }
}

// The checks run as each element is written, so the tree is walked once; a
// refused tree fails part-way, like a failing stream.
static void WriteIndented(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                          int32_t depth, int32_t level) {
  CheckNode(item, level);
  Out out(writer);
  out.Tabs(depth);
  PutStartTag(item, out, entities);
  if (!HasContent(item)) {
    out.Ascii("/>\n");
    return;
  }
  out.Ascii(">\n");
  const ZVariant& value = item.Value();
  if (entities.HasLookup() && value.GetKind() == ZVariant::kText && !value.IsEmpty() &&
      EscapedLength(value.Text(), entities) < 60) {
    // One line: escaped on the way, as the wrapping would have written it.
    out.Tabs(depth + 1);
    out.Text(value.Text(), &entities);
    out.Byte('\n');
  } else if (!value.IsEmpty() && entities.HasLookup()) {
    if (value.GetKind() == ZVariant::kText)
      PutWrapped(value.Text(), out, entities, depth + 1);
    else
      PutWrapped(value.AsString(), out, entities, depth + 1);
  } else if (!value.IsEmpty()) {
    ZString text = entities.Escape(value.AsString());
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
      out.Tabs(depth + 1);
      out.Text(text, start, end - start, nullptr);
      out.Byte('\n');
      start = resume;
    }
  }
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next())
    WriteIndented(*c, writer, entities, std::min(depth + 1, 32), level + 1);
  out.Tabs(depth);
  PutEndTag(item, out);
  out.Byte('\n');
}

static void WriteCompact(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                         int32_t depth, int32_t level) {
  CheckNode(item, level);
  Out out(writer);
  PutStartTag(item, out, entities);
  if (!HasContent(item)) {
    out.Ascii("/>");
  } else {
    out.Byte('>');
    const ZVariant& value = item.Value();
    if (value.GetKind() == ZVariant::kText)
      out.Text(value.Text(), &entities);
    else if (!value.IsEmpty())
      out.Text(value.AsString(), &entities);
    for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next())
      WriteCompact(*c, writer, entities, depth + 1, level + 1);
    PutEndTag(item, out);
  }
  if (depth <= 1) out.Byte('\n');
}

void WriteXmlItem(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                  int32_t depth) {
  WriteIndented(item, writer, entities, depth, 1);
}

void WriteXmlItemStrict(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                        int32_t depth) {
  WriteCompact(item, writer, entities, depth, 1);
}

void ZDataItem::WriteXml(ZStream& stream, bool compress, bool compact) const {
  if (compress) {
    ZDeflateStream z;
    z.Attach(&stream, true, 100);  // zlib's best compression
    WriteXml(z, false, true);
    z.Finish();
    return;
  }
  const ZTextCodec& codec = FindTextCodec(ZString("utf-8"));
  codec.WriteHeader(stream);
  XmlEntitySet entities;
  entities.BuildLookup();
  ZBufferedWriter writer(stream, 1024);
  codec.WriteLine(writer, ZString("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
  if (compact)
    WriteXmlItemStrict(*this, writer, entities, 0);
  else
    WriteXmlItem(*this, writer, entities, 0);
  writer.FlushPending();
}

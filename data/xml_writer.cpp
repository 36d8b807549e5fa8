#include "data/xml_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// The entity texts of the set, by character, and each character's escaped length.
// The set's characters are all ASCII; the vector test below looks for the same six.
struct Escapes {
  explicit Escapes(const XmlEntitySet& entities) {
    for (int c = 0; c < 128; ++c) length[c] = 1;
    const XmlEntity* e = entities.Entries();
    for (int32_t k = 0; k < XmlEntitySet::kCount; ++k) {
      const auto c = static_cast<unsigned char>(e[k].character);
      int32_t n = 0;
      text[k][n++] = '&';
      for (const char* q = e[k].name; *q != '\0' && n < 7; ++q) text[k][n++] = *q;
      text[k][n++] = ';';
      length[c] = static_cast<uint8_t>(n);
      slot[c] = static_cast<uint8_t>(k);
    }
  }
  // The escaped length past 1 of each of kEntityChars, in that order.
  uint8_t Extra(int32_t k) const;
  uint8_t length[128];
  uint8_t slot[128] = {};
  char text[XmlEntitySet::kCount][8] = {};
};
constexpr char kEntityChars[] = {'&', '<', '>', '\'', '"', '\n'};
uint8_t Escapes::Extra(int32_t k) const {
  return static_cast<uint8_t>(length[static_cast<unsigned char>(kEntityChars[k])] - 1);
}

// Whether a block of `block` bytes from `text` touches no cache line past the text's
// own `used` bytes: the lines past a short inline text are mostly not in the cache,
// and a block that reached into one would wait for it.
inline bool BlockStaysInLines(const void* text, int32_t used, int32_t block) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(text);
  return ((a + uintptr_t(block) - 1) >> 6) == ((a + uintptr_t(used > 0 ? used : 1) - 1) >> 6);
}

// Most bytes a unit may take: an entity, or a three-byte character.
constexpr int32_t kEscapedUnit = 6, kPlainUnit = 3;
// The vector copies may store up to a block past the end of what they write.
constexpr int32_t kSlack = 16;

#if defined(__SSE2__)
// A bit per byte of the 16: set where the byte is an entity character.
// The six in four compares: '&' and '\'' are 0x26 and 0x27, '<' and '>' 0x3C and 0x3E.
static_assert(sizeof kEntityChars == 6 && kEntityChars[0] == '&' && kEntityChars[1] == '<' &&
              kEntityChars[2] == '>' && kEntityChars[3] == '\'' && kEntityChars[4] == '"' && kEntityChars[5] == '\n');
inline uint32_t EntityBits(__m128i bytes) {
  const __m128i ampOrQuote = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x01)), _mm_set1_epi8(0x27));
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ampOrQuote, angle), other)));
}
#endif

// Units below 0x80 that stop a plain run when escaping.
constexpr std::array<bool, 128> kEntityChar = [] {
  std::array<bool, 128> t{};
  for (char c : kEntityChars) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

#if defined(__SSE2__)
// The run of a block of units (their bytes packed, their ASCII lanes set in
// `ascii`): stored whole; returns the units taken, `width` when all were plain.
inline int32_t PlainBlock(__m128i bytes, uint32_t ascii, int32_t width, uint8_t* p, bool escaping) {
  const uint32_t all = (1u << width) - 1;
  uint32_t stop = ~ascii & all;
  if (escaping) stop |= EntityBits(bytes) & all;
  if (width == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
  return stop == 0 ? width : __builtin_ctz(stop);
}
#endif

// Copies the plain run (ASCII, less the entity characters when escaping) of
// s[i, n) to p and returns where it stopped. Whole blocks are stored; p needs
// kSlack bytes of room past the run. Blocks are read only inside the text (the last
// units one by one): a text may end at its allocation, and a short copy into a
// block would stall the load that follows it.
inline int32_t PlainRun(const char16_t* s, int32_t i, int32_t n, uint8_t*& p, bool escaping) {
#if defined(__SSE2__)
  // Adding 0x7F80 with saturation sets a unit's top bit exactly when it is 0x80 or
  // above; the signed pack keeps that bit in the unit's byte.
  const __m128i lift = _mm_set1_epi16(0x7F80);
  auto asciiOf = [&](__m128i a, __m128i b) {
    return ~static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_adds_epu16(a, lift), _mm_adds_epu16(b, lift))));
  };
  while (n - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    const int32_t k = PlainBlock(_mm_packus_epi16(a, b), asciiOf(a, b), 16, p, escaping);
    p += k;
    i += k;
    if (k < 16) return i;
  }
  for (int32_t width : {8, 4}) {
    if (n - i < width) continue;
    const __m128i a = width == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))
                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    const int32_t k = PlainBlock(_mm_packus_epi16(a, a), asciiOf(a, a), width, p, escaping);
    p += k;
    i += k;
    if (k < width) return i;
  }
#endif
  while (i < n && s[i] < 0x80 && !(escaping && kEntityChar[s[i]])) *p++ = static_cast<uint8_t>(s[i++]);
  return i;
}

inline int32_t PlainRun(const unsigned char* s, int32_t i, int32_t n, uint8_t*& p, bool escaping) {
#if defined(__SSE2__)
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const int32_t k = PlainBlock(v, ~static_cast<uint32_t>(_mm_movemask_epi8(v)), 16, p, escaping);
    p += k;
    i += k;
    if (k < 16) return i;
  }
  for (int32_t width : {8, 4}) {
    if (n - i < width) continue;
    int32_t four;
    std::memcpy(&four, s + i, 4);
    const __m128i v = width == 8 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)) : _mm_cvtsi32_si128(four);
    const int32_t k = PlainBlock(v, ~static_cast<uint32_t>(_mm_movemask_epi8(v)), width, p, escaping);
    p += k;
    i += k;
    if (k < width) return i;
  }
#endif
  while (i < n && s[i] < 0x80 && !(escaping && kEntityChar[s[i]])) *p++ = s[i++];
  return i;
}

inline uint8_t* PutCodePoint(uint8_t* b, uint32_t cp) {
  if (cp < 0x800) {
    b[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    b[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return b + 2;
  }
  if (cp < 0x10000) {
    b[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    b[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return b + 3;
  }
  b[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  b[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  b[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  b[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return b + 4;
}

// The UTF-8 bytes of s[0, n) (lone surrogates dropped), escaped with the entities
// when `escaping`. p needs n * kEscapedUnit (kPlainUnit unescaped) + kSlack bytes.
// From `start` when the units before it were written already.
template <typename U>
uint8_t* PutUnits(uint8_t* p, const U* s, int32_t n, const Escapes* escapes, int32_t start = 0) {
  const bool escaping = escapes != nullptr;
  for (int32_t i = PlainRun(s, start, n, p, escaping); i < n; i = PlainRun(s, i, n, p, escaping)) {
    // Characters past ASCII come in runs: taken here before looking for ASCII again.
    do {
      const uint32_t c = s[i];
      if (c < 0x80) {
        // An entity character (only those stop a run below 0x80).
        const uint8_t k = escapes->slot[c];
        std::memcpy(p, escapes->text[k], 8);
        p += escapes->length[c];
        ++i;
        break;
      }
      if constexpr (sizeof(U) == 2) {
        if (c >= 0xD800 && c <= 0xDFFF) {
          if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            p = PutCodePoint(p, 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00));
            ++i;
          }
          ++i;
          continue;
        }
      }
      p = PutCodePoint(p, c);
      ++i;
    } while (i < n && s[i] >= 0x80);
  }
  return p;
}

template <int N>
uint8_t* PutText(uint8_t* p, const ZStringT<N>& text, const Escapes* escapes) {
  if (const char* narrow = text.NarrowData())
    return PutUnits(p, reinterpret_cast<const unsigned char*>(narrow), text.Length(), escapes);
  const char16_t* w = text.WideData();
  const int32_t n = text.Length();
#if defined(__SSE2__)
  // A text held inline lies in its string's own kInlineLimit + 1 units, so a short one
  // is read as one whole block, the units past its end left out, where that block
  // stays in the text's cache lines: most names, keys and values are such texts, and
  // the run's loop and tail cost more than their block.
  if constexpr (ZStringT<N>::kInlineLimit + 1 >= 16) {
    if (text.Form() == 1 && n <= 16 && BlockStaysInLines(w, 2 * n, 32)) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
      const __m128i lift = _mm_set1_epi16(0x7F80);
      const __m128i bytes = _mm_packus_epi16(a, b);
      uint32_t stop = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_packs_epi16(_mm_adds_epu16(a, lift), _mm_adds_epu16(b, lift))));
      if (escapes != nullptr) stop |= EntityBits(bytes);
      stop &= (1u << n) - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
      if (stop == 0) return p + n;
      const int32_t k = __builtin_ctz(stop);
      return PutUnits(p + k, w, n, escapes, k);
    }
  }
#endif
  return PutUnits(p, w, n, escapes);
}

// Bytes for the buffered writer, in pieces of at most kPiece bytes reserved up
// front, so the copies run on a local pointer. A caller's buffer smaller than a
// piece is written through a scratch block.
class Out {
 public:
  // Well inside the writer's usual 1024 bytes, so that only a caller's small
  // buffer needs the scratch block.
  static constexpr int32_t kPiece = 512;
  // Units of a text written in one piece.
  static constexpr int32_t kPieceUnits = (kPiece - kSlack - 8) / kEscapedUnit;
  // The largest reservation: a line of text after up to 64 tabs.
  static constexpr int32_t kMostReserved = kPiece + 64;
  static_assert(64 + kPieceUnits * kEscapedUnit + kSlack + 1 <= kMostReserved);

  explicit Out(ZBufferedWriter& w) : w_(w) {}

  uint8_t* Reserve(int32_t bytes) {
    if (w_.capacity - w_.position >= bytes) return w_.buffer + w_.position;
    w_.FlushPending();
    if (w_.capacity >= bytes) return w_.buffer + w_.position;
    scratchInUse_ = true;
    return scratch_;
  }
  void Commit(uint8_t* end) {
    if (!scratchInUse_) {
      w_.position = static_cast<int32_t>(end - w_.buffer);
      return;
    }
    scratchInUse_ = false;
    w_.Put(scratch_, static_cast<int32_t>(end - scratch_));
  }

  void Ascii(const char* text, int32_t n) {
    uint8_t* p = Reserve(n);
    std::memcpy(p, text, static_cast<size_t>(n));
    Commit(p + n);
  }
  void Tabs(int32_t count) {
    while (count > 0) {
      const int32_t n = std::min(count, 64);
      uint8_t* p = Reserve(64);
      p = PutTabs(p, n);
      Commit(p);
      count -= n;
    }
  }
  static uint8_t* PutTabs(uint8_t* p, int32_t n) {
    static constexpr char kTabs[64] = {
        '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
        '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
        '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
        '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    std::memcpy(p, kTabs, 64);
    return p + n;
  }

  // The n units from s, in pieces that keep surrogate pairs whole.
  template <typename U>
  void Units(const U* s, int32_t n, const Escapes* escapes) {
    const int32_t per = escapes != nullptr ? kEscapedUnit : kPlainUnit;
    while (n > 0) {
      int32_t chunk = std::min(n, kPieceUnits);
      if constexpr (sizeof(U) == 2)
        if (chunk < n && s[chunk - 1] >= 0xD800 && s[chunk - 1] <= 0xDBFF) --chunk;
      uint8_t* p = Reserve(chunk * per + kSlack);
      Commit(PutUnits(p, s, chunk, escapes));
      s += chunk;
      n -= chunk;
    }
  }
  template <int N>
  void Text(const ZStringT<N>& text, int32_t start, int32_t n, const Escapes* escapes) {
    if (const char* narrow = text.NarrowData())
      Units(reinterpret_cast<const unsigned char*>(narrow) + start, n, escapes);
    else
      Units(text.WideData() + start, n, escapes);
  }
  template <int N>
  void Text(const ZStringT<N>& text, const Escapes* escapes = nullptr) {
    Text(text, 0, text.Length(), escapes);
  }

 private:
  ZBufferedWriter& w_;
  bool scratchInUse_ = false;
  uint8_t scratch_[kMostReserved];
};

// A value's units as written: a text of either width, or the digits of a number.
struct ValueUnits {
  const unsigned char* narrow = nullptr;
  const char16_t* wide = nullptr;
  int32_t length = 0;
  bool digits = false;  // ASCII that needs no escape
  const ZShortString* text = nullptr;  // the variant's own text, when it is one
};

// The digits of whole numbers come straight from to_chars (AsString's own digits);
// other kinds and texts from AsString, kept in `hold`.
inline ValueUnits UnitsOf(const ZVariant& v, char (&digits)[24], ZString& hold) {
  auto fromText = [](const auto& t) {
    ValueUnits u;
    u.length = t.Length();
    if (const char* n = t.NarrowData())
      u.narrow = reinterpret_cast<const unsigned char*>(n);
    else
      u.wide = t.WideData();
    return u;
  };
  std::to_chars_result r{digits, std::errc()};
  switch (v.GetKind()) {
    case ZVariant::kText: {
      ValueUnits u = fromText(v.Text());
      u.text = &v.Text();
      return u;
    }
    case ZVariant::kInt64:
      r = std::to_chars(digits, digits + sizeof digits, v.AsInt64());
      break;
    case ZVariant::kInt32:
    case ZVariant::kInt16:
    case ZVariant::kInt8:
      r = std::to_chars(digits, digits + sizeof digits, v.AsInt());
      break;
    default:
      hold = v.AsString();
      return fromText(hold);
  }
  ValueUnits u;
  u.narrow = reinterpret_cast<const unsigned char*>(digits);
  u.length = static_cast<int32_t>(r.ptr - digits);
  u.digits = true;
  return u;
}

void PutStartTag(const ZDataItem& item, Out& out, const Escapes* escapes) {
  const ZString& name = item.Name();
  if (name.Length() * kPlainUnit + kSlack + 2 <= Out::kPiece) {
    uint8_t* p = out.Reserve(name.Length() * kPlainUnit + kSlack + 2);
    *p++ = '<';
    out.Commit(PutText(p, name, nullptr));
  } else {
    out.Ascii("<", 1);
    out.Text(name);
  }
  char digits[24];
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next) {
    ZString hold;
    const ValueUnits v = UnitsOf(n->value, digits, hold);
    const ZShortString& key = n->key.text;
    const int32_t bound = key.Length() * kPlainUnit + v.length * kEscapedUnit + kSlack + 4 + (v.digits ? 24 : 0);
    if (bound <= Out::kPiece) {
      // The whole attribute in one piece.
      uint8_t* p = out.Reserve(bound);
      *p++ = ' ';
      p = PutText(p, key, nullptr);
      *p++ = '=';
      *p++ = '"';
      if (v.digits) {
        // At most 20 digits and a sign: one fixed-size copy.
        std::memcpy(p, v.narrow, sizeof digits);
        p += v.length;
      } else if (v.text != nullptr) {
        p = PutText(p, *v.text, escapes);
      } else {
        p = v.narrow != nullptr ? PutUnits(p, v.narrow, v.length, escapes) : PutUnits(p, v.wide, v.length, escapes);
      }
      *p++ = '"';
      out.Commit(p);
      continue;
    }
    out.Ascii(" ", 1);
    out.Text(key);
    out.Ascii("=\"", 2);
    if (v.narrow != nullptr)
      out.Units(v.narrow, v.length, escapes);
    else
      out.Units(v.wide, v.length, escapes);
    out.Ascii("\"", 1);
  }
}

void PutEndTag(const ZDataItem& item, Out& out, int32_t tabs, bool lineEnd) {
  const ZString& name = item.Name();
  const int32_t bound = tabs + name.Length() * kPlainUnit + kSlack + 4;
  if (tabs <= 64 && bound <= Out::kPiece) {
    uint8_t* p = out.Reserve(bound + 64);
    p = Out::PutTabs(p, tabs);
    *p++ = '<';
    *p++ = '/';
    p = PutText(p, name, nullptr);
    *p++ = '>';
    if (lineEnd) *p++ = '\n';
    out.Commit(p);
    return;
  }
  out.Tabs(tabs);
  out.Ascii("</", 2);
  out.Text(name);
  out.Ascii(lineEnd ? ">\n" : ">", lineEnd ? 2 : 1);
}

// The escaped length of s[start, n), counted only up to `limit`.
template <typename U>
int32_t EscapedLength(const U* s, int32_t start, int32_t n, const Escapes& e, int32_t limit) {
  int32_t length = 0;
  for (int32_t i = start; i < n && length < limit; ++i) length += s[i] < 0x80 ? e.length[s[i]] : 1;
  return length;
}

#if defined(__SSE2__)
// Sixteen units as bytes: ASCII as it is, anything else as a byte that is neither
// an entity character nor a space.
inline __m128i Bytes16(const char16_t* s) {
  return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
}
inline __m128i Bytes16(const unsigned char* s) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
#endif

// Where the line from `start` ends: at the first space with at least `width`
// escaped units before it on the line; n when there is none.
template <typename U>
int32_t LineEnd(const U* s, int32_t start, int32_t n, const Escapes& e, int32_t width) {
  int32_t at = 0, i = start;
#if defined(__SSE2__)
  // Whole blocks while the count stays short of the width.
  __m128i extra[XmlEntitySet::kCount];
  for (int32_t k = 0; k < XmlEntitySet::kCount; ++k) extra[k] = _mm_set1_epi8(static_cast<char>(e.Extra(k)));
  while (n - i >= 16) {
    const __m128i bytes = Bytes16(s + i);
    __m128i sum = _mm_setzero_si128();
    for (int32_t k = 0; k < XmlEntitySet::kCount; ++k)
      sum = _mm_add_epi8(sum, _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEntityChars[k])), extra[k]));
    const __m128i halves = _mm_sad_epu8(sum, _mm_setzero_si128());
    const int32_t block = 16 + _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4);
    if (at + block >= width) break;
    at += block;
    i += 16;
  }
#endif
  for (; i < n && at < width; ++i) at += s[i] < 0x80 ? e.length[s[i]] : 1;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    const uint32_t spaces =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes16(s + i), _mm_set1_epi8(' '))));
    if (spaces != 0) return i + __builtin_ctz(spaces);
  }
#endif
  for (; i < n; ++i)
    if (s[i] == u' ') return i;
  return n;
}

// The escaped text in lines of at least 60 escaped units, each broken at the next
// space: entities hold no space, so the breaks are found in the text itself.
template <typename U>
void PutLines(const U* s, int32_t n, Out& out, const Escapes& e, int32_t tabs) {
  int32_t start = 0;
  while (start < n) {
    int32_t end = n, resume = n;
    // At least n - start escaped units remain, at most six times that.
    const int32_t left = n - start;
    if (left >= 60 || (left * kEscapedUnit >= 60 && EscapedLength(s, start, n, e, 60) >= 60)) {
      end = LineEnd(s, start, n, e, 60);
      resume = end < n ? end + 1 : n;
    }
    const int32_t units = end - start;
    if (tabs <= 64 && units <= Out::kPieceUnits) {
      uint8_t* p = out.Reserve(64 + units * kEscapedUnit + kSlack + 1);
      p = Out::PutTabs(p, tabs);
      p = PutUnits(p, s + start, units, &e);
      *p++ = '\n';
      out.Commit(p);
    } else {
      out.Tabs(tabs);
      out.Units(s + start, units, &e);
      out.Ascii("\n", 1);
    }
    start = resume;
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

#if defined(__SSE2__)
// A bit per lane of the 8 units (two bits each) that may stand in a name as ASCII.
inline uint32_t NameLanes(__m128i v) {
  __m128i ok = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(32)), _mm_cmplt_epi16(v, _mm_set1_epi16(128)));
  for (char c : {'!', '"', '/', '<', '=', '>'}) ok = _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(c)), ok);
  return static_cast<uint32_t>(_mm_movemask_epi8(ok));
}
#endif

// The length of the run of ASCII name units from the start (units below 256).
inline int32_t NameRun(const char16_t* w, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 8; i += 8) {
    const uint32_t bad = ~NameLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i))) & 0xFFFF;
    if (bad != 0) return i + __builtin_ctz(bad) / 2;
  }
  if (n - i >= 4) {
    const uint32_t bad = ~NameLanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i))) & 0xFF;
    if (bad != 0) return i + __builtin_ctz(bad) / 2;
    i += 4;
  }
#endif
  while (i < n && w[i] < 128 && kNameAscii[w[i]]) ++i;
  return i;
}

inline int32_t NameRun(const unsigned char* s, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)), _mm_setzero_si128());
    const uint32_t bad = ~NameLanes(v) & 0xFFFF;
    if (bad != 0) return i + __builtin_ctz(bad) / 2;
  }
  if (n - i >= 4) {
    int32_t four;
    std::memcpy(&four, s + i, 4);
    const uint32_t bad = ~NameLanes(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128())) & 0xFF;
    if (bad != 0) return i + __builtin_ctz(bad) / 2;
    i += 4;
  }
#endif
  while (i < n && s[i] < 128 && kNameAscii[s[i]]) ++i;
  return i;
}

template <int N>
static bool IsXmlNameT(const ZStringT<N>& name, bool isKey) {
  int32_t n = name.Length();
  if (n == 0) return false;
  // An element name with a leading '?' is read as a processing instruction; a key
  // that is only '?' ends one.
  if (isKey ? (n == 1 && name[0] == u'?') : name[0] == u'?') return false;
  // The ASCII run needs only the range and the specials.
  int32_t i = 0;
  if (const char16_t* w = name.WideData()) {
#if defined(__SSE2__)
    // Held inline (see PutText), a name of up to 8 units is read as one block.
    if (ZStringT<N>::kInlineLimit + 1 >= 8 && name.Form() == 1 && n <= 8 && BlockStaysInLines(w, 2 * n, 16)) {
      const uint32_t bad = ~NameLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w))) & ((1u << (2 * n)) - 1);
      if (bad == 0) return true;
      i = __builtin_ctz(bad) / 2;
    } else {
      i = NameRun(w, n);
    }
#else
    i = NameRun(w, n);
#endif
  } else
    i = NameRun(reinterpret_cast<const unsigned char*>(name.NarrowData()), n);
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
  // The first subitem is written next, and no sibling asked for it.
  if (const ZDataItem* first = item.FirstSubItem()) {
    __builtin_prefetch(first);
    __builtin_prefetch(reinterpret_cast<const char*>(first) + 64);
    __builtin_prefetch(reinterpret_cast<const char*>(first) + 128);
    __builtin_prefetch(reinterpret_cast<const char*>(first) + 192);
  }
  if (const char16_t* w = item.Value().Text().WideData()) __builtin_prefetch(w);
  if (level > kMaxTreeDepth) ZException::Throw("XML elements are nested too deeply.");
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

namespace {

// What one write needs at every element: the entity texts, escaping in attributes
// and compact values only with the set's lookup (indented values are escaped
// either way, as the set's Escape does without it).
struct Writer {
  Writer(ZBufferedWriter& w, const XmlEntitySet& entities)
      : out(w), escapes(entities), markup(entities.HasLookup() ? &escapes : nullptr) {}
  Out out;
  Escapes escapes;
  const Escapes* markup;
};

// Hands a non-empty value's units, narrow or wide, to put.
template <class Put>
void WithValueUnits(const ZVariant& value, Put put) {
  if (value.IsEmpty()) return;
  char digits[24];
  ZString hold;
  const ValueUnits v = UnitsOf(value, digits, hold);
  if (v.narrow != nullptr)
    put(v.narrow, v.length);
  else
    put(v.wide, v.length);
}

// The checks run as each element is written, so the tree is walked once; a
// refused tree fails part-way, like a failing stream.
void WriteIndented(const ZDataItem& item, Writer& w, int32_t depth, int32_t level) {
  CheckNode(item, level);
  Out& out = w.out;
  out.Tabs(depth);
  PutStartTag(item, out, w.markup);
  if (!HasContent(item)) {
    out.Ascii("/>\n", 3);
    return;
  }
  out.Ascii(">\n", 2);
  WithValueUnits(item.Value(), [&](const auto* units, int32_t n) { PutLines(units, n, out, w.escapes, depth + 1); });
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next())
    WriteIndented(*c, w, std::min(depth + 1, 32), level + 1);
  PutEndTag(item, out, depth, true);
}

void WriteCompact(const ZDataItem& item, Writer& w, int32_t depth, int32_t level) {
  CheckNode(item, level);
  Out& out = w.out;
  PutStartTag(item, out, w.markup);
  if (!HasContent(item)) {
    out.Ascii(depth <= 1 ? "/>\n" : "/>", depth <= 1 ? 3 : 2);
    return;
  }
  out.Ascii(">", 1);
  WithValueUnits(item.Value(), [&](const auto* units, int32_t n) { out.Units(units, n, w.markup); });
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) WriteCompact(*c, w, depth + 1, level + 1);
  PutEndTag(item, out, 0, depth <= 1);
}

}  // namespace

void WriteXmlItem(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                  int32_t depth) {
  Writer w(writer, entities);
  WriteIndented(item, w, depth, 1);
}

void WriteXmlItemStrict(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                        int32_t depth) {
  Writer w(writer, entities);
  WriteCompact(item, w, depth, 1);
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

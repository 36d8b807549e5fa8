#include "text/text_codec.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/accent_fold.h"
#include "core/exception.h"
#include "text/formatter.h"

namespace {

#if defined(__SSE2__)
// Bits of the 16 bytes in v that end a run of plain line bytes: LF, CR, NUL, or
// past ASCII (the sign bit).
inline int LineStopMask(__m128i v) {
  const __m128i stop =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13))),
                   _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return _mm_movemask_epi8(_mm_or_si128(stop, v));
}

// Widens the 16 bytes at p into d and returns their LineStopMask.
inline int WidenSixteen(const uint8_t* p, char16_t* d) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
  return LineStopMask(v);
}
#endif

// Byte sources for the decoders: a block, or a buffered reader that refills itself.
// Peek answers false at the end of the data.
struct BlockSource {
  const uint8_t* bytes;
  int64_t size;
  int64_t at = 0;
  bool Peek(uint8_t& b) const {
    if (at >= size) return false;
    b = bytes[at];
    return true;
  }
  void Advance() { ++at; }
};

struct ReaderSource {
  ZBufferedReader& r;
  bool Peek(uint8_t& b) {
    if (r.position >= r.filled) {
      try {
        r.Refill();
      } catch (const ZException&) {
        return false;
      }
    }
    b = r.buffer[r.position];
    return true;
  }
  void Advance() { ++r.position; }
};

// One code point; U+0001 for a broken sequence, whose offending byte stays unread.
template <typename Source>
bool NextUtf8(Source& s, uint32_t& cp) {
  uint8_t b;
  if (!s.Peek(b)) return false;
  s.Advance();
  if (b < 0x80) {
    cp = b;
    return true;
  }
  int need;
  uint32_t minimum;
  if (b >= 0xC0 && b <= 0xDF) {
    need = 1, cp = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, cp = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF7) {
    need = 3, cp = b & 0x07, minimum = 0x10000;
  } else {
    cp = 1;
    return true;
  }
  for (int k = 0; k < need; ++k) {
    uint8_t c;
    if (!s.Peek(c) || c < 0x80 || c > 0xBF) {
      cp = 1;
      return true;
    }
    s.Advance();
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF) cp = 1;
  return true;
}

// Units of a code point: 0 for a byte-order mark, 2 for a surrogate pair.
int Utf16Units(uint32_t cp, char16_t out[2]) {
  if (cp == 0xFEFF) return 0;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
  }
  out[0] = static_cast<char16_t>(cp);
  return 1;
}

// Code points of a string; lone surrogates are dropped.
template <typename Fn>
void ForEachCodePoint(const ZString& text, Fn&& fn) {
  uint32_t high = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      high = c;
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      if (high) fn(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
      high = 0;
      continue;
    }
    high = 0;
    fn(c);
  }
}

template <typename Put>
void PutUtf8(uint32_t cp, Put&& put) {
  if (cp < 0x80) {
    put(static_cast<uint8_t>(cp));
  } else if (cp < 0x800) {
    put(static_cast<uint8_t>(0xC0 | (cp >> 6)));
    put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    put(static_cast<uint8_t>(0xE0 | (cp >> 12)));
    put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
    put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
  } else {
    put(static_cast<uint8_t>(0xF0 | (cp >> 18)));
    put(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
    put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
    put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
  }
}

// Collects characters 64 at a time before appending them.
class LineBuilder {
 public:
  explicit LineBuilder(ZString& out) : out_(out) {}
  void Add(char16_t c) {
    chunk_[n_++] = c;
    if (n_ == 64) Flush();
  }
  void Flush() {
    if (n_) out_.AppendUtf16(chunk_, n_);
    n_ = 0;
  }

 private:
  ZString& out_;
  char16_t chunk_[64];
  int32_t n_ = 0;
};

// Bytes that stand for themselves inside a line: ASCII but the zero, CR and LF.
constexpr std::array<bool, 256> kPlainLineByte = [] {
  std::array<bool, 256> t{};
  for (int b = 1; b < 0x80; ++b) t[b] = b != 10 && b != 13;
  return t;
}();

// The end of the run of plain line bytes that starts at p, 16 bytes at a time where
// the processor allows.
const uint8_t* PlainRunEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const int mask = LineStopMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p < end && kPlainLineByte[*p]) ++p;
  return p;
}

// Decodes the run of well-formed two- and three-byte sequences at p that ends at
// least four bytes before end; returns where it stopped. Byte-order marks are
// dropped, as the general decoder drops them.
template <typename Sink>
const uint8_t* DecodeWideRun(const uint8_t* p, const uint8_t* end, Sink& sink) {
  while (end - p >= 4) {
    const uint32_t b = p[0];
    if (b >= 0xC2 && b <= 0xDF && (p[1] & 0xC0) == 0x80) {
      sink.Add(static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    } else if ((b & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      const uint32_t cp = ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (cp < 0x800) break;
      if (cp != 0xFEFF) sink.Add(static_cast<char16_t>(cp));
      p += 3;
    } else {
      break;
    }
  }
  return p;
}

// ZTextCodec::ReadLine over UTF-8, with runs of plain bytes taken from the buffer in
// one go; the rest (other bytes, refills) goes through the general decoder.
template <typename Sink>
bool ReadUtf8Line(ZBufferedReader& reader, Sink& sink) {
  for (;;) {
    const uint8_t* p = reader.buffer + reader.position;
    const uint8_t* end = reader.buffer + reader.filled;
    const uint8_t* q;
    if constexpr (requires { sink.AddPlainRun(p, end); }) {
      q = sink.AddPlainRun(p, end);
      reader.position += q - p;
    } else {
      q = PlainRunEnd(p, end);
      if (q > p) {
        sink.AddAscii(p, static_cast<int32_t>(q - p));
        reader.position += q - p;
      }
    }
    if (q < end && *q < 0x80) {
      ++reader.position;
      if (*q != 13) return true;  // a line feed or a zero
      continue;
    }
    // Two- and three-byte sequences that lie wholly in the buffer are decoded
    // here; what they decode to is never a line end, a zero or a carriage return.
    // Anything else (a broken or overlong sequence, four bytes, the buffer's end)
    // goes through the general decoder, which then decides alike.
    const uint8_t* r = DecodeWideRun(q, end, sink);
    if (r > q) {
      reader.position += r - q;
      continue;
    }
    ReaderSource src{reader};
    uint32_t cp;
    if (!NextUtf8(src, cp)) return false;
    char16_t units[2];
    int n = Utf16Units(cp, units);
    for (int k = 0; k < n; ++k) {
      if (units[k] == 10 || units[k] == 0) return true;
      if (units[k] != 13) sink.Add(units[k]);
    }
  }
}

// Writes into a buffer that is grown, never shrunk, and keeps its own length.
struct Utf16Sink {
  std::u16string& buffer;
  int32_t length = 0;
  char16_t* Room(int32_t n) {
    const size_t needed = static_cast<size_t>(length) + static_cast<size_t>(n) + 1;
    if (buffer.size() < needed) buffer.resize(std::max(needed, buffer.size() * 2 + 256));
    char16_t* d = buffer.data() + length;
    length += n;
    return d;
  }
  void Add(char16_t c) { *Room(1) = c; }
  void Terminate() { *Room(0) = 0; }
  // PlainRunEnd and AddAscii in one pass: each block is widened into the buffer
  // as it is tested (a stop inside it leaves units past the length, which the
  // next write covers).
  const uint8_t* AddPlainRun(const uint8_t* p, const uint8_t* end) {
    const int32_t most = static_cast<int32_t>(end - p);
    char16_t* d = Room(most + 16);
    length -= most + 16;
    int32_t i = 0;
#if defined(__SSE2__)
    for (; most - i >= 16; i += 16) {
      const int mask = WidenSixteen(p + i, d + i);
      if (mask != 0) {
        length += i + __builtin_ctz(static_cast<unsigned>(mask));
        return p + i + __builtin_ctz(static_cast<unsigned>(mask));
      }
    }
#endif
    for (; i < most && kPlainLineByte[p[i]]; ++i) d[i] = p[i];
    length += i;
    return p + i;
  }
};

// Gathers a line for a ZString in blocks, so that it grows a few times per line at most.
class ZStringSink {
 public:
  explicit ZStringSink(ZString& out) : out_(out) {}
  void AddAscii(const uint8_t* bytes, int32_t n) {
    while (n > 0) {
      if (n_ == kBlock) Flush();
      int32_t take = std::min(n, kBlock - n_);
      for (int32_t i = 0; i < take; ++i) block_[n_ + i] = bytes[i];
      n_ += take;
      bytes += take;
      n -= take;
    }
  }
  void Add(char16_t c) {
    if (n_ == kBlock) Flush();
    block_[n_++] = c;
  }
  void Flush() {
    if (n_) out_.AppendUtf16(block_, n_);
    n_ = 0;
  }

 private:
  static constexpr int32_t kBlock = 256;
  ZString& out_;
  char16_t block_[kBlock];
  int32_t n_ = 0;
};

uint8_t NextByte(ZBufferedReader& r) {
  if (r.position >= r.filled) r.Refill();
  return r.buffer[r.position++];
}

}  // namespace

// --- shared -----------------------------------------------------------------------

void ZTextCodec::ReadHeader(ZByteStream&) const {}
void ZTextCodec::WriteHeader(ZByteStream&) const {}

bool ZTextCodec::ReadLine(ZBufferedReader& reader, ZString& out) const {
  out.Clear();
  LineBuilder line(out);
  try {
    for (;;) {
      char16_t cs[2];
      int n = NextChars(reader, cs);
      for (int k = 0; k < n; ++k) {
        if (cs[k] == 10 || cs[k] == 0) {
          line.Flush();
          return true;
        }
        if (cs[k] != 13) line.Add(cs[k]);
      }
    }
  } catch (const ZException&) {
    // The end of the data (or a failing stream) ends the last line.
  }
  line.Flush();
  return !out.IsEmpty();
}

void ZTextCodec::WriteLine(ZBufferedWriter& writer, const ZString& text) const {
  Write(writer, text);
  Write(writer, ZString("\n"));
}

// --- ascii ------------------------------------------------------------------------

ZString ZAsciiCodec::Decode(const uint8_t* bytes, int64_t size) const {
  int64_t n = 0;
  while (n < size && bytes[n]) ++n;
  return ZString::FromLatin1(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(n));
}

std::vector<uint8_t> ZAsciiCodec::Encode(const ZString& text, bool addTerminator) const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(text.Length()) + 1);
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text[i];
    if (c >= 256) {
      char16_t base = FoldAccent(c);
      if (base != c) c = base;
    }
    out.push_back(static_cast<uint8_t>(c));
  }
  if (addTerminator) out.push_back(0);
  return out;
}

void ZAsciiCodec::Write(ZBufferedWriter& writer, const ZString& text) const {
  for (int32_t i = 0; i < text.Length(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    writer.Put(&b, 1);
  }
}

int ZAsciiCodec::NextChars(ZBufferedReader& reader, char16_t out[2]) const {
  out[0] = NextByte(reader);
  return 1;
}

// --- UTF-8 ------------------------------------------------------------------------

ZString ZUtf8Codec::Decode(const uint8_t* bytes, int64_t size) const {
  ZString out;
  LineBuilder text(out);
  BlockSource src{bytes, size};
  uint32_t cp;
  while (NextUtf8(src, cp) && cp != 0) {
    char16_t units[2];
    int n = Utf16Units(cp, units);
    for (int k = 0; k < n; ++k) text.Add(units[k]);
  }
  text.Flush();
  return out;
}

std::vector<uint8_t> ZUtf8Codec::Encode(const ZString& text, bool addTerminator) const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(text.Length()) * 3 + 1);
  ForEachCodePoint(text, [&](uint32_t cp) { PutUtf8(cp, [&](uint8_t b) { out.push_back(b); }); });
  if (addTerminator) out.push_back(0);
  out.shrink_to_fit();
  return out;
}

bool ZUtf8Codec::ReadLineUnits(ZBufferedReader& reader, std::u16string& out) const {
  int32_t length = 0;
  bool got = ReadLineUnits(reader, out, length);
  out.resize(static_cast<size_t>(length));
  return got;
}

bool ZUtf8Codec::ReadLineUnits(ZBufferedReader& reader, std::u16string& buffer, int32_t& length) const {
#if defined(__SSE2__)
  // Most lines are plain ASCII and end inside the reader's buffer: widened and
  // found in one pass, with no sink between. A block may be written past the
  // line's end, which the room for the whole rest of the buffer covers.
  {
    const uint8_t* p = reader.buffer + reader.position;
    const int64_t most = reader.filled - reader.position;
    if (most >= 16 && static_cast<int64_t>(buffer.size()) >= most + 17) {
      char16_t* d = buffer.data();
      for (int64_t i = 0; most - i >= 16; i += 16) {
        const int mask = WidenSixteen(p + i, d + i);
        if (mask == 0) continue;
        const int64_t at = i + __builtin_ctz(static_cast<unsigned>(mask));
        if (p[at] != 10) break;  // anything else: the general path below, from the start
        d[at] = 0;
        length = static_cast<int32_t>(at);
        reader.position += at + 1;
        return true;
      }
    }
  }
#endif
  Utf16Sink sink{buffer};
  bool ended = ReadUtf8Line(reader, sink);
  sink.Terminate();
  length = sink.length;
  return ended || length > 0;
}

int32_t ZUtf8Codec::DecodeLines(const ZBufferedReader& reader, std::u16string& buffer,
                                std::vector<LineEnd>& ends) {
  const uint8_t* p = reader.buffer + reader.position;
  // Offsets are kept in 32 bits: a larger buffer is taken in part.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(reader.filled - reader.position, int64_t(1) << 30));
  if (n < 16) return 0;
  if (buffer.size() < static_cast<size_t>(n) + 33) buffer.resize(static_cast<size_t>(n) + 33);
  if (ends.size() < static_cast<size_t>(n)) ends.resize(static_cast<size_t>(n));
  char16_t* d = buffer.data();
  LineEnd* e = ends.data();
  int32_t i = 0, u = 0, lines = 0;
  // Blocks of 16 bytes up to the first byte past ASCII or carriage return; the
  // bytes from there are decoded one by one until the next plain byte. The last
  // bytes of the buffer, and anything the general decoder must judge (broken,
  // overlong or four-byte sequences, a sequence cut by the buffer's end), end
  // the pass: ReadLineUnits takes the line from there.
  while (n - i >= 16) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + u), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + u + 8), _mm_unpackhi_epi8(v, zero));
    unsigned feeds = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, zero))));
    const unsigned stops =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), v)));
#else
    unsigned feeds = 0, stops = 0;
    for (int k = 0; k < 16; ++k) {
      d[u + k] = p[i + k];
      if (p[i + k] == 10 || p[i + k] == 0) feeds |= 1u << k;
      if (p[i + k] == 13 || p[i + k] >= 0x80) stops |= 1u << k;
    }
#endif
    const int32_t take = stops != 0 ? __builtin_ctz(stops) : 16;
    if (take < 16) feeds &= (1u << take) - 1;
    for (; feeds != 0; feeds &= feeds - 1) {
      const int32_t k = __builtin_ctz(feeds);
      e[lines++] = LineEnd{u + k, i + k};
    }
    i += take;
    u += take;
    while (i < n && (p[i] >= 0x80 || p[i] == 13)) {
      const uint32_t b = p[i];
#if defined(__SSE2__)
      // Words of two-byte sequences (Cyrillic, Greek, Hebrew, Arabic...) eight
      // characters at a time: each 16-bit lane one sequence, taken while every
      // lane up to it is a lead C2-DF before a continuation byte.
      if (b >= 0xC2 && b <= 0xDF && n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i formed = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<int16_t>(0xC0E0))),
                                               _mm_set1_epi16(static_cast<int16_t>(0x80C0)));
        const __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1E)), _mm_setzero_si128());
        const unsigned good = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(overlong, formed)));
        const int32_t k = good == 0xFFFF ? 8 : __builtin_ctz(~good) / 2;
        if (k > 0) {
          const __m128i units = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6),
                                             _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + u), units);
          u += k;
          i += 2 * k;
          continue;
        }
      }
#endif
      if (b == 13) {
        ++i;
      } else if (b >= 0xC2 && b <= 0xDF && n - i >= 2 && (p[i + 1] & 0xC0) == 0x80) {
        d[u++] = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
        i += 2;
      } else if ((b & 0xF0) == 0xE0 && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
        const uint32_t cp = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
        if (cp < 0x800) return lines;
        if (cp != 0xFEFF) d[u++] = static_cast<char16_t>(cp);  // a byte-order mark is dropped
        i += 3;
      } else {
        return lines;
      }
    }
  }
  return lines;
}

bool ZUtf8Codec::ReadLine(ZBufferedReader& reader, ZString& out) const {
  out.Clear();
  ZStringSink sink(out);
  bool ended = ReadUtf8Line(reader, sink);
  sink.Flush();
  return ended || !out.IsEmpty();
}

void ZUtf8Codec::Write(ZBufferedWriter& writer, const ZString& text) const {
  ForEachCodePoint(text, [&](uint32_t cp) { PutUtf8(cp, [&](uint8_t b) { writer.Put(&b, 1); }); });
}

int ZUtf8Codec::NextChars(ZBufferedReader& reader, char16_t out[2]) const {
  ReaderSource src{reader};
  uint32_t cp;
  if (!NextUtf8(src, cp)) ThrowNoMoreData();
  return Utf16Units(cp, out);
}

// --- UTF-16 -----------------------------------------------------------------------

ZString ZUtf16Codec::Decode(const uint8_t* bytes, int64_t size) const {
  ZString out;
  LineBuilder text(out);
  for (int64_t i = 0; i + 1 < size; i += 2) {
    char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    text.Add(u);
  }
  text.Flush();
  return out;
}

std::vector<uint8_t> ZUtf16Codec::Encode(const ZString& text, bool addTerminator) const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(text.Length()) * 2 + 2);
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t u = text[i];
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  if (addTerminator) out.insert(out.end(), {0, 0});
  return out;
}

void ZUtf16Codec::ReadHeader(ZByteStream& stream) const {
  uint8_t b[2];
  for (auto& x : b)
    if (stream.Read(&x, 1) < 1)
      ZException::Throw("Could not read the required data from stream.", zexception_code::kStreamError);
  if (b[0] != 0xFF || b[1] != 0xFE) ZException::Throw("The text has no UTF-16 byte-order mark.", 0);
}

void ZUtf16Codec::WriteHeader(ZByteStream& stream) const {
  const uint8_t ff = 0xFF, fe = 0xFE;
  stream.Write(&ff, 1);
  stream.Write(&fe, 1);
}

void ZUtf16Codec::Write(ZBufferedWriter& writer, const ZString& text) const {
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t u = text[i];
    const uint8_t unit[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
    writer.Put(unit, 2);
  }
}

int ZUtf16Codec::NextChars(ZBufferedReader& reader, char16_t out[2]) const {
  // A single byte left is kept at the front and the rest of the unit read behind it.
  for (int64_t left; (left = reader.filled - reader.position) < 2;) reader.Refill(left > 0 ? left : 0);
  const uint8_t* p = reader.buffer + reader.position;
  out[0] = static_cast<char16_t>(p[0] | (p[1] << 8));
  reader.position += 2;
  return 1;
}

// --- code pages -------------------------------------------------------------------

namespace {

// The reverse map of a code page: 32 buckets by the character's low bits, each sorted.
struct ReverseMap {
  std::once_flag once;
  std::array<std::vector<std::pair<char16_t, uint8_t>>, 32> buckets;
};

ReverseMap& ReverseMapOf(const ZCodePageRecord& record) {
  static std::array<ReverseMap, kCodePageCount> maps;
  ReverseMap& map = maps[&record - kCodePageRecords];
  std::call_once(map.once, [&] {
    for (int b = 0; b < 128; ++b) {
      char16_t c = record.upperHalf[b];
      if (c == 0xFFFD) continue;
      map.buckets[c & 31].emplace_back(c, static_cast<uint8_t>(0x80 + b));
    }
    for (auto& bucket : map.buckets)
      std::stable_sort(bucket.begin(), bucket.end(), [](auto& x, auto& y) { return x.first < y.first; });
  });
  return map;
}

}  // namespace

int32_t ZCodePageCodec::Lookup(char16_t c) const {
  const auto& bucket = ReverseMapOf(record_).buckets[c & 31];
  auto it = std::lower_bound(bucket.begin(), bucket.end(), c,
                             [](const auto& e, char16_t v) { return e.first < v; });
  return it != bucket.end() && it->first == c ? it->second : -1;
}

ZString ZCodePageCodec::Decode(const uint8_t* bytes, int64_t size) const {
  ZString out;
  LineBuilder text(out);
  for (int64_t i = 0; i < size && bytes[i]; ++i)
    text.Add(bytes[i] < 0x80 ? bytes[i] : record_.upperHalf[bytes[i] - 0x80]);
  text.Flush();
  return out;
}

std::vector<uint8_t> ZCodePageCodec::Encode(const ZString& text, bool addTerminator) const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(text.Length()) + 1);
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
    } else if (int32_t b = Lookup(c); b >= 0) {
      out.push_back(static_cast<uint8_t>(b));
    }
  }
  if (addTerminator) out.push_back(0);
  return out;
}

void ZCodePageCodec::Write(ZBufferedWriter& writer, const ZString& text) const {
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text[i];
    int32_t b = c < 0x80 ? c : Lookup(c);
    if (b < 0) continue;
    uint8_t byte = static_cast<uint8_t>(b);
    writer.Put(&byte, 1);
  }
}

int ZCodePageCodec::NextChars(ZBufferedReader& reader, char16_t out[2]) const {
  uint8_t b = NextByte(reader);
  out[0] = b < 0x80 ? b : record_.upperHalf[b - 0x80];
  return 1;
}

// --- finding ----------------------------------------------------------------------

const ZTextCodec& AsciiCodec() {
  static const ZAsciiCodec codec;
  return codec;
}

const ZTextCodec& Utf8Codec() {
  static const ZUtf8Codec codec;
  return codec;
}

const ZTextCodec& Utf16Codec() {
  static const ZUtf16Codec codec;
  return codec;
}

const ZTextCodec& CodePageCodec(int index) {
  static const auto codecs = [] {
    std::vector<ZCodePageCodec> v;
    v.reserve(kCodePageCount);
    for (const auto& record : kCodePageRecords) v.emplace_back(record);
    return v;
  }();
  return codecs.at(static_cast<size_t>(index));
}

const ZTextCodec& FindTextCodec(const ZString& name) {
  if (name.IsEmpty()) return AsciiCodec();
  if (name.EqualsNoCase(ZString("utf8")) || name.EqualsNoCase(ZString("utf-8"))) return Utf8Codec();
  if (name.EqualsNoCase(ZString("utf16")) || name.EqualsNoCase(ZString("utf-16"))) return Utf16Codec();
  for (int i = 0; i < kCodePageCount; ++i)
    for (const char* const* alias = kCodePageRecords[i].names; *alias; ++alias)
      if (name.EqualsNoCase(ZString(*alias))) return CodePageCodec(i);
  throw ZExceptionFromFormatter(ZString(), ZFormatter("No codec found for encoding {0}.").ArgString(name), 0);
}

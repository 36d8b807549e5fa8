#include "data/xml_reader.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/exception.h"
#include "data/tree_budget_p.h"
#include "data/xml_entities.h"
#include "data/zbx_p.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "text/buffered_io.h"
#include "text/formatter.h"
#include "text/text_codec.h"

namespace {

ZString Fill(const char* pattern, const ZString& value) {
  return ZFormatter(pattern).ArgString(value).Result();
}

ZString CharText(char16_t c) {
  if (c == 0) c = u' ';
  return ZString::FromUtf16(&c, 1);
}

[[noreturn]] void Invalid(const ZString& message) {
  ZString text = ZString::FromLatin1("Invalid file contents. ");
  text.Append(message);
  ZException::Throw(text, 256);
}
[[noreturn]] void Invalid(const char* message) {
  Invalid(ZString::FromLatin1(message));
}

void Trim(ZString& s) {
  s.TrimLeft();
  s.TrimRight();
}

// The first position in [from, to) holding c, else to; 16 bytes at a time where
// the processor allows.
int32_t FindByte(const unsigned char* p, int32_t from, int32_t to, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; to - from >= 16; from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted));
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (from < to && p[from] != static_cast<unsigned char>(c)) ++from;
  return from;
}

// The scans below run over the current line in whole blocks of 16 bytes, which
// may reach past its terminating zero into the padding the line always has.

// The end of the run of blanks (code 32 or below) from i, 16 bytes at a time
// where the processor allows: the indentation before most markup.
int32_t BlankEnd(const unsigned char* p, int32_t i, int32_t to) {
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi8(32), zero = _mm_setzero_si128();
  for (; i < to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int blank = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, limit), zero));
    if (blank != 0xFFFF) return std::min(to, i + __builtin_ctz(static_cast<unsigned>(~blank)));
  }
  return to;
#endif
  while (i < to && p[i] <= 32) ++i;
  return i;
}

// The end of the run of word characters (class 0) from i, 16 bytes at a time
// where the processor allows.
int32_t WordEnd(const unsigned char* p, int32_t i, int32_t to) {
#if defined(__SSE2__)
  // Blanks and the specials '!' '"' lie at 34 and below, '<' '=' '>' at 60 to 62.
  const __m128i low = _mm_set1_epi8(34), two = _mm_set1_epi8(2), base = _mm_set1_epi8(60);
  const __m128i slash = _mm_set1_epi8('/'), zero = _mm_setzero_si128();
  for (; i < to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, low), zero),
                     _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, base), two), zero)),
        _mm_cmpeq_epi8(v, slash));
    int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return std::min(to, i + __builtin_ctz(static_cast<unsigned>(mask)));
  }
  return to;
#endif
  while (i < to && XmlScanner::Class(p[i]) == 0) ++i;
  return i;
}

// UTF-8 of units, as the scanner holds its lines: a surrogate pair in four
// bytes, any other unit (a lone surrogate too) in up to three. Appended to out
// at `used`, which it advances; out has room for 3 bytes a unit.
void PutUtf8(const char16_t* u, int32_t n, char* out, int32_t& used) {
  char* d = out + used;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = u[i];
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *d++ = static_cast<char>(0xC0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00u);
      ++i;
      *d++ = static_cast<char>(0xF0 | (cp >> 18));
      *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *d++ = static_cast<char>(0xE0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  used = static_cast<int32_t>(d - out);
}

// Unescape gives back a text without '&' as it is.
template <int N>
bool HasEntity(const ZStringT<N>& text) {
  for (int32_t i = 0; i < text.Length(); ++i)
    if (text[i] == u'&') return true;
  return false;
}

// Returns the nodes a handler left in the list to the pool.
void DropLeft(ZAttributeList& attributes) {
  if (attributes.First() != nullptr) attributes.Clear();
}

const XmlEntitySet& Entities() {
  static const XmlEntitySet set;
  return set;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scanner

const uint8_t XmlScanner::kClasses[256] = {
    // 0-32: separators
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 33 '!' special, 34 '"' special
    2, 2,
    // 35-46
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 47 '/'
    2,
    // 48-59
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 60 '<', 61 '=', 62 '>'
    2, 2, 2,
    // 63-255: word characters (zero-initialised)
};

XmlScanner::XmlScanner(ZBufferedReader& source, const ZTextCodec& codec, bool keepLineBreaks)
    : source_(&source), keepLineBreaks_(keepLineBreaks) {
  SetCodec(codec);
}

XmlScanner::XmlScanner(const ZString& text, bool keepLineBreaks) : keepLineBreaks_(keepLineBreaks) {
  SetLine(text);
  lineNumber_ = 1;
}

std::u16string_view XmlScanner::Units(Bytes bytes, std::u16string& buffer) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (buffer.size() < n + 16) buffer.resize(std::max(n + 16, buffer.size() * 2));
  char16_t* d = buffer.data();
  size_t i = 0, u = 0;
  // The bytes are always whole sequences (see Bytes): the lead byte alone says
  // how many follow.
  while (i < n) {
#if defined(__SSE2__)
    // Runs of ASCII, and of two-byte sequences (each 16-bit lane one, taken while
    // every lane up to it is a lead before a continuation byte), 16 bytes at a
    // time; the units buffer has room for the widening's whole block.
    if (n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero = _mm_setzero_si128();
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (high != 0xFFFF && (high & 1) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + u), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + u + 8), _mm_unpackhi_epi8(v, zero));
        const size_t k = high == 0 ? 16 : static_cast<size_t>(__builtin_ctz(high));
        i += k;
        u += k;
        continue;
      }
      const __m128i formed = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<int16_t>(0xC0E0))),
                                             _mm_set1_epi16(static_cast<int16_t>(0x80C0)));
      const unsigned good = static_cast<unsigned>(_mm_movemask_epi8(formed));
      const size_t k = good == 0xFFFF ? 8 : static_cast<size_t>(__builtin_ctz(~good) / 2);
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
    const uint32_t b = p[i];
    if (b < 0x80) {
      d[u++] = static_cast<char16_t>(b);
      ++i;
    } else if (b < 0xE0) {
      d[u++] = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3Fu));
      i += 2;
    } else if (b < 0xF0) {
      d[u++] = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu));
      i += 3;
    } else {
      const uint32_t cp =
          ((b & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
      d[u++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      d[u++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      i += 4;
    }
  }
  return std::u16string_view(d, u);
}

ZString XmlScanner::StringOf(Bytes bytes) {
  if (bytes.empty()) return ZString();
  if (IsAscii(bytes)) return ZString::FromLatin1(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::u16string units;
  return ZString::FromUtf16(Units(bytes, units));
}

void XmlScanner::SetCodec(const ZTextCodec& codec) {
  // Lines after the current one are read by the new codec from the reader's
  // position, right after the current line.
  if (source_ != nullptr) EndBlock();
  codec_ = &codec;
  utf8_ = dynamic_cast<const ZUtf8Codec*>(&codec);
}

void XmlScanner::SetLine(const char16_t* units, int32_t n) {
  const size_t needed = static_cast<size_t>(n) * 3 + kLinePadding + 1;
  if (line_.size() < needed) GrowLine(needed);
  int32_t used = 0;
  PutUtf8(units, n, line_.data(), used);
  LineSet(used);
}

void XmlScanner::SetLine(const ZString& line) {
  if (const char* narrow = line.NarrowData()) {
    units_.clear();
    for (int32_t i = 0; i < line.Length(); ++i) units_.push_back(static_cast<unsigned char>(narrow[i]));
    SetLine(units_.data(), line.Length());
  } else {
    SetLine(line.WideData(), line.Length());
  }
}

void XmlScanner::LineSet(int32_t length) {
  haveLine_ = true;
  const size_t needed = static_cast<size_t>(length) + kLinePadding + 1;
  if (line_.size() < needed) [[unlikely]]
    GrowLine(needed);
  line_[static_cast<size_t>(length)] = 0;
  p_ = reinterpret_cast<const unsigned char*>(line_.data());
  len_ = length;
  pos_ = 0;
}

void XmlScanner::GrowLine(size_t size) {
  line_.resize(size);
}

bool XmlScanner::NextLineRead() {
  // A block used up stopped where its next line runs past what it could take
  // (the buffer's end, or bytes the general decoder must judge): that line is
  // read on its own.
  const bool blockEnded = inBlock_ && !blockLimited_;
  // Everything below overwrites the bytes of the line.
  SaveKept();
  if (source_ != nullptr) EndBlock();
  if (source_ != nullptr) {
    if (utf8_ != nullptr) {
      if (blockEnded) {
      } else if (blockRetry_ > 0) {
        --blockRetry_;
      } else if (StartBlock()) {
        return true;
      }
      int32_t length = 0;
      if (utf8_->ReadLineUnits(*source_, units_, length)) {
        SetLine(units_.data(), length);
        ++lineNumber_;
        return true;
      }
    } else {
      ZString line;
      if (codec_->ReadLine(*source_, line)) {
        SetLine(line);
        ++lineNumber_;
        return true;
      }
    }
  }
  line_.clear();
  LineSet(0);
  end_ = true;
  return false;
}

int32_t XmlScanner::FindLines() {
  const auto* p = source_->buffer + source_->position;
  // Offsets are kept in 32 bits: a larger buffer is taken in part.
  const int32_t n =
      static_cast<int32_t>(std::min<int64_t>(source_->filled - source_->position, int64_t(1) << 30));
  // A line end per byte at most, up to the step of 64 that crosses kBlockBytes.
  if (lineEnds_ == nullptr) lineEnds_.reset(new int32_t[static_cast<size_t>(kBlockBytes) + 64]);
  int32_t* e = lineEnds_.get();
  int32_t i = 0, lines = 0;
  blockLimited_ = false;
  // What the codec would not hand out as it stands ends the block: a carriage
  // return or byte-order mark it drops, a broken, overlong or four-byte sequence
  // (the line holding it is decoded on its own). So the block holds the lines
  // the codec gives, byte for byte. A block is a few KiB of lines, which the
  // scan then finds in the cache (a longer line is taken whole); the last bytes
  // of the buffer are left to the line read, so that every line of the block has
  // the padding behind it.
#if defined(__SSE2__)
  // 16 bytes at a time, ASCII or not: a continuation byte must stand exactly
  // where a lead before it asks for one.
  auto is = [&](__m128i x, int c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(c))); };
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= static_cast<int32_t>(kLinePadding) + 32) {
    if (i >= kBlockBytes && lines > 0) {
      blockLimited_ = true;
      return lines;
    }
    // Plain ASCII without carriage returns, nearly all of most documents, 64
    // bytes at a time (the lines found still have the padding behind them).
    if (n - i >= static_cast<int32_t>(kLinePadding) + 32 + 48) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
      const __m128i cr = _mm_or_si128(_mm_or_si128(is(a, 13), is(b, 13)), _mm_or_si128(is(c, 13), is(d, 13)));
      const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
      if (_mm_movemask_epi8(_mm_or_si128(any, cr)) == 0) {
        auto ends = [&](__m128i x) {
          return static_cast<uint64_t>(
              static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is(x, 10), is(x, 0)))));
        };
        uint64_t feeds = ends(a) | ends(b) << 16 | ends(c) << 32 | ends(d) << 48;
        for (; feeds != 0; feeds &= feeds - 1) e[lines++] = i + __builtin_ctzll(feeds);
        i += 64;
        continue;
      }
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is(v, 10), _mm_cmpeq_epi8(v, zero))));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(is(v, 13)));
    if ((high | cr) == 0) {
      for (; feeds != 0; feeds &= feeds - 1) e[lines++] = i + __builtin_ctz(feeds);
      i += 16;
      continue;
    }
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const unsigned cont =
        static_cast<unsigned>(_mm_movemask_epi8(is(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))), 0x80)));
    // C2-DF: the byte less C2 (wrapping) at most 1D.
    const unsigned lead2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))), _mm_set1_epi8(0x1D)), zero)));
    const unsigned lead3 =
        static_cast<unsigned>(_mm_movemask_epi8(is(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))), 0xE0)));
    // E0 before 80-9F is overlong; EF BB BF is the byte-order mark.
    const unsigned overlong = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(is(v, 0xE0), _mm_cmpeq_epi8(_mm_max_epu8(v1, _mm_set1_epi8(static_cast<char>(0x9F))),
                                                  _mm_set1_epi8(static_cast<char>(0x9F))))));
    const unsigned mark =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(is(v, 0xEF), _mm_and_si128(is(v1, 0xBB), is(v2, 0xBF)))));
    const unsigned expected = ((lead2 << 1) | (lead3 << 1) | (lead3 << 2)) & 0xFFFF;
    const unsigned bad = (high & ~(cont | lead2 | lead3)) | cr | (cont ^ expected) | overlong | mark;
    int32_t take = bad != 0 ? __builtin_ctz(bad) : 16;
    // A sequence that the cut leaves unfinished is not taken.
    const unsigned leads = (lead2 | lead3) & ((1u << take) - 1);
    if (leads != 0) {
      const int32_t last = 31 - __builtin_clz(leads);
      if (last + ((lead3 >> last) & 1 ? 3 : 2) > take) take = last;
    }
    if (take < 16) feeds &= (1u << take) - 1;
    for (; feeds != 0; feeds &= feeds - 1) e[lines++] = i + __builtin_ctz(feeds);
    i += take;
    if (bad != 0) return lines;
  }
#else
  while (n - i >= static_cast<int32_t>(kLinePadding) + 4) {
    if (i >= kBlockBytes && lines > 0) {
      blockLimited_ = true;
      return lines;
    }
    const uint32_t b = p[i];
    if (b < 0x80) {
      if (b == 13) return lines;
      if (b == 10 || b == 0) e[lines++] = i;
      ++i;
    } else if (b >= 0xC2 && b <= 0xDF && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      const uint32_t cp = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (cp < 0x800 || cp == 0xFEFF) return lines;
      i += 3;
    } else {
      return lines;
    }
  }
#endif
  return lines;
}

bool XmlScanner::StartBlock() {
  // A buffer nearly used up is refilled by ReadLineUnits: no block is lost.
  if (source_->filled - source_->position < 16) return false;
  const int32_t lines = FindLines();
  if (lines == 0) {
    blockRetry_ = 8;
    return false;
  }
  nextEnd_ = lineEnds_.get();
  lastEnd_ = nextEnd_ + lines;
  blockNext_ = 0;
  blockByte_ = source_->position;
  block_ = source_->buffer + source_->position;
  inBlock_ = true;
  NextBlockLine();
  return true;
}

bool XmlScanner::SkipSeparatorsAcrossLines() {
  for (;;) {
    pos_ = BlankEnd(p_, pos_, len_);
    if (pos_ < len_) return true;
    if (!NextLine()) return false;
  }
}

ZString XmlScanner::ReadWord() {
  return WordAs<ZString>();
}

ZShortString XmlScanner::ReadShortWord() {
  return WordAs<ZShortString>();
}

template <typename S>
S XmlScanner::WordAs() {
  Bytes word = WordView();
  if (word.empty()) return S();
  if (IsAscii(word)) return S::FromLatin1(word.data(), static_cast<int32_t>(word.size()));
  std::u16string units;
  return S::FromUtf16(Units(word, units));
}

ZString XmlScanner::ReadText(char16_t delimiter) {
  return StringOf(TextView(static_cast<char>(delimiter)));
}

int32_t XmlScanner::WordGroupEnd(int32_t i, char delimiter) const {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a stop is a blank or the delimiter, but not a plain
  // space that joins two words (the line's terminating zero is a stop).
  if (delimiter != ' ') {
    const __m128i limit = _mm_set1_epi8(32), wanted = _mm_set1_epi8(delimiter);
    const __m128i space = _mm_set1_epi8(' '), zero = _mm_setzero_si128();
    auto stops = [&](__m128i v) {
      return _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, limit), zero), _mm_cmpeq_epi8(v, wanted));
    };
    for (; i < len_; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i + 1));
      __m128i joins = _mm_andnot_si128(stops(next), _mm_cmpeq_epi8(v, space));
      int mask = _mm_movemask_epi8(_mm_andnot_si128(joins, stops(v)));
      if (mask != 0) return std::min(len_, i + __builtin_ctz(static_cast<unsigned>(mask)));
    }
    return len_;
  }
#endif
  const unsigned char d = static_cast<unsigned char>(delimiter);
  for (;;) {
    while (i < len_ && p_[i] > 32 && p_[i] != d) ++i;
    // Words parted by one plain space are taken together: that space is what the
    // normalising would put between them.
    if (i + 1 < len_ && p_[i] == ' ' && delimiter != ' ' && p_[i + 1] > 32 && p_[i + 1] != d) {
      ++i;
      continue;
    }
    return i;
  }
}

XmlScanner::Bytes XmlScanner::TextView(char delimiter) {
  const unsigned char delim = static_cast<unsigned char>(delimiter);
  auto at = [&](int32_t i) { return reinterpret_cast<const char*>(p_ + i); };
  if (keepText_) {
    int32_t used = 0;
    // A line feed joins two lines of the text, not the start of the data to its
    // first line.
    bool join = false;
    for (;;) {
      const int32_t found = FindByte(p_, pos_, len_, delimiter);
      if (used == 0 && !join && found < len_) {
        Bytes view(at(pos_), static_cast<size_t>(found - pos_));
        pos_ = found + 1;
        return view;
      }
      const size_t needed = static_cast<size_t>(used) + static_cast<size_t>(found - pos_) + 1;
      if (text_.size() < needed) text_.resize(std::max(needed, text_.size() * 2 + 256));
      if (join) text_[static_cast<size_t>(used++)] = '\n';
      std::memcpy(text_.data() + used, p_ + pos_, static_cast<size_t>(found - pos_));
      used += found - pos_;
      pos_ = found;
      if (found < len_) {
        ++pos_;
        break;
      }
      join = haveLine_;
      if (!NextLine()) break;
    }
    return Bytes(text_.data(), static_cast<size_t>(used));
  }
  // Most text starts at a word and ends at the delimiter on the same line, with
  // nothing for the normalising to change: it is handed out where it stands.
  // Else the first run of words found here is the first the gathering takes.
  int32_t firstEnd = -1;
  if (pos_ < len_ && p_[pos_] > 32 && p_[pos_] != delim) {
    int32_t end = WordGroupEnd(pos_, delimiter);
    if (end < len_ && p_[end] == delim) {
      Bytes view(at(pos_), static_cast<size_t>(end - pos_));
      pos_ = end + 1;
      return view;
    }
    firstEnd = end;
  }
  // Else it is gathered in the scanner's own buffer, which only grows.
  int32_t used = 0;
  auto room = [&](int32_t n) {
    const size_t needed = static_cast<size_t>(used) + static_cast<size_t>(n);
    if (text_.size() < needed) text_.resize(std::max(needed, text_.size() * 2 + 256));
    return text_.data() + used;
  };
  auto put = [&](char c, int32_t count) {
    char* d = room(count);
    for (int32_t k = 0; k < count; ++k) d[k] = c;
    used += count;
  };
  auto result = [&] { return Bytes(text_.data(), static_cast<size_t>(used)); };
  for (;;) {
    bool skipped = false;
    int32_t lineEnds = 0;
    bool movedOnLine = false;
    for (;;) {
      const int32_t blankEnd = BlankEnd(p_, pos_, len_);
      if (blankEnd > pos_) {
        pos_ = blankEnd;
        skipped = movedOnLine = true;
      }
      if (pos_ < len_) break;
      // Only a line end right after a word, or an empty line, counts as a break.
      if (keepLineBreaks_ && !movedOnLine) ++lineEnds;
      if (!NextLine()) return result();
      skipped = true;
      movedOnLine = false;
    }
    if (p_[pos_] == delim) {
      ++pos_;
      if (skipped) put(' ', 1);
      return result();
    }
    int32_t start = pos_;
    pos_ = firstEnd >= 0 ? firstEnd : WordGroupEnd(pos_, delimiter);
    firstEnd = -1;
    if (lineEnds > 0 && used > 0)
      put('\n', lineEnds);
    else if (used > 0 || skipped)
      put(' ', 1);
    const int32_t n = pos_ - start;
    std::memcpy(room(n), p_ + start, static_cast<size_t>(n));
    used += n;
    if (pos_ < len_ && p_[pos_] == delim) {
      ++pos_;
      return result();
    }
  }
}

ZString XmlScanner::ReadUntilChar(char16_t delimiter, bool normalise) {
  return UntilCharAs<ZString>(static_cast<char>(delimiter), normalise);
}

ZShortString XmlScanner::ReadShortUntilChar(char16_t delimiter) {
  return UntilCharAs<ZShortString>(static_cast<char>(delimiter), false);
}

template <typename S>
S XmlScanner::UntilCharAs(char delimiter, bool normalise) {
  if (pos_ >= len_ && !NextLine()) return S();
  const unsigned char delim = static_cast<unsigned char>(delimiter);
  // Gathered as bytes (no character past ASCII holds a blank or the delimiter)
  // and converted once.
  std::string gathered;
  bool inSpace = false;
  auto made = [&] {
    if (gathered.empty()) return S();
    if (IsAscii(gathered)) return S::FromLatin1(gathered.data(), static_cast<int32_t>(gathered.size()));
    std::u16string units;
    return S::FromUtf16(Units(gathered, units));
  };
  for (;;) {
    int32_t start = pos_;
    if (!normalise) {
      pos_ = FindByte(p_, pos_, len_, delimiter);
      gathered.append(reinterpret_cast<const char*>(p_ + start), static_cast<size_t>(pos_ - start));
    } else {
      for (; pos_ < len_ && p_[pos_] != delim; ++pos_) {
        const unsigned char c = p_[pos_];
        if (c <= 32) {
          if (!inSpace) gathered.push_back(' ');
          inSpace = true;
        } else {
          gathered.push_back(static_cast<char>(c));
          inSpace = false;
        }
      }
    }
    if (pos_ < len_) {
      ++pos_;
      return made();
    }
    if (normalise && !inSpace) {
      gathered.push_back(' ');
      inSpace = true;
    }
    if (!NextLine()) Invalid("No ending delimiter found.");
  }
}

ZString XmlScanner::ReadUntilSequence(const ZString& terminator) {
  if (pos_ >= len_ && !NextLine()) return ZString();
  ZString result;
  for (;;) {
    while (pos_ < len_ && p_[pos_] <= 32) ++pos_;
    if (pos_ >= len_) {
      if (!NextLine()) Invalid("No ending delimiter found.");
      continue;
    }
    int32_t start = pos_;
    while (pos_ < len_ && p_[pos_] > 32) ++pos_;
    ZString word = StringOf(Bytes(reinterpret_cast<const char*>(p_ + start), static_cast<size_t>(pos_ - start)));
    int32_t at = word.FindNoCase(terminator);
    if (at >= 0) {
      if (at > 0) {
        if (!result.IsEmpty()) result.AppendChars(u' ', 1);
        result.Append(word.Mid(0, at));
      }
      // The search counts units: the bytes of as many from the word's start.
      int32_t units = at + terminator.Length();
      pos_ = start;
      while (units > 0 && pos_ < len_) {
        const unsigned char b = p_[pos_];
        const int32_t size = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        units -= size == 4 ? 2 : 1;
        pos_ += size;
      }
      return result;
    }
    if (!result.IsEmpty()) result.AppendChars(u' ', 1);
    result.Append(word);
  }
}

[[gnu::always_inline]] inline XmlScanner::Bytes XmlScanner::WordView() {
  if (!SkipSeparators()) return {};
  int32_t start = pos_;
  if (Class(p_[pos_]) == 2) {
    ++pos_;
    return {reinterpret_cast<const char*>(p_ + start), 1};
  }
  pos_ = WordEnd(p_, pos_, len_);
  Bytes word(reinterpret_cast<const char*>(p_ + start), static_cast<size_t>(pos_ - start));
  if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
  return word;
}

[[gnu::always_inline]] inline XmlScanner::Bytes XmlScanner::KeyView(uint32_t& hash) {
  hash = 0;
  if (!SkipSeparators()) return {};
  using kv::core_internal::KeyHashStep;
  uint32_t h = 0;
  int32_t start = pos_;
  auto view = [&](int32_t n) { return Bytes(reinterpret_cast<const char*>(p_ + start), static_cast<size_t>(n)); };
  if (Class(p_[pos_]) == 2) {
    KeyHashStep(h, p_[pos_++]);
    hash = kv::core_internal::KeyHashFinish(h);
    return view(1);
  }
  pos_ = WordEnd(p_, pos_, len_);
  const int32_t n = pos_ - start;
#if defined(__SSE2__)
  // A short key (nearly every key) is compared with the one last seen in its
  // entry in one block; a new ASCII one is folded in one block, which leaves the
  // hash's own steps: the same values, without a test per character.
  if (n > 0 && n <= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + start));
    const unsigned wanted = n == 16 ? 0xFFFFu : (1u << n) - 1;
    KeyEntry& e = keys_[(static_cast<uint32_t>(n) * 31u + p_[start] * 7u + p_[start + 1]) % kKeyEntries];
    const __m128i ea = _mm_load_si128(reinterpret_cast<const __m128i*>(e.bytes));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, ea)));
    if (e.length == n && (same & wanted) == wanted) {
      hash = e.hash;
      if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
      return view(n);
    }
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(a));
    if ((high & wanted) == 0) {
      const __m128i upper = _mm_set1_epi8('A'), span = _mm_set1_epi8(25), zero = _mm_setzero_si128();
      const __m128i isUpper = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(a, upper), span), zero);
      alignas(16) unsigned char folded[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(folded),
                      _mm_add_epi8(a, _mm_and_si128(isUpper, _mm_set1_epi8(32))));
      for (int32_t i = 0; i < n; ++i) {
        h += folded[i];
        h += h << 10;
        h ^= h >> 6;
      }
      hash = kv::core_internal::KeyHashFinish(h);
    } else {
      std::u16string units;
      for (char16_t c : Units(view(n), units)) KeyHashStep(h, c);
      hash = kv::core_internal::KeyHashFinish(h);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(e.bytes), a);
    e.length = n;
    e.hash = hash;
    if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
    return view(n);
  }
#endif
  if (IsAscii(view(n))) {
    for (int32_t i = start; i < pos_; ++i) KeyHashStep(h, p_[i]);
  } else {
    std::u16string units;
    for (char16_t c : Units(view(n), units)) KeyHashStep(h, c);
  }
  hash = kv::core_internal::KeyHashFinish(h);
  if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
  return view(n);
}

// One pass for the closing quote and any '&' before it.
[[gnu::always_inline]] inline bool XmlScanner::QuotedOnLine(Bytes& value, bool& hasEntity) {
  int32_t i = pos_;
  bool amp = false;
  int32_t end = -1;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), ampersand = _mm_set1_epi8('&');
  for (; i < len_; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i));
    unsigned q = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    unsigned a = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ampersand)));
    if (q != 0) {
      unsigned first = static_cast<unsigned>(__builtin_ctz(q));
      amp = amp || (a & ((1u << first) - 1)) != 0;
      end = i + static_cast<int32_t>(first);
      break;
    }
    amp = amp || a != 0;
  }
  // A quote found past the line's end is padding.
  if (end < 0 || end >= len_) return false;
#else
  if (end < 0) {
    for (; i < len_ && p_[i] != '"'; ++i) amp = amp || p_[i] == '&';
    if (i >= len_) return false;
    end = i;
  }
#endif
  value = Bytes(reinterpret_cast<const char*>(p_ + pos_), static_cast<size_t>(end - pos_));
  hasEntity = amp;
  pos_ = end + 1;
  return true;
}

[[gnu::always_inline]] inline int XmlScanner::KeyAndQuoted(uint32_t& hash, Bytes& key, Bytes& value,
                                                           bool& hasEntity) {
  key = KeyView(hash);
  // A lone "?" ends an instruction whatever follows it. The line's terminating
  // zero stops the test for `="` at its end.
  if (key.size() == 1 && key[0] == '?') return 0;
  if (p_[pos_] != '=' || p_[pos_ + 1] != '"') return 0;
  pos_ += 2;
  return QuotedOnLine(value, hasEntity) ? 2 : 1;
}

void XmlScanner::SkipUntilChar(char delimiter) {
  if (pos_ >= len_ && !NextLine()) return;
  for (;;) {
    pos_ = FindByte(p_, pos_, len_, delimiter);
    if (pos_ < len_) {
      ++pos_;
      return;
    }
    if (!NextLine()) Invalid("No ending delimiter found.");
  }
}

// The terminators have no letters, so the search that ignores case and accents
// finds them where a plain search does; and no blanks, so every place on the line
// that holds one lies inside a word: the line is searched as it stands.
void XmlScanner::SkipUntilSequence(Bytes terminator) {
  if (pos_ >= len_ && !NextLine()) return;
  const int32_t n = static_cast<int32_t>(terminator.size());
  for (;;) {
    int32_t at = FindByte(p_, pos_, len_, terminator[0]);
    if (at >= len_) {
      pos_ = len_;
      if (!NextLine()) Invalid("No ending delimiter found.");
      continue;
    }
    if (at + n <= len_ && std::memcmp(p_ + at, terminator.data(), static_cast<size_t>(n)) == 0) {
      pos_ = at + n;
      return;
    }
    pos_ = at + 1;
  }
}

[[gnu::always_inline]] inline bool XmlScanner::SkipBlankToMarkup() {
  for (;;) {
    pos_ = BlankEnd(p_, pos_, len_);
    if (pos_ < len_) break;
    if (!NextLine()) return false;
  }
  if (p_[pos_] != '<') return false;
  ++pos_;
  return true;
}

// ---------------------------------------------------------------------------
// Tokenizer

namespace {

// A string field made from the scanner's bytes in place: ASCII as it stands,
// anything else through its units (an empty text as FromUtf16 leaves it).
template <typename S>
void AssignBytes(S& to, XmlScanner::Bytes bytes, std::u16string& units) {
  if (!bytes.empty() && XmlScanner::IsAscii(bytes)) {
    to.AssignLatin1(bytes.data(), static_cast<int32_t>(bytes.size()));
    return;
  }
  const std::u16string_view u = XmlScanner::Units(bytes, units);
  to.AssignUtf16(u.data(), static_cast<int32_t>(u.size()));
}

bool HasAmpersand(XmlScanner::Bytes bytes) {
  return bytes.find('&') != XmlScanner::Bytes::npos;
}

}  // namespace

bool ParseXml(XmlParseHandler& handler, XmlScanner& scanner) {
  const XmlEntitySet& entities = Entities();
  // The tree builder is served straight from views of the line; a derived
  // handler keeps the calls it may have overridden.
  XmlTreeBuilder* tree =
      typeid(handler) == typeid(XmlTreeBuilder) ? static_cast<XmlTreeBuilder*>(&handler) : nullptr;
  int64_t constructs = 0;
  // One list for every element: the builder takes all its nodes, and an empty
  // list costs nothing to keep, where each new one would be cleared at its end.
  ZAttributeList attributes;
  // Entity-decoded text and values, built again in their own strings, and the
  // units of texts past ASCII.
  std::u16string decoded, units;
  std::string decodedBytes;
  for (;;) {
    // Blank text before markup (at nearly every element) would be dropped by the
    // builder: it is skipped without being built.
    if (tree == nullptr || !scanner.SkipBlankToMarkup()) {
      if (tree != nullptr && scanner.AtEnd()) break;
      XmlScanner::Bytes text = scanner.TextView('<');
      if (!text.empty()) {
        bool stop;
        if (HasAmpersand(text) && tree != nullptr && XmlScanner::IsAscii(text)) {
          stop = tree->Text(entities.UnescapeAscii(text, decodedBytes));
        } else if (HasAmpersand(text)) {
          const std::u16string_view plain = entities.UnescapeUnits(XmlScanner::Units(text, units), decoded);
          stop = tree != nullptr ? tree->Text(plain) : handler.OnText(ZString::FromUtf16(plain));
        } else {
          stop = tree != nullptr ? tree->Text(text) : handler.OnText(XmlScanner::StringOf(text));
        }
        if (stop || scanner.AtEnd()) break;
      } else if (scanner.AtEnd()) {
        break;
      }
    }
    ++constructs;
    char16_t c = scanner.ReadSpecial();
    if (c == u'/') {
      XmlScanner::Bytes view = scanner.WordView();
      if (tree != nullptr && scanner.Peek() == u'>') {
        scanner.Advance();
        if (tree->Close(view)) return true;
        continue;
      }
      ZString name = XmlScanner::StringOf(view);
      if (scanner.ReadSpecial() != u'>') Invalid(Fill("Invalid closing element syntax. '{0}'", name));
      if (handler.OnElement(name, attributes, true)) return true;
      DropLeft(attributes);
      continue;
    }
    if (c == u'!') {
      if (!scanner.SkipSeparators()) {
        scanner.SkipUntilChar('>');
        continue;
      }
      char16_t kind = scanner.Peek();
      scanner.Advance();
      if (kind == u'[') {
        ZString word = scanner.ReadText(u'[');
        ZString content = scanner.ReadUntilSequence(ZString("]]>"));
        if (word.EqualsNoCase(ZString("CDATA"))) {
          Trim(content);
          if (!content.IsEmpty()) handler.OnText(content);
        }
      } else if (kind == u'-') {
        scanner.SkipUntilSequence("-->");
      } else {
        scanner.SkipUntilChar('>');
      }
      continue;
    }
    if (c != 0) continue;  // a stray '<', '"', '=' or '>'

    XmlScanner::Bytes nameView = scanner.WordView();
    if (nameView.empty()) Invalid(Fill("No element name found. '{0}'", ZString(" ")));
    // The attributes may move the scanner to other lines: the scanner copies the
    // name aside only when the bytes under it are about to be overwritten.
    scanner.Keep(nameView);
    const bool declaration = nameView[0] == '?';
    bool closing = false;
    bool selfClosed = false;
    for (;;) {
      bool more = scanner.SkipSeparators();
      char16_t next = more ? scanner.Peek() : char16_t(0);
      if (more && XmlScanner::Class(next) == 2) {
        scanner.Advance();
        if (next == u'>') break;
        if (next == u'/') {
          char16_t after = scanner.ReadSpecial();
          if (after != u'>') Invalid(Fill("Invalid element finishing sequence. '{0}'", CharText(after)));
          if (tree != nullptr && !declaration) {
            tree->Open(scanner.Kept(), attributes);
            if (tree->CloseOpened()) return true;
            selfClosed = true;
            break;
          }
          if (handler.OnElement(XmlScanner::StringOf(scanner.Kept()), attributes, false)) return true;
          closing = true;
          break;
        }
        Invalid(Fill("Special character found where attribute was expected. '{0}'", CharText(next)));
      }
      uint32_t hash = 0;
      XmlScanner::Bytes keyView;
      // A quoted value on the line is a view into it; one read across lines, or
      // unquoted, is held.
      XmlScanner::Bytes view;
      bool entity = false;
      const int quoted = scanner.KeyAndQuoted(hash, keyView, view, entity);
      if (quoted == 0 && keyView.size() == 1 && keyView[0] == '?') {
        char16_t after = scanner.ReadSpecial();
        if (after != u'>') Invalid(Fill("Invalid special element sequence. '{0}'", CharText(after)));
        closing = true;
        break;
      }
      // Key and value are made in the node itself, the key before the next read,
      // which may move to another line; a failure takes the node back, so the list
      // holds only whole attributes.
      ZAttributeNode* node = ZAttributePool::Allocate();
      try {
        AssignBytes(node->key.text, keyView, units);
        node->key.hash = hash;
        bool onLine = quoted == 2;
        ZShortString held;
        if (quoted == 1) {
          held = scanner.ReadShortUntilChar(u'"');
        } else if (quoted == 0) {
          char16_t eq = scanner.SkipSeparators() ? scanner.Peek() : char16_t(0);
          if (eq != u'=')
            Invalid(Fill("Invalid character found where attribute was expected. '{0}'",
                         CharText(XmlScanner::Class(eq) == 0 ? char16_t(0) : eq)));
          scanner.Advance();
          char16_t first = scanner.SkipSeparators() ? scanner.Peek() : char16_t(0);
          if (first == u'"') {
            scanner.Advance();
            onLine = scanner.QuotedOnLine(view, entity);
            if (!onLine) held = scanner.ReadShortUntilChar(u'"');
          } else {
            if (first != 0 && XmlScanner::Class(first) == 2) scanner.Advance();
            held = scanner.ReadShortWord();
          }
        }
        if (!onLine) {
          entity = HasEntity(held);
          if (entity) {
            decoded.assign(held.WideData(), static_cast<size_t>(held.Length()));
            node->value.SetTextUtf16(entities.UnescapeUnits(std::u16string_view(decoded), units));
          } else {
            node->value.SetText(std::move(held));
          }
        } else if (entity && XmlScanner::IsAscii(view)) {
          const XmlScanner::Bytes plain = entities.UnescapeAscii(view, decodedBytes);
          node->value.SetTextLatin1(plain.data(), static_cast<int32_t>(plain.size()));
        } else if (entity) {
          node->value.SetTextUtf16(entities.UnescapeUnits(XmlScanner::Units(view, units), decoded));
        } else if (!view.empty() && XmlScanner::IsAscii(view)) {
          node->value.SetTextLatin1(view.data(), static_cast<int32_t>(view.size()));
        } else {
          node->value.SetTextUtf16(XmlScanner::Units(view, units));
        }
      } catch (...) {
        ZAttributePool::Free(node);
        throw;
      }
      attributes.Append(node);
    }
    if (selfClosed) continue;
    if (declaration) {
      for (ZAttributeNode* n = attributes.First(); n != nullptr; n = n->next)
        if (n->key.text.EqualsNoCase(ZString("encoding")))
          scanner.SetCodec(FindTextCodec(n->value.AsString()));
      DropLeft(attributes);
      continue;
    }
    if (tree != nullptr && !closing) {
      tree->Open(scanner.Kept(), attributes);
      continue;
    }
    if (handler.OnElement(XmlScanner::StringOf(scanner.Kept()), attributes, closing)) return true;
    DropLeft(attributes);
  }
  return constructs > 0;
}

// ---------------------------------------------------------------------------
// Tree builder

bool XmlTreeBuilder::OnElement(const ZString& name, ZAttributeList& attributes, bool closing) {
  if (closing) {
    if (current_ == nullptr) Invalid("Unexpected closing element, no current element exists.");
    if (!SameItemName(current_->Name(), name)) Invalid("Invalid closing element name.");
    return CloseOpened();
  }
  if (++depth_ > kMaxTreeDepth) Invalid("Elements are nested too deeply.");
  if (current_ == nullptr) {
    // A second root after the first closed is never reached: the parse stops.
    current_ = &root_;
    root_.SetName(name);
    rootOpened_ = true;
  } else {
    Opened(current_->AddSubItem(name));
  }
  current_->Attributes().TakeAll(attributes);
  return false;
}

bool XmlTreeBuilder::Open(XmlScanner::Bytes name, ZAttributeList& attributes) {
  if (++depth_ > kMaxTreeDepth) Invalid("Elements are nested too deeply.");
  if (current_ == nullptr) {
    current_ = &root_;
    root_.SetName(XmlScanner::StringOf(name));
    rootOpened_ = true;
  } else if (!name.empty() && XmlScanner::IsAscii(name)) {
    Opened(current_->AddSubItemLatin1(name.data(), static_cast<int32_t>(name.size())));
  } else {
    const std::u16string_view u = XmlScanner::Units(name, units_);
    Opened(current_->AddSubItemUtf16(u.data(), static_cast<int32_t>(u.size())));
  }
  current_->Attributes().TakeAll(attributes);
  return false;
}

void XmlTreeBuilder::Opened(ZDataItem* item) {
  // Handing the root's subitems over then needs no walk to set their parent.
  if (current_ == &root_ && adopter_ != nullptr) item->parent_ = adopter_;
  current_ = item;
}

bool XmlTreeBuilder::CloseOpened() {
  --depth_;
  if (current_ == &root_) {
    current_ = nullptr;
    return true;
  }
  ZDataItem* parent = current_->Parent();
  current_ = parent == adopter_ ? &root_ : parent;
  return false;
}

bool XmlTreeBuilder::Close(XmlScanner::Bytes name) {
  if (current_ == nullptr) Invalid("Unexpected closing element, no current element exists.");
  const ZString& open = current_->Name();
  const char16_t* same = open.WideData();
  int32_t n = static_cast<int32_t>(name.size());
  bool equal = false;
  // The closing name is nearly always the opening one character for character,
  // and ASCII.
  if (same != nullptr && open.Length() == n) {
    const auto* b = reinterpret_cast<const unsigned char*>(name.data());
    int32_t i = 0;
    while (i < n && same[i] == b[i] && b[i] < 0x80) ++i;
    equal = i == n;
  }
  if (!equal) {
    const std::u16string_view u = XmlScanner::Units(name, units_);
    n = static_cast<int32_t>(u.size());
    equal = open.Length() == n &&
            ((same != nullptr && std::memcmp(same, u.data(), static_cast<size_t>(n) * 2) == 0) ||
             kv::core_internal::CompareRange(open.Src(), 0, kv::core_internal::Source{n, 1, u.data()}, 0, n,
                                             true) == 0);
  }
  if (!equal) Invalid("Invalid closing element name.");
  return CloseOpened();
}

bool XmlTreeBuilder::OnText(const ZString& text) {
  if (const char16_t* wide = text.WideData())
    return Text(std::u16string_view(wide, static_cast<size_t>(text.Length())));
  return Text(text.ToU16());
}

bool XmlTreeBuilder::Text(XmlScanner::Bytes text) {
  const int32_t n = static_cast<int32_t>(text.size());
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  int32_t i = 0;
  while (i < n && b[i] <= 32) ++i;
  if (i == n) return false;
  int32_t j = n;
  while (b[j - 1] <= 32) --j;
  const XmlScanner::Bytes piece = text.substr(static_cast<size_t>(i), static_cast<size_t>(j - i));
  // Only a text that starts a value is made from the bytes; the rest (an error,
  // a second text appended) takes the way of units.
  if (current_ != nullptr && XmlScanner::IsAscii(piece)) {
    ZVariant& value = current_->Value();
    if (value.IsEmpty() && value.GetKind() == ZVariant::kText) {
      value.SetTextLatin1(piece.data(), static_cast<int32_t>(piece.size()));
      return false;
    }
  }
  return Text(XmlScanner::Units(piece, units_));
}

bool XmlTreeBuilder::Text(std::u16string_view text) {
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n && text[i] <= 32) ++i;
  if (i == n) return false;
  int32_t j = n;
  while (text[j - 1] <= 32) --j;
  if (current_ == nullptr)
    ZException::Throw(
        Fill("Text outside of any element. '{0}'", ZString::FromUtf16(text.data() + i, std::min(j - i, 32))));
  ZVariant& value = current_->Value();
  const std::u16string_view piece = text.substr(static_cast<size_t>(i), static_cast<size_t>(j - i));
  // The text is built once, in the value itself.
  if (value.IsEmpty() && value.GetKind() == ZVariant::kText) {
    value.SetTextUtf16(piece);
    return false;
  }
  if (!value.IsEmpty()) value.AppendText(ZString(" "));
  value.AppendText(ZShortString::FromUtf16(piece));
  return false;
}

// ---------------------------------------------------------------------------
// Entry points

namespace {
// The scanner takes whole lines from the reader's buffer as they stand; only a
// line cut by the buffer's end is decoded on its own.
constexpr int64_t kReadBuffer = 65536;
}  // namespace

void ZDataItem::ReadXml(ZStream& stream, bool keepLineBreaks) {
  // Built aside and swapped in only when whole, so a damaged document leaves the
  // caller's tree as it was.
  ZDataItem built;
  {
    kv::data_internal::TreeMemoryBudget budget;
    const ZTextCodec& codec = FindTextCodec(ZString("utf-8"));
    codec.ReadHeader(stream);
    ZBufferedReader reader(stream, kReadBuffer);
    XmlScanner scanner(reader, codec, keepLineBreaks);
    XmlTreeBuilder builder(built, this);
    try {
      if (!ParseXml(builder, scanner)) ZException::Throw("Error parsing a XML file.");
      if (!builder.RootOpened()) ZException::Throw("The XML does not contain any elements.");
      if (builder.Current() != nullptr)
        Invalid(Fill("The data ended before element '{0}' was closed.", builder.Current()->Name()));
    } catch (ZException& e) {
      // Whoever reads the document names its file; the reader knows the line.
      if (e.context.IsEmpty())
        e.context = ZFormatter("line {0}").ArgInt(std::max(scanner.LineNumber(), 1)).Result();
      throw;
    }
  }
  // SwapContents, but the subitems already name this item.
  Clear();
  std::swap(name_, built.name_);
  std::swap(value_, built.value_);
  attributes_.TakeAll(built.attributes_);
  subItems_.first = built.subItems_.first;
  subItems_.last = built.subItems_.last;
  subItems_.count = built.subItems_.count;
  built.subItems_.first = built.subItems_.last = nullptr;
  built.subItems_.count = 0;
}

void ZDataItem::LoadXml(ZStream& stream) {
  int64_t position = 0;
  try {
    position = stream.GetPosition();
  } catch (const ZException&) {
    position = 0;
  }
  // Inflated whole, within the bound, before any of it is read: a small file can
  // hold a document that inflates without end.
  bool exceeded = false;
  try {
    ZMemoryStream inflated;
    {
      kv::data_internal::Inflater inflater(stream, kMaxInflatedTree);
      std::vector<uint8_t> buffer(65536);
      try {
        for (;;) {
          const int64_t n = inflater.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
          if (n > 0) inflated.Write(buffer.data(), n);
          if (n < static_cast<int64_t>(buffer.size())) break;
        }
      } catch (const ZException&) {
        exceeded = inflater.LimitExceeded();
        throw;
      }
    }
    inflated.Seek(0, ZStream::kFromStart);
    ReadXml(inflated, false);
    return;
  } catch (const ZException& e) {
    if (exceeded || e.message == ZString(kv::data_internal::kTreeTooLarge)) throw;
  }
  stream.Seek(position, ZStream::kFromStart);
  ReadXml(stream, false);
}

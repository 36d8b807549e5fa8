#include "data/xml_reader.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/exception.h"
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

// The first position in [from, to) holding c, else to; 8 units at a time where the
// processor allows.
int32_t FindUnit(const char16_t* p, int32_t from, int32_t to, char16_t c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<int16_t>(c));
  for (; to - from >= 8; from += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted));
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
  }
#endif
  while (from < to && p[from] != c) ++from;
  return from;
}

// The scans below run over the current line in whole blocks of 8 units, which
// may reach past its terminating zero into the padding the line always has.

// The end of the run of blanks (code 32 or below) from i, 8 units at a time
// where the processor allows: the indentation before most markup.
int32_t BlankEnd(const char16_t* p, int32_t i, int32_t to) {
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi16(32), zero = _mm_setzero_si128();
  for (; i < to; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int blank = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, limit), zero));
    if (blank != 0xFFFF) return std::min(to, i + __builtin_ctz(static_cast<unsigned>(~blank)) / 2);
  }
  return to;
#endif
  while (i < to && p[i] <= 32) ++i;
  return i;
}

// The end of the run of word characters (class 0) from i, 8 units at a time
// where the processor allows.
int32_t WordEnd(const char16_t* p, int32_t i, int32_t to) {
#if defined(__SSE2__)
  // Blanks and the specials '!' '"' lie at 34 and below, '<' '=' '>' at 60 to 62.
  const __m128i low = _mm_set1_epi16(34), two = _mm_set1_epi16(2), base = _mm_set1_epi16(60);
  const __m128i slash = _mm_set1_epi16(u'/'), zero = _mm_setzero_si128();
  for (; i < to; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, low), zero),
                     _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, base), two), zero)),
        _mm_cmpeq_epi16(v, slash));
    int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return std::min(to, i + __builtin_ctz(static_cast<unsigned>(mask)) / 2);
  }
  return to;
#endif
  while (i < to && XmlScanner::Class(p[i]) == 0) ++i;
  return i;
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

void XmlScanner::SetCodec(const ZTextCodec& codec) {
  // Lines after the current one are read by the new codec from the reader's
  // position, right after the current line.
  if (source_ != nullptr) EndBlock();
  codec_ = &codec;
  utf8_ = dynamic_cast<const ZUtf8Codec*>(&codec);
}

void XmlScanner::SetLine(const ZString& line) {
  line_.clear();
  if (const char* narrow = line.NarrowData())
    for (int32_t i = 0; i < line.Length(); ++i) line_.push_back(static_cast<unsigned char>(narrow[i]));
  else
    line_.assign(line.WideData(), static_cast<size_t>(line.Length()));
  LineSet(line.Length());
}

void XmlScanner::LineSet(int32_t length) {
  haveLine_ = true;
  const size_t needed = static_cast<size_t>(length) + kLinePadding + 1;
  if (line_.size() < needed) [[unlikely]]
    GrowLine(needed);
  line_[static_cast<size_t>(length)] = 0;
  p_ = line_.data();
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
  const bool blockEnded = inBlock_;
  // Everything below overwrites the units of the line.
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
      if (utf8_->ReadLineUnits(*source_, line_, length)) {
        LineSet(length);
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

bool XmlScanner::StartBlock() {
  // A buffer nearly used up is refilled by ReadLineUnits: no block is lost.
  if (source_->filled - source_->position < 16) return false;
  const int32_t lines = ZUtf8Codec::DecodeLines(*source_, line_, lineEnds_);
  if (lines == 0) {
    blockRetry_ = 8;
    return false;
  }
  nextEnd_ = lineEnds_.data();
  lastEnd_ = nextEnd_ + lines;
  blockNext_ = 0;
  blockByte_ = source_->position;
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
  if (!SkipSeparators()) return S();
  char16_t c = p_[pos_];
  if (Class(c) == 2) {
    ++pos_;
    return S::FromUtf16(&c, 1);
  }
  int32_t start = pos_;
  pos_ = WordEnd(p_, pos_, len_);
  S word = S::FromUtf16(p_ + start, pos_ - start);
  if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
  return word;
}


ZString XmlScanner::ReadText(char16_t delimiter) {
  return ZString::FromUtf16(TextView(delimiter));
}

int32_t XmlScanner::WordGroupEnd(int32_t i, char16_t delimiter) const {
#if defined(__SSE2__)
  // Eight units at a time: a stop is a blank or the delimiter, but not a plain
  // space that joins two words (the line's terminating zero is a stop).
  if (delimiter != u' ') {
    const __m128i limit = _mm_set1_epi16(32), wanted = _mm_set1_epi16(static_cast<int16_t>(delimiter));
    const __m128i space = _mm_set1_epi16(u' '), zero = _mm_setzero_si128();
    auto stops = [&](__m128i v) {
      return _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, limit), zero), _mm_cmpeq_epi16(v, wanted));
    };
    for (; i < len_; i += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i + 1));
      __m128i joins = _mm_andnot_si128(stops(next), _mm_cmpeq_epi16(v, space));
      int mask = _mm_movemask_epi8(_mm_andnot_si128(joins, stops(v)));
      if (mask != 0) return std::min(len_, i + __builtin_ctz(static_cast<unsigned>(mask)) / 2);
    }
    return len_;
  }
#endif
  for (;;) {
    while (i < len_ && p_[i] > 32 && p_[i] != delimiter) ++i;
    // Words parted by one plain space are taken together: that space is what the
    // normalising would put between them.
    if (i + 1 < len_ && p_[i] == u' ' && delimiter != u' ' && p_[i + 1] > 32 && p_[i + 1] != delimiter) {
      ++i;
      continue;
    }
    return i;
  }
}

std::u16string_view XmlScanner::TextView(char16_t delimiter) {
  if (keepText_) {
    int32_t used = 0;
    // A line feed joins two lines of the text, not the start of the data to its
    // first line.
    bool join = false;
    for (;;) {
      const int32_t at = FindUnit(p_, pos_, len_, delimiter);
      if (used == 0 && !join && at < len_) {
        std::u16string_view view(p_ + pos_, static_cast<size_t>(at - pos_));
        pos_ = at + 1;
        return view;
      }
      const size_t needed = static_cast<size_t>(used) + static_cast<size_t>(at - pos_) + 1;
      if (text_.size() < needed) text_.resize(std::max(needed, text_.size() * 2 + 256));
      if (join) text_[static_cast<size_t>(used++)] = u'\n';
      std::memcpy(text_.data() + used, p_ + pos_, static_cast<size_t>(at - pos_) * 2);
      used += at - pos_;
      pos_ = at;
      if (at < len_) {
        ++pos_;
        break;
      }
      join = haveLine_;
      if (!NextLine()) break;
    }
    return std::u16string_view(text_.data(), static_cast<size_t>(used));
  }
  // Most text starts at a word and ends at the delimiter on the same line, with
  // nothing for the normalising to change: it is handed out where it stands.
  // Else the first run of words found here is the first the gathering takes.
  int32_t firstEnd = -1;
  if (pos_ < len_ && p_[pos_] > 32 && p_[pos_] != delimiter) {
    int32_t end = WordGroupEnd(pos_, delimiter);
    if (end < len_ && p_[end] == delimiter) {
      std::u16string_view view(p_ + pos_, static_cast<size_t>(end - pos_));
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
  auto put = [&](char16_t c, int32_t count) {
    char16_t* d = room(count);
    for (int32_t k = 0; k < count; ++k) d[k] = c;
    used += count;
  };
  auto result = [&] { return std::u16string_view(text_.data(), static_cast<size_t>(used)); };
  for (;;) {
    bool skipped = false;
    int32_t lineEnds = 0;
    bool movedOnLine = false;
    for (;;) {
      const int32_t at = BlankEnd(p_, pos_, len_);
      if (at > pos_) {
        pos_ = at;
        skipped = movedOnLine = true;
      }
      if (pos_ < len_) break;
      // Only a line end right after a word, or an empty line, counts as a break.
      if (keepLineBreaks_ && !movedOnLine) ++lineEnds;
      if (!NextLine()) return result();
      skipped = true;
      movedOnLine = false;
    }
    if (p_[pos_] == delimiter) {
      ++pos_;
      if (skipped) put(u' ', 1);
      return result();
    }
    int32_t start = pos_;
    pos_ = firstEnd >= 0 ? firstEnd : WordGroupEnd(pos_, delimiter);
    firstEnd = -1;
    if (lineEnds > 0 && used > 0)
      put(u'\n', lineEnds);
    else if (used > 0 || skipped)
      put(u' ', 1);
    const int32_t n = pos_ - start;
    std::memcpy(room(n), p_ + start, static_cast<size_t>(n) * 2);
    used += n;
    if (pos_ < len_ && p_[pos_] == delimiter) {
      ++pos_;
      return result();
    }
  }
}

ZString XmlScanner::ReadUntilChar(char16_t delimiter, bool normalise) {
  return UntilCharAs<ZString>(delimiter, normalise);
}

ZShortString XmlScanner::ReadShortUntilChar(char16_t delimiter) {
  return UntilCharAs<ZShortString>(delimiter, false);
}

template <typename S>
S XmlScanner::UntilCharAs(char16_t delimiter, bool normalise) {
  if (pos_ >= len_ && !NextLine()) return S();
  S result;
  bool inSpace = false;
  for (;;) {
    int32_t start = pos_;
    if (!normalise) {
      pos_ = FindUnit(p_, pos_, len_, delimiter);
      result.AppendUtf16(p_ + start, pos_ - start);
    } else {
      for (; pos_ < len_ && p_[pos_] != delimiter; ++pos_) {
        char16_t c = p_[pos_];
        if (c <= 32) {
          if (!inSpace) result.AppendChars(u' ', 1);
          inSpace = true;
        } else {
          result.AppendChars(c, 1);
          inSpace = false;
        }
      }
    }
    if (pos_ < len_) {
      ++pos_;
      return result;
    }
    if (normalise && !inSpace) {
      result.AppendChars(u' ', 1);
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
    ZString word = ZString::FromUtf16(p_ + start, pos_ - start);
    int32_t at = word.FindNoCase(terminator);
    if (at >= 0) {
      if (at > 0) {
        if (!result.IsEmpty()) result.AppendChars(u' ', 1);
        result.Append(word.Mid(0, at));
      }
      pos_ = start + at + terminator.Length();
      return result;
    }
    if (!result.IsEmpty()) result.AppendChars(u' ', 1);
    result.Append(word);
  }
}

std::u16string_view XmlScanner::WordView() {
  if (!SkipSeparators()) return {};
  int32_t start = pos_;
  if (Class(p_[pos_]) == 2) {
    ++pos_;
    return {p_ + start, 1};
  }
  pos_ = WordEnd(p_, pos_, len_);
  std::u16string_view word(p_ + start, static_cast<size_t>(pos_ - start));
  if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
  return word;
}

[[gnu::always_inline]] inline std::u16string_view XmlScanner::KeyView(uint32_t& hash) {
  hash = 0;
  if (!SkipSeparators()) return {};
  using kv::core_internal::KeyHashStep;
  uint32_t h = 0;
  int32_t start = pos_;
  if (Class(p_[pos_]) == 2) {
    KeyHashStep(h, p_[pos_++]);
    hash = kv::core_internal::KeyHashFinish(h);
    return {p_ + start, 1};
  }
  pos_ = WordEnd(p_, pos_, len_);
  const int32_t n = pos_ - start;
  bool hashed = false;
#if defined(__SSE2__)
  // A short ASCII key (nearly every key) is folded two blocks at a time, which
  // leaves the hash's own steps: the same values, without a test per unit.
  if (n > 0 && n <= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + start));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + start + 8));
    const unsigned wanted = n == 16 ? ~0u : (1u << (2 * n)) - 1;
    KeyEntry& e = keys_[(static_cast<uint32_t>(n) * 31u + p_[start] * 7u + p_[pos_ - 1]) % kKeyEntries];
    const __m128i ea = _mm_load_si128(reinterpret_cast<const __m128i*>(e.units));
    const __m128i eb = _mm_load_si128(reinterpret_cast<const __m128i*>(e.units + 8));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, ea)) |
                                                (_mm_movemask_epi8(_mm_cmpeq_epi16(b, eb)) << 16));
    if (e.length == n && (same & wanted) == wanted) {
      hash = e.hash;
      std::u16string_view word(p_ + start, static_cast<size_t>(n));
      if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
      return word;
    }
    const __m128i ascii = _mm_set1_epi16(0x7F), upper = _mm_set1_epi16(u'A'), span = _mm_set1_epi16(25);
    const __m128i zero = _mm_setzero_si128(), gap = _mm_set1_epi16(32);
    const unsigned plain = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(a, ascii), zero)) |
        (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(b, ascii), zero)) << 16));
    if ((plain & wanted) == wanted) {
      auto lower = [&](__m128i v) {
        __m128i isUpper = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, upper), span), zero);
        return _mm_add_epi16(v, _mm_and_si128(isUpper, gap));
      };
      alignas(16) char16_t folded[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(folded), lower(a));
      _mm_store_si128(reinterpret_cast<__m128i*>(folded + 8), lower(b));
      for (int32_t i = 0; i < n; ++i) {
        h += folded[i];
        h += h << 10;
        h ^= h >> 6;
      }
      hashed = true;
    }
    if (!hashed)
      for (int32_t i = start; i < pos_; ++i) KeyHashStep(h, p_[i]);
    hash = kv::core_internal::KeyHashFinish(h);
    _mm_store_si128(reinterpret_cast<__m128i*>(e.units), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(e.units + 8), b);
    e.length = n;
    e.hash = hash;
    std::u16string_view word(p_ + start, static_cast<size_t>(n));
    if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
    return word;
  }
#endif
  if (!hashed)
    for (int32_t i = start; i < pos_; ++i) KeyHashStep(h, p_[i]);
  hash = kv::core_internal::KeyHashFinish(h);
  std::u16string_view word(p_ + start, static_cast<size_t>(n));
  if (pos_ < len_ && Class(p_[pos_]) == 1) ++pos_;
  return word;
}

// One pass for the closing quote and any '&' before it.
[[gnu::always_inline]] inline bool XmlScanner::QuotedOnLine(std::u16string_view& value, bool& hasEntity) {
  int32_t i = pos_;
  bool amp = false;
  int32_t end = -1;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi16(u'"'), ampersand = _mm_set1_epi16(u'&');
  for (; i < len_; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i));
    unsigned q = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, quote)));
    unsigned a = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, ampersand)));
    if (q != 0) {
      unsigned first = static_cast<unsigned>(__builtin_ctz(q));
      amp = amp || (a & ((1u << first) - 1)) != 0;
      end = i + static_cast<int32_t>(first / 2);
      break;
    }
    amp = amp || a != 0;
  }
  // A quote found past the line's end is padding.
  if (end < 0 || end >= len_) return false;
#else
  if (end < 0) {
    for (; i < len_ && p_[i] != u'"'; ++i) amp = amp || p_[i] == u'&';
    if (i >= len_) return false;
    end = i;
  }
#endif
  value = std::u16string_view(p_ + pos_, static_cast<size_t>(end - pos_));
  hasEntity = amp;
  pos_ = end + 1;
  return true;
}

int XmlScanner::KeyAndQuoted(uint32_t& hash, std::u16string_view& key, std::u16string_view& value,
                             bool& hasEntity) {
  key = KeyView(hash);
  // A lone "?" ends an instruction whatever follows it. The line's terminating
  // zero stops the test for `="` at its end.
  if (key.size() == 1 && key[0] == u'?') return 0;
  if (p_[pos_] != u'=' || p_[pos_ + 1] != u'"') return 0;
  pos_ += 2;
  return QuotedOnLine(value, hasEntity) ? 2 : 1;
}

void XmlScanner::SkipUntilChar(char16_t delimiter) {
  if (pos_ >= len_ && !NextLine()) return;
  for (;;) {
    pos_ = FindUnit(p_, pos_, len_, delimiter);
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
void XmlScanner::SkipUntilSequence(std::u16string_view terminator) {
  if (pos_ >= len_ && !NextLine()) return;
  const int32_t n = static_cast<int32_t>(terminator.size());
  for (;;) {
    int32_t at = FindUnit(p_, pos_, len_, terminator[0]);
    if (at >= len_) {
      pos_ = len_;
      if (!NextLine()) Invalid("No ending delimiter found.");
      continue;
    }
    if (at + n <= len_ && std::u16string_view(p_ + at, static_cast<size_t>(n)) == terminator) {
      pos_ = at + n;
      return;
    }
    pos_ = at + 1;
  }
}

bool XmlScanner::SkipBlankToMarkup() {
  for (;;) {
    pos_ = BlankEnd(p_, pos_, len_);
    if (pos_ < len_) break;
    if (!NextLine()) return false;
  }
  if (p_[pos_] != u'<') return false;
  ++pos_;
  return true;
}

// ---------------------------------------------------------------------------
// Tokenizer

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
  // Entity-decoded text and values, built again in their own strings.
  std::u16string decoded;
  for (;;) {
    // Blank text before markup (at nearly every element) would be dropped by the
    // builder: it is skipped without being built.
    if (tree == nullptr || !scanner.SkipBlankToMarkup()) {
      if (tree != nullptr && scanner.AtEnd()) break;
      std::u16string_view text = scanner.TextView(u'<');
      if (!text.empty()) {
        const int32_t n = static_cast<int32_t>(text.size());
        if (FindUnit(text.data(), 0, n, u'&') < n) text = entities.UnescapeUnits(text, decoded);
        bool stop = tree != nullptr ? tree->Text(text) : handler.OnText(ZString::FromUtf16(text));
        if (stop || scanner.AtEnd()) break;
      } else if (scanner.AtEnd()) {
        break;
      }
    }
    ++constructs;
    char16_t c = scanner.ReadSpecial();
    if (c == u'/') {
      std::u16string_view view = scanner.WordView();
      if (tree != nullptr && scanner.Peek() == u'>') {
        scanner.Advance();
        if (tree->Close(view)) return true;
        continue;
      }
      ZString name = ZString::FromUtf16(view.data(), static_cast<int32_t>(view.size()));
      if (scanner.ReadSpecial() != u'>') Invalid(Fill("Invalid closing element syntax. '{0}'", name));
      if (handler.OnElement(name, attributes, true)) return true;
      DropLeft(attributes);
      continue;
    }
    if (c == u'!') {
      if (!scanner.SkipSeparators()) {
        scanner.SkipUntilChar(u'>');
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
        scanner.SkipUntilSequence(u"-->");
      } else {
        scanner.SkipUntilChar(u'>');
      }
      continue;
    }
    if (c != 0) continue;  // a stray '<', '"', '=' or '>'

    std::u16string_view nameView = scanner.WordView();
    if (nameView.empty()) Invalid(Fill("No element name found. '{0}'", ZString(" ")));
    // The attributes may move the scanner to other lines: the scanner copies the
    // name aside only when the units under it are about to be overwritten.
    scanner.Keep(nameView);
    const bool declaration = nameView[0] == u'?';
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
          if (handler.OnElement(ZString::FromUtf16(scanner.Kept()), attributes, false)) return true;
          closing = true;
          break;
        }
        Invalid(Fill("Special character found where attribute was expected. '{0}'", CharText(next)));
      }
      uint32_t hash = 0;
      std::u16string_view keyView;
      // A quoted value on the line is a view into it; one read across lines, or
      // unquoted, is held.
      std::u16string_view view;
      bool entity = false;
      const int quoted = scanner.KeyAndQuoted(hash, keyView, view, entity);
      if (quoted == 0 && keyView.size() == 1 && keyView[0] == u'?') {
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
        node->key.text.AssignUtf16(keyView.data(), static_cast<int32_t>(keyView.size()));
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
          if (entity) view = std::u16string_view(held.WideData(), static_cast<size_t>(held.Length()));
        }
        if (entity)
          node->value.SetTextUtf16(entities.UnescapeUnits(view, decoded));
        else if (onLine)
          node->value.SetTextUtf16(view);
        else
          node->value.SetText(std::move(held));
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
    if (handler.OnElement(ZString::FromUtf16(scanner.Kept()), attributes, closing)) return true;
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
    --depth_;
    current_ = current_ == &root_ ? nullptr : current_->Parent();
    return current_ == nullptr;
  }
  if (++depth_ > kMaxTreeDepth) Invalid("Elements are nested too deeply.");
  if (current_ == nullptr) {
    // A second root after the first closed is never reached: the parse stops.
    current_ = &root_;
    root_.SetName(name);
    rootOpened_ = true;
  } else {
    current_ = current_->AddSubItem(name);
  }
  current_->Attributes().TakeAll(attributes);
  return false;
}

bool XmlTreeBuilder::Open(std::u16string_view name, ZAttributeList& attributes) {
  if (++depth_ > kMaxTreeDepth) Invalid("Elements are nested too deeply.");
  if (current_ == nullptr) {
    current_ = &root_;
    root_.SetName(ZString::FromUtf16(name));
    rootOpened_ = true;
  } else {
    current_ = current_->AddSubItemUtf16(name.data(), static_cast<int32_t>(name.size()));
  }
  current_->Attributes().TakeAll(attributes);
  return false;
}

bool XmlTreeBuilder::CloseOpened() {
  --depth_;
  current_ = current_ == &root_ ? nullptr : current_->Parent();
  return current_ == nullptr;
}

bool XmlTreeBuilder::Close(std::u16string_view name) {
  if (current_ == nullptr) Invalid("Unexpected closing element, no current element exists.");
  const ZString& open = current_->Name();
  const int32_t n = static_cast<int32_t>(name.size());
  // The closing name is nearly always the opening one unit for unit.
  const char16_t* same = open.WideData();
  bool equal = open.Length() == n &&
               ((same != nullptr && std::memcmp(same, name.data(), static_cast<size_t>(n) * 2) == 0) ||
                kv::core_internal::CompareRange(open.Src(), 0, kv::core_internal::Source{n, 1, name.data()}, 0,
                                                n, true) == 0);
  if (!equal) Invalid("Invalid closing element name.");
  return CloseOpened();
}

bool XmlTreeBuilder::OnText(const ZString& text) {
  if (const char16_t* wide = text.WideData())
    return Text(std::u16string_view(wide, static_cast<size_t>(text.Length())));
  return Text(text.ToU16());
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

void ZDataItem::ReadXml(ZStream& stream, bool keepLineBreaks) {
  // Built aside and swapped in only when whole, so a damaged document leaves the
  // caller's tree as it was.
  ZDataItem built;
  {
    const ZTextCodec& codec = FindTextCodec(ZString("utf-8"));
    codec.ReadHeader(stream);
    ZBufferedReader reader(stream, 1024);
    XmlScanner scanner(reader, codec, keepLineBreaks);
    XmlTreeBuilder builder(built);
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
  Clear();
  SwapContents(built);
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
  } catch (const ZException&) {
    if (exceeded) throw;
  }
  stream.Seek(position, ZStream::kFromStart);
  ReadXml(stream, false);
}

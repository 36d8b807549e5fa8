/*
 * Turns a pattern into literal text plus a table of slots, then splices each argument into that
 * text at its slot's position. Parsing writes the literals into text_ and records where the
 * placeholders with indices 0 to 31 stood. The Arg methods take slots in index order through
 * TakeSlot, open a gap, write into it and move the later slots on. That order matters, since
 * ShiftLaterSlots adjusts higher indices only. Result converts the buffer to a ZString only when
 * stale_ says the text has changed.
 */
#include "text/formatter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/number_text.h"

namespace kv::text_internal {

namespace {

bool IsDigit(char16_t c) {
  return c >= '0' && c <= '9';
}

// An optional "-" and decimal digits from at most `limit` characters; no digits
// gives 0. Advances i past what it used.
template <typename Char>
int32_t ReadSmallNumber(const Char* p, int32_t& i, int32_t n, int32_t limit) {
  // The limit counts the sign too: with 3, "-123" is read as -12 and the 3 is left to the caller.
  // It also keeps the value far from overflow.
  int32_t end = std::min(n, i + limit);
  bool negative = false;
  if (i < end && p[i] == Char('-')) {
    negative = true;
    ++i;
  }
  int32_t value = 0;
  while (i < end && IsDigit(static_cast<std::make_unsigned_t<Char>>(p[i])))
    value = value * 10 + (p[i++] - '0');
  return negative ? -value : value;
}

}  // namespace

int32_t PatternEnd(const ZString& pattern) {
  const int32_t n = pattern.Length();
  for (int32_t k = 0; k < n; ++k)
    if (pattern[k] == 0) return k;
  return n;
}

void ThrowUnterminatedPlaceholder() {
  ZException::Throw("Formatting string ends in an argument specification.", 0);
}

// Inlined into the pattern parse, where the placeholder record then stays in registers.
template <typename Char>
[[gnu::always_inline]] inline int32_t ParsePlaceholderIn(const Char* p, int32_t i, int32_t n,
                                                         PlaceholderSpec& spec) {
  spec = PlaceholderSpec{};
  if (i >= n) ThrowUnterminatedPlaceholder();
  spec.index = ReadSmallNumber(p, i, n, 3);
  while (true) {
    if (i >= n) ThrowUnterminatedPlaceholder();
    // Plain char may be signed; the unsigned type keeps bytes above 127 from being sign-extended.
    const char16_t c = static_cast<std::make_unsigned_t<Char>>(p[i++]);
    switch (c) {
      case '}':
        return i;
      case 'x':
        spec.flags |= ZFormatterSlot::kHex;
        break;
      case '+':
        spec.flags |= ZFormatterSlot::kPlus;
        break;
      case ' ':
      case '0':
        spec.fill = static_cast<char>(c);
        spec.hasWidth = true;
        spec.width = static_cast<int8_t>(ReadSmallNumber(p, i, n, 2));
        break;
      case '.':
        spec.hasPrecision = true;
        // Can be negative here, as in "{0.-5}"; ParseChars clamps it.
        spec.precision = static_cast<int8_t>(ReadSmallNumber(p, i, n, 2));
        break;
      // Skipping the unknown lets separators stand, as in "{0:04}" and "{1;03}".
      default:
        break;
    }
  }
}

int32_t ParsePlaceholder(const ZString& p, int32_t i, int32_t n, PlaceholderSpec& spec) {
  if (const char* narrow = p.NarrowData()) return ParsePlaceholderIn(narrow, i, n, spec);
  return ParsePlaceholderIn(p.WideData(), i, n, spec);
}

}  // namespace kv::text_internal

namespace kv::text_internal {

void TextBuffer::Grow(int32_t n) {
  // Doubling keeps many small insertions cheap; the maximum covers a single request beyond that.
  int32_t capacity = std::max(n, 2 * capacity_);
  auto* data = new char16_t[static_cast<size_t>(capacity)];
  std::memcpy(data, data_, static_cast<size_t>(size_) * 2);
  if (data_ != local_) delete[] data_;
  data_ = data;
  capacity_ = capacity;
}

void TextBuffer::CopyFrom(const TextBuffer& other) {
  // With the size at 0, a growth in Reserve does not copy the old text, which is about to be
  // replaced.
  size_ = 0;
  Reserve(other.size_);
  std::memcpy(data_, other.data_, static_cast<size_t>(other.size_) * 2);
  size_ = other.size_;
}

}  // namespace kv::text_internal

ZFormatter::ZFormatter(const char* pattern) {
  if (!pattern) pattern = "";
  ParseChars(pattern, static_cast<int32_t>(std::strlen(pattern)));
}

void ZFormatter::Parse(ZString pattern) {
  // Slots past slotsReady_ hold nothing yet. The others must return to their initial state,
  // because ParseChars adds to the order and flags it finds.
  for (int32_t j = 0; j < slotsReady_; ++j) slots[j] = ZFormatterSlot{};
  text_.SetSize(0);
  stale_ = true;
  slotCount = 0;
  nextArgument = 0;
  ParsePattern(pattern);
}

void ZFormatter::ParsePattern(const ZString& pattern) {
  if (const char* narrow = pattern.NarrowData()) {
    const void* zero = std::memchr(narrow, 0, static_cast<size_t>(pattern.Length()));
    ParseChars(narrow,
               zero ? static_cast<int32_t>(static_cast<const char*>(zero) - narrow) : pattern.Length());
  } else {
    const char16_t* wide = pattern.WideData();
    int32_t n = 0;
    while (n < pattern.Length() && wide[n] != 0) ++n;
    ParseChars(wide, n);
  }
}

template <typename Char>
void ZFormatter::ParseChars(const Char* p, int32_t n) {
  // Literal text is never longer than the pattern, so it goes straight into the
  // text without further checks for room.
  stale_ = true;
  text_.Reserve(n);
  // Stays valid to the end of the parse, as nothing below grows the buffer.
  char16_t* const base = text_.Data();
  char16_t* out = base;
  int32_t i = 0;
  while (i < n) {
#ifdef __SSE2__
    if constexpr (sizeof(Char) == 1) {
      // Literal runs 16 characters at a time, up to the next brace. The widened
      // block may pass the brace: what lies past it is written over later, and
      // the text never outruns the pattern, so the room is there.
      const __m128i zero = _mm_setzero_si128();
      while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int braces = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
        // The lowest set bit marks the first brace: in a block starting "ab{0}" it is bit 2, so
        // only "ab" counts of the 16 characters written. The count of trailing zeros is undefined
        // for 0, hence the separate case.
        const int run = braces == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(braces));
        out += run;
        i += run;
        if (run < 16) break;
      }
      if (i >= n) break;
    }
#endif
    const char16_t c = static_cast<std::make_unsigned_t<Char>>(p[i]);
    if (c != '{' && c != '}') {
      *out++ = c;
      ++i;
      continue;
    }
    // Tested before placeholders, so "{{{0}}}" reads as a brace, the placeholder "{0}" and another
    // brace.
    if (i + 1 < n && p[i + 1] == p[i]) {  // "{{" or "}}"
      *out++ = c;
      i += 2;
      continue;
    }
    if (c == '}') {
      *out++ = c;
      ++i;
      continue;
    }
    const int32_t length = static_cast<int32_t>(out - base);
    kv::text_internal::PlaceholderSpec spec;
    // With 300 literal characters before the failure the size becomes 300 - (299 % 255 + 1) = 255;
    // with 255 it becomes 0, as the last block is left out even when full.
    try {
      i = kv::text_internal::ParsePlaceholderIn(p, i + 1, n, spec);
    } catch (...) {
      // What a failed parse leaves behind: the literal text in whole blocks of 255,
      // as it was handed over block by block.
      text_.SetSize(length > 0 ? length - ((length - 1) % 255 + 1) : 0);
      throw;
    }
    // The placeholder's characters are already consumed, so one with an index out of range leaves
    // no text behind.
    if (spec.index < 0 || spec.index >= kMaxSlots) continue;
    ZFormatterSlot& slot = slots[spec.index];
    // Counted in locals: the stores into the slots would make the compiler reload them.
    const int32_t count = std::max(slotCount, spec.index + 1);
    // Must come before the slots below count are read, since the union leaves them uninitialised.
    if (count > slotsReady_) ReadySlots(count);
    slotCount = count;
    slot.position = length;
    // In "{1}{0}" both stand at 0: slot 1 gets order 0, then slot 0 finds one neighbour there and
    // gets order 1. ShiftLaterSlots can thus tell which stands first.
    uint8_t order = slot.order;
    for (int32_t j = 0; j < count; ++j)
      if (j != spec.index && slots[j].position == length) ++order;
    slot.order = order;
    slot.flags |= spec.flags;
    if (spec.hasWidth) {
      slot.fill = spec.fill;
      slot.width = std::min(spec.width, kMaxWidth);
    }
    // The lower bound matters to ArgDouble, which casts the precision to an unsigned byte.
    if (spec.hasPrecision) slot.precision = std::clamp<int8_t>(spec.precision, 0, kMaxPrecision);
  }
  text_.SetSize(static_cast<int32_t>(out - base));
}

// Hands out the one cached string, so a reference kept from an earlier call sees the new text
// after the next refresh.
const ZString& ZFormatter::Result() const {
  if (stale_) {
    output.Clear();
    output.AppendUtf16(text_.Data(), text_.Size());
    stale_ = false;
  }
  return output;
}

void ZFormatter::ReadySlots(int32_t n) const {
  for (int32_t j = slotsReady_; j < n; ++j) slots[j] = ZFormatterSlot{};
  slotsReady_ = std::max(slotsReady_, n);
}

ZFormatterSlot* ZFormatter::TakeSlot(int32_t& index) {
  // Moves on even when the argument is dropped: with the pattern "{1}" the first argument is lost
  // and the second fills the slot.
  index = nextArgument++;
  if (index < 0 || index >= slotCount || slots[index].position < 0) return nullptr;
  return &slots[index];
}

char16_t* ZFormatter::OpenAt(int32_t index, int32_t length) {
  const int32_t p = slots[index].position;
  // After a failed Parse the text can be shorter than a recorded position; the minimum then puts
  // the gap at the end. The gap is not initialised, so callers must fill all of it before the
  // buffer grows again.
  char16_t* gap = text_.OpenGap(std::min(p, text_.Size()), length);
  stale_ = true;
  ShiftLaterSlots(index, p, length);
  return gap;
}

void ZFormatter::InsertAt(int32_t index, const char16_t* chars, int32_t length) {
  // The characters may be the formatter's own result, never its text buffer.
  std::memcpy(OpenAt(index, length), chars, static_cast<size_t>(length) * 2);
}

void ZFormatter::InsertNarrowAt(int32_t index, const char* chars, int32_t length) {
  char16_t* out = OpenAt(index, length);
  for (int32_t k = 0; k < length; ++k) out[k] = static_cast<unsigned char>(chars[k]);
}

void ZFormatter::InsertAt(int32_t index, const ZString& text) {
  if (const char16_t* wide = text.WideData())
    InsertAt(index, wide, text.Length());
  else
    InsertNarrowAt(index, text.NarrowData(), text.Length());
}

// Slots with lower indices have had their turn and need no update. At equal positions the order
// decides: three characters for slot 0 move slot 1 from 0 to 3 in "{0}{1}", but leave it at 0 in
// "{1}{0}".
void ZFormatter::ShiftLaterSlots(int32_t index, int32_t p, int32_t length) {
  const int32_t count = slotCount;
  const uint8_t order = slots[index].order;
  for (int32_t j = index + 1; j < count; ++j) {
    ZFormatterSlot& s = slots[j];
    if (s.position > p || (s.position == p && s.order > order)) s.position += length;
  }
}

ZFormatter& ZFormatter::ArgString(const ZString& s) {
  int32_t i;
  if (TakeSlot(i)) InsertAt(i, s);
  return *this;
}

ZFormatter& ZFormatter::ArgStringCopy(const ZString& s) {
  int32_t i;
  if (TakeSlot(i)) {
    ZString copy(s);
    InsertAt(i, copy);
  }
  return *this;
}

ZFormatter& ZFormatter::ArgChar(char16_t c) {
  int32_t i;
  if (TakeSlot(i)) {
    if (c == 0) c = ' ';
    InsertAt(i, &c, 1);
  }
  return *this;
}

namespace {

// How many digits WriteDigitsBackwards writes for the value.
int CountDigits(uint64_t value, int radix) {
  // One digit per started group of four bits: 255 has 8 bits, giving (8 + 3) / 4 = 2.
  if (radix == 16) return value == 0 ? 1 : (std::bit_width(value) + 3) / 4;
  if (radix == 10 || radix < 2 || radix > 16) {
    int n = 1;
    // 64 bits need at most 20 digits. The limit on n stops the loop before the bound, which wraps
    // past 10^19, is compared again.
    for (uint64_t bound = 10; n < 20 && value >= bound; bound *= 10) ++n;
    return n;
  }
  const auto r = static_cast<unsigned>(radix);
  int n = 1;
  for (; value >= r; value /= r) ++n;
  return n;
}

}  // namespace

ZFormatter& ZFormatter::ArgInteger(uint64_t magnitude, bool negative, int radix, bool plus) {
  int32_t i;
  ZFormatterSlot* slot = TakeSlot(i);
  if (!slot) return *this;
  // Sized first, then written straight into the text.
  const bool sign = negative || (plus && (slot->flags & ZFormatterSlot::kPlus));
  // The sign comes on top of the width: -5 with "04" takes max(1, 4) + 1 = 5 characters, "-0005".
  // The count must agree with what WriteDigitsBackwards writes, as it sizes the gap.
  const int32_t length =
      std::max<int32_t>(CountDigits(magnitude, radix), std::min<int>(slot->width, 62)) + sign;
  char16_t* out = OpenAt(i, length);
  WriteDigitsBackwards(out + length, magnitude, radix, std::min<int>(slot->width, 62),
                       static_cast<unsigned char>(slot->fill));
  if (sign) out[0] = negative ? '-' : '+';
  return *this;
}

namespace {
// Negating as unsigned is well defined even for the least int64_t, whose magnitude 2^63 does not
// fit the signed type.
uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}
}  // namespace

ZFormatter& ZFormatter::ArgInt(int64_t value) {
  // Only peeks at the next slot; ArgInteger takes it. Taking it here as well would use up two
  // slots for one argument.
  int32_t i = nextArgument;
  // A slot past slotCount drops its argument, whatever the radix.
  int radix = (i >= 0 && i < slotCount && (slots[i].flags & ZFormatterSlot::kHex)) ? 16 : 10;
  return ArgInteger(Magnitude(value), value<0, radix, value> 0);
}

// The radix given here wins over an "x" in the placeholder.
ZFormatter& ZFormatter::ArgIntRadix(int64_t value, int radix) {
  return ArgInteger(Magnitude(value), value<0, radix, value> 0);
}

ZFormatter& ZFormatter::ArgUnsigned(uint64_t value) {
  int32_t i = nextArgument;
  // A slot past slotCount drops its argument, whatever the radix.
  int radix = (i >= 0 && i < slotCount && (slots[i].flags & ZFormatterSlot::kHex)) ? 16 : 10;
  return ArgInteger(value, false, radix, value != 0);
}

ZFormatter& ZFormatter::ArgDouble(double value) {
  int32_t i;
  ZFormatterSlot* slot = TakeSlot(i);
  if (!slot) return *this;
  // The spare first place lets a plus sign go in front without moving the digits.
  char buffer[1 + kv::core_internal::kDoubleTextRoom];
  char* start = buffer + 1;
  int32_t length = kv::core_internal::WriteDouble(start, value, static_cast<uint8_t>(slot->precision));
  // Values up to 1e-10 get no sign: with four decimals 1e-11 gives "0.0000", while 2e-10 gives
  // "+0.0000".
  if ((slot->flags & ZFormatterSlot::kPlus) && value > 1e-10) {
    *--start = '+';
    ++length;
  }
  InsertNarrowAt(i, start, length);
  return *this;
}

void AssignFromFormatter(ZString& target, const ZFormatter& formatter) {
  target = formatter.Result();
}

ZException ZExceptionFromFormatter(const ZString& context, const ZFormatter& formatter, int32_t code) {
  return ZException(context, formatter.Result(), code);
}

ZContentRef& ZContentRefFromFormatter(ZContentRef& result, const ZFormatter& formatter, uint8_t textAlignment) {
  return ZContentRef::FromText(result, formatter.Result(), textAlignment);
}

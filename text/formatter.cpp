#include "text/formatter.h"

#include <algorithm>
#include <type_traits>

#include "core/number_text.h"
#include "text/scanner.h"

namespace zformat_internal {

namespace {

bool IsDigit(char16_t c) {
  return c >= '0' && c <= '9';
}

// An optional "-" and decimal digits from at most `limit` characters; no digits
// gives 0. Advances i past what it used.
template <typename Char>
int32_t ReadSmallNumber(const Char* p, int32_t& i, int32_t n, int32_t limit) {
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

template <typename Char>
int32_t ParsePlaceholderIn(const Char* p, int32_t i, int32_t n, PlaceholderSpec& spec) {
  spec = PlaceholderSpec{};
  if (i >= n) ThrowUnterminatedPlaceholder();
  spec.index = ReadSmallNumber(p, i, n, 3);
  while (true) {
    if (i >= n) ThrowUnterminatedPlaceholder();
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
        spec.precision = static_cast<int8_t>(ReadSmallNumber(p, i, n, 2));
        break;
      default:
        break;
    }
  }
}

int32_t ParsePlaceholder(const ZString& p, int32_t i, int32_t n, PlaceholderSpec& spec) {
  if (const char* narrow = p.NarrowData()) return ParsePlaceholderIn(narrow, i, n, spec);
  return ParsePlaceholderIn(p.WideData(), i, n, spec);
}

}  // namespace zformat_internal

void ZFormatter::Parse(ZString pattern) {
  for (ZFormatterSlot& s : slots) s = ZFormatterSlot{};
  text_.clear();
  stale_ = true;
  slotCount = 0;
  nextArgument = 0;

  if (const char* narrow = pattern.NarrowData())
    ParseChars(narrow, pattern);
  else
    ParseChars(pattern.WideData(), pattern);
}

template <typename Char>
void ZFormatter::ParseChars(const Char* p, const ZString& pattern) {
  int32_t n = pattern.Length();
  for (int32_t k = 0; k < n; ++k)
    if (p[k] == 0) n = k;

  // Literal text goes to the output in blocks.
  char16_t buffer[255];
  int32_t buffered = 0;
  auto put = [&](char16_t c) {
    if (buffered == 255) {
      text_.append(buffer, buffered);
      buffered = 0;
    }
    buffer[buffered++] = c;
  };

  int32_t i = 0;
  while (i < n) {
    const char16_t c = static_cast<std::make_unsigned_t<Char>>(p[i]);
    if (c == '{' && i + 1 < n && p[i + 1] == Char('{')) {
      put('{');
      i += 2;
    } else if (c == '}' && i + 1 < n && p[i + 1] == Char('}')) {
      put('}');
      i += 2;
    } else if (c == '{') {
      zformat_internal::PlaceholderSpec spec;
      i = zformat_internal::ParsePlaceholderIn(p, i + 1, n, spec);
      if (spec.index < 0 || spec.index >= kMaxSlots) continue;
      ZFormatterSlot& slot = slots[spec.index];
      slotCount = std::max(slotCount, spec.index + 1);
      slot.position = static_cast<int32_t>(text_.size()) + buffered;
      for (int32_t j = 0; j < slotCount; ++j)
        if (j != spec.index && slots[j].position == slot.position) ++slot.order;
      slot.flags |= spec.flags;
      if (spec.hasWidth) {
        slot.fill = spec.fill;
        slot.width = std::min(spec.width, kMaxWidth);
      }
      if (spec.hasPrecision) slot.precision = std::clamp<int8_t>(spec.precision, 0, kMaxPrecision);
    } else {
      put(c);
      ++i;
    }
  }
  if (buffered > 0) text_.append(buffer, buffered);
}

const ZString& ZFormatter::Result() const {
  if (stale_) {
    output = ZString::FromUtf16(text_);
    stale_ = false;
  }
  return output;
}

ZFormatterSlot* ZFormatter::TakeSlot(int32_t& index) {
  index = nextArgument++;
  if (index < 0 || index >= slotCount || slots[index].position < 0) return nullptr;
  return &slots[index];
}

void ZFormatter::InsertAt(int32_t index, const char16_t* chars, int32_t length) {
  const int32_t p = slots[index].position;
  text_.insert(std::min<size_t>(p, text_.size()), chars, length);
  stale_ = true;
  ShiftLaterSlots(index, p, length);
}

void ZFormatter::InsertAt(int32_t index, const ZString& text) {
  const int32_t p = slots[index].position;
  const int32_t length = text.Length();
  const size_t at = std::min<size_t>(p, text_.size());
  if (const char16_t* wide = text.WideData()) {
    text_.insert(at, wide, length);
  } else {
    const char* narrow = text.NarrowData();
    text_.insert(at, length, u' ');
    for (int32_t k = 0; k < length; ++k) text_[at + k] = static_cast<unsigned char>(narrow[k]);
  }
  stale_ = true;
  ShiftLaterSlots(index, p, length);
}

void ZFormatter::ShiftLaterSlots(int32_t index, int32_t p, int32_t length) {
  for (int32_t j = index + 1; j < slotCount; ++j) {
    ZFormatterSlot& s = slots[j];
    if (s.position > p || (s.position == p && s.order > slots[index].order)) s.position += length;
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

ZFormatter& ZFormatter::ArgInteger(uint64_t magnitude, bool negative, int radix, bool plus) {
  int32_t i;
  ZFormatterSlot* slot = TakeSlot(i);
  if (!slot) return *this;
  char16_t buffer[72];
  char16_t* const end = buffer + 72;
  char16_t* start = znumber_internal::WriteDigitsBackwards(end, magnitude, radix, slot->width,
                                                           static_cast<unsigned char>(slot->fill));
  if (negative)
    *--start = '-';
  else if (plus && (slot->flags & ZFormatterSlot::kPlus))
    *--start = '+';
  InsertAt(i, start, static_cast<int32_t>(end - start));
  return *this;
}

namespace {
uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}
}  // namespace

ZFormatter& ZFormatter::ArgInt(int64_t value) {
  int32_t i = nextArgument;
  int radix = (i >= 0 && i < kMaxSlots && (slots[i].flags & ZFormatterSlot::kHex)) ? 16 : 10;
  return ArgInteger(Magnitude(value), value<0, radix, value> 0);
}

ZFormatter& ZFormatter::ArgIntRadix(int64_t value, int radix) {
  return ArgInteger(Magnitude(value), value<0, radix, value> 0);
}

ZFormatter& ZFormatter::ArgUnsigned(uint64_t value) {
  int32_t i = nextArgument;
  int radix = (i >= 0 && i < kMaxSlots && (slots[i].flags & ZFormatterSlot::kHex)) ? 16 : 10;
  return ArgInteger(value, false, radix, value != 0);
}

ZFormatter& ZFormatter::ArgDouble(double value) {
  int32_t i;
  ZFormatterSlot* slot = TakeSlot(i);
  if (!slot) return *this;
  ZString text = DoubleToString(value, static_cast<uint8_t>(slot->precision));
  if ((slot->flags & ZFormatterSlot::kPlus) && value > 1e-10) text.Insert(0, ZString("+"));
  InsertAt(i, text);
  return *this;
}

void AssignFromFormatter(ZString& target, const ZFormatter& formatter) {
  target = formatter.Result();
}

ZException ZExceptionFromFormatter(const ZString& context, const ZFormatter& formatter, int32_t code) {
  return ZException(context, formatter.Result(), code);
}

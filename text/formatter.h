// ZFormatter: builds a message from a pattern with numbered placeholders and a
// list of arguments fed one after the other.
//
//   ZString text;
//   AssignFromFormatter(text, ZFormatter("Downloaded {0.1} MB of {1}").ArgDouble(mb).ArgString(name));
//
// Placeholders: "{n}" with n 0 to 31 ("{}" is "{0}"), followed by any of "x" (hex),
// "+" (plus sign), " "w / "0"w (space or zero fill to width w), "."p (p decimals);
// other characters are skipped. "{{" and "}}" write single braces.
//
// Pitfalls:
//  - Arguments fill slots in index order, not in the order the placeholders stand:
//    the first feeder always fills "{0}".
//  - Surplus arguments and placeholders without an argument are silently dropped.
//  - A placeholder index repeated in a pattern shows its argument only at the last one.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/content_ref.h"
#include "core/exception.h"
#include "core/string.h"

struct ZFormatterSlot {
  static constexpr uint8_t kHex = 1;
  static constexpr uint8_t kPlus = 2;

  int32_t position = -1;  // -1: the pattern has no placeholder with this number
  uint8_t flags = 0;
  int8_t width = 0;
  char fill = ' ';
  int8_t precision = 4;
  uint8_t order = 0;  // earlier placeholders standing at the same position
};

namespace kv::text_internal {

// What a placeholder says after its opening "{".
struct PlaceholderSpec {
  int32_t index = 0;
  uint8_t flags = 0;
  bool hasWidth = false;
  int8_t width = 0;
  char fill = ' ';
  bool hasPrecision = false;
  int8_t precision = 0;
};

// Reads a placeholder's index and specification from pattern[i] (the character
// after "{") up to and including its "}"; returns the index after the "}".
// Throws the formatter's parse error when the pattern ends (at `end`) first.
int32_t ParsePlaceholder(const ZString& pattern, int32_t i, int32_t end, PlaceholderSpec& spec);

// Where a pattern ends: its length, or an embedded zero, which ends it as the
// terminator does.
int32_t PatternEnd(const ZString& pattern);

[[noreturn]] void ThrowUnterminatedPlaceholder();

// The text being built: room for most messages inside the formatter, a heap
// block beyond that.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer& other) { CopyFrom(other); }
  TextBuffer& operator=(const TextBuffer& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~TextBuffer() {
    if (data_ != local_) delete[] data_;
  }

  char16_t* Data() { return data_; }
  const char16_t* Data() const { return data_; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t n) { size_ = n; }
  // Room for n characters in all, keeping the text.
  void Reserve(int32_t n) {
    if (n > capacity_) Grow(n);
  }
  // Makes `length` characters of room at `at` (moving the rest up) and returns it.
  char16_t* OpenGap(int32_t at, int32_t length) {
    Reserve(size_ + length);
    char16_t* gap = data_ + at;
    if (at < size_) std::memmove(gap + length, gap, static_cast<size_t>(size_ - at) * 2);
    size_ += length;
    return gap;
  }

 private:
  static constexpr int32_t kLocal = 256;
  void Grow(int32_t n);
  void CopyFrom(const TextBuffer& other);

  char16_t* data_ = local_;
  int32_t size_ = 0;
  int32_t capacity_ = kLocal;
  char16_t local_[kLocal];
};

}  // namespace kv::text_internal

class ZFormatter {
 public:
  static constexpr int32_t kMaxSlots = 32;
  // The integer writers hold sign, fill and digits in 63 characters.
  static constexpr int8_t kMaxWidth = 62;
  static constexpr int8_t kMaxPrecision = 99;

  explicit ZFormatter(const ZString& pattern) { ParsePattern(pattern); }
  explicit ZFormatter(const char* pattern);

  // Starts over with a new pattern.
  void Parse(ZString pattern);

  ZFormatter& ArgString(const ZString& s);
  ZFormatter& ArgStringCopy(const ZString& s);
  ZFormatter& ArgChar(char16_t c);
  ZFormatter& ArgInt(int64_t value);
  ZFormatter& ArgIntRadix(int64_t value, int radix);
  ZFormatter& ArgUnsigned(uint64_t value);
  ZFormatter& ArgDouble(double value);

  // The text so far; placeholders not yet fed contribute nothing.
  const ZString& Result() const;

  const ZFormatterSlot& Slot(int32_t i) const {
    if (i >= slotsReady_) ReadySlots(kMaxSlots);
    return slots[i];
  }

 private:
  // Parses into a formatter in its initial state.
  void ParsePattern(const ZString& pattern);
  template <typename Char>
  void ParseChars(const Char* chars, int32_t n);
  // The slot the next feeder fills, or null when its argument is to be dropped.
  ZFormatterSlot* TakeSlot(int32_t& index);
  void InsertAt(int32_t index, const ZString& text);
  void InsertAt(int32_t index, const char16_t* chars, int32_t length);
  void InsertNarrowAt(int32_t index, const char* chars, int32_t length);
  // Room for `length` characters at the slot's position; the later slots move on.
  char16_t* OpenAt(int32_t index, int32_t length);
  void ShiftLaterSlots(int32_t index, int32_t position, int32_t length);
  ZFormatter& ArgInteger(uint64_t magnitude, bool negative, int radix, bool plus);

  // Puts the slots from slotsReady_ up to n in their initial state.
  void ReadySlots(int32_t n) const;

  // Only the first slotsReady_ slots are set: most patterns use a few, and setting
  // all of them cost more than the rest of a short message.
  union {
    mutable ZFormatterSlot slots[kMaxSlots];
  };
  mutable int32_t slotsReady_ = 0;
  // The text is built in a plain buffer, where insertions are cheap, and handed
  // out as a ZString when asked for.
  kv::text_internal::TextBuffer text_;
  mutable ZString output;
  mutable bool stale_ = false;
  int32_t slotCount = 0;
  int32_t nextArgument = 0;
};

// The formatter's result assigned to a string.
void AssignFromFormatter(ZString& target, const ZFormatter& formatter);

// An exception whose message is the formatter's result.
ZException ZExceptionFromFormatter(const ZString& context, const ZFormatter& formatter, int32_t code);

// Fills `result` with a text content of the formatter's result (ZContentRef::FromText).
ZContentRef& ZContentRefFromFormatter(ZContentRef& result, const ZFormatter& formatter, uint8_t textAlignment);

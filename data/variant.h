// ZVariant: the typed value of every data item and attribute. A value is one of
// six number kinds, a text (the default: a new or cleared value is the empty
// text), or a block of bytes stored raw, zlib- or Zstandard-compressed.
//
//   ZVariant v;                  // empty text
//   v.SetInt32(5);
//   v.AsString();                // "5"
//   v.Compare(ZVariant(5.0));    // 0: numbers of different kinds compare by value
//
// Pitfalls:
//  - Conversions never fail: kinds that do not apply give 0, false or "".
//  - Every setter clears the value first; a buffer is never shared between copies.
//  - Text values compare accent-insensitively but case-sensitively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/memory_block.h"
#include "core/string.h"

class ZStream;

class ZVariant {
 public:
  enum Kind : int32_t {
    kInt64 = 0,
    kInt32 = 1,
    kInt16 = 2,
    kInt8 = 3,
    kFloat = 4,
    kDouble = 5,
    kText = 6,
    kBuffer = 7,
  };
  enum Mark : uint8_t { kRaw = 0, kZlib = 1, kZstd = 2 };

  ZVariant() = default;
  template <int N>
  explicit ZVariant(const ZStringT<N>& text) {
    SetText(text);
  }
  explicit ZVariant(const char* literal) { SetText(ZString(literal)); }
  explicit ZVariant(int32_t v) { SetInt32(v); }
  explicit ZVariant(int64_t v) { SetInt64(v); }
  explicit ZVariant(double v) { SetDouble(v); }
  ZVariant(const ZVariant& other);
  ZVariant(ZVariant&& other) noexcept;
  ZVariant& operator=(const ZVariant& other) {
    Assign(other);
    return *this;
  }
  ZVariant& operator=(ZVariant&& other) noexcept;
  // Inline: a tree of texts drops millions of values without blocks.
  ~ZVariant() {
    if (block_ != nullptr) DropBlock();
  }

  void Assign(const ZVariant& other);
  void Clear() {
    kind_ = kText;
    scalar_.i64 = 0;
    text_.Clear();
    if (block_ != nullptr) DropBlock();
  }

  void SetInt64(int64_t v);
  void SetInt32(int32_t v);
  void SetInt16(int16_t v);
  void SetInt8(int8_t v);
  void SetFloat(float v);
  void SetDouble(double v);
  template <int N>
  void SetText(const ZStringT<N>& text) {
    Clear();
    text_ = text;
  }
  void SetText(ZShortString&& text) {
    Clear();
    text_ = std::move(text);
  }
  // A text of bytes, each one character, made in place.
  void SetTextLatin1(const char* bytes, int32_t n) {
    Clear();
    text_.AssignLatin1(bytes, n);
  }
  // A text of UTF-16 units, made in place.
  void SetTextUtf16(std::u16string_view units) {
    Clear();
    text_.AssignUtf16(units.data(), static_cast<int32_t>(units.size()));
  }
  template <int N>
  void AppendText(const ZStringT<N>& text) {
    if (kind_ != kText) {
      Clear();
      text_ = text;
    } else {
      text_.Append(text);
    }
  }
  // Clears; a size of 0 or less leaves the empty text. With compress the bytes
  // are stored as a Zstandard frame.
  void SetBuffer(const void* data, int64_t size, bool compress);
  // Takes bytes already in the form the mark names (the ZBX reader's values).
  void SetStoredBuffer(const void* data, int64_t size, Mark mark);

  Kind GetKind() const { return kind_; }
  bool IsNumber() const { return kind_ <= kDouble; }
  // True for the empty text and a buffer of size 0; never for a number.
  bool IsEmpty() const;
  const ZShortString& Text() const { return text_; }
  // The bytes as stored (already compressed when the mark says so), in a block
  // object of the framework's block pool.
  const ZMemoryBlock* Block() const { return block_; }
  Mark GetMark() const { return static_cast<Mark>(scalar_.mark); }

  bool AsBool() const;
  // The narrower integers keep the low bits of AsInt64 (texts are read with
  // wrap-around, floats rounded to a 32-bit integer), as a cast would.
  int16_t AsShort() const { return static_cast<int16_t>(AsInt64()); }
  int32_t AsInt() const { return static_cast<int32_t>(AsInt64()); }
  int64_t AsInt64() const;
  float AsFloat() const;
  double AsDouble() const;
  ZString AsString() const;

  // Writes the value's bytes (decompressed) into the stream; at most maxCount.
  // Throws "Not a buffer variant." for numbers.
  int64_t ReadBuffer(ZStream& stream, bool decompress, bool dollarText, int64_t maxCount) const;
  // The same into memory, for callers without a stream.
  std::vector<uint8_t> ReadBufferBytes(bool decompress, bool dollarText, int64_t maxCount) const;

  int32_t Compare(const ZVariant& other) const;

 private:
  // The tree's teardown takes the text buffers of dying values.
  friend class ZDataItem;
  friend class ZAttributeList;
  // Frees the block and empties the pointer.
  void DropBlock();
  using Sink = std::function<void(const uint8_t*, size_t)>;
  int64_t ReadBufferTo(const Sink& sink, bool decompress, bool dollarText, int64_t maxCount) const;

  Kind kind_ = kText;
  union Scalar {
    int64_t i64;
    int32_t i32;
    int16_t i16;
    int8_t i8;
    float f;
    double d;
    uint8_t mark;
  } scalar_{0};
  ZShortString text_;
  ZMemoryBlock* block_ = nullptr;
};

// The decimal reading of the floating conversions: ',' counts as the decimal
// point; a text without a number gives 0.
double TextToDouble(const ZString& text);

// The text form of bytes: base64 with '-' as the 64th symbol, '$' first when
// withDollar.
ZString EncodeBytesAsText(const uint8_t* data, int64_t size, bool withDollar);
// Reads the stream (from position 0 when fromStart) in 192-byte steps.
ZString EncodeStreamAsText(ZStream& stream, bool fromStart, bool withDollar);
// The inverse of both text forms: with dollarAware, a text without a leading '$'
// is hex digit pairs. Hex digits other than 0-9a-fA-F throw.
std::vector<uint8_t> DecodeTextToBytes(const ZString& text, bool dollarAware);
int32_t DecodeTextToStream(ZStream& stream, const ZString& text, bool dollarAware);

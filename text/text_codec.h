// Text codecs: conversions between ZString (UTF-16) and the bytes of one encoding.
//
//   const ZTextCodec& codec = FindTextCodec(ZString::FromUtf8(encodingName));
//   ZString text = codec.Decode(bytes, size);
//   std::vector<uint8_t> out = codec.Encode(text, false);
//
// The fixed codecs are "ascii" (bytes as code points 0-255), "utf8" and "utf16"
// (little-endian); 28 more are 8-bit code pages. Codecs are process-wide objects
// without per-call state and may be used from any thread.
//
// Pitfalls:
//  - Invalid UTF-8 decodes to U+0001 (not U+FFFD), one per broken sequence; a
//    byte-order mark U+FEFF is dropped wherever it stands.
//  - Decoding stops at the first zero byte (zero unit for UTF-16).
//  - A code page silently drops characters it cannot represent.
//  - "ISO-8859-1" is the Windows-1252 codec; "latin1", "us-ascii" and "ascii" are not
//    codec names (the ascii codec is found by the empty name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_block.h"
#include "core/string.h"
#include "text/buffered_io.h"

class ZTextCodec {
 public:
  virtual ~ZTextCodec() = default;

  virtual ZString GetName() const = 0;
  virtual ZString Decode(const uint8_t* bytes, int64_t size) const = 0;
  ZString Decode(const std::vector<uint8_t>& block) const {
    return Decode(block.data(), static_cast<int64_t>(block.size()));
  }
  ZString Decode(const ZMemoryBlock& block) const { return Decode(block.data, block.size); }
  // Exactly the encoded bytes, plus one zero unit when asked.
  virtual std::vector<uint8_t> Encode(const ZString& text, bool addTerminator) const = 0;
  virtual void ReadHeader(ZByteStream& stream) const;
  virtual void WriteHeader(ZByteStream& stream) const;
  // One line; carriage returns dropped, the line feed consumed. False only at the end
  // of the data with nothing read.
  virtual bool ReadLine(ZBufferedReader& reader, ZString& out) const;
  virtual void Write(ZBufferedWriter& writer, const ZString& text) const = 0;
  // The text and a line feed (no carriage return).
  void WriteLine(ZBufferedWriter& writer, const ZString& text) const;

 protected:
  // The characters of the reader's next encoded unit, decoded as Decode does: 0 for a
  // dropped byte-order mark, 2 for a surrogate pair. Throws ThrowNoMoreData at the
  // end of the data.
  virtual int NextChars(ZBufferedReader& reader, char16_t out[2]) const = 0;
};

class ZAsciiCodec final : public ZTextCodec {
 public:
  ZString GetName() const override { return "ascii"; }
  ZString Decode(const uint8_t* bytes, int64_t size) const override;
  using ZTextCodec::Decode;
  std::vector<uint8_t> Encode(const ZString& text, bool addTerminator) const override;
  void Write(ZBufferedWriter& writer, const ZString& text) const override;

 protected:
  int NextChars(ZBufferedReader& reader, char16_t out[2]) const override;
};

class ZUtf8Codec final : public ZTextCodec {
 public:
  ZString GetName() const override { return "utf8"; }
  ZString Decode(const uint8_t* bytes, int64_t size) const override;
  using ZTextCodec::Decode;
  std::vector<uint8_t> Encode(const ZString& text, bool addTerminator) const override;
  bool ReadLine(ZBufferedReader& reader, ZString& out) const override;
  // ReadLine into a plain buffer (replaced, not appended to), for readers that
  // scan lines in place.
  bool ReadLineUnits(ZBufferedReader& reader, std::u16string& out) const;
  // The same into the first `length` units of a buffer that only grows, with a
  // zero after them, so that a line costs no clearing or resizing of its own.
  bool ReadLineUnits(ZBufferedReader& reader, std::u16string& buffer, int32_t& length) const;
  // Where a line ends: the unit its line feed (or zero) takes, and that byte's
  // offset from the reader's position.
  struct LineEnd {
    int32_t unit;
    int32_t byte;
  };
  // The lines ReadLineUnits would give, decoded at once from the reader's buffer
  // for as far as it holds whole, well-formed sequences of up to three bytes,
  // without moving the reader: their units go into `buffer` from index 0 (with
  // 33 units of room kept past them) and their ends into `ends`; returns the
  // number of whole lines. A reader of many short lines then pays for one pass
  // per buffer instead of one call per line.
  static int32_t DecodeLines(const ZBufferedReader& reader, std::u16string& buffer, std::vector<LineEnd>& ends);
  void Write(ZBufferedWriter& writer, const ZString& text) const override;

 protected:
  int NextChars(ZBufferedReader& reader, char16_t out[2]) const override;
};

class ZUtf16Codec final : public ZTextCodec {
 public:
  ZString GetName() const override { return "utf16"; }
  ZString Decode(const uint8_t* bytes, int64_t size) const override;
  using ZTextCodec::Decode;
  std::vector<uint8_t> Encode(const ZString& text, bool addTerminator) const override;
  // Expects the byte-order mark FF FE.
  void ReadHeader(ZByteStream& stream) const override;
  void WriteHeader(ZByteStream& stream) const override;
  void Write(ZBufferedWriter& writer, const ZString& text) const override;

 protected:
  int NextChars(ZBufferedReader& reader, char16_t out[2]) const override;
};

struct ZCodePageRecord {
  const char* names[7];     // the first is the codec's name; ends with null
  char16_t upperHalf[128];  // bytes 0x80-0xFF; U+FFFD where unassigned
};

class ZCodePageCodec final : public ZTextCodec {
 public:
  explicit ZCodePageCodec(const ZCodePageRecord& record) : record_(record) {}
  ZString GetName() const override { return ZString(record_.names[0]); }
  ZString Decode(const uint8_t* bytes, int64_t size) const override;
  using ZTextCodec::Decode;
  std::vector<uint8_t> Encode(const ZString& text, bool addTerminator) const override;
  void Write(ZBufferedWriter& writer, const ZString& text) const override;
  const ZCodePageRecord& Record() const { return record_; }

 protected:
  int NextChars(ZBufferedReader& reader, char16_t out[2]) const override;

 private:
  // The byte of a character from 0x80 up; -1 when the page lacks it.
  int32_t Lookup(char16_t c) const;

  const ZCodePageRecord& record_;
};

// The code pages in table order (generated by scripts/gen_codepages.py).
extern const ZCodePageRecord kCodePageRecords[28];
constexpr int kCodePageCount = 28;

const ZTextCodec& AsciiCodec();
const ZTextCodec& Utf8Codec();
const ZTextCodec& Utf16Codec();
const ZTextCodec& CodePageCodec(int index);

// Throws "No codec found for encoding {0}." (code 0) for an unknown name.
const ZTextCodec& FindTextCodec(const ZString& name);

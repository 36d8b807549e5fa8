// ZStream: the byte stream of the framework. File, memory, size, hex, buffering,
// compressed, hash and cipher streams derive from it and stack on one another (a
// compressed stream over a file stream, a hex stream over a memory stream...).
//
// A derived class overrides the operations it supports. The base answers the rest
// by working through the others (WriteZeros, ReadLineRaw, WriteString, WriteLine and
// a forward-only Seek) or by throwing its "Service ... is not implemented." message
// with code 1.
//
// Every failure is a ZException with an empty context and one of the codes below.
//
// Pitfalls:
//  - Read returns fewer bytes than asked only at the end of the data; a reader that
//    needs an exact count calls ThrowReadError on a short read.
//  - Text is written as UTF-8 without a byte-order mark; WriteLine ends lines with
//    "\r\n" unless asked for "\n".
//  - The base Seek reads forward: a backward seek throws, and origins 0 and 2 need
//    GetPosition and GetSize.
#pragma once

#include <cstdint>

#include "core/byte_stream.h"
#include "core/exception.h"
#include "core/string.h"

namespace zstream_code {
constexpr int32_t kMisuse = 0;           // misuse or corrupt data found by a check
constexpr int32_t kNotSupported = 1;     // operation not supported by this stream
constexpr int32_t kInvalidArgument = 2;  // "Invalid seek origin."
constexpr int32_t kReadWrite = 256;      // reading or writing failed
constexpr int32_t kOpen = 257;           // a file or codec failed to open or initialise
constexpr int32_t kNotSetUp = 258;       // used before it was set up
}  // namespace zstream_code

class ZStream : public ZByteStream {
 public:
  enum SeekOrigin : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

  ZStream() = default;
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  ~ZStream() override;
  // The stream this one works on; not owned by the caller.
  virtual ZStream* GetSubstream();
  void Write(const void* bytes, int64_t count) override;
  virtual void WriteZeros(int64_t count);
  // The count read; fewer than asked only at the end of the data.
  int64_t Read(void* buffer, int64_t count) override;
  // Reads one line into `buffer` (capacity includes the terminating zero). Returns 0
  // for a line read, 1 when the buffer filled up (the line goes on), 2 at the end of
  // the data. Carriage returns are skipped, the line feed consumed.
  virtual int32_t ReadLineRaw(char* buffer, int64_t capacity);
  virtual void WriteString(const ZString& text);
  virtual void WriteLine(const ZString& text, bool lineFeedOnly = false);
  virtual void Seek(int64_t offset, int32_t origin);
  virtual int64_t GetPosition();
  virtual void Flush();
  virtual bool IsEnd();
  // Ends the stream at the current position.
  virtual void Truncate();
  virtual int64_t GetSize();
  virtual bool IsOpen();

  // False only at the end of the stream with nothing read. With `utf8` the line is
  // decoded as UTF-8, otherwise each byte is one character.
  bool ReadLine(ZString& out, bool utf8);
  // Throws "Could not load a line from stream." (256) where ReadLine gives false.
  ZString& ReadLineOrThrow(ZString& out, bool utf8);
  // The rest of the stream, one character per byte; control characters other than
  // tab and line feed removed (a zero byte becomes a line feed).
  ZString& ReadAllText(ZString& out, bool fromStart);
  // The rest of the stream as UTF-8 lines, each followed by a line feed.
  ZString& ReadAllTextUtf8(ZString& out, bool fromStart);
  // The rest of the stream as upper-case hexadecimal digits.
  ZString& ReadAllAsHex(ZString& out, bool fromStart);
  // Writes the bytes of hexadecimal digit pairs; returns the pair count.
  int32_t WriteHexText(const ZString& text);
  // 0 when the remaining contents are equal; rewinds both streams when the lengths
  // agree.
  int32_t CompareContents(ZStream& other);
};

// The position a seek of a sized stream asks for, clamped to 0..size (an offset
// that overflows clamps too); throws "Invalid seek origin." (code 2).
int64_t ClampedSeekTarget(int64_t offset, int32_t origin, int64_t position, int64_t size);

// Throws "Could not read the required data from stream." (code 256).
[[noreturn]] void ThrowReadError();

// Copies up to `count` bytes (INT64_MAX: the rest); returns the count copied.
int64_t CopyStream(ZStream& source, ZStream& destination, int64_t count);

// The base64 form (with "-" as the 64th symbol) of `count` bytes into `out`, which has room
// for 4 characters per started group of 3; no terminator. Returns the characters written.
int32_t EncodeBase64PlusMinus(const uint8_t* bytes, int32_t count, char16_t* out);


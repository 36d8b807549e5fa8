// ZBufferedReader and ZBufferedWriter: byte buffers in front of a ZByteStream (any
// ZStream of io), through which the text codecs read lines and write text, and the
// XML and ZBX code with them.
//
// Pitfalls:
//  - Neither owns its stream; both must not outlive it.
//  - The writer's destructor writes what is pending and ignores a failure there: call
//    FlushPending() yourself when a write error must reach you.
#pragma once

#include <cstdint>

#include "core/byte_stream.h"

// Throws "No more data in source stream." (code 256).
[[noreturn]] void ThrowNoMoreData();

class ZBufferedReader {
 public:
  ZBufferedReader(ZByteStream& stream, int64_t capacity);
  ~ZBufferedReader();
  ZBufferedReader(const ZBufferedReader&) = delete;
  ZBufferedReader& operator=(const ZBufferedReader&) = delete;

  // Refills the buffer from the stream with one read of up to the capacity, after
  // keeping the `keep` bytes that stand before `filled` at the front. Throws
  // ThrowNoMoreData when the stream gives nothing.
  void Refill(int64_t keep = 0);

  ZByteStream* stream;
  uint8_t* buffer;
  int64_t capacity;
  int64_t filled = 0;
  int64_t position = 0;
};

class ZBufferedWriter {
 public:
  // Allocates and owns a buffer of `capacity` bytes.
  ZBufferedWriter(ZByteStream& stream, int64_t capacity);
  // Writes through the caller's buffer, which is not freed.
  ZBufferedWriter(ZByteStream& stream, uint8_t* buffer, int64_t capacity);
  ~ZBufferedWriter();
  ZBufferedWriter(const ZBufferedWriter&) = delete;
  ZBufferedWriter& operator=(const ZBufferedWriter&) = delete;

  // Hands the pending bytes to the stream and starts again at 0.
  void FlushPending();
  // Flushes first when fewer than `width` + 1 bytes of room are left, then appends.
  void Put(const uint8_t* bytes, int32_t width) {
    if (position > 0 && position >= capacity - width) FlushPending();
    if (width > capacity) return stream->Write(bytes, width);  // a caller's tiny buffer
    for (int32_t i = 0; i < width; ++i) buffer[position++] = bytes[i];
  }

  ZByteStream* stream;
  uint8_t* buffer;
  int64_t capacity;
  bool notOwned;
  int32_t position = 0;
};

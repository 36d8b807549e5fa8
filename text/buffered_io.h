// ZBufferedReader and ZBufferedWriter: byte buffers in front of a ZStream, through
// which the text codecs read lines and write text, and the XML and ZBX code with them.
//
// The streams live a layer above the codecs, so the codecs reach a stream only through
// the read and write that io/stream.cpp hands in when it is loaded. Any program that
// has a ZStream has that file, so the hand-over has always happened by the time a
// reader or writer is used.
//
// Pitfalls:
//  - Neither owns its stream; both must not outlive it.
//  - The writer's destructor writes what is pending and ignores a failure there: call
//    FlushPending() yourself when a write error must reach you.
#pragma once

#include <cstdint>

class ZStream;

namespace zbuffered_io {

struct StreamOps {
  int64_t (*read)(ZStream& stream, void* buffer, int64_t count);
  void (*write)(ZStream& stream, const void* bytes, int64_t count);
};

void SetStreamOps(const StreamOps& ops);
int64_t ReadStream(ZStream& stream, void* buffer, int64_t count);
void WriteStream(ZStream& stream, const void* bytes, int64_t count);

}  // namespace zbuffered_io

// Throws "No more data in source stream." (code 256).
[[noreturn]] void ThrowNoMoreData();

class ZBufferedReader {
 public:
  ZBufferedReader(ZStream& stream, int64_t capacity);
  ~ZBufferedReader();
  ZBufferedReader(const ZBufferedReader&) = delete;
  ZBufferedReader& operator=(const ZBufferedReader&) = delete;

  // Refills the buffer from the stream with one read of up to the capacity, after
  // keeping the `keep` bytes that stand before `filled` at the front. Throws
  // ThrowNoMoreData when the stream gives nothing.
  void Refill(int64_t keep = 0);

  ZStream* stream;
  uint8_t* buffer;
  int64_t capacity;
  int64_t filled = 0;
  int64_t position = 0;
};

class ZBufferedWriter {
 public:
  // Allocates and owns a buffer of `capacity` bytes.
  ZBufferedWriter(ZStream& stream, int64_t capacity);
  // Writes through the caller's buffer, which is not freed.
  ZBufferedWriter(ZStream& stream, uint8_t* buffer, int64_t capacity);
  ~ZBufferedWriter();
  ZBufferedWriter(const ZBufferedWriter&) = delete;
  ZBufferedWriter& operator=(const ZBufferedWriter&) = delete;

  // Hands the pending bytes to the stream and starts again at 0.
  void FlushPending();
  // Flushes first when fewer than `width` + 1 bytes of room are left, then appends.
  void Put(const uint8_t* bytes, int32_t width) {
    if (position > 0 && position >= capacity - width) FlushPending();
    if (width > capacity) return zbuffered_io::WriteStream(*stream, bytes, width);  // a caller's tiny buffer
    for (int32_t i = 0; i < width; ++i) buffer[position++] = bytes[i];
  }

  ZStream* stream;
  uint8_t* buffer;
  int64_t capacity;
  bool notOwned;
  int32_t position = 0;
};

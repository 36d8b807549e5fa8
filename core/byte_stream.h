// ZByteStream: what the text codecs and their buffers need of a stream, read and
// write, declared below both so that the codecs use io's streams (every ZStream is
// one) without depending on them.
#pragma once

#include <cstdint>

class ZByteStream {
 public:
  ZByteStream() = default;
  ZByteStream(const ZByteStream&) = delete;
  ZByteStream& operator=(const ZByteStream&) = delete;
  virtual ~ZByteStream() = default;

  // The count read; fewer than asked only at the end of the data.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual void Write(const void* bytes, int64_t count) = 0;
};

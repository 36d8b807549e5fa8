/*
 * Passes reads and writes on to a source stream while counting them against a fixed length. Init
 * must bind a source first; a seekable window also remembers where the source stood and adds that
 * offset to its seeks.
 */
#include "io/size_stream.h"

#include <algorithm>

void ZSizeStream::Init(ZStream* source, int64_t length, bool seekable, bool ownsSource) {
  // Lets go of an earlier source first, so one stream can be bound repeatedly without leaking an
  // owned source.
  Release();
  if (length < 0) ZException::Throw("Trying to read a block of negative size.", zstream_code::kMisuse);
  source_ = source;
  ownsSource_ = ownsSource;
  seekable_ = seekable;
  position_ = 0;
  length_ = length;
  // The position is asked for only when seekable, because a source may not support GetPosition and
  // would throw.
  start_ = seekable && source ? source->GetPosition() : 0;
}

void ZSizeStream::Release() {
  if (ownsSource_) delete source_;
  source_ = nullptr;
  ownsSource_ = false;
}

ZStream& ZSizeStream::Source() {
  if (!source_) ZException::Throw("Size stream has no source.", zstream_code::kNotSetUp);
  return *source_;
}

void ZSizeStream::Write(const void* bytes, int64_t count) {
  if (count < 0) ZException::Throw("Trying to write a block of negative size.", zstream_code::kMisuse);
  int64_t fits = std::min(length_ - position_, count);
  if (fits > 0) {
    Source().Write(bytes, fits);
    position_ += fits;
  }
  if (count > fits)
    ZException::Throw("The stream cannot be written, because its size is out of range.",
                      zstream_code::kReadWrite);
}

int64_t ZSizeStream::Read(void* buffer, int64_t count) {
  if (count < 0) ZException::Throw("Trying to read a block of negative size.", zstream_code::kMisuse);
  int64_t wanted = std::min(count, length_ - position_);
  if (wanted <= 0) return 0;
  // The position advances by what the source delivered, which may be less than wanted.
  int64_t got = Source().Read(buffer, wanted);
  if (got > 0) position_ += got;
  return got;
}

void ZSizeStream::Seek(int64_t offset, int32_t origin) {
  if (!seekable_) {
    // Without seeking, a request for the present position passes as a no-op.
    if (offset != position_)
      ZException::Throw("Seeking operation is forbidden for the size-stream.", zstream_code::kReadWrite);
    return;
  }
  position_ = ClampedSeekTarget(offset, origin, position_, length_);
  // A window starting at 40 with position 5 puts the source at 45.
  Source().Seek(start_ + position_, kFromStart);
}

void ZSizeStream::Flush() {
  Source().Flush();
}

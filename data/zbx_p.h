// Private to the ZBX and library code: the zlib streams of the load and save
// forms, with the bound that keeps outside data from inflating without end.
#pragma once

#include <cstdint>

#include "core/exception.h"
#include "io/compressed_stream.h"
#include "io/stream.h"

class ZDataItem;

namespace kv::data_internal {

// ReadZbx, noting whether the magic was there (so the data was meant as ZBX).
void ReadZbxNoting(ZDataItem& item, ZStream& stream, bool* magicSeen);

// The stream's position; a stream that cannot tell counts as at 0.
inline int64_t PositionOrZero(ZStream& stream) {
  try {
    return stream.GetPosition();
  } catch (const ZException&) {
    return 0;
  }
}

// Inflates from a stream; with a limit of 0 or more, delivering more than that
// throws "Decompressed data exceeds the allowed size." (256).
class Inflater : public ZStream {
 public:
  Inflater(ZStream& source, int64_t limit) : limit_(limit) { inflate_.Attach(&source, false, 100); }
  int64_t Read(void* buffer, int64_t count) override {
    if (limit_ >= 0 && count > limit_ - total_ + 1) count = limit_ - total_ + 1;
    int64_t n = inflate_.Read(buffer, count);
    total_ += n;
    if (limit_ >= 0 && total_ > limit_) {
      exceeded_ = true;
      ZException::Throw("Decompressed data exceeds the allowed size.", 256);
    }
    return n;
  }
  int64_t GetPosition() override { return total_; }
  bool LimitExceeded() const { return exceeded_; }

 private:
  ZDeflateStream inflate_;
  int64_t limit_;
  int64_t total_ = 0;
  bool exceeded_ = false;
};

// Deflates at zlib's best compression into a stream.
class Deflater : public ZDeflateStream {
 public:
  explicit Deflater(ZStream& target) { Attach(&target, true, 100); }
};

}  // namespace kv::data_internal

// ZHexStream: bytes kept as hexadecimal text in another stream. Every byte written
// becomes two upper-case digits there; reading turns digit pairs (either case) back
// into bytes.
//
// Pitfalls:
//  - Seek passes offset and origin to the source unchanged (they count characters),
//    while GetPosition and GetSize count bytes (half the source's values).
//  - The source is not owned.
#pragma once

#include "io/stream.h"

class ZHexStream : public ZStream {
 public:
  explicit ZHexStream(ZStream* source) : source_(source) {}

  void Write(const void* bytes, int64_t count) override;
  // Throws "Invalid character to be converted to a number." (code 0) on a non-digit.
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t offset, int32_t origin) override { Source().Seek(offset, origin); }
  int64_t GetPosition() override { return Source().GetPosition() / 2; }
  void Flush() override { Source().Flush(); }
  bool IsEnd() override { return Source().IsEnd(); }
  int64_t GetSize() override { return Source().GetSize() / 2; }
  bool IsOpen() override { return source_ != nullptr; }

 private:
  ZStream& Source();

  ZStream* source_;
};

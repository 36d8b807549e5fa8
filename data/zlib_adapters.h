// Small zlib streams for the XML load and save forms: a reader that inflates from
// a stream and a writer that deflates into one (RFC 1950 framing).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "io/stream.h"

namespace zdata_internal {

class InflateReader : public ZStream {
 public:
  explicit InflateReader(ZStream& source);
  ~InflateReader() override;
  // Throws "Source compressed stream has invalid content." for data zlib rejects,
  // an empty source and a source that ends inside the compressed data.
  int64_t Read(void* buffer, int64_t count) override;
  ZStream* GetSubstream() override { return &source_; }

 private:
  ZStream& source_;
  z_stream z_{};
  std::vector<uint8_t> in_;
  bool started_ = false;
  bool finished_ = false;
};

class DeflateWriter : public ZStream {
 public:
  DeflateWriter(ZStream& target, int level);
  ~DeflateWriter() override;
  void Write(const void* bytes, int64_t count) override;
  ZStream* GetSubstream() override { return &target_; }
  // Writes the end of the compressed data.
  void Finish();

 private:
  void Pump(int flush);

  ZStream& target_;
  z_stream z_{};
  std::vector<uint8_t> out_;
  bool finished_ = false;
};

}  // namespace zdata_internal

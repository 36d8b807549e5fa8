// ZBufferingStream: cuts what is written into blocks of a fixed size and passes each
// through a block mode and the derived class's block transform on its way to the
// target; reading does the reverse. The base of the cipher streams.
//
// Pitfalls:
//  - Call Finish after the last write: it writes the gathered partial block (through
//    the block mode's short-block path). The destructor does not.
//  - A short block is only ever the last block of the target's data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/stream.h"

// The chaining object consulted around every block.
class ZBlockMode {
 public:
  virtual ~ZBlockMode() = default;
  virtual void SetBlockSizes(int32_t plainSize, int32_t codedSize) = 0;
  // True when the block is to be encoded; false leaves `count` bytes to be written as
  // they are (a short block).
  virtual bool PrepareEncode(uint8_t* plainBlock, int32_t count) = 0;
  virtual int32_t AfterEncode(uint8_t* codedBlock) = 0;
  // True when the block is to be decoded; false leaves `count` bytes to be delivered
  // as they are.
  virtual bool PrepareDecode(uint8_t* codedBlock, int32_t count) = 0;
  virtual int32_t AfterDecode(uint8_t* plainBlock) = 0;
};

class ZBufferingStream : public ZStream {
 public:
  // Throws "Buffering stream has not been initialized." (258) at the first use when
  // either block size is 0 or less.
  ZBufferingStream(int32_t direction, ZStream* target, int32_t plainSize, int32_t codedSize,
                   std::unique_ptr<ZBlockMode> blockMode);
  ~ZBufferingStream() override;

  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;

  virtual void Finish();
  virtual void EncodeBlock(const uint8_t* plain, uint8_t* coded) = 0;
  virtual void DecodeBlock(const uint8_t* coded, uint8_t* plain) = 0;

  int32_t Direction() const { return direction_; }
  ZStream* Target() const { return target_; }
  ZBlockMode* BlockMode() const { return blockMode_.get(); }

 private:
  void CheckSetUp() const;
  // Copies up to `wanted` pending bytes of block[from, end) to out.
  static int64_t Deliver(const uint8_t* block, int32_t& from, int32_t end, uint8_t* out, int64_t wanted);

  int32_t direction_;
  ZStream* target_;
  std::vector<uint8_t> plainBlock_;
  std::vector<uint8_t> codedBlock_;
  int32_t plainCount_ = 0;
  int32_t codedCount_ = 0;
  // Valid bytes of the last decoded block and of the last short block while reading.
  int32_t plainEnd_ = 0;
  int32_t shortEnd_ = 0;
  std::unique_ptr<ZBlockMode> blockMode_;
};

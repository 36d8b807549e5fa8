// ZMemoryStream: a stream over a growable byte block, the scratch stream of the
// system. Attach() reads over outside memory without copying or freeing it.
//
// Pitfalls:
//  - The block grows by powers of two; Data() is invalidated by any write that grows.
//  - An attached stream is for reading: a write first copies the bytes into a block
//    of its own, so the outside memory is never written.
#pragma once

#include <cstdint>

#include "core/memory_block.h"
#include "io/stream.h"

class ZMemoryStream : public ZStream {
 public:
  ZMemoryStream() = default;

  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  int32_t ReadLineRaw(char* buffer, int64_t capacity) override;
  // The target is clamped to 0..size.
  void Seek(int64_t offset, int32_t origin) override;
  int64_t GetPosition() override { return position_; }
  void Flush() override {}
  bool IsEnd() override { return position_ >= size_; }
  int64_t GetSize() override { return size_; }

  // Reads over `size` bytes of outside memory from position 0; they are never freed.
  void Attach(const void* data, int64_t size);
  // Drops the block (freed unless attached or kept); size and position become 0.
  void Clear();
  // Sets the size, growing the block; new bytes are not cleared.
  void SetSize(int64_t size);
  // Keeps the block allocated when the stream is cleared.
  void SetKeep(bool keep) { block_.keep = keep; }

  uint8_t* Data() { return block_.data; }
  const uint8_t* Data() const { return block_.data; }
  int64_t Capacity() const { return block_.size; }
  bool IsAttached() const { return block_.attached; }
  // The block itself (its size is the capacity, not the stream's size).
  ZMemoryBlock& Block() { return block_; }

 private:
  ZMemoryBlock block_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

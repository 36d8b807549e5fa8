// ZWaveChunks: the chunks of a WAV file other than its format and sample data, kept
// with the buffer that was read from it; the instrument ("inst") and sampler ("smpl")
// chunks are parsed as well.
//
// Each kept chunk is one block: its 4-byte identifier as in the file, its length
// rounded up to even (32-bit), then that many data bytes.
//
// Pitfall: a chunk longer than 1 MiB ends the chunk pass; the chunks after it are
// not kept.
#pragma once

#include <cstdint>

#include "core/memory_block.h"

class ZStream;

class ZWaveChunks {
 public:
  static constexpr int64_t kLargestKept = 1048576;

  ZWaveChunks() = default;
  ~ZWaveChunks();
  ZWaveChunks(const ZWaveChunks&) = delete;
  ZWaveChunks& operator=(const ZWaveChunks&) = delete;

  // Reads the whole file from its start; throws ZException on a broken header or
  // chunk list (the chunks read so far stay).
  void Read(ZStream& stream);
  void Empty();

  int32_t Count() const { return count_; }
  ZMemoryBlock* Chunk(int32_t i) const { return chunks_[i]; }
  int32_t Capacity() const { return capacity_; }

  bool hasInstrument = false;
  bool hasSampler = false;
  bool hasLoop = false;
  uint8_t instrument[7] = {};
  uint32_t sampler[9] = {};
  uint32_t firstLoop[6] = {};

 private:
  ZMemoryBlock* Append(int64_t bytes);

  ZMemoryBlock** chunks_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

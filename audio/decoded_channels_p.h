// Channels that a decoder fills frame by frame: float arrays laid out as a buffer's
// own (guards, alignment), grown by doubling, handed to the caller's buffer at the end
// without a copy.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/sample_buffer.h"

namespace kv::audio_internal {

class DecodedChannels {
 public:
  DecodedChannels(int32_t channels, int32_t initialFrames);

  // Room for `frames` samples per channel, doubling up to `most`; the samples below
  // `kept` are kept.
  void Reserve(int32_t frames, int32_t kept, int32_t most);
  float* Channel(int32_t c) const { return store_->Channel(c); }
  int32_t ChannelCount() const { return store_->ChannelCount(); }
  int32_t Capacity() const { return store_->Length(); }

  // Makes the buffer hold the first `frames` samples of the first `channels` channels.
  void HandOver(ZSampleBuffer& buffer, int32_t channels, int32_t frames, double rate);

 private:
  std::unique_ptr<ZSampleBuffer> store_;
};

}  // namespace kv::audio_internal

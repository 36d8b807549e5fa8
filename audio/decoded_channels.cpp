#include "audio/decoded_channels_p.h"

#include <algorithm>
#include <cstring>


namespace kv::audio_internal {

namespace {

// Reuses the buffer's arrays when channels, frames and rate (within 1e-10) match;
// otherwise clears it and allocates anew.
void FitBuffer(ZSampleBuffer& buffer, int32_t channels, int32_t frames, double rate) {
  double diff = buffer.SampleRate() - rate;
  if (buffer.ChannelCount() == channels && buffer.Length() == frames && diff > -1e-10 && diff < 1e-10 &&
      buffer.TableCount() >= channels)
    return;
  buffer.Clear();
  buffer.SetSampleRate(rate);
  buffer.Allocate(channels, frames);
}

}  // namespace

DecodedChannels::DecodedChannels(int32_t channels, int32_t initialFrames) : store_(new ZSampleBuffer) {
  store_->Allocate(channels, std::max(initialFrames, 1));
}

void DecodedChannels::Reserve(int32_t frames, int32_t kept, int32_t most) {
  if (frames <= Capacity()) return;
  int64_t grown = std::max<int64_t>(frames, std::min<int64_t>(static_cast<int64_t>(Capacity()) * 2, most));
  auto larger = std::make_unique<ZSampleBuffer>();
  larger->Allocate(ChannelCount(), static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX - 8)));
  for (int32_t c = 0; c < ChannelCount(); ++c)
    std::memcpy(larger->Channel(c), store_->Channel(c), static_cast<size_t>(kept) * sizeof(float));
  store_ = std::move(larger);
}

void DecodedChannels::HandOver(ZSampleBuffer& buffer, int32_t channels, int32_t frames, double rate) {
  if (buffer.ReservedLength() != 0 || channels != ChannelCount()) {
    // Channel memory of another kind (or fewer channels): copy into the buffer's own.
    FitBuffer(buffer, channels, frames, rate);
    if (frames <= 0) return;
    for (int32_t c = 0; c < std::min({channels, ChannelCount(), buffer.TableCount()}); ++c)
      std::memcpy(buffer.Channel(c), Channel(c), static_cast<size_t>(frames) * sizeof(float));
    return;
  }
  // The guards after the last sample are zero, as in every owned channel.
  for (int32_t c = 0; c < channels; ++c) std::fill(Channel(c) + frames, Channel(c) + frames + 3, 0.0f);
  store_->SetLength(frames);
  store_->SetSampleRate(rate);
  store_->SetName(buffer.Name());
  buffer.Clear();
  buffer.ViewOf(*store_, frames, 0);
  store_->ReleaseChannels();
  buffer.ClearAttachedFlag();
}

}  // namespace kv::audio_internal

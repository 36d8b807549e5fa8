// MPEG audio through libmad's synchronous decoder, the whole file in one buffer.
#include <mad.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "audio/audio_file.h"
#include "audio/decoded_channels_p.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "io/memory_stream.h"

namespace kv::audio_internal {

namespace {

struct Mp3DecodeState {
  const unsigned char* bytes = nullptr;
  int64_t count = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  // Both channels always: a mono frame writes zeros into the second.
  std::unique_ptr<DecodedChannels> samples;
  int32_t frames = 0;
  int32_t mostFrames = 0;
  bool overLimit = false;
};

mad_flow Input(void* data, mad_stream* stream) {
  auto* state = static_cast<Mp3DecodeState*>(data);
  if (state->count == 0) return MAD_FLOW_STOP;
  mad_stream_buffer(stream, state->bytes, static_cast<unsigned long>(state->count));
  state->count = 0;
  return MAD_FLOW_CONTINUE;
}

mad_flow Output(void* data, const mad_header*, mad_pcm* pcm) {
  auto* state = static_cast<Mp3DecodeState*>(data);
  int32_t channels = std::min<int32_t>(pcm->channels, 2);
  state->sampleRate = static_cast<int32_t>(pcm->samplerate);
  state->channels = channels;
  int32_t start = state->frames;
  int64_t end = static_cast<int64_t>(start) + pcm->length;
  if (end > state->mostFrames) {
    state->overLimit = true;
    return MAD_FLOW_STOP;
  }
  try {
    state->samples->Reserve(static_cast<int32_t>(end), start, state->mostFrames);
  } catch (const ZException&) {
    state->overLimit = true;
    return MAD_FLOW_STOP;
  }
  for (int32_t c = 0; c < 2; ++c) {
    float* out = state->samples->Channel(c) + start;
    if (c >= channels) {
      std::fill(out, out + pcm->length, 0.0f);
      continue;
    }
    const mad_fixed_t* in = pcm->samples[c];
    // One rounding either way (the scale is a power of two), so floats give the
    // double conversion's bits at twice the lanes.
    for (unsigned j = 0; j < pcm->length; ++j) {
      float v = static_cast<float>(in[j]) * 0x1p-28f;
      out[j] = std::clamp(v, -1.0f, 1.0f);
    }
  }
  state->frames = static_cast<int32_t>(end);
  return MAD_FLOW_CONTINUE;
}

mad_flow Error(void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

}  // namespace

}  // namespace kv::audio_internal

void LoadMp3(ZSampleBuffer& buffer, ZStream& stream, int32_t frameLimit) {
  using namespace kv::audio_internal;
  buffer.Clear();
  ZMemoryStream bytes;
  CopyStream(stream, bytes, INT64_MAX);
  int64_t size = bytes.GetSize();
  // libmad needs zeros after the data or it drops the last frame.
  bytes.WriteZeros(MAD_BUFFER_GUARD);

  Mp3DecodeState state;
  state.bytes = bytes.Data();
  state.count = size > 0 ? size + MAD_BUFFER_GUARD : 0;
  // The limit counts both channels: a mono stream may hold twice the frames.
  state.mostFrames =
      static_cast<int32_t>(std::min<int64_t>({DecodedBytesLimit() / 8, INT32_MAX - 8, std::max(frameLimit, 1)}));
  state.samples = std::make_unique<DecodedChannels>(2, static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(size * 3, 4608), state.mostFrames)));
  mad_decoder decoder;
  mad_decoder_init(&decoder, &state, Input, nullptr, nullptr, Output, Error, nullptr);
  mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
  mad_decoder_finish(&decoder);

  if (state.overLimit) ZException::Throw("Out of memory.");
  if (state.frames == 0 || state.channels < 1) ZException::Throw("Empty or incompatible mp3 file.");
  state.samples->HandOver(buffer, state.channels, state.frames, state.sampleRate);
}

// MPEG audio through libmad's synchronous decoder, the whole file in one buffer.
#include <mad.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "audio/audio_file.h"
#include "audio/audio_file_p.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "io/memory_stream.h"

namespace kv::audio_internal {

// Fits the buffer to decoded channels, reusing its arrays when the shape matches.
void FitBuffer(ZSampleBuffer& buffer, int32_t channels, int32_t frames, double rate) {
  double diff = buffer.SampleRate() - rate;
  if (buffer.ChannelCount() == channels && buffer.Length() == frames && diff > -1e-10 && diff < 1e-10 &&
      buffer.TableCount() >= channels)
    return;
  buffer.Clear();
  buffer.SetSampleRate(rate);
  buffer.Allocate(channels, frames);
}

namespace {

struct Mp3DecodeState {
  const unsigned char* bytes = nullptr;
  int64_t count = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  std::vector<float> samples[2];
  int64_t byteLimit = 0;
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
  size_t start = state->samples[0].size();
  size_t end = start + pcm->length;
  if (end > static_cast<size_t>(INT32_MAX) ||
      static_cast<int64_t>(end) * 4 * std::max(channels, 1) > state->byteLimit) {
    state->overLimit = true;
    return MAD_FLOW_STOP;
  }
  for (int32_t c = 0; c < channels; ++c) {
    std::vector<float>& out = state->samples[c];
    out.resize(end, 0.0f);
    const mad_fixed_t* in = pcm->samples[c];
    for (unsigned j = 0; j < pcm->length; ++j) {
      float v = static_cast<float>(static_cast<double>(in[j]) * 0x1p-28);
      out[start + j] = std::clamp(v, -1.0f, 1.0f);
    }
  }
  return MAD_FLOW_CONTINUE;
}

mad_flow Error(void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

}  // namespace

}  // namespace kv::audio_internal

void LoadMp3(ZSampleBuffer& buffer, ZStream& stream) {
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
  state.byteLimit = DecodedBytesLimit();
  mad_decoder decoder;
  mad_decoder_init(&decoder, &state, Input, nullptr, nullptr, Output, Error, nullptr);
  mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
  mad_decoder_finish(&decoder);

  if (state.overLimit) ZException::Throw("Out of memory.");
  if (state.samples[0].empty() || state.channels < 1) ZException::Throw("Empty or incompatible mp3 file.");
  int32_t frames = static_cast<int32_t>(state.samples[0].size());
  FitBuffer(buffer, state.channels, frames, state.sampleRate);
  for (int32_t c = 0; c < state.channels; ++c)
    std::copy(state.samples[c].begin(), state.samples[c].begin() + frames, buffer.Channel(c));
}

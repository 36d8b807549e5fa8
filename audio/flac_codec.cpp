// FLAC through libFLAC's callback interfaces, so that any ZStream serves.
//
// Exceptions never cross libFLAC's C frames: a callback keeps the first one and
// answers with an abort; it is thrown again once the library has returned.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "audio/audio_file.h"
#include "audio/audio_file_p.h"
#include "audio/decoded_channels_p.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "core/exception.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "text/formatter.h"

namespace kv::audio_internal {

namespace {

// Everything the decoder callbacks share. LoadFlac fills in the source and the limits, passes the
// address to libFLAC as the client data, and reads the outcome once decoding has ended. The
// callbacks can answer only with a status, so the reason for a stop is left in overLimit, damaged
// or failure.
struct FlacDecodeState {
  ZStream* source = nullptr;
  // Bytes left when loading starts; used only to judge how much room to reserve at first.
  int64_t sourceSize = 0;
  // Samples go straight to floats: the integer left-justified, times 1/2147483647.
  std::unique_ptr<DecodedChannels> channels;
  // Frames decoded so far, which is also the position in each channel where the next block goes.
  int32_t frames = 0;
  uint32_t sampleRate = 0;
  uint32_t channelCount = 0;
  uint32_t bitsPerSample = 0;
  // 0 means that the stream doesn't state its length.
  uint64_t totalSamples = 0;
  // Moves a sample of bitsPerSample bits to the top of 32 bits; set together with the channels.
  uint32_t multiplier = 1;
  int32_t frameLimit = INT32_MAX;
  int64_t byteLimit = 0;
  bool overLimit = false;
  bool damaged = false;
  std::exception_ptr failure;
};

FLAC__StreamDecoderReadStatus DecodeRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                         void* data) {
  auto* state = static_cast<FlacDecodeState*>(data);
  // libFLAC has no room for data here, and answering with zero bytes would look like the end of
  // the stream.
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  try {
    int64_t want = static_cast<int64_t>(std::min<size_t>(*bytes, INT32_MAX));
    // The stream may deliver less than asked for; libFLAC then calls again. Zero or a negative
    // count is taken as the end.
    int64_t got = state->source->Read(buffer, want);
    *bytes = static_cast<size_t>(std::max<int64_t>(got, 0));
  } catch (...) {
    state->failure = std::current_exception();
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus DecodeSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
  auto* state = static_cast<FlacDecodeState*>(data);
  try {
    // Checked before the cast, which would turn such an offset into a negative position.
    if (offset > static_cast<FLAC__uint64>(INT64_MAX)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    state->source->Seek(static_cast<int64_t>(offset), ZStream::kFromStart);
  } catch (const ZException&) {
    // A ZException is answered as a failed seek and is not kept, so LoadFlac doesn't throw it
    // again; other exceptions are.
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  } catch (...) {
    state->failure = std::current_exception();
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

// The offset is unsigned, so a negative position is raised to 0 instead of wrapping to a huge
// value. DecodeLength treats the size the same way.
FLAC__StreamDecoderTellStatus DecodeTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
  auto* state = static_cast<FlacDecodeState*>(data);
  try {
    *offset = static_cast<FLAC__uint64>(std::max<int64_t>(state->source->GetPosition(), 0));
  } catch (...) {
    state->failure = std::current_exception();
    return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  }
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus DecodeLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
  auto* state = static_cast<FlacDecodeState*>(data);
  try {
    *length = static_cast<FLAC__uint64>(std::max<int64_t>(state->source->GetSize(), 0));
  } catch (...) {
    state->failure = std::current_exception();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  }
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool DecodeEof(const FLAC__StreamDecoder*, void* data) {
  auto* state = static_cast<FlacDecodeState*>(data);
  try {
    return state->source->IsEnd();
  } catch (...) {
    state->failure = std::current_exception();
    // Reporting the end keeps the decoder from reading further from a stream that has just failed.
    return true;
  }
}

// Takes the format from STREAMINFO and allocates the channels before the first audio frame
// arrives. This callback can't return a status: if the allocation fails, the exception is kept and
// DecodeWrite aborts on the next frame.
void DecodeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  auto* state = static_cast<FlacDecodeState*>(data);
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  if (state->channels) {
    // A second STREAMINFO may not change the shape of what is already decoded.
    if ((info.channels != 0 && info.channels != state->channelCount) ||
        (info.bits_per_sample != 0 && info.bits_per_sample != state->bitsPerSample))
      state->damaged = true;
    return;
  }
  // Zero fields leave the state at 0, which LoadFlac refuses later.
  if (info.sample_rate != 0) state->sampleRate = info.sample_rate;
  if (info.channels != 0) state->channelCount = info.channels;
  if (info.bits_per_sample != 0) state->bitsPerSample = info.bits_per_sample;
  state->totalSamples = info.total_samples;
  uint32_t bits = state->bitsPerSample;
  // Without channels DecodeWrite marks the stream as damaged, so an impossible channel count needs
  // no message here.
  if (state->channelCount == 0 || state->channelCount > 8) return;
  // Room for the frames STREAMINFO promises, within the limit and what a file of this
  // size can plausibly hold; a stream with more grows.
  int64_t most = std::min<int64_t>(state->byteLimit / (4 * state->channelCount), INT32_MAX - 8);
  // The total is a 36-bit field in the stream, so it is cut to the int32_t range before it takes
  // part in the minimum.
  int64_t promised = static_cast<int64_t>(std::min<uint64_t>(info.total_samples, INT32_MAX));
  // The smallest of the three wins. A 1000-byte source that promises 1000000 frames gets room for
  // 8000 at first, and a forged or wrong total can't cause a large allocation. An unknown total of
  // 0 starts with one frame and grows.
  int64_t initial = std::min({promised, most, std::max<int64_t>(state->sourceSize * 8, 4096)});
  try {
    state->channels = std::make_unique<DecodedChannels>(static_cast<int32_t>(state->channelCount),
                                                        static_cast<int32_t>(std::max<int64_t>(initial, 1)));
  } catch (...) {
    state->failure = std::current_exception();
  }
  // For 16 bits the factor is 1 << 16 = 65536. The range check keeps the shift between 1 and 28; a
  // depth of 0 would shift by 32, which is undefined.
  state->multiplier = bits >= 4 && bits <= 31 ? 1u << (32 - bits) : 1u;
}

// Appends one decoded block to the channels. The checks come first and the frame count is raised
// last, so an aborted block leaves the count at what was completely stored.
FLAC__StreamDecoderWriteStatus DecodeWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const buffer[], void* data) {
  auto* state = static_cast<FlacDecodeState*>(data);
  // A frame that disagrees with STREAMINFO would leave the channels of unequal length.
  if (state->failure || !state->channels ||
      frame->header.channels != static_cast<uint32_t>(state->channels->ChannelCount()) ||
      frame->header.bits_per_sample != state->bitsPerSample) {
    state->damaged = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  uint32_t n = frame->header.blocksize;
  int32_t start = state->frames;
  // Added in 64 bits, since the old count plus a block could pass INT32_MAX.
  int64_t frames = static_cast<int64_t>(start) + n;
  int64_t channels = state->channels->ChannelCount();
  // Four bytes per float and channel: a stereo block of 4096 frames adds 32768 bytes. The test
  // runs for each block because a stream can hold more than STREAMINFO promised.
  if (frames > INT32_MAX - 8 || frames * 4 * channels > state->byteLimit) {
    state->overLimit = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  try {
    // The last argument is the largest frame count the byte limit allows, so growing ahead of need
    // doesn't pass the limit either.
    state->channels->Reserve(static_cast<int32_t>(frames), start,
                             static_cast<int32_t>(std::min<int64_t>(state->byteLimit / (4 * channels), INT32_MAX - 8)));
  } catch (...) {
    state->failure = std::current_exception();
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  uint32_t multiplier = state->multiplier;
  for (int32_t c = 0; c < channels; ++c) {
    const FLAC__int32* in = buffer[c];
    // Fetched after Reserve, because growing may move the samples.
    float* out = state->channels->Channel(c) + start;
    for (uint32_t i = 0; i < n; ++i) {
      // Multiplied as unsigned, where wrapping is defined. A 16-bit -1 becomes 0xFFFFFFFF * 65536
      // = 0xFFFF0000, which is -65536 as a signed value, so the sign survives.
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(in[i]) * multiplier);
      // The product is formed in double and rounded to float once; a 32-bit integer doesn't fit
      // exactly into a float. The 16-bit maximum 32767 ends at about 0.99997.
      out[i] = static_cast<float>(static_cast<double>(v) * kScale32);
    }
  }
  state->frames = static_cast<int32_t>(frames);
  if (state->frames >= state->frameLimit) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecodeError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  // Lost sync alone is what a trailing tag causes; everything else is damage.
  if (status != FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) static_cast<FlacDecodeState*>(data)->damaged = true;
}

// ---- Encoder callbacks -------------------------------------------------------------

struct FlacEncodeState {
  // Borrowed from the caller; it has to outlive the encoding.
  ZStream* destination = nullptr;
  std::exception_ptr failure;
};

// libFLAC delivers the header and the finished frames here in pieces. An empty piece is treated as
// fatal.
FLAC__StreamEncoderWriteStatus EncodeWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* data) {
  auto* state = static_cast<FlacEncodeState*>(data);
  if (bytes == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  try {
    state->destination->Write(buffer, static_cast<int64_t>(bytes));
  } catch (...) {
    // The destination's own reason (a full disk) is what the caller reports.
    state->failure = std::current_exception();
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// libFLAC seeks back when it finishes, to put the final totals and the MD5 signature into the
// STREAMINFO block at the start.
FLAC__StreamEncoderSeekStatus EncodeSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  auto* state = static_cast<FlacEncodeState*>(data);
  try {
    state->destination->Seek(static_cast<int64_t>(offset), ZStream::kFromStart);
  } catch (...) {
    // A seek that fails (a flush onto a full disk) has lost data: an error, not a
    // destination that merely cannot seek.
    state->failure = std::current_exception();
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus EncodeTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  auto* state = static_cast<FlacEncodeState*>(data);
  try {
    *offset = static_cast<FLAC__uint64>(std::max<int64_t>(state->destination->GetPosition(), 0));
  } catch (...) {
    // Unlike a failed seek, this isn't kept: the answer means that the destination has no position
    // to give, and libFLAC carries on without one.
    return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
  }
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Receives the final STREAMINFO at the end. Nothing is left to do, since the seek and write
// callbacks already update the header in the destination.
void EncodeMetadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*) {}

// The name of the libFLAC status follows the message directly, so the text tells which setting or
// state was refused.
[[noreturn]] void ThrowWithName(const char* message, const char* name) {
  ZString text(message);
  text.Append(name);
  ZException::Throw(text);
}

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

// Scales and then truncates towards zero: 1.0 gives 32765, 0.5 gives 16382 and 2.0 is held at
// 32767. The clamp comes before the cast because converting a float outside the integer's range is
// undefined; NaN would pass through the clamp, so it becomes silence first.
int32_t FlacSample16(float x) {
  if (std::isnan(x)) return 0;
  float v = std::clamp(x * 32765.0f, -32768.0f, 32767.0f);
  return static_cast<int32_t>(v);
}

int32_t FlacSample24(float x) {
  if (std::isnan(x)) return 0;
  // Computed in double because a float has only 24 significant bits and would round the product
  // before the truncation: 0.5 gives 4194302.5 and then 4194302.
  double v = std::clamp(static_cast<double>(x) * 8388605.0, -8388608.0, 8388607.0);
  return static_cast<int32_t>(v);
}

}  // namespace kv::audio_internal

// Runs the whole stream through the callbacks and hands the samples to the buffer only after every
// check has passed, so a failed load throws before the buffer is touched.
void LoadFlac(ZSampleBuffer& buffer, ZStream& stream, int32_t frameLimit) {
  using namespace kv::audio_internal;
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) ZException::Throw("Error allocating FLAC decoder.");
  // Has to be set before the decoder is initialised; libFLAC ignores it afterwards.
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  FlacDecodeState state;
  state.source = &stream;
  state.frameLimit = frameLimit;
  state.byteLimit = DecodedBytesLimit();
  // Measured before the decoder reads anything, and needed by DecodeMetadata for the first
  // allocation.
  state.sourceSize = BytesLeft(stream);
  if (FLAC__stream_decoder_init_stream(decoder.get(), DecodeRead, DecodeSeek, DecodeTell, DecodeLength, DecodeEof,
                                       DecodeWrite, DecodeMetadata, DecodeError,
                                       &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    ZException::Throw("Error initializing FLAC decoder.");
  bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  // Finishing checks the MD5 signature of everything decoded.
  bool finished = FLAC__stream_decoder_finish(decoder.get());
  decoder.reset();
  // The order decides which message the caller sees. A callback's abort also makes the decoder
  // report failure, so the kept exception and the limit are looked at before the general refusal.
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.overLimit) ZException::Throw("Out of memory.");

  int64_t frames = state.frames;
  // Catches a stream that was cut off between frames. A total of 0 is unknown and isn't compared,
  // and more frames than promised are accepted.
  bool shortStream = state.totalSamples != 0 && static_cast<uint64_t>(frames) < state.totalSamples;
  bool decoded = ran && finished && !state.damaged && !shortStream;
  // A complete stream below the lowest rate says why it is refused.
  if (decoded && state.sampleRate > 0 && state.sampleRate < 11000)
    throw ZExceptionFromFormatter(
        ZString(),
        ZFormatter("Could not load FLAC file. A sample rate of {0} Hz is not supported (the lowest is 11000 Hz).")
            .ArgUnsigned(state.sampleRate),
        0);
  // Damaged streams and formats outside the supported ranges share this message. The rate is
  // tested again because a rate of 0 passes the special case above.
  if (!decoded || state.bitsPerSample < 8 || state.bitsPerSample > 64 ||
      state.sampleRate < 11000 || state.sampleRate > 9999999 || state.channelCount < 1 || state.channelCount > 8)
    ZException::Throw("Could not load FLAC file.");

  if (!state.channels) ZException::Throw("Could not load FLAC file.");
  buffer.SetBitDepth(static_cast<int32_t>(state.bitsPerSample));
  // Uses the number of frames really decoded, not the total from STREAMINFO.
  state.channels->HandOver(buffer, static_cast<int32_t>(state.channelCount), state.frames, state.sampleRate);
}

namespace {

// Sets the encoder up for the buffer and starts the stream into state's destination;
// throws the encoder's refusal (channels, rate) before anything is written.
void StartFlacEncoder(const ZSampleBuffer& buffer, FLAC__StreamEncoder* e,
                      kv::audio_internal::FlacEncodeState& state) {
  using namespace kv::audio_internal;
  // Negative lengths and channel counts are treated as 0 before they are converted to unsigned.
  int32_t frames = std::max(buffer.Length(), 0);
  int32_t channels = std::max(buffer.ChannelCount(), 0);
  // Depths of 24 and above are written with 24 bits, all others with 16. SaveFlac makes the same
  // choice when it scales the samples, and the two must agree or the values won't fit the declared
  // depth.
  bool wide = buffer.BitDepth() >= 24;
  double rate = std::nearbyint(buffer.SampleRate());
  // Both comparisons are false for NaN, so it becomes 0 like a negative or too large rate; casting
  // such a value directly would be undefined.
  uint32_t rateValue = rate >= 0 && rate <= 4294967295.0 ? static_cast<uint32_t>(rate) : 0;
  // With verify on, libFLAC decodes its own output and compares it with the input, so an encoding
  // error surfaces as a failed call.
  bool ok = FLAC__stream_encoder_set_verify(e, true) && FLAC__stream_encoder_set_compression_level(e, 8) &&
            FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(channels)) &&
            FLAC__stream_encoder_set_bits_per_sample(e, wide ? 24 : 16) &&
            FLAC__stream_encoder_set_sample_rate(e, rateValue) &&
            FLAC__stream_encoder_set_total_samples_estimate(e, static_cast<FLAC__uint64>(frames));
  if (!ok) ZException::Throw("Error initializing FLAC encoder.");
  // Initialising checks the settings and then sends the stream header through EncodeWrite, so the
  // state needs its destination by now.
  FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(e, EncodeWrite, EncodeSeek, EncodeTell, EncodeMetadata, &state);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    ThrowWithName("Error initializing FLAC encoder.", FLAC__StreamEncoderInitStatusString[status]);
}

}  // namespace

// A trial start with the same setup as SaveFlac: the header goes to a memory stream and no samples
// are encoded. It throws what SaveFlac would throw for the format, before a real destination is
// involved.
void CheckFlacEncodable(const ZSampleBuffer& buffer) {
  using namespace kv::audio_internal;
  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
  if (!encoder) ZException::Throw("Error allocating FLAC encoder.");
  ZMemoryStream header;
  FlacEncodeState state;
  state.destination = &header;
  StartFlacEncoder(buffer, encoder.get(), state);
}

// Starts the stream, feeds it interleaved integers block by block, and finishes it. At each
// failure the destination's own exception takes precedence over libFLAC's state name.
void SaveFlac(const ZSampleBuffer& buffer, ZStream& destination) {
  using namespace kv::audio_internal;
  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
  if (!encoder) ZException::Throw("Error allocating FLAC encoder.");
  int32_t frames = std::max(buffer.Length(), 0);
  int32_t channels = std::max(buffer.ChannelCount(), 0);
  bool wide = buffer.BitDepth() >= 24;
  FLAC__StreamEncoder* e = encoder.get();
  FlacEncodeState state;
  state.destination = &destination;
  StartFlacEncoder(buffer, e, state);

  // The largest number of whole frames that fits into 4096 values: 2048 for stereo, 1365 for three
  // channels, which uses 4095. The inner maximum avoids a division by zero.
  int32_t block = std::max(4096 / std::max(channels, 1), 1);
  std::vector<FLAC__int32> scratch(4096);
  for (int32_t done = 0; done < frames;) {
    int32_t n = std::min(block, frames - done);
    for (int32_t f = 0; f < n; ++f)
      for (int32_t c = 0; c < channels; ++c) {
        float x = buffer.Channel(c)[done + f];
        // Samples of one frame lie side by side: in stereo, frame 1 of channel 0 goes to index 2.
        scratch[static_cast<size_t>(f) * channels + c] = wide ? FlacSample24(x) : FlacSample16(x);
      }
    // The count is in frames, not in single values.
    if (!FLAC__stream_encoder_process_interleaved(e, scratch.data(), static_cast<uint32_t>(n))) {
      if (state.failure) std::rethrow_exception(state.failure);
      ThrowWithName("Error encoding FLAC stream.", FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
    }
    done += n;
  }
  // Encodes what is left in libFLAC's last block and updates the header, so the destination isn't
  // complete before this call.
  if (!FLAC__stream_encoder_finish(e)) {
    if (state.failure) std::rethrow_exception(state.failure);
    ThrowWithName("Error finishing FLAC stream.", FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
  }
  // An exception kept by a callback is thrown even when finishing reports success, so lost data
  // doesn't pass as a saved file.
  if (state.failure) std::rethrow_exception(state.failure);
}

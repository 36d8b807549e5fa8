/*
 * Checks the FLAC and MP3 readers and the FLAC writer on streams held in memory. The FLAC round
 * trips fill a buffer with MakeSine, encode it with Flac and load the bytes back; EncodeRaw drives
 * libFLAC directly for other formats. Several failure cases give the target buffer a known format
 * first and then look at what is left: a failed LoadFlac must not touch it, while a failed LoadMp3
 * leaves it empty. The decoded-bytes limit is state shared between tests, so it is changed through
 * LimitScope.
 */
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using kv::audio_internal::FlacSample16;
using kv::audio_internal::FlacSample24;
using kvtest::ExpectThrow;
using kvtest::MemoryOf;

// Channel c runs at c + 1 times the base frequency, so swapped channels show up. Counting from i +
// 1 makes the first sample nonzero, and the 0.8 peak stays clear of the writer's clamping.
void MakeSine(ZSampleBuffer& b, int32_t channels, int32_t frames, double rate, int32_t bits) {
  b.SetFormat(channels, rate, frames, false);
  b.SetBitDepth(bits);
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t i = 0; i < frames; ++i)
      b.Channel(c)[i] = static_cast<float>(0.8 * std::sin(0.01 * (i + 1) * (c + 1)));
}

std::string Flac(const ZSampleBuffer& b) {
  ZMemoryStream out;
  SaveFlac(b, out);
  return {reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize())};
}

// The decoded-bytes limit for one test, restored afterwards.
struct LimitScope {
  // The old limit is read before the body replaces it. The destructor puts it back even when a
  // failed ASSERT returns from the test early.
  explicit LimitScope(int64_t bytes) : saved(DecodedBytesLimit()) { SetDecodedBytesLimit(bytes); }
  ~LimitScope() { SetDecodedBytesLimit(saved); }
  int64_t saved;
};

TEST(FlacWriter, ConvertsSamplesWithItsOwnScale) {
  // Full scale maps to 32765 or 8388605, and the fraction is cut towards zero: 0.5 * 32765 =
  // 16382.5 gives 16382, and -0.00001 * 8388605 = -83.9 gives -83. Values beyond the integer range
  // clamp to its ends, infinity included, and NaN becomes 0.
  struct Case {
    float x;
    int32_t at16, at24;
  } cases[] = {
      {1.0f, 32765, 8388605},   {2.0f, 32767, 8388607},      {-2.0f, -32768, -8388608}, {0.0f, 0, 0},
      {-1.0f, -32765, -8388605}, {0.5f, 16382, 4194302},     {-0.00001f, 0, -83},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},      {std::numeric_limits<float>::infinity(), 32767, 8388607},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlacSample16(c.x), c.at16) << c.x;
    EXPECT_EQ(FlacSample24(c.x), c.at24) << c.x;
  }
}

TEST(FlacCodec, RoundTripsAtSixteenAndTwentyFourBits) {
  struct Case {
    int32_t sourceBits, storedBits, channels;
  } cases[] = {{8, 16, 1}, {16, 16, 2}, {24, 24, 3}, {32, 24, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceBits);
    ZSampleBuffer in;
    MakeSine(in, c.channels, 5000, 44100.0, c.sourceBits);
    MemoryOf flac(Flac(in));
    ZSampleBuffer out;
    out.SetBitDepth(99);
    LoadFlac(out, flac, 2147483647);
    EXPECT_EQ(out.BitDepth(), c.storedBits);
    ASSERT_EQ(out.ChannelCount(), c.channels);
    ASSERT_EQ(out.Length(), 5000);
    EXPECT_EQ(out.SampleRate(), 44100.0);
    for (int32_t ch = 0; ch < c.channels; ++ch)
      for (int32_t i = 0; i < 5000; i += 97) {
        float x = in.Channel(ch)[i];
        int64_t stored = c.storedBits == 16 ? FlacSample16(x) : FlacSample24(x);
        // The stored integer is left-justified in 32 bits before scaling. The first sample of
        // channel 0 is 0.8 * sin(0.01), about 0.008; at 16 bits it is stored as 262, and 262 << 16
        // = 17170432 is what kScale32 multiplies.
        float expected =
            static_cast<float>(static_cast<double>(stored << (32 - c.storedBits)) * kv::audio_internal::kScale32);
        ASSERT_EQ(out.Channel(ch)[i], expected) << ch << " " << i;
      }
  }
}

TEST(FlacCodec, LoadKeepsNameAndReservedMemoryKind) {
  ZSampleBuffer in;
  MakeSine(in, 2, 3000, 48000.0, 16);
  MemoryOf flac(Flac(in));
  ZSampleBuffer out;
  out.SetName(ZString("pad"));
  out.SetReservedLength(1 << 16);
  LoadFlac(out, flac, 2147483647);
  EXPECT_EQ(out.Name().ToUtf8(), "pad");
  ASSERT_EQ(out.Length(), 3000);
  // Index 3000 is one past the last sample: the load must leave a zero there, even in memory
  // reserved for 65536 samples.
  EXPECT_EQ(out.Channel(1)[3000], 0.0f);
  out.Clear();  // frees reserved memory the way it was made
  MemoryOf again(Flac(in));
  LoadFlac(out, again, 2147483647);
  EXPECT_EQ(out.Channel(0)[3000], 0.0f);
}

// FLAC keeps the rate as a whole number. 44100.5 lies halfway, so it goes to the even 44100, where
// rounding up would give 44101. With no samples at all, the channel count must still survive.
TEST(FlacCodec, RateRoundsHalvesToEvenAndEmptyStreamsLoad) {
  ZSampleBuffer in;
  in.SetFormat(2, 44100.5, 0, false);
  MemoryOf flac(Flac(in));
  ZSampleBuffer out;
  LoadFlac(out, flac, 2147483647);
  EXPECT_EQ(out.SampleRate(), 44100.0);
  EXPECT_EQ(out.ChannelCount(), 2);
  EXPECT_EQ(out.Length(), 0);
}

TEST(FlacCodec, DamageFailsButATrailingTagLoads) {
  ZSampleBuffer in;
  MakeSine(in, 2, 48000, 48000.0, 16);
  std::string good = Flac(in);
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  std::string cut = good.substr(0, good.size() * 6 / 10);
  std::string tagged = good + "TAG" + std::string(125, 'x');
  for (const std::string* bad : {&flipped, &cut}) {
    MemoryOf stream(*bad);
    ZSampleBuffer out;
    // A known format to compare with afterwards: the load may commit its result only once the
    // whole stream has decoded.
    out.SetFormat(1, 8000.0, 3, true);
    ExpectThrow([&] { LoadFlac(out, stream, 2147483647); }, "Could not load FLAC file.", 0);
    EXPECT_EQ(out.Length(), 3);  // left as it was
    EXPECT_EQ(out.SampleRate(), 8000.0);
  }
  MemoryOf stream(tagged);
  ZSampleBuffer out;
  LoadFlac(out, stream, 2147483647);
  EXPECT_EQ(out.Length(), 48000);
}

TEST(FlacCodec, FrameAndByteLimits) {
  ZSampleBuffer in;
  MakeSine(in, 2, 20000, 48000.0, 16);
  std::string flac = Flac(in);
  ZSampleBuffer out;
  MemoryOf a(flac);
  ExpectThrow([&] { LoadFlac(out, a, 100); }, "Could not load FLAC file.", 0);
  // Two channels of 20000 four-byte floats take 160000 bytes, so this limit is one byte short.
  LimitScope limit(20000 * 2 * 4 - 1);
  MemoryOf b(flac);
  ExpectThrow([&] { LoadFlac(out, b, 2147483647); }, "Out of memory.", 0);
}

// A stream libFLAC writes itself, for formats the writer never makes.
std::string EncodeRaw(uint32_t rate, uint32_t bits, uint32_t channels) {
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_streamable_subset(e, false);
  FLAC__stream_encoder_set_channels(e, channels);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  ZMemoryStream out;
  auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                  void* data) {
    static_cast<ZMemoryStream*>(data)->Write(buffer, static_cast<int64_t>(bytes));
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  // With no seek callback libFLAC cannot return to the header, so the total sample count there
  // stays 0 (unknown) and the loader has to arrive at 1000 frames by decoding.
  EXPECT_EQ(FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &out),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  std::vector<FLAC__int32> samples(1000 * channels);
  // Values run from -3 to 3, which fits even 4-bit samples. The cast comes before the subtraction
  // because an unsigned 0 - 3 would wrap.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<FLAC__int32>(i % 7) - 3;
  FLAC__stream_encoder_process_interleaved(e, samples.data(), 1000);
  // 1000 frames do not fill a default block, so the audio reaches the stream only here, before its
  // bytes are copied out.
  FLAC__stream_encoder_finish(e);
  FLAC__stream_encoder_delete(e);
  return {reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize())};
}

TEST(FlacCodec, FormatsOutsideTheAcceptedRangesFail) {
  struct Case {
    uint32_t rate, bits, channels;
    const char* refusal;  // nullptr: loads
  } cases[] = {
      {8000, 16, 1, "Could not load FLAC file. A sample rate of 8000 Hz is not supported (the lowest is 11000 Hz)."},
      {48000, 4, 1, "Could not load FLAC file."},
      {11000, 16, 1, nullptr},
      {9999, 16, 2, "Could not load FLAC file. A sample rate of 9999 Hz is not supported (the lowest is 11000 Hz)."},
      {44100, 8, 8, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    MemoryOf in(EncodeRaw(c.rate, c.bits, c.channels));
    ZSampleBuffer out;
    if (!c.refusal) {
      LoadFlac(out, in, 2147483647);
      EXPECT_EQ(out.Length(), 1000);
      EXPECT_EQ(out.ChannelCount(), static_cast<int32_t>(c.channels));
      // The first sample is -3, left-justified: at 8 bits -3 * 2^24 = -50331648, at 16 bits -3 *
      // 2^16 = -196608.
      EXPECT_EQ(out.Channel(0)[0], static_cast<float>((-3.0 * (1 << (32 - c.bits))) * kv::audio_internal::kScale32));
    } else {
      out.SetFormat(1, 48000.0, 3, true);
      ExpectThrow([&] { LoadFlac(out, in, 2147483647); }, c.refusal, 0);
      EXPECT_EQ(out.Length(), 3);  // left as it was
      EXPECT_EQ(out.SampleRate(), 48000.0);
    }
  }
}

struct NoSeekStream : ZMemoryStream {
  void Seek(int64_t, int32_t) override { ZException::Throw("no seeking", 1); }
};
struct FailingStream : ZMemoryStream {
  FailingStream() {
    // The base class is named because a plain Write would reach the override below and throw.
    ZMemoryStream::Write(std::string(64, 'x').data(), 64);
    ZMemoryStream::Seek(0, 0);
  }
  void Write(const void*, int64_t) override { ZException::Throw("disk full", 256); }
  int64_t Read(void*, int64_t) override { ZException::Throw("read failed", 256); }
};

TEST(FlacCodec, DestinationsThatRefuseSeekingOrWriting) {
  ZSampleBuffer in;
  MakeSine(in, 1, 10000, 32000.0, 16);
  // A seek that fails leaves the stream's header unfinished: an error, not a stream
  // that merely lacks seeking (a file on a full disk fails its seeks too).
  NoSeekStream out;
  ExpectThrow([&] { SaveFlac(in, out); }, "no seeking", 1);
  ZSampleBuffer loaded;

  FailingStream failing;
  try {
    SaveFlac(in, failing);
    ADD_FAILURE() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8().rfind("Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_", 0), 0u)
        << e.message.ToUtf8();
  }
  ZSampleBuffer none;
  none.SetFormat(0, 48000.0, 10, false);
  ExpectThrow([&] { SaveFlac(none, out); },
              "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS", 0);
  // A source that throws hands its exception through to the caller.
  ExpectThrow([&] { LoadFlac(loaded, failing, 2147483647); }, "read failed", 256);
}

// ---- MP3 -----------------------------------------------------------------------------

std::string SeedMp3() { return kvaudiotest::ReadBytes(kvtest::SourceDir() + "/fuzz/corpus/mp3/sine_stereo.mp3"); }

TEST(Mp3Reader, DecodesFramesAndLeavesTheBitDepth) {
  std::string mp3 = SeedMp3();
  ASSERT_FALSE(mp3.empty());
  MemoryOf in(mp3);
  ZSampleBuffer b;
  b.SetBitDepth(12);
  LoadMp3(b, in);
  EXPECT_EQ(b.BitDepth(), 12);
  EXPECT_EQ(b.ChannelCount(), 2);
  EXPECT_EQ(b.SampleRate(), 44100.0);
  EXPECT_EQ(b.Length() % 1152, 0);
  EXPECT_GT(b.Length(), 0);
}

TEST(Mp3Reader, NothingDecodableFailsAndLeavesTheBufferCleared) {
  // No bytes at all, bytes without a frame sync, and a bare ID3v2 header. The length 10 is needed
  // because the literal's zeros would otherwise end the string after four characters.
  for (const std::string& bytes : {std::string(), std::string(5000, 'z'), std::string("ID3\x03\0\0\0\0\0\0", 10)}) {
    MemoryOf in(bytes);
    ZSampleBuffer b;
    b.SetFormat(1, 44100.0, 10, true);
    ExpectThrow([&] { LoadMp3(b, in); }, "Empty or incompatible mp3 file.", 0);
    EXPECT_EQ(b.Length(), 0);
  }
  // LoadMp3 divides the limit by 8, two channels of 4-byte floats, which allows 512 frames. The
  // first decoded frame of 1152 already passes that, so Output stops the decoder and the load
  // throws.
  LimitScope limit(4096);
  MemoryOf in(SeedMp3());
  ZSampleBuffer b;
  ExpectThrow([&] { LoadMp3(b, in); }, "Out of memory.", 0);
}

}  // namespace

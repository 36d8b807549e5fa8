// Files made by sox, flac and lame load as those tools decode them; FLAC we write
// passes the flac tool's test and decodes to the writer's integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "io/file_stream.h"
#include "tests/support/program_child.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kvaudiotest;
using kvtest::RunProgram;
namespace ai = kv::audio_internal;

// GTEST_SKIP returns from the function it is used in, so this belongs directly in a test body,
// before any work that needs the tools. The first missing tool ends the test.
#define REQUIRE_TOOLS(...)                                              \
  for (const char* tool : {__VA_ARGS__})                                \
    if (!kvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";

// Reads whole values in the host's byte order; the sox calls below ask for little-endian with -L,
// so the two must agree. Leftover bytes are dropped: 10 bytes give two floats.
template <typename T>
std::vector<T> RawValues(const std::string& path) {
  std::string bytes = ReadBytes(path);
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// The comparison is exact, with no tolerance. The count is checked first because it keeps the
// index f * channels + c inside expected. A failed ASSERT leaves only this helper, not the calling
// test.
void ExpectInterleaved(const ZSampleBuffer& b, const std::vector<float>& expected, int32_t channels) {
  ASSERT_EQ(b.ChannelCount(), channels);
  ASSERT_EQ(static_cast<size_t>(b.Length()) * channels, expected.size());
  for (int32_t f = 0; f < b.Length(); ++f)
    for (int32_t c = 0; c < channels; ++c)
      ASSERT_EQ(b.Channel(c)[f], expected[static_cast<size_t>(f) * channels + c]) << "frame " << f << " channel " << c;
}

// What the converter makes of a sample of `bits` that sox gives left-justified in 32 bits.
float FromJustified(int32_t w, int32_t bits) {
  // The arithmetic shift brings the sign along: for 16 bits, -131072 becomes -2.
  int32_t v = w >> (32 - bits);
  switch (bits) {
    case 8:
      // Adding 128 gives the unsigned byte and 127 is taken as its centre, so silence (v = 0)
      // becomes 1 * kScale8 and the range -128 to 127 becomes -127 to 128.
      return static_cast<float>(v + 128 - 127) * ai::kScale8;
    case 16:
      return static_cast<float>(v) * ai::kScale16;
    case 24:
      return static_cast<float>(v) * ai::kScale24;
    default:
      // A float holds 24 significant bits, too few for many 32-bit samples, so the scaling is done
      // in double and rounded at the cast.
      return static_cast<float>(static_cast<double>(v) * ai::kScale32);
  }
}

struct SoxCase {
  const char* file;
  std::vector<std::string> format;  // sox output options
  int32_t bits;
  bool floating;
  int32_t channels;
};

TEST(Interop, SoxWavAndAiffLoadBitExactly) {
  REQUIRE_TOOLS("sox");
  kvtest::TempDir dir;
  const SoxCase cases[] = {
      {"u8.wav", {"-b", "8"}, 8, false, 1},
      {"s16.wav", {"-b", "16"}, 16, false, 2},
      {"s24.wav", {"-b", "24"}, 24, false, 2},
      {"s32.wav", {"-b", "32"}, 32, false, 1},
      {"f32.wav", {"-e", "floating-point", "-b", "32"}, 32, true, 2},
      {"f64.wav", {"-e", "floating-point", "-b", "64"}, 64, true, 1},
      {"three.wav", {"-b", "16"}, 16, false, 3},
      {"s8.aiff", {"-b", "8"}, 8, false, 1},
      {"s16.aiff", {"-b", "16"}, 16, false, 2},
      {"s24.aiff", {"-b", "24"}, 24, false, 3},
      {"s32.aiff", {"-b", "32"}, 32, false, 2},
      {"f32.aifc", {"-e", "floating-point", "-b", "32"}, 32, true, 2},
      {"f64.aifc", {"-e", "floating-point", "-b", "64"}, 64, true, 1},
      {"s8.aifc", {"-b", "8"}, 8, false, 1},  // compression "NONE"
      {"s16.aifc", {"-b", "16"}, 16, false, 2},
      {"s24.aifc", {"-b", "24"}, 24, false, 1},
      {"s32.aifc", {"-b", "32"}, 32, false, 1},
  };
  for (const SoxCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = dir / c.file, raw = dir / "raw";
    std::vector<std::string> make = {"sox", "-n", "-r", "44100", "-c", std::to_string(c.channels)};
    make.insert(make.end(), c.format.begin(), c.format.end());
    // sox deals the tones out to the channels in turn, so neighbouring channels differ and a swap
    // would show.
    make.insert(make.end(), {file, "synth", "0.05", "sine", "440", "sine", "1000", "gain", "-1"});
    ASSERT_EQ(RunProgram(make), 0);
    std::vector<float> expected;
    if (c.floating) {
      ASSERT_EQ(RunProgram({"sox", file, "-t", "raw", "-e", "floating-point", "-b", std::to_string(c.bits), "-L", raw}), 0);
      if (c.bits == 32) {
        expected = RawValues<float>(raw);
      } else {
        for (double d : RawValues<double>(raw)) expected.push_back(static_cast<float>(d));
      }
    } else {
      // Every integer depth is read back as 32 bits, which sox fills from the top: a 16-bit 1
      // arrives as 65536. FromJustified then takes it down to the file's depth.
      ASSERT_EQ(RunProgram({"sox", file, "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", raw}), 0);
      for (int32_t w : RawValues<int32_t>(raw)) expected.push_back(FromJustified(w, c.bits));
    }
    ZSampleBuffer b;
    LoadAudioFile(b, ZString::FromUtf8(file));
    EXPECT_EQ(b.BitDepth(), c.bits);
    EXPECT_EQ(b.SampleRate(), 44100.0);
    ExpectInterleaved(b, expected, c.channels);
  }
}

TEST(Interop, FlacToolFilesLoadBitExactly) {
  REQUIRE_TOOLS("sox", "flac");
  kvtest::TempDir dir;
  struct Case {
    int32_t bits;
    std::vector<int32_t> channels;
  } cases[] = {{8, {1, 2, 6}}, {16, {1, 2, 3, 4, 5, 6, 7, 8}}, {24, {1, 2, 5}}};
  for (const Case& c : cases)
    for (int32_t channels : c.channels) {
      SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(channels) + " channels");
      std::string wav = dir / "in.wav", flac = dir / "in.flac", raw = dir / "raw";
      // 11000 Hz is the lowest rate the FLAC reader accepts, so this also tests that edge.
      ASSERT_EQ(RunProgram({"sox", "-n", "-r", "11000", "-b", std::to_string(c.bits), "-c", std::to_string(channels), wav,
                     "synth", "0.1", "sine", "300", "sine", "2000", "gain", "-2"}),
                0);
      // --channel-map=none has the tool take the channels as they come, whatever speaker layout
      // the WAV names.
      ASSERT_EQ(RunProgram({"flac", "-s", "-f", "--channel-map=none", "-o", flac, wav}), 0);
      ASSERT_EQ(RunProgram({"flac", "-d", "-c", "-s", "--force-raw-format", "--endian=little", "--sign=signed", flac}, raw), 0);
      std::vector<float> expected;
      std::string bytes = ReadBytes(raw);
      int32_t width = c.bits / 8;
      for (size_t at = 0; at + width <= bytes.size(); at += width) {
        uint32_t u = 0;
        // Going through uint8_t keeps a byte of 0x80 or more from spreading its sign over the
        // higher bits. The shift below then puts the sample's own sign on top: 16-bit bytes FE FF
        // give 0xFFFE, then 0xFFFE0000, which is -2 * 65536.
        for (int32_t k = 0; k < width; ++k) u |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
        int32_t justified = static_cast<int32_t>(u << (32 - c.bits));
        expected.push_back(static_cast<float>(static_cast<double>(justified) * ai::kScale32));
      }
      ZSampleBuffer b;
      LoadAudioFile(b, ZString::FromUtf8(flac));
      EXPECT_EQ(b.BitDepth(), c.bits);
      EXPECT_EQ(b.SampleRate(), 11000.0);
      ExpectInterleaved(b, expected, channels);
    }
}

TEST(Interop, FlacToolFilesBelowTheLowestRateSayWhy) {
  REQUIRE_TOOLS("sox", "flac");
  kvtest::TempDir dir;
  std::string wav = dir / "in.wav", flac = dir / "in.flac";
  ASSERT_EQ(RunProgram({"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", wav, "synth", "0.1", "sine", "300"}), 0);
  ASSERT_EQ(RunProgram({"flac", "-s", "-f", "-o", flac, wav}), 0);
  ZSampleBuffer b;
  kvtest::ExpectThrow([&] { LoadAudioFile(b, ZString::FromUtf8(flac)); },
                      "Could not load FLAC file. A sample rate of 8000 Hz is not supported (the lowest is 11000 Hz).",
                      0);
}

TEST(Interop, OurFlacPassesTheFlacToolAndDecodesToOurIntegers) {
  REQUIRE_TOOLS("flac");
  kvtest::TempDir dir;
  for (int32_t bits : {16, 24})
    for (int32_t channels : {1, 3}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
      ZSampleBuffer b;
      const int32_t frames = 9000;
      b.SetFormat(channels, 48000.0, frames, false);
      b.SetBitDepth(bits);
      // The phase c gives each channel its own starting value, and the 0.99 peak keeps samples off
      // the writer's clamp, which the expected value below does not model.
      for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i)
          b.Channel(c)[i] = static_cast<float>(0.99 * std::sin(0.003 * i * (c + 1) + c));
      std::string flac = dir / "ours.flac", raw = dir / "raw";
      {
        // The inner block destroys the stream before the flac tool opens the file, so the tool
        // does not read it while it is still being written.
        ZFileStream out(ZString::FromUtf8(flac), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
        SaveFlac(b, out);
      }
      EXPECT_EQ(RunProgram({"flac", "-t", "-s", flac}), 0);
      ASSERT_EQ(RunProgram({"flac", "-d", "-c", "-s", "--force-raw-format", "--endian=little", "--sign=signed", flac}, raw), 0);
      std::string bytes = ReadBytes(raw);
      int32_t width = bits / 8;
      ASSERT_EQ(bytes.size(), static_cast<size_t>(frames) * channels * width);
      for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c) {
          size_t at = (static_cast<size_t>(f) * channels + c) * width;
          uint32_t u = 0;
          for (int32_t k = 0; k < width; ++k)
            u |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
          // Shifting up and back down extends the sign: 24-bit 0xFFFFFE becomes 0xFFFFFE00 and
          // then -2.
          int32_t v = static_cast<int32_t>(u << (32 - bits)) >> (32 - bits);
          float x = b.Channel(c)[f];
          // The writer's scaling is written out here, with truncation towards zero: 0.5 at 16 bits
          // gives 16382. The 24-bit product is taken in double because a float product would be
          // rounded to 24 significant bits before the cut.
          int32_t expected = bits == 16 ? static_cast<int32_t>(x * 32765.0f) : static_cast<int32_t>(x * 8388605.0);
          ASSERT_EQ(v, expected) << f << " " << c;
        }
    }
}

TEST(Interop, LameMp3MatchesMpg123) {
  REQUIRE_TOOLS("sox", "lame", "mpg123");
  kvtest::TempDir dir;
  struct Case {
    const char* name;
    int32_t channels;
    std::vector<std::string> synth;
  } cases[] = {{"sine stereo", 2, {"sine", "440", "sine", "3000", "gain", "-6"}},
               {"clipped sine mono", 1, {"sine", "440", "gain", "6"}}};  // decodes beyond full scale
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wav = dir / "in.wav", mp3 = dir / "in.mp3", raw = dir / "raw";
    std::vector<std::string> make = {"sox", "-n", "-r", "44100", "-b", "16", "-c", std::to_string(c.channels), wav,
                                     "synth", "1"};
    make.insert(make.end(), c.synth.begin(), c.synth.end());
    ASSERT_EQ(RunProgram(make), 0);
    // -t leaves out lame's info frame, and --no-gapless below keeps the encoder's delay and
    // padding. Without both, the two decoders could disagree on the frame count checked later.
    ASSERT_EQ(RunProgram({"lame", "-t", "--quiet", wav, mp3}), 0);
    ASSERT_EQ(RunProgram({"mpg123", "--no-gapless", "-q", "-e", "f32", "-s", mp3}, raw), 0);
    std::vector<float> expected = RawValues<float>(raw);
    ZSampleBuffer b;
    b.SetBitDepth(16);
    LoadAudioFile(b, ZString::FromUtf8(mp3));
    ASSERT_EQ(b.ChannelCount(), c.channels);
    ASSERT_EQ(static_cast<size_t>(b.Length()) * c.channels, expected.size());
    float peak = 0, theirPeak = 0;
    for (int32_t f = 0; f < b.Length(); ++f)
      for (int32_t ch = 0; ch < c.channels; ++ch) {
        float ours = b.Channel(ch)[f];
        peak = std::max(peak, std::fabs(ours));
        float theirs = expected[static_cast<size_t>(f) * c.channels + ch];
        theirPeak = std::max(theirPeak, std::fabs(theirs));
        // The reader clamps to full scale but mpg123's floats may go past it, so theirs is clamped
        // too, after its true peak has been recorded for the check at the end.
        theirs = std::clamp(theirs, -1.0f, 1.0f);
        // Two decoders round differently; 1e-5 is about a third of one 16-bit step (1 / 32768 =
        // 0.0000305).
        ASSERT_NEAR(ours, theirs, 1e-5f) << f << " " << ch;
      }
    EXPECT_LE(peak, 1.0f);
    // When the other decoder went beyond full scale, ours must touch exactly 1.0, which shows that
    // the clamp ran.
    if (theirPeak > 1.0f) {
      EXPECT_EQ(peak, 1.0f);
    }
  }
}

}  // namespace

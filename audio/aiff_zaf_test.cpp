#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio_file.h"
#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "tests/support/stream_helpers.h"

namespace {

using namespace kvaudiotest;
using kvtest::ExpectThrow;
using kvtest::MemoryOf;

std::string Be16s(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) Be(s, static_cast<uint16_t>(v), 2);
  return s;
}

std::string Aiff(int channels, int bits, double rate, const std::string& samples) {
  return Form("AIFF", Chunk("COMM", CommData(channels, 0, bits, rate), true) + Chunk("SSND", SsndData(samples), true));
}

std::string Aifc(const std::string& compression, int channels, int bits, const std::string& samples) {
  return Form("AIFC", Chunk("FVER", std::string("\xA2\x80\x51\x40", 4), true) +
                          Chunk("COMM", CommData(channels, 0, bits, 44100, compression), true) +
                          Chunk("SSND", SsndData(samples), true));
}

TEST(AiffReader, RefusesBrokenFilesWithTheirMessages) {
  std::string comm = Chunk("COMM", CommData(1, 0, 16, 8000), true);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
    int32_t code;
  } cases[] = {
      {"not FORM", "RIFF" + std::string(8, '\0'), "Invalid file contents. The stream is not an AIFF standard file.",
       256},
      {"not AIFF", Form("WAVE", ""), "Invalid file contents. The stream is not an AIFF standard file.", 256},
      {"negative length", Form("AIFF", std::string("COMM\x80\0\0\0", 8)), "Invalid file contents. The file format seems to be broken.",
       256},
      {"no sound data", Form("AIFF", comm), "Could not read the required data from stream.", 256},
      {"cut header", "FORM\0\0", "Could not read the required data from stream.", 256},
      {"sound before common", Form("AIFF", Chunk("SSND", SsndData(Be16s({1})), true) + comm),
       "Invalid file contents. Could not load AIFF samples.", 256},
      {"offset past the chunk", Form("AIFF", comm + Chunk("SSND", SsndData("", 0), true, 4)),
       "Invalid file contents. Could not load AIFF samples.", 256},
      {"no channels", Aiff(0, 16, 8000, Be16s({1})), "Invalid file contents. Could not load AIFF samples.", 256},
      // More sound data declared than the file holds: refused before anything is allocated.
      {"declared past the end", Form("AIFF", comm + Chunk("SSND", SsndData(Be16s({1})), true, 0x7FFFFFF0)),
       "Invalid file contents. Could not load AIFF samples.", 256},
      {"12-bit samples", Aiff(1, 12, 8000, Be16s({1, 2})), "Invalid source bitrate.", 0},
      {"0-bit samples", Aiff(1, 0, 8000, Be16s({1, 2})), "Invalid source bitrate.", 0},
      {"-8-bit samples", Aiff(1, -8, 8000, Be16s({1, 2})), "Invalid source bitrate.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOf in(c.bytes);
    ZSampleBuffer b;
    ExpectThrow([&] { LoadAiff(b, in); }, c.message, c.code);
  }
}

TEST(AiffReader, ReadsBigAndLittleEndianSamples) {
  ZSampleBuffer b;
  MemoryOf big(Aiff(2, 16, 44100, Be16s({32767, -32767, 100, 0})));
  LoadAiff(b, big);
  ASSERT_EQ(b.ChannelCount(), 2);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(b.Channel(0)[0], 1.0f);
  EXPECT_EQ(b.Channel(1)[0], -1.0f);
  EXPECT_EQ(b.Channel(0)[1], 100.0f * kv::audio_internal::kScale16);
  EXPECT_EQ(b.BitDepth(), 16);
  EXPECT_FALSE(b.IsFloatSource());

  std::string little;
  for (int v : {32767, -32767}) Le(little, static_cast<uint16_t>(v), 2);
  MemoryOf sowt(Aifc("sowt", 1, 16, little));
  LoadAiff(b, sowt);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(b.Channel(0)[0], 1.0f);
  EXPECT_EQ(b.Channel(0)[1], -1.0f);
}

TEST(AiffReader, EightBitSignedAndRaw) {
  ZSampleBuffer b;
  MemoryOf in(Aiff(1, 8, 8000, std::string("\x00\x7F\x80", 3)));
  LoadAiff(b, in);
  ASSERT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Channel(0)[0], 0.007874016f);  // signed silence reads as +1/127
  EXPECT_EQ(b.Channel(0)[1], 128.0f * 0.007874016f);
  EXPECT_EQ(b.Channel(0)[2], -1.0f);
  MemoryOf raw(Aifc("raw ", 1, 8, std::string("\x7F", 1)));
  LoadAiff(b, raw);
  EXPECT_EQ(b.Channel(0)[0], 0.0f);
}

TEST(AiffReader, FloatsOnlyForFloatCompressionTypes) {
  // Quiet positive 32-bit integers stay integers (no guessing from exponent bits).
  std::string ints;
  Be(ints, 1000, 4);
  Be(ints, 65536, 4);
  ZSampleBuffer b;
  MemoryOf plain(Aiff(1, 32, 8000, ints));
  LoadAiff(b, plain);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(b.Channel(0)[0], static_cast<float>(1000 * kv::audio_internal::kScale32));
  EXPECT_EQ(b.Channel(0)[1], static_cast<float>(65536 * kv::audio_internal::kScale32));

  float f = 0.5f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (const char* type : {"fl32", "FL32"}) {
    std::string s;
    Be(s, bits, 4);
    MemoryOf in(Aifc(type, 1, 32, s));
    LoadAiff(b, in);
    EXPECT_EQ(b.Channel(0)[0], 0.5f) << type;
  }
  double d = -0.25;
  uint64_t dbits;
  std::memcpy(&dbits, &d, 8);
  for (const char* type : {"fl64", "FL64"}) {
    std::string s;
    Be(s, dbits, 8);
    MemoryOf in(Aifc(type, 1, 64, s));
    LoadAiff(b, in);
    EXPECT_EQ(b.Channel(0)[0], -0.25f) << type;
  }
  // "fl32" in a plain AIFF file is not a compression type.
  std::string s;
  Be(s, bits, 4);
  MemoryOf aiff(Form("AIFF", Chunk("COMM", CommData(1, 0, 32, 8000) + "fl32", true) + Chunk("SSND", SsndData(s), true)));
  LoadAiff(b, aiff);
  EXPECT_EQ(b.Channel(0)[0], static_cast<float>(bits * kv::audio_internal::kScale32));
}

TEST(AiffReader, RatesRoundAndPadBytesMayBeMissing) {
  struct Case {
    double rate;
    double expected;
  } cases[] = {{44100.5, 44101.0}, {0.0, 0.0}, {22050.25, 22050.0}, {96000.0, 96000.0}};
  for (const Case& c : cases) {
    ZSampleBuffer b;
    MemoryOf in(Aiff(1, 16, c.rate, Be16s({1})));
    LoadAiff(b, in);
    EXPECT_EQ(b.SampleRate(), c.expected) << c.rate;
  }
  // An odd chunk without its pad byte, then the common chunk right after it.
  std::string body = "ANNO" + std::string("\0\0\0\x03", 4) + "abc" + Chunk("COMM", CommData(1, 0, 16, 8000), true) +
                     Chunk("SSND", SsndData(Be16s({7}), 2), true);
  MemoryOf in(Form("AIFF", body));
  ZSampleBuffer b;
  LoadAiff(b, in);
  ASSERT_EQ(b.Length(), 1);
  EXPECT_EQ(b.Channel(0)[0], 7.0f * kv::audio_internal::kScale16);
}

// ---- ZAF -----------------------------------------------------------------------------

std::string ZafSamples(std::initializer_list<int64_t> values) {
  std::string s;
  for (int64_t v : values) Le(s, static_cast<uint32_t>(v), 4);
  return s;
}

TEST(ZafReader, ScalesByThePeakChannelAfterChannel) {
  MemoryOf in(ZafHeader(44100, 2, 2, 1.0f) + ZafSamples({2147483647, -2147483648LL, 0, 1073741824}) + "extra");
  ZSampleBuffer b;
  b.LoadZaf(in);
  ASSERT_EQ(b.ChannelCount(), 2);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(b.Channel(0)[0], 1.0f);
  EXPECT_EQ(b.Channel(0)[1], -1.0f);
  EXPECT_EQ(b.Channel(1)[0], 0.0f);
  EXPECT_EQ(b.Channel(1)[1], static_cast<float>(1073741824.0 / 2147483647.0));
  EXPECT_EQ(b.Peak(), 1.0f);
  EXPECT_EQ(b.BitDepth(), 32);
  EXPECT_EQ(b.SampleRate(), 44100.0);
  EXPECT_EQ(in.GetPosition(), 60 + 16);

  MemoryOf silent(ZafHeader(8000, 1, 3, 0.0f) + ZafSamples({5, 6, 7}));
  b.LoadZaf(silent);
  EXPECT_EQ(b.Channel(0)[2], 0.0f);
}

TEST(ZafReader, RefusesBrokenFilesWithTheirMessages) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"59 bytes", ZafHeader(8000, 1, 1, 1.0f).substr(0, 59), "No ZAF header found."},
      {"magic", ZafHeader(8000, 1, 1, 1.0f, "ZAF2") + ZafSamples({1}), "Invalid ZAF header."},
      {"no channels", ZafHeader(8000, 0, 1, 1.0f), "Invalid ZAF header."},
      {"no frames", ZafHeader(8000, 1, 0, 1.0f), "Invalid ZAF header."},
      {"no rate", ZafHeader(0, 1, 1, 1.0f), "Invalid ZAF header."},
      {"cut samples", ZafHeader(8000, 2, 2, 1.0f) + ZafSamples({1, 2, 3}) + "x", "Could not load samples."},
      // Declares 8 GiB of samples in a file of 64 bytes: refused before allocating.
      {"declared past the end", ZafHeader(8000, 2, 0x7FFFFFFF, 1.0f) + ZafSamples({1}), "Could not load samples."},
      // The declared byte count does not even fit in 63 bits.
      {"declared beyond 64 bits", ZafHeader(8000, 0x7FFFFFFF, 0x7FFFFFFF, 1.0f) + ZafSamples({1}),
       "Could not load samples."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOf in(c.bytes);
    ZSampleBuffer b;
    ExpectThrow([&] { b.LoadZaf(in); }, (std::string("Invalid file contents. ") + c.message).c_str(), 256);
  }
}

}  // namespace

/*
 * Builds small AIFF, AIFC and ZAF files as strings and checks the samples loaded from them, or the
 * message and code of the exception. The helpers nest: sample bytes go into chunks, chunks into a
 * form, and MemoryOf offers the result to the loader as a stream. One test takes seed files from
 * the source tree instead. Several tests load twice into the same buffer, so they also show that a
 * load replaces what was there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kvaudiotest;
using kvtest::ExpectThrow;
using kvtest::MemoryOf;

std::string Be16s(std::initializer_list<int> values) {
  std::string s;
  // The cast keeps the two's complement bits: -32767 is written as 80 01.
  for (int v : values) Be(s, static_cast<uint16_t>(v), 2);
  return s;
}

// LoadAiff does not use the frame count of the common chunk, so 0 will do there; the length
// follows from the sound data.
std::string Aiff(int channels, int bits, double rate, const std::string& samples) {
  return Form("AIFF", Chunk("COMM", CommData(channels, 0, bits, rate), true) + Chunk("SSND", SsndData(samples), true));
}

// The leading FVER chunk is one LoadAiff has no branch for, so each file built here also runs the
// skipping of unknown chunks.
std::string Aifc(const std::string& compression, int channels, int bits, const std::string& samples) {
  return Form("AIFC", Chunk("FVER", std::string("\xA2\x80\x51\x40", 4), true) +
                          Chunk("COMM", CommData(channels, 0, bits, 44100, compression), true) +
                          Chunk("SSND", SsndData(samples), true));
}

// Each case spoils one thing in an otherwise plausible file. The length 80 00 00 00 turns negative
// as a signed number, and a sound chunk declared 4 bytes long leaves 4 - 0 - 8 = -4 bytes for
// samples.
TEST(AiffReader, RefusesBrokenFilesWithTheirMessages) {
  // A valid mono, 16-bit common chunk, shared so that those cases fail for their sound chunk or
  // the lack of one.
  std::string comm = Chunk("COMM", CommData(1, 0, 16, 8000), true);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
    // 256 goes with the refused contents and short reads, 0 with the bit depth message, which
    // LoadAiff throws through ZException::Throw itself.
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
    // A fresh buffer for each case, so no format set by an earlier file is left in it.
    ZSampleBuffer b;
    ExpectThrow([&] { LoadAiff(b, in); }, c.message, c.code);
  }
}

TEST(AiffReader, ReadsBigAndLittleEndianSamples) {
  ZSampleBuffer b;
  // Four values in two channels make two frames: 32767 and -32767, then 100 and 0.
  MemoryOf big(Aiff(2, 16, 44100, Be16s({32767, -32767, 100, 0})));
  LoadAiff(b, big);
  ASSERT_EQ(b.ChannelCount(), 2);
  ASSERT_EQ(b.Length(), 2);
  // Full scale is 32767, not 32768, so both extremes used here come out as exactly 1 and -1.
  EXPECT_EQ(b.Channel(0)[0], 1.0f);
  EXPECT_EQ(b.Channel(1)[0], -1.0f);
  EXPECT_EQ(b.Channel(0)[1], 100.0f * kv::audio_internal::kScale16);
  EXPECT_EQ(b.BitDepth(), 16);
  EXPECT_FALSE(b.IsFloatSource());

  std::string little;
  // The same extremes with the low byte first; they read as 1 and -1 only if the loader leaves the
  // byte order of "sowt" alone.
  for (int v : {32767, -32767}) Le(little, static_cast<uint16_t>(v), 2);
  MemoryOf sowt(Aifc("sowt", 1, 16, little));
  LoadAiff(b, sowt);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(b.Channel(0)[0], 1.0f);
  EXPECT_EQ(b.Channel(0)[1], -1.0f);
}

TEST(AiffReader, EightBitSignedAndRaw) {
  ZSampleBuffer b;
  // The length is given because the data starts with a zero byte, which would otherwise end the
  // string at once.
  MemoryOf in(Aiff(1, 8, 8000, std::string("\x00\x7F\x80", 3)));
  LoadAiff(b, in);
  ASSERT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Channel(0)[0], 0.007874016f);  // signed silence reads as +1/127
  // 0x7F is flipped to 0xFF = 255, which lies 128 steps above the centre of 127, so the sample is
  // slightly above 1.
  EXPECT_EQ(b.Channel(0)[1], 128.0f * 0.007874016f);
  EXPECT_EQ(b.Channel(0)[2], -1.0f);
  // Taken without the flip: 0x7F is 127, the centre, and reads as exact silence.
  MemoryOf raw(Aifc("raw ", 1, 8, std::string("\x7F", 1)));
  LoadAiff(b, raw);
  EXPECT_EQ(b.Channel(0)[0], 0.0f);
}

TEST(AiffReader, FloatsOnlyForFloatCompressionTypes) {
  // Quiet positive 32-bit integers stay integers (no guessing from exponent bits).
  std::string ints;
  // Both values go into a plain AIFF file, which names no compression type, so they have to be
  // scaled as integers.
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
  // Copies the bit pattern, so that Be can write the float as an ordinary integer, high byte
  // first.
  std::memcpy(&bits, &f, 4);
  for (const char* type : {"fl32", "FL32"}) {
    std::string s;
    Be(s, bits, 4);
    MemoryOf in(Aifc(type, 1, 32, s));
    LoadAiff(b, in);
    EXPECT_EQ(b.Channel(0)[0], 0.5f) << type;
  }
  // Like 0.5, -0.25 is a power of two in size and fits float and double exactly, so the comparison
  // needs no tolerance.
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
  // The bits of 0.5f are 0x3F000000, so the expected sample is the integer 1056964608 times the
  // scale and not 0.5. The type is ignored because the form is AIFF and not AIFC.
  Be(s, bits, 4);
  MemoryOf aiff(Form("AIFF", Chunk("COMM", CommData(1, 0, 32, 8000) + "fl32", true) + Chunk("SSND", SsndData(s), true)));
  LoadAiff(b, aiff);
  EXPECT_EQ(b.Channel(0)[0], static_cast<float>(bits * kv::audio_internal::kScale32));
}

// Every AIFC compression either decodes to its samples or is refused: u-law, A-law and
// little-endian 24-bit read as PCM would be noise or far too quiet.
TEST(AiffReader, AifcCompressionsDecodeOrAreRefused) {
  namespace ai = kv::audio_internal;
  // Takes ints so that bytes above 0x7F can be listed without casts; appending one by one keeps
  // zero bytes.
  auto bytes = [](std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
  };
  std::string f32, f64, sowt16;
  float half = 0.5f;
  uint32_t halfBits;
  std::memcpy(&halfBits, &half, 4);
  Be(f32, halfBits, 4);
  // 1000.0 is expected back as 100.0f, so the second value checks that outsized floats are limited
  // on loading.
  for (double d : {-0.25, 1000.0}) {
    uint64_t w;
    std::memcpy(&w, &d, 8);
    Be(f64, w, 8);
  }
  for (int v : {32767, -32767, 100}) Le(sowt16, static_cast<uint16_t>(v), 2);
  const char* refused = "Invalid file contents. Invalid AIFC file compression type contents.";
  struct Case {
    const char* type;
    int bits;
    // Raw file bytes in the order of the type: for "in24" FF FF FE is -2, while for "sowt" with 24
    // bits 01 00 00 is 1.
    std::string samples;
    std::vector<float> expected;  // empty: refused
  } cases[] = {
      {"NONE", 16, Be16s({32767, -32767, 100}), {1.0f, -1.0f, 100 * ai::kScale16}},
      {"NONE", 8, bytes({0x00, 0x7F, 0x80}), {ai::kScale8, 128 * ai::kScale8, -1.0f}},
      {"twos", 16, Be16s({-32767, 5}), {-1.0f, 5 * ai::kScale16}},
      {"in24", 24, bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), {8388607 * ai::kScale24, -2 * ai::kScale24}},
      {"in32", 32, bytes({0x40, 0, 0, 0}), {static_cast<float>(1073741824 * ai::kScale32)}},
      {"sowt", 16, sowt16, {1.0f, -1.0f, 100 * ai::kScale16}},
      {"sowt", 24, bytes({0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}), {ai::kScale24, -ai::kScale24}},
      {"raw ", 8, bytes({0x7F, 0xFF, 0x00}), {0.0f, 128 * ai::kScale8, -1.0f}},
      {"fl32", 32, f32, {0.5f}},
      {"fl64", 64, f64, {-0.25f, 100.0f}},
      // Writers put 8 or 16 bits beside u-law and A-law.
      {"ulaw", 8, bytes({0x80, 0x00, 0xFF, 0x7F}), {}},
      {"alaw", 16, bytes({0xD5, 0x55, 0x80, 0x00}), {}},
      {"ULAW", 16, bytes({0x80, 0x00}), {}},
      {"42n1", 24, bytes({0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}), {}},
      {"ima4", 16, std::string(34, '\x11'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", " + std::to_string(c.bits) + " bits");
    MemoryOf in(Aifc(c.type, 1, c.bits, c.samples));
    ZSampleBuffer b;
    // The refusal comes at the common chunk, before any sound data is read, so the samples of
    // these cases play no part in it.
    if (c.expected.empty()) {
      ExpectThrow([&] { LoadAiff(b, in); }, refused, 256);
      continue;
    }
    LoadAiff(b, in);
    EXPECT_EQ(b.BitDepth(), c.bits);
    // Compares the whole channel, so a missing or surplus sample fails as well as a wrong one.
    EXPECT_EQ(ChannelValues(b, 0), c.expected);
  }
  // An AIFC common chunk too short to hold a compression type reads as big-endian PCM.
  MemoryOf shortCommon(Form("AIFC", Chunk("COMM", CommData(1, 0, 16, 8000), true) +
                                        Chunk("SSND", SsndData(Be16s({32767, 7})), true)));
  // The common chunk of the file above ends before the type, so the four bytes read in its place
  // are the name of the next chunk, SSND. They match no known type, the byte order stays
  // big-endian, and the loader steps back over them.
  ZSampleBuffer b;
  LoadAiff(b, shortCommon);
  EXPECT_EQ(ChannelValues(b, 0), (std::vector<float>{1.0f, 7 * ai::kScale16}));
}

// The fuzz seeds of these compressions reach the decoding or the refusal.
TEST(AiffReader, CompressionSeedsReachTheirPaths) {
  struct Case {
    const char* file;
    int32_t channels;  // 0: refused
  } cases[] = {{"sowt_stereo.aifc", 2}, {"raw_mono.aifc", 1}, {"in24_mono.aifc", 1},
               {"42n1_mono.aifc", 0},   {"ulaw_mono.aifc", 0}, {"alaw_stereo.aifc", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Read from the source tree, so the test needs the seed files there when it runs.
    MemoryOf in(ReadBytes(kvtest::SourceDir() + "/fuzz/corpus/aiff/" + c.file));
    ZSampleBuffer b;
    if (c.channels == 0) {
      ExpectThrow([&] { LoadAiff(b, in); }, "Invalid file contents. Invalid AIFC file compression type contents.", 256);
      continue;
    }
    LoadAiff(b, in);
    EXPECT_EQ(b.ChannelCount(), c.channels);
    // The seeds that decode share one shape: 32 frames at 8000 Hz, whatever their channel count.
    EXPECT_EQ(b.Length(), 32);
    EXPECT_EQ(b.SampleRate(), 8000.0);
  }
}

TEST(AiffReader, RatesRoundAndPadBytesMayBeMissing) {
  struct Case {
    double rate;
    // std::round takes halves away from zero, so 44100.5 becomes 44101, while 22050.25 drops to
    // 22050.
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
  // After the 3 bytes "abc" the loader looks for a pad byte and finds the C of COMM. As it is not
  // zero, it steps back one byte and reads the chunk name whole.
  MemoryOf in(Form("AIFF", body));
  ZSampleBuffer b;
  LoadAiff(b, in);
  ASSERT_EQ(b.Length(), 1);
  EXPECT_EQ(b.Channel(0)[0], 7.0f * kv::audio_internal::kScale16);
}

// ---- ZAF -----------------------------------------------------------------------------

std::string ZafSamples(std::initializer_list<int64_t> values) {
  std::string s;
  // The values come in as 64-bit numbers and keep their low 32 bits: -2147483648 is written as 00
  // 00 00 80.
  for (int64_t v : values) Le(s, static_cast<uint32_t>(v), 4);
  return s;
}

TEST(ZafReader, ScalesByThePeakChannelAfterChannel) {
  // Samples are stored one channel after the other: the first two values belong to channel 0, the
  // last two to channel 1. The trailing text must stay unread.
  MemoryOf in(ZafHeader(44100, 2, 2, 1.0f) + ZafSamples({2147483647, -2147483648LL, 0, 1073741824}) + "extra");
  ZSampleBuffer b;
  b.LoadZaf(in);
  ASSERT_EQ(b.ChannelCount(), 2);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(b.Channel(0)[0], 1.0f);
  // The quotient -2147483648 / 2147483647 is a hair below -1, but the nearest float is -1 itself.
  EXPECT_EQ(b.Channel(0)[1], -1.0f);
  EXPECT_EQ(b.Channel(1)[0], 0.0f);
  EXPECT_EQ(b.Channel(1)[1], static_cast<float>(1073741824.0 / 2147483647.0));
  EXPECT_EQ(b.Peak(), 1.0f);
  EXPECT_EQ(b.BitDepth(), 32);
  EXPECT_EQ(b.SampleRate(), 44100.0);
  // 60 bytes of header and four samples of 4 bytes each; the stream stops right before "extra".
  EXPECT_EQ(in.GetPosition(), 60 + 16);

  // The samples are scaled by the peak in the header, so with a peak of 0 even the stored 7 reads
  // as 0.
  MemoryOf silent(ZafHeader(8000, 1, 3, 0.0f) + ZafSamples({5, 6, 7}));
  b.LoadZaf(silent);
  EXPECT_EQ(b.Channel(0)[2], 0.0f);
}

TEST(ZafReader, RefusesBrokenFilesWithTheirMessages) {
  // The first case is one byte short of the 60-byte header; "cut samples" brings 13 of the 16
  // bytes it declares.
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
    // The joined message is a temporary, which lives until the full expression ends, so the
    // pointer from c_str() holds for the whole call.
    ExpectThrow([&] { b.LoadZaf(in); }, (std::string("Invalid file contents. ") + c.message).c_str(), 256);
  }
}

}  // namespace

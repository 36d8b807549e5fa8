/*
 * Feeds WAV bytes built in memory to the sample reader, ZSampleBuffer::ReadWav, and to the pass
 * that collects the other chunks, ZWaveChunks::Read, and checks the results or the exact error.
 * Files are put together from small builders such as Chunk, Riff and FmtData; a chunk header is
 * written by hand where its length must be false or its end cut off. The last test joins both
 * passes through LoadWavFile, which needs a real file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "audio/wave_chunks.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kvaudiotest;
using kvtest::ExpectThrow;
using kvtest::MemoryOf;

// The cast to uint16_t turns a negative sample into two's complement before it is written: -32767
// becomes 0x8001, stored as the bytes 01 80.
std::string Pcm16(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) Le(s, static_cast<uint16_t>(v), 2);
  return s;
}

const std::string kFmt16 = Chunk("fmt ", FmtData(1, 1, 44100, 16));

TEST(WavReader, RefusesBrokenHeadersWithTheirMessages) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"short header", "RIFF\0\0\0\0WAV", "No WAVe header found."},
      {"RIFX", "RIFX" + Le32(4) + "WAVE", "The stream is not a RIFF standard file."},
      {"not WAVE", "RIFF" + Le32(4) + "AVI ", "Note a WAVe file."},
      {"no chunks", Riff(""), "No data chunk found."},
      {"half an identifier", Riff("fm"), "No chunk identifier found."},
      {"data before format", Riff(Chunk("data", Pcm16({1})) + kFmt16), "No format chunk found."},
      {"cut format", Riff("fmt " + Le32(16) + "\x01\x00"), "No format chunk found."},
      {"cut extension", Riff("fmt " + Le32(40) + FmtData(1, 1, 8000, 16).replace(0, 2, "\xFE\xFF")),
       "No format chunk found."},
      {"format tag 2", Riff(Chunk("fmt ", FmtData(2, 1, 8000, 16)) + Chunk("data", "xx")),
       "Invalid WAVe file format tag contents."},
      {"extensible sub-format 2", Riff(Chunk("fmt ", FmtData(1, 1, 8000, 16, 2)) + Chunk("data", "xx")),
       "Invalid WAVe file format tag contents."},
      {"no channels", Riff(Chunk("fmt ", FmtData(1, 0, 8000, 16)) + Chunk("data", "xx")),
       "Invalid WAVe file format."},
      {"4 bits", Riff(Chunk("fmt ", FmtData(1, 1, 8000, 4)) + Chunk("data", "xx")), "Invalid WAVe file format."},
      // A format length below 16 would step back into the chunk and read it forever.
      {"format length 8", Riff("fmt " + Le32(8) + FmtData(1, 1, 8000, 16) + Chunk("data", "xx")),
       "Invalid WAVe file format."},
      {"data length 0", Riff(kFmt16 + "data" + Le32(0) + "xx"), "Invalid data chunk length."},
      {"negative data length", Riff(kFmt16 + "data" + Le32(0x80000000u) + "xx"), "Invalid data chunk length."},
      {"cut data length", Riff(kFmt16 + "data\x01"), "No data chunk length found."},
      {"cut unknown length", Riff(kFmt16 + "LIST\x01"), "No unknown chunk length found."},
      {"unknown length -3", Riff(kFmt16 + "LIST" + Le32(0xFFFFFFFDu) + "data"), "Invalid unknown chunk length."},
      {"format only", Riff(kFmt16), "No data chunk found."},
      // 0x7FFFFFFF rounds up past 32 bits: skipped forward, not taken as negative.
      {"huge unknown chunk", Riff(kFmt16 + "LIST" + Le32(0x7FFFFFFF) + "abcd"), "No data chunk found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOf in(c.bytes);
    ZSampleBuffer b;
    ExpectThrow([&] { b.ReadWav(in); }, (std::string("Invalid file contents. ") + c.message).c_str(), 256);
  }
}

TEST(WavReader, UnsupportedSampleSizeFailsInTheConverter) {
  // 12 bits get past the header checks, which refuse 4 bits above, and fail later: the message
  // lacks the "Invalid file contents." prefix and the code is 0, not 256.
  MemoryOf in(Wav(1, 1, 8000, 12, std::string(6, '\0')));
  ZSampleBuffer b;
  ExpectThrow([&] { b.ReadWav(in); }, "Invalid source bitrate.", 0);
}

TEST(WavReader, ReadsFormatsAndSetsTheSourceFields) {
  // One buffer takes all three files in turn, so each read must replace the length, format and
  // samples of the one before.
  ZSampleBuffer b;
  {
    MemoryOf in(Wav(1, 2, 22050, 24, std::string(600, '\x01')));
    b.ReadWav(in);
    EXPECT_EQ(b.Length(), 100);
    EXPECT_EQ(b.ChannelCount(), 2);
    EXPECT_EQ(b.SampleRate(), 22050.0);
    EXPECT_EQ(b.BitDepth(), 24);
    EXPECT_FALSE(b.IsFloatSource());
    EXPECT_EQ(b.Channel(1)[99], 0x010101 * kv::audio_internal::kScale24);
  }
  {
    // Extensible with an 18-byte format chunk: integer samples.
    std::string fmt = FmtData(1, 1, 8000, 16);
    fmt.replace(0, 2, "\xFE\xFF");
    // Full scale is 32767 here: dividing by 32768 would give about 0.99997 and miss the exact 1.0
    // expected below.
    MemoryOf in(Riff(Chunk("fmt ", fmt + "\0\0") + Chunk("data", Pcm16({32767, -32767}))));
    b.ReadWav(in);
    ASSERT_EQ(b.Length(), 2);
    EXPECT_EQ(b.Channel(0)[0], 1.0f);
    EXPECT_EQ(b.Channel(0)[1], -1.0f);
  }
  {
    // Extensible, 40 bytes, float sub-format; an odd unknown chunk before the data.
    std::string samples = std::string("\0\0\x80\x3f", 4) + std::string("\0\0\x80\xbf", 4);
    MemoryOf in(Riff(Chunk("fmt ", FmtData(1, 1, 96000, 32, 3)) + Chunk("junk", "abc") + Chunk("data", samples)));
    b.ReadWav(in);
    EXPECT_TRUE(b.IsFloatSource());
    ASSERT_EQ(b.Length(), 2);
    EXPECT_EQ(b.Channel(0)[1], -1.0f);
  }
}

TEST(WavReader, FloatPathsAgreeForOneTwoAndThreeChannels) {
  for (int channels : {1, 2, 3}) {
    SCOPED_TRACE(channels);
    std::string samples;
    const int frames = 1300;  // more than one 512-frame block
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        // Multiples of 1/2048 are exact in a float, so the check can ask for equality. Channels
        // lie 1.0 apart, so a swapped channel shows at once.
        float v = static_cast<float>(f) / 2048.0f - static_cast<float>(c);
        samples.append(reinterpret_cast<const char*>(&v), 4);
      }
    MemoryOf in(Wav(3, channels, 48000, 32, samples));
    ZSampleBuffer b;
    b.ReadWav(in);
    ASSERT_EQ(b.Length(), frames);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(b.Channel(c)[frames - 1], 1299.0f / 2048.0f - c);
  }
}

TEST(WavReader, DeclaredLengthsNeverReachPastTheFile) {
  // Data chunks that claim more than the file holds load what is there.
  for (int channels : {1, 2}) {
    // The 3 extra bytes are less than one sample: mono has 11 bytes for 4-byte frames, stereo 19
    // for 8-byte frames, and both give 2 whole frames.
    std::string wav = Riff(Chunk("fmt ", FmtData(3, channels, 8000, 32))) + "data" + Le32(0x7FFFFFF0) +
                      std::string(8 * channels + 3, '\0');
    MemoryOf in(wav);
    ZSampleBuffer b;
    b.ReadWav(in);
    EXPECT_EQ(b.Length(), 2);
  }
  MemoryOf in(Riff(kFmt16) + "data" + Le32(0x7FFFFFF0) + Pcm16({5, 6, 7}));
  ZSampleBuffer b;
  b.ReadWav(in);
  ASSERT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Channel(0)[2], 7.0f * kv::audio_internal::kScale16);
}

TEST(WavReader, DataShorterThanAFrameGivesAnEmptyBuffer) {
  // Two bytes are half of a 4-byte stereo frame. That is no error, unlike a declared data length
  // of 0, which is refused.
  MemoryOf in(Wav(1, 2, 8000, 16, "ab"));
  ZSampleBuffer b;
  b.ReadWav(in);
  EXPECT_EQ(b.Length(), 0);
}

TEST(WavReader, UnknownChunkOfLengthMinusOneIsSkippedAsEmpty) {
  // Rounded up to even, -1 becomes 0, while -3, refused in the first test, becomes -2. The chunk
  // pass is stricter and throws on these same bytes.
  std::string wav = Riff(kFmt16 + "junk" + Le32(0xFFFFFFFF) + Chunk("data", Pcm16({100})));
  MemoryOf in(wav);
  ZSampleBuffer b;
  b.ReadWav(in);
  EXPECT_EQ(b.Length(), 1);
  MemoryOf again(wav);
  ZWaveChunks chunks;
  ExpectThrow([&] { chunks.Read(again); }, "Invalid file contents. The file format seems to be broken.", 256);
}

// ---- Chunk pass ----------------------------------------------------------------------

std::string SmplData(uint32_t loops) {
  std::string s;
  // Nine header words with the loop count at index 7, then one loop record of six words, which is
  // written even when the count is 0.
  for (uint32_t v : {1u, 2u, 22675u, 60u, 0u, 0u, 0u, loops, 0u}) Le(s, v, 4);
  for (uint32_t v : {7u, 0u, 100u, 200u, 0u, 0u}) Le(s, v, 4);
  return s;
}

TEST(WaveChunks, KeepsOtherChunksAndParsesInstrumentAndSampler) {
  std::string wav = Riff(kFmt16 + Chunk("LIST", "1234567") + Chunk("data", Pcm16({1, 2})) +
                         Chunk("smpl", SmplData(1)) + Chunk("inst", std::string("\x3C\x01\x02\x00\x7F\x01\x7F", 7)));
  MemoryOf in(wav);
  ZWaveChunks chunks;
  // The sampler and instrument chunks come after the data, so the pass reads beyond it and then
  // has to return for the position check at the end.
  chunks.Read(in);
  ASSERT_EQ(chunks.Count(), 3);
  const ZMemoryBlock* list = chunks.Chunk(0);
  EXPECT_EQ(list->size, 16);
  // The literal is split after the zeros because \0 followed by 12 would be read as the octal
  // escape \012.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->data), 16), std::string("LIST\x08\0\0\0" "1234567\0", 16));
  EXPECT_TRUE(chunks.hasSampler);
  EXPECT_TRUE(chunks.hasLoop);
  EXPECT_EQ(chunks.sampler[3], 60u);
  EXPECT_EQ(chunks.firstLoop[0], 7u);
  EXPECT_EQ(chunks.firstLoop[3], 200u);
  EXPECT_TRUE(chunks.hasInstrument);
  EXPECT_EQ(chunks.instrument[0], 0x3C);
  EXPECT_EQ(chunks.instrument[6], 0x7F);
  // Left at the data chunk's length field.
  EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(wav.find("data") + 4));
}

TEST(WaveChunks, SamplerWithoutLoopsHasNoLoop) {
  // The loop record's bytes are still in the chunk, so hasLoop has to follow the count field and
  // not the chunk's size.
  MemoryOf in(Riff(kFmt16 + Chunk("smpl", SmplData(0)) + Chunk("data", "xx")));
  ZWaveChunks chunks;
  chunks.Read(in);
  EXPECT_TRUE(chunks.hasSampler);
  EXPECT_FALSE(chunks.hasLoop);
}

TEST(WaveChunks, OddDataWithoutPadStillFindsTheNextChunk) {
  // The next chunk starts at an odd offset right after abc; a pass that stepped over a pad byte
  // without looking would begin at "ue " and lose it.
  std::string wav = Riff(Chunk("fmt ", FmtData(1, 1, 8000, 8)) + "data" + Le32(3) + "abc" + Chunk("cue ", "1234"));
  MemoryOf in(wav);
  ZWaveChunks chunks;
  chunks.Read(in);
  ASSERT_EQ(chunks.Count(), 1);
  EXPECT_EQ(std::memcmp(chunks.Chunk(0)->data, "cue ", 4), 0);
}

TEST(WaveChunks, ChunkAboveOneMebibyteEndsThePass) {
  // One byte above kLargestKept. The pass stops there without an error: aaaa stays, while bbbb and
  // the small cccc after it are left out.
  std::string big(1048577, 'b');
  MemoryOf in(Riff(kFmt16 + Chunk("aaaa", "1") + Chunk("data", "xx") + Chunk("bbbb", big) + Chunk("cccc", "3")));
  ZWaveChunks chunks;
  chunks.Read(in);
  ASSERT_EQ(chunks.Count(), 1);
  EXPECT_EQ(chunks.Capacity(), 1);
}

TEST(WaveChunks, LoadWavFileKeepsChunksAndDropsChunkPassErrors) {
  kvtest::TempDir dir;
  // The last chunk's length is -16 as a signed number, which breaks the chunk pass after LIST was
  // kept. The load still succeeds, while a missing file does throw.
  dir.Write("a.wav", Riff(kFmt16 + Chunk("LIST", "info") + Chunk("data", Pcm16({3, 4})) + "bad!" +
                          Le32(0xFFFFFFF0)));
  ZSampleBuffer b;
  b.LoadWavFile(ZString::FromUtf8(dir / "a.wav"));
  EXPECT_EQ(b.Length(), 2);
  ASSERT_NE(b.CustomChunks(), nullptr);
  EXPECT_EQ(b.CustomChunks()->Count(), 1);
  EXPECT_THROW(b.LoadWavFile(ZString::FromUtf8(dir / "missing.wav")), ZException);
}

}  // namespace

/*
 * Checks how LoadAudioFile chooses a reader, using small files built in memory and written to a
 * temporary directory. The cases cover the fallback chain for unknown extensions, the direct route
 * for known ones, and results that are empty or match no reader.
 */
#include "audio/audio_file.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/audio_testing.h"
#include "audio/sample_buffer.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kvaudiotest;
using kvtest::ExpectThrow;

std::string Pcm16Wav(int frames) { return Wav(1, 1, 8000, 16, std::string(static_cast<size_t>(frames) * 2, '\x10')); }

// COMM declares 0 frames while SSND carries 8 bytes, which is 4 mono 16-bit frames. The expected
// length of 4 below therefore comes from the data, not from the declared count.
std::string AiffFile() {
  std::string samples(8, '\x01');
  return Form("AIFF", Chunk("COMM", CommData(1, 0, 16, 8000), true) + Chunk("SSND", SsndData(samples), true));
}

std::string FlacFile() {
  ZSampleBuffer b;
  b.SetFormat(1, 22050.0, 300, true);
  ZMemoryStream out;
  SaveFlac(b, out);
  return {reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize())};
}

class LoadAudioFileTest : public ::testing::Test {
 protected:
  ZString Put(const std::string& name, const std::string& bytes) {
    dir.Write(name, bytes);
    return ZString::FromUtf8(dir / name);
  }
  kvtest::TempDir dir;
};

TEST_F(LoadAudioFileTest, UnknownExtensionsTryEveryReaderInTurn) {
  struct Case {
    const char* name;
    std::string bytes;
    // The exact frame count expected, or -1 where any non-empty result will do.
    int32_t length;
  } cases[] = {
      {"a.dat", Pcm16Wav(5), 5},
      {"b", AiffFile(), 4},
      {"c.bin", ZafHeader(8000, 1, 2, 1.0f) + std::string(8, '\0'), 2},
      {"d.ogg", FlacFile(), 300},
      {"e.mpg", ReadBytes(kvtest::SourceDir() + "/fuzz/corpus/mp3/sine_mono.mp3"), -1},
      {"f.MPEG", ReadBytes(kvtest::SourceDir() + "/fuzz/corpus/mp3/sine_mono.mp3"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZSampleBuffer b;
    LoadAudioFile(b, Put(c.name, c.bytes));
    if (c.length >= 0) {
      EXPECT_EQ(b.Length(), c.length);
    } else {
      EXPECT_GT(b.Length(), 0);
    }
  }
}

// The files hold valid WAV data under a wrong extension. If the loader fell back to the chain, the
// WAV reader would accept them and nothing would be thrown.
TEST_F(LoadAudioFileTest, KnownExtensionsGoStraightToTheirReader) {
  // An AIFF reader failure is not retried: the WAV contents do not help.
  for (const char* name : {"x.AIFF", "x.aifc", "x.Aif"}) {
    ZSampleBuffer b;
    ExpectThrow([&] { LoadAudioFile(b, Put(name, Pcm16Wav(4))); },
                "Invalid file contents. The stream is not an AIFF standard file.", 256);
  }
  ZSampleBuffer b;
  // 20 frames make a file of 84 bytes, longer than the 60 that ZafHeader builds, so there is
  // enough data for a whole header and the contents are what gets refused.
  ExpectThrow([&] { LoadAudioFile(b, Put("x.ZAF", Pcm16Wav(20))); }, "Invalid file contents. Invalid ZAF header.", 256);
  ExpectThrow([&] { LoadAudioFile(b, Put("x.flac", Pcm16Wav(4))); }, "Could not load FLAC file.", 0);
  ExpectThrow([&] { LoadAudioFile(b, Put("x.mp3", Pcm16Wav(4))); }, "Empty or incompatible mp3 file.", 0);
  LoadAudioFile(b, Put("y.WaV", Pcm16Wav(4)));
  EXPECT_EQ(b.Length(), 4);
  ASSERT_NE(b.CustomChunks(), nullptr);
  // "wav" must be the whole extension.
  ExpectThrow([&] { LoadAudioFile(b, Put("y.wave", "nothing")); },
              ("Unknown audio format " + (dir / "y.wave") + ".").c_str(), 0);
}

TEST_F(LoadAudioFileTest, EmptyAndUnknownResults) {
  // One stereo 16-bit frame takes 4 bytes and "ab" is only 2, so the length is 0.
  ZSampleBuffer b;
  // Less than one frame: empty without complaint by extension, refused by the chain.
  LoadAudioFile(b, Put("short.wav", Wav(1, 2, 8000, 16, "ab")));
  EXPECT_EQ(b.Length(), 0);
  ExpectThrow([&] { LoadAudioFile(b, Put("short.dat", Wav(1, 2, 8000, 16, "ab"))); }, "Empty audio file.", 0);
  // Only the first four bytes change; the rest stays a well-formed WAV file. "r.mpg" also takes
  // the extra MP3 attempt and must still end in the same message.
  std::string rf64 = Pcm16Wav(4).replace(0, 4, "RF64");
  for (const char* name : {"r.rf64", "r.mpg", "noextension"}) {
    ExpectThrow([&] { LoadAudioFile(b, Put(name, rf64)); }, ("Unknown audio format " + (dir / name) + ".").c_str(), 0);
  }
}

}  // namespace

// kvtool pitch FILE [--mode M] [--position P] [--averaging A] [--out OUT.flac]: the
// sample pitch analyzer on an audio file's first channel; prints its message and
// writes the averaged period (8192 points) as FLAC, by default to FILE.period.flac.
// kvtool audio-resample IN LENGTH OUT.flac: resamples every channel to LENGTH frames.
#include <charconv>
#include <cstdio>
#include <string>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "audio/sample_pitch.h"
#include "core/exception.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

template <typename T>
bool Read(const std::string& text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A refused buffer or a failed write keeps the file that was there.
int WriteFlac(const ZSampleBuffer& buffer, const std::string& path) {
  CheckFlacEncodable(buffer);
  ZFile::WriteFileSafely(ZString::FromUtf8(path), [&](ZFileStream& out) { SaveFlac(buffer, out); });
  return 0;
}

constexpr const char* kPitchUsage = "pitch FILE [--mode M] [--position P] [--averaging A] [--out OUT.flac]";

int Pitch(const std::vector<std::string>& args) {
  std::string file, out;
  ZSamplePitchSettings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool ok = true;
    if (a.rfind("--", 0) == 0 && i + 1 >= args.size()) return kvtool::Usage(kPitchUsage);
    if (a == "--mode")
      ok = Read(args[++i], settings.mode);
    else if (a == "--position")
      ok = Read(args[++i], settings.position);
    else if (a == "--averaging")
      ok = Read(args[++i], settings.averaging);
    else if (a == "--out")
      out = args[++i];
    else if (a.rfind("--", 0) == 0 || !file.empty())
      return kvtool::Usage(kPitchUsage);
    else
      file = a;
    if (!ok) return kvtool::Fail("bad value " + args[i] + " for " + a);
  }
  if (file.empty()) return kvtool::Usage(kPitchUsage);
  if (out.empty()) out = file + ".period.flac";
  ZSampleBuffer sample;
  ZSamplePitchAnalysis result;
  try {
    LoadAudioFile(sample, ZString::FromUtf8(file));
    AnalyzeSamplePitch(sample, settings, result);
    std::printf("%s\n", result.message.ToUtf8().c_str());
    if (!result.available) return 1;
    result.period.SetBitDepth(24);
    return WriteFlac(result.period, out);
  } catch (const ZException& e) {
    return kvtool::Fail(file + ": " + e.message.ToUtf8());
  }
}

int AudioResample(const std::vector<std::string>& args) {
  int32_t length = 0;
  if (args.size() != 3 || !Read(args[1], length) || length < 0)
    return kvtool::Usage("audio-resample IN LENGTH OUT.flac");
  ZSampleBuffer buffer;
  try {
    LoadAudioFile(buffer, ZString::FromUtf8(args[0]));
    buffer.ResampleToLength(length);
    return WriteFlac(buffer, args[2]);
  } catch (const ZException& e) {
    return kvtool::Fail(args[0] + ": " + e.message.ToUtf8());
  }
}

}  // namespace

KV_TOOL_COMMAND(pitch, kPitchUsage, "detect a sample's pitch and write its averaged period as FLAC", Pitch);
KV_TOOL_COMMAND(audio_resample, "audio-resample IN LENGTH OUT.flac", "resample an audio file to LENGTH frames",
                AudioResample);

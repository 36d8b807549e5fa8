// kvtool audio-info FILE...: what the audio loader makes of each file.
// kvtool audio-flac IN OUT: loads any supported audio file and writes it as FLAC.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "audio/wave_chunks.h"
#include "core/exception.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

template <typename T>
std::string Number(T v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : "?";
}

// The kind by the file's first bytes, as a reader would recognise it.
const char* Kind(const std::string& path) {
  unsigned char h[12] = {};
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    size_t got = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    if (got < 4) return "unknown";
  }
  if (!std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4)) return "WAV";
  if (!std::memcmp(h, "FORM", 4) && !std::memcmp(h + 8, "AIFF", 4)) return "AIFF";
  if (!std::memcmp(h, "FORM", 4) && !std::memcmp(h + 8, "AIFC", 4)) return "AIFC";
  if (!std::memcmp(h, "ZAF1", 4)) return "ZAF";
  if (!std::memcmp(h, "fLaC", 4)) return "FLAC";
  if (!std::memcmp(h, "ID3", 3) || (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0)) return "MP3";
  return "unknown";
}

int AudioInfo(const std::vector<std::string>& args) {
  if (args.empty()) return kvtool::Usage("audio-info FILE...");
  int failures = 0;
  for (const std::string& path : args) {
    ZSampleBuffer buffer;
    try {
      LoadAudioFile(buffer, ZString::FromUtf8(path));
    } catch (const ZException& e) {
      kvtool::Fail(path + ": " + e.message.ToUtf8());
      ++failures;
      continue;
    }
    float peak = 0;
    for (int32_t c = 0; c < buffer.ChannelCount() && buffer.Length() > 0; ++c)
      for (int32_t i = 0; i < buffer.Length(); ++i) peak = std::fmax(peak, std::fabs(buffer.Channel(c)[i]));
    std::printf("%s\n  kind: %s\n  channels: %d\n  rate: %s\n  frames: %d\n  bits: %d\n  peak: %s\n", path.c_str(),
                Kind(path), buffer.ChannelCount(), Number(buffer.SampleRate()).c_str(), buffer.Length(),
                buffer.BitDepth(), Number(peak).c_str());
    std::string chunks;
    if (const ZWaveChunks* list = buffer.CustomChunks()) {
      for (int32_t i = 0; i < list->Count(); ++i) {
        const ZMemoryBlock* block = list->Chunk(i);
        if (!chunks.empty()) chunks.push_back(' ');
        chunks.append(reinterpret_cast<const char*>(block->data), 4);
        chunks.append("(").append(std::to_string(block->size - 8)).append(")");
      }
    }
    std::printf("  chunks: %s\n", chunks.empty() ? "none" : chunks.c_str());
  }
  return failures ? 1 : 0;
}

int AudioFlac(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvtool::Usage("audio-flac IN OUT");
  ZSampleBuffer buffer;
  LoadAudioFile(buffer, ZString::FromUtf8(args[0]));
  // A refused buffer or a failed write keeps the file that was there.
  CheckFlacEncodable(buffer);
  ZFile::WriteFileSafely(ZString::FromUtf8(args[1]), [&](ZFileStream& out) { SaveFlac(buffer, out); });
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(audio_info, "audio-info FILE...", "print kind, channels, rate, frames, bits, peak and chunks",
                AudioInfo);
KV_TOOL_COMMAND(audio_flac, "audio-flac IN OUT", "write an audio file as FLAC", AudioFlac);

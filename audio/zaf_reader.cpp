// ZAF: a 60-byte header, then 32-bit integers channel after channel, scaled by the peak.
#include <algorithm>
#include <cstring>

#include "audio/audio_file_p.h"
#include "audio/sample_buffer.h"
#include "io/file_stream.h"

using kv::audio_internal::BytesLeft;
using kv::audio_internal::ThrowBadContents;

namespace {

int32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}

}  // namespace

void ZSampleBuffer::LoadZaf(ZStream& stream) {
  Clear();
  uint8_t header[60];
  if (stream.Read(header, 60) < 60) ThrowBadContents("No ZAF header found.");
  int32_t rate = Le32(header + 36), channels = Le32(header + 40), frames = Le32(header + 44);
  // channels must be known to be positive before the size check below divides by it. Dividing
  // avoids the overflow that channels * frames * 4 could reach: with 1000 bytes left and 2
  // channels, at most 125 frames pass.
  if (std::memcmp(header, "ZAF1", 4) != 0 || channels <= 0 || frames <= 0 || rate <= 0)
    ThrowBadContents("Invalid ZAF header.");
  float peak;
  std::memcpy(&peak, header + 48, 4);
  // A declared size never allocates more than the file holds.
  if (BytesLeft(stream) / 4 / channels < frames) ThrowBadContents("Could not load samples.");
  sampleRate_ = rate;
  peak_ = peak;
  bitDepth_ = 32;
  Allocate(channels, frames);
  // The largest integer, 2147483647, maps to peak; the product is taken in double because a float
  // can't hold every 32-bit integer exactly.
  double scale = static_cast<double>(peak) / 2147483647.0;
  int32_t block[1024];
  for (int32_t c = 0; c < channels; ++c) {
    float* out = data_[c];
    for (int32_t done = 0; done < frames;) {
      // 2500 frames are read as 1024, 1024 and 452. A short read throws, so frames that weren't
      // read don't count as done.
      int32_t want = std::min(frames - done, 1024);
      int64_t got = stream.Read(block, static_cast<int64_t>(want) * 4) / 4;
      for (int64_t i = 0; i < got; ++i) out[done + i] = static_cast<float>(static_cast<double>(block[i]) * scale);
      if (got < want) ThrowBadContents("Could not load samples.");
      done += want;
    }
  }
}

void ZSampleBuffer::LoadZafFile(const ZString& path) {
  ZFileStream stream(path, ZFileStream::ModeRead);
  LoadZaf(stream);
}

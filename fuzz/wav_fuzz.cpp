// Both passes of the WAV reader on arbitrary bytes: the samples, then the chunks.
#include <cstdint>

#include "audio/sample_buffer.h"
#include "audio/wave_chunks.h"
#include "core/exception.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZSampleBuffer buffer;
  try {
    buffer.ReadWav(in);
  } catch (const ZException&) {
  }
  in.Seek(0, 0);
  ZWaveChunks chunks;
  try {
    chunks.Read(in);
  } catch (const ZException&) {
  }
  return 0;
}

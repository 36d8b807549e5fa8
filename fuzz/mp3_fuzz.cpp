// The MP3 reader on arbitrary bytes, with a small decoded-bytes limit.
#include <cstdint>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDecodedBytesLimit(64 << 20);
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZSampleBuffer buffer;
  try {
    LoadMp3(buffer, in);
  } catch (const ZException&) {
  }
  return 0;
}

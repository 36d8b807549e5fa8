// The FLAC reader on arbitrary bytes, with a small decoded-bytes limit. A stream that
// loads and that the writer accepts (it refuses rates beyond the streamable subset)
// must load back with the same shape.
#include <cstdint>
#include <cstdlib>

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
    LoadFlac(buffer, in, 2147483647);
  } catch (const ZException&) {
    return 0;
  }
  if (buffer.Length() > 100000) return 0;  // keeps the encoder's share of a run small
  ZMemoryStream out;
  try {
    SaveFlac(buffer, out);
  } catch (const ZException&) {
    return 0;
  }
  out.Seek(0, 0);
  ZSampleBuffer back;
  LoadFlac(back, out, 2147483647);
  if (back.Length() != buffer.Length() || back.ChannelCount() != buffer.ChannelCount()) std::abort();
  return 0;
}

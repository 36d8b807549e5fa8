// The ZAF reader on arbitrary bytes.
#include <cstdint>

#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "io/memory_stream.h"

// Attaches the input to a memory stream and loads it into a fresh buffer; a ZException counts as a
// normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZSampleBuffer buffer;
  try {
    buffer.LoadZaf(in);
  } catch (const ZException&) {
  }
  return 0;
}

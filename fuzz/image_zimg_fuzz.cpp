// The ZIMG reader on arbitrary bytes: full form, or one of the messages of the
// format, its streams and the JPEG reader.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap b;
  if (image_fuzz::ReadBytes(
          data, size, b, ReadZimgImage,
          {"ZIMG file is corrupt.", "Unknown ZIMG file type. Please update the software.",
           "Could not read the required data from stream.", "Source compressed stream has invalid content.",
           "Could not initialize inflating.", "Unsupported JPEG color format."},
          {"Error loading JPEG file - "}) &&
      b.IsCompact())
    std::abort();
  return 0;
}

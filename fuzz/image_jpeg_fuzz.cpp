// The JPEG reader on arbitrary bytes: every failure carries the reader's prefix, and
// what loads is opaque and in full form.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap b;
  if (!image_fuzz::ReadBytes(data, size, b, ReadJpegImage, {"Unsupported JPEG color format."},
                             {"Error loading JPEG file - "}))
    return 0;
  if (b.IsCompact()) std::abort();
  for (int32_t i = 0; !b.IsEmpty() && i < b.Width() * b.Height(); ++i)
    if (b.Pixels()[i].A() != 255) std::abort();
  return 0;
}

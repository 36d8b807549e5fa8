// The JPEG reader on arbitrary bytes: every failure carries the reader's prefix.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image_fuzz::LowerPixelLimit();
  ZMemoryStream in;
  in.Attach(data, int64_t(size));
  ZBitmap b;
  try {
    ReadJpegImage(b, in);
  } catch (const ZException& e) {
    image_fuzz::ExpectMessage(e, {"Unsupported JPEG color format."}, {"Error loading JPEG file - "});
    return 0;
  }
  image_fuzz::Touch(b);
  if (b.IsCompact()) std::abort();
  for (int32_t i = 0; !b.IsEmpty() && i < b.Width() * b.Height(); ++i)
    if (b.Pixels()[i].A() != 255) std::abort();
  return 0;
}

// The GIF reader on arbitrary bytes: the first image in the compact form, or one of
// its messages.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap b;
  if (image_fuzz::ReadBytes(
          data, size, b, ReadGifImage,
          {"Error initiating GIF input.", "Error loading GIF image.", "No images found in the GIF file.",
           "Error loading GIF image data.", "Could not create system bitmap with direct access."}) &&
      !b.IsEmpty() && !b.IsCompact())
    std::abort();
  return 0;
}

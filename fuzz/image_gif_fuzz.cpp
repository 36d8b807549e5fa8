// The GIF reader on arbitrary bytes: the first image in the compact form, or one of
// its messages. Only a frame that leaves part of the screen uncovered and uses every
// index may come out in full form, with that part (a corner, at least) transparent.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap b;
  if (!image_fuzz::ReadBytes(
          data, size, b, ReadGifImage,
          {"Error initiating GIF input.", "Error loading GIF image.", "No images found in the GIF file.",
           "Error loading GIF image data.", "Could not create system bitmap with direct access."}) ||
      b.IsEmpty() || b.IsCompact())
    return 0;
  const int32_t w = b.Width() - 1, h = b.Height() - 1;
  if (b.PixelWord(0, 0) && b.PixelWord(w, 0) && b.PixelWord(0, h) && b.PixelWord(w, h)) std::abort();
  return 0;
}

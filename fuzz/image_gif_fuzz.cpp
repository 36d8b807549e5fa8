// The GIF reader on arbitrary bytes: the first image in the compact form, or one of
// its messages.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image_fuzz::LowerPixelLimit();
  ZMemoryStream in;
  in.Attach(data, int64_t(size));
  ZBitmap b;
  try {
    ReadGifImage(b, in);
  } catch (const ZException& e) {
    image_fuzz::ExpectMessage(e, {"Error initiating GIF input.", "Error loading GIF image.",
                                  "No images found in the GIF file.", "Error loading GIF image data.",
                                  "Could not create system bitmap with direct access."});
    return 0;
  }
  image_fuzz::Touch(b);
  if (!b.IsEmpty() && !b.IsCompact()) std::abort();
  return 0;
}

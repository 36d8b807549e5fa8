// The PNG reader on arbitrary bytes; what loads is written and read back unchanged.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image_fuzz::LowerPixelLimit();
  ZMemoryStream in;
  in.Attach(data, int64_t(size));
  ZBitmap b;
  try {
    ReadPngImage(b, in);
  } catch (const ZException& e) {
    image_fuzz::ExpectMessage(e, {"Error loading a PNG file.", "Error loading PNG palette.",
                                  "Could not create system bitmap with direct access."});
    return 0;
  }
  uint32_t sum = image_fuzz::Touch(b);
  if (b.IsEmpty()) std::abort();  // libpng refuses zero sizes
  ZMemoryStream out;
  WritePngImage(b, out);
  out.Seek(0, ZStream::kFromStart);
  ZBitmap back;
  ReadPngImage(back, out);
  if (back.IsCompact() != b.IsCompact() || image_fuzz::Touch(back) != sum) std::abort();
  return 0;
}

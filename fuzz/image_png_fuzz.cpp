// The PNG reader on arbitrary bytes; what loads is written and read back unchanged.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap b;
  if (!image_fuzz::ReadBytes(data, size, b, ReadPngImage,
                             {"Error loading a PNG file.", "Error loading PNG palette.",
                              "Could not create system bitmap with direct access."}))
    return 0;
  if (b.IsEmpty()) std::abort();  // libpng refuses zero sizes
  ZMemoryStream out;
  WritePngImage(b, out);
  out.Seek(0, ZStream::kFromStart);
  ZBitmap back;
  ReadPngImage(back, out);
  if (back.IsCompact() != b.IsCompact() || image_fuzz::Touch(back) != image_fuzz::Touch(b)) std::abort();
  return 0;
}

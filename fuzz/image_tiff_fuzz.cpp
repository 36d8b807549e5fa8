// The TIFF reader on arbitrary bytes through its stream form. libtiff's own texts
// are many; a failure must still be a ZException with a text.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap b;
  auto read = [](ZBitmap& bitmap, ZStream& in) { ReadTiffImage(bitmap, in, ZString("fuzz.tif")); };
  image_fuzz::ReadBytes(data, size, b, read, {}, {""});
  return 0;
}

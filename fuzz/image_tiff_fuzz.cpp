// The TIFF reader on arbitrary bytes through its stream form. libtiff's own texts
// are many; a failure must still be a ZException with a text.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image_fuzz::LowerPixelLimit();
  ZMemoryStream in;
  in.Attach(data, int64_t(size));
  ZBitmap b;
  try {
    ReadTiffImage(b, in, ZString("fuzz.tif"));
  } catch (const ZException& e) {
    if (e.message.IsEmpty()) std::abort();
    return 0;
  }
  image_fuzz::Touch(b);
  return 0;
}

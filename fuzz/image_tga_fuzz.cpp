// The TGA reader on arbitrary bytes, in both forms: a colour-mapped image must load
// in both or in neither, with the same pixels.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap forms[2];
  bool loaded[2];
  for (int expand = 0; expand < 2; ++expand) {
    auto read = [expand](ZBitmap& bitmap, ZStream& in) { ReadTgaImage(bitmap, in, expand != 0); };
    loaded[expand] =
        image_fuzz::ReadBytes(data, size, forms[expand], read,
                              {"TGA image file is corrupt.", "Could not read the required data from stream.",
                               "Could not create system bitmap with direct access."},
                              {"Invalid file contents. "});
  }
  if (loaded[0] != loaded[1]) std::abort();
  if (loaded[0] && (forms[1].IsCompact() || image_fuzz::Touch(forms[0]) != image_fuzz::Touch(forms[1])))
    std::abort();
  return 0;
}

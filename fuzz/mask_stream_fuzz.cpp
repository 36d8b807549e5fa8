// The alpha mask stream on arbitrary bytes: the first byte picks the plain or the
// zlib form. A mask that loads must hold exactly its announced bytes, resample and
// colour without reading outside them.
#include <cstdint>
#include <cstdlib>

#include "core/exception.h"
#include "graphics/core/alpha_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ZAlphaMask mask;
  try {
    mask.Load(data + 1, int64_t(size - 1), (data[0] & 1) != 0);
  } catch (const ZException&) {
    return 0;
  }
  if (mask.Width() < 0 || mask.Height() < 0) std::abort();
  if ((mask.Width() == 0 || mask.Height() == 0) != (mask.Data() == nullptr)) std::abort();
  if (mask.Width() > 0 && mask.Height() > 0) {
    uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t(mask.Width()) * mask.Height(); ++i) sum += mask.Data()[i];
    (void)sum;
    ZBitmap* colour = ZBitmap::CreateFromAlphaMask(mask, ZColor(0xFF102030u));
    if (colour->Width() != mask.Width()) std::abort();
    ZAlphaMask small;
    small.ResampleFrom(mask, 1 + mask.Width() % 7, 1 + mask.Height() % 5, data[0] % 3);
  }
  return 0;
}

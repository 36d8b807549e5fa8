#include "text/two_color_source.h"

namespace {

// Scales one colour's alpha; true when the product was negative.
bool Scale(uint32_t& color, float factor) {
  const float product = static_cast<float>(color >> 24) * factor;
  uint32_t alpha = 0;
  if (product >= 255.0f)
    alpha = 255;
  else if (product > 0.0f)  // NaN falls through to 0
    alpha = static_cast<uint32_t>(product);
  color = (color & 0x00FFFFFFu) | (alpha << 24);
  return product < 0.0f;
}

}  // namespace

uint32_t ZTwoColorSource::ScaleAlpha(float factor) {
  uint32_t mask = 0;
  if (Scale(second_, factor)) mask |= 1;
  if (Scale(first_, factor)) mask |= 2;
  return mask;
}

// CSV files of envelope points, as the menu's import reads them: every point taken
// lies inside the ranges, at most the cap of them, whatever the lines hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "envelope/envelope_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<ZEnvelopePoint> points = ParseEnvelopeCsv(text, -1, 2, 0.5, 3, 64);
  if (points.size() > 64) std::abort();
  for (const ZEnvelopePoint& p : points)
    if (!(p.x >= -1 && p.x <= 2 && p.y >= 0.5 && p.y <= 3)) std::abort();
  return 0;
}

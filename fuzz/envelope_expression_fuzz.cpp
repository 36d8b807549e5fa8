// Formulas typed into the expression window, sampled over x in 0..1: a formula is
// refused (ZException or false) or gives the asked count of points inside the y range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/exception.h"
#include "envelope/envelope_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ZString text = ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<ZEnvelopePoint> points;
  try {
    if (!SampleExpression(text, 17, 0, 1, -1, 1, points)) {
      if (!points.empty()) std::abort();
      return 0;
    }
  } catch (const ZException&) {
    return 0;
  }
  if (points.size() != 17 || points.front().x != 0 || points.back().x != 1) std::abort();
  for (const ZEnvelopePoint& p : points)
    if (!(p.y >= -1 && p.y <= 1)) std::abort();
  return 0;
}

// kvtool dsp-shape TYPE PARAM [--cubic]: the phase and the value of shape type 0 to 29
// over one period of a built-in table (one period of a sine), to plot by hand. Type 0
// is the plain reading; types 1 to 29 run the phase shaper of slot TYPE + 4.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/kernel_table.h"
#include "dsp/wavetable.h"
#include "tools/kvtool.h"

namespace {

// Runs one batch of samples through a wavetable kernel and prints the result as two columns of
// text. DspShape checks its arguments, builds a sine table with guard points, fills a phase ramp
// and hands both to a plain lookup or to the kernel ShaperOf picks. The kernel reaches the table
// through a holder that points into a local vector, so the vector must outlive the call and must
// not be resized after the holder is made.
constexpr const char* kUsage = "dsp-shape TYPE PARAM [--cubic]";
constexpr int32_t kSamples = 256;

using ShaperFn = void(const kvdsp::WavetableHolder*, float*, const float*, const float*, int32_t, int32_t,
                      uint8_t);

// The order of this array is the type numbering, so an entry moved or inserted renumbers the types
// after it. Type must be 1 to 29: type 1 takes entry 0 and type 29 the last, entry 28. Type 0 has
// no entry, and the caller handles it before coming here.
ShaperFn* ShaperOf(int type) {
  ShaperFn* const shapers[] = {kvdsp::ShapeBend,
                               kvdsp::ShapePowerCurve,
                               kvdsp::ShapeSqueeze,
                               kvdsp::ShapeSync,
                               kvdsp::ShapeSyncEdgeWindow,
                               kvdsp::ShapeSyncHannWindow,
                               kvdsp::ShapeSineRing,
                               kvdsp::ShapeChirp,
                               kvdsp::ShapeChirpEdgeWindow,
                               kvdsp::ShapeChirpHannWindow,
                               kvdsp::ShapeSCurve,
                               kvdsp::ShapeOffset,
                               kvdsp::ShapeSplit,
                               kvdsp::ShapeMirrorBend,
                               kvdsp::ShapeMirrorPowerCurve,
                               kvdsp::ShapeReflect,
                               kvdsp::ShapeReverseBlend,
                               kvdsp::ShapeInvertAbove,
                               kvdsp::ShapeFoldAbove,
                               kvdsp::ShapeFloorClip,
                               kvdsp::ShapeDeadZone,
                               kvdsp::ShapeSignedPower,
                               kvdsp::ShapeQuantize,
                               kvdsp::ShapeOffsetRing,
                               kvdsp::ShapeReverseRing,
                               kvdsp::ShapeSelfCompose,
                               kvdsp::ShapeSelfComposeTwice,
                               kvdsp::ShapeSelfModulate,
                               kvdsp::ShapeSelfModulateTwice};
  return shapers[type - 1];
}

int DspShape(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--cubic"))
    return kvtool::Usage(kUsage);
  int type = -1;
  const std::string& t = args[0];
  auto [typeEnd, typeEc] = std::from_chars(t.data(), t.data() + t.size(), type);
  if (typeEc != std::errc() || typeEnd != t.data() + t.size() || type < 0 || type > 29)
    return kvtool::Fail("TYPE must be a number from 0 to 29, not \"" + t + "\"");
  float param = 0.0f;
  const std::string& p = args[1];
  auto [paramEnd, paramEc] = std::from_chars(p.data(), p.data() + p.size(), param);
  if (paramEc != std::errc() || paramEnd != p.data() + p.size())
    return kvtool::Fail("PARAM must be a number, not \"" + p + "\"");
  // The check at the top lets a third argument through only when it is --cubic, so the count alone
  // decides.
  uint8_t cubic = args.size() == 3 ? 1 : 0;

  // Point k goes to index k + 1, which leaves index 0 free in front of the first point. The guards
  // are filled from the finished table, so that call has to follow the loop. The holder then
  // points at index 1, where a phase of 0 reads sin(0) = 0.
  std::vector<float> storage(kvdsp::kWavetableStorage);
  for (int32_t k = 0; k < kvdsp::kWavetablePoints; ++k)
    storage[k + 1] = static_cast<float>(std::sin(2.0 * M_PI * k / kvdsp::kWavetablePoints));
  kvdsp::CopyWavetableGuards(storage.data());
  kvdsp::WavetableHolder table{storage.data() + 1};

  std::vector<float> phase(kSamples), value(kSamples);
  // Starting at 0 with a step of 1/256, sample 64 has phase 0.25 and the last has 255/256. Phase 1
  // is left out because it would repeat the start of the period.
  kvdsp::FillPhaseRampFloat(phase.data(), 0.0, 1.0 / kSamples, kSamples);
  if (type == 0) {
    (cubic ? kvdsp::LookupWavetableCubicFloat : kvdsp::LookupWavetableLinearFloat)(&table, value.data(),
                                                                                   phase.data(), kSamples);
  } else {
    // The shaper takes the phase as const, so the first printed column is the plain ramp and the
    // shaping shows only in the value.
    ShaperOf(type)(&table, value.data(), phase.data(), &param, 30, kSamples, cubic);
  }
  char line[96];
  for (int32_t i = 0; i < kSamples; ++i) {
    // to_chars gives the shortest text that reads back as the same float, whatever the locale. It
    // writes no terminator, so the length for fwrite comes from the end pointer. The second limit
    // stops one byte short of the buffer to keep room for the newline.
    char* end = std::to_chars(line, line + 40, phase[i]).ptr;
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line - 1, value[i]).ptr;
    *end++ = '\n';
    std::fwrite(line, 1, end - line, stdout);
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(dsp_shape, kUsage, "print phase and value of a signal generator shape type over one period",
                DspShape);

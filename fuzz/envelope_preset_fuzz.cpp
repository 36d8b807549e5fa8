// An envelope preset on arbitrary bytes: the first byte chooses whether the tree
// carries the preset manager's mark (which rescales the points) and whether Bells are
// allowed; the rest is the tree in any stored form (XML or ZBX). A preset that loads
// is committed, built into segments and rendered into 8192 floats and doubles, which
// must hold no NaN: every number the reader takes in is finite by then.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"
#include "io/memory_stream.h"
#include "presets/presets_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ZDataItem tree;
  ZMemoryStream in;
  in.Attach(data + 1, static_cast<int64_t>(size - 1));
  try {
    tree.Load(in);
  } catch (const ZException&) {
    return 0;
  }
  if (data[0] & 1) tree.flags |= kPresetTreeFlag;
  ZEnvelope envelope;
  if (data[0] & 2) envelope.options |= kEnvelopeAllowBells;
  envelope.SerializePreset(0, tree, true);
  envelope.Commit();
  ZEnvelopeEvaluator evaluator;
  try {
    envelope.BuildSegments(evaluator, true, false);
  } catch (const ZException&) {
    return 0;  // a curvature mode outside the table cannot come from a preset
  }
  constexpr int32_t kCount = 8192;
  const double step = (envelope.maxX - envelope.minX) / kCount;
  std::vector<float> values(kCount);
  std::vector<double> wide(kCount);
  evaluator.RenderRun(values.data(), envelope.minX, step, kCount);
  evaluator.RenderRange(wide.data(), envelope.minX, step, kCount);
  for (int32_t i = 0; i < kCount; ++i)
    if (std::isnan(values[i]) || std::isnan(wide[i])) std::abort();
  ZDataItem out("Envelope");
  envelope.SerializePreset(kSerializeWrite, out, true);
  ZEnvelope again;
  again.SerializePreset(0, out, true);
  return 0;
}

// A step sequence preset on arbitrary bytes, the tree in any stored form (XML or ZBX),
// read as the step sequencer window reads it: whatever it holds, the count ends in
// 2..32, the quantization in 1..100, every value finite and every type in 0..36, and a
// read that throws changes nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "io/memory_stream.h"
#include "siggen/editor/step_sequencer_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem tree;
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  try {
    Load(tree, in);
  } catch (const ZException&) {
    return 0;
  }
  int32_t count = 8, quantization = 3;
  double values[32];
  int32_t types[32];
  for (int32_t i = 0; i < 32; ++i) values[i] = 0.5, types[i] = 7;
  try {
    ReadStepSequencePreset(tree, count, values, quantization, types);
  } catch (const ZException&) {
    if (count != 8 || quantization != 3) std::abort();
    for (int32_t i = 0; i < 32; ++i)
      if (values[i] != 0.5 || types[i] != 7) std::abort();
    return 0;
  }
  if (count < 2 || count > 32 || quantization < 1 || quantization > 100) std::abort();
  for (int32_t i = 0; i < 32; ++i)
    if (!std::isfinite(values[i]) || types[i] < 0 || types[i] > 36) std::abort();
  return 0;
}

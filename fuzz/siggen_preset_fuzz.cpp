// A signal generator preset on arbitrary bytes: the tree in any stored form (XML or
// ZBX), whose FLAC custom sample and zstd spectra the fuzzer mutates with the rest.
// A read that fails must leave the generator exactly as it was; one that succeeds has
// rendered, and what it then writes must read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "io/memory_stream.h"
#include "siggen/signal_generator.h"

namespace {

std::string Written(ZSignalGenerator& g) {
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  ZMemoryStream out;
  item.WriteXml(out, false, true);
  return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem tree;
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  try {
    Load(tree, in);
  } catch (const ZException&) {
    return 0;
  }
  static ZSignalGenerator* generator = new ZSignalGenerator;
  ZSignalGenerator& g = *generator;
  g.Reset(true);
  const std::string before = Written(g);
  try {
    g.SerializeSettings(ZSerializer{0, tree});
  } catch (const ZException&) {
    if (Written(g) != before) std::abort();
    return 0;
  }
  ZDataItem again("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, again});
  try {
    g.SerializeSettings(ZSerializer{0, again});
  } catch (const ZException&) {
    std::abort();  // our own output must read
  }
  return 0;
}

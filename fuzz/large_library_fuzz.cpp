// The large resource library reader on arbitrary bytes: trailer, definition and
// every file entry read through its stream, each read bounded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/exception.h"
#include "data/large_library.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZLargeResourceLibrary lib;
  try {
    lib.ReadHeader(in);
    lib.ValidatePaths(lib);
  } catch (const ZException&) {
    return 0;
  }
  std::vector<uint8_t> buffer(65536);
  ZTreeIterator it;
  it.Begin(lib);
  while (it.Next()) {
    ZDataItem* item = it.Current();
    if (!SameItemName(item->Name(), ZString("file"))) continue;
    try {
      auto entry = lib.OpenEntry(*item);
      int64_t total = 0;
      for (int64_t n; total < (4 << 20) && (n = entry->Read(buffer.data(), 65536)) > 0;) total += n;
      if (total > entry->GetSize()) std::abort();
    } catch (const ZException&) {
    }
  }
  return 0;
}

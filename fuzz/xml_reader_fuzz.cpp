// The XML reader on arbitrary bytes, plain and through the zlib attempt. A document
// that loads must write back (or be refused by the writer's name check) and read
// back; after one such cycle (which drops what the writer cannot encode, such as
// lone surrogates, and normalises the text around it) writing is a fixed point.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "io/memory_stream.h"

namespace {

std::string WriteOut(const ZDataItem& item) {
  ZMemoryStream out;
  item.WriteXml(out, false, false);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem item("Before");
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  try {
    item.LoadXml(in);
  } catch (const ZException&) {
    // A failed read leaves the item as it was.
    if (!(item.Name() == "Before") || item.FirstSubItem() != nullptr) std::abort();
    return 0;
  }
  std::string first;
  try {
    first = WriteOut(item);
  } catch (const ZException&) {
    return 0;  // a name the writer refuses to write
  }
  std::string previous = first, next;
  for (int cycle = 0; cycle < 2; ++cycle) {
    ZDataItem back;
    ZMemoryStream again;
    again.Attach(previous.data(), static_cast<int64_t>(previous.size()));
    try {
      back.ReadXml(again, false);
    } catch (const ZException&) {
      std::abort();  // the writer produced a file the reader cannot read
    }
    next = WriteOut(back);
    if (cycle == 1 && next != previous) std::abort();
    previous = next;
  }
  return 0;
}

// The XML reader on arbitrary bytes, plain and through the zlib attempt. A document
// that loads must write back (or be refused by the writer's name check) and then
// read back to the same document.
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
  ZDataItem back;
  ZMemoryStream again;
  again.Attach(first.data(), static_cast<int64_t>(first.size()));
  try {
    back.ReadXml(again, false);
  } catch (const ZException&) {
    std::abort();  // the writer produced a file the reader cannot read
  }
  if (WriteOut(back) != first) std::abort();
  return 0;
}

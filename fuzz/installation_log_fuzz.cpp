// Installation logs as the addon list reads them: only the root element of a file,
// or the whole file without its subitems when the root tag is not found early.
// Any bytes must give a record or the data tree's own error.
#include <cstdint>

#include "core/exception.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "manager/packages/installation_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZDataItem record;
  try {
    ReadInstallationLogHeader(in, record);
  } catch (const ZException&) {
    return 0;
  }
  record.GetAttributeText(ZHashedKey("name"), ZString());
  return 0;
}

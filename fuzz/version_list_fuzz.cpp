// The manager's version list as the server could send it: reading it throws only our
// exception, and a version and setup name that come out are plain file names.
#include <cstdint>
#include <cstdlib>

#include "core/exception.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ZDataItem settings("Settings");
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZRunContext runContext;
  ZSelfUpdate update(runContext, settings);
  try {
    update.versionList.ReadXml(in, false);
  } catch (const ZException&) {
    return 0;
  }
  for (const char* list : {"AVAILABLE_VERSIONS_PC", "AVAILABLE_VERSIONS_MAC"}) {
    try {
      ZString name;
      const ZString version = update.GetAvailableManagerVersion(name, ZString(list));
      if (!IsNormalizedRelativePath(version) || !IsNormalizedRelativePath(name)) std::abort();
      (void)IsNewerManagerVersion(version, ZString(kManagerVersion));
    } catch (const ZException&) {
    }
  }
  return 0;
}

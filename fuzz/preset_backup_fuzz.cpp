// The restore of a presets backup on arbitrary bytes: the library is read from
// memory and restored into a temporary root, which is emptied after every input.
// Whatever the entries say, nothing may be written beside the root.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/exception.h"
#include "data/large_library.h"
#include "io/memory_stream.h"
#include "platform/temp_folder.h"
#include "presets/preset_commands.h"

namespace {

// Removed when the run ends.
const std::string& Base() {
  static const kvplatform::TempFolder folder("kvfuzz");
  if (!folder.ok()) std::abort();
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = Base() + "/root";
  ZMemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  try {
    ZLargeResourceLibrary library;
    library.ReadHeader(stream);
    ZPresetBackupResult result;
    RestorePresetBackup(ZString::FromUtf8(root), library, result);
    (void)PresetRestoreReport(result);
  } catch (const ZException&) {
  }
  for (const auto& entry : std::filesystem::directory_iterator(Base()))
    if (entry.path().filename() != "root") std::abort();
  std::filesystem::remove_all(root);
  return 0;
}

#include "manager/engine/offline_startup.h"

#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "io/stream.h"
#include "manager/helpers/run_context.h"

namespace {

ZString StartupPathFile(ZRunContext& runContext) {
  return JoinPath(runContext.productDataFolder, ZString("OfflineDataStartupPath.txt"));
}

}  // namespace

void SaveStreamToFile(const ZString& path, ZStream& stream) {
  const ZString folder = ExtractFilePath(path);
  if (!folder.IsEmpty() && !ZFile::DirectoryExists(folder)) ZFile::CreatePathRecursive(folder);
  stream.Seek(0, 0);
  ZFile::SaveStreamSafely(path, stream);
}

void SaveOfflineDataStartupPath(ZRunContext& runContext, const ZString& folder) {
  const ZString file = StartupPathFile(runContext);
  try {
    if (!folder.IsEmpty()) {
      ZMemoryStream line;
      line.WriteLine(folder);
      SaveStreamToFile(file, line);
    } else if (ZFile::Exists(file)) {
      ZFile::DeleteFile(file);
    }
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("Cannot keep the offline data folder for the next start: ").Append(e.message));
  }
}

ZString ReadOfflineDataStartupPath(ZRunContext& runContext) {
  try {
    // One path: a file past this is no such line, and no FIFO is waited on.
    std::vector<uint8_t> bytes;
    ReadOutsideFile(StartupPathFile(runContext), 65536, bytes);
    ZMemoryStream in;
    in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZString line;
    in.ReadLineOrThrow(line, true);
    line.TrimLeft();
    line.TrimRight();
    return line;
  } catch (const ZException&) {
    return ZString();
  }
}

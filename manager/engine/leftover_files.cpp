#include "manager/engine/leftover_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/path.h"
#include "io/unique_fd.h"
#include "manager/helpers/run_context.h"

namespace {

namespace fs = std::filesystem;

bool IsTemporaryName(const std::string& name) {
  for (const std::string ending : {".~tmp", ".kvnnew"})
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      return true;
  return false;
}

void RemoveIn(ZRunContext& runContext, const ZString& folder, bool recurse) {
  std::error_code ec;
  const fs::path root(folder.ToUtf8());
  if (folder.IsEmpty() || !fs::is_directory(fs::symlink_status(root, ec))) return;
  // Links are neither entered nor removed: they may lead out of the folder.
  const auto remove = [&](const fs::directory_entry& entry) {
    std::error_code e;
    if (!entry.is_regular_file(e) || entry.is_symlink(e) || !IsTemporaryName(entry.path().filename().string())) return;
    if (fs::remove(entry.path(), e))
      runContext.log.Write(ZString("Removed the temporary file of an earlier run: ")
                               .Append(ZString::FromUtf8(entry.path().string())));
  };
  if (!recurse) {
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) remove(*it);
    return;
  }
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    remove(*it);
}

}  // namespace

void RemoveLeftoverTemporaryFiles(ZRunContext& runContext) {
  // The lock an offline load holds on the folder while it writes there (from a tool,
  // which takes no single-instance lock).
  ZUniqueFd folder(::open(runContext.userDataFolder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
    RemoveIn(runContext, runContext.userDataFolder, true);
    ::flock(folder.get(), LOCK_UN);
  }
  if (!runContext.productDataFolder.IsEmpty())
    RemoveIn(runContext, JoinPath(runContext.productDataFolder, ZString("MD5")), true);
  RemoveIn(runContext, runContext.downloadFolder, false);
}

#include "manager/engine/leftover_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/path.h"
#include "io/file.h"
#include "io/unique_fd.h"
#include "manager/helpers/run_context.h"
#include "manager/helpers/user_folder_lock.h"

namespace {

// Far below any real nesting of the manager's folders, and a bound on descriptors.
constexpr int kMostDepth = 24;

void RemoveIn(ZRunContext& runContext, int folder, const std::string& shown, bool recurse, int depth) {
  struct stat self {};
  if (::fstat(folder, &self) != 0) return;
  std::vector<std::string> names;
  if (!ZFile::EntryNamesAt(folder, &names) && names.empty()) return;
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = shown + "/" + name;
    if (S_ISDIR(info.st_mode)) {
      // Links are never entered (the status above is the entry's own), nor other mounts.
      if (!recurse || depth >= kMostDepth || info.st_dev != self.st_dev) continue;
      ZUniqueFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() >= 0) RemoveIn(runContext, sub.get(), path, true, depth + 1);
      continue;
    }
    if (!S_ISREG(info.st_mode) || !ZFile::IsOwnTemporaryName(name)) continue;
    if (::unlinkat(folder, name.c_str(), 0) == 0)
      runContext.log.Write(
          ZString("Removed the temporary file of an earlier run: ").Append(ZString::FromUtf8(path)));
    else if (errno != ENOENT) {
      // A failed step: said, the run ends 1, and the next start tries again.
      const ZString text = ZString("Cannot remove the temporary file of an earlier run \"")
                               .Append(ZString::FromUtf8(path))
                               .Append("\". ")
                               .Append(ZString::FromUtf8(std::strerror(errno)));
      runContext.log.Write(text);
      NoteRunFailure(runContext, text);
    }
  }
}

void RemoveIn(ZRunContext& runContext, const ZString& folder, bool recurse) {
  if (folder.IsEmpty()) return;
  const std::string path = folder.ToUtf8();
  // The folder itself may be a link the user made; what lies in it is not followed.
  ZUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) RemoveIn(runContext, fd.get(), path, recurse, 0);
}

}  // namespace

void RemoveLeftoverTemporaryFiles(ZRunContext& runContext, const ZStringArray& folders) {
  // The manager's run holds the lock already; a start without it (another process has
  // it: a tool's offline load, a run over the same HOME elsewhere) removes nothing, as
  // what is there may be that process's work.
  ZUserFolderLock lock;
  if (!lock.Take(runContext.userDataFolder, false)) {
    runContext.log.Write(ZString("The temporary files of earlier runs are left: another run uses ")
                             .Append(runContext.userDataFolder)
                             .Append("."));
    return;
  }
  // The maker's folder around the user's data folder holds the packages' data too.
  if (!runContext.userDataFolder.IsEmpty()) RemoveIn(runContext, ExtractFilePath(runContext.userDataFolder), true);
  if (!runContext.productDataFolder.IsEmpty())
    RemoveIn(runContext, JoinPath(runContext.productDataFolder, ZString("MD5")), true);
  for (int32_t i = 0; i < folders.Count(); ++i) RemoveIn(runContext, folders[i], true);
  RemoveIn(runContext, runContext.downloadFolder, false);
}

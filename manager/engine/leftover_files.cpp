#include "manager/engine/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/path.h"
#include "io/file.h"
#include "io/unique_fd.h"
#include "manager/helpers/run_context.h"
#include "manager/helpers/user_folder_lock.h"

namespace {

// Far below any real nesting of the manager's folders, and a bound on descriptors.
constexpr int kMostDepth = 24;

// The entries of the folder open at fd, each with the type its listing gives (DT_UNKNOWN
// where the file system does not say); false when the listing broke off. buffer is the
// walk's one, reused: the names are copied out before anything below is listed.
bool ListEntries(int fd, std::vector<char>& buffer, std::vector<std::pair<std::string, unsigned char>>* entries) {
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        entries->emplace_back(e->d_name, e->d_type);
    }
  }
}

// folder: the folder's descriptor, open for reading; device: its file system's.
void RemoveIn(ZRunContext& runContext, int folder, dev_t device, const std::string& shown, bool recurse, int depth,
              std::vector<char>& buffer) {
  std::vector<std::pair<std::string, unsigned char>> entries;
  if (!ListEntries(folder, buffer, &entries) && entries.empty()) return;
  // Links are never entered (O_NOFOLLOW), nor other mounts.
  auto enter = [&](const std::string& name) {
    if (!recurse || depth >= kMostDepth) return;
    ZUniqueFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (sub.get() >= 0 && ::fstat(sub.get(), &info) == 0 && info.st_dev == device)
      RemoveIn(runContext, sub.get(), device, shown + "/" + name, true, depth + 1, buffer);
  };
  for (const auto& [name, type] : entries) {
    // Most entries are the packages' own files: their listed type and name say enough.
    if (type == DT_DIR) {
      enter(name);
      continue;
    }
    if (type != DT_UNKNOWN && (type != DT_REG || !ZFile::IsOwnTemporaryName(name))) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      enter(name);
      continue;
    }
    if (!S_ISREG(info.st_mode) || !ZFile::IsOwnTemporaryName(name)) continue;
    const std::string path = shown + "/" + name;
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
  struct stat self {};
  std::vector<char> buffer(size_t(1) << 16);
  if (fd.get() >= 0 && ::fstat(fd.get(), &self) == 0) RemoveIn(runContext, fd.get(), self.st_dev, path, recurse, 0, buffer);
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

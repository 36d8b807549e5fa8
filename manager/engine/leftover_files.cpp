#include "manager/engine/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// The sweep of the folders, side by side: a start meets the thousands of folders the
// packages' data and bundles make. The folders of the first levels below each root are
// queued for the threads (by their parent's descriptor and name, so that the queue holds
// few descriptors); deeper ones are walked by the thread that found them.
class Sweep {
 public:
  explicit Sweep(ZRunContext& runContext) : runContext_(runContext) {}

  void Add(const ZString& folder, bool recurse) {
    if (folder.IsEmpty()) return;
    const std::string path = folder.ToUtf8();
    // The folder itself may be a link the user made; what lies in it is not followed.
    auto fd = std::make_shared<ZUniqueFd>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat self {};
    if (fd->get() < 0 || ::fstat(fd->get(), &self) != 0) return;
    queue_.push_back(Folder{nullptr, fd, std::string(), path, self.st_dev, recurse, 0});
  }

  void Run() {
    Work();
    // None starts another now: the last folder is done.
    for (std::thread& t : threads_) t.join();
  }

 private:
  struct Folder {
    std::shared_ptr<ZUniqueFd> parent;  // with name: a folder not opened yet
    std::shared_ptr<ZUniqueFd> fd;
    std::string name, shown;
    dev_t device;
    bool recurse;
    int depth;
  };
  static constexpr int kQueuedDepth = 2;
  // Threads join the walk only once this many folders wait: a small tree is walked by the
  // start's own thread.
  static constexpr size_t kThreadsFrom = 32;

  void Work() {
    std::vector<char> buffer(size_t(1) << 16);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return !queue_.empty() || busy_ == 0; });
      if (queue_.empty()) return;
      Folder f = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      hold.unlock();
      if (f.fd == nullptr) f.fd = Open(f.parent->get(), f.name, f.device);
      f.parent.reset();
      if (f.fd != nullptr) RemoveIn(f, buffer);
      hold.lock();
      --busy_;
      changed_.notify_all();
    }
  }

  // Links are never entered (O_NOFOLLOW), nor other mounts.
  static std::shared_ptr<ZUniqueFd> Open(int parent, const std::string& name, dev_t device) {
    auto sub = std::make_shared<ZUniqueFd>(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (sub->get() < 0 || ::fstat(sub->get(), &info) != 0 || info.st_dev != device) return nullptr;
    return sub;
  }

  void Enter(const Folder& f, const std::string& name, std::vector<char>& buffer) {
    if (!f.recurse || f.depth >= kMostDepth) return;
    Folder sub{nullptr, nullptr, name, f.shown + "/" + name, f.device, true, f.depth + 1};
    if (sub.depth <= kQueuedDepth) {
      sub.parent = f.fd;
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(std::move(sub));
      changed_.notify_one();
      if (queue_.size() >= kThreadsFrom && threads_.size() + 1 < threadsMost_ && !refused_) {
        try {
          threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          refused_ = true;  // a process limit: the threads there are walk it
        }
      }
      return;
    }
    sub.fd = Open(f.fd->get(), name, f.device);
    if (sub.fd != nullptr) RemoveIn(sub, buffer);
  }

  void RemoveIn(const Folder& f, std::vector<char>& buffer) {
    const int folder = f.fd->get();
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (!ListEntries(folder, buffer, &entries) && entries.empty()) return;
    for (const auto& [name, type] : entries) {
      // Most entries are the packages' own files: their listed type and name say enough.
      if (type == DT_DIR) {
        Enter(f, name, buffer);
        continue;
      }
      if (type != DT_UNKNOWN && (type != DT_REG || !ZFile::IsOwnTemporaryName(name))) continue;
      struct stat info {};
      if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        Enter(f, name, buffer);
        continue;
      }
      if (!S_ISREG(info.st_mode) || !ZFile::IsOwnTemporaryName(name)) continue;
      const std::string path = f.shown + "/" + name;
      if (::unlinkat(folder, name.c_str(), 0) == 0)
        runContext_.log.Write(
            ZString("Removed the temporary file of an earlier run: ").Append(ZString::FromUtf8(path)));
      else if (errno != ENOENT) {
        // A failed step: said, the run ends 1, and the next start tries again.
        const ZString text = ZString("Cannot remove the temporary file of an earlier run \"")
                                 .Append(ZString::FromUtf8(path))
                                 .Append("\". ")
                                 .Append(ZString::FromUtf8(std::strerror(errno)));
        runContext_.log.Write(text);
        NoteRunFailure(runContext_, text);
      }
    }
  }

  ZRunContext& runContext_;
  const size_t threadsMost_ = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Folder> queue_;
  size_t busy_ = 0;
  std::vector<std::thread> threads_;  // started under lock_, by a thread busy with a folder
  bool refused_ = false;
};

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
  Sweep sweep(runContext);
  // The maker's folder around the user's data folder holds the packages' data too.
  if (!runContext.userDataFolder.IsEmpty()) sweep.Add(ExtractFilePath(runContext.userDataFolder), true);
  if (!runContext.productDataFolder.IsEmpty()) sweep.Add(JoinPath(runContext.productDataFolder, ZString("MD5")), true);
  for (int32_t i = 0; i < folders.Count(); ++i) sweep.Add(folders[i], true);
  sweep.Add(runContext.downloadFolder, false);
  sweep.Run();
}

// Shared set-up of the engine tests: the data folders in a temporary folder, the run
// log opened there and read back, a model and an engine over it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/path.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/engine/md5_list.h"
#include "manager/helpers/run_context.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace kv::engine_internal {

struct EngineFolders {
  kvtest::TempDir dir;
  ZRunContext runContext;

  EngineFolders() {
    runContext.userDataFolder = ZString::FromUtf8(dir / "user");
    runContext.productDataFolder = ZString::FromUtf8(dir / "shared");
    runContext.downloadFolder = ZString::FromUtf8(dir / "downloads");
    for (const ZString* f : {&runContext.userDataFolder, &runContext.productDataFolder, &runContext.downloadFolder})
      ZFile::CreatePathRecursive(*f);
    ZFile::CreateInsideFolder(runContext.log.Stream(), runContext.userDataFolder, ZString("log.txt"));
  }
  ~EngineFolders() {
    runContext.log.Close();
    runContext.downloadFolder.Clear();
  }

  // The log so far, lines without their stamps and line ends.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    const std::string all = dir.Read("user/log.txt");
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find("\r\n", at);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(at, end - at);
      texts.push_back(line.size() >= 20 ? line.substr(20) : line);
      at = end + 2;
    }
    return texts;
  }
  bool Logged(const std::string& text) const {
    const std::string all = dir.Read("user/log.txt");
    return all.find(text) != std::string::npos;
  }
};

// A real package of plug-in binaries, packed by kvtool: NAME.so holding contents, which
// it installs as NAME.vst3 into the folder of {vst3plugins64}.
inline std::string PackedPlugin(const std::string& name, const std::string& contents) {
  kvtest::TempDir dir;
  dir.Write("src/" + name + ".so", contents);
  dir.Write("definition.xml", "<pkg name=\"" + name + " Plugins\"><copy name=\"" + name +
                                  " (VST3)\" destination=\"{vst3plugins64}\"><extension src=\"so\" "
                                  "dst=\"vst3\"/></copy></pkg>");
  EXPECT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "pack", dir / "src", dir / "out.pkgm",
                                "--definition", dir / "definition.xml"}),
            0);
  return dir.Read("out.pkgm");
}

// A file that its owner cannot delete or rename: immutable for root, which ignores
// modes; else its folder is made read-only. Undone by the destructor.
class Unremovable {
 public:
  explicit Unremovable(const std::string& path) : path_(path) {
    if (::geteuid() == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0) ::close(fd);
      ok_ = immutable_;
    } else {
      folder_ = std::filesystem::path(path).parent_path().string();
      ok_ = ::chmod(folder_.c_str(), 0555) == 0;
    }
  }
  ~Unremovable() {
    if (immutable_) {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    if (!folder_.empty()) ::chmod(folder_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_, folder_;
  bool immutable_ = false, ok_ = false;
};

// Stops a child (SIGSTOP) and returns once every thread of it is stopped: a write under
// way when the signal came has ended, so its files hold still for a look. False when the
// child ended first.
inline bool StopChild(pid_t pid) {
  ::kill(pid, SIGSTOP);
  for (;; ::usleep(200)) {
    bool stopped = true;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::ifstream stat(it->path() / "stat");
      const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = line.rfind(')');
      const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 'X';
      if (state == 'Z' || state == 'X') return false;
      stopped = stopped && state == 'T';
    }
    if (ec) return false;
    if (stopped) return true;
  }
}

}  // namespace kv::engine_internal

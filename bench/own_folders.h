// A bench process's standard folders under a temporary folder of its own for its whole
// run: what the code it times saves or caches (the fonts' caches, the machine-wide data
// folders it makes, as root too) stays out of the user's and the machine's folders.
// The folder goes at the end of the run.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "data/standard_folders.h"

namespace kvbench {

class OwnFolders {
 public:
  OwnFolders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvbench-folders.XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    root_ = pattern;
    const struct {
      const char* name;
      const char* sub;
    } folders[] = {{"HOME", "home"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CONFIG_HOME", "config"},
                   {"XDG_CACHE_HOME", "cache"},
                   {"KIVERNO_MACHINE_ROOT", "machine"}};
    for (const auto& f : folders) {
      const std::string path = root_ + "/" + f.sub;
      std::filesystem::create_directories(path);
      setenv(f.name, path.c_str(), 1);
    }
    ResetStandardFoldersForTesting();
  }
  ~OwnFolders() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  OwnFolders(const OwnFolders&) = delete;
  OwnFolders& operator=(const OwnFolders&) = delete;

 private:
  std::string root_;
};

}  // namespace kvbench

// HOME, XDG_DATA_HOME, XDG_CACHE_HOME, TMPDIR and the machine root below a temporary folder for
// the object's life, so the standard folders resolve inside it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/standard_folders.h"
#include "platform/folders.h"
#include "tests/support/temp_dir.h"

namespace kvtest {

class IsolatedFolders {
 public:
  IsolatedFolders() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    setenv("KIVERNO_MACHINE_ROOT", (dir / "machine").c_str(), 1);
    // Temporary folders can be made at once (the other folders are the code's to make).
    std::filesystem::create_directories(dir / "tmp");
    ResetStandardFoldersForTesting();
  }
  ~IsolatedFolders() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
    ResetStandardFoldersForTesting();
  }
  IsolatedFolders(const IsolatedFolders&) = delete;
  IsolatedFolders& operator=(const IsolatedFolders&) = delete;

  TempDir dir;

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR",
                                           "KIVERNO_MACHINE_ROOT"};
  std::vector<std::optional<std::string>> saved_;
};

// HOME and the XDG data, configuration and cache folders all at one temporary folder, and
// the machine-wide data below it, for the object's life.
class OneFolderHome {
 public:
  OneFolderHome() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      setenv(name, dir.str().c_str(), 1);
    }
    kvplatform::SetMachineDataHome(dir / "machine");
    ResetStandardFoldersForTesting();
  }
  ~OneFolderHome() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
    kvplatform::SetMachineDataHome("");
    ResetStandardFoldersForTesting();
  }
  OneFolderHome(const OneFolderHome&) = delete;
  OneFolderHome& operator=(const OneFolderHome&) = delete;

  TempDir dir;

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace kvtest

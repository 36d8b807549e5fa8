// A real temporary folder for one test, removed with everything in it when the
// test ends. Tests create all their files below it and point HOME, XDG_* and
// TMPDIR at it where code looks up standard folders.
#pragma once

#include <filesystem>
#include <string>

#include "platform/temp_folder.h"

namespace kvtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Path of a name below the folder.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Writes bytes to a file below the folder, creating parent folders.
  void Write(const std::string& name, const std::string& bytes) const;
  // Reads a whole file below the folder; empty when it does not exist.
  std::string Read(const std::string& name) const;

 private:
  kvplatform::TempFolder folder_{"kvtest"};
  std::filesystem::path path_;
};

// Source tree root (tests/, fuzz corpora, fixtures).
std::string SourceDir();

}  // namespace kvtest

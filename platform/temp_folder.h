// A fresh folder of one's own below $TMPDIR (else /tmp), removed with all it holds
// when its owner goes: what tests, benchmarks, fuzz targets and the tool's commands
// work in.
#pragma once

#include <string>

namespace kvplatform {

class TempFolder {
 public:
  // Makes "<TempDir()>/<prefix>.XXXXXX"; path() is "" when that failed.
  explicit TempFolder(const std::string& prefix = "kiverno");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Path of a name below the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Empties the folder, keeping it.
  void Clear() const;

 private:
  std::string path_;
};

}  // namespace kvplatform

// Test helpers of the file layer.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A tiny tmpfs to fill up, mounted for one test when running as root.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& where, const char* size) : path_(where) {
    if (geteuid() != 0) return;
    ::mkdir(where.c_str(), 0755);
    std::string cmd = "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + where + "' 2>/dev/null";
    mounted_ = std::system(cmd.c_str()) == 0;
  }
  ~SmallTmpfs() {
    // Lazy, so a file still open elsewhere cannot keep it mounted.
    if (mounted_) (void)std::system(("umount -l '" + path_ + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

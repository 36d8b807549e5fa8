// Test helpers of the file layer.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

// Runs work in a forked child whose files may grow to limit bytes at the most, so that
// writes fail as on a full disk without root and the test process keeps its own limit.
// Returns the exit code work gave, or -1 when the child did not exit normally.
inline int ExitCodeUnderFileSizeLimit(int64_t limit, const std::function<int()>& work) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(work());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

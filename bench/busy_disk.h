// A competing writer for the benches of durable writing: a loop of writes and fsync on
// the file system the bench writes to, from a thread of the bench's own.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kvbench {

// A competing writer on the file system the runs write to: 1 MiB written and fsynced, over
// and over, into a file of its own that starts again at 64 MiB. Running once it has synced.
class BusyDisk {
 public:
  explicit BusyDisk(const std::string& path) : path_(path), thread_([this] { Loop(); }) {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return synced_ || ended_; });
    running_ = synced_;
  }
  ~BusyDisk() {
    stop_ = true;
    thread_.join();
    unlink(path_.c_str());
  }
  bool Running() const { return running_; }

 private:
  void Loop() {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(1 << 20, 'b');
    off_t at = 0;
    while (fd >= 0 && !stop_) {
      // The system call itself: a library preloaded to make the runs' syncs no-ops leaves it busy.
      if (pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size()) ||
          syscall(SYS_fsync, fd) != 0)
        break;
      at = (at + static_cast<off_t>(block.size())) % (64 << 20);
      if (!synced_) {
        std::lock_guard lock(mutex_);
        synced_ = true;
        started_.notify_all();
      }
    }
    if (fd >= 0) close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    started_.notify_all();
  }
  std::string path_;
  std::mutex mutex_;
  std::condition_variable started_;
  bool synced_ = false, ended_ = false, running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kvbench

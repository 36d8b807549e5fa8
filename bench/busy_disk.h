// A competing writer for the benches of durable writing: a loop of writes and fsync on
// the file system the bench writes to, from a thread of the bench's own.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <vector>
#include <mutex>
#include <string>
#include <thread>

namespace kvbench {

// A competing writer on the file system the runs write to: 1 MiB written and fsynced, over
// and over, into a file of its own that starts again at 64 MiB. Running once it has timed
// its first syncs. A disk (or a virtual one) that acknowledges a flush from a write-back
// cache at once makes the writer cost next to nothing: the first writer of a program says
// so, with the median time of a write and its fsync, so that a busy row equal to its calm
// row reads as what it is.
class BusyDisk {
 public:
  explicit BusyDisk(const std::string& path) : path_(path), thread_([this] { Loop(); }) {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return synced_ || ended_; });
    running_ = synced_;
    static bool told = false;
    if (running_ && !told) {
      told = true;
      std::printf("the competing writer: 1 MiB write + fsync takes %.2f ms (median of %d)%s\n", syncMs_, kTimed,
                  syncMs_ < kAtOnceMs ? ": this disk acknowledges them at once, so the busy-disk rows cannot show "
                                        "a writer's effect beyond its CPU and memory traffic"
                                      : "");
      std::fflush(stdout);
    }
  }
  // The median time of one write and its fsync, in milliseconds.
  double SyncMs() const { return syncMs_; }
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
    std::vector<double> timed;
    while (fd >= 0 && !stop_) {
      const auto start = std::chrono::steady_clock::now();
      // The system call itself: a library preloaded to make the runs' syncs no-ops leaves it busy.
      if (pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size()) ||
          syscall(SYS_fsync, fd) != 0)
        break;
      at = (at + static_cast<off_t>(block.size())) % (64 << 20);
      if (!synced_) {
        timed.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (static_cast<int>(timed.size()) < kTimed) continue;
        std::sort(timed.begin(), timed.end());
        std::lock_guard lock(mutex_);
        syncMs_ = timed[timed.size() / 2];
        synced_ = true;
        started_.notify_all();
      }
    }
    if (fd >= 0) close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    started_.notify_all();
  }
  static constexpr int kTimed = 9;
  // Below this a 1 MiB flush reached no medium: even an NVMe drive's takes longer.
  static constexpr double kAtOnceMs = 1.0;
  std::string path_;
  double syncMs_ = 0;
  std::mutex mutex_;
  std::condition_variable started_;
  bool synced_ = false, ended_ = false, running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kvbench

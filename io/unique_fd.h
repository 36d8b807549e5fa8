// Owns a file descriptor and closes it when it goes: for the *at() calls that work
// on open folders.
//
//   ZUniqueFd dir(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
//   if (dir.get() < 0) ...;
//   ::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW);
#pragma once

#include <unistd.h>

#include <utility>

class ZUniqueFd {
 public:
  // Not explicit when empty, so that aggregates holding one can leave it out.
  ZUniqueFd() = default;
  explicit ZUniqueFd(int fd) : fd_(fd) {}
  ~ZUniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ZUniqueFd(const ZUniqueFd&) = delete;
  ZUniqueFd& operator=(const ZUniqueFd&) = delete;
  ZUniqueFd(ZUniqueFd&& other) noexcept : fd_(other.release()) {}
  ZUniqueFd& operator=(ZUniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

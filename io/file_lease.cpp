#include "io/file_lease.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "io/unique_fd.h"

namespace {

int LeaseSignal() {
  return SIGRTMIN + 5;
}

// Gives a broken lease up at once: the other process's open or truncation goes on, and
// our proof is gone (F_GETLEASE answers F_UNLCK from here on).
void OnLeaseBreak(int, siginfo_t* info, void*) {
  const int saved = errno;
  ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// False when the signal is someone else's: then no lease is taken.
bool HandlerInstalled() {
  static const bool installed = [] {
    struct sigaction old = {};
    if (::sigaction(LeaseSignal(), nullptr, &old) != 0) return false;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL) return false;
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction != OnLeaseBreak) return false;
    struct sigaction sa = {};
    sa.sa_sigaction = OnLeaseBreak;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(LeaseSignal(), &sa, nullptr) == 0;
  }();
  return installed;
}

constexpr int64_t kTmpfs = 0x01021994;
constexpr int64_t kBtrfs = 0x9123683E;

// The device number in a sysfs "dev" file ("MAJ:MIN").
bool ReadDeviceNumber(const std::string& file, dev_t& device) {
  FILE* in = std::fopen(file.c_str(), "re");
  if (in == nullptr) return false;
  unsigned major = 0, minor = 0;
  const bool read = std::fscanf(in, "%u:%u", &major, &minor) == 2;
  std::fclose(in);
  device = makedev(major, minor);
  return read;
}

// Whether every write to the device's blocks goes through this kernel's file system on
// it: a disk or a partition of one, or device-mapper and md over such. A loop device
// reads an image file that anyone may write beneath the file system, and the writers of
// a network block device (nbd, rbd, iSCSI, NVMe over a fabric) are on other machines.
bool DeviceSeesEveryWriter(dev_t device, int depth = 0) {
  if (depth > 8) return false;
  const std::string base =
      "/sys/dev/block/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
  char real[PATH_MAX];
  if (::realpath(base.c_str(), real) == nullptr) return false;
  // A mapped device is what lies beneath it.
  bool mapped = false;
  if (DIR* slaves = ::opendir((base + "/slaves").c_str())) {
    bool sees = true;
    while (const struct dirent* e = ::readdir(slaves)) {
      if (e->d_name[0] == '.') continue;
      dev_t below;
      mapped = true;
      sees = sees && ReadDeviceNumber(base + "/slaves/" + e->d_name + "/dev", below) &&
             DeviceSeesEveryWriter(below, depth + 1);
    }
    ::closedir(slaves);
    if (mapped) return sees;
  }
  const std::string path = real;
  // Loop, nbd, rbd, zram and fabric NVMe devices have no hardware of this machine beneath.
  return path.find("/devices/virtual/") == std::string::npos && path.find("/session") == std::string::npos;
}

// A btrfs file system's devices, each judged; its files' device number is its own.
bool BtrfsDevicesSeeEveryWriter(int fd) {
  struct btrfs_ioctl_fs_info_args info = {};
  if (::ioctl(fd, BTRFS_IOC_FS_INFO, &info) != 0) return false;
  char uuid[37];
  const unsigned char* u = info.fsid;
  std::snprintf(uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  const std::string folder = std::string("/sys/fs/btrfs/") + uuid + "/devices";
  DIR* devices = ::opendir(folder.c_str());
  if (devices == nullptr) return false;
  bool any = false, sees = true;
  while (const struct dirent* e = ::readdir(devices)) {
    if (e->d_name[0] == '.') continue;
    dev_t device;
    any = true;
    sees = sees && ReadDeviceNumber(folder + "/" + e->d_name + "/dev", device) && DeviceSeesEveryWriter(device);
  }
  ::closedir(devices);
  return any && sees;
}

// The last judgement of a device, reused for a moment: a run leases one file after another
// on the same few file systems, and each judgement reads a dozen sysfs entries. A device
// set up anew under the same number is judged again once the moment has passed.
struct DeviceJudgement {
  int64_t type = 0;
  dev_t device = 0;
  bool sees = false;
  std::chrono::steady_clock::time_point at;
};
std::mutex g_judgementLock;
DeviceJudgement g_judgements[4];
constexpr std::chrono::milliseconds kJudgementLife{1000};

// Whether a lease on fd's file is broken by every writer of its bytes: the file system
// takes leases on its own inodes, and nothing writes beneath it.
bool LeaseSeesEveryWriter(int fd) {
  struct statfs where;
  struct stat st;
  if (::fstatfs(fd, &where) != 0 || !LeasesSeeEveryWriter(where.f_type) || ::fstat(fd, &st) != 0) return false;
  if (where.f_type == kTmpfs) return true;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> hold(g_judgementLock);
    for (const DeviceJudgement& j : g_judgements)
      if (j.type == where.f_type && j.device == st.st_dev && now - j.at < kJudgementLife) return j.sees;
  }
  const bool sees = where.f_type == kBtrfs ? BtrfsDevicesSeeEveryWriter(fd) : DeviceSeesEveryWriter(st.st_dev);
  std::lock_guard<std::mutex> hold(g_judgementLock);
  DeviceJudgement* oldest = &g_judgements[0];
  for (DeviceJudgement& j : g_judgements)
    if (j.at < oldest->at) oldest = &j;
  *oldest = DeviceJudgement{where.f_type, st.st_dev, sees, now};
  return sees;
}

bool TakeLease(int fd, int type) {
  if (fd < 0 || !LeaseSeesEveryWriter(fd) || !HandlerInstalled()) return false;
  // A mask inherited with the signal blocked everywhere would hold the other process for
  // the kernel's lease-break time; the thread taking leases takes their signal too.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, LeaseSignal());
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd, F_SETOWN, ::getpid()) != 0) return false;
  return ::fcntl(fd, F_SETLEASE, type) == 0;
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// One watch instance for the process, kept open: closing one waits for the kernel's grace
// period, which costs a run more than the second reading saved. Hand-overs take turns on it.
std::mutex g_watchLock;
int g_watch = -1;

// What an earlier hand-over left in the queue (the note of its removed watch).
void DrainWatch() {
  alignas(struct inotify_event) char buffer[4096];
  while (::read(g_watch, buffer, sizeof buffer) > 0 || errno == EINTR) {
  }
}

// Whether watch wd saw exactly what the hand-over itself does to the file, in its order:
// the close of the writing descriptor, then the open of the reading one. Events that match
// the last unread one are merged into it, so the order matters: another writer's open and
// close cannot both hide in ours, its open would have to follow our open and its close our
// close.
bool OnlyOwnEvents(int wd) {
  alignas(struct inotify_event) char buffer[4096];
  uint32_t seen[2];
  int count = 0;
  for (;;) {
    const ssize_t n = ::read(g_watch, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN && count == 2 && seen[0] == IN_CLOSE_WRITE && seen[1] == IN_OPEN;
    if (n == 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) return false;
      if (e->wd != wd) continue;
      if (count == 2) return false;
      seen[count++] = e->mask;
    }
  }
}

}  // namespace

bool LeasesSeeEveryWriter(int64_t fileSystemType) {
  // Local file systems whose own inodes take the leases. An overlay leases its upper
  // file while a write through the lower one, or straight into the upper folder, breaks
  // nothing; FUSE and network file systems have writers the kernel never sees.
  switch (static_cast<uint64_t>(fileSystemType)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case kBtrfs:
    case kTmpfs:
      return true;
    default:
      return false;
  }
}

bool TakeWriteLease(int fd) {
  return TakeLease(fd, F_WRLCK);
}

ZReadLease::ZReadLease(ZReadLease&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}

ZReadLease& ZReadLease::operator=(ZReadLease&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

bool ZReadLease::TakeOver(const std::string& path, int writeFd, const std::function<bool()>& closeWriter) {
  Release();
  bool closed = false;
  auto fail = [&] {
    if (!closed) closeWriter();
    return false;
  };
  if (writeFd < 0) return fail();
  // A read lease needs every writer closed, ours too, so the two leases cannot overlap:
  // between them the watch sees any open or change of the file. It is set before the
  // write lease is looked at, so an open that breaks the lease is either seen there or has
  // broken it already.
  std::lock_guard<std::mutex> hold(g_watchLock);
  if (g_watch < 0) g_watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (g_watch < 0) return fail();
  DrainWatch();
  const int wd = ::inotify_add_watch(g_watch, ProcPath(writeFd).c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
  if (wd < 0) return fail();
  struct Unwatch {
    int wd;
    ~Unwatch() { ::inotify_rm_watch(g_watch, wd); }
  } unwatch{wd};
  struct stat written;
  if (::fcntl(writeFd, F_GETLEASE) != F_WRLCK || ::fstat(writeFd, &written) != 0) return fail();
  ::fcntl(writeFd, F_SETLEASE, F_UNLCK);
  closed = true;
  if (!closeWriter()) return false;
  ZUniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  struct stat read;
  if (reader.get() < 0 || ::fstat(reader.get(), &read) != 0 || read.st_dev != written.st_dev ||
      read.st_ino != written.st_ino)
    return false;
  if (!TakeLease(reader.get(), F_RDLCK) || !OnlyOwnEvents(wd)) return false;
  fd_ = reader.release();
  device_ = read.st_dev;
  inode_ = read.st_ino;
  return true;
}

bool ZReadLease::Take(const std::string& path) {
  Release();
  ZUniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  if (reader.get() < 0 || ::fstat(reader.get(), &st) != 0 || !S_ISREG(st.st_mode) || !TakeLease(reader.get(), F_RDLCK))
    return false;
  fd_ = reader.release();
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

void ZReadLease::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool ZReadLease::Holds() const {
  return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) == F_RDLCK;
}

bool ZReadLease::Covers(int fd, int64_t size) const {
  struct stat st;
  if (fd_ < 0 || fd < 0 || ::fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_ && st.st_size == size && Holds();
}

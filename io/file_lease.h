// Kernel file leases as proof that a file we wrote has not been opened for writing, or
// cut, by anyone since: a download whose every block was checked as it arrived then
// needs no second reading before it is installed.
//
//   ZFileStream out(path, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
//   const bool leased = TakeWriteLease(out.Descriptor());  // before the first byte
//   ... write and check every block ...
//   out.Flush();
//   ZReadLease lease;
//   if (leased) lease.TakeOver(sysPath, out.Descriptor(), [&] { return out.Close(); });
//   ...
//   if (lease.Covers(installFd, size)) ...  // the file is the one written
//
// A write lease is broken by any other open of the file (for reading too) and by a
// truncation; the read lease that follows by any open for writing or truncation. Both
// are released at once by a signal handler of our own when broken, so the other process
// does not wait the kernel's lease-break time; a broken lease only loses the proof. Leases
// are taken only on file systems where they see every writer (LeasesSeeEveryWriter) and
// only over devices nothing writes beneath (disks and device-mapper over them, not loop
// or network block devices); on others (overlays, FUSE, network file systems), for a
// file not ours, or while someone else has the file open, nothing is proven and the
// caller reads the file again.
//
// Pitfall: the handler's signal (a real-time one) may interrupt a system call of any
// thread; it is installed with SA_RESTART, but calls that never restart (poll, sleeps)
// return EINTR, which the program's loops treat as a wake-up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

// Whether a lease on a file of that file system (statfs's f_type) is broken by every
// writer: local ext4, XFS, btrfs and tmpfs (the device beneath is judged apart).
bool LeasesSeeEveryWriter(int64_t fileSystemType);

// Takes a write lease on fd, a descriptor we opened for writing that no one else has open.
// False when none is given.
bool TakeWriteLease(int fd);

class ZReadLease {
 public:
  ZReadLease() = default;
  ~ZReadLease() { Release(); }
  ZReadLease(ZReadLease&& other) noexcept;
  ZReadLease& operator=(ZReadLease&& other) noexcept;
  ZReadLease(const ZReadLease&) = delete;
  ZReadLease& operator=(const ZReadLease&) = delete;

  // Carries the proof of writeFd's write lease over to a read lease on a descriptor of
  // our own, opened by path (the system's form): true when no one else opened or cut the
  // file from the taking of writeFd's lease to the taking of the read lease, and path
  // still names it. closeWriter closes writeFd (flushed before, so it writes nothing) and
  // says whether that succeeded; it is called exactly once, in every case.
  bool TakeOver(const std::string& path, int writeFd, const std::function<bool()>& closeWriter);
  // A read lease on the file at path (the system's form), opened here: the proof from now
  // on that no one opens it for writing or cuts it. False when none could be taken (a file
  // open for writing, not ours, or on a file system whose leases miss writers).
  bool Take(const std::string& path);
  // The leased descriptor (-1 without a lease): reads through it read the leased file.
  int Descriptor() const { return fd_; }
  // Closes the descriptor and with it the lease.
  void Release();
  // Whether a read lease is held and not broken since.
  bool Holds() const;
  // Whether fd is the leased file, size bytes long, and the lease holds.
  bool Covers(int fd, int64_t size) const;

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

/*
 * Answers questions about paths, file times, drives and volumes by asking the system on each call,
 * with no state kept between calls. Paths go through ToSystemPath first, which turns down an
 * embedded zero. Plain queries report failure through their result, while reading or setting file
 * times throws. The drive functions read the mount table and treat a mount point as the root of a
 * drive, so a deeper path is not recognised as one.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/array.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_mounts_p.h"
#include "io/file_p.h"
#include "io/file_stream.h"

using kv::io_internal::DriveTypeOf;
using kv::io_internal::MountEntry;
using kv::io_internal::ReadMounts;
using kv::io_internal::ThrowSystemError;
using kv::io_internal::ToSystemPath;
using kv::io_internal::WithoutTrailingSlash;

namespace {

// The mount whose mount point is exactly the path; null for any deeper path.
const MountEntry* FindMountRoot(const std::vector<MountEntry>& mounts, const ZString& path) {
  std::string sys;
  if (path.IsEmpty() || !ToSystemPath(path, &sys)) return nullptr;
  // Lets "/media/x/" match the mount point "/media/x". The returned pointer refers into mounts, so
  // the caller must keep that vector alive and unchanged.
  sys = WithoutTrailingSlash(sys);
  for (const MountEntry& m : mounts)
    if (m.mountPoint == sys) return &m;
  return nullptr;
}

bool StatFollow(const ZString& path, struct stat* st) {
  std::string sys;
  // st holds a result only when this returns true; an empty path fails here, and the callers
  // decide what it means to them.
  return !path.IsEmpty() && ToSystemPath(path, &sys) && ::stat(sys.c_str(), st) == 0;
}

// The volume label: the by-label link that resolves to the mount's device.
ZString LabelOf(const MountEntry& m) {
  char want[PATH_MAX];
  // Both sides are compared as resolved paths, since the source may itself be a link to the device
  // node.
  if (m.source.rfind("/dev/", 0) != 0 || !::realpath(m.source.c_str(), want)) return ZString();
  std::error_code ec;
  // With ec given, a missing by-label folder yields an empty range instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
    char got[PATH_MAX];
    if (::realpath(e.path().c_str(), got) && std::string(got) == want) {
      // udev escapes blanks and slashes in label names.
      std::string name = e.path().filename().string(), out;
      for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
          // "\x20" takes the digits "20" as hexadecimal 32, a blank; the loop's own step and the 3
          // below pass over the four characters.
          out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          out += name[i];
        }
      }
      return ZString::FromUtf8(out);
    }
  }
  return ZString();
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that the leap day is the last day of a year and needs no special
  // case.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369 and doy 306, so doe is 135080; 4 * 146097
  // + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // m must lie in 1 to 12, as it indexes the table. 2000 is a leap year by the rule of 400, 1900
  // is none.
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

ZDateTime ZFile::TimeOf(const struct timespec& ts) {
  // To the second, as the file times are kept.
  return ZDateTime::FromUtcMilliseconds(int64_t(ts.tv_sec) * 1000);
}

bool ZFile::PathExists(const ZString& path) {
  if (path.IsEmpty()) return true;
  std::string sys;
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is gone still exists.
  return ToSystemPath(path, &sys) && ::lstat(sys.c_str(), &st) == 0;
}

bool ZFile::DirectoryExists(const ZString& path) {
  if (path.IsEmpty()) return true;
  struct stat st;
  // Unlike IsDirectory, this has no fallback to the mount table: the folder must answer.
  return StatFollow(path, &st) && S_ISDIR(st.st_mode);
}

// True for an entry that is no folder. Links are followed first, so a link to a folder gives
// false.
bool ZFile::Exists(const ZString& path) {
  if (path.IsEmpty()) return false;
  std::string sys;
  if (!ToSystemPath(path, &sys)) return false;
  struct stat st;
  // A dangling link is an entry that is no folder.
  if (::stat(sys.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  return ::lstat(sys.c_str(), &st) == 0;
}

bool ZFile::IsDirectory(const ZString& path) {
  if (path.IsEmpty()) return true;
  struct stat st;
  if (StatFollow(path, &st)) return S_ISDIR(st.st_mode);
  // The mount point of a removable or network drive counts as a folder even
  // when the medium or the server does not answer.
  return IsRemovableOrRemoteDrive(path);
}

bool ZFile::IsRemovableOrRemoteDrive(const ZString& path) {
  std::vector<MountEntry> mounts = ReadMounts();
  // Finds mount points alone, so a folder inside a removable drive gives false.
  const MountEntry* m = FindMountRoot(mounts, path);
  if (!m) return false;
  int32_t t = DriveTypeOf(*m);
  return t == kDriveRemovable || t == kDriveRemote;
}

bool ZFile::IsHiddenEntry(const ZString& folder, const ZString& name) {
  // Directly below "/" or with an empty folder nothing counts as hidden, whatever its name.
  if (folder.Length() < 2) return false;
  return name.IsEmpty() || name[0] == '.';
}

int64_t ZFile::GetFileSize(const ZString& path) {
  // Sized without opening (opening a FIFO waits for its writer); a link is sized as the
  // file it leads to, which is what a read of it gets.
  std::string sys;
  struct stat st;
  // -1 stands for no size at all, also for folders and devices; 0 is a real, empty file.
  if (!ToSystemPath(path, &sys) || ::stat(sys.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

void ZFile::GetFileTime(const ZString& path, ZDateTime* creation, ZDateTime* lastWrite,
                        ZDateTime* lastAccess) {
  static const char kPattern[] = "Cannot retrieve file time of  \"{0}\".";
  std::string sys;
  if (!ToSystemPath(path, &sys)) ThrowSystemError(ZString(kPattern), {path}, EINVAL);
  struct statx sx;
  if (::statx(AT_FDCWD, sys.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_ATIME, &sx) != 0)
    ThrowSystemError(ZString(kPattern), {path}, errno);
  auto ts = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}; };
  // Without a birth time the last change of the content is the best guess.
  if (creation) *creation = TimeOf(ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime));
  if (lastWrite) *lastWrite = TimeOf(ts(sx.stx_mtime));
  if (lastAccess) *lastAccess = TimeOf(ts(sx.stx_atime));
}

// Takes the fields as UTC and returns false, with the outputs untouched, when they make no valid
// time.
bool DateTimeToFileTime(const ZDateTime& dt, int64_t* seconds, int64_t* nanoseconds) {
  if (dt.month < 1 || dt.month > 12 || dt.year < 1 || dt.hour > 23 || dt.minute > 59 || dt.second > 59)
    return false;
  // A day past the end of the month is lowered by up to three: February 31 of 2023 tries 31, 30
  // and 29, then settles on 28.
  for (int lower = 0; lower < 4; ++lower) {
    int day = dt.day - lower;
    if (day < 1 || static_cast<unsigned>(day) > DaysInMonth(dt.year, dt.month)) continue;
    *seconds = DaysFromCivil(dt.year, dt.month, static_cast<unsigned>(day)) * 86400 + dt.hour * 3600 +
               dt.minute * 60 + dt.second;
    *nanoseconds = 0;
    return true;
  }
  return false;
}

// The creation time is ignored. A null pointer leaves that time of the file as it is.
void ZFile::SetFileTime(const ZString& path, const ZDateTime* /*creation*/, const ZDateTime* lastWrite,
                        const ZDateTime* lastAccess) {
  static const char kOpenPattern[] = "Cannot change file time for \"{0}\".";
  static const char kSetPattern[] = "Could not set system times to {0}.";
  std::string sys;
  if (!ToSystemPath(path, &sys)) ThrowSystemError(ZString(kOpenPattern), {path}, EINVAL);
  struct stat st;
  // Separates a file that cannot be reached from one whose times cannot be set, as the two have
  // different messages.
  if (::stat(sys.c_str(), &st) != 0) ThrowSystemError(ZString(kOpenPattern), {path}, errno);
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  // utimensat expects the access time first and the modification time second.
  const ZDateTime* given[2] = {lastAccess, lastWrite};
  for (int i = 0; i < 2; ++i) {
    if (!given[i]) continue;
    int64_t s, ns;
    if (!DateTimeToFileTime(*given[i], &s, &ns)) ThrowSystemError(ZString(kSetPattern), {path}, EINVAL);
    times[i] = {static_cast<time_t>(s), static_cast<long>(ns)};
  }
  if (::utimensat(AT_FDCWD, sys.c_str(), times, 0) != 0)
    ThrowSystemError(ZString(kSetPattern), {path}, errno);
}

// Appends to drives without emptying it first, in the order of the mount table.
void ZFile::GetDriveList(ZStringArray& drives) {
  for (const MountEntry& m : ReadMounts()) {
    int32_t t = DriveTypeOf(m);
    if (t == kDriveUnknown || t == kDriveRamDisk) continue;
    // System folders and single-file bind mounts are no drives.
    const std::string& p = m.mountPoint;
    // Of the mounts below /run, those in /run/media stay, because user media are mounted there.
    if (p != "/" && (p.rfind("/proc", 0) == 0 || p.rfind("/sys", 0) == 0 || p.rfind("/dev", 0) == 0 ||
                     (p.rfind("/run", 0) == 0 && p.rfind("/run/media/", 0) != 0)))
      continue;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    drives.Add(ZString::FromUtf8(p));
  }
}

// Gives back an empty record for an empty path, and one with just the path filled in when the path
// is no mount point.
ZVolumeInfo ZFile::GetVolumeInfo(const ZString& path) {
  ZVolumeInfo info;
  if (path.IsEmpty()) return info;
  info.path = path;
  if (path[path.Length() - 1] != '/') info.path.Append("/");
  std::vector<MountEntry> mounts = ReadMounts();
  const MountEntry* m = FindMountRoot(mounts, path);
  // Like the drives they stand for, volumes answer only at their root.
  if (!m) return info;
  info.driveType = DriveTypeOf(*m);
  info.label = LabelOf(*m);
  info.fileSystem = ZString::FromUtf8(m->fsType);
  struct statvfs vs;
  if (::statvfs(m->mountPoint.c_str(), &vs) == 0) {
    info.totalBytes = static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize;
    // f_bavail leaves out the blocks reserved for privileged users, so free plus used can be less
    // than the total.
    info.freeBytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
  }
  return info;
}

void ZFile::SetCurrentDirectory(const ZString& path) {
  std::string sys;
  // A failure goes unreported and leaves the current directory unchanged.
  if (ToSystemPath(path, &sys)) (void)::chdir(sys.c_str());
}

ZString ZFile::ToWindowsSeparators(const ZString& path) {
  ZString out = path;
  out.ReplaceCharWithString('/', ZString("\\"));
  return out;
}

ZString PathInSameFolder(const ZString& path, const ZString& fileName) {
  return JoinPath(ExtractFilePath(path), fileName);
}

bool ZFile::HoldsBytes(const ZString& path, const void* bytes, int64_t size) {
  std::string sys;
  if (!kv::io_internal::ToSystemPath(path, &sys)) return false;
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps a FIFO from
  // waiting for its writer until the type check below turns it down.
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A different size settles the answer without reading. With size 0 the loop is not entered, and
  // an empty file matches.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && int64_t(st.st_size) == size;
  const auto* want = static_cast<const unsigned char*>(bytes);
  unsigned char block[65536];
  for (int64_t at = 0; same && at < size;) {
    // Asks for no more than is left: 70000 bytes are read as at most 65536 and then the remainder,
    // and a shorter read simply takes more rounds.
    const ssize_t n = ::read(fd, block, size_t(std::min<int64_t>(sizeof block, size - at)));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the file became shorter after fstat, which counts as different.
    same = n > 0 && std::memcmp(block, want + at, size_t(n)) == 0;
    at += n > 0 ? n : 0;
  }
  ::close(fd);
  return same;
}

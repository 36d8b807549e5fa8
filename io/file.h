// ZFile: the file-system operations, all static and stateless.
//
// Queries that answer yes or no never throw; every other failure throws a
// ZException whose message names the operation and the path, followed by the
// system's error text.
//
// Linux meanings: a name beginning with "." is hidden; "read-only" is the
// missing write permission; drives and volumes are the mount points of the
// mount table; the tree deletion removes links and never follows them.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZDateTime;
class ZStream;
class ZStringArray;

// Drive types of ZVolumeInfo.
enum : int32_t {
  kDriveFixed = 0,
  kDriveRemovable = 1,
  kDriveRemote = 2,
  kDriveOptical = 3,
  kDriveRamDisk = 4,
  kDriveUnknown = 5,
};

struct ZVolumeInfo {
  ZString path;  // as queried, ending in a separator unless empty
  ZString label;
  ZString fileSystem;
  int32_t driveType = kDriveUnknown;
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;  // available to the calling user
};

class ZFile {
 public:
  // ---- Queries ----
  static bool Exists(const ZString& path);
  static bool IsDirectory(const ZString& path);
  static bool IsRemovableOrRemoteDrive(const ZString& path);
  static bool IsHiddenEntry(const ZString& folder, const ZString& name);
  static bool PathExists(const ZString& path);
  static bool DirectoryExists(const ZString& path);
  // -1 when the file cannot be opened.
  static int64_t GetFileSize(const ZString& path);
  // Times in UTC; absent (null) outputs are skipped.
  static void GetFileTime(const ZString& path, ZDateTime* creation, ZDateTime* lastWrite,
                          ZDateTime* lastAccess);
  // Absent (null) times stay unchanged. Linux keeps no settable creation time.
  static void SetFileTime(const ZString& path, const ZDateTime* creation, const ZDateTime* lastWrite,
                          const ZDateTime* lastAccess);
  static void GetDriveList(ZStringArray& drives);
  static ZVolumeInfo GetVolumeInfo(const ZString& path);
  static void SetCurrentDirectory(const ZString& path);
  static ZString ToWindowsSeparators(const ZString& path);

  // ---- Changes ----
  static void DeleteFile(const ZString& path);
  // False when the folder already exists.
  static bool CreatePath(const ZString& path);
  static bool CreatePathRecursive(const ZString& path);
  // Never replaces an existing target.
  static void RenameFile(const ZString& from, const ZString& to, bool skipWhenSame);
  static void RemoveDirectory(const ZString& path);
  static void CopyFile(const ZString& source, const ZString& target);
  static void CopyFileToFolder(const ZString& source, const ZString& folder);
  // Replaces the file with the rest of the stream; a crash or failure at any
  // point leaves either the old or the new file whole at the path.
  static void SaveStreamSafely(const ZString& path, ZStream& stream);

  // ---- Tree deletion ----
  static void DeleteDirectoryTree(const ZString& path);
  static void DeleteTreeRecursive(const ZString& path);
};

// The folder of path joined with fileName: a file lying beside another.
ZString PathInSameFolder(const ZString& path, const ZString& fileName);

// The date-time as a system time (seconds and nanoseconds since 1970, UTC); a
// day past the end of its month becomes the month's last day. False when the
// value is no date at all.
bool DateTimeToFileTime(const ZDateTime& dateTime, int64_t* seconds, int64_t* nanoseconds);

void SleepMilliseconds(int32_t milliseconds);

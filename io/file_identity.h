// What a run notes of a file it made, so that it can later tell that file from any other
// that has taken its place: a user's copy on a reused inode number, one restored by an
// archive with the same size and modification time, or the same disk mounted again under
// another device number.
//
//   std::optional<FileIdentity> made = IdentityOf(fd);   // once the file is whole
//   ... note *made, then rename, link, remove ...
//   std::optional<FileIdentity> now = IdentityAt(dirFd, leaf);
//   if (now && *now == *made) ...                         // still the file we made
//
// No stored number names the file system: XFS's f_fsid is its block device's number, and
// ext4's and btrfs's change with the UUID, as st_dev changes with the mount. An entry is
// on the right one when it is reached from its folder, opened now, without crossing a
// mount (IdentityAt refuses one that is a mount point); then inode, size and change time
// tell it. The change time is the one no user tool can set back (touch and tar set the
// modification time only). fsid is still written, for the notes older runs read.
//
// Pitfall: a rename or a new link changes a file's change time on most file systems, so a
// note taken before a rename matches the renamed file only by inode and size;
// a caller that needs the whole identity of a named entry notes it after the rename.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::io {

struct FileIdentity {
  uint64_t fsid = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  uint64_t ctimeSec = 0;
  uint64_t ctimeNsec = 0;

  bool operator==(const FileIdentity& o) const {
    return SameInode(o) && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
  }
  // Inode and size: what survives the file's own rename or link.
  bool SameInode(const FileIdentity& o) const { return ino == o.ino && size == o.size; }
};

// fstat and fstatfs of an open descriptor (O_PATH ones too); nullopt with errno set on failure.
std::optional<FileIdentity> IdentityOf(int fd);
// The entry `leaf` of the open folder `dirFd`, not following a final link; nullopt with
// errno set when it is missing (ENOENT), a mount point (EXDEV) or cannot be looked at.
std::optional<FileIdentity> IdentityAt(int dirFd, const char* leaf);
// From a stat already taken and the f_fsid of the file system that holds the file.
FileIdentity IdentityFrom(const struct stat& st, uint64_t fsid);
// f_fsid of the file system that holds the open descriptor; nullopt with errno set.
std::optional<uint64_t> FileSystemIdOf(int fd);
// The generation the file system gave the inode when it was allocated (ext4, XFS, btrfs,
// tmpfs): a number that comes back for another file has another generation, and a rename
// or a link leaves it. nullopt where the file system keeps none or fd is an O_PATH one.
std::optional<uint32_t> GenerationOf(int fd);

// Five decimal fields, for journals and records, and their reading back (outside input:
// any field that is not a plain decimal number refuses the whole).
std::vector<std::string> IdentityText(const FileIdentity& id);
std::optional<FileIdentity> ParseIdentityText(const std::vector<std::string>& fields, size_t at);
// One such field: plain decimal digits that fit 64 bits, nothing else.
bool ParseDecimalField(const std::string& s, uint64_t* n);

}  // namespace kv::io

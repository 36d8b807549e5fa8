// Places below a folder for entry names that come from data: the folder that holds
// the entry, opened without following a link or crossing a mount on the way, and the
// entry's bare name in it. Everything is then done by name in the opened folder (the
// *at calls, ZFile::ReplaceInsideFolder), so the walk to it is made once and a link
// that appears on the way later leads nowhere.
//
//   ZFolderCache folders;   // the entries of one folder share its descriptor
//   ZFolderPlace place;
//   if (folders.Locate(base, ZString("sub/file.so"), place) && !place.Exists())
//     ZFile::ReplaceInsideFolder(place.dir, ZString::FromUtf8(place.leaf), write, time, place.path);
//
// Pitfalls:
//  - A place's folder belongs to the cache that located it: it is good until that
//    cache's next Locate or Forget.
//  - base itself is the caller's own folder and is opened following links; only the
//    relative part is confined.
#pragma once

#include <string>

#include "core/string.h"
#include "io/unique_fd.h"

struct stat;

struct ZFolderPlace {
  int dir = -1;      // owned by the ZFolderCache that located it
  std::string leaf;  // the entry's name in the system's form
  ZString path;      // base joined with the relative path, for messages and the log

  // The entry's own status (a link is not followed); false when it is not there.
  bool Stat(struct stat* st) const;
  bool Exists() const;
  // The path through the opened folder itself, for operations that take a path; empty
  // when the system cannot tell it.
  ZString FinalPath() const;
};

class ZFolderCache {
 public:
  // Finds the place of relative ("/" and "\" separate) below base. False when a folder
  // on the way is missing. Throws a ZException when the place would lead out of base: a
  // last component that is empty, "." or "..", or folders on the way that
  // ZFile::OpenInsideFolder refuses (by their text, a link or a mount).
  bool Locate(const ZString& base, const ZString& relative, ZFolderPlace& place);
  // Closes the folder: the next Locate opens its folder afresh.
  void Forget();

 private:
  bool valid_ = false;
  std::string relative_;
  ZUniqueFd fd_;
};

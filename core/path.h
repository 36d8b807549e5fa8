// Paths as plain ZString text, taken apart and put together without touching the
// file system (MakeAbsolutePath alone reads the current folder).
//
// The framework's own form of a path uses "/" and has no trailing separator. The
// functions that only read a path (ExtractFileName, ExtractFilePath,
// ChangeFileExtension and those built on them) take "/" and "\" alike, so paths
// from outside data can be handed to them directly; JoinPath and
// MakeRelativePath split and insert at "/" only.
//
// Pitfalls:
//  - Nothing is normalised: "." and ".." inside a path and doubled separators
//    stay; JoinPath applies only the leading ".." steps of its second part.
//  - IsSafeRelativePath is the check every name from outside input passes before
//    it is placed below a folder; a name it accepts, joined to a folder, stays
//    within that folder (links on disk aside).
#pragma once

#include "core/slot.h"
#include "core/string.h"

ZString ExtractFileName(const ZString& path);
ZString ExtractFilePath(const ZString& path);
ZString ExtractFileExtension(const ZString& path);
ZString ExtractFileBaseName(const ZString& path);
ZString RemoveFileExtension(const ZString& path);
ZString ChangeFileExtension(ZString path, const ZString& extension);
// JoinPath("/", "usr") is "/usr"; JoinPath("a/b", "../x") is "a/x".
ZString JoinPath(ZString first, ZString second);
// A path not starting with "/" is prefixed with the current folder; every "\" of
// it becomes "/" and one trailing "/" goes.
ZString MakeAbsolutePath(ZString path);
ZString MakeRelativePath(const ZString& path, const ZString& base);
bool IsSafeRelativePath(const ZString& path);

// The process's current folder; empty when it cannot be read.
ZString ReadCurrentFolder();

// Where ReadCurrentFolder looks; an empty slot reads the process's own (tests
// put a fixed folder in).
class ZCurrentFolderSource {
 public:
  virtual ~ZCurrentFolderSource() = default;
  // Empty when it cannot be read.
  virtual ZString ReadCurrentFolder() = 0;
};
extern ZSlot<ZCurrentFolderSource> g_currentFolderSlot;

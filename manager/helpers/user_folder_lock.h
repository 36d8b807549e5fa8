// One run at a time over a user's data folder: an exclusive lock (flock) on the folder's
// own descriptor, and on the file "kiverno.lock" inside it where that is a plain file (the
// lock earlier versions take). The manager holds it for its whole run and the tool's
// offline load while it writes; unlike the single-instance socket, which is bound to a
// network namespace, it is seen by every process that sees the folder (two containers
// over one HOME).
//
//   ZUserFolderLock lock;
//   if (!lock.Take(runContext.userDataFolder, false)) ...   // another run has it
//
// Pitfalls:
//  - The lock is the process's: a second Take in the process that holds it (the
//    window's offline load during the run) shares it and succeeds at once; it goes
//    when the last holder lets go. Threads of one process are not kept apart by it.
//  - Nothing in the folder decides it: a folder, a link or a FIFO at the lock file's
//    name is passed by. A folder that cannot be opened is taken as unlocked: Take
//    succeeds and Locked() is false; nothing there can be written anyway.
#pragma once

#include <functional>
#include <string>

#include "core/string.h"

class ZUserFolderLock {
 public:
  static constexpr char kFileName[] = "kiverno.lock";

  ZUserFolderLock() = default;
  ~ZUserFolderLock() { Release(); }
  ZUserFolderLock(const ZUserFolderLock&) = delete;
  ZUserFolderLock& operator=(const ZUserFolderLock&) = delete;

  // Takes the lock of the folder (made when missing); false when another process
  // holds it and wait is false. With wait, onWait is called once before the wait.
  bool Take(const ZString& folder, bool wait, const std::function<void()>& onWait = {});
  void Release();
  // Whether this holder has the folder's lock (a held file lock, not the fallback).
  bool Locked() const { return locked_; }

 private:
  std::string folder_;
  bool taken_ = false;
  bool locked_ = false;
};

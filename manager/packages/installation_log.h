// The installation logs that the pack installers write ("InstalledProducts/*.xml"):
// reading their headers into records, the window's queue of addon uninstallations
// that the worker takes, and the removal of what one log lists.
//
//   ZDataItemArray records; ZStringArray names;
//   LoadInstallationLogs(records, names);
//   // mark records with "uninstallflag" = 1, then:
//   int32_t queued = queue.Request(records, names);
//   ...                                          // on the worker:
//   UninstallQueuedAddons(queue);
//
// Pitfalls:
//  - A record belongs to the list that holds it: MoveTo passes ownership.
//  - Logs are outside input: an entry is deleted only when its path passes the
//    safe-relative-path check, through the confined delete below the folder the
//    subitem belongs to; folders go only when empty.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/lock.h"
#include "core/string.h"
#include "data/data_item.h"

// Owns its records.
class ZStream;

class ZDataItemArray : public ZPtrArray<ZDataItem> {
 public:
  ZDataItemArray() = default;
  ~ZDataItemArray() { DeleteAll(); }
  // Moves the record at index to the end of target; "Index out of range." otherwise.
  void MoveTo(int32_t index, ZDataItemArray& target);
};

// The root element of one log with its attributes; a log whose root tag does not
// start in the first 8,192 bytes is loaded whole and stripped of its subitems.
void ReadInstallationLogHeader(const ZString& path, ZDataItem& item);
// The same from a seekable stream, read from its start.
void ReadInstallationLogHeader(ZStream& stream, ZDataItem& item);

// One record per readable log of the installation-log folder, with its file name
// relative to that folder; a record without "name" is named after the file.
void LoadInstallationLogs(ZDataItemArray& records, ZStringArray& fileNames);

// The window's uninstall queue, shared with the worker.
class ZAddonUninstallQueue {
 public:
  // Moves every record marked "uninstallflag" whose log is not queued yet; the
  // caller's lists shrink. Returns how many were queued.
  int32_t Request(ZDataItemArray& records, ZStringArray& fileNames);
  // The worker's side: takes the whole queue and clears the pending flag.
  void TakeAll(ZDataItemArray& records, ZStringArray& fileNames);
  bool Pending() const { return pending_.load(); }

  ZLock lock;

 private:
  ZDataItemArray records_;
  ZStringArray fileNames_;
  std::atomic<bool> pending_{false};
};

// What one removal did.
struct ZAddonRemoval {
  int32_t filesRemoved = 0;
  int32_t foldersRemoved = 0;
  // Folders that still hold something that is not in the log.
  int32_t foldersKept = 0;
  // Entries refused by the path check, or whose folder is unknown.
  int32_t refused = 0;
  // Entries that could not be deleted.
  int32_t failed = 0;
};

// Removes the entries of the log's subitems "Samples", "Rabbeck", "Quenvar",
// "Devices" and "Ostrix" from their folders.
ZAddonRemoval RemoveLoggedFiles(const ZDataItem& log);

// The worker's uninstall step: for every queued log, removes what it lists and,
// when nothing failed, the log itself. Returns the entries that could not be removed.
int32_t UninstallQueuedAddons(ZAddonUninstallQueue& queue);

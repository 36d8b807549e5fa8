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

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

#include "core/string.h"
#include "io/unique_fd.h"

struct stat;
struct ZDateTime;
class ZStream;

struct ZFolderPlace {
  int dir = -1;      // owned by the ZFolderCache that located it
  dev_t dirDevice = 0;  // dir's identity, taken once when the cache opened it
  ino_t dirInode = 0;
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
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Replaces many entries as ZFile::ReplaceInsideFolder replaces one, with the disk work
// done once for the run: each temporary (a free name of ZFile::TemporaryName's) is
// written, timed and its write to the disk started at Add; Finish puts the temporaries
// on the disk (one sync of their file system), renames each over its leaf and then puts
// the folders on the disk (the folder itself when it is the only one on its file
// system, else one more sync of that). A crash at any point leaves every entry old or
// new whole; until Finish returns, entries may still be old. A pending entry holds no
// descriptor, only its folder's.
//
//   ZReplaceRun run;
//   if (run.Holds(place)) run.Finish();  // ... and its failures
//   run.Add(place, write, time);
//   for (const ZReplaceRun::Failure& f : run.Finish()) ...;  // f.index: the Add since the last Finish
//
// Pitfalls:
//  - A leaf that is pending already is written again by Add and stays one entry; a
//    caller that maps failures by index finishes the run first instead.
//  - The destructor finishes the run and drops its failures.
class ZReplaceRun {
 public:
  struct Failure {
    int32_t index;  // the entry's Add, counted from the last Finish
    int error;      // errno of the failed sync or rename, or kReplacedMeanwhile
    ZString name;   // the entry's name for messages (empty for index -1)
  };
  // What an entry must still be when its temporary is renamed over it (a file another
  // program may save meanwhile): none at all, or the file as it was read (file system,
  // inode, size and change time).
  struct Expected {
    bool none = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec change = {};
    static Expected Absent();
    static Expected Of(const struct stat& st);
    bool Matches(const struct stat& st) const;
  };
  // The error of an entry left unrenamed because it is no longer what Add expected.
  static constexpr int kReplacedMeanwhile = ESTALE;
  ZReplaceRun() = default;
  ZReplaceRun(const ZReplaceRun&) = delete;
  ZReplaceRun& operator=(const ZReplaceRun&) = delete;
  ~ZReplaceRun();

  // Throws as ZFile::ReplaceInsideFolder does for a failure to create, write or close
  // the temporary (write's own exceptions pass through); the old entry stays and nothing
  // is pending for it. With expected, the rename goes only while the entry is still that;
  // else the entry stays and fails with kReplacedMeanwhile.
  void Add(int folderFd, const ZString& leaf, const std::function<void(ZStream& out)>& write,
           const ZDateTime& lastWrite, const ZString& nameForMessages, const Expected* expected = nullptr);
  // The same for a located place, whose folder the cache has told apart already.
  void Add(const ZFolderPlace& place, const std::function<void(ZStream& out)>& write, const ZDateTime& lastWrite);
  // Whether the leaf of the open folder is pending.
  bool Holds(int folderFd, const std::string& leaf);
  bool Holds(const ZFolderPlace& place);
  int32_t Count() const { return int32_t(files_.size()); }
  // Tells of each temporary of the run as it is opened (kOpened: before it has a name),
  // once written (kWhole: as it stands under its temporary name) and once renamed over
  // the entry (kPlaced: a rename changes the file's change time): its folder, the
  // entry's leaf, the file's status and, while it is open, its descriptor (else -1).
  enum Stage { kOpened, kWhole, kPlaced };
  std::function<void(int folderFd, const std::string& leaf, const struct stat& st, Stage stage, int fd)> made;
  // The folder joins the run without an entry: its file system is synced with the
  // temporaries, its changes (removals) with the renames.
  void Touch(int folderFd);
  std::vector<Failure> Finish();
  // Finishes the runs with the syncs of one: the temporaries of all go to the disk (one
  // sync per file system), each run's are renamed in the order given, and then the
  // renames go to the disk (one more sync per file system). Before the renames of each
  // run, proceed(its index, the failures of the run before; none for the first) may
  // refuse them: that run's temporaries go and each of its entries fails with ECANCELED.
  // The earlier runs' renames are on the disk before the last run's: a sync that fails
  // is a failure of index -1 of the run before it. The failures of each run, in the
  // runs' order. A file system the caller synced itself after the temporaries were
  // written (synced, a device) is not synced again before the renames.
  static std::vector<std::vector<Failure>> FinishTogether(
      const std::vector<ZReplaceRun*>& runs, const std::function<bool(size_t, const std::vector<Failure>&)>& proceed,
      std::optional<dev_t> synced = std::nullopt);
  // The pending temporaries go unrenamed: every entry stays as it was.
  void Discard();

  // While one lives, ZFile::SaveStreamSafely on its thread adds the file to the run
  // (written now, renamed when the run finishes) instead of putting it in place itself;
  // one of a null run puts files in place at once again.
  class Gather {
   public:
    explicit Gather(ZReplaceRun* run);
    ~Gather();
    Gather(const Gather&) = delete;
    Gather& operator=(const Gather&) = delete;

   private:
    ZReplaceRun* outer_;
  };
  // The run a Gather of this thread names, or null.
  static ZReplaceRun* Gathering();

 private:
  class Together;  // the steps of FinishTogether
  struct Folder {
    dev_t dev;
    ino_t ino;
    ZUniqueFd fd;  // O_RDONLY, for the renames and the sync
  };
  struct File {
    int32_t folder;
    std::string name;
    std::string temp;  // the free name its temporary took; empty once that is gone
    struct stat own;   // the temporary's status when made: only that file is removed
    ZString message;   // its name for messages
    std::optional<Expected> expected;
  };
  // The folder's place in folders_, added when it is new; -1 when it cannot be opened.
  int32_t FolderOf(int folderFd, dev_t device, ino_t inode, bool add);
  void AddTo(int32_t folder, std::string name, const std::function<void(ZStream& out)>& write,
             const ZDateTime& lastWrite, const ZString& nameForMessages, const Expected* expected = nullptr);
  std::vector<Folder> folders_;
  std::vector<File> files_;
  std::unordered_set<std::string> pending_;  // the folder's place, a zero, the name
};

// While one lives (and no ZReplaceRun::Gather), ZFile::SaveStreamSafely on its thread
// puts each file in place at once without syncing it: for files that are rebuilt or
// checked when they are read (caches, markers, MD5 lists), which the next sync of their
// file system (a commit point's) makes durable. A power cut before it may leave such a
// file cut short, never another file.
class ZUnsyncedSaves {
 public:
  ZUnsyncedSaves();
  ~ZUnsyncedSaves();
  ZUnsyncedSaves(const ZUnsyncedSaves&) = delete;
  ZUnsyncedSaves& operator=(const ZUnsyncedSaves&) = delete;
  static bool Active();

 private:
  bool outer_;
};

/*
 * Resolves the standard folders from the environment into a cache under a lock, and builds on them
 * the listing, copying and seeding of data folders. The ZModuleDataPaths operations get their
 * roots from GetStandardFolder, join a name to them and run creation and copying through Swallow.
 * Seeding asks HasUserContent first and then lets CopyRecursive bring over the global folder; both
 * list one level at a time with ListPath.
 */
#include "data/standard_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "platform/folders.h"

namespace {

// Guards the resolved flag and the paths together. As a local static it is built on first use, so
// it is ready even for callers that run during static initialization.
std::recursive_mutex& CacheLock() {
  static std::recursive_mutex lock;
  return lock;
}

// One flag covers all the paths. Kinds that Resolve does not set, such as kFolderSystem, stay
// empty.
struct FolderCache {
  bool resolved = false;
  ZString paths[kStandardFolderCount];
};

FolderCache& Cache() {
  static FolderCache cache;
  return cache;
}

// An empty input never reaches MakeAbsolutePath, so a folder the platform does not name stays
// empty rather than turning into some absolute path.
ZString Path(const std::string& utf8) {
  if (utf8.empty()) return ZString();
  return MakeAbsolutePath(ZString::FromUtf8(utf8));
}

// Expects the caller to hold CacheLock. Some entries are copied or derived from earlier ones, so
// the order of the assignments matters.
void Resolve(FolderCache& c) {
  const std::string dataHome = kvplatform::UserDataHome();
  const std::string machine = kvplatform::MachineDataHome();
  c.paths[kFolderGlobalData] = JoinPath(Path(machine), ZString("Vantrosk"));
  c.paths[kFolderUserData] = JoinPath(Path(dataHome), ZString("Vantrosk"));
  c.paths[kFolderProfile] = Path(kvplatform::HomeDir());
  c.paths[kFolderDocuments] = Path(kvplatform::UserDir("DOCUMENTS", "Documents"));
  // Linux has no shared documents folder.
  c.paths[kFolderCommonDocuments] = c.paths[kFolderDocuments];
  c.paths[kFolderPrograms] = Path(kvplatform::ProgramsHome());
  c.paths[kFolderProgramsCommon] = c.paths[kFolderPrograms];
  c.paths[kFolderCommonStartMenu] = ZString("/usr/share/applications");
  c.paths[kFolderCommonProgramsMenu] = c.paths[kFolderCommonStartMenu];
  c.paths[kFolderStartMenu] = Path(dataHome + "/applications");
  c.paths[kFolderProgramsMenu] = c.paths[kFolderStartMenu];
  c.paths[kFolderDesktop] = Path(kvplatform::UserDir("DESKTOP", "Desktop"));
  c.paths[kFolderGlobalLibrary] = JoinPath(Path(machine), ZString("Vantrosk/LIB"));
  c.paths[kFolderFonts] = Path(dataHome + "/fonts");
  c.paths[kFolderDownloads] = Path(kvplatform::UserDir("DOWNLOAD", "Downloads"));
  c.paths[kFolderMusic] = Path(kvplatform::UserDir("MUSIC", "Music"));
  c.paths[kFolderVideos] = Path(kvplatform::UserDir("VIDEOS", "Videos"));
  c.paths[kFolderPictures] = Path(kvplatform::UserDir("PICTURES", "Pictures"));
  c.paths[kFolderTemp] = Path(kvplatform::TempDir());
  // Needs the user data entry set above. Only the path is made here; GetStandardFolder creates the
  // folder.
  c.paths[kFolderUserTemp] = JoinPath(c.paths[kFolderUserData], ZString("!temp"));
  // Checked here, not before the run: only the windows' font caches live there, and a
  // folder named in bytes that are not UTF-8 would be another one, so none is kept.
  const std::string cacheHome = kvplatform::UserCacheHome();
  // The round trip detects bytes that are not UTF-8: a lone FF is read as U+FFFD, which goes back
  // as EF BF BD, so the comparison fails and the entry stays empty.
  if (ZString::FromUtf8(cacheHome).ToUtf8() == cacheHome)
    c.paths[kFolderUserCache] = JoinPath(Path(cacheHome), ZString("Vantrosk"));
  // Set last, so that if anything above throws, the next request resolves everything again.
  c.resolved = true;
}

// Catches exceptions of every type, not just ZException. What fn did before it threw stays done,
// such as the files a seeding had already copied.
template <typename Fn>
void Swallow(Fn&& fn) {
  try {
    fn();
  } catch (...) {
  }
}

// The real folders a walk has entered (device and inode), so that links to a folder
// above or beside it are entered once, never round and round.
using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

// stat follows links, so a link to a folder counts as a folder and st describes its target, which
// is what VisitedFolders compares. When stat fails, as for a dangling link, the answer is false
// and st must not be used.
bool IsDirectoryEntry(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

// Appends in the order the system returns the entries; ListPath sorts afterwards. folder is the
// path to read, relative the prefix for the names added, and visited is shared by the whole walk.
// A folder that cannot be opened adds nothing and raises no error.
void ListFolder(bool includeFolders, bool includeFiles, const ZString& folder, const ZString& relative,
                bool recurse, ZStringArray& list, const ZPathFilter& fileFilter,
                const ZPathFilter& folderFilter, VisitedFolders& visited) {
  if (folderFilter && !folderFilter(folder)) return;
  std::string sys = folder.ToUtf8();
  struct stat self;
  // The folder is recorded before its entries are read, so a link below that leads back to it
  // finds it already entered.
  if (::stat(sys.c_str(), &self) != 0 || !visited.insert({self.st_dev, self.st_ino}).second) return;
  DIR* dir = ::opendir(sys.c_str());
  if (dir == nullptr) return;
  // The names are gathered and the handle closed before any descent, so a deep walk keeps one
  // directory open at a time, not one per level.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  for (const std::string& n : names) {
    ZString name = ZString::FromUtf8(n);
    ZString full = JoinPath(folder, name);
    // At the top level the result is "a"; one level down the prefix makes it "a/c.txt".
    ZString rel = relative.IsEmpty() ? name : JoinPath(relative, name);
    struct stat st;
    if (IsDirectoryEntry(sys + "/" + n, &st)) {
      // Asked before the folder is added, so a rejected one does not show up in the list either.
      // The check on entry is still needed for the folder the walk starts from.
      if (folderFilter && !folderFilter(full)) continue;
      if (includeFolders) list.Add(rel);
      // A folder already entered is still listed by its name; only the descent is skipped.
      if (recurse && visited.count({st.st_dev, st.st_ino}) == 0)
        ListFolder(includeFolders, includeFiles, full, rel, recurse, list, fileFilter, folderFilter, visited);
    } else if (includeFiles && (!fileFilter || fileFilter(full))) {
      list.Add(rel);
    }
  }
}

}  // namespace

ZString GetStandardFolder(int32_t kind) {
  // Keeps the index within paths; kStandardFolderCount itself is already out of range.
  if (kind < 0 || kind >= kStandardFolderCount) return ZString();
  ZString result;
  {
    std::lock_guard<std::recursive_mutex> guard(CacheLock());
    FolderCache& c = Cache();
    if (!c.resolved) Resolve(c);
    // Copied under the lock, so a reset on another thread cannot change the text while it is read.
    result = c.paths[kind];
  }
  // Runs after the lock is released, so disk work holds up no other caller.
  if (kind == kFolderUserTemp) ZFile::CreatePathRecursive(result);
  return result;
}

void ResetStandardFoldersForTesting() {
  std::lock_guard<std::recursive_mutex> guard(CacheLock());
  // Replaces flag and paths together; an entry that Resolve then leaves unset cannot keep its
  // former value.
  Cache() = FolderCache();
}

// Asks the platform functions rather than the cache, because the cached text no longer holds the
// original bytes.
ZString FolderNotNamedInUtf8() {
  struct Source {
    const char* variable;
    std::string path;
  };
  // HOME first: the other folders default to places below it. XDG_CONFIG_HOME names
  // no folder the program uses, only where user-dirs.dirs is read from (by its bytes).
  const Source sources[] = {
      {"HOME", kvplatform::HomeDir()},
      {"XDG_DATA_HOME", kvplatform::UserDataHome()},
      {"TMPDIR", kvplatform::TempDir()},
      {"KIVERNO_MACHINE_ROOT", kvplatform::MachineDataHome()},
      {"XDG_DOCUMENTS_DIR in user-dirs.dirs", kvplatform::UserDir("DOCUMENTS", "Documents")},
      {"XDG_DOWNLOAD_DIR in user-dirs.dirs", kvplatform::UserDir("DOWNLOAD", "Downloads")},
      {"XDG_DESKTOP_DIR in user-dirs.dirs", kvplatform::UserDir("DESKTOP", "Desktop")},
      {"XDG_MUSIC_DIR in user-dirs.dirs", kvplatform::UserDir("MUSIC", "Music")},
      {"XDG_VIDEOS_DIR in user-dirs.dirs", kvplatform::UserDir("VIDEOS", "Videos")},
      {"XDG_PICTURES_DIR in user-dirs.dirs", kvplatform::UserDir("PICTURES", "Pictures")},
  };
  for (const Source& source : sources) {
    const ZString text = ZString::FromUtf8(source.path);
    if (text.ToUtf8() == source.path) continue;
    return ZString("The folder \"")
        .Append(text)
        .Append("\" (from ")
        .Append(source.variable)
        .Append(") is named by bytes that are not UTF-8 text, and its files could not be found again. Nothing was "
                "changed: name a folder in UTF-8 text there.");
  }
  return ZString();
}

// Folders are listed too, so even an empty subfolder counts as content.
bool HasUserContent(const ZString& folder) {
  if (!ZFile::DirectoryExists(folder)) return false;
  ZStringArray names;
  // The empty base yields bare entry names, which the comparison with the two known names needs.
  ListPath(true, true, ZString(), folder, false, names);
  static const ZString cache("cache.dat"), favourites("Favourites.xml");
  for (int32_t i = 0; i < names.Count(); ++i)
    if (!names[i].EqualsNoCase(cache) && !names[i].EqualsNoCase(favourites)) return true;
  return false;
}

// With base "/t" and path "/t/a", the file c.txt is named "a/c.txt"; with an empty base it is
// named "c.txt".
void ListPath(bool includeFolders, bool includeFiles, const ZString& base, const ZString& path, bool recurse,
              ZStringArray& list, const ZPathFilter& fileFilter, const ZPathFilter& folderFilter) {
  ZString absolute = MakeAbsolutePath(path);
  ZString relative = base.IsEmpty() ? ZString() : MakeRelativePath(absolute, MakeAbsolutePath(base));
  if (ZFile::DirectoryExists(absolute)) {
    // Sorted on its own before being appended, so entries the caller already had in list keep
    // their places.
    ZStringArray found;
    VisitedFolders visited;
    ListFolder(includeFolders, includeFiles, absolute, relative, recurse, found, fileFilter, folderFilter, visited);
    found.Sort();
    list.AppendAll(found);
  } else if (includeFiles && ZFile::PathExists(absolute) && (!fileFilter || fileFilter(absolute))) {
    list.Add(base.IsEmpty() ? absolute : relative);
  }
}

// Whatever is not an existing folder goes to CopyFile, a missing source included.
void CopyRecursive(const ZString& source, const ZString& target) {
  if (!ZFile::DirectoryExists(source)) {
    ZFile::CopyFile(source, target);
    return;
  }
  // Created before the entries are copied, so that they have a place to go and an empty folder is
  // copied too.
  ZFile::CreatePathRecursive(target);
  ZStringArray names;
  // Lists without recursion, since each subfolder is handled by the call below.
  ListPath(true, true, ZString(), source, false, names);
  for (int32_t i = 0; i < names.Count(); ++i)
    CopyRecursive(JoinPath(source, names[i]), JoinPath(target, names[i]));
}

// With the fallback the user folder is not created, while the global one is if it is missing. Once
// the user folder exists, it is answered whatever the flag says.
ZString ZModuleDataPaths::GetDataPath_User(const ZString& name, bool fallBackToGlobal) {
  ZString folder = MakeAbsolutePath(JoinPath(GetStandardFolder(kFolderUserData), name));
  if (!ZFile::PathExists(folder)) {
    if (fallBackToGlobal) return GetDataPath_Global(name);
    Swallow([&] { ZFile::CreatePathRecursive(folder); });
  }
  return folder;
}

ZString ZModuleDataPaths::GetDataPath_Global(const ZString& name) {
  ZString folder = MakeAbsolutePath(JoinPath(GetStandardFolder(kFolderGlobalData), name));
  Swallow([&] { ZFile::CreatePathRecursive(folder); });
  return folder;
}

// A user folder holding only the two names HasUserContent ignores is seeded again on each call,
// and those files are replaced if the global folder has them. Looking up the source with
// GetExistingGlobalDataPath avoids creating a global folder merely to copy it. The last call
// creates the user folder when there was nothing to copy.
ZString ZModuleDataPaths::GetDataPath_UserSeeded(const ZString& name) {
  ZString user = MakeAbsolutePath(JoinPath(GetStandardFolder(kFolderUserData), name));
  if (!HasUserContent(user)) {
    ZString source = GetExistingGlobalDataPath(name);
    if (!source.IsEmpty()) Swallow([&] { CopyRecursive(source, user); });
  }
  return GetDataPath_User(name, false);
}

// The empty name stands for the user data root itself. A file already there is never replaced by
// the global one.
ZString ZModuleDataPaths::GetDataPath_File_User(const ZString& fileName, bool copyWhenMissing) {
  ZString path = JoinPath(GetDataPath_User(ZString(), false), fileName);
  if (copyWhenMissing && !ZFile::PathExists(path))
    Swallow([&] { CopyRecursive(GetGlobalDataFilePath(fileName), path); });
  return path;
}

// Asking for the path creates the global data root if it is missing; whether the file exists is
// not checked.
ZString ZModuleDataPaths::GetGlobalDataFilePath(const ZString& fileName) {
  return JoinPath(GetDataPath_Global(ZString()), fileName);
}

ZString ZModuleDataPaths::GetDataPath_File_UserEx(const ZString& dataFolderName, const ZString& fileName,
                                                  bool copyWhenMissing) {
  // Creates the module's user folder first, so that the copy below has somewhere to put the file.
  ZString path = JoinPath(GetDataPath_User(dataFolderName, false), fileName);
  if (copyWhenMissing && !ZFile::PathExists(path))
    Swallow([&] { CopyRecursive(GetModuleGlobalDataFilePath(dataFolderName, fileName), path); });
  return path;
}

ZString ZModuleDataPaths::GetModuleGlobalDataFilePath(const ZString& dataFolderName,
                                                      const ZString& fileName) {
  return JoinPath(GetDataPath_Global(dataFolderName), fileName);
}

ZString ZModuleDataPaths::GetExistingGlobalDataPath(const ZString& name) {
  ZString folder = MakeAbsolutePath(JoinPath(GetStandardFolder(kFolderGlobalData), name));
  return ZFile::DirectoryExists(folder) ? folder : ZString();
}

ZString GetInstallLogPath() {
  ZString path = ZModuleDataPaths::GetDataPath_User(ZString("InstalledProducts"), false);
  // Unlike Swallow, this lets anything other than a ZException through.
  try {
    ZFile::CreatePathRecursive(path);
  } catch (const ZException&) {
  }
  return path;
}

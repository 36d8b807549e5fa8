/*
 * Lists folders one entry at a time and picks icons for paths. GetFileList opens the folder and
 * reads its first record into the ZFileList; NextFileListEntry then hands out the stored record
 * after reading the one behind it, until the folder closes itself. An empty path sets a cursor
 * instead, which steps through the drives and then the standard folders. The recursive walk is
 * built on these same calls, and the icon look-up shares the standard folder numbers with the
 * drive listing.
 */
#include "io/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/exception.h"
#include "core/file_filter.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_p.h"
#include "platform/folders.h"

using kv::io_internal::ThrowSystemError;
using kv::io_internal::ToSystemPath;

namespace {


// Reads the next record of the open folder; closes it when there is none.
void ReadAhead(ZFileList& list) {
  // Both branches of the body return, so a call reads at most one record; the test makes a call on
  // a closed folder do nothing.
  while (list.find) {
    errno = 0;
    struct dirent* e = ::readdir(list.find);
    if (!e) {
      ::closedir(list.find);
      list.find = nullptr;
      return;
    }
    ZFindData d;
    d.name = e->d_name;
    unsigned char type = e->d_type;
    int dfd = ::dirfd(list.find);
    // Some file systems leave the type out of the record, so it is asked for without following
    // links. Sockets, pipes and devices count as files here, as does an entry whose stat fails.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    d.folder = type == DT_DIR;
    if (type == DT_LNK) {
      d.link = true;
      struct stat st;
      // Here the link is followed: one that leads to a folder is listed as a folder, a dangling
      // one as a file.
      d.folder = ::fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    list.next = std::move(d);
    return;
  }
}

// The numbers are used in two places: NextFileListEntry steps from 0 to 3 in this order, and
// ClassifyFileTypeIcon tests them one by one. Renumbering means changing both.
std::string StandardFolder(int index) {
  switch (index) {
    case 0:
      return kvplatform::HomeDir();
    case 1:
      return kvplatform::UserDir("DESKTOP", "Desktop");
    case 2:
      return kvplatform::UserDir("DOCUMENTS", "Documents");
    default:
      return kvplatform::UserDir("DOWNLOAD", "Downloads");
  }
}

// Built on first use and never freed. ClassifyFileTypeIcon compares the list names as text, so
// renaming one here changes the icon its files get.
const ZFileFilterList& FileTypeLists() {
  static const ZFileFilterList* lists = [] {
    auto* l = new ZFileFilterList;
    l->Add("Audio files", "wav;rf64;zaf;aif;aiff;mp3;flac");
    l->Add("Image files", "png;jpg;jpeg;tga;zimg");
    l->Add("Text files", "txt;rtf;doc;pdf");
    return l;
  }();
  return *lists;
}

}  // namespace

ZFileList::~ZFileList() {
  ZFile::CloseFileList(*this);
}

void ZFile::GetFileList(ZFileList& list, const ZString& path, bool includeFolders, bool includeFiles,
                        const ZFileNameFilter* filter) {
  CloseFileList(list);
  list.path = path;
  list.includeFolders = includeFolders;
  list.includeFiles = includeFiles;
  list.filter = filter;
  list.drives.Free();
  list.driveCursor = -1;
  list.standardFolderIndex = -1;
  if (!path.IsEmpty()) {
    std::string sys;
    struct stat st;
    if (!ToSystemPath(path, &sys) || ::stat(sys.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // An empty sys means the path had no system form; otherwise stat runs again to tell its own
      // error from a path that is no folder.
      int err = sys.empty() ? EINVAL : ::stat(sys.c_str(), &st) != 0 ? errno : ENOTDIR;
      ThrowSystemError(ZString("Could not access path \"{0}\" to get file list."), {path}, err);
    }
    int fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      list.find = ::fdopendir(fd);
      // On success the DIR owns fd and closedir closes it; only after a failure is it still ours
      // to close.
      if (!list.find) ::close(fd);
    }
    ReadAhead(list);
    return;
  }
  // Drives and standard folders are all folders. Without includeFolders the cursor stays at -1 and
  // no folder is open, so the first NextFileListEntry returns false.
  if (!includeFolders) return;
  GetDriveList(list.drives);
  list.driveCursor = 0;
  list.standardFolderIndex = 0;
}

bool ZFile::NextFileListEntry(ZFileList& list, ZFileListEntry& entry) {
  if (list.driveCursor >= 0) {
    if (list.driveCursor < list.drives.Count()) {
      entry.name = list.drives[list.driveCursor++];
      entry.folder = true;
      return true;
    }
    while (list.standardFolderIndex >= 0) {
      std::string p = StandardFolder(list.standardFolderIndex);
      // Moved on before the path is looked at, so a folder without a path is skipped and not tried
      // again; after 3 the index becomes -1 and the listing ends.
      list.standardFolderIndex = list.standardFolderIndex >= 3 ? -1 : list.standardFolderIndex + 1;
      if (p.empty()) continue;
      entry.name = ZString::FromUtf8(p);
      entry.folder = entry.fullPath = entry.standardFolder = true;
      entry.link = false;
      return true;
    }
    return false;
  }
  while (list.find) {
    // Copied first, because ReadAhead overwrites next. On the last entry it also closes the
    // folder, yet the copy is still handed out.
    ZFindData d = list.next;
    ReadAhead(list);
    if (d.name == "." || d.name == "..") continue;
    ZString name = ZString::FromUtf8(d.name);
    // The name filter judges files only; folders pass or fail by includeFolders alone.
    bool accept =
        d.folder ? list.includeFolders : list.includeFiles && (!list.filter || list.filter->Accept(name));
    if (!accept) continue;
    entry.name = name;
    entry.SetFromFindData(d);
    return true;
  }
  return false;
}

void ZFile::CloseFileList(ZFileList& list) {
  if (list.find) {
    ::closedir(list.find);
    list.find = nullptr;
  }
  list.path = ZString();
}

void ZFile::GetFileListRecursed(bool includeFolders, bool includeFiles, const ZString& folder,
                                const ZString& prefix, bool recurse, ZStringArray& result,
                                const ZFileNameFilter* filter, const ZFileNameFilter* folderFilter) {
  struct Walk {
    static void Run(bool folders, bool files, const ZString& at, const ZString& pre, bool recurse,
                    ZStringArray& out, const ZFileNameFilter* filter, const ZFileNameFilter* folderFilter) {
      // The filter sees the full path, the starting folder included. A refused subfolder is still
      // named in the result by its parent, but nothing inside it is.
      if (folderFilter && !folderFilter->Accept(at)) return;
      ZFileList list;
      // Folders are listed for the descent even when the caller wants only files; they are then
      // left out of the result below.
      ZFile::GetFileList(list, at, folders || recurse, files, filter);
      ZFileListEntry e;
      while (ZFile::NextFileListEntry(list, e)) {
        ZString rel = JoinPath(pre, e.name);
        if (e.folder) {
          if (folders) out.Add(rel);
          // A folder link could lead out of the tree or back into it.
          if (recurse && !e.link)
            Run(folders, files, JoinPath(at, e.name), rel, recurse, out, filter, folderFilter);
        } else {
          out.Add(rel);
        }
      }
    }
  };
  ZGuardedCall("ZFile::GetFileListRecursed", [&] {
    Walk::Run(includeFolders, includeFiles, folder, prefix, recurse, result, filter, folderFilter);
  });
}

int32_t FindSortedNoCase(const ZStringArray& array, int32_t first, int32_t last, const ZString& text) {
  // With 5 elements, first -2 and last 9 become 0 and 4, and the first probe is 2. An empty array
  // gives hi -1, so the loop never runs. Among equal elements, whichever is probed first is
  // returned.
  int32_t lo = first < 0 ? 0 : first;
  int32_t hi = last >= array.Count() ? array.Count() - 1 : last;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t c = array[mid].CompareRangeNoCase(0, text, 0, 0x7fffffff);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

ZSlot<ZFileTypeIconSource> g_fileTypeIconSlot;

ZFileTypeIcon ClassifyFileTypeIcon(const ZString& path, ZString* pictureFile) {
  if (pictureFile) *pictureFile = ZString();
  const bool folder = !path.IsEmpty() && ZFile::DirectoryExists(path);
  if (folder && !ZFile::IsRemovableOrRemoteDrive(path)) {
    // Climbs from the folder itself, so the nearest picture wins. This comes before the standard
    // folders: a home folder with a picture in or above it is kFolder, not kHome.
    for (ZString at = path; !at.IsEmpty(); at = ExtractFilePath(at)) {
      ZString candidate = JoinPath(at, ZString(".directoryicon"));
      if (ZFile::PathExists(candidate)) {
        if (pictureFile) *pictureFile = candidate;
        return ZFileTypeIcon::kFolder;
      }
    }
  }
  if (folder) {
    std::string p = kvplatform::TrimSlash(path.ToUtf8());
    if (p == StandardFolder(0)) return ZFileTypeIcon::kHome;
    if (p == StandardFolder(2)) return ZFileTypeIcon::kDocuments;
    if (p == StandardFolder(3)) return ZFileTypeIcon::kDownloads;
    if (p == StandardFolder(1)) return ZFileTypeIcon::kDesktop;
    return ZFileTypeIcon::kFolder;
  }
  const ZFileFilter* f = FileTypeLists().FindByExtension(ExtractFileExtension(path));
  if (!f) return ZFileTypeIcon::kOther;
  if (f->name == "Audio files") return ZFileTypeIcon::kAudio;
  if (f->name == "Image files") return ZFileTypeIcon::kImage;
  return ZFileTypeIcon::kText;
}

void* ZFile::GetFileTypeIcon(const ZString& path) {
  ZString picture;
  ZFileTypeIcon kind = ClassifyFileTypeIcon(path, &picture);
  ZFileTypeIconSource* source = g_fileTypeIconSlot.Get();
  if (!source) return nullptr;
  if (!picture.IsEmpty()) return source->FolderPicture(picture);
  return source->BuiltInIcon(kind);
}

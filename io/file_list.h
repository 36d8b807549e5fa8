// Folder listings: a listing reads one entry ahead, so the folder is closed as
// soon as its last entry is handed out.
//
//   ZFileList list;
//   ZFile::GetFileList(list, folder, true, true, nullptr);
//   ZFileListEntry e;
//   while (ZFile::NextFileListEntry(list, e)) Use(e.name, e.folder);
//
// The empty path lists the drives (the mount points of the mount table) and
// then the home, desktop, documents and downloads folders by their full paths.
// A link to a folder is listed as a folder; recursive listings never descend
// through one.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

#include "core/array.h"
#include "core/slot.h"
#include "core/string.h"

class ZFileNameFilter;

// The system's record of one folder entry.
struct ZFindData {
  std::string name;  // UTF-8
  bool folder = false;
  bool link = false;
};

class ZFileListEntry {
 public:
  virtual ~ZFileListEntry() = default;
  // Called for each entry of a folder (not for drives and standard folders).
  virtual void SetFromFindData(const ZFindData& data) {
    folder = data.folder;
    link = data.link;
  }

  ZString name;
  bool folder = false;
  bool fullPath = false;
  bool standardFolder = false;
  bool link = false;  // a link, listed as what it names
};

class ZFileList {
 public:
  ZFileList() = default;
  ~ZFileList();
  ZFileList(const ZFileList&) = delete;
  ZFileList& operator=(const ZFileList&) = delete;

  ZString path;
  bool includeFolders = false;
  bool includeFiles = false;
  const ZFileNameFilter* filter = nullptr;  // not owned
  DIR* find = nullptr;
  ZFindData next;  // read ahead while find is open
  ZStringArray drives;
  int32_t driveCursor = -1;  // -1: not listing drives
  int32_t standardFolderIndex = -1;
};

// The index of text in array[first..last] (sorted by ZStringArray::Sort),
// ignoring case and accents; -1 when it is not there. The range is cut to the
// array.
int32_t FindSortedNoCase(const ZStringArray& array, int32_t first, int32_t last, const ZString& text);

// The pictures of folders and file types come from the graphics layer, which
// registers itself here at start-up; until then every look-up answers null. A
// picture is the graphics layer's own object, handed on here as its address.
enum class ZFileTypeIcon { kHome, kDocuments, kDownloads, kDesktop, kFolder, kAudio, kImage, kText, kOther };

class ZFileTypeIconSource {
 public:
  virtual ~ZFileTypeIconSource() = default;
  // The picture in a ".directoryicon" file, cached by its path; null when it
  // cannot be loaded.
  virtual void* FolderPicture(const ZString& pictureFile) = 0;
  virtual void* BuiltInIcon(ZFileTypeIcon kind) = 0;
};
extern ZSlot<ZFileTypeIconSource> g_fileTypeIconSlot;

// Which picture a path gets: a ".directoryicon" in the folder or above it
// (pictureFile receives its path), a standard folder, a folder, or a file by
// its extension.
ZFileTypeIcon ClassifyFileTypeIcon(const ZString& path, ZString* pictureFile);

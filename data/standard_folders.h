// The system's standard folders and the maker's data folders below them: one
// shared by all users (the global data root) and one per user (the user data root).
// Paths are absolute, with "/" and no trailing separator.
//
//   ZString logs = ZModuleDataPaths::GetDataPath_User(ZString("InstalledProducts"), false);
//
// The module's data-path operations, called here by every library, passing a
// module's data-folder name where one is needed.
//
// Pitfalls:
//  - The standard folders are resolved once per run (ResetStandardFoldersForTesting
//    lets tests point HOME, XDG_*, TMPDIR and the machine root elsewhere).
//  - The data-path operations swallow failures of folder creation and seeding: the
//    path they return may not exist.
#pragma once

#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/string.h"

enum ZStandardFolder : int32_t {
  kFolderGlobalData = 0,
  kFolderUserData = 1,
  kFolderProfile = 2,
  kFolderCommonDocuments = 3,
  kFolderDocuments = 4,
  kFolderPrograms = 5,
  kFolderProgramsCommon = 6,
  kFolderCommonStartMenu = 7,
  kFolderStartMenu = 8,
  kFolderCommonProgramsMenu = 9,
  kFolderProgramsMenu = 10,
  kFolderCommonDesktop = 11,
  kFolderDesktop = 12,
  kFolderSystem = 13,
  kFolderGlobalLibrary = 14,
  kFolderFonts = 15,
  kFolderDownloads = 16,
  kFolderMusic = 17,
  kFolderVideos = 18,
  kFolderPictures = 19,
  kFolderTemp = 20,
  kFolderUserTemp = 21,
  // $XDG_CACHE_HOME/Vantrosk: files the program makes again when they are lost; empty
  // when the environment names it in bytes that are not UTF-8.
  kFolderUserCache = 22,
  kStandardFolderCount = 23,
};

// Empty when the system has no such folder (or for a kind out of range). Kind 21
// is created on every request; a failure to create it throws.
ZString GetStandardFolder(int32_t kind);
// Forgets the resolved folders so that the next call resolves them again.
void ResetStandardFoldersForTesting();
// Paths are text here and bytes on the disk: a folder the environment (HOME,
// XDG_DATA_HOME, TMPDIR, the machine root, the XDG user directories) names in bytes
// that are not UTF-8 would become another folder, named with U+FFFD.
// Empty when every one is UTF-8; else the message that names the first other one and
// its variable. (The cache folder is left out: kFolderUserCache is then empty.)
ZString FolderNotNamedInUtf8();

// True when the folder exists and holds an entry other than "cache.dat" and
// "Favourites.xml".
bool HasUserContent(const ZString& folder);

using ZPathFilter = std::function<bool(const ZString& path)>;
// Appends the names below path (or path itself when it is a file), relative to
// base (path itself when base is empty), sorted. A folder filter that rejects a
// folder skips it and what lies below.
void ListPath(bool includeFolders, bool includeFiles, const ZString& base, const ZString& path, bool recurse,
              ZStringArray& list, const ZPathFilter& fileFilter = {}, const ZPathFilter& folderFilter = {});
// Copies a file, or a folder with everything below it; the first failure throws.
void CopyRecursive(const ZString& source, const ZString& target);

class ZModuleDataPaths {
 public:
  // Kind 1 joined with the name; a missing folder is created, or with fallBack the
  // global folder of the name is answered instead.
  static ZString GetDataPath_User(const ZString& name, bool fallBackToGlobal);
  // Kind 0 joined with the name, created when missing.
  static ZString GetDataPath_Global(const ZString& name);
  // The user folder, seeded from the global one while it holds no user content.
  static ZString GetDataPath_UserSeeded(const ZString& name);
  // A file directly in the user data root; with copy, a missing one is copied from
  // the global data root.
  static ZString GetDataPath_File_User(const ZString& fileName, bool copyWhenMissing);
  static ZString GetGlobalDataFilePath(const ZString& fileName);
  // The same in the module's own data folders, named by its data-folder name.
  static ZString GetDataPath_File_UserEx(const ZString& dataFolderName, const ZString& fileName,
                                         bool copyWhenMissing);
  static ZString GetModuleGlobalDataFilePath(const ZString& dataFolderName, const ZString& fileName);
  // The global folder of the name when it exists; empty otherwise. Creates nothing.
  static ZString GetExistingGlobalDataPath(const ZString& name);
};

// The folder of the installation logs, "InstalledProducts" in the user data folder,
// created when missing (a failure to create it is left to the writer of a log).
ZString GetInstallLogPath();

// The presets window's file commands, headless: backup and restore of every
// presets file of the maker's products at once (a large resource library with the
// extension "presetbackup"), and the export and import of one preset folder (a data
// tree file with the extension "zpresets"). The window binds its buttons to the
// commands; the files and the folder tree are worked by the functions below them.
//
//   ZPresetBackupResult r = WritePresetBackup(GetStandardFolder(kFolderUserData), out);
//   ImportPresetDirectory(manager, selectedFolder, [&] { window.RebuildFolderTree(); });
//
// Pitfalls:
//  - Backup paths come from the file: a restore writes only ".presets" files below
//    the root, reached without links, each replaced whole; other entries are error
//    lines of the result and skipped.
//  - The listing leaves out the safety copies ("PRESETBACKUP") and linked folders.
#pragma once

#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/string.h"
#include "data/data_item.h"

class ZLargeResourceLibrary;
class ZPresetManager;

// The folder below the backup root where a restore keeps the files it changes.
inline const ZString kPresetSafetyFolder("PRESETBACKUP");

struct ZPresetBackupResult {
  // Files backed up; for a restore, the files written.
  int32_t processed = 0;
  // The paths listed or handled, relative to the root.
  ZStringArray paths;
  // A restore's error lines, each ending in a line feed.
  ZString errors;
};

// The largest presets file a restore takes from a backup.
constexpr int64_t kMaxRestoredPresetFile = int64_t(256) << 20;

// Every ".presets" file below root into one backup at path, which is replaced only
// once the backup is whole.
ZPresetBackupResult WritePresetBackup(const ZString& root, const ZString& path);
// Puts the backup's files back below root, merging into files that exist (their
// old form kept below kPresetSafetyFolder). A failure that stops the restore
// throws; what was restored before stays, and result holds it.
void RestorePresetBackup(const ZString& root, const ZString& path, ZPresetBackupResult& result);
void RestorePresetBackup(const ZString& root, ZLargeResourceLibrary& library, ZPresetBackupResult& result);
// The restore's final text.
ZString PresetRestoreReport(const ZPresetBackupResult& result);

// The "Backup" and "Restore from backup" commands, on GetStandardFolder(kFolderUserData).
void BackupAllPresets();
void RestoreAllPresets(ZPresetManager& manager, const std::function<void()>& rebuildFolderTree);

// A folder (or the tree's root) as a preset directory file.
void SavePresetDirectory(const ZDataItem& folder, const ZString& path);
// The information text in front of every imported preset's "info", trimmed.
void AddInformationText(ZDataItem& loaded, const ZString& text);
// The loaded file's presets into folder: replacing its contents (the count is the
// presets the folder then holds) or appended beside them (the count added).
int32_t ImportPresetDirectoryInto(ZDataItem& folder, ZDataItem& loaded, bool replace);

// The "Export", "Import" and "Import all" commands on the selected folder (none:
// nothing happens).
void ExportPresetDirectory(ZDataItem* folder);
void ImportPresetDirectory(ZPresetManager& manager, ZDataItem* folder, const std::function<void()>& rebuildFolderTree);
void ImportAllPresetDirectories(ZPresetManager& manager, ZDataItem* folder,
                                const std::function<void()>& rebuildFolderTree);

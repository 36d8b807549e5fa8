// kvtool presets-backup OUT: every presets file of the user data folder into one backup.
// kvtool presets-restore IN: puts a backup back (the question answered Yes).
// kvtool presets-export PRESETS FOLDER OUT: one folder ("" or "/" the root, "A/B" nested)
//   of a presets file as a preset directory file.
// kvtool presets-import PRESETS FOLDER IN [--replace] [--info TEXT]: a preset directory
//   file into a folder of a presets file, added beside its presets or replacing them.
#include <cstdio>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_file.h"
#include "data/standard_folders.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "text/formatter.h"
#include "tools/kvtool.h"

namespace {

ZString Z(const std::string& s) {
  return ZString::FromUtf8(s);
}

std::string Joined(const ZStringArray& paths) {
  std::string out;
  for (int32_t i = 0; i < paths.Count(); ++i) out += (i > 0 ? ", " : "") + paths[i].ToUtf8();
  return out;
}

// The folder a "/"-separated path of folder names leads to; null when one is missing.
ZDataItem* FindFolder(ZDataItem& tree, const std::string& path) {
  ZDataItem* folder = &tree;
  size_t start = 0;
  while (folder != nullptr && start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) folder = FindPresetDirectory(*folder, Z(path.substr(start, end - start)));
    start = end + 1;
  }
  return folder;
}

int PresetsBackup(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("presets-backup OUT");
  try {
    ZPresetBackupResult r = WritePresetBackup(GetStandardFolder(kFolderUserData), Z(args[0]));
    std::printf("Backup has been successful, processed %d preset files:\n\n%s\n", r.processed, Joined(r.paths).c_str());
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  return 0;
}

int PresetsRestore(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("presets-restore IN");
  ZPresetBackupResult r;
  try {
    RestorePresetBackup(GetStandardFolder(kFolderUserData), Z(args[0]), r);
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  std::printf("%s\n", PresetRestoreReport(r).ToUtf8().c_str());
  return r.errors.IsEmpty() ? 0 : 1;
}

int PresetsExport(const std::vector<std::string>& args) {
  if (args.size() != 3) return kvtool::Usage("presets-export PRESETS FOLDER OUT");
  try {
    ZDataItem tree;
    LoadDataTreeFromFile(tree, Z(args[0]));
    ZDataItem* folder = FindFolder(tree, args[1]);
    if (folder == nullptr) return kvtool::Fail("no folder " + args[1]);
    SavePresetDirectory(*folder, Z(args[2]));
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  return 0;
}

int PresetsImport(const std::vector<std::string>& args) {
  const char* usage = "presets-import PRESETS FOLDER IN [--replace] [--info TEXT]";
  if (args.size() < 3) return kvtool::Usage(usage);
  bool replace = false;
  ZString info;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--replace") {
      replace = true;
    } else if (args[i] == "--info" && i + 1 < args.size()) {
      info = Z(args[++i]);
    } else {
      return kvtool::Usage(usage);
    }
  }
  try {
    ZPresetManager manager;
    manager.SetSource(nullptr, ZString(), nullptr, Z(args[0]));
    manager.LoadPresetTree();
    ZDataItem* folder = FindFolder(manager.Tree(), args[1]);
    if (folder == nullptr) return kvtool::Fail("no folder " + args[1]);
    ZDataItem loaded;
    LoadDataTreeFromFile(loaded, Z(args[2]));
    if (!info.IsEmpty()) AddInformationText(loaded, info);
    const int32_t count = ImportPresetDirectoryInto(*folder, loaded, replace);
    manager.WritePresetTree();
    if (replace)
      std::printf("The contents have been replaced with %d new presets.\n", count);
    else
      std::printf("%d new presets have been added.\n", count);
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(presets_backup, "presets-backup OUT", "back up every presets file of the user data folder",
                PresetsBackup);
KV_TOOL_COMMAND(presets_restore, "presets-restore IN", "restore a presets backup into the user data folder",
                PresetsRestore);
KV_TOOL_COMMAND(presets_export, "presets-export PRESETS FOLDER OUT", "export a folder of a presets file",
                PresetsExport);
KV_TOOL_COMMAND(presets_import, "presets-import PRESETS FOLDER IN [--replace] [--info TEXT]",
                "import a preset directory file into a folder of a presets file", PresetsImport);

#include "manager/engine/old_versions.h"

#include "app/questions.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "presets/preset_commands.h"

namespace {

constexpr char kNotedFile[] = "OldInstallationsCleanedUp.xml";

bool SameNoCase(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoCase(0, b, 0) == 0;
}

bool ContainsAudioPlugins(const ZString& folder) {
  return folder.FindNoCase(ZString("Audio Plugins")) >= 0;
}

ZString NotedFilePath(ZRunContext& runContext) {
  return JoinPath(runContext.productDataFolder, ZString(kNotedFile));
}

void ReadNoted(ZRunContext& runContext, ZDataItem& tree) {
  LoadXmlFromFile(tree, NotedFilePath(runContext));
}

void DeleteIfPresent(const ZString& path) {
  if (ZFile::Exists(path)) ZFile::DeleteFile(path);
}

// A presets file of the old version is the user's work: it goes to the backup folder
// beside it, under a free name.
void KeepPresetsFile(const ZString& base, const ZString& name) {
  const ZString backup = JoinPath(base, kPresetSafetyFolder);
  ZFile::CreatePathRecursive(backup);
  ZString target = JoinPath(backup, name);
  for (int32_t n = 2; ZFile::PathExists(target) && n < 1000; ++n)
    target = JoinPath(backup, ExtractFileBaseName(name).Append(ZString::FromUtf8(" (" + std::to_string(n) + ").presets")));
  ZFile::RenameFile(JoinPath(base, name), target, false);
}

}  // namespace

void CleanUpOldSharedDataFolder() {
  const ZString base = GetStandardFolder(kFolderGlobalData);
  if (base.IsEmpty()) return;
  ZStringArray entries;
  ListPath(true, true, ZString(), base, false, entries);
  static const char* const kDeletedFolders[] = {"DATA", "FONTS", "SYSTEM", "Vantrosk Ostrix", "QuenvarInstruments",
                                                "tmp", "Menu"};
  for (const ZString& name : entries) {
    const ZString path = JoinPath(base, name);
    try {
      if (ZFile::Exists(path) && !ZFile::IsDirectory(path)) {
        const ZString extension = ExtractFileExtension(name);
        if (SameNoCase(extension, ZString("presets")))
          KeepPresetsFile(base, name);
        else if (SameNoCase(extension, ZString("devices")) || SameNoCase(extension, ZString("KVTemplate")))
          ZFile::DeleteDirectoryTree(path);
        continue;
      }
      if (!ZFile::DirectoryExists(path)) continue;
      if (name.Length() >= 7 &&
          name.Mid(name.Length() - 7, 7).EqualsNoCase(ZString("Devices"))) {
        ZFile::DeleteDirectoryTree(path);
        continue;
      }
      bool listed = false;
      for (const char* folder : kDeletedFolders) listed |= SameNoCase(name, ZString(folder));
      if (listed) {
        ZFile::DeleteDirectoryTree(path);
        continue;
      }
      if (SameNoCase(name, ZString("LIB"))) {
        ZStringArray inside;
        ListPath(true, true, ZString(), path, false, inside);
        for (const ZString& entry : inside) {
          if (SameNoCase(entry, ZString("Kiverno.exe")) || SameNoCase(entry, ZString("KivernoData"))) continue;
          try {
            ZFile::DeleteDirectoryTree(JoinPath(path, entry));
          } catch (const ZException&) {
          }
        }
      }
    } catch (const ZException&) {
    }
  }
}

bool CleanUpOldMajorVersions(ZManagerModel& model, ZStringArray& oldInstallationsToNote, bool& repair) {
  ZRunContext& runContext = model.runContext;
  ZDataItem noted("OldInstallations");
  if (runContext.silentMode && !runContext.productDataFolder.IsEmpty() &&
      ZFile::Exists(NotedFilePath(runContext))) {
    try {
      ReadNoted(runContext, noted);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot load the old installations cleaned up after: ").Append(e.message));
      noted.Clear();
      noted.SetName(ZString("OldInstallations"));
    }
  }
  ZStringArray names;
  ZStringArray uninstallers;
  ZStringArray folders;
  for (ZDataItem* entry = model.installerDatabase.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (!entry->Name().EqualsNoCase(ZString("uninstall"))) continue;
    try {
      const ZString name = entry->Value().AsString();
      const ZString folder = ZFile::GetSoftwareInstallationPath(name);
      if (runContext.silentMode && !ContainsAudioPlugins(folder) &&
          noted.FindSubItemWithValue(ZString("Cleaned"), name) != nullptr) {
        runContext.log.Write(ZString("Old installation ")
                                 .Append(name)
                                 .Append(" found, a silent installation has already cleaned up after it."));
        continue;
      }
      names.Add(name);
      uninstallers.Add(JoinPath(folder, ZString("setup.exe")));
      folders.Add(folder);
    } catch (const ZException&) {
    }
  }
  if (repair) {
    try {
      const ZString user = GetStandardFolder(kFolderUserData);
      DeleteIfPresent(JoinPath(user, ZString("SystemFonts11.cache")));
      DeleteIfPresent(JoinPath(user, ZString("SystemFonts11all.cache")));
    } catch (const ZException&) {
    }
  }
  if (names.IsEmpty()) {
    runContext.log.Write(ZString(" No previous version <v17 of installation found.\n"));
    return false;
  }
  runContext.log.Write(ZString("\nPrevious <v17 installation have been found, uninstalling ...\n"));
  repair = true;

  if (!runContext.silentMode) {
    ZString question;
    question.Append(runContext.applicationName)
        .Append(" needs to uninstall the following software from your computer.\n\n");
    for (int32_t i = 0; i < names.Count(); ++i) {
      if (i > 0) question.Append("\n");
      question.Append(names[i]);
    }
    question.Append("\n\nDo you want to proceed?");
    if (!AskQuestion(question, true)) return true;
    ZStringArray arguments;
    arguments.Add(ZString("/uninstall"));
    for (const ZString& uninstaller : uninstallers) {
      try {
        ZFile::Execute(uninstaller, &arguments, ZString(), true, false);
      } catch (const ZException&) {
      }
    }
    return false;
  }

  CleanUpOldSharedDataFolder();
  for (int32_t i = 0; i < folders.Count(); ++i) {
    const ZString& folder = folders[i];
    if (!ContainsAudioPlugins(folder)) continue;
    try {
      runContext.log.Write(ZString("Trying to delete folder ").Append(folder).Append(" ... "));
      ZFile::DeleteDirectoryTree(folder);
      runContext.log.Write(ZString(folder).Append(" folder deleted successfully."));
    } catch (const ZException&) {
    }
  }
  for (int32_t i = 0; i < folders.Count(); ++i)
    if (!ContainsAudioPlugins(folders[i])) oldInstallationsToNote.Add(names[i]);
  runContext.log.Write(ZString());
  return false;
}

void NoteOldInstallationsCleaned(ZRunContext& runContext, ZStringArray& oldInstallationsToNote) {
  if (!oldInstallationsToNote.IsEmpty() && !runContext.productDataFolder.IsEmpty()) {
    try {
      ZDataItem tree("OldInstallations");
      if (ZFile::Exists(NotedFilePath(runContext))) ReadNoted(runContext, tree);
      ZString joined;
      for (int32_t i = 0; i < oldInstallationsToNote.Count(); ++i) {
        tree.GetOrAddSubItemWithValue(ZString("Cleaned"), oldInstallationsToNote[i]);
        if (i > 0) joined.Append(", ");
        joined.Append(oldInstallationsToNote[i]);
      }
      ZFile::CreatePathRecursive(runContext.productDataFolder);
      tree.SaveXmlToFile(NotedFilePath(runContext), false);
      runContext.log.Write(ZString("Noted the old installations cleaned up after: ").Append(joined));
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot note the old installations cleaned up after: ").Append(e.message));
    }
  }
  oldInstallationsToNote.Free();
}

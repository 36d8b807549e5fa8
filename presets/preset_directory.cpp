// Export and import of preset folders as preset directory files (".zpresets").
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "presets/presets_merge.h"
#include "text/formatter.h"

using namespace presets_keys;

namespace {

// Puts the count in place of {0}: a count of 2 gives "2 new presets have been added."
ZString CountText(const char* pattern, int32_t count) {
  ZString out;
  AssignFromFormatter(out, ZFormatter(pattern).ArgInt(count));
  return out;
}

// Export and import differ in the title and in forSaving only. Both pass the same stateName, so
// whatever the file window keeps under that name serves both commands.
ZFileChoice DirectoryChoice(const char* title, bool forSaving) {
  ZFileChoice choice;
  choice.stateName = ZString("ExportPresets");
  choice.title = ZString(title);
  choice.filterName = ZString("Preset files");
  choice.extension = ZString("zpresets");
  choice.forSaving = forSaving;
  return choice;
}

void LoadPresetDirectory(ZDataItem& tree, const ZString& path) {
  // A user's folder may hold a FIFO or a device under a preset directory's name.
  std::vector<uint8_t> bytes;
  // The size limit goes into the read itself, ahead of any parsing. An exception from the read or
  // the parse passes to the caller, which shows it.
  ReadOutsideFile(path, kMaxInflatedTree, bytes);
  ZMemoryStream in;
  // The stream is given the vector's memory, so bytes is declared before it and outlives it.
  in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  tree.Load(in);
}

// After a failed import the tree in memory may be half changed: the file's stands.
void DropChanges(ZPresetManager& manager, const std::function<void()>& rebuildFolderTree) {
  // Both callers have already shown the error that led here, so a failed reload stays silent, and
  // the folder view is rebuilt either way.
  try {
    manager.ReloadPresetTree();
  } catch (const ZException&) {
  }
  if (rebuildFolderTree) rebuildFolderTree();
}

}  // namespace

void SavePresetDirectory(const ZDataItem& folder, const ZString& path) {
  SaveToFile(folder, path, true);
}

void AddInformationText(ZDataItem& loaded, const ZString& text) {
  ZTreeIterator it;
  it.Begin(loaded);
  while (it.Next()) {
    ZDataItem& item = *it.Current();
    if (!SameItemName(item.Name(), kPreset)) continue;
    // The text is joined without a separator, so it must bring its own line feed: "From Ann\n"
    // before "deep" keeps the break, "From Ann" gives "From Anndeep". Trimming comes after
    // joining, so a preset without info gets "From Ann" with no line feed left at its end.
    ZString info = text;
    info.Append(item.GetAttributeText(kInfo, ZString()));
    info.TrimLeft();
    info.TrimRight();
    item.SetAttribute(kInfo, ZVariant(info));
  }
}

int32_t ImportPresetDirectoryInto(ZDataItem& folder, ZDataItem& loaded, bool replace) {
  if (!replace) return MergePresetTrees(folder, loaded, -1, PresetMergeMode::kAppendAll, false, false);
  // Only the sub-items go. The folder item and its attributes, the name among them, stay, so a
  // caller's pointer to the folder still holds after a replace.
  folder.RemoveAllSubItems();
  folder.CopySubItems(loaded);
  // Counts at every depth: one preset at the top and two in nested folders give 3.
  return folder.CountSubItemsRecursive(kPreset);
}

void ExportPresetDirectory(ZDataItem* folder) {
  if (folder == nullptr) return;
  ZFileChoice choice = DirectoryChoice("Export a preset directory", true);
  try {
    if (!ChooseFileToSaveOrOpen(choice)) return;
    SavePresetDirectory(*folder, choice.path);
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

void ImportPresetDirectory(ZPresetManager& manager, ZDataItem* folder, const std::function<void()>& rebuildFolderTree) {
  if (folder == nullptr) return;
  ZFileChoice choice = DirectoryChoice("Import a preset directory", false);
  choice.infoLabel = ZString("Add text to information");
  if (!ChooseFileToSaveOrOpen(choice)) return;
  try {
    ZDataItem loaded;
    LoadPresetDirectory(loaded, choice.path);
    // The file is loaded before the question, so an unreadable one ends in the catch below without
    // the user being asked. The answers count from 1 in button order; anything but Add (1) or
    // Replace (2) leaves with the tree untouched.
    const int32_t answer = AskChoiceWithIcon(ZString("Do you want to replace the contents of the selected folder or "
                                                     "add the imported presets next to existing presets?"),
                                             ZString("Add"), ZString("Replace"), ZString("Cancel"), 3);
    if (answer != 1 && answer != 2) return;
    if (!choice.info.IsEmpty()) AddInformationText(loaded, choice.info);
    const int32_t count = ImportPresetDirectoryInto(*folder, loaded, answer == 2);
    if (answer == 2)
      ShowInformation(CountText("The contents have been replaced with {0} new presets.", count));
    else
      ShowInformation(CountText("{0} new presets have been added.", count));
    manager.WritePresetTree();
    if (rebuildFolderTree) rebuildFolderTree();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
    DropChanges(manager, rebuildFolderTree);
  }
}

void ImportAllPresetDirectories(ZPresetManager& manager, ZDataItem* folder,
                                const std::function<void()>& rebuildFolderTree) {
  if (folder == nullptr) return;
  ZString chosen;
  if (!Questions().ChooseFolder(ZString("Import all files from a directory"), ZString("ImportAllFiles"), chosen)) return;
  try {
    ZStringArray files;
    // The listed paths are relative to the chosen folder, hence the JoinPath below. The extension
    // is compared without regard to case, so "b.ZPRESETS" is taken too.
    ListPath(false, true, ZString(), chosen, true, files, [](const ZString& path) {
      return ExtractFileExtension(path).EqualsNoCase(ZString("zpresets"));
    });
    int32_t total = 0;
    for (int32_t i = 0; i < files.Count(); ++i) {
      // Each file has its own try, so one that cannot be loaded is shown and the remaining files
      // are still imported.
      try {
        ZDataItem loaded;
        LoadPresetDirectory(loaded, JoinPath(chosen, files[i]));
        total += MergePresetTrees(*folder, loaded, -1, PresetMergeMode::kAppendAll, true, false);
      } catch (const ZException& e) {
        ShowErrorMessage(MarkLabelText(e.message));
      }
    }
    ShowInformation(CountText("{0} new presets have been added.", total));
    manager.WritePresetTree();
    if (rebuildFolderTree) rebuildFolderTree();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
    DropChanges(manager, rebuildFolderTree);
  }
}

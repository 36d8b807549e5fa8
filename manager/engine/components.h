// A package's component definition adapted to one run: destination placeholders
// turned into folders, the plug-in format items enabled or not with their folders,
// and the place of the package's uninstall definition (".state").
//
//   ZComponentSelection run(model);
//   run.formats.vst3 = true;
//   UpdateSelectedComponentsAndPaths(run, definition, false);
//   SaveXmlToFile(definition, GetUninstallDefinitionPath(run, name, true), false);
//
// Pitfalls:
//  - Only the ten destinations of ExpandDestinationPlaceholders are accepted where a
//    format item names its folder; other items may use any placeholder with text
//    around it, which is then expanded by the passes alone.
//  - The placeholder replacement is case-sensitive while the destination check is not:
//    "{VST3PLUGINS64}" passes the check and comes back unchanged.
//  - A placeholder table whose values refer to each other is refused, not looped over.
//  - Uninstall definitions read by an administrator must belong to the administrator
//    and be writable by nobody else (LoadUninstallDefinition).
#pragma once

#include <cstdint>

#include "core/string.h"
#include "manager/packages/plugin_formats.h"

struct ZRunContext;

class ZDataItem;
class ZManagerModel;

// What the window sets for a package run before the worker adapts definitions.
struct ZComponentSelection {
  explicit ZComponentSelection(ZManagerModel& m) : model(m) {}
  // The placeholder table, the ARM choice and the installed kernel version.
  ZManagerModel& model;
  ZFormatSet formats;
  ZString vstFolder;
  ZString vst3CustomFolder;
  ZString clapCustomFolder;
  // The user's "Uninstall" folder below the manager's data folder.
  ZString userUninstallFolder;
  // Install all installed plug-ins again when the formats or their folders changed.
  bool applyFormatChanges = false;
};

// ---- Placeholders ---------------------------------------------------------------------
// Fills the model's table from the standard folders and the installation definition's
// "directory" entries.
void BuildPathPlaceholders(ZManagerModel& model);
// Throws "Invalid destination folder ... in the installation data." for anything but
// the ten accepted destinations.
ZString ExpandDestinationPlaceholders(const ZManagerModel& model, const ZString& destination);

// ---- Format items ---------------------------------------------------------------------
// True when a kernel version is known and older than the first one with CLAP.
bool IsClapUnsupported(const ZString& pluginVersion);
ZString ChooseFormatFolder(ZRunContext& runContext, const ZString& customFolder, const ZString& formatName,
                           const ZString& fallback, bool checkDrive);
void MarkReplacedByArm64x(ZDataItem& item);
ZDataItem* FindCopyItemByName(const ZDataItem& root, const ZString& name);
ZString GetInstalledFormatFolder(const ZDataItem& root, const ZDataItem* namesake);
bool IsUnsupportedClapItem(const ZString& pluginVersion, const ZDataItem& item);
ZString GetAaxDestination(const ZManagerModel& model, const ZDataItem* item);

struct ZFormatChangeContext {
  const ZComponentSelection& selection;
  const ZDataItem* previousRoot = nullptr;
  const ZDataItem* newRoot = nullptr;
  int32_t counter = 0;
};
void SelectItemForFolderChange(ZFormatChangeContext& context, ZDataItem& item, const ZDataItem* namesake,
                               bool useNamesake);
void KeepUncheckedFormatItem(ZFormatChangeContext& context, ZDataItem& item, const ZDataItem* namesake,
                             const ZDataItem* copyItem);

// ---- Selection and the uninstall definition -----------------------------------------
bool IsPluginsItem(const ZDataItem& item);
void UpdateSelectedComponentsAndPaths(const ZComponentSelection& selection, ZDataItem& root,
                                      bool uninstalling);
// An elevated run uses the shared folder; otherwise create uses the user's folder, and
// a reader gets whichever of the two existing definitions was written last.
ZString GetUninstallDefinitionPath(const ZComponentSelection& selection, const ZString& packageName,
                                   bool create);
// Throws when the process runs as the administrator and the file belongs to somebody
// else, can be written by others or is no plain file.
void CheckFileTrustedByAdministrator(const ZString& path);
void LoadUninstallDefinition(const ZString& path, ZDataItem& tree);

// What a package operation needs of the component definitions and their file items:
// the selection of the components for the run's formats and folders, the uninstall
// definitions' place, and the installation or removal of the file items. The
// definitions' code (definition_components.h) provides it; the package engine holds
// it (ZPackageEngine::components).
//
// A component is the definition's root or one of its children named "copy"; each has
// "enabled" and "currentpath", and its "file" items name what it installs.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "manager/engine/file_operations.h"

class ZDataItem;
class ZLargeResourceLibrary;
class ZPackageEngine;

class ZPackageComponents {
 public:
  virtual ~ZPackageComponents() = default;

  // The package's ".state" file in the "Uninstall" folder; create makes that folder.
  virtual ZString GetUninstallDefinitionPath(const ZString& packageName, bool create) = 0;
  // Enables the components of the run's formats and gives each its folder.
  virtual void UpdateSelectedComponentsAndPaths(ZDataItem& definition, bool uninstalling) = 0;
  // Whether the definition is that of a plug-in package.
  virtual bool IsPluginsItem(const ZDataItem& definition) = 0;
  // Installs (or removes) the file items of the enabled components; files that
  // cannot be written or removed go to the context's lists, other failures throw.
  virtual void InstallFileItems(FileOperationContext& context, ZDataItem& definition,
                                ZLargeResourceLibrary* library, bool uninstall) = 0;

  // ---- the comparison of two definitions ------------------------------------------------
  // The child "copy" of root with that "name", or null.
  virtual ZDataItem* FindCopyItemByName(ZDataItem& root, const ZString& name) = 0;
  // Where the component's plug-ins were installed (empty when it was not).
  virtual ZString GetInstalledFormatFolder(ZDataItem& component) = 0;
  // The component's AAX folder, empty unless it is an AAX component.
  virtual ZString GetAaxDestination(ZDataItem& component) = 0;
  // A CLAP component that the installed kernel does not support.
  virtual bool IsUnsupportedClapItem(ZDataItem& component) = 0;
  // The rule of a format or folder change for one component of the plan; true when
  // the component stays enabled.
  virtual bool SelectItemForFolderChange(ZDataItem& component, ZDataItem* namesake, bool namesakeIsCopy,
                                         bool applyFormatChanges) = 0;
  // Re-enables a component that this run switched off while its namesake was
  // installed; true then, with the folder it keeps.
  virtual bool KeepUncheckedFormatItem(ZDataItem& component, ZDataItem* namesake, ZDataItem* copyItem,
                                       ZString& folder) = 0;
};

// The component code of the definitions (components.h, file_operations.h) as the
// package engine's ZPackageComponents: every call takes the engine's selection with
// the user's "Uninstall" folder at that moment.
//
//   ZPackageEngine engine(model);   // engine.components: one of these over engine
//
// Pitfall: one made without an engine throws on every call.
#pragma once


#include "manager/engine/components.h"
#include "manager/engine/package_components.h"

class ZPackageEngine;

class ZDefinitionComponents final : public ZPackageComponents {
 public:
  explicit ZDefinitionComponents(ZPackageEngine* engine = nullptr) : engine_(engine) {}

  ZString GetUninstallDefinitionPath(const ZString& packageName, bool create) override;
  void UpdateSelectedComponentsAndPaths(ZDataItem& definition, bool uninstalling) override;
  bool IsPluginsItem(const ZDataItem& definition) override;
  void InstallFileItems(FileOperationContext& context, ZDataItem& definition, ZLargeResourceLibrary* library,
                        bool uninstall) override;
  ZDataItem* FindCopyItemByName(ZDataItem& root, const ZString& name) override;
  ZString GetInstalledFormatFolder(ZDataItem& component) override;
  ZString GetAaxDestination(ZDataItem& component) override;
  bool IsUnsupportedClapItem(ZDataItem& component) override;
  bool SelectItemForFolderChange(ZDataItem& component, ZDataItem* namesake, bool namesakeIsCopy,
                                 bool applyFormatChanges) override;
  bool KeepUncheckedFormatItem(ZDataItem& component, ZDataItem* namesake, ZDataItem* copyItem,
                               ZString& folder) override;

 private:
  ZPackageEngine& Engine() const;
  ZComponentSelection Selection() const;

  ZPackageEngine* engine_;
};

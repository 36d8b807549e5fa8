// The component code of the definitions (components.h, file_operations.h) as the
// package engine's ZPackageComponents: every call builds the selection from the
// engine's formats and folders and the user's "Uninstall" folder at that moment.
//
//   RegisterInstallEngine();        // puts one in g_packageComponentsSlot
//   ZPackageEngine engine(model);   // engine.components: a copy bound to engine
//
// Pitfalls:
//  - The registered object is bound to no engine; it only hands out bound copies
//    (ForEngine). Its other calls throw.
#pragma once

#include <memory>

#include "manager/engine/components.h"
#include "manager/engine/package_components.h"

class ZPackageEngine;

class ZDefinitionComponents final : public ZPackageComponents {
 public:
  explicit ZDefinitionComponents(ZPackageEngine* engine = nullptr) : engine_(engine) {}

  std::unique_ptr<ZPackageComponents> ForEngine(ZPackageEngine& engine) override;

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

#include "manager/engine/definition_components.h"

#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "manager/engine/definition_p.h"
#include "manager/engine/file_operations.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"

using namespace kv::engine_internal;

std::unique_ptr<ZPackageComponents> ZDefinitionComponents::ForEngine(ZPackageEngine& engine) {
  return std::make_unique<ZDefinitionComponents>(&engine);
}

ZPackageEngine& ZDefinitionComponents::Engine() const {
  if (engine_ == nullptr) ZException::Throw("The component code is not bound to a package engine.");
  return *engine_;
}

ZComponentSelection ZDefinitionComponents::Selection() const {
  ZPackageEngine& engine = Engine();
  ZComponentSelection run(engine.model);
  run.vstEnabled = engine.vstEnabled;
  run.vst3Enabled = engine.vst3Enabled;
  run.aaxEnabled = engine.aaxEnabled;
  run.clapEnabled = engine.clapEnabled;
  run.vstFolder = engine.vstFolder;
  run.vst3CustomFolder = engine.vst3CustomFolder;
  run.clapCustomFolder = engine.clapCustomFolder;
  run.userUninstallFolder = JoinPath(engine.runContext.userDataFolder, ZString("Uninstall"));
  run.applyFormatChanges = engine.applyFormatChanges;
  return run;
}

ZString ZDefinitionComponents::GetUninstallDefinitionPath(const ZString& packageName, bool create) {
  return ::GetUninstallDefinitionPath(Selection(), packageName, create);
}

void ZDefinitionComponents::UpdateSelectedComponentsAndPaths(ZDataItem& definition, bool uninstalling) {
  ::UpdateSelectedComponentsAndPaths(Selection(), definition, uninstalling);
}

bool ZDefinitionComponents::IsPluginsItem(const ZDataItem& definition) {
  return ::IsPluginsItem(definition);
}

void ZDefinitionComponents::InstallFileItems(FileOperationContext& context, ZDataItem& definition,
                                             ZLargeResourceLibrary* library, bool uninstall) {
  ::InstallFileItems(context, definition, library, context.presetManager, context.statusLabel, uninstall);
}

ZDataItem* ZDefinitionComponents::FindCopyItemByName(ZDataItem& root, const ZString& name) {
  return ::FindCopyItemByName(root, name);
}

ZString ZDefinitionComponents::GetInstalledFormatFolder(ZDataItem& component) {
  // A copy counts only as a VST3 or CLAP component; the root as the VST one.
  return ::GetInstalledFormatFolder(component, Is(component.Name(), "copy") ? &component : nullptr);
}

ZString ZDefinitionComponents::GetAaxDestination(ZDataItem& component) {
  return ::GetAaxDestination(Engine().model, &component);
}

bool ZDefinitionComponents::IsUnsupportedClapItem(ZDataItem& component) {
  return ::IsUnsupportedClapItem(Engine().model.currentPluginVersion, component);
}

// The previous root is needed only where the namesake is that root.
bool ZDefinitionComponents::SelectItemForFolderChange(ZDataItem& component, ZDataItem* namesake,
                                                      bool namesakeIsCopy, bool applyFormatChanges) {
  ZComponentSelection run = Selection();
  run.applyFormatChanges = applyFormatChanges;
  ZFormatChangeContext context{run, namesake, nullptr, 0};
  ::SelectItemForFolderChange(context, component, namesake, namesakeIsCopy);
  return context.counter > 0;
}

bool ZDefinitionComponents::KeepUncheckedFormatItem(ZDataItem& component, ZDataItem* namesake,
                                                    ZDataItem* copyItem, ZString& folder) {
  ZComponentSelection run = Selection();
  ZFormatChangeContext context{run, namesake, nullptr, 0};
  ::KeepUncheckedFormatItem(context, component, namesake, copyItem);
  if (context.counter == 0) return false;
  folder = Text(component, "currentpath");
  return true;
}

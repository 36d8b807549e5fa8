// SettingsPage: the settings page of the main window. A scroller over the framed
// "PluginSettingsPanel": the three plug-in folder fields with "Browse" and "Default",
// the four format switches, the installation switches, GPU acceleration and the two
// buttons that clear downloaded packages. The switches take their saved states from
// "SettingsPackage.xml" once the panel stands; the page hands them back for the save
// at the end of the run. Every handler goes to ZSettingsActions.
//
//   SettingsPage page(model, engine, startUp, pages->settingsPage);
//   page.Build();
//
// Pitfalls:
//  - GUI thread only. A switch the handler refuses is put back with SetState, which
//    fires no change event.
//  - The folder fields cannot be typed into: only "Browse" and "Default" change them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/event.h"
#include "core/string.h"
#include "core/slot.h"
#include "manager/actions/labels.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/engine_request.h"
#include "manager/packages/plugin_formats.h"
#include "manager/run/manager_window.h"
#include "manager/window/settings_actions.h"

class ZButton;
class ZCheckBox;
class ZControl;
class ZManagerModel;
class ZManagerStartUp;
class ZPackageEngine;
class ZPanel;
class ZPathSelector;
class ZScrollerContainer;

// The page's format and folder runs start on the window's own engine: the packages
// they mark are the window's, and its worker carries them out.
class SettingsRunEngine final : public ZPackageRunEngine {
 public:
  explicit SettingsRunEngine(ZPackageEngine& engine) : engine_(engine) {}
  void Start(const ZEngineRequest& request, std::function<void()> finished) override;
  // GUI thread: true once for the run Start began, when the engine's run has ended.
  bool TakeEnded();

 private:
  ZPackageEngine& engine_;
  std::function<void()> finished_;
};

class SettingsPage final : public ZEventReceiver {
 public:
  SettingsPage(ZManagerModel& model, ZPackageEngine& engine, ZManagerStartUp& startUp, ZPanel* page);
  ~SettingsPage() override;
  SettingsPage(const SettingsPage&) = delete;
  SettingsPage& operator=(const SettingsPage&) = delete;

  void Build();
  // The switches and the VST folder for the save at the end of the run; the other
  // values as the settings document holds them.
  ZManagerWindowSettings SettingsToSave() const;
  // The four format boxes shown from formats.checked (no change events).
  void ShowFormats();

  ZManagerModel& model;
  ZPackageEngine& engine;
  ZManagerStartUp& startUp;
  ZPanel* page;
  ZPackageRun run;
  ZPluginFormats formats;
  ZSettingsActions actions;
  // The engine answers the folder-change check while the page stands.
  ZPackageFolderComparison folderComparison;
  ZSlot<ZPluginFolderComparison>::Override comparisonOverride;
  SettingsRunEngine runEngine;
  ZSlot<ZPackageRunEngine>::Override runEngineOverride;

  ZScrollerContainer* scroller = nullptr;
  ZPanel* settingsPanel = nullptr;
  // Every caption label of the settings panels, the offline panel's included.
  ZLabelGroup labelGroup;
  ZPathSelector* vstField = nullptr;
  ZPathSelector* vst3Field = nullptr;
  ZPathSelector* clapField = nullptr;
  // VST, VST3, AAX, CLAP.
  ZCheckBox* formatBoxes[4] = {nullptr, nullptr, nullptr, nullptr};
  ZCheckBox* factoryBox = nullptr;
  ZCheckBox* autoPluginUpdatesBox = nullptr;
  ZCheckBox* autoInstallerUpdatesBox = nullptr;
  ZCheckBox* autoClearBox = nullptr;
  ZCheckBox* gpuBox = nullptr;
  ZButton* clearPluginPackagesButton = nullptr;
  ZButton* clearAddonPackagesButton = nullptr;

 private:
  void AddRowLabel(ZPanel* panel, const ZString& caption, ZControl* control);
  ZPathSelector* AddFolderField(const ZString& caption, const ZString& help, const ZString& defaultHelp,
                                void (SettingsPage::*onDefault)(ZEventArgs32*));
  ZCheckBox* AddSwitch(ZPanel* panel, const char* name, const char* caption, const ZString& help);
  // The saved state of a key (an integer, non-zero on), or the default.
  bool SavedState(const char* key, bool fallback) const;
  void ShowFolder(const ZString& formatName, const ZString& folder);
  // The page's run record freed once the engine has finished the run it started.
  void FinishEndedRun();

  void OnVstFolder(ZEventArgs24* args);
  void OnVst3Folder(ZEventArgs24* args);
  void OnClapFolder(ZEventArgs24* args);
  void OnVstDefault(ZEventArgs32* args);
  void OnVst3Default(ZEventArgs32* args);
  void OnClapDefault(ZEventArgs32* args);
  void OnFormatBox(ZEventArgs24* args);
  void OnFactoryBox(ZEventArgs24* args);
  void OnGpuBox(ZEventArgs24* args);
  void OnClearPluginPackages(ZEventArgs32* args);
  void OnClearAddonPackages(ZEventArgs32* args);

  // The boxes' states, bound: 4 formats, factory, 3 automatic switches, GPU.
  uint8_t states_[9] = {};
};

// OfflinePanel: the two panels the settings page gets below its own: "Addon settings"
// (the download folder, the Rabbeck factory path and the Quenvar sample path) and the
// collapsed "Offline installation settings" (the offline folder, "Download offline
// installation data", "Load offline installation data", the installers to include and
// the addons to include). The offline data's creation is the worker's; the panel
// marks the items, starts it and reports its end.
//
//   OfflinePanel panel(run, model, engine, startUp, formats, modes);
//   panel.Build(settingsPage->scroller->Panel());   // the load works before it too
//
// Pitfalls:
//  - GUI thread only; the item marks are set under the package list's lock, and no box
//    shows while it is held.
//  - The folder fields cannot be typed into: "Browse" changes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/array.h"
#include "core/string.h"

class ZContentRef;
class ZControl;
class ZLabelGroup;
class ZManagerModel;
class ZManagerStartUp;
class ZPackageEngine;
class ZPanel;
class ZPathSelector;
class ZPluginFormats;
class ZVersionModes;
struct ZOfflineData;
struct ZRunContext;

namespace kv::window_internal {
class HandlerSet;
}

class OfflinePanel final {
 public:
  OfflinePanel(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZManagerStartUp& startUp,
               ZPluginFormats& formats, ZVersionModes& modes);
  ~OfflinePanel();
  OfflinePanel(const OfflinePanel&) = delete;
  OfflinePanel& operator=(const OfflinePanel&) = delete;

  // parent: the settings page's scrolled panel the two panels stack in.
  void Build(ZControl* parent);
  // The offline mode's states of the panel's buttons: only the load is possible.
  void ShowOfflineMode();
  // Loads offline installation data from the folder: the self-update it carries closes
  // the window, a load refreshes the offline state of the buttons.
  void LoadOfflineDataFrom(const ZString& folder);
  // The "Load offline installation data" click: the folder chosen, then loaded.
  void LoadOfflineFolder();
  // The worker's reports: the data written, and the run's end.
  void ReportOfflineDataCreated();
  void OnOfflineRunEnded();
  bool OfflineInstallerIncluded(bool mac) const;
  // "GPU.xml" rewritten with the GPU value it held at the start, the live one kept.
  void SaveSharedGpuSettings();

  // The window's side: its controls for a run, the offline states of all its
  // buttons, and its close.
  std::function<void(bool enable, bool offlineDataRun)> enableControls;
  std::function<void()> updateOfflineModeControls;
  std::function<void()> closeWindow;
  // After a load that took its database: the window shows the loaded plug-ins.
  std::function<void()> showLoadedData;

  ZRunContext& run;
  ZManagerModel& model;
  ZPackageEngine& engine;
  ZManagerStartUp& startUp;
  ZPluginFormats& formats;
  ZVersionModes& modes;
  ZControl* parent = nullptr;
  // The settings page's label group the panels' captions join; none: each panel alone.
  ZLabelGroup* labelGroup = nullptr;

  ZPanel* addonSettingsPanel = nullptr;
  ZPanel* offlinePanel = nullptr;
  ZPathSelector* downloadFolderField = nullptr;
  ZPathSelector* rabbeckField = nullptr;
  ZPathSelector* sampleField = nullptr;
  ZPathSelector* offlineFolderField = nullptr;
  ZControl* offlineDownloadButton = nullptr;
  ZControl* loadOfflineButton = nullptr;
  ZControl* pcInstallerCheckBox = nullptr;
  ZControl* macInstallerCheckBox = nullptr;
  ZControl* offlineAddonsButton = nullptr;
  ZString rabbeckFactoryPath;
  ZString offlineDownloadCaption;
  // Names of the addons the offline data include; empty: packages only.
  ZStringArray offlineAddonSelection;

 private:
  void AddRowLabel(ZPanel* panel, const ZContentRef& caption, ZControl* control);
  ZPathSelector* AddFolderField(ZPanel* panel, const ZString& caption, const ZString& help, const ZString& path);
  void SavePackageSetting(const char* key, const ZString& value);
  void OnDownloadFolderChanged();
  void OnRabbeckFactoryPathChanged();
  void OnQuenvarSamplePathChanged();
  void OnOfflineFolderChanged();
  void OnDownloadOfflineInstallData();
  void OnSelectOfflineAddons();

  std::unique_ptr<kv::window_internal::HandlerSet> handlers_;
  std::unique_ptr<ZOfflineData> offlineData_;
  // "PC installer", "macOS installer".
  uint8_t installerStates_[2] = {1, 0};
};

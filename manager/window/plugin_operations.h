// PluginOperations: the operations of the plug-in page and the start-up's update check:
// Install / Change, Repair installation, Uninstall all, the update and new-plug-in
// notices. The handlers check, ask and mark; the worker finds the marks on its next
// poll. The requests themselves are the engine's, the same code silent runs take.
//
//   PluginOperations operations(run, model, engine, modes, frame);
//   operations.ConnectButtons(&pluginsPage);   // once the page stands
//
// Pitfalls:
//  - GUI thread only. The marks are set under the package list's lock; no box shows
//    while it is held.
//  - Without a page (not built yet) the records change alone and no tile follows.
#pragma once

#include <atomic>
#include <memory>

#include "core/array.h"
#include "core/string.h"

class PluginsPage;
class ZControl;
class ZManagerModel;
class ZPackageEngine;
class ZVersionModes;
struct ZRunContext;

namespace kv::window_internal {
class HandlerSet;
}

class PluginOperations final {
 public:
  PluginOperations(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZVersionModes& modes,
                   ZControl* frame);
  ~PluginOperations();
  PluginOperations(const PluginOperations&) = delete;
  PluginOperations& operator=(const PluginOperations&) = delete;

  // The clicks of the page's INSTALL / CHANGE, Repair installation and Uninstall all;
  // the page's tiles follow the operations from now on.
  void ConnectButtons(PluginsPage* page);

  void OnInstallChangeClicked();
  void InstallOrChange(bool repair, bool redownload);
  // True when nothing is to be confirmed or the user agreed; No selects the tiles again.
  bool ConfirmUninstallOfUnselected();
  void OfferRequiredPack(ZString pluginName);
  void OnRepairClicked();
  void OnUninstallAllClicked();
  void UninstallAll(bool confirm);
  // At start-up, before the worker starts; true when an update run was started.
  bool CheckForUpdates();
  // True when the user chose "Update now" (never without ask).
  bool ShowUpdateNotice(bool ask, const ZStringArray& names, const ZStringArray& notes);
  void NotifyNewPlugins();

  // Set while "Uninstall all" runs; the worker's end clears it.
  std::atomic<bool> uninstallAllRunning{false};
  // Set by the command-line uninstallation when nothing is left to do.
  bool closeWithoutShowing = false;
  // Earlier major versions the clean-up found, for the run's end.
  ZStringArray oldInstallationsToNote;

 private:
  ZRunContext& run_;
  ZManagerModel& model_;
  ZPackageEngine& engine_;
  ZVersionModes& modes_;
  ZControl* frame_;
  PluginsPage* page_ = nullptr;
  std::unique_ptr<kv::window_internal::HandlerSet> handlers_;
};

// Appends a notice's section: the heading with the count, then up to 12 names one per
// paragraph (each with its note, when there is one), or 13 and more in one paragraph.
void AppendNameListMarkup(ZString& markup, const ZString& heading, const ZStringArray& names,
                          const ZStringArray& notes);

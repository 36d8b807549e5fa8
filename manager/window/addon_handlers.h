// What the addons page's controls do, apart from the controls: the status
// double-click, Download & Install, the WWW button, the type filter, "Install all",
// addon files chosen or dropped, and "Uninstall addons"; and the hand-over of
// uninstall requests and addon files to the worker's queues. The page (addons_page.h)
// finds the addon index on the control that raised the event and calls these.
//
// Pitfalls:
//  - GUI thread only. The worker's queues are changed only under engine.queue.lock,
//    and no question is asked while it is held.
//  - Dropped files pass the content-folder check the file selection makes, and only
//    regular files with an addon extension are queued.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/array.h"
#include "core/string.h"

class ZAddonActions;
class ZDataItemArray;
class ZInstallItem;
class ZManagerModel;
class ZPackageEngine;

class ZAddonHandlers {
 public:
  ZAddonHandlers(ZManagerModel& model, ZAddonActions& actions, ZPackageEngine& engine);

  void OnAddonStatusDoubleClick(int32_t index);
  void OnAddonDownloadInstall(int32_t index);
  void OnAddonWebPage(int32_t index);
  // Enables each listed addon's row as the filter decides (rows are never hidden).
  void OnAddonFilterChange();
  void OnInstallAllAddons();
  void OnAddonFilesDropped(const ZStringArray& paths);
  // The file selection: the content check, the window (chooseFiles), the queue.
  void OnInstallAddonFiles();
  void OnUninstallAddons();

  // The addons that count for "Install all": listed, shown by the filter, usable
  // with the current plug-ins and not installed.
  std::vector<int32_t> AddonsToInstall() const;
  // Moves the logs flagged "uninstallflag" whose files are not queued yet into the
  // worker's uninstall request; returns how many.
  int32_t QueueAddonUninstalls(ZDataItemArray& records, ZStringArray& fileNames);

  ZManagerModel& model;
  ZAddonActions& actions;
  ZPackageEngine& engine;

  // The window's side: a row enabled or disabled; the relayout after a change; the
  // file selection window (true and the chosen paths on Ok); the addon list window
  // (rows in, true and the chosen row indices out on Ok).
  std::function<void(ZInstallItem& item, bool enabled)> enableRow;
  std::function<void()> relayout;
  std::function<bool(ZStringArray& chosen)> chooseFiles;
  std::function<bool(const ZStringArray& rows, std::vector<int32_t>& chosen)> chooseAddons;

 private:
  void SaveAddonSettings();
};

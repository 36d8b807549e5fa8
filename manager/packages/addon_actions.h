// What the user can do with one addon of the addons tab, without the window: the
// addon menu's choices (download and install, stop, reinstall, mark not installed,
// uninstall, web page), the plug-in version rule, the content-folder check, the
// tab's filter, and the queueing of uninstallations for the worker. The window
// owns one ZAddonActions beside its model and calls it from its handlers (GUI
// thread); boxes and questions go through the question interface.
//
//   ZAddonActions actions(model);
//   ZAddonMenu menu;
//   if (actions.ShowAddonMenu(row, menu)) { ... show it ... }
//   actions.OnAddonMenuChoice(chosenId);
//
// Pitfalls:
//  - The transfer lock and the uninstall queue's lock are never held together.
//  - Texts from the server that go into rich-text boxes are escaped first.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/lock.h"
#include "core/string.h"
#include "manager/packages/installation_log.h"

class ZInstallItem;
class ZManagerModel;
struct ZRunContext;

// Menu command ids.
enum ZAddonCommand : int32_t {
  kAddonReinstall = 1,
  kAddonMarkNotInstalled = 2,
  kAddonUninstall = 3,
  kAddonDownloadAndInstall = 4,
  kAddonStopDownload = 5,
  kAddonWebPage = 6,
};

struct ZAddonMenuEntry {
  ZString caption;
  ZString help;
  int32_t icon = -1;
  int32_t id = 0;
};

struct ZAddonMenu {
  ZString caption;  // the item's visual name
  ZString heading;  // "Addon"
  std::vector<ZAddonMenuEntry> entries;
};

// The addon's state for the menu: 0 busy, 1 pending, 2 installed, 3 available.
enum ZAddonState : int32_t { kAddonBusy = 0, kAddonPending = 1, kAddonInstalled = 2, kAddonAvailable = 3 };

// Opens a page in the browser; when it cannot be opened (no opener on the desktop),
// logs why and shows the address in a text the user can copy it from.
void OpenWebAddress(ZRunContext& runContext, const ZString& address);

class ZAddonActions {
 public:
  explicit ZAddonActions(ZManagerModel& model);

  ZAddonState GetAddonState(const ZInstallItem& item) const;

  // The right click on row index: false (nothing remembered) outside the list.
  bool ShowAddonMenu(int32_t index, ZAddonMenu& menu);
  void OnAddonMenuChoice(int32_t id);
  void OpenProductWebPage(int32_t index);
  void ToggleAddonDownload(int32_t index);
  // True when both content folders are set and differ. On a failure with an index,
  // the item's download request is withdrawn.
  bool CheckAddonContentPaths(int32_t index);
  bool AddonPassesFilter(const ZInstallItem& item) const;
  void UninstallAddon(ZInstallItem& item);
  int32_t RequestAddonUninstall(ZDataItemArray& records, ZStringArray& fileNames);
  void ShowVersionMessage(const ZInstallItem& item) const;

  ZManagerModel& model;
  // The window's Rabbeck factory path field.
  ZString rabbeckFactoryPath;
  // The addon whose menu is open, -1 when none.
  int32_t menuIndex = -1;
  // The tab's filters: name and on/off.
  std::vector<std::pair<ZString, bool>> filters;
  ZAddonUninstallQueue uninstallQueue;
  // The engine's transfer lock and its interrupt request.
  ZLock transferLock;
  bool interruptTransfer = false;

  // Replaceable by tests: the browser, the settings save after a change, and the
  // worker's wake-up after an uninstall request.
  std::function<void(const ZString& address)> openAddress;
  std::function<void()> saveSettings;
  std::function<void()> wakeWorker;
};

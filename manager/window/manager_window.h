// ManagerWindow: the manager's main window and the host of its installation engine.
// Start runs the one start-up sequence (manager/engine/startup.h) with its boxes,
// gives the window its caption, starts the worker and the window's 100 ms timer,
// whose tick applies the worker's posts and answers its questions on the GUI
// thread. The close request decides whether the window may close while work runs.
//
//   ManagerWindow window(run, root);
//   window.Start();                  // may leave IsUpToDate false: nothing built
//   if (window.IsUpToDate() && !window.QuitAtOnce()) window.ShowModal();
//
// Pitfalls:
//  - Every box goes through the question interface (app/questions.h), never while
//    a lock is held.
//  - The worker's questions and its completion reports wait while a window owned by
//    the main window (a box) is open, so two modal boxes never stack.
//  - The controls are built by Start once the manager is up to date, in one order:
//    the top bar (header buttons, RootContainer, ViewHost), the tab set with its
//    pages and the window's Close button and status strip's panel, then each page.
//    Pointers of controls not built (yet) stay null; whatever reads them skips a
//    missing one.
//  - Handlers are connected with ConnectHandler; they run on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/array.h"
#include "core/label_updater.h"
#include "core/event.h"
#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/engine/startup.h"
#include "manager/run/manager_window.h"

class AddonsPage;
class ManagerStatusLabel;
class ManagerTabbedPanel;
class ManagerTabPages;
class ManagerTileGrid;
class VersionModePopup;
class VersionModeSwitcher;
class ZButton;
class ZCheckBox;
class ZControl;
class ZDataItem;
class ZEdit;
class ZGuiReporter;
class ZPluginRecord;
class ZProgressBar;
class ZStatic;
class ZPanel;
class SettingsPage;
class ZPathSelector;
struct ZOfflineData;
class ZPluginFormats;
class ZSideLayout;
class ZTilePanel;
class ZTour;
struct ZPackageRun;
class ZQuestions;
class ZWindowQuestions;
class ZManagerModel;
class ZPackageEngine;
class ZVersionModes;
struct ZRunContext;

namespace kv::window_internal {
class EventHandler;
class WindowFrame;
class WindowObserver;
class StatusStripParts;
struct TourParts;
}  // namespace kv::window_internal

class ManagerWindow final : public ZManagerWindow {
 public:
  static constexpr int32_t kTickMs = 100;

  // root: the control above every window (the module's, or a test's placeholder).
  ManagerWindow(ZRunContext& run, ZControl* root);
  ~ManagerWindow() override;
  ManagerWindow(const ManagerWindow&) = delete;
  ManagerWindow& operator=(const ManagerWindow&) = delete;

  // The start-up: settings, checks, the lists, the records; then, when up to date,
  // the caption, the finishing steps, the worker and the timer.
  void Start();
  // From now on, for the window's life, the questions of the headless layers and
  // the window system's reports are the framework's boxes, owned by this window.
  void AnswerQuestionsWithBoxes();

  // ---- what the run asks ----
  bool IsUpToDate() override { return startUp_.upToDate; }
  bool QuitAtOnce() override { return closeWithoutShowing; }
  ZString SelfUpdateInstallerPath() override { return startUp_.selfUpdate.selfUpdateInstallerPath; }
  ZString SelfUpdateVersion() override { return startUp_.selfUpdate.newestManagerVersion; }
  int32_t ShowModal() override;
  int32_t ModalResult() override { return modalResult_; }
  void Close() override;
  ZDataItem& PackageSettings() override;
  void SaveSettingsFiles(int32_t which) override;
  void DeleteTour() override;
  bool StopWorker(int64_t timeoutMs) override;
  std::optional<ZManagerWindowSettings> SettingsToSave() override;
  void DeleteOutdatedPackageFiles() override;
  void ReleaseOwned() override {}

  // ---- the window's own operations ----
  // The controls, in the order of the header comment, over the documents and records
  // the start-up loaded (Start calls it; a tool may load them by hand first).
  void BuildControls();
  // True when the window may close now; may ask first.
  bool QueryClose();
  // The timer's tick.
  void OnTimer();
  // The buttons in the state offline mode allows.
  void UpdateOfflineModeControls();
  // Loads offline installation data from the folder: the self-update it carries closes
  // the window, a load refreshes the offline state of the buttons.
  void LoadOfflineDataFrom(const ZString& folder);
  // The "Load offline installation data" click: the folder chosen, then loaded.
  void LoadOfflineFolder();
  // Whether a window owned by the main window (a box) is open.
  bool OwnedWindowOpen() const;

  // The top-level control (id "Kiverno").
  ZControl* Frame() const;
  ZManagerModel& Model() { return *model_; }
  ZPackageEngine& Engine() { return *engine_; }
  ZManagerStartUp& StartUp() { return startUp_; }
  const ZBitmap& Icon() const { return icon_; }
  bool WorkerStarted() const { return workerStarted_; }
  // Whether the window's timer runs.
  bool Ticking() const;

  // Set while "Uninstall all" runs; the worker clears it.
  std::atomic<bool> uninstallAllRunning{false};
  // Set by the command-line uninstallation when nothing is left to do.
  bool closeWithoutShowing = false;
  // False keeps the worker from starting (a test plays its part on its own thread).
  bool startWorker = true;
  // Loads offline installation data from a folder (the start-up's hook; null: not yet).
  std::function<void(const ZString& folder)> loadOfflineData;
  void ConnectOfflineLoad();
  // ---- the window scale (window_scale.cpp): the factor on top of the monitor's own,
  // 0.4 to 2.0, stored as "Scale".
  void ConnectWindowScale();
  void UpdateScale(double delta);
  double windowScale = 1.0;
  // ---- the addon and offline settings panels of the settings page
  void BuildOfflinePanels();
  ZPathSelector* AddOfflineFolderField(ZPanel* panel, const ZString& caption, const ZString& help,
                                       const ZString& path);
  // "GPU.xml" rewritten with the GPU value it held at the start, the live one kept.
  void SaveSharedGpuSettings();
  void SavePackageSetting(const char* key, const ZString& value);
  bool OfflineInstallerIncluded(bool mac) const;
  void OnDownloadFolderChanged();
  void OnRabbeckFactoryPathChanged();
  void OnQuenvarSamplePathChanged();
  void OnOfflineFolderChanged();
  void OnDownloadOfflineInstallData();
  void OnSelectOfflineAddons();
  void ReportOfflineDataCreated();
  void OnOfflineRunEnded();
  ZPanel* addonSettingsPanel = nullptr;
  ZPanel* offlinePanel = nullptr;
  ZPathSelector* downloadFolderField = nullptr;
  ZPathSelector* rabbeckField = nullptr;
  ZPathSelector* sampleField = nullptr;
  ZPathSelector* offlineFolderField = nullptr;
  ZString rabbeckFactoryPath;
  ZString offlineDownloadCaption;
  // Names of the addons the offline data include; empty: packages only.
  ZStringArray offlineAddonSelection;
  std::unique_ptr<ZOfflineData> offlineData_;
  // "PC installer", "macOS installer".
  uint8_t installerStates_[2] = {1, 0};

  // The controls the offline state sets, and the version mode list; null until the
  // tabs that own them exist.
  ZControl* offlineDownloadButton = nullptr;
  ZControl* loadOfflineButton = nullptr;
  ZControl* pcInstallerCheckBox = nullptr;
  ZControl* macInstallerCheckBox = nullptr;
  ZControl* offlineAddonsButton = nullptr;
  ZControl* installChangeButton = nullptr;
  ZControl* uninstallAllButton = nullptr;
  ZControl* repairButton = nullptr;
  ZVersionModes* versionModes = nullptr;
  // The record of a version-mode run freed once the engine has no run left (its end
  // or its failure): until then the switcher and the operations stay disabled.
  void FinishEndedVersionRun();

  // ---- Install / Change, Repair, Uninstall all, the update check (install_actions.cpp) ----
  // The clicks of INSTALL / CHANGE, Repair installation and Uninstall all.
  void ConnectOperationButtons();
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
  // Selects the record's tile as a click does (the tiles' side; null: the record and
  // its tile refresh only).
  std::function<void(ZPluginRecord& record)> selectTile;
  // Earlier major versions the clean-up found, for the run's end.
  ZStringArray oldInstallationsToNote;

  // ---- the run's reports and the status strip (status_strip.cpp) ----
  // Fills the status panel (made along the frame's bottom when there is none yet).
  void BuildStatusStrip();
  void ReportInstallationFailure();
  // The tick's status update: the transfer text and progress, the stall notice.
  void UpdateTransferStatus();
  // Enables or disables the operation controls for a run.
  void EnableControls(bool enable, bool offlineDataRun);
  ZLabelUpdater statusLine;
  ZStatic* statusText = nullptr;
  ZProgressBar* progressBar = nullptr;
  ZStatic* fileInfoText = nullptr;
  uint32_t repaintTickCount = 0;
  uint64_t stallLastCount = 0;
  int64_t stallSince = 0;
  // ---- the frame (null until built) ----
  // The window's client control, and the one panel inside it that holds the tabs.
  ZPanel* rootContainer = nullptr;
  ZPanel* viewHost = nullptr;
  // "KivernoTabs": the tab set over the pages.
  ManagerTabbedPanel* tabs = nullptr;
  // "SimpleView": the two large addon buttons beside the tab set, built hidden.
  ZPanel* simpleViewPanel = nullptr;
  ManagerTabPages* Pages() const;
  ZButton* closeButton = nullptr;
  // The framed panel along the bottom edge, above Close, that the status strip fills.
  ZPanel* statusPanel = nullptr;
  // The window scale's step (the window scale's own part); null: the scale buttons do nothing.
  std::function<void(double step)> updateScale;

  // Runs fn whenever the event fires, for the window's life.
  void ConnectHandler(ZEvent<ZEventArgs32>& event, std::function<void(ZEventArgs32*)> fn);
  void ConnectHandler(ZEvent<ZEventArgs24>& event, std::function<void(ZEventArgs24*)> fn);

  // ---- the plug-in page (empty until built) ----
  ZPanel* bundlesPanel = nullptr;
  // "Bundles": the right-hand column.
  ZControl* bundlesColumn = nullptr;
  ZControl* filterLabel = nullptr;
  // "AddOns": the category rows and the plug-in tiles.
  ManagerTileGrid* tileGrid = nullptr;
  // One label and name per category item, in definition order, hidden ones included.
  std::vector<ZControl*> categoryLabels;
  std::vector<ZString> categoryNames;
  std::vector<ZCheckBox*> categoryBoxes;
  // Display names of plug-ins seen for the first time (" (beta)" appended for betas).
  std::vector<ZString> newPluginNames;
  ZEdit* searchEdit = nullptr;
  ZButton* clearButton = nullptr;
  struct Bundle {
    int32_t id = 0;
    ZString name;
  };
  std::vector<Bundle> bundles;
  ZControl* selectedCountLabel = nullptr;
  ZControl* pluginVersionLabel = nullptr;
  ZControl* platformLabel = nullptr;
  ZControl* managerVersionLabel = nullptr;
  VersionModeSwitcher* versionModeControl = nullptr;
  // A plug-in record's tile and state line, by plug-in index.
  struct PluginTile {
    ZTilePanel* tile = nullptr;
    ManagerStatusLabel* state = nullptr;
    bool supported = true;
  };
  std::vector<PluginTile> pluginTiles;
  // The open version-mode popup (at most one), null when none.
  VersionModePopup* versionModePopup = nullptr;
  ZPluginFormats& Formats() { return *formats_; }

  // ---- the plug-in page's operations ----
  // The tile's look and state line from the record's flags (which go into its state item).
  void UpdateTile(ZPluginRecord& record);
  void UpdateSelectedCount();
  void UpdatePlatformText();
  // "17" unless the list names a specific version; the major part of the chosen one.
  ZString GetSelectedMajorVersion() const;
  // Whether the record may be selected now; stored in its tile.
  bool IsSupportedByKernel(ZPluginRecord& record);
  void OnPluginTileClick(int32_t index);
  void OnPluginWebPage(int32_t index);
  void OnPluginTileToggled();
  void OnPluginTileRefused(const ZString& name);
  void OnCategoryFilterChange(int32_t index);
  void OnPluginSearchChange();
  void OnPluginSearchClear();
  void ApplyPluginSearch();
  // The category filter's verdict on every tile and on the labels, from what shows now;
  // of the labels only those named as the label onlyNameOf when it is not -1.
  void DecideCategoryFilter(int32_t onlyNameOf, std::vector<uint8_t>& tileVisible,
                            std::vector<uint8_t>& labelVisible);
  // The search over flags given (tiles by plug-in index, category labels): what it
  // leaves out is cleared in place.
  void DecidePluginSearch(const ZString& text, std::vector<uint8_t>& tileVisible, std::vector<uint8_t>& labelVisible);
  // Tiles and labels take the flags given in one batch; the page is laid out once.
  void ApplyPluginVisibility(const std::vector<uint8_t>& tileVisible, const std::vector<uint8_t>& labelVisible);
  void OnSelectAllPlugins();
  void OnSelectNoPlugins();
  void OnBundleSelect(int32_t id);
  void SelectBundlePlugins(int32_t id);
  void OnVersionModeChanged();
  void ShowVersionModeDialog();
  // The picture of a plug-in from the cache, fetched once from the server; an empty
  // bitmap when there is none (or the name is not a plain file name).
  void FetchPluginPicture(const ZString& name, ZBitmap& picture);

  // ---- handlers of the frame ----
  void OnCloseClicked();
  void OnScaleDown();
  // With Ctrl, Shift and Alt held: the style's configuration window instead.
  void OnScaleUp();
  // The addons and settings pages (null until built).
  std::unique_ptr<AddonsPage> addonsPage;
  std::unique_ptr<SettingsPage> settingsPage;
  // The page of the tab set by its index, without the change event.
  void SelectPage(int32_t index);

  // ---- the tour (tour.cpp) ----
  // Starts the tour at its first step; nothing in silent mode or without the tabs.
  void StartTour();
  bool CanShowTour() const;
  void AddTourSteps(ZTour& tour);
  // Each tick: the automatic tour of a first start, once due, idle and ready.
  void CheckPendingTour();
  // Mapped, no box or popup open, no focus change pending.
  bool ReadyForTour() const;
  // The running or last tour; null when none.
  ZTour* Tour() const;
  bool tourPending = false;
  int64_t tourDueMs = 0;
  // Whether a first start's tour comes by itself: the program's window sets it, a
  // test that drives the window by hand asks for it.
  bool automaticTour = false;

  // The configuration window the last Ctrl+Shift+Alt click opened (null: none).
  ZControl* StyleConfigurationWindow() const { return styleWindow_; }

 private:
  friend class kv::window_internal::WindowFrame;
  void SetOfflineCaption();
  void BuildTopBar();
  void BuildTabs();
  void BuildPluginPage();
  void BuildAddonsPage();
  void BuildSimpleViewPanel(bool visible);
  void BuildSettingsPage();
  // After the finishing steps: the addon filter, and the request file of a plug-in.
  void FinishAddonsPage();
  void BuildCategories(ZControl* page, ZSideLayout* filterRow);
  void BuildPluginTile(ZPluginRecord& record, const ZDataItem& item, const ZString& categoryName);
  void BuildBundlesColumn();
  void BuildVersionMode(ZControl* column);
  void SyncCategoryFilter();
  void RelayoutPage();
  void StartWorkerIfWanted();
  // The close of a running package run that the user confirmed.
  void CancelPackageRun();

  ZRunContext& runContext_;
  std::unique_ptr<kv::window_internal::WindowObserver> observer_;
  std::unique_ptr<ZManagerModel> model_;
  std::unique_ptr<ZPackageEngine> engine_;
  ZManagerStartUp startUp_;
  kv::window_internal::WindowFrame* frame_ = nullptr;  // destroyed with the window
  ZBitmap icon_;
  std::atomic<int32_t> modalResult_{kModalOpen};
  // Set while the tick shows a box, so a tick from its modal loop shows no other.
  bool inDialog_ = false;
  bool workerStarted_ = false;
  // The boxes' answerer and its registration (AnswerQuestionsWithBoxes).
  std::unique_ptr<ZWindowQuestions> answerer_;
  std::unique_ptr<ZSlot<ZQuestions>::Override> asks_;
  std::unique_ptr<ZSlot<ZGuiReporter>::Override> reports_;
  std::unique_ptr<kv::window_internal::StatusStripParts> strip_;
  std::vector<std::unique_ptr<kv::window_internal::EventHandler>> handlers_;
  std::unique_ptr<ZPackageRun> packageRun_;
  std::unique_ptr<ZPluginFormats> formats_;
  std::unique_ptr<ZVersionModes> modes_;
  std::vector<std::unique_ptr<ZBitmap>> pictures_;
  // The category check boxes' flags, one per shown category name (stable addresses).
  std::vector<std::unique_ptr<uint8_t>> categoryShown_;
  std::vector<ZString> categoryShownNames_;
  ZControl* styleWindow_ = nullptr;
  std::unique_ptr<kv::window_internal::TourParts> tour_;
};

// Appends a notice's section: the heading with the count, then up to 12 names one per
// paragraph (each with its note, when there is one), or 13 and more in one paragraph.
void AppendNameListMarkup(ZString& markup, const ZString& heading, const ZStringArray& names,
                          const ZStringArray& notes);

// Registers the main window's factory in g_managerWindowSlot.
void RegisterManagerWindow();

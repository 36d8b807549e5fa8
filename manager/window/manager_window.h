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
//  - The window keeps the frame: the top bar (header buttons, RootContainer, ViewHost),
//    the tab set, Close and the status strip's panel. Each page is a class of its own
//    (PluginsPage, AddonsPage, SettingsPage with its OfflinePanel), as are the plug-in
//    operations, the status strip and the tour; the window hands each what it needs
//    and carries what one page's change means for the others.
//  - The controls are built by Start once the manager is up to date, in one order:
//    the frame, then each page. A page not built (yet) is null; whatever reads it
//    skips a missing one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/engine/startup.h"
#include "manager/run/manager_window.h"

class AddonsPage;
class ManagerTabbedPanel;
class ManagerTabPages;
class ManagerTour;
class OfflinePanel;
class PluginOperations;
class PluginsPage;
class SettingsPage;
class StatusStrip;
class ZButton;
class ZControl;
class ZDataItem;
class ZGuiReporter;
class ZHeaderButton;
class ZPanel;
class ZPluginFormats;
class ZQuestions;
class ZWindowQuestions;
class ZManagerModel;
class ZPackageEngine;
class ZVersionModes;
struct ManagerTourTargets;
struct ZPackageRun;
struct ZRunContext;

namespace kv::window_internal {
class HandlerSet;
class WindowFrame;
class WindowObserver;
class ConnectingNotice;
class StartUpQuestions;
class StartUpTransfers;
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
  // False keeps the worker from starting (a test plays its part on its own thread).
  void SetStartWorker(bool start) { startWorker_ = start; }
  // What loads offline installation data from a folder at the start-up (a test may put
  // its own in before Start; by default the offline panel's load).
  void SetOfflineLoad(std::function<void(const ZString& folder)> load) { loadOfflineData_ = std::move(load); }

  // ---- what the run asks ----
  bool IsUpToDate() override { return startUp_.upToDate; }
  bool QuitAtOnce() override;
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

  // ---- the frame ----
  // The frame and the pages, over the documents and records the start-up loaded
  // (Start calls it; a tool may load them by hand first).
  void BuildControls();
  // The buttons of every page in the state offline mode allows.
  void UpdateOfflineModeControls();
  // Enables or disables the operation controls of every page for a run (disabled) or
  // after it, as the worker's reports do.
  void EnableControls(bool enable, bool offlineDataRun);
  // Whether a window owned by the main window (a box) is open.
  bool OwnedWindowOpen() const;
  // The page of the tab set by its index, without the change event.
  void SelectPage(int32_t index);
  // The window scale: the factor on top of the monitor's own, 0.4 to 2.0, stored as
  // "Scale"; UpdateScale steps it, ScaleTo sets it. A step up after which the window's
  // opening size would not fit its screen's work area is refused, and the start
  // reduces a stored scale (or the default) until it fits. The scale the user chose
  // is kept apart from one a screen forced: only the chosen one is stored, and the
  // window goes back to it (and to the size it had) once its screen holds it again.
  void UpdateScale(double delta);
  void ScaleTo(double factor);
  double Scale() const { return windowScale_; }
  double ChosenScale() const { return chosenScale_; }
  // What the scale buttons' step runs instead of UpdateScale (a test records them).
  void ReplaceScaleStep(std::function<void(double step)> step) { scaleStep_ = std::move(step); }
  // The size the window opens at and a scale step sizes it to: its pages with the tile
  // grids at their full extent. The frame's minimal size, the smallest a user can make
  // the window, is what the content needs once the grids scroll.
  ZPoint OpeningSize();

  // The top-level control (id "Kiverno").
  ZControl* Frame() const;
  ZManagerModel& Model() { return *model_; }
  ZPackageEngine& Engine() { return *engine_; }
  ZManagerStartUp& StartUp() { return startUp_; }
  ZPluginFormats& Formats() { return *formats_; }
  ZVersionModes& Modes() { return *modes_; }
  const ZBitmap& Icon() const { return icon_; }
  bool WorkerStarted() const { return workerStarted_; }
  // Whether the window's timer runs.
  bool Ticking() const;
  // The configuration window the last Ctrl+Shift+Alt click opened (null: none).
  ZControl* StyleConfigurationWindow() const { return styleWindow_; }

  // ---- the pages (null until built) and the parts the window has from the start ----
  // "KivernoTabs": the tab set over the pages.
  ManagerTabbedPanel* Tabs() const { return tabs_; }
  ManagerTabPages* Pages() const;
  // "SimpleView": the two large addon buttons beside the tab set, built hidden.
  ZPanel* SimpleView() const { return simpleViewPanel_; }
  PluginsPage* Plugins() const { return plugins_.get(); }
  AddonsPage* Addons() const { return addons_.get(); }
  SettingsPage* Settings() const { return settings_.get(); }
  OfflinePanel* Offline() const { return offline_.get(); }
  StatusStrip& Strip() { return *strip_; }
  PluginOperations& Operations() { return *operations_; }
  ManagerTour& Tour() { return *tour_; }

 private:
  friend class kv::window_internal::WindowFrame;
  friend class kv::window_internal::WindowObserver;
  friend class kv::window_internal::ConnectingNotice;
  friend class kv::window_internal::StartUpQuestions;

  // True when the window may close now; may ask first.
  bool QueryClose();
  // The run asked about (askingAboutRun_) ends for a close: the worker stops, a run that
  // ended meanwhile is taken as it is, and one cut short is called off.
  void EndRunForClose(bool phase);
  // The display is gone: no box can ask, so the window closes as on a window manager's
  // close answered yes, with a line in the log.
  void CloseForLostDisplay();
  bool displayLost_ = false;
  // The timer's tick.
  void OnTimer();
  void SetOfflineCaption();
  void BuildTopBar();
  void BuildTabs();
  void BuildPluginPage();
  // After an offline load: the plug-in page built again when its records are not the
  // loaded definition's plug-ins (a definition that came with the data).
  void ShowLoadedData();
  void BuildAddonsPage();
  void BuildSimpleViewPanel(bool visible);
  void BuildSettingsPage();
  void BuildOfflinePanel();
  // After the finishing steps: the addon filter, and the request file of a plug-in.
  void FinishAddonsPage();
  void StartWorkerIfWanted();
  // The close of a running package run that the user confirmed.
  void CancelPackageRun();
  // Whether the run that the close question asks about has ended meanwhile.
  bool AskedRunEnded() const;
  // Applies the stored scale, then reads the window's state file when it keeps one.
  void ConnectWindowScale(bool keepsState);
  // A scale the screen can no longer hold, reduced step by step; whether it was.
  bool ReduceScaleToScreen();
  // Back up towards the chosen scale as far as the screen holds it; whether it rose.
  bool RaiseScaleToChoice();
  ZRect WindowWorkArea() const;
  // The screens changed under the window: refitted as at the start, held to the work
  // area and put on it.
  void FitScreens();
  // The window's state as saved at close: while a screen forces the window smaller,
  // the size is the user's own at the chosen scale, which the next start opens with.
  void SaveUsersSize(ZDataItem& state);
  // The scale applied: the style re-created, the window laid out, kept on its screen
  // and the chosen factor stored.
  void ApplyScale(double factor);
  // Which extents of the window are the ones its scale gives (its opening size), not
  // ones the user gave it: those follow a step. Maximised, the size to restore decides.
  struct ScaleFollow {
    bool x = false, y = false;
  };
  ScaleFollow SizeFollowingScale();
  // The extents that follow the scale at their opening size, the window kept on its
  // work area.
  void FitToScale(ScaleFollow follow);
  // Restored after steps while maximised: the window at the size of its scale now,
  // not the one the window manager kept from before. Once the restored size has come
  // the fit is posted, and runs after the messages already queued.
  void FollowScaleAfterRestore();
  void FitAfterRestore();
  bool RestoredSizeHasCome();
  bool FitsScreen(ZPoint size) const;
  bool OpeningSizeFitsScreen();
  // The pages' parts that measure otherwise for the opening size.
  void MeasureForOpening(bool on);
  bool measuringOpening_ = false;
  void ReportInstallationFailure();
  // The record of a version-mode run freed once the engine has no run left (its end
  // or its failure): until then the switcher and the operations stay disabled.
  void FinishEndedVersionRun();
  // The start's plug-in version: the installed one, else the major version the mode
  // installs; the label shows it.
  void ShowStartVersion();
  // After a run: the label and the kernel version the checks read.
  void ShowInstalledVersion();
  void TakeKernelVersion();
  // A saved CLAP choice that the installed kernel cannot serve is taken back at start.
  void UncheckClapWithoutKernelSupport();
  // The format boxes as they are count as applied: a later run sees no format change.
  void StoreAppliedFormats();
  void StartTour();
  bool CanShowTour() const;
  ManagerTourTargets TourTargets() const;
  void OnCloseClicked();
  // Asks a running transfer and MD5 check to stop (the window closes).
  void StopTransfers();
  // After a run that held controls: the focus back where the run found it, or on the
  // first stop of the shown page when that control is gone or held still.
  void ReturnFocusAfterRun();
  void OnScaleDown();
  // With Ctrl, Shift and Alt held: the style's configuration window instead.
  void OnScaleUp();
  // A scale step taken from a caption button: the window then moves so that the
  // button stays under the pointer, within the work area.
  void StepScaleFrom(ZHeaderButton* used, double step);
  // The outer rectangle moved onto the work area of its monitor when a corner lies off
  // every work area; the size stays.
  ZRect KeptOnWorkArea(const ZRect& outer) const;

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
  // While the close request asks whether to cancel a run: which run (0 none, 1 a package
  // run, 2 an offline-data download). A run that ends meanwhile takes the question away.
  int32_t askingAboutRun_ = 0;
  bool workerStarted_ = false;
  bool startWorker_ = true;
  std::function<void(const ZString& folder)> loadOfflineData_;
  double windowScale_ = 1.0;
  // The user's scale (the stored one, or the last step's); windowScale_ is below it
  // while a screen cannot hold it.
  double chosenScale_ = 1.0;
  // The window's size before a screen forced it smaller; {0, 0}: none forced.
  ZPoint unforcedSize_{0, 0};
  // Set by a step while maximised, until the restore: which extents follow the scale,
  // decided once from the size to restore, and the window's size while maximised.
  bool restoreFollowsScale_ = false;
  ScaleFollow restoreFollow_;
  ZPoint maximisedSize_{0, 0};
  // The work area on which the scale could rise no further than heldScale_.
  ZRect heldArea_;
  double heldScale_ = 0;
  // The scale buttons' step (the window scale's own once connected); null: nothing.
  std::function<void(double step)> scaleStep_;
  // The scale buttons' definitions (the window's header buttons own them).
  ZHeaderButton* scaleDownButton_ = nullptr;
  ZHeaderButton* scaleUpButton_ = nullptr;
  // The boxes' answerer and its registration (AnswerQuestionsWithBoxes).
  std::unique_ptr<ZWindowQuestions> answerer_;
  std::unique_ptr<ZSlot<ZQuestions>::Override> asks_;
  std::unique_ptr<ZSlot<ZGuiReporter>::Override> reports_;
  std::unique_ptr<kv::window_internal::HandlerSet> handlers_;
  std::unique_ptr<ZPackageRun> packageRun_;
  std::unique_ptr<ZPluginFormats> formats_;
  std::unique_ptr<ZVersionModes> modes_;
  ZControl* styleWindow_ = nullptr;
  // "ConnectingNotice": stands while a start-up transfer waits on the server, as
  // nothing else is on screen meanwhile; every box and progress report closes it first
  // (null: not shown).
  ZControl* connectingNotice_ = nullptr;
  // A progress report of the start-up stands: no notice beside it.
  bool progressShown_ = false;
  // The user closed the notice: the start-up stopped, and the run ends writing nothing.
  bool startUpAbandoned_ = false;
  // The start-up's transfer thread (kv::window_internal::StartUpTransfers) while Start runs.
  kv::window_internal::StartUpTransfers* startUpTransfers_ = nullptr;
  void RunWhileConnecting(const std::function<void()>& transfer);
  void ShowConnectingNotice();
  void CloseConnectingNotice();
  void AbandonStartUp();
  // The focused control when a run disabled the controls, and where the focus went then
  // (null: no run holds them).
  ZControl* focusBeforeRun_ = nullptr;
  ZControl* focusDuringRun_ = nullptr;
  bool controlsHeld_ = false;
  // The frame's controls.
  ZPanel* rootContainer_ = nullptr;
  ZPanel* viewHost_ = nullptr;
  ManagerTabbedPanel* tabs_ = nullptr;
  ZPanel* simpleViewPanel_ = nullptr;
  ZButton* closeButton_ = nullptr;
  // The framed panel along the bottom edge, above Close, that the status strip fills.
  ZPanel* statusPanel_ = nullptr;
  // The parts, in the order they are built; they go before the controls they point at.
  std::unique_ptr<StatusStrip> strip_;
  std::unique_ptr<PluginOperations> operations_;
  std::unique_ptr<OfflinePanel> offline_;
  std::unique_ptr<ManagerTour> tour_;
  std::unique_ptr<PluginsPage> plugins_;
  std::unique_ptr<AddonsPage> addons_;
  std::unique_ptr<SettingsPage> settings_;
};

// Registers the main window's factory in g_managerWindowSlot.
void RegisterManagerWindow();

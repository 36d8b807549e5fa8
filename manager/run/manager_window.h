// What the manager's run asks of its main window. Until the window exists, the run
// uses a headless window that hands a silent request to the installation engine.
//
// The closing work of the window (stop the engine, save the settings, tidy the
// download folder, close the run log) is the run's: ZManagerWindowHolder does it
// when the window goes, on every path, also when an exception unwinds the run.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/slot.h"
#include "core/string.h"
#include "manager/packages/plugin_formats.h"

class ZDataItem;
class ZInstallEngine;
class ZModule;
struct ZRunContext;

// The values of the window's controls that go into "SettingsPackage.xml" at close.
struct ZManagerWindowSettings {
  ZString installedVersion;
  int32_t checkQnvInstr = 0;
  ZString pluginVersionMode;
  ZFormatSet checked;  // the format check boxes
  int32_t checkAutoPkgUpdate = 0, checkAutoSelfUpdate = 0, checkAutoClearPkgs = 0;
  int32_t checkOffInstallerPc = 0, checkOffInstallerMac = 0;
  ZString vst64PluginsPath;
};

class ZManagerWindow {
 public:
  // The modal result of a window that is open and not ended.
  static constexpr int32_t kModalOpen = INT32_MIN;

  virtual ~ZManagerWindow() = default;

  // False when a newer manager's installer was downloaded while the window was
  // made: the window was not built.
  virtual bool IsUpToDate() = 0;
  virtual bool QuitAtOnce() = 0;
  virtual ZString SelfUpdateInstallerPath() = 0;
  virtual ZString SelfUpdateVersion() = 0;

  virtual int32_t ShowModal() = 0;
  virtual int32_t ModalResult() = 0;
  virtual void Close() = 0;

  // The "SettingsPackage.xml" document, and the save of the settings files: 0
  // "Settings.xml", 1 "SettingsPackage.xml", 2 "SettingsPlugins.xml", 3 all.
  virtual ZDataItem& PackageSettings() = 0;
  virtual void SaveSettingsFiles(int32_t which) = 0;

  // Closing steps with the window's own parts.
  virtual void DeleteTour() = 0;
  // Asks the worker to end and waits (timeoutMs < 0: no limit); true when it ended.
  virtual bool StopWorker(int64_t timeoutMs) = 0;
  // Nothing when the window has no controls to save.
  virtual std::optional<ZManagerWindowSettings> SettingsToSave() = 0;
  virtual void DeleteOutdatedPackageFiles() = 0;
  // The owned objects and the version mode list.
  virtual void ReleaseOwned() = 0;
};

class ZManagerWindowFactory {
 public:
  virtual ~ZManagerWindowFactory() = default;
  // Installs the window system; throws when it cannot.
  virtual void StartGui(ZModule& module) = 0;
  // Reads the settings, loads the package lists, builds the window and starts the
  // worker; may set the run's exit code; may throw.
  virtual std::unique_ptr<ZManagerWindow> Create(ZModule& module, ZRunContext& run,
                                                 ZInstallEngine& engine) = 0;
  // A notice of a run that makes no window (a second start): through the run's
  // questions unless the factory shows it in a box of its own.
  virtual void ShowNotice(ZModule& module, const ZString& text);
};

// The headless window: silent runs use it, and every run while no main window is
// registered.
ZManagerWindowFactory& HeadlessManagerWindows();

// The main window's factory; the window library registers it.
extern ZSlot<ZManagerWindowFactory> g_managerWindowSlot;

// Writes the controls' values into the settings document's root, in the order of
// the settings file.
void WriteWindowSettings(ZDataItem& root, const ZManagerWindowSettings& settings);

// Owns the window and does its closing work when it goes.
class ZManagerWindowHolder {
 public:
  ZManagerWindowHolder(ZRunContext& run, ZInstallEngine& engine) : run_(run), engine_(engine) {}
  ~ZManagerWindowHolder() { Reset(); }
  ZManagerWindowHolder(const ZManagerWindowHolder&) = delete;
  ZManagerWindowHolder& operator=(const ZManagerWindowHolder&) = delete;

  void Take(std::unique_ptr<ZManagerWindow> window) { window_ = std::move(window); }
  ZManagerWindow* Get() const { return window_.get(); }
  ZManagerWindow* operator->() const { return window_.get(); }
  // How long the closing work waits for the worker (< 0: no limit).
  void SetWorkerTimeout(int64_t ms) { workerTimeoutMs_ = ms; }
  // Keeps the run log open after the closing work (the caller closes it).
  void KeepLogOpen() { keepLog_ = true; }
  // Does the closing work and destroys the window; the log is closed even when
  // there is no window.
  void Reset();
  // False when the closing work gave up waiting for the worker.
  bool WorkerEnded() const { return workerEnded_; }

 private:
  ZRunContext& run_;
  ZInstallEngine& engine_;
  std::unique_ptr<ZManagerWindow> window_;
  bool workerEnded_ = true;
  int64_t workerTimeoutMs_ = -1;
  bool keepLog_ = false;
};

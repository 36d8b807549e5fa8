#include "manager/run/manager_window.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/questions.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/run/engine.h"

ZSlot<ZManagerWindowFactory> g_managerWindowSlot;

void WriteWindowSettings(ZDataItem& root, const ZManagerWindowSettings& s) {
  auto text = [&](const char* key, const ZString& value) { root.SetAttribute(ZHashedKey(key), ZVariant(value)); };
  auto flag = [&](const char* key, int32_t value) { root.SetAttribute(ZHashedKey(key), ZVariant(value)); };
  text("InstalledVersion", s.installedVersion);
  flag("CheckQNVInstr", s.checkQnvInstr);
  text("TorvanePluginVersion", s.pluginVersionMode);
  flag("CheckVST", s.checked.vst ? 1 : 0);
  flag("CheckVST3", s.checked.vst3 ? 1 : 0);
  flag("CheckAAX", s.checked.aax ? 1 : 0);
  flag("CheckCLAP", s.checked.clap ? 1 : 0);
  flag("CheckAutoPkgUpdate", s.checkAutoPkgUpdate);
  flag("CheckAutoSelfUpdate", s.checkAutoSelfUpdate);
  flag("CheckAutoClearPkgs", s.checkAutoClearPkgs);
  flag("CheckOffInstallerPC", s.checkOffInstallerPc);
  flag("CheckOffInstallerMac", s.checkOffInstallerMac);
  text("VST64PluginsPath", s.vst64PluginsPath);
}

void ZManagerWindowHolder::Reset() {
  if (std::unique_ptr<ZManagerWindow> window = std::move(window_)) {
    ZGuardedCall("ManagerWindow::~ManagerWindow", [&] {
      window->DeleteTour();
      engine_.LockStatus();
      run_.engineStopRequested = true;
      engine_.UnlockStatus();
      if (window->IsUpToDate()) {
        workerEnded_ = window->StopWorker(workerTimeoutMs_);
        std::optional<ZManagerWindowSettings> settings = window->SettingsToSave();
        if (settings) WriteWindowSettings(window->PackageSettings(), *settings);
        window->SaveSettingsFiles(3);
        try {
          if (settings && settings->checkAutoClearPkgs != 0) window->DeleteOutdatedPackageFiles();
          engine_.DeleteDownloadedMd5Lists();
        } catch (const ZException&) {
        }
        window->ReleaseOwned();
      }
    });
  }
  if (!keepLog_) run_.log.Close();
}

void ZManagerWindowFactory::ShowNotice(ZModule&, const ZString& text) {
  ShowInformation(text);
}

// ---- The headless window ----

namespace {

// Without a window system: a silent request goes to the engine, and the window
// counts as closed once the engine has finished it.
class HeadlessWindow final : public ZManagerWindow {
 public:
  HeadlessWindow(ZRunContext& runContext, ZInstallEngine& engine) : runContext_(runContext), engine_(&engine) {
    settingsPath_ = JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml"));
    ReadSettings();
    if (!runContext.silentMode)
      ZException::Throw("The main window is not available in this build; use /silent.");
    ZEngineRequest request;
    request.uninstall = runContext.uninstallMode;
    request.allPlugins = runContext.silentAllPlugins;
    request.plugins = runContext.commandLinePlugins;
    engine_->Start(request, [this] {
      modalResult_ = 1;
      runContext_.runEnded.Wake();
    });
  }

  bool IsUpToDate() override { return true; }
  bool QuitAtOnce() override { return false; }
  ZString SelfUpdateInstallerPath() override { return ZString(); }
  ZString SelfUpdateVersion() override { return ZString(); }
  int32_t ShowModal() override { return modalResult_; }
  int32_t ModalResult() override { return modalResult_; }
  void Close() override {
    int32_t open = kModalOpen;
    modalResult_.compare_exchange_strong(open, 2);
  }
  ZDataItem& PackageSettings() override { return *settings_; }
  void SaveSettingsFiles(int32_t which) override {
    if (which != 1 && which != 3) return;  // the other two documents are the window's own
    // The engine saved the package states into the file during the run: the copy read
    // at the start would lose them. A file that cannot be read is damaged and kept:
    // nothing is written over it.
    if (!ReadSettings()) {
      runContext_.log.Write(
          ZString("The settings file ").Append(settingsPath_).Append(" could not be read and is not overwritten."));
      return;
    }
    try {
      ZMemoryStream out;
      settings_->WriteXml(out, false, false);
      // What the file holds already is not written again (nor synced).
      std::string held;
      try {
        ZFileStream in(settingsPath_, ZFileStream::ModeRead);
        held.resize(size_t(in.GetSize()));
        held.resize(size_t(in.Read(held.data(), int64_t(held.size()))));
      } catch (const ZException&) {
        held.clear();
      }
      if (!held.empty() && int64_t(held.size()) == out.GetSize() &&
          std::memcmp(held.data(), out.Data(), held.size()) == 0)
        return;
      out.Seek(0, ZStream::kFromStart);
      ZFile::SaveStreamSafely(settingsPath_, out);
    } catch (const ZException& e) {
      // The closing work goes on; the file keeps what it held.
      runContext_.log.Write(
          ZString("Cannot save the settings file ").Append(settingsPath_).Append(": ").Append(e.message));
    }
  }
  void DeleteTour() override {}
  bool StopWorker(int64_t timeoutMs) override { return engine_->WaitForEnd(timeoutMs); }
  std::optional<ZManagerWindowSettings> SettingsToSave() override { return std::nullopt; }
  void DeleteOutdatedPackageFiles() override {}
  void ReleaseOwned() override {}

 private:
  // False when the file is there but cannot be read; the document is then empty.
  bool ReadSettings() {
    auto settings = std::make_unique<ZDataItem>("Settings");
    bool read = true;
    try {
      // As strict as the engine's load: a file it left in place as damaged is no tree
      // here either, whatever a more lenient reader would make of it.
      ZManagerModel::ReadStateFile(*settings, settingsPath_);
    } catch (const ZException&) {
      settings = std::make_unique<ZDataItem>("Settings");
      read = !ZFile::PathExists(settingsPath_);
    }
    settings_ = std::move(settings);
    return read;
  }

  ZRunContext& runContext_;
  ZString settingsPath_;
  std::unique_ptr<ZDataItem> settings_ = std::make_unique<ZDataItem>("Settings");
  ZInstallEngine* engine_ = nullptr;
  std::atomic<int32_t> modalResult_{kModalOpen};
};

class HeadlessFactory final : public ZManagerWindowFactory {
 public:
  void StartGui(ZModule&) override {}
  std::unique_ptr<ZManagerWindow> Create(ZModule&, ZRunContext& run, ZInstallEngine& engine) override {
    return std::make_unique<HeadlessWindow>(run, engine);
  }
};

}  // namespace

ZManagerWindowFactory& HeadlessManagerWindows() {
  static HeadlessFactory factory;
  return factory;
}

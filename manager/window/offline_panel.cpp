// Loading offline installation data from the window: the start-up's continuation after
// a self-update, and the load through the folder selection.
#include "app/questions.h"
#include "core/path.h"
#include "io/file.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/manager_model.h"
#include "manager/window/manager_window.h"

void ManagerWindow::ConnectOfflineLoad() {
  loadOfflineData = [this](const ZString& folder) { LoadOfflineDataFrom(folder); };
}

void ManagerWindow::LoadOfflineDataFrom(const ZString& folder) {
  ZOfflineLoadOptions options;
  options.autoSelfUpdate = model_->packageSettings.GetAttributeInt(ZHashedKey("CheckAutoSelfUpdate"), 1) != 0;
  ZOfflineLoadResult result = ZOfflineLoadResult::kStopped;
  try {
    result = OnLoadOfflineInstallData(*model_, folder, options);
  } catch (const ZException& e) {
    // The installer could not be started; the hand-over is written, a later start goes on.
    ShowErrorMessage(e.message);
    return;
  }
  if (result == ZOfflineLoadResult::kSelfUpdateStarted) {
    Close();
    return;
  }
  if (result == ZOfflineLoadResult::kLoaded)
    engine_->SetStatusInfo(ZString("Offline installation data has been successfully loaded."), false, 0.0);
  if (result != ZOfflineLoadResult::kStopped) UpdateOfflineModeControls();
}

void ManagerWindow::LoadOfflineFolder() {
  if (model_->installing || model_->itemBeingInstalled.load() != nullptr) {
    ShowInformationOk(ZString("Please wait until the current addon installation is finished."));
    return;
  }
  ZString path = startUp_.offlineFolder;
  if (!ZFile::Exists(JoinPath(path, ZString("ZINSTALLERDATABASE.zbx")))) path = ZString();
  if (!Questions().ChooseFolder(ZString("Select path with offline installation data"), path)) return;
  LoadOfflineDataFrom(MakeAbsolutePath(path));
}

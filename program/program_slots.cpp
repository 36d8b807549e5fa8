#include "program/program_slots.h"

#include <mutex>

#include "core/exception.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/uninstall_store.h"
#include "envelope/editor/envelope_menu.h"
#include "gui/dialogs/control_help.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/styles/style_creation.h"
#include "gui/dialogs/style_windows.h"
#include "gui/window/gui_settings.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/window_state_file.h"
#include "gui/window/windows.h"
#include "manager/engine/download_words.h"
#include "manager/packages/pack_installer.h"
#include "manager/window/manager_window.h"
#include "presets/preset_file_merge.h"
#include "program/program_modules.h"
#include "siggen/shape_tables.h"
#include "siggen/editor/signal_generator_editor.h"
#include "siggen/editor/step_sequencer_window.h"

namespace {

// The sample root is the window system's global setting "SampleRoot" ("GPU.xml").
// Without a window system the globals were never read: they are taken from the file
// on first use, so that a silent run finds the chosen root and a save keeps the
// file's other values. The installer's worker reads the root, hence the lock.
class GuiGlobalSettings final : public ZGlobalSettingsStore {
 public:
  ZString SampleRoot() override {
    std::lock_guard<std::mutex> guard(lock_);
    ReadFileOnce();
    return g_guiSettings.sampleRoot;
  }
  void SetSampleRoot(const ZString& folder) override {
    std::lock_guard<std::mutex> guard(lock_);
    ReadFileOnce();
    g_guiSettings.sampleRoot = folder;
  }
  void SaveGlobalSettings() override {
    std::lock_guard<std::mutex> guard(lock_);
    ReadFileOnce();
    GuiSettings::Save();
  }
  // Registering starts again from the file.
  void Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    read_ = false;
  }

 private:
  void ReadFileOnce() {
    if (read_ || ZWindows::Get() != nullptr) return;
    read_ = true;
    ZDataItem root;
    try {
      LoadDataTreeFromFile(root, GuiSettings::FilePath());
    } catch (const ZException&) {
      // A missing or unreadable file: the defaults.
    }
    GuiSettings::Exchange(0, root);
  }

  std::mutex lock_;
  bool read_ = false;
};

}  // namespace

void RegisterProgramSlots() {
  RegisterUninstallStoreReader();
  RegisterPresetMerger();
  RegisterWindowStateFiles();
  RegisterHeadlessBackend();
  RegisterX11Module();
  RegisterShapeMixText();
  RegisterStepSequencer();
  RegisterSignalGeneratorEditor();
  RegisterEnvelopeGraphMenu();
  RegisterContentControls();
  RegisterListAndMenuControls();
  RegisterDialogControls();
  RegisterControlHelp();
  RegisterStyles();
  RegisterStyleWindows();
  RegisterManagerWindow();
  RegisterDownloadStatusWords();
  RegisterPresetGui();
  static GuiGlobalSettings globalSettings;
  globalSettings.Forget();
  g_globalSettingsSlot.Set(&globalSettings);
}

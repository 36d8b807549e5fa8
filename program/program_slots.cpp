#include "program/program_slots.h"

#include "core/exception.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/uninstall_store.h"
#include "gui/window/gui_settings.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/window_state_file.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "manager/packages/pack_installer.h"
#include "presets/preset_file_merge.h"

namespace {

// The sample root goes into the window system's global settings ("GPU.xml"). Without a
// window system the globals were never read: they are taken from the file first, so
// that the save keeps its other values.
class GuiGlobalSettings final : public ZGlobalSettingsStore {
 public:
  void SaveGlobalSettings() override {
    if (ZWindows::Get() == nullptr) {
      ZDataItem root;
      try {
        LoadDataTreeFromFile(root, GuiSettings::FilePath());
        GuiSettings::Exchange(0, root);
      } catch (const ZException&) {
        // A missing or unreadable file: the defaults.
      }
    }
    g_guiSettings.sampleRoot = GetSampleRoot();
    GuiSettings::Save();
  }
};

}  // namespace

void RegisterProgramSlots() {
  RegisterUninstallStoreReader();
  RegisterPresetMerger();
  RegisterWindowStateFiles();
  RegisterHeadlessBackend();
  RegisterX11Backend();
  static GuiGlobalSettings globalSettings;
  g_globalSettingsSlot.Set(&globalSettings);
}

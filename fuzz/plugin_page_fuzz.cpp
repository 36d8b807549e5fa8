// The main window's plug-in page built from arbitrary documents: the first byte picks
// whether the rest is the installation definition or the package database (the other
// is a small fixed one); the page is built, laid out at a few sizes, searched,
// filtered and selected through. Only the data tree's errors may end the build.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/exception.h"
#include "fuzz/scratch_folders.h"
#include "gui/window/control.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "io/memory_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugins_page.h"

namespace {

const char kDefinition[] =
    "<D><files path=\"BINEffects/binx64\"/><category name=\"Effects\" columns=\"4\"><item name=\"Ostrix\" "
    "bundles=\"1;12\" postfix=\"(new)\"/><item name=\"Brimble\" beta=\"1\"/></category>"
    "<category name=\"Legacy\" columns=\"2\" hidden=\"1\"><item name=\"Oldie\"/></category>"
    "<bundle id=\"1\" name=\"Essentials\" highlight=\"1\"/></D>";
const char kDatabase[] =
    "<DB><versions><v name=\"17.05.00\"/><v name=\"18.01.00\"/><v name=\"18.02.00\" beta=\"1\"/></versions>"
    "<packages name=\"BINEffects_binx64\"><package version=\"18.01.00\" time=\"2024-01-01 00:00:00\"/></packages></DB>";

void ReadText(ZDataItem& tree, const char* xml) {
  ZMemoryStream in;
  in.Attach(xml, static_cast<int64_t>(std::strlen(xml)));
  tree.ReadXml(in, false);
}

ZWindows* HeadlessWindows() {
  static ZWindows* windows = [] {
    // The window system saves its settings at the end of the run: into folders of the
    // run's own, not the user's and the machine's.
    UseScratchFolders("kv-plugin-page-fuzz-home");
    ZWindows* w = ZWindows::AcquireUse();
    w->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    return w;
  }();
  return windows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  HeadlessWindows();
  ZRunContext run;
  // No pictures and no network: the page is built from the documents alone.
  run.silentMode = true;
  ZControl root(ZControl::kPlaceholder);
  {
    ManagerWindow window(run, &root);
    ZManagerModel& model = window.Model();
    model.logSink = [](const ZString&) {};
    model.offlineMode = true;
    model.runningOnArm = (data[0] & 2) != 0;
    ZMemoryStream in;
    in.Attach(data + 1, static_cast<int64_t>(size - 1));
    try {
      if (data[0] & 1) {
        ReadText(model.installationDefinition, kDefinition);
        model.ReadInstallerDatabase(in);
      } else {
        model.ReadInstallationDefinition(in);
        ReadText(model.installerDatabase, kDatabase);
      }
    } catch (const ZException&) {
      return 0;
    }
    window.StartUp().LoadPackageRecords();
    try {
      window.BuildControls();
    } catch (const ZException&) {
      return 0;
    }
    ZControl* frame = window.Frame();
    for (ZPoint size : {ZPoint{1, 1}, ZPoint{900, 700}, ZPoint{2400, 900}}) {
      frame->ResizeTo(size);
      frame->RelayoutWindow();
    }
    window.Plugins()->OnSelectAllPlugins();
    for (const PluginsPage::Bundle& bundle : window.Plugins()->bundles)
      window.Plugins()->SelectBundlePlugins(bundle.id);
    PluginsPage& page = *window.Plugins();
    for (int32_t i = 0; i < static_cast<int32_t>(page.categoryLabels.size()); ++i) page.OnCategoryFilterChange(i);
    page.ApplyVisibility();
    window.Plugins()->OnSelectNoPlugins();
    window.Plugins()->UpdatePlatformText();
    (void)window.Plugins()->GetSelectedMajorVersion();
  }
  return 0;
}

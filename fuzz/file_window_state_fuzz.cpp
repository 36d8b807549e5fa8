// Saved states of the file selection window from a damaged or hostile state file:
// the document's root is loaded as the state of a save-mode window with three
// filters over a small temporary folder (on the headless backend), then saved again
// and loaded into an open-mode window. Whatever the input, the filter index stays
// among the filters, the current-filter list holds exactly the chosen filter, and
// the window's answers can be read.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/exception.h"
#include "core/file_filter.h"
#include "data/data_item.h"
#include "fuzz/scratch_folders.h"
#include "gui/factory/definition.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/control.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "platform/temp_folder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Removed when the run ends.
const std::string& Root() {
  static const kvplatform::TempFolder folder("kvfuzz");
  if (!folder.ok()) std::abort();
  return folder.path();
}

struct Setup {
  // The window system saves its settings at the end of the run: into folders of the
  // run's own, not the user's and the machine's.
  const std::string& home = UseScratchFolders("kv-file-window-fuzz-home");
  const std::string& root = Root();
  ZFileFilterList filters;
  Setup() {
    for (const char* name : {"a.wav", "b.aif", "c.txt", "sub/d.wav"}) {
      if (std::string(name).find('/') != std::string::npos) mkdir((root + "/sub").c_str(), 0700);
      std::ofstream(root + "/" + name) << "x";
    }
    filters.Add("Audio files", "aif;wav");
    filters.Add("Text files", "txt");
    filters.Add("All files", "");
    ZWindows* windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
  }
};

void CheckWindow(ZFileSelectionWindow* w, const ZFileFilterList& filters) {
  Check(w->FilterIndex() >= 0 && w->FilterIndex() < filters.filters.Count());
  Check(w->CurrentFilter().filters.Count() == 1);
  Check(w->CurrentFilter().filters[0]->name == filters.filters[w->FilterIndex()]->name);
  (void)w->GetFileName();
  (void)w->GetChosenPath();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("state.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  const ZString rootPath = ZString::FromUtf8(setup->root.c_str());
  ZDataItem saved(ZString("saved"));
  for (bool save : {true, false}) {
    auto* w = new ZFileSelectionWindow(nullptr, ZString("fuzz"), save, ZString("Fuzz"), &setup->filters,
                                       save ? rootPath : ZString(), ZFileSelector::kWindowFlags);
    try {
      w->LoadState(save ? root : saved);
    } catch (const ZException&) {
    }
    CheckWindow(w, setup->filters);
    if (save) w->SaveState(saved);
    ZControl::Destroy(w);
  }
  return 0;
}

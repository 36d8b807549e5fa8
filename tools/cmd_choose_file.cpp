// kvtool choose-file [--save] [--folder] ROOT: shows the file selection window (or,
// with --folder, the directory selection window) over ROOT on the X display
// ($DISPLAY) under the flat test look and prints the chosen path, or "cancelled".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/file_filter.h"
#include "graphics/core/font.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/control_testing.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/x11/x11_backend.h"
#include "tools/gui_session.h"
#include "tools/kvtool.h"

namespace {

// Reads the flags and ROOT, opens the X display, runs one modal window over ROOT and prints what
// was picked. The display backend is moved into the GUI session, which creates the owner control,
// and the owner in turn is passed to the chooser, so that order must hold. Both branches leave
// their outcome in one string, which stays empty unless the window ended with kOk.
int ChooseFile(const std::vector<std::string>& args) {
  const char* usage = "choose-file [--save] [--folder] ROOT";
  bool save = false, folder = false;
  std::string root;
  // Flags may stand before or after ROOT. A second path, an empty argument or an unknown option
  // falls through to the usage message.
  for (const std::string& a : args) {
    if (a == "--save")
      save = true;
    else if (a == "--folder")
      folder = true;
    else if (root.empty() && !a.empty() && a[0] != '-')
      root = a;
    else
      return kvtool::Usage(usage);
  }
  if (root.empty()) return kvtool::Usage(usage);
  std::string why;
  auto x11 = ZX11Backend::Open(nullptr, why);
  if (!x11) return kvtool::Fail("choose-file needs an X display: " + why);
  kvtool::GuiSession gui(std::move(x11), {.printWarnings = true, .drawing = 1, .fakeClock = false});
  gui.style.drawerStyle.colours[0] = ZColor(0xFF202020u);
  // An invisible owner carries the look; the chooser is a window of its own.
  ZControl* owner = gui.NewWindow(ZString("choose"), 0xE8E8E8);
  ZTopLevel::CreateNativeWindow(owner, ZString("kvtool choose-file"), 0, {0, 0}, {16, 16}, nullptr, 0, 0);
  try {
    const ZString rootPath = ZString::FromUtf8(root.c_str());
    ZString chosen;
    if (folder) {
      auto* w = new ZDirectorySelectionWindow(owner, ZString("kvtool"), ZString("Choose a folder"), rootPath, true);
      // The path is fetched while the window still exists, so this has to stay ahead of Destroy.
      if (w->ShowModal() == zmodal::kOk) chosen = w->GetChosenPath();
      ZControl::Destroy(w);
    } else {
      // The window receives the address of this list, so the list is declared first and lives
      // until after Destroy. No filter is added to it.
      ZFileFilterList filters;
      auto* w = new ZFileSelectionWindow(owner, ZString("kvtool"), save, ZString(save ? "Save a file" : "Open a file"),
                                         &filters, rootPath, ZFileSelector::kWindowFlags);
      if (w->ShowModal() == zmodal::kOk) chosen = w->GetChosenPath();
      ZControl::Destroy(w);
    }
    // Cancelling also returns 0, so a calling script has to read the printed word to tell the two
    // outcomes apart.
    std::printf("%s\n", chosen.IsEmpty() ? "cancelled" : chosen.ToUtf8().c_str());
    return 0;
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
}

}  // namespace

KV_TOOL_COMMAND(choose_file, "choose-file [--save] [--folder] ROOT",
                "show the file (or folder) selection window on the X display and print the choice", ChooseFile);

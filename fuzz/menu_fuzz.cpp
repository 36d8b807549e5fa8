// Popup menu and menu bar definitions from files, on the headless backend: a
// document either fails to read, or is read as a popup menu's rows and built as a
// window holding menu bars; a menu nested deeper than the menus allow fails with the
// XML reader's error, and no menu is ever left deeper than that. The menus are then
// shown, walked by keys and the mouse, and closed; nothing crashes, hangs or leaks.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "fuzz/scratch_folders.h"
#include "gui/lists/menu_bar.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/factory/definition.h"
#include "gui/window/control_testing.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_globals.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

struct Setup {
  // The style's fonts and the window system's settings, saved at the end of the run, go
  // to folders of the run's own, not the user's and the machine's.
  const std::string& home = UseScratchFolders("kv-menu-fuzz-home");
  ZFlatTestStyle style;
  ZNativeWindowSystemCore* ws = nullptr;
  Setup() {
    RegisterContentControls();
    RegisterListAndMenuControls();
    RegisterDialogControls();
    ZWindows* windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    ws = windows->WindowSystem();
  }
};

// Menus below the node: the deepest chain of "item" nodes holding "item" nodes.
int32_t NestedMenus(ZDataItem& node, int32_t depth) {
  int32_t deepest = depth;
  const ZString item("item");
  for (ZDataItem* c = node.FirstSubItem(); c; c = c->Next())
    if (c->Name().EqualsNoCase(item) && c->FindSubItem(item)) deepest = std::max(deepest, NestedMenus(*c, depth + 1));
  return deepest;
}

int32_t DepthOf(ZPopupMenu* menu) {
  int32_t deepest = 1;
  for (int32_t i = 0; i < menu->GetCount(); ++i)
    if (ZPopupMenu* sub = menu->SubmenuOf(i)) deepest = std::max(deepest, 1 + DepthOf(sub));
  return deepest;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

void Walk(Setup& s, ZPopupMenu* menu) {
  menu->Position(nullptr);
  menu->Show();
  for (int32_t key : {40, 39, 40, 37, 39, 38, 13, 27}) {
    ZInputEvent e;
    e.control = menu;
    e.type = zinput::kKeyDown;
    e.key = key;
    menu->OnEvent(e);
    s.ws->ProcessPendingMessages();
    g_mainEventQueue.ExecuteAll();
  }
  Check(menu->chosenValue == -1 || menu->chosenItem != nullptr);
  menu->CloseChain(2);
  g_mainEventQueue.ExecuteAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("fuzz.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  const bool tooDeep = NestedMenus(root, 1) > ZPopupMenu::kMaxDepth;
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  window->flags.autoSaveState = false;
  window->SetStyle(&setup.style);
  ZTopLevel::CreateNativeWindow(window, ZString("fuzz"), 0, {10, 10}, {200, 100}, nullptr, 0, 0);

  auto* menu = new ZPopupMenu(window, ZString("menu"));
  bool failed = false;
  try {
    menu->ReadAttributes(root);
  } catch (const ZException& e) {
    failed = true;
    // Only the depth fails here, with the reader's own words.
    if (tooDeep) Check(e.message == ZString("Invalid file contents. Elements are nested too deeply."));
  }
  Check(!tooDeep || failed);
  Check(DepthOf(menu) <= ZPopupMenu::kMaxDepth);
  if (!failed) Walk(setup, menu);
  ZControl::Destroy(menu);

  try {
    BuildDefinition(*window, root);
  } catch (const ZException&) {
    // What was built stays; it is shown and deleted like the rest.
  }
  try {
    window->modeless = true;
    window->Show();
    window->RelayoutWindow();
    setup.ws->ProcessPendingMessages();
    for (ZControl* c : window->Children()) {
      auto* bar = dynamic_cast<ZMenuBar*>(c);
      if (!bar) continue;
      for (int32_t i = 0; i < bar->ItemCount(); ++i)
        if (ZPopupMenu* m = bar->ItemMenu(i)) Check(DepthOf(m) <= ZPopupMenu::kMaxDepth);
      if (bar->ItemCount() > 0) {
        bar->SetHighlightedItem(0);
        bar->ActivateHighlightedRow();
        bar->SetHighlightedItem(bar->ItemCount() - 1);
        bar->ActivateHighlightedRow();
      }
    }
    g_mainEventQueue.ExecuteAll();
  } catch (const ZException&) {
  }
  ZDialogRows::CloseContextMenu();
  window->SetStyle(nullptr);
  ZControl::Destroy(window);
  g_mainEventQueue.ExecuteAll();
  return 0;
}

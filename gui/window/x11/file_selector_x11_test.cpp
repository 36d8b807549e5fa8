// A file dropped on the file selector from another X client, the XDND way: the
// selector's window says it takes drops, and the decoded file URI selects that file
// in its folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/clock.h"
#include "core/event.h"
#include "gui/lists/file_list_box.h"
#include "gui/dialogs/file_selector.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "tests/support/xdnd_source.h"
#include <X11/Xatom.h>
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>

namespace {

TEST(FileSelectorX11, AnXdndDropOfAFileUriSelectsThatFile) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  const std::string root = bed.folders.dir / "root";
  std::filesystem::create_directories(root + "/in folder");
  for (const char* f : {"in folder/a.wav", "in folder/b c.wav", "top.wav"}) std::ofstream(root + "/" + f) << "x";
  {
    ZControl placeholder{ZControl::kPlaceholder};
    auto* w = new ZControl(&placeholder, ZString("w"));
    w->SetStyle(&bed.style);
    w->flags.autoSaveState = false;
    ZTopLevel::CreateNativeWindow(w, ZString("drop"), 0, {100, 100}, {400, 300}, nullptr, 0, 0);
    auto* selector = new ZFileSelector(w, ZString("sel"), ZString::FromUtf8(root), nullptr,
                                       ZFileSelector::kWindowFlags);
    w->SetClientControl(selector);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    ZBackendWindow handle = bed.ws->GetWindowHandle(w);
    ASSERT_TRUE(bed.x11->WaitMapped(handle, 10000));

    ::Display* src = static_cast<::Display*>(kv::gui_internal::OpenX11Display(nullptr));
    ASSERT_NE(src, nullptr);
    ::Window target = bed.x11->XWindow(handle);
    // The source side answers the selection request while the window system runs.
    kvtest::XdndSource drag(src, target, "file://" + root + "/in%20folder/b%20c.wav\r\n");
    auto pump = [&] {
      bed.ws->ProcessPendingMessages();
      g_mainEventQueue.ExecuteAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    drag.Send("XdndEnter", 5L << 24, long(drag.Atom("text/uri-list")), 0, 0);
    // The middle of the window where the X server has it (placement may lag on a loaded machine).
    for (int i = 0; i < 5; ++i) bed.ws->ProcessPendingMessages();
    int rootX = 0, rootY = 0;
    ::Window under = 0;
    XTranslateCoordinates(src, target, DefaultRootWindow(src), 200, 150, &rootX, &rootY, &under);
    drag.Send("XdndPosition", 0, (long(rootX) << 16) | long(rootY), CurrentTime, long(drag.Atom("XdndActionCopy")));
    EXPECT_EQ(drag.WaitFor("XdndStatus", pump), 1);  // accepted; -1 is no answer
    // The pointer is elsewhere by the time the list arrives: the drop point counts.
    XWarpPointer(src, None, DefaultRootWindow(src), 0, 0, 0, 0, 2, 2);
    XSync(src, False);
    drag.Send("XdndDrop", 0, CurrentTime, 0, 0);
    EXPECT_EQ(drag.WaitFor("XdndFinished", pump), 1);
    // The folder opens and lists after the drop; on a loaded machine that takes a few turns.
    for (int64_t end = ZNowMs() + 10000; ZNowMs() < end;) {
      bed.ws->ProcessPendingMessages();
      g_mainEventQueue.ExecuteAll();
      if (selector->list->CurrentItem() != nullptr && selector->list->CurrentItem()->name.ToUtf8() == "b c.wav") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(selector->CurrentFolder().ToUtf8(), root + "/in folder");
    ASSERT_NE(selector->list->CurrentItem(), nullptr);
    EXPECT_EQ(selector->list->CurrentItem()->name.ToUtf8(), "b c.wav");
    XCloseDisplay(src);
    w->SetStyle(nullptr);
    ZControl::Destroy(w);
  }
}

}  // namespace

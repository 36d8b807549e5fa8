// The addons and settings pages on a real X display (Xvfb under test.sh), over the
// demo's catalogue served by the HTTPS test server: each page against its reviewed
// picture, and a drop of mixed files from another X client, the XDND way, onto
// "Install manually/3rd party addons", which queues only the addon files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/questions.h"
#include "core/clock.h"
#include "core/event.h"
#include "core/lock.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font_testing.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/actions/manager_button.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/pack_installer.h"
#include "manager/window/addons_page.h"
#include "manager/window/manager_window.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "tests/support/x11_display.h"
#include "tests/support/xdnd_source.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// Every test gets its own manager window, fed by a local HTTPS server and temporary folders, so
// tests share no files. The raw pointers x11_, ws_ and frame_ are borrowed from objects owned
// elsewhere and hold just as long as those do.
class PagesX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    std::unique_ptr<ZX11Backend> backend = ZX11Backend::Open(nullptr, why);
    // TearDown also runs when SetUp ends early, so the members it touches have to stand up to
    // being null.
    if (!backend) KV_NO_X11_DISPLAY(why);
    folders_ = std::make_unique<kvtest::IsolatedFolders>();
    fs::create_directories(folders_->dir / "tmp");
    fonts_ = std::make_unique<ZTestFonts>(folders_->dir / "fonts");
    fs::create_directories(files_.path() / "files");
    server_ = std::make_unique<kvtest::HttpsServer>(files_ / "files");
    // The catalogue is written with the server's base URL in it, so the server has to be up first.
    ASSERT_TRUE(kvtest::WriteDemoCatalogue(files_ / "files", server_->BaseUrl()));
    // Taken before the move below, which hands the backend to the window system and leaves the
    // local pointer empty.
    x11_ = backend.get();
    windows_ = ZWindows::AcquireUse();
    windows_->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
    ws_ = windows_->WindowSystem();

    kvtest::PrepareWindowRun(run_, folders_->dir.str(), kvtest::ServerSettings(*server_));
    // Folders of their own, so the picture does not depend on the user running it.
    folders_->dir.Write("user/SettingsPackage.xml",
                        "<KivernoPackagesSettings VST64PluginsPath=\"/opt/plugins/vst\" VST3CustomPath=\"/opt/plugins/vst3\" "
                        "CLAPCustomPath=\"/opt/plugins/clap\" DownloadPath=\"/opt/addons/Vantrosk\" "
                        "OfflineFolderPath=\"/opt/offline\"/>");
    SetSampleRoot(U(folders_->dir / "samples"));
    window_ = std::make_unique<ManagerWindow>(run_, &placeholder_);
    // Set before Start(). Without the worker the queue keeps what a drop put there until the test
    // reads it.
    window_->SetStartWorker(false);
    window_->Start();
    frame_ = window_->Frame();
    frame_->SetStyle(&style_);
    frame_->flags.autoSaveState = false;
    frame_->modeless = true;
    frame_->Show();
    // A fixed size, because the page shots are compared with stored pictures.
    frame_->ResizeTo({1100, 760});
    frame_->RelayoutWindow();
    // The X server maps a window asynchronously. A shot or a drop before that would meet a window
    // that is not on the screen yet.
    ASSERT_TRUE(x11_->WaitMapped(ws_->GetWindowHandle(frame_), 3000));
  }
  void TearDown() override {
    // The frame comes from window_, so its style is taken off before window_ is reset.
    if (frame_ != nullptr) frame_->SetStyle(nullptr);
    window_.reset();
    // The window goes first, while the window system it was shown on is still in use.
    if (windows_ != nullptr) ZWindows::ReleaseUse();
    SetSampleRoot(ZString());
    run_.log.Close();
    SetHttpCaBundle(ZString());
  }
  // Alternates window messages with the main event queue, since handling one can feed the other.
  // The default 10 turns of 5 ms give the X server at least 50 ms to deliver.
  void Pump(int turns = 10) {
    for (int i = 0; i < turns; ++i) {
      ws_->ProcessPendingMessages();
      g_mainEventQueue.ExecuteAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The pump between the layout and the shot lets the page switch reach the screen; without it the
  // picture could still show the page before.
  ZBitmap ShotOfPage(int32_t index) {
    window_->SelectPage(index);
    frame_->RelayoutWindow();
    Pump();
    ZBitmap shot;
    ws_->GetWindowScreenshot(frame_, shot);
    return shot;
  }

  kvtest::TempDir files_;
  std::unique_ptr<kvtest::IsolatedFolders> folders_;
  std::unique_ptr<ZTestFonts> fonts_;
  std::unique_ptr<kvtest::HttpsServer> server_;
  ZX11Backend* x11_ = nullptr;
  ZWindows* windows_ = nullptr;
  ZNativeWindowSystemCore* ws_ = nullptr;
  ZFlatTestStyle style_;
  ZControl placeholder_{ZControl::kPlaceholder};
  ZRunContext run_;
  ZScriptedQuestions questions_;
  // Declared after questions_, so it is destroyed first and the slot never points to a dead
  // object.
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
  ZControl* frame_ = nullptr;
};

TEST_F(PagesX11, TheAddonsAndSettingsPagesMatchTheirPictures) {
  kvtest::ExpectNearGolden(ShotOfPage(1), "window", "addons_page");
  kvtest::ExpectNearGolden(ShotOfPage(2), "window", "settings_page");
}

TEST_F(PagesX11, AnXdndDropOfMixedFilesQueuesOnlyTheAddonFiles) {
  const std::string in = folders_->dir / "in";
  // One name has a space, one an extension in capitals and one is no addon. The folder made below
  // ends in an addon extension, so a check by name alone would let it through.
  for (const char* name : {"Kit one.rabbeckpack", "notes.txt", "Pad.ZPRODUCT"}) folders_->dir.Write(std::string("in/") + name, "x");
  fs::create_directories(in + "/folder.zproduct");
  window_->SelectPage(1);
  frame_->RelayoutWindow();
  Pump();
  ManagerButton* button = window_->Addons()->manualButton;
  ASSERT_TRUE(button->IsShowing());

  ::Display* src = static_cast<::Display*>(kv::gui_internal::OpenX11Display(nullptr));
  ASSERT_NE(src, nullptr);
  ::Window target = x11_->XWindow(ws_->GetWindowHandle(frame_));
  // The button's centre on the screen.
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // The middle of the visible part, in the frame's client coordinates: an origin of 100 with a
  // visible range of 0 to 200 gives 200. Adding the client origin below turns it into screen
  // coordinates.
  const ZPoint centre{button->placement.origin.x + (button->placement.visibleRect.left + button->placement.visibleRect.right) / 2,
                      button->placement.origin.y + (button->placement.visibleRect.top + button->placement.visibleRect.bottom) / 2};
  ZPoint origin;
  ASSERT_TRUE(ws_->GetClientOrigin(frame_, origin));
  rootX = origin.x + centre.x;
  rootY = origin.y + centre.y;
  (void)child;
  // The window hands the files to the control under the pointer.
  XWarpPointer(src, 0, DefaultRootWindow(src), 0, 0, 0, 0, rootX, rootY);
  // Waits until the server has moved the pointer. The drag's answers come through the window's own
  // connection, which has no fixed order with this one.
  XSync(src, False);
  // A URI list ends its lines with CR LF and writes a space as %20, so the window has to decode
  // the first path.
  const std::string list = "file://" + in + "/Kit%20one.rabbeckpack\r\nfile://" + in + "/notes.txt\r\nfile://" + in +
                           "/folder.zproduct\r\nfile://" + in + "/Pad.ZPRODUCT\r\n";
  kvtest::XdndSource drag(src, target, list);
  // The target window lives on this same thread, so waiting for its answer has to run its
  // messages, or the answer would never be sent.
  auto pump = [&] {
    ws_->ProcessPendingMessages();
    g_mainEventQueue.ExecuteAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // XDND carries the protocol version in the top byte, here 5. The low bit stays 0 because the
  // types fit into the message itself.
  drag.Send("XdndEnter", 5L << 24, long(drag.Atom("text/uri-list")), 0, 0);
  // The position is packed as x in the upper and y in the lower 16 bits: (300, 200) becomes 300 *
  // 65536 + 200 = 19661000.
  drag.Send("XdndPosition", 0, (long(rootX) << 16) | long(rootY), CurrentTime, long(drag.Atom("XdndActionCopy")));
  EXPECT_EQ(drag.WaitFor("XdndStatus", pump), 1);  // accepted; -1 is no answer
  drag.Send("XdndDrop", 0, CurrentTime, 0, 0);
  EXPECT_EQ(drag.WaitFor("XdndFinished", pump), 1);
  Pump();
  XCloseDisplay(src);

  ZPackageEngine& engine = window_->Engine();
  ZLockGuard hold(engine.queue.lock);
  // Two of the four entries remain, in the order of the list, with %20 decoded and the capitals of
  // the extension kept.
  ASSERT_EQ(engine.queue.addonInstalls.Count(), 2);
  EXPECT_EQ(engine.queue.addonInstalls[0].ToUtf8(), in + "/Kit one.rabbeckpack");
  EXPECT_EQ(engine.queue.addonInstalls[1].ToUtf8(), in + "/Pad.ZPRODUCT");
}

}  // namespace

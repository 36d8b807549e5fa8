// The tour of a first start on a real X display (Xvfb under test.sh): its window is
// mapped over the main window at its first step, as the X server shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/questions.h"
#include "core/clock.h"
#include "core/event.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/dialogs/tour.h"
#include "gui/dialogs/tour_window.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_tour.h"
#include "manager/window/manager_window.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// What the X server shows in the rectangle, cut to the screen (r becomes the part shot).
ZBitmap ScreenShot(ZRect& r) {
  ZBitmap out;
  ::Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return out;
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, DisplayWidth(d, DefaultScreen(d)) - 1),
       std::min(r.bottom, DisplayHeight(d, DefaultScreen(d)) - 1)};
  const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.left, r.top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (image != nullptr) {
    out = ZBitmap(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out.Pixels()[size_t(y) * size_t(w) + size_t(x)] = ZColor(uint32_t(0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu)));
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

bool Inside(const ZRect& outer, const ZRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// A turn of the loop: the backend's messages, then the posted events.
void Pump(kvtest::X11TestBed& bed) {
  bed.ws->ProcessPendingMessages();
  g_mainEventQueue.ExecuteAll();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A first start (no package settings yet) shown at 1100 x 760 on the display, until
// its tour runs by itself: the due time is 1.5 s of the core clock after the start.
void OpenAtTheTour(kvtest::X11TestBed& bed, kvtest::ShownMainWindow& opened, ZTour*& tour) {
  ASSERT_NO_FATAL_FAILURE(opened.Open(bed.folders.dir.str(), [](ManagerWindow& w) { w.Tour().automatic = true; }));
  opened.frame->ResizeTo({1100, 760});
  opened.frame->RelayoutWindow();
  ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(opened.frame), 3000));
  ManagerTour& tours = opened.window->Tour();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(tours.Current() != nullptr && tours.Current()->IsRunning()) && std::chrono::steady_clock::now() < give_up)
    Pump(bed);
  tour = tours.Current();
  ASSERT_TRUE(tour != nullptr && tour->IsRunning());
}

TEST(TourOnX, AFirstStartShowsTheTourWindowOverTheMainWindowAtItsFirstStep) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  {
    kvtest::ShownMainWindow opened;
    ZTour* tour = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAtTheTour(bed, opened, tour));
    ZControl* frame = opened.frame;
    auto pump = [&] { Pump(bed); };
    EXPECT_EQ(tour->CurrentStep(), 0);
    ZTourWindow* tourWindow = tour->TourWindow();
    ASSERT_NE(tourWindow, nullptr);
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(tourWindow), 3000));
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_TRUE(tourWindow->IsNativeWindowVisible());
    auto* counter = dynamic_cast<ZButton*>(tourWindow->FindControlById(ZString("Counter")));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->GetContentRef()->Get()->Text().ToUtf8(), "1 / 15");

    // The welcome step points at nothing: its window stands over the middle of the
    // main window, and the server shows it on top.
    const ZRect main = bed.ws->GetWindowFrameRect(frame);
    const ZRect over = bed.ws->GetWindowFrameRect(tourWindow);
    EXPECT_TRUE(Inside(main, over)) << over.left << "," << over.top << " " << over.right << "," << over.bottom;
    ZRect shown = main;
    ZBitmap screen = ScreenShot(shown);
    ASSERT_FALSE(screen.IsEmpty());
    screen.SavePng(ZString::FromUtf8((std::string(KV_BINARY_DIR) + "/tour_first_step.png").c_str()));
    ZBitmap own;
    ASSERT_TRUE(bed.ws->GetWindowScreenshot(tourWindow, own));
    // The middle of the tour window as the server shows it is the tour window's own.
    const int32_t cx = (over.left + over.right) / 2, cy = (over.top + over.bottom) / 2;
    int32_t same = 0, total = 0;
    for (int32_t dy = -20; dy <= 20; dy += 4)
      for (int32_t dx = -60; dx <= 60; dx += 4) {
        const ZColor a = screen.ColorAt(cx + dx - shown.left, cy + dy - shown.top);
        const ZColor b = own.ColorAt(cx + dx - over.left, cy + dy - over.top);
        ++total;
        same += (a.value & 0xFFFFFFu) == (b.value & 0xFFFFFFu);
      }
    EXPECT_GT(same * 10, total * 9) << same << " of " << total;

  }
}

// Each step advanced by a click on Next, under a window manager: the tour window
// takes the step's size on the server, and what the server shows of it is the
// step's whole picture (not the step before, nor a picture cut or shifted by the
// resize), without the mouse moving again.
TEST(TourOnX, EachStepAdvancedByNextIsShownWholeAtItsSize) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  {
    kvtest::ShownMainWindow opened;
    ZTour* tour = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAtTheTour(bed, opened, tour));
    ZControl* frame = opened.frame;
    auto pump = [&] { Pump(bed); };
    ZTourWindow* tw = tour->TourWindow();
    const ZBackendWindow handle = bed.ws->GetWindowHandle(tw);
    ASSERT_TRUE(bed.x11->WaitMapped(handle, 3000));
    for (int i = 0; i < 40; ++i) pump();
    int32_t heights = 0, lastHeight = -1;
    for (int32_t step = 2; step <= 15; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      ZButton* next = tw->NextButton();
      ZPoint o;
      ASSERT_TRUE(bed.ws->GetClientOrigin(tw, o));
      const ZPoint at{o.x + next->placement.origin.x + next->placement.size.x / 2,
                      o.y + next->placement.origin.y + next->placement.size.y / 2};
      XTestFakeMotionEvent(bed.dpy, -1, at.x, at.y, CurrentTime);
      XTestFakeButtonEvent(bed.dpy, Button1, True, CurrentTime);
      XTestFakeButtonEvent(bed.dpy, Button1, False, CurrentTime);
      XSync(bed.dpy, False);
      // Half a second with the pointer still.
      for (int i = 0; i < 100; ++i) pump();
      XSync(bed.dpy, False);
      ASSERT_EQ(tour->CurrentStep() + 1, step);
      ::Window root = 0;
      int gx = 0, gy = 0;
      unsigned gw = 0, gh = 0, border = 0, depth = 0;
      XGetGeometry(bed.dpy, bed.x11->XWindow(handle), &root, &gx, &gy, &gw, &gh, &border, &depth);
      EXPECT_EQ(int32_t(gw), tw->placement.size.x);
      EXPECT_EQ(int32_t(gh), tw->placement.size.y) << "the server's size is the step's";
      heights += int32_t(gh) != lastHeight;
      lastHeight = int32_t(gh);
      ASSERT_TRUE(bed.ws->GetClientOrigin(tw, o));
      ZRect r{o.x, o.y, o.x + tw->placement.size.x - 1, o.y + tw->placement.size.y - 1};
      ZBitmap shown = ScreenShot(r);
      ZBitmap fresh;
      ASSERT_TRUE(bed.ws->GetWindowScreenshot(tw, fresh));
      ASSERT_EQ(shown.Width(), fresh.Width());
      ASSERT_EQ(shown.Height(), fresh.Height());
      int64_t differ = 0;
      for (int32_t y = 0; y < shown.Height(); ++y)
        for (int32_t x = 0; x < shown.Width(); ++x)
          differ += (shown.ColorAt(x, y).value & 0xFFFFFFu) != (fresh.ColorAt(x, y).value & 0xFFFFFFu);
      EXPECT_EQ(differ, 0) << "pixels shown that a fresh paint of the step does not have";
      if (step == 5 || step == 11)
        shown.SavePng(ZString::FromUtf8((std::string(KV_BINARY_DIR) + "/tour_step_" + std::to_string(step) + ".png").c_str()));
    }
    EXPECT_GE(heights, 5) << "the steps' windows differ in height, up and down";
  }
}

// The real program's first start, followed by a script as the demo does: the tour
// window's control map (what `kvtool xwait` and `xclick` read) shows each step the
// window shows, to the last, and Done ends the tour.
TEST(TourOnX, TheRealProgramsTourIsFollowedStepByStepThroughItsControlMap) {
  if (std::getenv("DISPLAY") == nullptr) {
    if (std::getenv("KV_X11_REQUIRED") != nullptr) FAIL() << "KV_X11_REQUIRED is set but there is no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  ASSERT_TRUE(kvtest::WriteDemoCatalogue(dir / "server", server.BaseUrl()));
  kvtest::EnvList env = kvtest::HomeEnv(dir / "home", ".tourx11." + std::to_string(getpid()));
  // Plug-in folders of its own, and the tour not yet seen, as on a first start.
  kvtest::WriteHomePluginFolders(dir / "home", "TourVersion=\"0\" ");
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", std::getenv("DISPLAY"));
  kvtest::ProgramChild kiverno(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string said = dir / "said.txt";
  auto step = [&](std::vector<std::string> args) {
    args.insert(args.begin(), kvtool);
    const int code = kvtest::RunProgram(args, said);
    EXPECT_EQ(code, 0) << args[1] << " " << args.back() << ": " << (fs::exists(said) ? dir.Read("said.txt") : "");
    return code == 0;
  };
  // The tour's window has no title: it is the topmost of ours once it is there, 1.5 s
  // after the main window (which kvtool would take for "ours" before that).
  bool followed = false;
  for (int32_t tries = 0; !followed && tries < 30; ++tries)
    followed =
        kvtest::RunProgram({kvtool, "xwait", "--title", "", "--timeout", "2", "Tour/Counter", "1 / 15"}, said) == 0;
  for (int32_t i = 2; followed && i <= 15; ++i)
    followed = step({"xclick", "--title", "", "Tour/Next"}) &&
               step({"xwait", "--title", "", "--timeout", "10", "Tour/Counter", std::to_string(i) + " / 15"});
  EXPECT_TRUE(followed);
  if (followed) {
    EXPECT_TRUE(step({"xwait", "--title", "", "--timeout", "10", "Tour/Next", "Done"}));
    EXPECT_TRUE(step({"xclick", "--title", "", "Tour/Next"}));
  }
  EXPECT_EQ(kvtest::RunProgram({kvtool, "xshot", "--title", "Kiverno", "--close", "--timeout", "60",
                                dir / "closed.png"},
                               said),
            0);
  const kvtest::ChildResult result = kiverno.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace

// The real program under openbox on an X server of the test's own (1600 x 1000, RandR):
// a screen that shrinks to 800 x 480 and grows back gives the window its scale and size
// again, and the scale stored at the close is the user's; split into two monitors of
// 800 (as `xrandr --setmonitor` splits it), the window keeps to one of them, and the
// second instance's box stands on the monitor with the pointer, and a window at its scale's
// size follows the scale the split reduces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/managed_display.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

std::string Kvtool() { return std::string(KV_BINARY_DIR) + "/tools/kvtool"; }

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  unsigned long id = 0;  // the client window
  bool Within(int l, int t, int r, int b) const {
    return width > 0 && left >= l && top >= t && left + width - 1 <= r && top + height - 1 <= b;
  }
  std::string Text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" +
           std::to_string(top);
  }
};

class ScreensOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir;
    fs::create_directories(*files_ / "server");
    server_ = new kvtest::HttpsServer(*files_ / "server");
    kvtest::WriteDemoCatalogue(*files_ / "server", server_->BaseUrl());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
  }
  void SetUp() override {
    if (!managed.Ready()) {
      if (std::getenv("KV_X11_REQUIRED")) FAIL() << managed.why;
      GTEST_SKIP() << managed.why;
    }
    d = XOpenDisplay(managed.name.c_str());
    ASSERT_NE(d, nullptr);
    home = dir / "home";
    env = kvtest::HomeEnv(home, ".screens." + std::to_string(getpid()));
    WriteSettings("");
    env.emplace_back("KIVERNO_WEB_ADDRESS", server_->BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server_->CaFile());
    env.emplace_back("DISPLAY", managed.name);
  }
  // The package settings, with more attributes when given.
  void WriteSettings(const std::string& more) {
    kvtest::WriteHomePluginFolders(home, more);
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  std::unique_ptr<kvtest::ProgramChild> Start(const char* output) {
    return std::make_unique<kvtest::ProgramChild>(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable",
                                                  std::vector<std::string>{}, env, dir / output);
  }
  // Waits until a window titled so has painted (kvtool's own wait); with close, asks
  // it to close then.
  bool Shown(const char* title, bool close = false) {
    std::vector<std::string> args{Kvtool(), "xshot", "--title", title, "--timeout", "60"};
    if (close) args.push_back("--close");
    args.push_back(dir / "shot.png");
    return kvtest::RunProgram(args, dir / "xshot.txt") == 0;
  }
  // The place of the client window titled so on the root, as the window manager framed it.
  Box Find(const std::string& title) {
    Box found;
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    std::function<void(::Window)> walk = [&](::Window w) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
      for (unsigned int i = 0; i < n && found.width == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool match = false;
        if (XGetWindowProperty(d, children[i], name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
          match = std::string(reinterpret_cast<char*>(data), count) == title;
          XFree(data);
        }
        XWindowAttributes a{};
        if (match && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
          ::Window child = 0;
          XTranslateCoordinates(d, children[i], DefaultRootWindow(d), 0, 0, &found.left, &found.top, &child);
          found.width = a.width;
          found.height = a.height;
          found.id = children[i];
        } else {
          walk(children[i]);
        }
      }
      if (children) XFree(children);
    };
    walk(DefaultRootWindow(d));
    return found;
  }
  // Waits for a state of the window, bounded: the window manager and the program
  // answer a screen's change in their own time.
  bool Until(const std::string& title, const std::function<bool(const Box&)>& done, Box& last) {
    for (int i = 0; i < 1200; ++i) {
      last = Find(title);
      if (done(last)) return true;
      ZSleepMs(50);
    }
    return false;
  }
  // What the window manager says of the work area, and what the program did to its scale.
  std::string WorkArea() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
      for (unsigned long i = 0; i < count; ++i) out += std::to_string(reinterpret_cast<long*>(data)[i]) + " ";
      XFree(data);
    }
    return out;
  }
  std::string ScaleLines() {
    std::string out, line;
    std::istringstream in(dir.Read("home/data/Vantrosk/Downloader/log.txt"));
    while (std::getline(in, line))
      if (line.find("scale") != std::string::npos || line.find("Scale") != std::string::npos) out += line + "\n";
    return out;
  }
  std::string Stored() { return dir.Read("home/data/Vantrosk/Downloader/SettingsPackage.xml"); }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  kvtest::ManagedDisplay managed{1600, 1000};
  kvtest::TempDir dir;
  std::string home;
  kvtest::EnvList env;
  ::Display* d = nullptr;
};
kvtest::TempDir* ScreensOnX::files_ = nullptr;
kvtest::HttpsServer* ScreensOnX::server_ = nullptr;

// 1600 x 1000 to 800 x 480 and back: smaller while the screen is, then as it was.
TEST_F(ScreensOnX, AScreenShrunkAndGrownBackGivesTheWindowItsSizeAndTheStoredScaleStays) {
  auto kiverno = Start("out.txt");
  ASSERT_TRUE(Shown("Kiverno"));
  Box before, now;
  ASSERT_TRUE(Until("Kiverno", [](const Box& b) { return b.width > 0; }, before));
  ASSERT_TRUE(before.width > 800 || before.height > 480) << "the case needs a window larger than the small screen";
  ASSERT_NO_FATAL_FAILURE(kvtest::SetScreenSize(d, 800, 480));
  EXPECT_TRUE(Until("Kiverno", [](const Box& b) { return b.Within(0, 0, 799, 479); }, now)) << now.Text();
  ASSERT_NO_FATAL_FAILURE(kvtest::SetScreenSize(d, 1600, 1000));
  EXPECT_TRUE(Until("Kiverno", [&](const Box& b) { return b.width == before.width && b.height == before.height; },
                    now))
      << now.Text() << " was " << before.Text() << "; work area " << WorkArea() << "\n" << ScaleLines();
  ASSERT_TRUE(Shown("Kiverno", true));
  const kvtest::ChildResult result = kiverno->Wait();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string stored = Stored();
  EXPECT_NE(stored.find("Scale=\"1\""), std::string::npos) << stored;
}

// Two monitors of 800: the window on one of them; the second instance's box centred on
// the monitor with the pointer, the one the window is not on included.
TEST_F(ScreensOnX, OnTwoMonitorsTheWindowAndTheSecondInstancesBoxKeepToOne) {
  ASSERT_NO_FATAL_FAILURE(kvtest::SetMonitors(d, {{0, 0, 799, 999}, {800, 0, 1599, 999}}));
  auto kiverno = Start("out.txt");
  ASSERT_TRUE(Shown("Kiverno"));
  Box window, box;
  EXPECT_TRUE(Until("Kiverno",
                    [](const Box& b) { return b.Within(0, 0, 799, 999) || b.Within(800, 0, 1599, 999); }, window))
      << window.Text();
  for (const int pointerX : {1200, 400}) {
    SCOPED_TRACE(pointerX);
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, pointerX, 500);
    XSync(d, False);
    auto second = Start("second.txt");
    ASSERT_TRUE(Shown("Information"));
    const int monitor = pointerX / 800 * 800;
    EXPECT_TRUE(Until("Information",
                      [&](const Box& b) {
                        return b.Within(monitor, 0, monitor + 799, 999) &&
                               std::abs(b.left + b.width / 2 - (monitor + 400)) <= 2;
                      },
                      box))
        << box.Text();
    ASSERT_TRUE(Shown("Information", true));
    EXPECT_EQ(second->Wait().exitCode, 1);
  }
  ASSERT_TRUE(Shown("Kiverno", true));
  EXPECT_EQ(kiverno->Wait().exitCode, 0);
}

// A window at the size its scale gives, when a monitor split makes the screen reduce the
// scale, takes the reduced scale's size (not the width the window manager cut it to and
// the height from before), and keeps following the scale steps from there.
TEST_F(ScreensOnX, AWindowAtItsScalesSizeFollowsTheScaleAMonitorSplitReduces) {
  auto kiverno = Start("out.txt");
  ASSERT_TRUE(Shown("Kiverno"));
  Box before, now;
  ASSERT_TRUE(Until("Kiverno", [](const Box& b) { return b.width > 0; }, before));
  ASSERT_GT(before.width, 800) << "the case needs a window wider than one monitor";
  // Laid out at the reduced scale: on one monitor and lower too, not only cut to its width.
  auto reducedOnOneMonitor = [&](const Box& b) {
    return (b.Within(0, 0, 799, 999) || b.Within(800, 0, 1599, 999)) && b.height < before.height;
  };
  ASSERT_NO_FATAL_FAILURE(kvtest::SetMonitors(d, {{0, 0, 799, 999}, {800, 0, 1599, 999}}));
  EXPECT_TRUE(Until("Kiverno", reducedOnOneMonitor, now)) << now.Text() << " was " << before.Text() << "\n"
                                                          << ScaleLines();
  const Box reduced = now;
  ASSERT_EQ(kvtest::RunProgram({Kvtool(), "xclick", "--title", "Kiverno", "Kiverno/CaptionPanel/ScaleDown"},
                               dir / "xclick.txt"),
            0);
  EXPECT_TRUE(Until("Kiverno", [&](const Box& b) { return b.width < reduced.width && b.height < reduced.height; },
                    now))
      << now.Text() << " was " << reduced.Text() << "\n" << ScaleLines();
  ASSERT_TRUE(Shown("Kiverno", true));
  EXPECT_EQ(kiverno->Wait().exitCode, 0);
}

// Moved by the user at its opening size, the window opens where it was closed: the
// server's word on the centred place asked for before the stored one is no move.
TEST_F(ScreensOnX, AWindowMovedAtItsOpeningSizeOpensThereAtTheNextStart) {
  auto kiverno = Start("out.txt");
  ASSERT_TRUE(Shown("Kiverno"));
  Box first, now;
  ASSERT_TRUE(Until("Kiverno", [](const Box& b) { return b.width > 0; }, first));
  ASSERT_TRUE(first.left != 40 || first.top != 30) << first.Text();
  XMoveWindow(d, first.id, 40, 30);
  XSync(d, False);
  ASSERT_TRUE(Until("Kiverno", [](const Box& b) { return b.left == 40 && b.top == 30; }, now)) << now.Text();
  ASSERT_TRUE(Shown("Kiverno", true));
  ASSERT_EQ(kiverno->Wait().exitCode, 0);
  auto again = Start("again.txt");
  ASSERT_TRUE(Shown("Kiverno"));
  // Once painted, the window stands where it stays: the place must hold, not pass by.
  ASSERT_TRUE(Until("Kiverno", [](const Box& b) { return b.width > 0; }, now));
  EXPECT_TRUE(now.left == 40 && now.top == 30 && now.width == first.width && now.height == first.height)
      << now.Text() << " closed at 40,30 as " << first.Text();
  ASSERT_TRUE(Shown("Kiverno", true));
  EXPECT_EQ(again->Wait().exitCode, 0);
}

// At a scale of 1.2 the window made larger and moved by the user opens at that size and
// place at every later start.
TEST_F(ScreensOnX, AScaledWindowOpensAtTheSizeItWasClosedAtEveryStart) {
  WriteSettings("Scale=\"1.2\" ");
  auto kiverno = Start("out.txt");
  ASSERT_TRUE(Shown("Kiverno"));
  Box first, now;
  ASSERT_TRUE(Until("Kiverno", [](const Box& b) { return b.width > 0; }, first));
  const int width = first.width + 120, height = first.height + 60;
  ASSERT_TRUE(width <= 1600 && height <= 960) << first.Text();
  XMoveResizeWindow(d, first.id, 200, 150, width, height);
  XSync(d, False);
  ASSERT_TRUE(Until("Kiverno",
                    [&](const Box& b) {
                      return b.width == width && b.height == height && (b.left != first.left || b.top != first.top);
                    },
                    now))
      << now.Text();
  const Box closed = now;
  ASSERT_TRUE(Shown("Kiverno", true));
  ASSERT_EQ(kiverno->Wait().exitCode, 0);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    auto again = Start("again.txt");
    ASSERT_TRUE(Shown("Kiverno"));
    // Kept in whole units of the style: a pixel may go to the rounding.
    EXPECT_TRUE(Until("Kiverno",
                      [&](const Box& b) {
                        return std::abs(b.width - width) <= 1 && std::abs(b.height - height) <= 1 &&
                               b.left == closed.left && b.top == closed.top;
                      },
                      now))
        << now.Text() << " closed at " << closed.Text() << "\n" << ScaleLines();
    ASSERT_TRUE(Shown("Kiverno", true));
    ASSERT_EQ(again->Wait().exitCode, 0);
  }
  EXPECT_NE(Stored().find("Scale=\"1.2\""), std::string::npos) << Stored();
}

}  // namespace

// The boxes and notices of the real program's start-up under openbox on an X server of
// the test's own, split into two monitors (narrow ones, then wide ones) with the pointer
// on the right one: each one shown before the main window has its laid-out size and is
// painted (its picture), stands centred on the pointer's monitor, is typed as a dialog
// and offers no minimise, and belongs to no window (the main window is not open yet).
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/engine/self_update.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/managed_display.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

std::string Kvtool() { return std::string(KV_BINARY_DIR) + "/tools/kvtool"; }

constexpr long kMwmFunctions = 1, kMwmFuncMinimize = 8;

// A mapped client window of the display titled so: where it is and what it says of itself.
struct Client {
  ::Window id = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::string Text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" +
           std::to_string(top);
  }
};

class NoticesOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!managed.Ready()) {
      if (std::getenv("KV_X11_REQUIRED")) FAIL() << managed.why;
      GTEST_SKIP() << managed.why;
    }
    d = XOpenDisplay(managed.name.c_str());
    ASSERT_NE(d, nullptr);
  }
  // A fresh home and server for the next case.
  void Begin() {
    server.reset();
    dir.reset();
    dir.emplace();
    fs::create_directories(Dir() / "server");
    server = std::make_unique<kvtest::HttpsServer>(Dir() / "server");
    home = Dir() / "home";
    env = kvtest::HomeEnv(home, ".notices." + std::to_string(getpid()));
    kvtest::WriteHomePluginFolders(home);
    env.emplace_back("KIVERNO_WEB_ADDRESS", server->BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server->CaFile());
  }
  const kvtest::TempDir& Dir() const { return *dir; }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  bool Catalogue(const std::string& text) { return kvtest::WriteCatalogue(text, Dir() / "server", server->BaseUrl()); }
  kvtest::ChildResult Silent(const std::vector<std::string>& args) {
    return kvtest::RunProgram(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", args, env,
                              Dir() / "silent.txt");
  }
  std::unique_ptr<kvtest::ProgramChild> Start() {
    kvtest::EnvList shown = env;
    shown.emplace_back("DISPLAY", managed.name);
    return std::make_unique<kvtest::ProgramChild>(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable",
                                                  std::vector<std::string>{}, shown, Dir() / "out.txt");
  }
  // Waits until the window titled so has painted (kvtool's own wait) and saves its
  // picture; with close, asks it to close then.
  bool Shot(const std::string& title, const std::string& png, bool close = false) {
    std::vector<std::string> args{Kvtool(), "xshot", "--title", title, "--timeout", "60"};
    if (close) args.push_back("--close");
    args.push_back(png);
    return kvtest::RunProgram(args, Dir() / "xshot.txt") == 0;
  }
  Client Find(const std::string& title) {
    Client found;
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    std::function<void(::Window)> walk = [&](::Window w) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
      for (unsigned int i = 0; i < n && found.id == 0; ++i) {
        std::vector<unsigned char> bytes = Property(children[i], name, utf8);
        XWindowAttributes a{};
        if (std::string(bytes.begin(), bytes.end()) == title && XGetWindowAttributes(d, children[i], &a) &&
            a.map_state == IsViewable) {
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
  std::vector<unsigned char> Property(::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
      const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
      out.assign(data, data + count * unit);
      XFree(data);
    }
    return out;
  }
  ::Window Active() {
    const std::vector<long> active = Longs(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : ::Window(active[0]);
  }
  std::vector<long> Longs(::Window w, const char* property, Atom type = AnyPropertyType) {
    const std::vector<unsigned char> bytes = Property(w, XInternAtom(d, property, False), type);
    std::vector<long> out(bytes.size() / sizeof(long));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(long));
    return out;
  }
  // What the window manager is told of a box: its type, its functions, its owner.
  void ExpectDialog(const Client& box, ::Window owner) {
    const std::vector<long> type = Longs(box.id, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_EQ(type.size(), 1u);
    EXPECT_EQ(Atom(type[0]), XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False));
    const std::vector<long> motif = Longs(box.id, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & kMwmFunctions) << "no functions given";
    EXPECT_FALSE(motif[1] & kMwmFuncMinimize) << "minimise offered";
    EXPECT_EQ(motif[2], 0) << "the window draws its own frame";
    ::Window transient = 0;
    const bool has = XGetTransientForHint(d, box.id, &transient) != 0;
    EXPECT_EQ(has ? transient : 0, owner);
  }

  kvtest::ManagedDisplay managed{2560, 1000};
  std::optional<kvtest::TempDir> dir;
  std::unique_ptr<kvtest::HttpsServer> server;
  std::string home;
  kvtest::EnvList env;
  ::Display* d = nullptr;
};

struct NoticeCase {
  const char* name;
  const char* title;
  const char* golden;
  // A notice (a page to read) is the same on every monitor; a box's text takes its
  // monitor's proportions.
  bool notice;
  // Prepares the home and the server; false when that failed.
  std::function<bool()> prepare;
};

TEST_F(NoticesOnX, EachStartUpBoxIsPaintedCentredOnThePointersMonitorAndHintedAsADialog) {
  const NoticeCase cases[] = {
      {"an update available", "Update available", "update_available", true,
       [&] {
         return Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n") &&
                Silent({"/silent", "Ostrix"}).exitCode == 0 &&
                Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0 1.1.0\n");
       }},
      {"new plug-ins", "New plugins", "new_plugins", true,
       [&] {
         Dir().Write("home/data/Vantrosk/Downloader/SettingsPlugins.xml",
                     "<KivernoPluginsSettings><item name=\"Ostrix\"/></KivernoPluginsSettings>");
         return Catalogue("plugin Ostrix\nplugin Pelcaster\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
       }},
      {"a manager update", "Question", "manager_update", false,
       [&] {
         kvtest::WriteHomePluginFolders(home, "CheckAutoSelfUpdate=\"0\" ");
         if (!Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n")) return false;
         std::ofstream(Dir() / "server/KIVERNODATABASE.xml")
             << "<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"99.99\" "
                "setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>";
         return true;
       }},
      {"an error before the main window", "Error", "error_before_main_window", false,
       [&] {
         if (!Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n")) return false;
         std::ofstream(Dir() / "server/KIVERNODATABASE.xml") << "<kiverno><kiverno_installers";
         return true;
       }},
  };
  // The box's size is its layout's, whatever the monitor: the same on narrow and wide ones.
  const struct {
    const char* name;
    const char* suffix;  // of a box's picture
    std::vector<std::array<int, 4>> monitors;
    int centreX, centreY;  // of the pointer's monitor, where the pointer is
  } layouts[] = {
      {"two monitors 800 wide", "", {{0, 0, 799, 999}, {800, 0, 1599, 999}}, 1200, 500},
      {"two monitors 1280 wide", "_wide", {{0, 0, 1279, 999}, {1280, 0, 2559, 999}}, 1920, 500},
  };
  std::vector<ZPoint> sizes;
  for (const auto& layout : layouts)
  for (size_t i = 0; i < std::size(cases); ++i) {
    const NoticeCase& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " on " + layout.name);
    if (i == 0) {
      ASSERT_NO_FATAL_FAILURE(kvtest::SetMonitors(d, layout.monitors));
      XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, layout.centreX, layout.centreY);
      XSync(d, False);
    }
    Begin();
    ASSERT_TRUE(c.prepare());
    auto kiverno = Start();
    const std::string png = Dir() / "box.png";
    ASSERT_TRUE(Shot(c.title, png)) << Dir().Read("out.txt");
    const Client box = Find(c.title), main = Find("Kiverno");
    ASSERT_NE(box.id, 0u);
    // The picture once the window manager has given the box the focus (its default
    // button shows it).
    for (int i = 0; i < 400 && Active() != box.id; ++i) ZSleepMs(25);
    EXPECT_EQ(Active(), box.id);
    ASSERT_TRUE(Shot(c.title, png));
    EXPECT_GE(box.width, 250) << box.Text();
    EXPECT_GE(box.height, 100) << box.Text();
    EXPECT_LE(std::abs(box.left + box.width / 2 - layout.centreX), 2) << box.Text();
    EXPECT_LE(std::abs(box.top + box.height / 2 - layout.centreY), 2) << box.Text();
    if (sizes.size() < std::size(cases))
      sizes.push_back({box.width, box.height});
    else if (c.notice)
      EXPECT_TRUE(ZPoint(box.width, box.height) == sizes[i])
          << box.Text() << ", on the first monitors " << sizes[i].x << "x" << sizes[i].y;
    ExpectDialog(box, main.id);
    ZBitmap shot;
    shot.LoadPngFile(ZString::FromUtf8(png.c_str()));
    kvtest::ExpectNearGolden(shot, "notices", std::string(c.golden) + (c.notice ? "" : layout.suffix));
    ASSERT_TRUE(Shot(c.title, png, true));
    // The main window follows the box; the program is ended with it.
    ASSERT_TRUE(Shot("Kiverno", Dir() / "main.png")) << Dir().Read("out.txt");
    ::kill(kiverno->Pid(), SIGTERM);
    kiverno->Wait();
  }
}

}  // namespace

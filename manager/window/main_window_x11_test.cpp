// The real program under X: `kiverno` without /silent against the demo catalogue on
// the HTTPS test server opens its window on the display, paints its plug-in page
// (the mark `kvtool xshot` waits for) in its own style, as its reviewed picture
// shows it; clicks through XTest at the places its control map gives (`kvtool
// xclick`) install a plug-in, after which the page is as its second picture shows
// it; and it ends with 0 when asked to close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/engine/self_update.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

std::string Kvtool() { return std::string(KV_BINARY_DIR) + "/tools/kvtool"; }

TEST(MainWindowOnX, TheProgramShowsItsPluginPageInstallsByClicksAndClosesWhenAsked) {
  if (std::getenv("DISPLAY") == nullptr) {
    if (std::getenv("KV_X11_REQUIRED") != nullptr) FAIL() << "KV_X11_REQUIRED is set but there is no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  ASSERT_TRUE(kvtest::WriteDemoCatalogue(dir / "server", server.BaseUrl()));
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".x11." + std::to_string(getpid()));
  // The plug-in folders inside the HOME (as root the machine's would be taken).
  kvtest::WriteHomePluginFolders(home);
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", std::getenv("DISPLAY"));
  kvtest::ProgramChild kiverno(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const std::string png = dir / "window.png";
  const bool shown =
      kvtest::RunProgram({Kvtool(), "xshot", "--title", "Kiverno", "--timeout", "60", png}, dir / "xshot.txt") == 0;
  EXPECT_TRUE(shown);
  if (shown) {
    ZBitmap shot;
    shot.LoadPngFile(ZString::FromUtf8(png.c_str()));
    // The page at least as large as its tiles, columns and buttons need.
    EXPECT_GE(shot.Width(), 600);
    EXPECT_GE(shot.Height(), 300);
    kvtest::ExpectNearGolden(shot, "manager", "main_window");
  }

  // A user's installation: the tile, INSTALL / CHANGE, the box at the end of the run.
  // Each step waits for the window, bounded; the first that fails ends the clicks.
  const std::string said = dir / "said.txt";
  auto step = [&](std::vector<std::string> args) {
    args.insert(args.begin(), Kvtool());
    const int code = kvtest::RunProgram(args, said);
    EXPECT_EQ(code, 0) << args[1] << " " << args.back();
    return code == 0;
  };
  auto saidText = [&] { return fs::exists(said) ? dir.Read("said.txt") : std::string(); };
  const bool installed =
      shown && step({"xclick", "--title", "Kiverno", "Kiverno/Ostrix"}) &&
      step({"xclick", "--title", "Kiverno", "Kiverno/INSTALL / CHANGE"}) &&
      step({"xwait", "--title", "Information", "--timeout", "120", "Info"}) &&
      saidText() == "Install/change of selected plugins finished successfully.\n" &&
      step({"xclick", "--title", "Information", "--text", "Close", "Button0"}) &&
      step({"xwait", "--title", "Kiverno", "--enabled", "Kiverno/INSTALL / CHANGE"}) &&
      step({"xwait", "--title", "Kiverno", "Kiverno/Ostrix/State", "Installed"});
  EXPECT_TRUE(installed) << saidText();
  const std::string after = dir / "installed.png";
  EXPECT_EQ(kvtest::RunProgram({Kvtool(), "xshot", "--title", "Kiverno", "--close", "--timeout", "60", after},
                               dir / "xshot.txt"),
            0);
  const kvtest::ChildResult result = kiverno.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string log = dir.Read("home/data/Vantrosk/Downloader/log.txt");
  EXPECT_NE(log.find("Kiverno GUI created successfully."), std::string::npos) << log;
  if (!installed) return;
  EXPECT_TRUE(fs::exists(home + "/.vst3/Ostrix.vst3")) << log;
  EXPECT_NE(log.find("Package BINEffects_binx64 installed successfully."), std::string::npos) << log;
  ZBitmap shot;
  shot.LoadPngFile(ZString::FromUtf8(after.c_str()));
  // The tile selected and "Installed", and the strip's closing text.
  kvtest::ExpectNearGolden(shot, "manager", "main_window_installed");
}

// A 32-bit top-down TGA of one colour with a lighter square: the user's "ico.tga".
std::string IconTga(int32_t size) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = char(size & 0xFF), t[13] = char(size >> 8);
  t[14] = char(size & 0xFF), t[15] = char(size >> 8);
  t[16] = 32;
  t[17] = 0x28;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const bool inner = x > size / 4 && x < size * 3 / 4 && y > size / 4 && y < size * 3 / 4;
      t += inner ? "\xF0\xE0\xD0\xFF" : "\x80\x40\x20\xFF";
    }
  return t;
}

// The top-level window of the display titled so (0: none).
Window FindTitled(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (unsigned int i = 0; i < n; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (std::string(reinterpret_cast<char*>(data), count) == title) found = children[i];
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

long CardinalOf(Display* d, Window w, const char* property, std::vector<long>* all = nullptr) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long first = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    const long* v = reinterpret_cast<const long*>(data);
    if (count > 0) first = v[0];
    if (all) all->assign(v, v + count);
    XFree(data);
  }
  return first;
}

TEST(MainWindowOnX, AResizeFromAnotherClientLaysTheWindowOutAndItIsNamedForTheWindowManager) {
  if (std::getenv("DISPLAY") == nullptr) {
    if (std::getenv("KV_X11_REQUIRED") != nullptr) FAIL() << "KV_X11_REQUIRED is set but there is no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  ASSERT_TRUE(kvtest::WriteDemoCatalogue(dir / "server", server.BaseUrl()));
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".x11r." + std::to_string(getpid()));
  kvtest::WriteHomePluginFolders(home);
  dir.Write("home/data/Vantrosk/Downloader/ico.tga", IconTga(16));
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", std::getenv("DISPLAY"));
  kvtest::ProgramChild kiverno(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const std::string png = dir / "window.png";
  ASSERT_EQ(
      kvtest::RunProgram({Kvtool(), "xshot", "--title", "Kiverno", "--timeout", "60", png}, dir / "xshot.txt"), 0);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = FindTitled(d, "Kiverno");
  ASSERT_NE(w, 0u);
  // What xprop shows the window manager.
  XClassHint cls{};
  ASSERT_TRUE(XGetClassHint(d, w, &cls));
  EXPECT_STREQ(cls.res_name, "kiverno");
  EXPECT_STREQ(cls.res_class, "Kiverno");
  XFree(cls.res_name);
  XFree(cls.res_class);
  EXPECT_EQ(CardinalOf(d, w, "_NET_WM_PID"), long(kiverno.Pid()));
  std::vector<long> icon;
  CardinalOf(d, w, "_NET_WM_ICON", &icon);
  ASSERT_GE(icon.size(), 2u);
  EXPECT_GT(icon[0], 0);
  EXPECT_EQ(icon.size(), size_t(2 + icon[0] * icon[1])) << "width, height and the pixels";
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_GE(hints.min_width, 600);

  // Another client resizes the window (as a window manager's maximise or tiling would);
  // the window is laid out again and its picture is the new size's.
  XSelectInput(d, w, PropertyChangeMask);
  struct Size {
    int32_t w, h;
    const char* golden;
  };
  int clicks = 0;
  for (Size size : {Size{1400, 900, "main_window_1400x900"}, Size{1000, 600, "main_window_1000x600"}}) {
    SCOPED_TRACE(size.golden);
    const long painted = CardinalOf(d, w, "_KV_PAINTED");
    // Moved too, as tiling does: the picture must fit on the screen.
    XMoveResizeWindow(d, w, 20, 20, unsigned(size.w), unsigned(size.h));
    XSync(d, False);
    for (int i = 0; i < 1000 && CardinalOf(d, w, "_KV_PAINTED") == painted; ++i) usleep(10000);
    const std::string shotFile = dir / (std::string(size.golden) + ".png");
    ASSERT_EQ(kvtest::RunProgram({Kvtool(), "xshot", "--title", "Kiverno", "--timeout", "60", shotFile},
                                 dir / "xshot.txt"),
              0);
    ZBitmap shot;
    shot.LoadPngFile(ZString::FromUtf8(shotFile.c_str()));
    EXPECT_EQ(shot.Width(), size.w);
    EXPECT_EQ(shot.Height(), size.h);
    kvtest::ExpectNearGolden(shot, "manager", size.golden);
    // A click at the tile's place in the new layout hits the tile: it is selected,
    // then (at the next size) no longer.
    ++clicks;
    EXPECT_EQ(kvtest::RunProgram({Kvtool(), "xclick", "--title", "Kiverno", "Kiverno/Ostrix"}, dir / "said.txt"), 0);
    EXPECT_EQ(kvtest::RunProgram({Kvtool(), "xwait", "--title", "Kiverno", "--timeout", "20", "Kiverno/SelectedCount",
                                  clicks == 1 ? "1" : "0"},
                                 dir / "said.txt"),
              0);
  }
  XCloseDisplay(d);
  EXPECT_EQ(kvtest::RunProgram({Kvtool(), "xshot", "--title", "Kiverno", "--close", "--timeout", "60", png},
                               dir / "xshot.txt"),
            0);
  const kvtest::ChildResult result = kiverno.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace

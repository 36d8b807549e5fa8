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
  dir.Write("home/data/Vantrosk/Downloader/SettingsPackage.xml",
            "<KivernoPackagesSettings VST64PluginsPath=\"" + home + "/.vst\" VST3CustomPath=\"" + home +
                "/.vst3\" CLAPCustomPath=\"" + home + "/.clap\"/>");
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

}  // namespace

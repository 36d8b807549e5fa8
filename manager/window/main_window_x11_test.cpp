// The real program under X: `kiverno` without /silent against the demo catalogue on
// the HTTPS test server opens its window on the display, paints its plug-in page
// (the mark `kvtool xshot` waits for), and ends with 0 when asked to close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/engine/self_update.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(MainWindowOnX, TheProgramShowsItsPluginPageAndClosesWhenAsked) {
  if (std::getenv("DISPLAY") == nullptr) {
    if (std::getenv("KV_X11_REQUIRED") != nullptr) FAIL() << "KV_X11_REQUIRED is set but there is no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue",
                                std::string(KV_SOURCE_DIR) + "/tools/demo/catalogue.txt", dir / "server", "--server",
                                server.BaseUrl()}),
            0);
  // The manager list names this manager: no self-update is offered.
  dir.Write("server/KIVERNODATABASE.xml", std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\">"
                                                      "<kiverno version=\"") +
                                              kManagerVersion +
                                              "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".x11." + std::to_string(getpid()));
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", std::getenv("DISPLAY"));
  kvtest::ProgramChild kiverno(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const std::string png = dir / "window.png";
  EXPECT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "xshot", "--title", "Kiverno", "--close",
                                "--timeout", "60", png},
                               dir / "xshot.txt"),
            0);
  const kvtest::ChildResult result = kiverno.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ZBitmap shot;
  shot.LoadPngFile(ZString::FromUtf8(png.c_str()));
  // The page at least as large as its tiles, columns and buttons need.
  EXPECT_GE(shot.Width(), 600);
  EXPECT_GE(shot.Height(), 300);
  const std::string log = dir.Read("home/data/Vantrosk/Downloader/log.txt");
  EXPECT_NE(log.find("Kiverno GUI created successfully."), std::string::npos) << log;
}

}  // namespace

// The X server of the program's window ends while an installation started by clicks
// waits on a stalled download: the run stops at once, as a kill leaves it (no retry,
// nothing taken for done), the program says so on standard error and in its log, and
// ends with 1. Under an idle window the same end closes the program as before, with 0,
// also while the box that says a finished installation is done waits for the user.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/managed_display.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Kvtool() { return std::string(KV_BINARY_DIR) + "/tools/kvtool"; }

enum class When { kIdle, kInstalling, kInstallingItsMd5, kInstalledBoxOpen };

void LoseTheDisplay(When when) {
  const bool installing = when == When::kInstalling || when == When::kInstallingItsMd5;
  kvtest::ManagedDisplay display;
  if (!display.Ready()) {
    if (std::getenv("KV_X11_REQUIRED") != nullptr) FAIL() << display.why;
    GTEST_SKIP() << display.why;
  }
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  // The plug-in binaries' package sends its first block (or its MD5 list nothing at all),
  // then nothing for a minute.
  ASSERT_TRUE(kvtest::WriteDemoCatalogue(
      dir / "server", when == When::kInstalling
                          ? server.Url("/fault/stall=65536,stallmax=60,only=BINEffects_binx64_18.01.00.pkgm")
                      : when == When::kInstallingItsMd5
                          ? server.Url("/fault/stall=0,stallmax=60,only=BINEffects_binx64_18.01.00.pkgm.md5")
                          : server.BaseUrl()));
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".lost." + std::to_string(getpid()));
  kvtest::WriteHomePluginFolders(home);
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", display.name);
  kvtest::ProgramChild kiverno(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const std::string said = dir / "said.txt";
  auto step = [&](std::vector<std::string> args) {
    args.insert(args.begin(), Kvtool());
    const int code = kvtest::RunProgram(args, said);
    EXPECT_EQ(code, 0) << args[1] << " " << args.back();
    return code == 0;
  };
  const std::string log = home + "/data/Vantrosk/Downloader/log.txt";
  auto logText = [&] { return fs::exists(log) ? dir.Read("home/data/Vantrosk/Downloader/log.txt") : std::string(); };
  ASSERT_TRUE(step({"xwait", "--title", "Kiverno", "--timeout", "60", "Kiverno/Ostrix"}));
  if (when == When::kInstalledBoxOpen) {
    ASSERT_TRUE(step({"xclick", "--title", "Kiverno", "Kiverno/Ostrix"}));
    ASSERT_TRUE(step({"xclick", "--title", "Kiverno", "Kiverno/INSTALL / CHANGE"}));
    ASSERT_TRUE(step({"xwait", "--title", "Information", "--timeout", "120", "Info"}));
    ASSERT_EQ(dir.Read("said.txt"), "Install/change of selected plugins finished successfully.\n");
  }
  if (!installing) {
    kvtest::ManagedDisplay::End(display.manager);
    ::kill(display.server->Pid(), SIGKILL);
    display.server->Wait();
    display.server.reset();
    const kvtest::ChildResult result = kiverno.Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("The connection to the display was lost"), std::string::npos) << result.output;
    const std::string text = logText();
    EXPECT_NE(text.find("The connection to the display was lost, closing Kiverno."), std::string::npos) << text;
    EXPECT_EQ(text.find("the run was stopped"), std::string::npos) << text;
    if (when == When::kInstalledBoxOpen) EXPECT_TRUE(fs::exists(home + "/.vst3/Ostrix.vst3")) << text;
    return;
  }
  ASSERT_TRUE(step({"xclick", "--title", "Kiverno", "Kiverno/Ostrix"}));
  ASSERT_TRUE(step({"xclick", "--title", "Kiverno", "Kiverno/INSTALL / CHANGE"}));
  // The package's transfer (or that of its MD5 list) has begun and stalls.
  const std::string begun =
      when == When::kInstalling
          ? "BINEffects_binx64_18.01.00.pkgm to path"
          : "Downloading file /download/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm.md5";
  bool stalled = false;
  for (int i = 0; i < 600 && !stalled; ++i) {
    stalled = logText().find(begun) != std::string::npos;
    if (!stalled) ZSleepMs(50);
  }
  ASSERT_TRUE(stalled) << logText();
  ZSleepMs(300);

  const auto lost = std::chrono::steady_clock::now();
  kvtest::ManagedDisplay::End(display.manager);
  ::kill(display.server->Pid(), SIGKILL);
  display.server->Wait();
  display.server.reset();
  const kvtest::ChildResult result = kiverno.Wait();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_LT(took.count(), 10000) << "the run went on after the display";
  EXPECT_NE(result.output.find("The connection to the display was lost during a run; the run was stopped."),
            std::string::npos)
      << result.output;
  const std::string text = logText();
  EXPECT_NE(text.find("The connection to the display was lost during a run; the run was stopped."),
            std::string::npos)
      << text;
  // As a kill leaves it: no attempt after the stop, nothing installed, nothing given up.
  EXPECT_EQ(text.find("failed, retrying"), std::string::npos) << text;
  EXPECT_EQ(text.find("installed successfully"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(home + "/.vst3/Ostrix.vst3"));
  const std::string state = dir.Read("home/data/Vantrosk/Downloader/SettingsPackage.xml");
  for (const char* name : {"BINEffects_binx64", "Kernel_avx2", "Data_Ostrix"}) {
    const size_t at = state.find(std::string("<item name=\"") + name + "\"");
    ASSERT_NE(at, std::string::npos) << name << "\n" << state;
    const std::string item = state.substr(at, state.find('>', at) - at);
    EXPECT_NE(item.find("Installed=\"0\""), std::string::npos) << item;
    EXPECT_EQ(item.find("Transaction="), std::string::npos) << item;
  }
  // The part of the package on disk stays for the next run to go on from.
  if (when == When::kInstalling)
    EXPECT_TRUE(fs::exists(home + "/data/Vantrosk/Downloader/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm"));
}

TEST(DisplayLost, TheServersEndDuringAnInstallationStopsItAndEndsWithOne) { LoseTheDisplay(When::kInstalling); }

TEST(DisplayLost, TheServersEndWhileAPackagesMd5ListStallsStopsTheRunWithoutARetry) {
  LoseTheDisplay(When::kInstallingItsMd5);
}

TEST(DisplayLost, TheServersEndUnderAnIdleWindowEndsWithZero) { LoseTheDisplay(When::kIdle); }

// The run is over and its records are written: only its box is left, and that is no run.
TEST(DisplayLost, TheServersEndUnderTheBoxOfAFinishedInstallationEndsWithZero) {
  LoseTheDisplay(When::kInstalledBoxOpen);
}

}  // namespace

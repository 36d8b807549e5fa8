// The real program under X with "GPU acceleration" on, where GL renders in software
// (Xvfb's Mesa under test.sh): the windows paint by CPU, so that no driver threads
// run and the driver (Mesa's software rasterizer with LLVM) is never even loaded;
// KV_GL_SOFTWARE=1 keeps the GL drawer there, and its driver and threads show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Threads {
  int all = 0;
  int driver = 0;  // Mesa's software renderer's (llvmpipe, gallium, softpipe)
  std::string driverMapped;  // the first of the GL driver's files in its maps
};

std::string DriverMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    for (const char* name : {"swrast_dri.so", "_dri.so", "libLLVM"})
      if (line.find(name) != std::string::npos) return line.substr(line.find('/'));
  return {};
}

Threads ThreadsOf(pid_t pid) {
  Threads t;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++t.all;
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    for (const char* name : {"llvmpipe", "gallium", "softpipe"})
      if (comm.rfind(name, 0) == 0) ++t.driver;
  }
  return t;
}

// Share of pixels off by more than 48 in a channel.
double FarShare(const ZBitmap& a, const ZBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.IsEmpty()) return 1.0;
  int64_t far = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const ZColor p = a.ColorAt(x, y), q = b.ColorAt(x, y);
      if (std::abs(p.R() - q.R()) > 48 || std::abs(p.G() - q.G()) > 48 || std::abs(p.B() - q.B()) > 48) ++far;
    }
  return double(far) / (double(a.Width()) * a.Height());
}

// Starts the program with GPU acceleration on, waits for its painted window and
// returns its threads then; `shot` gets the window's picture, `typed` the picture
// after a search typed in and a second of its caret's blinks.
Threads ShownWindowThreads(bool keepGl, ZBitmap& shot, ZBitmap& typed) {
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  EXPECT_TRUE(kvtest::WriteDemoCatalogue(dir / "server", server.BaseUrl()));
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".glsw." + std::to_string(getpid()) + (keepGl ? "k" : ""));
  kvtest::WriteHomePluginFolders(home, "GPUEnabled=\"1\" ");
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", std::getenv("DISPLAY"));
  if (keepGl) env.emplace_back("KV_GL_SOFTWARE", "1");
  kvtest::ProgramChild kiverno(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string png = dir / "window.png";
  Threads threads;
  if (kvtest::RunProgram({kvtool, "xshot", "--title", "Kiverno", "--timeout", "60", png}, dir / "xshot.txt") == 0) {
    threads = ThreadsOf(kiverno.Pid());
    threads.driverMapped = DriverMapped(kiverno.Pid());
    shot.LoadPngFile(ZString::FromUtf8(png.c_str()));
    const std::string typedPng = dir / "typed.png";
    EXPECT_EQ(kvtest::RunProgram({kvtool, "xclick", "--title", "Kiverno", "Kiverno/Search"}, dir / "said.txt"), 0);
    EXPECT_EQ(kvtest::RunProgram({kvtool, "xtype", "--title", "Kiverno", "Ostr"}, dir / "said.txt"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(kvtest::RunProgram({kvtool, "xshot", "--title", "Kiverno", "--timeout", "60", typedPng},
                                 dir / "xshot.txt"),
              0);
    typed.LoadPngFile(ZString::FromUtf8(typedPng.c_str()));
  } else {
    ADD_FAILURE() << "the window did not show";
  }
  EXPECT_EQ(kvtest::RunProgram({kvtool, "xshot", "--title", "Kiverno", "--close", "--timeout", "60", png},
                               dir / "xshot.txt"),
            0);
  const kvtest::ChildResult result = kiverno.Wait();
  EXPECT_TRUE(result.exited && result.exitCode == 0) << result.output;
  return threads;
}

TEST(SoftwareGlOnX, TheProgramPaintsByCpuWhereGlRendersInSoftwareAndRunsNoDriverThreads) {
  if (std::getenv("DISPLAY") == nullptr) {
    if (std::getenv("KV_X11_REQUIRED") != nullptr) FAIL() << "KV_X11_REQUIRED is set but there is no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  ZBitmap kept, chosen, keptTyped, chosenTyped;
  const Threads gl = ShownWindowThreads(true, kept, keptTyped);
  ASSERT_GT(gl.driver, 0) << "the GL drawer kept on Xvfb's llvmpipe runs its threads";
  EXPECT_FALSE(gl.driverMapped.empty());
  const Threads cpu = ShownWindowThreads(false, chosen, chosenTyped);
  EXPECT_EQ(cpu.driver, 0);
  EXPECT_EQ(cpu.driverMapped, "");
  EXPECT_LT(cpu.all, gl.all - gl.driver + 1);
  // Both drawers show the same page.
  kvtest::ExpectNearGolden(chosen, "manager", "main_window");
  kvtest::ExpectNearGolden(kept, "manager", "main_window");
  // The search's paints, shown part by part through GL, leave the page the CPU shows.
  EXPECT_LE(FarShare(keptTyped, chosenTyped), 0.002);
}

}  // namespace

// The real program's window during a download on an X display of its own (Xvfb): a
// plug-in with a 256 MiB data package from the tests' HTTPS server, installed by
// clicks (`kvtool xclick`, the tile and INSTALL / CHANGE) until the closing box shows,
// with "GPU acceleration" on and off, and on with the GL drawer kept on a software
// renderer (KV_GL_SOFTWARE=1: the program otherwise paints by CPU there); against the silent run of the same installation
// (`/silent Ostrix`) into a fresh HOME of its own. The window's CPU time is read from
// /proc from the click on INSTALL / CHANGE to the box, the silent run's from its
// rusage (its start-up included). The ratios are of wall time; the lines after them
// give the CPU times, their ratio (silent / window) and what the window adds to the
// silent run's CPU as a share of one core over its own wall time (goal: at most 0.2).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_ratio.h"
#include "bench/own_display.h"
#include "manager/engine/self_update.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kvbench::kBin;
using kvbench::Since;

struct Setup {
  kvtest::TempDir dir;
  std::unique_ptr<kvtest::HttpsServer> server;
  int round = 0;
  Setup() {
    fs::create_directories(dir / "server");
    server = std::make_unique<kvtest::HttpsServer>(dir / "server");
    dir.Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\nbulk Ostrix 256\n");
    if (kvtest::RunProgram({kBin + "/tools/kvtool", "catalogue", dir / "catalogue.txt", dir / "server", "--server",
                            server->BaseUrl()}) != 0)
      std::abort();
    dir.Write("server/KIVERNODATABASE.xml",
              std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                  kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
  }
  // A fresh HOME with the plug-in folders inside it; its environment.
  kvtest::EnvList Home(bool gpu, std::string& home) {
    home = dir / ("home" + std::to_string(++round));
    kvtest::EnvList env = kvtest::HomeEnv(home, ".download." + std::to_string(getpid()) + "." + std::to_string(round));
    const std::string rel = "home" + std::to_string(round);
    dir.Write(rel + "/data/Vantrosk/Downloader/SettingsPackage.xml",
              "<KivernoPackagesSettings GPUEnabled=\"" + std::string(gpu ? "1" : "0") + "\" VST64PluginsPath=\"" +
                  home + "/.vst\" VST3CustomPath=\"" + home + "/.vst3\" CLAPCustomPath=\"" + home + "/.clap\"/>");
    env.emplace_back("KIVERNO_WEB_ADDRESS", server->BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server->CaFile());
    return env;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The runs: GPU acceleration off, on, on with the GL drawer kept.
enum Mode { kOff, kOn, kGlKept };
const char* const kModeNames[3] = {"off", "on", "on, GL kept"};

// CPU and wall seconds of each round: [mode][0] the window's, [mode][1] the silent run's.
std::vector<double> g_cpu[3][2], g_wall[3][2];

void WindowRun(benchmark::State& state) {
  const int mode = int(state.range(0));
  const bool gpu = mode != kOff;
  Setup& s = Shared();
  kvbench::OwnDisplay display;
  if (display.name.empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  setenv("DISPLAY", display.name.c_str(), 1);
  for (auto _ : state) {
    std::string home;
    kvtest::EnvList env = s.Home(gpu, home);
    env.emplace_back("DISPLAY", display.name);
    if (mode == kGlKept) env.emplace_back("KV_GL_SOFTWARE", "1");
    kvtest::ProgramChild kiverno(kBin + "/app/main/kiverno_testable", {}, env, s.dir / "window_out.txt");
    auto tool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), kBin + "/tools/kvtool");
      return kvtest::RunProgram(args, s.dir / "kvtool.txt") == 0;
    };
    if (!tool({"xshot", "--title", "Kiverno", "--timeout", "60", s.dir / "shot.png"}) ||
        !tool({"xclick", "--title", "Kiverno", "Kiverno/Ostrix"})) {
      state.SkipWithError("the window did not show its tile");
      return;
    }
    const double cpu = kvbench::CpuSeconds(kiverno.Pid());
    const auto start = std::chrono::steady_clock::now();
    const bool done = tool({"xclick", "--title", "Kiverno", "Kiverno/INSTALL / CHANGE"}) &&
                      tool({"xwait", "--title", "Information", "--timeout", "300", "Info"});
    const double wall = Since(start);
    g_cpu[mode][0].push_back(kvbench::CpuSeconds(kiverno.Pid()) - cpu);
    g_wall[mode][0].push_back(wall);
    state.SetIterationTime(wall);
    tool({"xclick", "--title", "Information", "--text", "Close", "Button0"});
    tool({"xshot", "--title", "Kiverno", "--close", "--timeout", "30", s.dir / "shot.png"});
    kiverno.Wait();
    if (!done || !fs::exists(home + "/data/Vantrosk/Ostrix/Bulk.bin")) state.SkipWithError("nothing was installed");
    fs::remove_all(home);
  }
}

void SilentRun(benchmark::State& state) {
  const int mode = int(state.range(0));
  const bool gpu = mode != kOff;
  Setup& s = Shared();
  for (auto _ : state) {
    std::string home;
    const kvtest::EnvList env = s.Home(gpu, home);
    const double cpu = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const kvtest::ChildResult r =
        kvtest::RunProgram(kBin + "/app/main/kiverno_testable", {"/silent", "Ostrix"}, env, s.dir / "silent_out.txt");
    const double wall = Since(start);
    g_cpu[mode][1].push_back(ChildrenCpuSeconds() - cpu);
    g_wall[mode][1].push_back(wall);
    state.SetIterationTime(wall);
    if (r.exitCode != 0 || !fs::exists(home + "/data/Vantrosk/Ostrix/Bulk.bin"))
      state.SkipWithError("the silent run installed nothing");
    fs::remove_all(home);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  for (int mode : {kOn, kGlKept, kOff}) {
    const std::string name =
        std::string("BM_Download256MiBGpu") + (mode == kOn ? "On" : mode == kGlKept ? "OnGlKept" : "Off");
    benchmark::RegisterBenchmark((name + "/kv").c_str(), WindowRun)
        ->Arg(mode)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), SilentRun)
        ->Arg(mode)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  const int result = kvbench::RunWithRatios(argc, argv);
  for (int mode : {kOn, kGlKept, kOff}) {
    const size_t n = std::min(g_cpu[mode][0].size(), g_cpu[mode][1].size());
    if (n == 0) continue;
    std::vector<double> ratios, added;
    for (size_t i = 0; i < n; ++i) {
      if (g_cpu[mode][0][i] > 0) ratios.push_back(g_cpu[mode][1][i] / g_cpu[mode][0][i]);
      added.push_back((g_cpu[mode][0][i] - g_cpu[mode][1][i]) / g_wall[mode][0][i]);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(added.begin(), added.end());
    std::printf("GPU acceleration %s, medians of %zu: window %.2f s CPU over %.2f s, silent run %.2f s CPU over %.2f s; "
                "CPU ratio (silent / window) min %.2f median %.2f; the window adds %.2f (min) %.2f (median) of a "
                "core, goal 0.2 / that = %.2f (median)\n",
                kModeNames[mode], n, Median(g_cpu[mode][0]), Median(g_wall[mode][0]), Median(g_cpu[mode][1]),
                Median(g_wall[mode][1]), ratios.front(), ratios[ratios.size() / 2], added.front(),
                added[added.size() / 2], added[added.size() / 2] > 0 ? 0.2 / added[added.size() / 2] : 99.0);
  }
  return result;
}

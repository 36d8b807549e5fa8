// The real program's window left idle on an X display of its own (Xvfb): started
// against the demo catalogue on the tests' HTTPS server, shown and painted, then left
// alone for 10 s, with "GPU acceleration" on and off, and again with the plug-in search
// field clicked into so that its caret blinks. On a software GL renderer the program
// paints by CPU; the runs marked "GL kept" make it keep the GL drawer there
// (KV_GL_SOFTWARE=1) to measure that drawer. Prints its CPU time over those 10 s (from
// /proc) as a share of one core and the ratio of the 1 % goal to it (above 1 meets the
// goal), the paints it made meanwhile ("_KV_PAINTED"), and its threads, those of a GL
// driver (llvmpipe, gallium) counted apart.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bench/own_display.h"
#include "bench/own_folders.h"
#include "manager/engine/self_update.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

const std::string kBin = KV_BINARY_DIR;

using kvbench::CpuSeconds;
using kvbench::OwnDisplay;

void CountThreads(pid_t pid, int& all, int& gl) {
  all = gl = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : fs::directory_iterator(tasks)) {
    ++all;
    std::ifstream in(t.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm.rfind("llvmpipe", 0) == 0 || comm.rfind("gallium", 0) == 0 || comm.rfind("softpipe", 0) == 0) ++gl;
  }
}

long PaintCount(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long count = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_KV_PAINTED", False), 0, 1, False, XA_CARDINAL, &type, &format, &n,
                         &after, &data) == Success &&
      data) {
    if (n == 1) count = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return count;
}

Window FindPainted(Display* d) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::string(name) == "Kiverno" && PaintCount(d, children[i]) >= 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

struct Idle {
  double wall = 0, cpu = 0;  // seconds left alone, share of a core
  long paints = 0;
  int threads = 0, glThreads = 0;
};

// One program started, left alone for 10 s and closed; the reason when it could not be.
const char* MeasureIdle(bool gpu, bool caret, bool keepGl, Idle& idle) {
  OwnDisplay display;
  if (display.name.empty()) return "no Xvfb";
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  if (kvtest::RunProgram({kBin + "/tools/kvtool", "catalogue", std::string(KV_SOURCE_DIR) + "/tools/demo/catalogue.txt",
                          dir / "server", "--server", server.BaseUrl()}) != 0)
    return "kvtool catalogue failed";
  dir.Write("server/KIVERNODATABASE.xml",
            std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".idle." + std::to_string(getpid()));
  dir.Write("home/data/Vantrosk/Downloader/SettingsPackage.xml",
            "<KivernoPackagesSettings GPUEnabled=\"" + std::string(gpu ? "1" : "0") + "\" VST64PluginsPath=\"" + home +
                "/.vst\" VST3CustomPath=\"" + home + "/.vst3\" CLAPCustomPath=\"" + home + "/.clap\"/>");
  env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  env.emplace_back("DISPLAY", display.name);
  if (keepGl) env.emplace_back("KV_GL_SOFTWARE", "1");
  setenv("DISPLAY", display.name.c_str(), 1);
  kvtest::ProgramChild kiverno(kBin + "/app/main/kiverno_testable", {}, env, dir / "out.txt");
  const auto close = [&] {
    kvtest::RunProgram({kBin + "/tools/kvtool", "xshot", "--title", "Kiverno", "--close", "--timeout", "20",
                        dir / "shot.png"});
    kiverno.Wait();
  };
  if (kvtest::RunProgram({kBin + "/tools/kvtool", "xshot", "--title", "Kiverno", "--timeout", "60", dir / "shot.png"}) !=
      0)
    return "the window did not show";
  if (caret && kvtest::RunProgram({kBin + "/tools/kvtool", "xclick", "--title", "Kiverno", "Kiverno/Search"}) != 0) {
    close();
    return "the search field could not be clicked";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Display* d = XOpenDisplay(display.name.c_str());
  const Window w = d ? FindPainted(d) : 0;
  const double before = CpuSeconds(kiverno.Pid());
  const long painted = PaintCount(d, w);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  idle.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  idle.cpu = (CpuSeconds(kiverno.Pid()) - before) / idle.wall;
  idle.paints = PaintCount(d, w) - painted;
  CountThreads(kiverno.Pid(), idle.threads, idle.glThreads);
  if (d) XCloseDisplay(d);
  close();
  return nullptr;
}

void BM_IdleWindow(benchmark::State& state) {
  const bool gpu = state.range(0) != 0;
  const bool caret = state.range(1) != 0;
  const bool keepGl = state.range(2) != 0;
  Idle idle;
  // Everything in the loop: a repetition skipped before it would count no iteration, and
  // Google Benchmark's statistics abort on repetitions of unequal counts.
  for (auto _ : state) {
    if (const char* error = MeasureIdle(gpu, caret, keepGl, idle)) {
      state.SkipWithError(error);
      return;
    }
    state.SetIterationTime(idle.wall);
  }
  state.counters["cpu_percent"] = 100 * idle.cpu;
  state.counters["paints_10s"] = double(idle.paints);
  state.counters["threads"] = idle.threads;
  state.counters["gl_threads"] = idle.glThreads;
  std::printf("idle window%s, GPU acceleration %s%s: %.2f %% of a core, goal 1 %% / that = %.2f, %ld paints in 10 s, "
              "%d threads, %d of a GL driver\n",
              caret ? " (search field's caret blinking)" : "", gpu ? "on" : "off", keepGl ? " (GL kept)" : "",
              100 * idle.cpu, idle.cpu > 0 ? 0.01 / idle.cpu : 99.0, idle.paints, idle.threads, idle.glThreads);
}
BENCHMARK(BM_IdleWindow)
    ->ArgNames({"gpu", "caret", "keep_gl"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::OwnFolders folders;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// A plug-in with a 256 MiB data package installed through the main window on the
// headless backend (its request, its 100 ms tick, the status strip) against the same
// installation by the console host of silent runs, each from the tests' HTTPS server
// into a fresh HOME, one run each. Prints the ratios of wall and of CPU time.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "bench/bench_ratio.h"
#include "core/event.h"
#include "core/lock.h"
#include "data/standard_folders.h"
#include "gui/window/control.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/run/engine_host.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugin_operations.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What both benchmarks share. The server is declared after the folder it serves, so it is
// destroyed first and the folder goes only once nothing serves from it. The round counter numbers
// the homes across both benchmarks, so no two runs get the same one.
struct Setup {
  kvtest::TempDir dir;
  std::unique_ptr<kvtest::HttpsServer> server;
  int round = 0;
};
std::unique_ptr<Setup> g_setup;

// Built on first use, outside any timed span, so the 256 MiB catalogue is generated once and both
// benchmarks install the same files. A failing kvtool aborts the whole run, since there would be
// nothing to install.
Setup& Shared() {
  if (!g_setup) g_setup = [] {
    auto s = std::make_unique<Setup>();
    fs::create_directories(s->dir / "files");
    s->server = std::make_unique<kvtest::HttpsServer>(s->dir / "files");
    InitHttpLibrary();
    s->dir.Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\nbulk Ostrix 256\n");
    if (kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", s->dir / "catalogue.txt",
                            s->dir / "files", "--server", s->server->BaseUrl()}) != 0)
      std::abort();
    // The server names kManagerVersion itself as the available version, so it announces no other
    // version of the manager.
    s->dir.Write("files/KIVERNODATABASE.xml",
                 std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                     kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
    return s;
  }();
  return *g_setup;
}

// A HOME of its own for one run, with the server and its authority in the settings.
struct FreshHome {
  // The variables are set before the standard folders are reset, so that folders looked up
  // afterwards are those of this run. They apply to the whole process and stay until the next home
  // replaces them.
  explicit FreshHome(Setup& s) {
    root = s.dir / ("home" + std::to_string(++s.round));
    for (const char* sub : {"home", "data", "tmp", "machine", "user", "shared"}) fs::create_directories(root + "/" + sub);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("KIVERNO_MACHINE_ROOT", (root + "/machine").c_str(), 1);
    ResetStandardFoldersForTesting();
    run.userDataFolder = ZString::FromUtf8(root + "/user");
    run.productDataFolder = ZString::FromUtf8(root + "/shared");
    const std::string settings = "<KivernoAddonsSettings WebAddress=\"" + s.server->BaseUrl() + "\" CaBundlePath=\"" +
                                 s.server->CaFile() + "\"/>";
    // Write takes paths relative to the shared folder, so its prefix and the slash are cut off:
    // with the folder /tmp/x, the root /tmp/x/home1 becomes home1 and the settings go to
    // home1/user/.
    const std::string user = root.substr(s.dir.str().size() + 1) + "/user/";
    s.dir.Write(user + "Settings.xml", settings);
    // Plug-in folders of the run's own: as root the defaults are the machine's (/usr/local/lib/vst3).
    const std::string plugins = root + "/home/";
    s.dir.Write(user + "SettingsPackage.xml", "<KivernoPackagesSettings VST64PluginsPath=\"" + plugins +
                                                  ".vst\" VST3CustomPath=\"" + plugins + ".vst3\" CLAPCustomPath=\"" +
                                                  plugins + ".clap\"/>");
    ZFile::CreateInsideFolder(run.log.Stream(), run.userDataFolder, ZString("log.txt"));
  }
  // Both the data package's file and the plug-in itself must be there; either one alone does not
  // count as an installation.
  bool Installed() const {
    return fs::exists(root + "/data/Vantrosk/Ostrix/Bulk.bin") && fs::exists(root + "/home/.vst3/Ostrix.vst3");
  }
  // The log lies inside the tree, so it is closed before the tree is removed. Removing it after
  // each run keeps the 256 MiB installations from piling up.
  ~FreshHome() {
    run.log.Close();
    fs::remove_all(root);
  }
  std::string root;
  ZRunContext run;
};

// User plus system time of all threads of this process, without child processes: 1 s and 500000 µs
// give 1.5.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of each round: the window's and the silent run's.
std::vector<double> g_cpu[2];

// Its output function does nothing, so whatever it is given to print is dropped.
ZConsoleQuestions g_quiet([](const ZString&) {});

void BM_Install256MiB_kv(benchmark::State& state) {
  Setup& s = Shared();
  ZSlot<ZQuestions>::Override quiet(g_questionsSlot, &g_quiet);
  ZWindows* windows = ZWindows::AcquireUse();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
  ZNativeWindowSystemCore* ws = windows->WindowSystem();
  ZControl placeholder{ZControl::kPlaceholder};
  for (auto _ : state) {
    FreshHome home(s);
    // Both clocks start once the home is ready, so making folders and settings is not measured.
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
      ManagerWindow window(home.run, &placeholder);
      window.Start();
      window.Frame()->modeless = true;
      window.Frame()->Show();
      ZPackageEngine& engine = window.Engine();
      engine.checked = {false, true, false, false};
      // Assigns every record, so a plug-in selected beforehand is deselected and only Ostrix is
      // installed.
      for (ZPluginRecord* record : window.Model().pluginRecords) record->selected = record->name == ZString("Ostrix");
      window.Operations().OnInstallChangeClicked();
      // This thread has to pump the messages and run the queued events itself while the engine
      // works. The click must have set the run kind by the time it returns, or the loop ends at
      // once. The 1 ms sleep keeps the wait from spinning and bounds how late the end is noticed.
      while (engine.queue.runKind != ZRunKind::kNone) {
        ws->ProcessPendingMessages();
        if (g_mainEventQueue.Count() != 0) g_mainEventQueue.ExecuteAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      window.StopWorker(-1);
    }
    // Read after the block closes, so building and destroying the window count as well.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_cpu[0].push_back(CpuSeconds() - cpu);
    state.SetIterationTime(wall);
    if (!home.Installed()) state.SkipWithError("nothing was installed into the run's folders");
  }
  ZWindows::ReleaseUse();
}

void BM_Install256MiB_peer(benchmark::State& state) {
  Setup& s = Shared();
  ZSlot<ZQuestions>::Override quiet(g_questionsSlot, &g_quiet);
  for (auto _ : state) {
    FreshHome home(s);
    home.run.silentMode = true;
    home.run.cloudLaunch = true;
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
      ZConsoleEngineHost host(home.run);
      ZEngineRequest request;
      request.plugins.Add(ZString("Ostrix"));
      // Atomic because the callback may set it from another thread. It is polled every 1 ms like
      // the window's loop, so both sides notice the end with the same coarseness.
      std::atomic<bool> done{false};
      host.Start(request, [&] { done = true; });
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      host.WaitForEnd(-1);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_cpu[1].push_back(CpuSeconds() - cpu);
    state.SetIterationTime(wall);
    if (!home.Installed()) state.SkipWithError("nothing was installed into the run's folders");
  }
}

// Manual time takes only the span given to SetIterationTime, which leaves out preparing and
// removing the home.
BENCHMARK(BM_Install256MiB_kv)
    ->Name("BM_Install256MiB/kv")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Install256MiB_peer)
    ->Name("BM_Install256MiB/peer")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int result = kvbench::RunWithRatios(argc, argv);
  std::vector<double> ratios;
  // Round i of the window is paired with round i of the silent run. If a filter left one side out,
  // the shorter length is 0 and nothing is printed. A window at 2 s against a silent run at 3 s
  // gives 1.5.
  for (size_t i = 0; i < std::min(g_cpu[0].size(), g_cpu[1].size()); ++i)
    if (g_cpu[0][i] > 0) ratios.push_back(g_cpu[1][i] / g_cpu[0][i]);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty())
    std::printf("CPU time ratio (silent run / window; above 1: the window costs less), min and median of %zu: "
                "%.2f %.2f\n",
                ratios.size(), ratios.front(), ratios[ratios.size() / 2]);
  // Ends the server and deletes its files here instead of during static destruction.
  g_setup.reset();
  return result;
}

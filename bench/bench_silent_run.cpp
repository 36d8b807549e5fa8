// The program's own time for the demo catalogue's installation of Ostrix from the tests'
// HTTPS server, each round into a fresh HOME:
//  - `/silent Ostrix`, exec to exit, against one curl process fetching the same files the
//    run asked the server for, then `tar -x` of the files the run installed and one
//    `sync -f` of their folder (what is left when the program neither waits nor builds
//    anything: the transfers and a durable copy of the result);
//  - the same against nginx over TLS (keep-alive and TCP_NODELAY as it ships), where nginx
//    is installed: the catalogue made again for its address, the same peer against it;
//    and again with a writer the bench starts writing and fsyncing on the same file system;
//  - `/silent` (every plug-in) of a catalogue of 30 plug-ins, each with its data package
//    (32 packages), against the same peer, from the test server and from nginx;
//  - the window on an X display of its own (Xvfb): exec to its first paint, and from the
//    click's delivery to the X server (kvtool's own waits before it are left out) on
//    INSTALL / CHANGE to the painted result box, the latter against the same peer for
//    the files the worker fetches (the packages and their MD5 lists).
// The two sides take turns in every round (--kv_rounds=N); the ratio line gives min and
// median. The window's start has no peer: its times are printed on their own.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_ratio.h"
#include "bench/busy_disk.h"
#include "bench/nginx_peer.h"
#include "bench/own_display.h"
#include "manager/engine/self_update.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

using kvbench::kBin;
using kvbench::Since;
using kvbench::kProgram;

struct Setup {
  kvtest::TempDir dir;
  std::string catalogue;                 // the description kvtool makes the server from
  std::vector<std::string> silentArgs;   // after /silent
  std::string probe;                     // a file every silent run installs, under its HOME
  std::unique_ptr<kvtest::HttpsServer> server;
  int round = 0;
  std::vector<std::string> silentUrls, workerUrls;  // what a run fetched, in order
  std::vector<std::string> installed;                // relative to the HOME
  bool ready = false;
  // nginx serving its own copy of the catalogue (empty base: no nginx).
  std::unique_ptr<kvtest::ProgramChild> nginx;
  std::string nginxBase;
  std::vector<std::string> nginxUrls;

  Setup(const std::string& description, std::vector<std::string> args, std::string installs)
      : silentArgs(std::move(args)), probe(std::move(installs)) {
    catalogue = dir / "catalogue.txt";
    std::ofstream(catalogue) << description;
    fs::create_directories(dir / "server");
    server = std::make_unique<kvtest::HttpsServer>(dir / "server");
    if (kvtest::RunProgram({kBin + "/tools/kvtool", "catalogue", catalogue,
                            dir / "server", "--server", server->BaseUrl()}) != 0)
      return;
    // The manager's own version: no newer installer is offered to the window.
    dir.Write("server/KIVERNODATABASE.xml",
              std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                  kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
    // One run not timed: the files the peer fetches and installs are this run's.
    std::string home;
    server->ClearRequests();
    if (Silent(home).exitCode != 0) return;
    for (const auto& r : server->Requests()) {
      silentUrls.push_back(server->Url(r.path));
      if (r.path.find(".pkgm") != std::string::npos && r.path.find("ConnectionTest") == std::string::npos)
        workerUrls.push_back(server->Url(r.path));
    }
    // What it installed: everything outside the manager's own folder (downloads, settings,
    // log) but the markers of a migration that a new user's run writes.
    for (const auto& e : fs::recursive_directory_iterator(home)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), home).string();
      if (rel.rfind("data/Vantrosk/Downloader/", 0) == 0 || e.path().filename() == "Migrated") continue;
      installed.push_back(rel);
    }
    std::vector<std::string> tar = {"tar", "-cf", dir / "installed.tar", "-C", home};
    tar.insert(tar.end(), installed.begin(), installed.end());
    ready = kvtest::RunProgram(tar) == 0;
    std::printf("%s: the run fetched %zu files (%zu by the worker) and installed %zu\n", probe.c_str(), silentUrls.size(),
                workerUrls.size(), installed.size());
    fs::remove_all(home);
    if (kvtest::HaveProgram("nginx")) StartNginx();
  }

  // nginx with the test server's certificate, one worker, its files in the run's folder.
  void StartNginx() {
    nginxBase = kvbench::StartNginxPeer(dir.path(), catalogue, *server, kBin + "/tools/kvtool", &nginx);
    if (nginxBase.empty()) return;
    const std::string ours = server->BaseUrl();
    for (const std::string& u : silentUrls) nginxUrls.push_back(nginxBase + u.substr(ours.size()));
    std::printf("nginx serves the catalogue at %s\n", nginxBase.c_str());
  }

  // A fresh HOME with the plug-in folders inside it, as the demo makes it.
  kvtest::EnvList Home(std::string& home) {
    home = dir / ("home" + std::to_string(++round));
    kvtest::EnvList env = kvtest::HomeEnv(home, ".silentbench." + std::to_string(getpid()) + "." + std::to_string(round));
    dir.Write("home" + std::to_string(round) + "/data/Vantrosk/Downloader/SettingsPackage.xml",
              "<KivernoPackagesSettings VST64PluginsPath=\"" + home + "/.vst\" VST3CustomPath=\"" + home +
                  "/.vst3\" CLAPCustomPath=\"" + home + "/.clap\"/>");
    env.emplace_back("KIVERNO_WEB_ADDRESS", server->BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server->CaFile());
    return env;
  }

  kvtest::ChildResult Silent(std::string& home, const std::string& base = std::string()) {
    kvtest::EnvList env = Home(home);
    if (!base.empty())
      for (auto& [name, value] : env)
        if (name == "KIVERNO_WEB_ADDRESS") value = base;
    std::vector<std::string> args = {"/silent"};
    args.insert(args.end(), silentArgs.begin(), silentArgs.end());
    return kvtest::RunProgram(kProgram, args, env, dir / "silent_out.txt");
  }

  // One curl process for the files, then the installed files extracted and synced, into
  // out (the caller removes it once its clock has stopped, as it does the program's HOME).
  // With md5sum, the peer checks what it fetched as the run checks its packages (the
  // work of equal weight); without, it does less than the run must.
  bool Peer(const std::vector<std::string>& urls, std::string& out, bool md5sum = false) {
    out = dir / ("peer" + std::to_string(++round));
    fs::create_directories(out + "/files");
    fs::create_directories(out + "/installed");
    std::vector<std::string> curl = {"curl", "-s", "-f", "--cacert", server->CaFile()};
    for (size_t i = 0; i < urls.size(); ++i) {
      curl.push_back("-o");
      curl.push_back(out + "/files/" + std::to_string(i));
      curl.push_back(urls[i]);
    }
    bool ok = kvtest::RunProgram(curl) == 0;
    if (ok && md5sum) {
      std::vector<std::string> sum = {"md5sum"};
      for (size_t i = 0; i < urls.size(); ++i) sum.push_back(out + "/files/" + std::to_string(i));
      ok = kvtest::RunProgram(sum, out + "/md5sum.txt") == 0;
    }
    ok = ok && kvtest::RunProgram({"tar", "-xf", dir / "installed.tar", "-C", out + "/installed"}) == 0;
    // One syncfs of the file system the files are on: `sync -f` makes one per argument.
    ok = ok && kvtest::RunProgram({"sync", "-f", out + "/installed"}) == 0;
    return ok;
  }
};

std::string DemoCatalogue() {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/tools/demo/catalogue.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Setup& Shared() {
  static Setup setup(DemoCatalogue(), {"Ostrix"}, "data/Vantrosk/Ostrix/Impulses.bin");
  return setup;
}

std::string Many(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Many%02d", i);
  return name;
}

// Thirty plug-ins, each with a data package, and the binaries and the kernel: 32 packages.
Setup& Shared30() {
  static Setup setup(
      [] {
        std::string text = "binaries 18.01.00\nkernel avx2\n";
        for (int i = 1; i <= 30; ++i) text += "plugin " + Many(i) + "\ndata " + Many(i) + " 1.0.0\n";
        return text;
      }(),
      {}, "data/Vantrosk/" + Many(30) + "/Impulses.bin");
  return setup;
}

enum class Peer { kTestServer, kNginx, kNginxBusyDisk };
enum class Catalogue { kOstrix, kThirty };

// Skips the case, with the reason, when its server or its writer is missing.
bool Ready(benchmark::State& state, const Setup& s, Peer peer) {
  if (!s.ready) state.SkipWithError("no demo server");
  else if (peer != Peer::kTestServer && s.nginxBase.empty()) state.SkipWithError("no nginx");
  return !state.error_occurred();
}

std::unique_ptr<kvbench::BusyDisk> Writer(benchmark::State& state, Peer peer) {
  if (peer != Peer::kNginxBusyDisk) return nullptr;
  auto writer = std::make_unique<kvbench::BusyDisk>(Shared().dir / "busy.bin");
  if (!writer->Running()) state.SkipWithError("the competing writer could not write");
  return writer;
}

void SilentRun(benchmark::State& state, Peer peer, Catalogue c) {
  Setup& s = c == Catalogue::kOstrix ? Shared() : Shared30();
  if (!Ready(state, s, peer)) return;
  const auto writer = Writer(state, peer);
  const bool nginx = peer != Peer::kTestServer;
  for (auto _ : state) {
    std::string home;
    const auto start = std::chrono::steady_clock::now();
    const kvtest::ChildResult r = s.Silent(home, nginx ? s.nginxBase : std::string());
    state.SetIterationTime(Since(start));
    if (r.exitCode != 0 || !fs::exists(home + "/" + s.probe))
      state.SkipWithError("the silent run installed nothing");
    fs::remove_all(home);
  }
}

void SilentPeer(benchmark::State& state, Peer peer, Catalogue c, bool md5sum) {
  Setup& s = c == Catalogue::kOstrix ? Shared() : Shared30();
  if (!Ready(state, s, peer)) return;
  const auto writer = Writer(state, peer);
  const bool nginx = peer != Peer::kTestServer;
  for (auto _ : state) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s.Peer(nginx ? s.nginxUrls : s.silentUrls, out, md5sum);
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("curl, tar or sync failed");
    fs::remove_all(out);
  }
}

// ---- the window ---------------------------------------------------------------------------

long Cardinal(Display* d, Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    if (n == 1) value = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return value;
}

// A top-level window of that title that has painted at least once.
bool Painted(Display* d, const char* title) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
  bool found = false;
  const Atom painted = XInternAtom(d, "_KV_PAINTED", False);
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      found = std::string(name) == title && Cardinal(d, children[i], painted) >= 1;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

bool WaitPainted(Display* d, const char* title, double timeoutS) {
  const auto start = std::chrono::steady_clock::now();
  while (!Painted(d, title)) {
    if (Since(start) > timeoutS) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<double> g_windowStart;

void BM_WindowInstall_kv(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ready) return state.SkipWithError("no demo server");
  kvbench::OwnDisplay display;
  if (display.name.empty()) return state.SkipWithError("no Xvfb");
  // Windows come and go between the listing and the look at them.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(display.name.c_str());
  if (!d) return state.SkipWithError("cannot open the display");
  setenv("DISPLAY", display.name.c_str(), 1);  // kvtool's
  // The silent runs are console runs: a display named but gone would cost them its retries.
  struct Leave {
    Display* d;
    ~Leave() {
      XCloseDisplay(d);
      unsetenv("DISPLAY");
    }
  } leave{d};
  for (auto _ : state) {
    std::string home;
    kvtest::EnvList env = s.Home(home);
    env.emplace_back("DISPLAY", display.name);
    auto tool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), kBin + "/tools/kvtool");
      return kvtest::RunProgram(args, s.dir / "kvtool.txt") == 0;
    };
    const auto exec = std::chrono::steady_clock::now();
    kvtest::ProgramChild kiverno(kProgram, {}, env, s.dir / "window_out.txt");
    if (!WaitPainted(d, "Kiverno", 60)) return state.SkipWithError("the window did not paint");
    g_windowStart.push_back(Since(exec));
    if (!tool({"xclick", "--title", "Kiverno", "Kiverno/KivernoTabs/KivernoTabs/Plugins"}) ||
        !tool({"xclick", "--title", "Kiverno", "Kiverno/Ostrix"}))
      return state.SkipWithError("the window did not show its tile");
    // The click runs beside the wait, so that the box's paint is seen when it comes.
    const std::string clickOut = s.dir / "xclick.txt";
    bool done = false;
    std::chrono::steady_clock::time_point boxPainted;
    {
      kvtest::ProgramChild click(kBin + "/tools/kvtool",
                                 {"xclick", "--title", "Kiverno", "--delivered", "Kiverno/INSTALL / CHANGE"},
                                 {{"DISPLAY", display.name}}, clickOut);
      done = WaitPainted(d, "Information", 120);
      boxPainted = std::chrono::steady_clock::now();
      done = click.Wait().exitCode == 0 && done;
    }
    long long delivered = 0;
    std::string said;
    std::ifstream(clickOut) >> said >> delivered;
    if (delivered <= 0) return state.SkipWithError("kvtool did not say when the click was delivered");
    const auto start = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(delivered));
    state.SetIterationTime(std::chrono::duration<double>(boxPainted - start).count());
    tool({"xclick", "--title", "Information", "--text", "Close", "Button0"});
    tool({"xclick", "--title", "Kiverno", "--text", "Close", "Kiverno/Close"});
    kiverno.Wait();
    if (!done || !fs::exists(home + "/data/Vantrosk/Ostrix/Impulses.bin"))
      state.SkipWithError("the window installed nothing");
    fs::remove_all(home);
  }
}

void BM_WindowInstall_peer(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ready) return state.SkipWithError("no demo server");
  for (auto _ : state) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s.Peer(s.workerUrls, out);
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("curl, tar or sync failed");
    fs::remove_all(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  struct Row {
    const char* name;
    Peer peer;
    Catalogue catalogue;
    bool md5sum = false;  // the peer of equal work
  };
  for (const Row& row : {Row{"BM_SilentRun", Peer::kTestServer, Catalogue::kOstrix},
                         Row{"BM_SilentRunNginx", Peer::kNginx, Catalogue::kOstrix},
                         Row{"BM_SilentRunNginxMd5sum", Peer::kNginx, Catalogue::kOstrix, true},
                         Row{"BM_SilentRunNginxBusyDisk", Peer::kNginxBusyDisk, Catalogue::kOstrix},
                         Row{"BM_SilentRun30Plugins", Peer::kTestServer, Catalogue::kThirty},
                         Row{"BM_SilentRun30PluginsNginx", Peer::kNginx, Catalogue::kThirty},
                         Row{"BM_SilentRun30PluginsNginxMd5sum", Peer::kNginx, Catalogue::kThirty, true},
                         Row{"BM_SilentRun30PluginsNginxBusyDiskMd5sum", Peer::kNginxBusyDisk, Catalogue::kThirty,
                             true}}) {
    benchmark::RegisterBenchmark((std::string(row.name) + "/kv").c_str(), SilentRun, row.peer, row.catalogue)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(row.name) + "/peer").c_str(), SilentPeer, row.peer, row.catalogue,
                                 row.md5sum)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  for (auto [name, fn] : {std::pair{"BM_WindowInstall/kv", &BM_WindowInstall_kv},
                          {"BM_WindowInstall/peer", &BM_WindowInstall_peer}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  const int result = kvbench::RunWithRatios(argc, argv);
  if (!g_windowStart.empty()) {
    std::vector<double> v = g_windowStart;
    std::printf("the window, exec to its first paint: first %.0f ms", v.front() * 1e3);
    if (v.size() > 1) {
      v.erase(v.begin());
      std::sort(v.begin(), v.end());
      std::printf(", then min %.0f median %.0f max %.0f ms", v.front() * 1e3, v[v.size() / 2] * 1e3, v.back() * 1e3);
    }
    std::printf("\n");
  }
  std::fflush(stdout);  // before the server's teardown forks
  return result;
}

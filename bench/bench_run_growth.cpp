// How a silent run's cost grows with its packages, and what a run with nothing to do
// costs, each against a peer doing the same work, from nginx over TLS where it is
// installed (else from the tests' HTTPS server):
//  - `/silent` of every plug-in of a catalogue of N plug-ins, each with its data package
//    (N + 1 packages), into a fresh HOME, against one curl process fetching the files the
//    run fetched, `tar -x` of what it installed and one `sync -f`;
//  - the same `/silent` again in a HOME where all of it is installed and current, against
//    `curl --version` and one GET of the catalogue (the least a run that asks the server
//    anything does), and against the peer of equal work: one curl process making the
//    requests that run made and `md5sum` of the packages it checks, and against that curl
//    process alone (the requests' floor);
//  - `kvtool offline-create` from that HOME into a fresh folder, against `md5sum` of the
//    packages it checks, `cp -r` of the folder it makes and one `sync -f`; and
//    `kvtool offline-load` of that folder into a fresh HOME, against `cp -r` of the folder
//    and one `sync -f` (each side's folders removed outside the clock).
// Beside the times, one run of each kind under strace (not timed) gives its syncs, the
// bytes it wrote to files and the folder entries it read, to show that they grow linearly
// with the packages; one offline-create and one offline-load give their syncs. --kv_plugins=1,100,1000 chooses the series (default 1,100).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_ratio.h"
#include "bench/nginx_peer.h"
#include "manager/engine/self_update.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kvbench::kBin;
using kvbench::Since;
using kvbench::kProgram;

// What strace saw of one run: its syncs, the bytes it wrote to files (not to sockets,
// pipes or the terminal) and the folder entries it read.
struct Traced {
  long syncs = 0, bytes = 0, entries = 0, readlinks = 0;
  bool ok = false;
  std::map<std::string, long> byFile;  // bytes by file name, temporaries under their target's
  std::map<std::string, long> byFolder;  // entries read by folder
};

Traced Trace(const std::string& trace) {
  Traced t;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.rfind("= ");
    const long result = eq == std::string::npos ? -1 : std::atol(line.c_str() + eq + 2);
    if (line.find("readlink") != std::string::npos && line.find("readlink") < line.find('(')) {
      ++t.readlinks;
    } else if (line.find("sync") != std::string::npos && line.find("sync") < line.find('(')) {
      ++t.syncs;
    } else if (line.find("getdents64(") != std::string::npos) {
      const size_t at = line.find("/* ");
      if (at != std::string::npos) {
        const long n = std::atol(line.c_str() + at + 3);
        t.entries += n;
        const size_t open = line.find('<');
        if (open != std::string::npos) t.byFolder[line.substr(open + 1, line.find('>', open) - open - 1)] += n;
      }
    } else if (line.find("write") != std::string::npos && line.find("write") < line.find('(')) {
      // -y names the descriptor: "write(5</path/to/file>, ...": a file of a folder.
      const size_t open = line.find('<');
      if (open != std::string::npos && line.compare(open, 2, "</") == 0 && line.compare(open, 6, "</dev/") != 0 &&
          result > 0) {
        t.bytes += result;
        std::string name = line.substr(open + 1, line.find('>', open) - open - 1);
        name = fs::path(name).filename().string();
        const size_t temp = name.find(".kvnnew");
        if (temp != std::string::npos) name.erase(temp);
        t.byFile[name] += result;
      }
    }
  }
  t.ok = true;
  return t;
}

struct Series {
  int plugins;
  kvtest::TempDir dir;
  std::string catalogue;
  std::unique_ptr<kvtest::HttpsServer> server;
  std::unique_ptr<kvtest::ProgramChild> nginx;
  std::string base;                  // the server the rows use
  std::vector<std::string> urls;     // what a fresh run fetched, from base
  std::string installedHome;         // a HOME where everything is installed
  int round = 0;
  bool ready = false;
  Traced freshTrace, againTrace;
  std::vector<std::string> againUrls;   // what a run with nothing to do fetched, from base
  std::vector<std::string> packages;    // the package files of the installed HOME
  std::string offline;                  // offline data made from it, untimed
  std::string createHome;               // a copy of it that offline-create works in

  explicit Series(int n) : plugins(n) {
    std::string text = "binaries 18.01.00\nkernel avx2\n";
    char name[16];
    for (int i = 1; i <= n; ++i) {
      std::snprintf(name, sizeof name, "Grow%04d", i);
      text += std::string("plugin ") + name + "\ndata " + name + " 1.0.0\n";
    }
    catalogue = dir / "catalogue.txt";
    std::ofstream(catalogue) << text;
    fs::create_directories(dir / "server");
    server = std::make_unique<kvtest::HttpsServer>(dir / "server");
    if (kvtest::RunProgram({kBin + "/tools/kvtool", "catalogue", catalogue, dir / "server", "--server",
                            server->BaseUrl()}) != 0)
      return;
    dir.Write("server/KIVERNODATABASE.xml",
              std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                  kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
    // One run not timed, from the test server, which logs them: what the peer fetches and
    // installs, and the installed HOME.
    base = server->BaseUrl();
    std::string home;
    server->ClearRequests();
    if (Silent(home, false).exitCode != 0) return;
    std::vector<std::string> installed;
    for (const auto& e : fs::recursive_directory_iterator(home)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), home).string();
      if (rel.rfind("data/Vantrosk/Downloader/", 0) == 0 || e.path().filename() == "Migrated") continue;
      installed.push_back(rel);
    }
    std::vector<std::string> tar = {"tar", "-cf", dir / "installed.tar", "-C", home};
    tar.insert(tar.end(), installed.begin(), installed.end());
    if (kvtest::RunProgram(tar) != 0) return;
    installedHome = home;
    const std::vector<kvtest::HttpsServer::Request> requests = server->Requests();
    if (kvtest::HaveProgram("nginx")) StartNginx();
    // nginx serves the same tree: the run's requests again, from its address.
    for (const auto& r : requests) urls.push_back(base + server->Url(r.path).substr(server->BaseUrl().size()));
    // A run with nothing to do from the test server, which logs its requests, and then the
    // installed HOME's run from the rows' server, untimed: its lists are that server's.
    {
      const std::string rows = base;
      base = server->BaseUrl();
      server->ClearRequests();
      if (Silent(installedHome, true).exitCode != 0) return;
      base = rows;
      for (const auto& r : server->Requests())
        againUrls.push_back(base + server->Url(r.path).substr(server->BaseUrl().size()));
    }
    if (Silent(installedHome, true).exitCode != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(installedHome + "/data/Vantrosk/Downloader"))
      if (e.is_regular_file() && e.path().extension() == ".pkgm") packages.push_back(e.path().string());
    offline = dir / "offline";
    // The offline data are made from a copy: the tool keeps its records in the HOME.
    createHome = dir / "create-home";
    if (kvtest::RunProgram({"cp", "-a", installedHome, createHome}) != 0) return;
    const std::string strace = "/usr/bin/strace";
    const bool tracing = fs::exists(strace);
    const long createSyncs = OfflineTool({"offline-create", offline}, createHome, tracing);
    std::string away = dir / "away";
    const long loadSyncs = OfflineTool({"offline-load", offline}, away, tracing);
    fs::remove_all(away);
    if (createSyncs < 0 || loadSyncs < 0) return;
    // The traced runs, untimed: a fresh one and one with nothing to do.
    if (tracing) {
      std::string traced;
      Home(traced);
      if (TracedRun(traced, dir / "fresh.trace")) freshTrace = Trace(dir / "fresh.trace");
      if (TracedRun(traced, dir / "again.trace")) againTrace = Trace(dir / "again.trace");
      fs::remove_all(traced);
    }
    ready = true;
    std::printf("%d plug-ins: %zu files fetched, %zu installed; from %s\n", n, urls.size(), installed.size(),
                base == server->BaseUrl() ? "the test server" : "nginx");
    auto say = [&](const char* what, const Traced& t) {
      if (!t.ok) return;
      std::printf("  %s: %ld syncs, %ld bytes written to files, %ld folder entries read, %ld readlink; most written:",
                  what, t.syncs, t.bytes, t.entries, t.readlinks);
      std::vector<std::pair<long, std::string>> top;
      for (const auto& [name, n] : t.byFile) top.emplace_back(n, name);
      std::sort(top.rbegin(), top.rend());
      for (size_t i = 0; i < top.size() && i < 4; ++i) std::printf(" %s %ld", top[i].second.c_str(), top[i].first);
      std::vector<std::pair<long, std::string>> folders;
      for (const auto& [name, n] : t.byFolder) folders.emplace_back(n, fs::relative(name, dir.str()).string());
      std::sort(folders.rbegin(), folders.rend());
      std::printf("; most entries read:");
      for (size_t i = 0; i < folders.size() && i < 3; ++i)
        std::printf(" %s %ld", folders[i].second.c_str(), folders[i].first);
      std::printf("\n");
    };
    say("fresh run", freshTrace);
    say("run with nothing to do", againTrace);
    if (tracing)
      std::printf("  offline-create: %ld syncs; offline-load: %ld syncs; the run with nothing to do fetched %zu files "
                  "and checks %zu packages\n",
                  createSyncs, loadSyncs, againUrls.size(), packages.size());
  }

  // kvtool with the command in that HOME (strace counting its syncs when asked); its
  // syncs, 0 untraced, -1 when it failed.
  long OfflineTool(const std::vector<std::string>& command, const std::string& home, bool traced) {
    std::vector<std::string> args;
    const std::string trace = dir / "offline.trace";
    if (traced) args = {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs,sync"};
    args.push_back(kBin + "/tools/kvtool");
    args.insert(args.end(), command.begin(), command.end());
    const kvtest::ChildResult r =
        kvtest::RunProgram(traced ? std::string("/usr/bin/strace") : args.front(),
                           traced ? args : std::vector<std::string>(args.begin() + 1, args.end()), Env(home),
                           dir / "offline_out.txt");
    if (r.exitCode != 0) {
      std::printf("  kvtool %s ended with %d: %s\n", command.front().c_str(), r.exitCode, r.output.c_str());
      return -1;
    }
    if (!traced) return 0;
    long syncs = 0;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) syncs += line.find("sync") != std::string::npos;
    return syncs;
  }

  // One curl process for the requests of a run with nothing to do, and md5sum of the
  // packages it checks (without md5sum: the requests alone, the floor of a run that makes
  // them one after another).
  bool EqualNothingPeer(bool hash = true) {
    std::vector<std::string> curl = {"curl", "-s", "-f", "--cacert", server->CaFile()};
    for (const std::string& u : againUrls) {
      curl.push_back("-o");
      curl.push_back("/dev/null");
      curl.push_back(u);
    }
    std::vector<std::string> sum = {"md5sum"};
    sum.insert(sum.end(), packages.begin(), packages.end());
    return kvtest::RunProgram(curl) == 0 && (!hash || kvtest::RunProgram(sum) == 0);
  }

  void StartNginx() {
    const std::string url = kvbench::StartNginxPeer(dir.path(), catalogue, *server, kBin + "/tools/kvtool", &nginx);
    if (!url.empty()) base = url;
  }

  kvtest::EnvList Env(const std::string& home) const {
    kvtest::EnvList env = kvtest::HomeEnv(home, ".growbench." + std::to_string(getpid()) + "." + std::to_string(round));
    env.emplace_back("KIVERNO_WEB_ADDRESS", base);
    env.emplace_back("KIVERNO_CA_BUNDLE", server->CaFile());
    return env;
  }

  // A fresh HOME with the plug-in folders inside it.
  void Home(std::string& home) {
    home = dir / ("home" + std::to_string(++round));
    dir.Write("home" + std::to_string(round) + "/data/Vantrosk/Downloader/SettingsPackage.xml",
              "<KivernoPackagesSettings VST64PluginsPath=\"" + home + "/.vst\" VST3CustomPath=\"" + home +
                  "/.vst3\" CLAPCustomPath=\"" + home + "/.clap\"/>");
  }

  kvtest::ChildResult Silent(std::string& home, bool again) {
    if (!again) Home(home);
    return kvtest::RunProgram(kProgram, {"/silent"}, Env(home), dir / "silent_out.txt");
  }

  bool TracedRun(const std::string& home, const std::string& trace) {
    kvtest::EnvList env = Env(home);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    const kvtest::ChildResult r = kvtest::RunProgram(
        "/usr/bin/strace",
        {"-f", "-qq", "-y", "-o", trace, "-e",
         "trace=write,pwrite64,writev,pwritev,pwritev2,getdents64,fsync,fdatasync,syncfs,sync,readlink,readlinkat",
         kProgram, "/silent"},
        env, dir / "traced_out.txt");
    if (r.exitCode != 0)
      std::printf("  the traced run ended with %d: %s\n", r.exitCode,
                  r.output.substr(r.output.size() > 600 ? r.output.size() - 600 : 0).c_str());
    return r.exitCode == 0;
  }

  // curl for the files, `tar -x` of the installed files and one `sync -f`, into out.
  bool Peer(std::string& out) {
    out = dir / ("peer" + std::to_string(++round));
    fs::create_directories(out + "/files");
    fs::create_directories(out + "/installed");
    std::vector<std::string> curl = {"curl", "-s", "-f", "--cacert", server->CaFile()};
    for (size_t i = 0; i < urls.size(); ++i) {
      curl.push_back("-o");
      curl.push_back(out + "/files/" + std::to_string(i));
      curl.push_back(urls[i]);
    }
    return kvtest::RunProgram(curl) == 0 &&
           kvtest::RunProgram({"tar", "-xf", dir / "installed.tar", "-C", out + "/installed"}) == 0 &&
           kvtest::RunProgram({"sync", "-f", out + "/installed"}) == 0;
  }

  // `curl --version` and one GET of the catalogue.
  bool NothingPeer() {
    return kvtest::RunProgram({"curl", "--version"}) == 0 &&
           kvtest::RunProgram({"curl", "-s", "-f", "-o", "/dev/null", "--cacert", server->CaFile(),
                               base + "/download/ZINSTALLERDATABASE.xml"}) == 0;
  }
};

std::map<int, std::unique_ptr<Series>>& AllSeries() {
  static std::map<int, std::unique_ptr<Series>> all;
  return all;
}

Series& Of(int n) {
  auto& s = AllSeries()[n];
  if (!s) s = std::make_unique<Series>(n);
  return *s;
}

void Fresh_kv(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    std::string home;
    const auto start = std::chrono::steady_clock::now();
    const kvtest::ChildResult r = s.Silent(home, false);
    state.SetIterationTime(Since(start));
    if (r.exitCode != 0) state.SkipWithError("the silent run failed");
    fs::remove_all(home);
  }
}

void Fresh_peer(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s.Peer(out);
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("curl, tar or sync failed");
    fs::remove_all(out);
  }
}

void Nothing_kv(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    std::string home = s.installedHome;
    const auto start = std::chrono::steady_clock::now();
    const kvtest::ChildResult r = s.Silent(home, true);
    state.SetIterationTime(Since(start));
    if (r.exitCode != 0) state.SkipWithError("the silent run failed");
  }
}

void Nothing_peer(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s.NothingPeer();
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("curl failed");
  }
}

void NothingEqual_peer(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s.EqualNothingPeer();
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("curl or md5sum failed");
  }
}

void NothingRequests_peer(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s.EqualNothingPeer(false);
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("curl failed");
  }
}

void OfflineCreate_kv(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const std::string out = s.dir / "created";
    fs::remove_all(out);
    const auto start = std::chrono::steady_clock::now();
    const long r = s.OfflineTool({"offline-create", out}, s.createHome, false);
    state.SetIterationTime(Since(start));
    if (r < 0) state.SkipWithError("offline-create failed");
  }
}

void OfflineCreate_peer(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const std::string out = s.dir / "copied";
    fs::remove_all(out);
    std::vector<std::string> sum = {"md5sum"};
    sum.insert(sum.end(), s.packages.begin(), s.packages.end());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = kvtest::RunProgram(sum) == 0 && kvtest::RunProgram({"cp", "-r", s.offline, out}) == 0 &&
                    kvtest::RunProgram({"sync", "-f", out}) == 0;
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("md5sum, cp or sync failed");
  }
}

void OfflineLoad_kv(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const std::string away = s.dir / "away";
    fs::remove_all(away);
    const auto start = std::chrono::steady_clock::now();
    const long r = s.OfflineTool({"offline-load", s.offline}, away, false);
    state.SetIterationTime(Since(start));
    if (r < 0) state.SkipWithError("offline-load failed");
  }
}

void OfflineLoad_peer(benchmark::State& state, int n) {
  Series& s = Of(n);
  if (!s.ready) return state.SkipWithError("no catalogue");
  for (auto _ : state) {
    const std::string out = s.dir / "copied";
    fs::remove_all(out);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = kvtest::RunProgram({"cp", "-r", s.offline, out}) == 0 &&
                    kvtest::RunProgram({"sync", "-f", out}) == 0;
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("cp or sync failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1, 100};
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kv_plugins=", 13) == 0) {
      sizes.clear();
      std::stringstream list(argv[i] + 13);
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::atoi(n.c_str()));
    } else {
      rest.push_back(argv[i]);
    }
  }
  for (int n : sizes) {
    const std::string tag = std::to_string(n);
    benchmark::RegisterBenchmark(("BM_Fresh" + tag + "/kv").c_str(), Fresh_kv, n)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Fresh" + tag + "/peer").c_str(), Fresh_peer, n)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_NothingToDo" + tag + "/kv").c_str(), Nothing_kv, n)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_NothingToDo" + tag + "/peer").c_str(), Nothing_peer, n)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_NothingToDo" + tag + "/peer_equal").c_str(), NothingEqual_peer, n)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_NothingToDo" + tag + "/peer_requests").c_str(), NothingRequests_peer, n)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const auto& [row, kv, peer] : {std::tuple{"BM_OfflineCreate", &OfflineCreate_kv, &OfflineCreate_peer},
                                        std::tuple{"BM_OfflineLoad", &OfflineLoad_kv, &OfflineLoad_peer}}) {
      benchmark::RegisterBenchmark((row + tag + "/kv").c_str(), kv, n)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((row + tag + "/peer").c_str(), peer, n)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  int count = int(rest.size());
  const int result = kvbench::RunWithRatios(count, rest.data());
  std::fflush(stdout);
  AllSeries().clear();
  return result;
}

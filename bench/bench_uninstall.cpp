// `/silent /uninstall` of 1 and of 100 plug-ins (each with its data package) from a HOME
// that a silent run installed them into, against the peer of equal work: `rm -rf` of the
// paths the uninstallation removes, `tar -x` of the records it changes and one `sync -f`
// of their file system. Each round starts both sides from a copy of the installed HOME
// (made outside the clock, at the same path, since the records name it); the second pair
// of rows runs beside a writer that keeps writing and syncing on the same file system.
// Before the timed rounds the syncs of one uninstallation of each size are counted with
// strace (fsync, fdatasync, syncfs, sync) and printed.
//
//   bench_uninstall --kv_rounds=9
//   KV_BENCH_PROGRAM=<older build>/app/main/kiverno_testable bench_uninstall   (the tree before)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_ratio.h"
#include "bench/busy_disk.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kvbench::kBin;
using kvbench::Since;
using kvbench::kProgram;

std::string Plugin(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Gone%03d", i);
  return name;
}

// Every file and link below the folder by its relative path, with its bytes (files) or
// its target (links); folders by their names alone.
std::map<std::string, std::string> Entries(const std::string& base) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const std::string rel = fs::relative(e.path(), base).string();
    if (e.is_symlink()) {
      entries[rel] = "link " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[rel] = "folder";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      entries[rel] = bytes.str();
    }
  }
  return entries;
}

struct Setup {
  int plugins;
  kvtest::TempDir dir;
  std::unique_ptr<kvtest::HttpsServer> server;
  std::string home, installed;  // the HOME both sides work in, and its installed copy
  std::vector<std::string> args;
  std::vector<std::string> removed;  // what the uninstallation takes away, relative to the HOME
  std::string records;               // a tar of the files it changes
  bool ready = false;
  int round = 0;

  explicit Setup(int n) : plugins(n) {
    std::string text = "binaries 18.01.00\nkernel avx2\n";
    for (int i = 1; i <= n; ++i) text += "plugin " + Plugin(i) + "\ndata " + Plugin(i) + " 1.0.0\n";
    std::ofstream(dir / "catalogue.txt") << text;
    fs::create_directories(dir / "server");
    server = std::make_unique<kvtest::HttpsServer>(dir / "server");
    if (kvtest::RunProgram({kBin + "/tools/kvtool", "catalogue", dir / "catalogue.txt", dir / "server", "--server",
                            server->BaseUrl()}) != 0)
      return;
    home = dir / "home";
    installed = dir / "installed";
    kvtest::WriteHomePluginFolders(home);
    if (kvtest::RunProgram(kProgram, {"/silent"}, Env(), dir / "out.txt").exitCode != 0) return;
    if (kvtest::RunProgram({"cp", "-a", home, installed}) != 0) return;
    args = {"/silent", "/uninstall"};
    for (int i = 1; i <= n; ++i) args.push_back(Plugin(i));
    // One uninstallation, not timed: what it removes and what it changes are the peer's work.
    const auto before = Entries(home);
    if (kvtest::RunProgram(kProgram, args, Env(), dir / "out.txt").exitCode != 0) return;
    const auto after = Entries(home);
    std::vector<std::string> changed;
    for (const auto& [rel, what] : before) {
      const auto it = after.find(rel);
      if (it == after.end()) {
        // A folder that goes with everything in it is removed as one path.
        const std::string parent = fs::path(rel).parent_path().string();
        if (parent.empty() || after.count(parent)) removed.push_back(rel);
      } else if (it->second != what && what != "folder" && rel.find("log") == std::string::npos) {
        changed.push_back(rel);
      }
    }
    for (const auto& [rel, what] : after)
      if (!before.count(rel) && what != "folder" && rel.find("log") == std::string::npos) changed.push_back(rel);
    records = dir / "records.tar";
    std::vector<std::string> tar = {"tar", "-cf", records, "-C", home};
    tar.insert(tar.end(), changed.begin(), changed.end());
    ready = kvtest::RunProgram(tar) == 0;
    std::printf("%d plug-ins: the uninstallation removes %zu paths and changes %zu files; %s syncs\n", n,
                removed.size(), changed.size(), Syncs().c_str());
    std::fflush(stdout);
  }

  kvtest::EnvList Env() const {
    kvtest::EnvList env = kvtest::HomeEnv(home, ".uninstallbench." + std::to_string(getpid()) + "." +
                                                    std::to_string(plugins));
    env.emplace_back("KIVERNO_WEB_ADDRESS", server->BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server->CaFile());
    return env;
  }

  // The HOME as the installation left it, outside the clock, and on the disk: a copy still
  // being written back would be paid for by the first sync of either side (the peer's
  // `rm` drops most of its dirty pages unwritten, the program's journal sync writes them).
  bool Restore() {
    fs::remove_all(home);
    return kvtest::RunProgram({"cp", "-a", installed, home}) == 0 && kvtest::RunProgram({"sync", "-f", home}) == 0;
  }

  // The syncs of one uninstallation, by strace; "?" without it.
  std::string Syncs() {
    if (!kvtest::HaveProgram("strace") || !Restore()) return "?";
    const std::string trace = dir / "syncs.txt";
    std::vector<std::string> traced = {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs,sync", kProgram};
    traced.insert(traced.end(), args.begin(), args.end());
    if (kvtest::RunProgram("/usr/bin/strace", traced, Env(), dir / "out.txt").exitCode != 0) return "?";
    std::map<std::string, int> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
      for (const char* call : {"fdatasync(", "syncfs(", "fsync(", "sync("})
        if (line.find(call) != std::string::npos) {
          ++calls[std::string(call, std::strlen(call) - 1)];
          break;
        }
    std::string said;
    for (const auto& [call, count] : calls) said += (said.empty() ? "" : ", ") + std::to_string(count) + " " + call;
    return said.empty() ? "no" : said;
  }
};

Setup& Shared(int n) {
  static std::map<int, std::unique_ptr<Setup>> setups;
  auto& s = setups[n];
  if (!s) s = std::make_unique<Setup>(n);
  return *s;
}

std::unique_ptr<kvbench::BusyDisk> Writer(benchmark::State& state, Setup& s, bool busy) {
  if (!busy) return nullptr;
  auto writer = std::make_unique<kvbench::BusyDisk>(s.dir / "busy.bin");
  if (!writer->Running()) state.SkipWithError("the competing writer could not write");
  return writer;
}

void Uninstall(benchmark::State& state, int n, bool busy) {
  Setup& s = Shared(n);
  if (!s.ready) return state.SkipWithError("no installed HOME to uninstall from");
  const auto writer = Writer(state, s, busy);
  for (auto _ : state) {
    if (!s.Restore()) return state.SkipWithError("cannot copy the installed HOME");
    const auto start = std::chrono::steady_clock::now();
    const kvtest::ChildResult r = kvtest::RunProgram(kProgram, s.args, s.Env(), s.dir / "out.txt");
    state.SetIterationTime(Since(start));
    if (r.exitCode != 0 || fs::exists(s.home + "/" + s.removed.front()))
      state.SkipWithError("the uninstallation removed nothing");
  }
}

void Peer(benchmark::State& state, int n, bool busy) {
  Setup& s = Shared(n);
  if (!s.ready) return state.SkipWithError("no installed HOME to uninstall from");
  const auto writer = Writer(state, s, busy);
  for (auto _ : state) {
    if (!s.Restore()) return state.SkipWithError("cannot copy the installed HOME");
    std::vector<std::string> rm = {"rm", "-rf"};
    for (const std::string& rel : s.removed) rm.push_back(s.home + "/" + rel);
    const auto start = std::chrono::steady_clock::now();
    bool ok = kvtest::RunProgram(rm) == 0;
    ok = ok && kvtest::RunProgram({"tar", "-xf", s.records, "-C", s.home}) == 0;
    ok = ok && kvtest::RunProgram({"sync", "-f", s.home}) == 0;
    state.SetIterationTime(Since(start));
    if (!ok) state.SkipWithError("rm, tar or sync failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const int n : {1, 100})
    for (const bool busy : {false, true}) {
      const std::string row = "BM_SilentUninstall" + std::to_string(n) + "Plugins" + (busy ? "BusyDisk" : "");
      benchmark::RegisterBenchmark((row + "/kv").c_str(), Uninstall, n, busy)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((row + "/peer").c_str(), Peer, n, busy)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  const int result = kvbench::RunWithRatios(argc, argv);
  std::fflush(stdout);  // before the servers' teardown forks
  return result;
}

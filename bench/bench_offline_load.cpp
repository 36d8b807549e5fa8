// Loading an offline installation folder of 2 GiB of packages (what "Load offline
// installation data" runs: database, definition, packages beside their MD5 lists, the
// lists into the trusted cache) into a fresh HOME, against `cp -r` of the same folder,
// in turn in the same run; and against `cp -r` followed by `sync -f` of the copy, since the
// loader makes each file it takes durable before it replaces the old one. The loader checks
// every block against its MD5 list as it copies, on a few threads. The folder is made once
// by kvtool from a catalogue served by the tests' HTTPS server; the server's copy is removed
// before the timed runs.
//
//   bench_offline_load --kv_rounds=5
//   KV_BENCH_OFFLINE_MIB=64 bench_offline_load   (a smaller folder, to try it out)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/questions.h"
#include "bench/bench_ratio.h"
#include "core/path.h"
#include "data/standard_folders.h"
#include "io/http.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 4;

struct Setup {
  kvtest::TempDir dir;
  std::string offline;
  uintmax_t bytes = 0;
  int round = 0;
};
std::unique_ptr<Setup> g_setup;

uintmax_t FolderBytes(const std::string& folder) {
  uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_offline_load: %s\n", what.c_str());
  std::exit(1);
}

Setup& Shared() {
  if (g_setup) return *g_setup;
  g_setup = std::make_unique<Setup>();
  Setup& s = *g_setup;
  const char* mib = std::getenv("KV_BENCH_OFFLINE_MIB");
  const int total = mib ? std::max(4, std::atoi(mib)) : 2048;
  // A few data packages of incompressible filler that together make the total.
  std::string catalogue = "plugin Ostrix\nbinaries 18.01.00\n";
  for (int i = 0; i < kPackages; ++i) {
    const std::string name = "Bulk" + std::to_string(i);
    catalogue += "data " + name + " 1.0.0\nbulk " + name + " " + std::to_string(total / kPackages) + "\n";
  }
  s.dir.Write("catalogue.txt", catalogue);
  fs::create_directories(s.dir / "files");
  {
    kvtest::HttpsServer server(s.dir / "files");
    const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
    if (kvtest::RunProgram({kvtool, "catalogue", s.dir / "catalogue.txt", s.dir / "files", "--server",
                            server.BaseUrl()}) != 0)
      Fail("kvtool catalogue");
    s.dir.Write("files/KIVERNODATABASE.xml",
                std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                    kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
    // The maker's machine: the lists a run against the server leaves, then the folder.
    const std::string maker = s.dir / "maker";
    kvtest::EnvList env = kvtest::HomeEnv(maker, ".bench." + std::to_string(getpid()));
    env.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
    fs::create_directories(maker + "/data/Vantrosk/Downloader");
    fs::create_directories(maker + "/machine/Vantrosk/LIB/KivernoData");
    if (kvtest::RunProgram({kvtool, "xml2zbx", s.dir / "files/ZINSTALLERDATABASE.xml",
                            maker + "/data/Vantrosk/Downloader/ZINSTALLERDATABASE.zbx"}) != 0)
      Fail("kvtool xml2zbx");
    fs::copy_file(s.dir / "files/ZInstallerDefinition.zbx",
                  maker + "/machine/Vantrosk/LIB/KivernoData/ZInstallerDefinition.zbx");
    s.offline = s.dir / "offline";
    if (kvtest::RunProgram(kvtool, {"offline-create", s.offline}, env, s.dir / "create.txt").exitCode != 0)
      Fail("kvtool offline-create: " + s.dir.Read("create.txt"));
    fs::remove_all(maker);
  }
  fs::remove_all(s.dir / "files");
  s.bytes = FolderBytes(s.offline);
  if (s.bytes < uintmax_t(total) * 1024 * 1024) Fail("the offline folder holds only " + std::to_string(s.bytes) + " bytes");
  std::printf("offline folder: %.2f GiB\n", double(s.bytes) / (1024.0 * 1024.0 * 1024.0));
  return s;
}

// A HOME of its own for one run; removed again afterwards, outside the timing.
struct FreshHome {
  explicit FreshHome(Setup& s) {
    root = s.dir / ("home" + std::to_string(++s.round));
    for (const char* sub : {"home", "data", "config", "tmp", "machine"}) fs::create_directories(root + "/" + sub);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("KIVERNO_MACHINE_ROOT", (root + "/machine").c_str(), 1);
    ResetStandardFoldersForTesting();
  }
  ~FreshHome() { fs::remove_all(root); }
  std::string root;
};

ZConsoleQuestions g_quiet([](const ZString&) {});

// Written pages of the last run reach the disk before the next one starts its clock.
void Settle() { sync(); }

// The loader, once for each peer.
void OfflineLoad(benchmark::State& state) {
  Setup& s = Shared();
  ZSlot<ZQuestions>::Override quiet(g_questionsSlot, &g_quiet);
  for (auto _ : state) {
    FreshHome home(s);
    ZRunContext run;
    run.userDataFolder = ZModuleDataPaths::GetDataPath_User(ZString("Downloader"), false);
    run.productDataFolder = JoinPath(GetStandardFolder(kFolderGlobalLibrary), ZString("KivernoData"));
    run.downloadFolder = GetDefaultDownloadFolder(ZString("Vantrosk"));
    Settle();
    const auto start = std::chrono::steady_clock::now();
    ZOfflineLoadResult result;
    {
      ZManagerModel model(run);
      result = OnLoadOfflineInstallData(model, ZString::FromUtf8(s.offline));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const uintmax_t taken = FolderBytes(home.root);
    if (result != ZOfflineLoadResult::kLoaded)
      state.SkipWithError("the folder was not loaded");
    else if (taken < s.bytes * 9 / 10)
      state.SkipWithError("the load took less than the folder holds");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
}

void Copy(benchmark::State& state, bool durable) {
  Setup& s = Shared();
  for (auto _ : state) {
    FreshHome home(s);
    const std::string target = home.root + "/copy";
    Settle();
    const auto start = std::chrono::steady_clock::now();
    const int code = kvtest::RunProgram({"cp", "-r", s.offline, target});
    const bool synced = !durable || code != 0 || kvtest::RunProgram({"sync", "-f", target}) == 0;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (code != 0) state.SkipWithError("cp -r failed");
    if (!synced) state.SkipWithError("sync -f failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
}

void BM_OfflineLoad2GiB_kv(benchmark::State& state) { OfflineLoad(state); }
void BM_OfflineLoad2GiB_peer(benchmark::State& state) { Copy(state, false); }
void BM_OfflineLoad2GiBDurable_kv(benchmark::State& state) { OfflineLoad(state); }
void BM_OfflineLoad2GiBDurable_peer(benchmark::State& state) { Copy(state, true); }

BENCHMARK(BM_OfflineLoad2GiB_kv)
    ->Name("BM_OfflineLoad2GiB/kv")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineLoad2GiB_peer)
    ->Name("BM_OfflineLoad2GiB/peer")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineLoad2GiBDurable_kv)
    ->Name("BM_OfflineLoad2GiBDurable/kv")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineLoad2GiBDurable_peer)
    ->Name("BM_OfflineLoad2GiBDurable/peer")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitHttpLibrary();
  const int result = kvbench::RunWithRatios(argc, argv);
  g_setup.reset();
  return result;
}

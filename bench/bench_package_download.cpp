// A 256 MiB package fetched by the engine's download loop (MD5 list, block check while
// writing, hand-over) over loopback HTTPS from the tests' server, against the curl
// command-line tool writing the same file. Each round starts without the package file.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "data/data_item.h"
#include "io/hash_stream.h"
#include "io/http.h"
#include "manager/engine/download_file.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/https_server.h"

extern char** environ;

namespace {

constexpr size_t kSize = 256u << 20;
constexpr size_t kBlock = 1u << 20;

struct Setup {
  ZRunContext runContext;
  kvtest::TempDir dir;
  std::unique_ptr<kvtest::HttpsServer> server;
};

Setup& Shared() {
  static Setup* s = [] {
    auto* s = new Setup();
    std::string data(kSize, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i + 8 <= kSize; i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&data[i], &x, 8);
    }
    std::string list = "md5\n" + std::to_string(kSize) + "\nblocks\n";
    for (size_t at = 0; at < kSize; at += kBlock) list += Md5Hex(data.data() + at, kBlock).ToUtf8() + "\n";
    s->dir.Write("files/pkgs/Big_1.pkgm", data);
    s->dir.Write("files/pkgs/Big_1.pkgm.md5", list);
    s->server = std::make_unique<kvtest::HttpsServer>(s->dir / "files");
    InitHttpLibrary();
    SetHttpCaBundle(ZString::FromUtf8(s->server->CaFile()));
    s->runContext.userDataFolder = ZString::FromUtf8(s->dir / "user");
    s->runContext.productDataFolder = ZString::FromUtf8(s->dir / "shared");
    s->runContext.downloadFolder = ZString::FromUtf8(s->dir / "downloads");
    std::filesystem::create_directories(s->dir / "user");
    std::filesystem::create_directories(s->dir / "shared");
    s->runContext.serverAddress = ZString::FromUtf8(s->server->BaseUrl());
    return s;
  }();
  return *s;
}

void BM_PackageDownload_kv(benchmark::State& state) {
  Setup& s = Shared();
  const std::string file = s.dir / "user/pkgs/Big_1.pkgm";
  for (auto _ : state) {
    std::filesystem::remove(file);
    ZManagerModel model{s.runContext};
    ZPackageEngine engine(s.runContext, model);  // download only: the package is not installed
    ZDataItem definition("files");
    auto* stateNode = new ZDataItem("item");
    stateNode->SetAttribute(ZHashedString("Version"), ZVariant(ZString("1")));
    stateNode->SetAttribute(ZHashedString("Download"), ZVariant(int32_t(1)));
    ZPackage package(&model, &definition, stateNode, nullptr, ZString("Big"), ZString("pkgs"), ZString());
    package.install = false;
    auto t0 = std::chrono::steady_clock::now();
    engine.DownloadItem(package);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!package.downloaded || std::filesystem::file_size(file) != kSize) state.SkipWithError("download failed");
    delete stateNode;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_PackageDownload_peer(benchmark::State& state) {
  Setup& s = Shared();
  const std::string out = s.dir / "peer.bin";
  const std::string ca = s.server->CaFile();
  const std::string url = s.server->Url("/download/pkgs/Big_1.pkgm");
  std::vector<std::string> args = {"curl", "-s", "-f", "--proto", "=https", "--cacert", ca, "-o", out, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    std::filesystem::remove(out);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("curl did not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_PackageDownload_kv)
    ->Name("BM_PackageDownload256MiB/kv")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PackageDownload_peer)
    ->Name("BM_PackageDownload256MiB/peer")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

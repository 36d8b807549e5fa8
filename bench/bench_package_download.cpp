// A 256 MiB package fetched by the engine's download loop (MD5 list, block check while
// writing, hand-over) over loopback HTTPS from the tests' server, against the curl
// command-line tool writing the same file. Each round starts without the package file.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/download_fixture.h"
#include "data/data_item.h"
#include "manager/engine/download_file.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"

namespace {

using kvbench::kDownloadSize;

// Times the engine's download of one package against a curl process fetching the same file from
// the same local server. Shared creates the files, the server and the run context at the first
// case, and both cases then reuse them. Each iteration removes its own target file, runs one
// download on a manual clock and reports an error if it failed. The shared setup has to outlive
// both cases, so main drops it only after the run.
struct Setup {
  ZRunContext runContext;
  kvtest::TempDir dir;
  // Declared after dir and so destroyed before it: the server is gone by the time the folder it
  // serves goes.
  std::unique_ptr<kvtest::HttpsServer> server;
};

// Made at the first case and destroyed at the end of main, so that the files, the
// server's folder and its certificate authority do not stay behind.
std::unique_ptr<Setup> g_setup;

Setup& Shared() {
  // The setup is built in a local pointer and stored only when complete, so an exception on the
  // way leaves g_setup empty.
  if (!g_setup) g_setup = [] {
    auto s = std::make_unique<Setup>();
    std::string data = kvbench::DownloadBytes();
    // The list is plain text: the word md5, the size in bytes (268435456 for 256 MiB), the word
    // blocks, then one digest per line in block order.
    std::string list = "md5\n" + std::to_string(kDownloadSize) + "\nblocks\n";
    for (const ZString& md5 : kvbench::DownloadBlockMd5s(data)) list += md5.ToUtf8() + "\n";
    s->dir.Write("files/pkgs/Big_1.pkgm", data);
    s->dir.Write("files/pkgs/Big_1.pkgm.md5", list);
    s->server = kvbench::StartDownloadServer(s->dir / "files");
    s->runContext.userDataFolder = ZString::FromUtf8(s->dir / "user");
    s->runContext.productDataFolder = ZString::FromUtf8(s->dir / "shared");
    s->runContext.downloadFolder = ZString::FromUtf8(s->dir / "downloads");
    std::filesystem::create_directories(s->dir / "user");
    std::filesystem::create_directories(s->dir / "shared");
    // The address can be filled in only now, since it comes from the running server.
    s->runContext.serverAddress = ZString::FromUtf8(s->server->BaseUrl());
    return s;
  }();
  return *g_setup;
}

void BM_PackageDownload_kv(benchmark::State& state) {
  Setup& s = Shared();
  // The path has to agree with the package made below: user data folder, then folder pkgs, then
  // name Big and version 1 joined as Big_1. A mismatch would leave the old file in place and make
  // the size check look elsewhere.
  const std::string file = s.dir / "user/pkgs/Big_1.pkgm";
  for (auto _ : state) {
    // A missing file is no error here, as in the first iteration. Other files left in the user
    // folder stay for the next one.
    std::filesystem::remove(file);
    ZManagerModel model{s.runContext};
    ZPackageEngine engine(s.runContext, model);  // download only: the package is not installed
    ZDataItem definition("files");
    // Created with new for this iteration and deleted at its end, after the last look at the
    // package.
    auto* stateNode = new ZDataItem("item");
    stateNode->SetAttribute(ZHashedKey("Version"), ZVariant(ZString("1")));
    stateNode->SetAttribute(ZHashedKey("Download"), ZVariant(int32_t(1)));
    ZPackage package(&model, &definition, stateNode, nullptr, ZString("Big"), ZString("pkgs"), ZString());
    package.install = false;
    auto t0 = std::chrono::steady_clock::now();
    engine.DownloadItem(package);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The flag is tested first because file_size throws when the file does not exist.
    if (!package.downloaded || std::filesystem::file_size(file) != kDownloadSize)
      state.SkipWithError("download failed");
    delete stateNode;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadSize));
}

void BM_PackageDownload_peer(benchmark::State& state) {
  Setup& s = Shared();
  const std::string out = s.dir / "peer.bin";
  const std::string ca = s.server->CaFile();
  const std::string url = s.server->Url("/download/pkgs/Big_1.pkgm");
  for (auto _ : state) {
    std::filesystem::remove(out);
    auto t0 = std::chrono::steady_clock::now();
    const kvbench::CurlResult result = kvbench::RunCurl(ca, url, out, nullptr);
    // Without a process there is no time to report, so the loop ends before SetIterationTime; a
    // curl that ran and failed is timed first and then reported.
    if (result == kvbench::CurlResult::kNotStarted) {
      state.SkipWithError("curl did not start");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (result == kvbench::CurlResult::kFailed) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadSize));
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
  int rc = kvbench::RunWithRatios(argc, argv);
  // Does nothing if no case ran and the setup was never made.
  g_setup.reset();
  return rc;
}

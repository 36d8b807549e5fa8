// A 256 MiB file over loopback HTTPS from the tests' server: ZHttpClient::DownloadToFile with its
// per-MiB MD5 check against the curl command-line tool writing the same file. Prints the ratio
// of wall time (the reporter) and of CPU time (below; the peer's from its child usage).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/bench_ratio.h"
#include "bench/download_fixture.h"
#include "io/download.h"

namespace {

using kvbench::kDownloadSize;

struct Setup {
  kvtest::TempDir dir;
  std::unique_ptr<kvtest::HttpsServer> server;
  ZStringArray list;
  std::string url;
};

// Made at the first case and destroyed at the end of main, so that the files, the
// server's folder and its certificate authority do not stay behind.
std::unique_ptr<Setup> g_setup;

Setup& Shared() {
  if (!g_setup) g_setup = [] {
    auto s = std::make_unique<Setup>();
    std::string data = kvbench::DownloadBytes();
    s->dir.Write("files/big.bin", data);
    for (const ZString& md5 : kvbench::DownloadBlockMd5s(data)) s->list.Add(md5);
    s->server = kvbench::StartDownloadServer(s->dir / "files");
    s->url = s->server->Url("/download/big.bin");
    return s;
  }();
  return *g_setup;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

double g_cpu[2];  // per iteration: ours, the peer's
int g_runs[2];

void BM_Download_kv(benchmark::State& state) {
  Setup& s = Shared();
  std::string out = s.dir / "kv.bin";
  for (auto _ : state) {
    double cpu0 = SelfCpu();
    auto t0 = std::chrono::steady_clock::now();
    ZHttpClient c;
    c.DownloadToFile(ZString::FromUtf8(s.url), ZString::FromUtf8(out), 0, s.list, nullptr);
    if (!c.Perform(5) || c.BytesWritten() != kDownloadSize) state.SkipWithError("download failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    g_cpu[0] += SelfCpu() - cpu0;
    ++g_runs[0];
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadSize));
}

void BM_Download_peer(benchmark::State& state) {
  Setup& s = Shared();
  std::string out = s.dir / "peer.bin";
  std::string ca = s.server->CaFile();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    rusage u{};
    const kvbench::CurlResult result = kvbench::RunCurl(ca, s.url, out, &u);
    if (result == kvbench::CurlResult::kNotStarted) {
      state.SkipWithError("curl did not start");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (result == kvbench::CurlResult::kFailed) state.SkipWithError("curl failed");
    g_cpu[1] += Seconds(u.ru_utime) + Seconds(u.ru_stime);
    ++g_runs[1];
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadSize));
}

}  // namespace

BENCHMARK(BM_Download_kv)
    ->Name("BM_Download256MiB/kv")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Download_peer)
    ->Name("BM_Download256MiB/peer")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
  int rc = kvbench::RunWithRatios(argc, argv);
  if (g_runs[0] > 0 && g_runs[1] > 0 && g_cpu[0] > 0) {
    double ours = g_cpu[0] / g_runs[0], peer = g_cpu[1] / g_runs[1];
    std::printf("\nCPU time per download: kiverno %.3f s, curl %.3f s\n", ours, peer);
    std::printf("  %-56s %8.2f\n", "BM_Download256MiB (cpu, peer / kiverno)", peer / ours);
  }
  g_setup.reset();
  return rc;
}

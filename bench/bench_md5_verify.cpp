// The engine's check of a finished 1 GiB file against its MD5 list (VerifyFileMd5: one
// digest per MiB, the blocks of a batch hashed side by side on as many threads as the
// check starts) against two peers on the same file, in the page cache for all: one
// `md5sum` process (one thread), and as many threads as the check uses, each reading its
// share of the blocks with pread and hashing each with OpenSSL's MD5 (the same work on
// equal threads). The sides take turns, the order reversed every other round
// (--kv_rounds=N, 3 by default); the ratios give min and median of the rounds.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/own_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "platform/folders.h"
#include "platform/temp_folder.h"

extern char** environ;

namespace {

constexpr int64_t kSize = int64_t(1) << 30;
constexpr int64_t kBlock = 1 << 20;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool RunMd5sum(const std::string& path) {
  std::vector<std::string> args = {"md5sum", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The blocks of the file hashed by `threads` threads, block i by thread i % threads, each
// compared with its digest.
bool ThreadedMd5(const std::string& path, const std::vector<std::string>& digests, unsigned threads) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::vector<unsigned char> block(kBlock);
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      for (int64_t i = t; i < kSize / kBlock && ok; i += threads) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        char hex[2 * EVP_MAX_MD_SIZE + 1];
        if (pread(fd, block.data(), kBlock, i * kBlock) != kBlock || !EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) ||
            !EVP_DigestUpdate(ctx, block.data(), kBlock) || !EVP_DigestFinal_ex(ctx, md, &n)) {
          ok = false;
          break;
        }
        for (unsigned j = 0; j < n; ++j) std::snprintf(hex + 2 * j, 3, "%02x", md[j]);
        if (digests[static_cast<size_t>(i)] != hex) ok = false;
      }
      EVP_MD_CTX_free(ctx);
    });
  for (std::thread& t : pool) t.join();
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--kv_rounds=", 12) == 0) rounds = std::max(1, std::atoi(argv[i] + 12));
  kvbench::OwnFolders folders;
  const kvplatform::TempFolder scratch("kiverno_bench_md5");
  if (!scratch.ok()) return 1;
  const std::string& folder = scratch.path();
  const std::string path = folder + "/big.bin";
  ZStringArray digests;
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(kBlock);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int64_t at = 0; at < kSize; at += kBlock) {
      for (size_t i = 0; i < block.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&block[i], &x, 8);
      }
      out.write(block.data(), kBlock);
      digests.Add(Md5Hex(block.data(), kBlock));
    }
  }
  // The check's own timing line (read and MD5 time apart) goes to a run log beside the file.
  ZRunContext runContext;
  runContext.userDataFolder = ZString::FromUtf8(folder);
  ZFile::CreateInsideFolder(runContext.log.Stream(), runContext.userDataFolder, ZString("log.txt"));
  ZManagerModel model{runContext};
  ZPackageEngine engine(runContext, model);
  // As many threads as the check hashes a batch on.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  // The list in the form the peer prints its digests in.
  std::vector<std::string> lowerDigests;
  for (int32_t i = 0; i < digests.Count(); ++i) {
    std::string d = digests[i].ToUtf8();
    for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowerDigests.push_back(d);
  }
  std::vector<double> times[3];
  bool ok = true;
  const std::function<bool()> sides[3] = {
      [&] { return engine.VerifyFileMd5(ZString::FromUtf8(path), digests, kSize, ZString("big.bin"), true) == kSize; },
      [&] { return RunMd5sum(path); },
      [&] { return ThreadedMd5(path, lowerDigests, threads); }};
  for (int round = 0; round < rounds && ok; ++round)
    for (int k = 0; k < 3 && ok; ++k) {
      const int side = round % 2 == 0 ? k : 2 - k;
      const double t0 = Now();
      ok = sides[side]();
      times[side].push_back(Now() - t0);
    }
  runContext.log.Close();
  {
    std::ifstream log(folder + "/log.txt");
    std::string line, last;
    while (std::getline(log, line))
      if (line.find("MD5 check of") != std::string::npos) last = line;
    if (!last.empty()) std::printf("last check:%s\n", last.substr(last.find("  MD5")).c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "the check, md5sum or the threaded MD5 failed\n");
    return 1;
  }
  // Each round's ratios, min and median of them, as the other benches give them.
  std::vector<double> ratios[2];
  for (size_t i = 0; i < times[0].size(); ++i)
    for (int p = 0; p < 2; ++p) ratios[p].push_back(times[p + 1][i] / times[0][i]);
  for (auto& t : times) std::sort(t.begin(), t.end());
  for (auto& r : ratios) std::sort(r.begin(), r.end());
  auto median = [](const std::vector<double>& t) { return t[t.size() / 2]; };
  std::printf("VerifyFileMd5 1 GiB, min / median of %d rounds: kiverno %.3f / %.3f s, md5sum %.3f / %.3f s, "
              "OpenSSL MD5 on %u threads %.3f / %.3f s\n",
              rounds, times[0].front(), median(times[0]), times[1].front(), median(times[1]), threads,
              times[2].front(), median(times[2]));
  std::printf("\nratio (peer time / kiverno time; above 1: kiverno is faster), min and median of %d rounds\n", rounds);
  std::printf("  %-56s %8.2f %8.2f\n", "BM_VerifyMd5_1GiB (md5sum, one thread)", ratios[0].front(), median(ratios[0]));
  std::printf("  %-56s %8.2f %8.2f\n",
              ("BM_VerifyMd5_1GiB vs OpenSSL MD5 on " + std::to_string(threads) + " threads").c_str(),
              ratios[1].front(), median(ratios[1]));
  return 0;
}

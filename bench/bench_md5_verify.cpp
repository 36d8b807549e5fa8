// The engine's check of a finished 1 GiB file against its MD5 list (VerifyFileMd5: one
// digest per MiB) against `md5sum` hashing the same file, run in turn, three rounds, the
// file in the page cache for both. Prints the ratio of the best wall times.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace

int main() {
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
  double best[2] = {1e30, 1e30};
  bool ok = true;
  for (int round = 0; round < 3 && ok; ++round) {
    double t0 = Now();
    ok = engine.VerifyFileMd5(ZString::FromUtf8(path), digests, kSize, ZString("big.bin"), true) == kSize;
    best[0] = std::min(best[0], Now() - t0);
    t0 = Now();
    ok = ok && RunMd5sum(path);
    best[1] = std::min(best[1], Now() - t0);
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
    std::fprintf(stderr, "the check or md5sum failed\n");
    return 1;
  }
  std::printf("VerifyFileMd5 1 GiB: kiverno %.3f s (%.0f MB/s), md5sum %.3f s (%.0f MB/s)\n", best[0],
              1024.0 / best[0], best[1], 1024.0 / best[1]);
  std::printf("\nratio (peer time / kiverno time; above 1: kiverno is faster)\n");
  std::printf("  %-56s %8.2f\n", "BM_VerifyMd5_1GiB", best[1] / best[0]);
  return 0;
}

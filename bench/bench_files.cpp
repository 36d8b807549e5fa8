// File copy against copy_file_range, and tree deletion against `rm -rf` on a
// tree of 100,000 small files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/bench_ratio.h"
#include "core/string.h"
#include "io/file.h"
#include "platform/temp_folder.h"

// Times file copying and tree deletion through ZFile against a raw system call loop and the rm
// program. All of them work in the one Scratch() folder: the copies share src and dst, the
// deletions share the path of the tree. Each deletion pass builds its tree with the timer paused,
// and the next pass builds at the same path, so a tree has to be gone by then.
extern char** environ;

namespace {

// One folder for the run, removed at its end.
const std::string& Scratch() {
  static const kvplatform::TempFolder folder("kvbench");
  if (!folder.ok()) std::abort();
  return folder.path();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
}

// 100 folders of 1,000 files of 64 bytes each.
void MakeTree(const std::string& root) {
  mkdir(root.c_str(), 0755);
  std::string bytes(64, 'x');
  for (int d = 0; d < 100; ++d) {
    std::string folder = root + "/d" + std::to_string(d);
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < 1000; ++f) WriteFile(folder + "/f" + std::to_string(f) + ".dat", bytes);
  }
}

void RunRm(const std::string& root) {
  const char* argv[] = {"rm", "-rf", root.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  int status = 0;
  // posix_spawnp returns once rm has been started; waiting here puts its whole run inside the
  // timed part.
  waitpid(pid, &status, 0);
}

constexpr size_t kCopySize = 64 << 20;

void BM_CopyFile_kv(benchmark::State& state) {
  const std::string& dir = Scratch();
  WriteFile(dir + "/src", std::string(kCopySize, 's'));
  ZString src = ZString::FromUtf8(dir + "/src"), dst = ZString::FromUtf8(dir + "/dst");
  for (auto _ : state) ZFile::CopyFile(src, dst);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}

void BM_CopyFile_peer(benchmark::State& state) {
  const std::string& dir = Scratch();
  WriteFile(dir + "/src", std::string(kCopySize, 's'));
  for (auto _ : state) {
    int in = open((dir + "/src").c_str(), O_RDONLY | O_CLOEXEC);
    // Drops the copy left by an earlier pass, so that each pass fills a new file; when there is
    // none yet, the call just fails.
    unlink((dir + "/dst").c_str());
    int out = open((dir + "/dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Null offsets make the call use and advance both files' own positions, so each round goes on
    // where the last one stopped. The kernel may copy less than asked for; 0 marks the end of src.
    for (ssize_t n; (n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0;) {
    }
    close(out);
    close(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}

void BM_DeleteTree_kv(benchmark::State& state) {
  const std::string& dir = Scratch();
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree(dir + "/tree");
    state.ResumeTiming();
    ZFile::DeleteDirectoryTree(ZString::FromUtf8(dir + "/tree"));
  }
}

void BM_DeleteTree_peer(benchmark::State& state) {
  const std::string& dir = Scratch();
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree(dir + "/tree");
    state.ResumeTiming();
    RunRm(dir + "/tree");
  }
}

}  // namespace

BENCHMARK(BM_CopyFile_kv)->Name("BM_CopyFile/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile_peer)->Name("BM_CopyFile/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count, since each pass also writes 100,000 files off the clock. Real time matters for
// the rm side, whose work is done in another process and is not in this one's CPU time.
BENCHMARK(BM_DeleteTree_kv)
    ->Name("BM_DeleteTree/kv")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_DeleteTree_peer)
    ->Name("BM_DeleteTree/peer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

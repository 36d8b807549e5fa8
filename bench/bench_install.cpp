// Installing a package's files against `tar -x` of the same files: 10,000 files of
// 4 KiB in 100 folders and 4 files of 256 MiB, stored uncompressed in both. The
// installation leaves every file on the disk; the second peer, `tar -x` then `sync -f`
// of the target, does too. Those two again beside a competing writer that fsyncs on the
// same file system ("BusyDisk").
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/busy_disk.h"
#include "core/string.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/engine/file_operations.h"
#include "platform/temp_folder.h"

// Builds one set of files, packs it both as a package and as a tar archive, then times unpacking
// each into an empty folder. The fixture made in main does the packing before any benchmark runs,
// and the benchmarks reach it through a global pointer. Every round empties the target and syncs
// it with the clock paused, then times either InstallFileItems or a spawned tar. Any failing
// helper step aborts the process, so a broken round can't pass for a fast one.
extern char** environ;

namespace {

ZString Z(const std::string& s) {
  return ZString::FromUtf8(s);
}

// Takes the arguments by value because argv needs writable pointers that stay valid through the
// spawn. The program is looked up in PATH, and the call returns only after the child has ended; a
// signal or a non-zero exit code aborts.
void Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// Writes the same block repeat times, so a 1 MiB block with 256 repeats makes a 256 MiB file
// without holding it in memory. A short write counts as a failure.
void WriteFile(const std::string& path, const std::string& bytes, size_t repeat) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t i = 0; i < repeat; ++i)
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
}

// An empty src marks a folder, which gets no time or source path. The returned item lets the
// caller nest further entries below it.
ZDataItem* AddEntry(ZDataItem& parent, const char* kind, const std::string& name, const std::string& src) {
  ZDataItem* item = parent.AddSubItem(ZString(kind));
  item->SetAttribute(ZHashedKey("name"), ZVariant(Z(name)));
  item->SetAttribute(ZHashedKey("op"), ZVariant("create"));
  if (!src.empty()) {
    item->SetAttribute(ZHashedKey("time"), ZVariant("2024-01-02 03:04:05"));
    item->SetAttribute(ZHashedKey("srcpath"), ZVariant(Z(src)));
  }
  return item;
}

// The source files, the package and the tar archive, made once.
struct Fixture {
  // Must stay ahead of dir, whose initializer reads the path of this folder.
  kvplatform::TempFolder folder{"kvbench"};
  std::string dir = folder.path(), package, archive;

  Fixture() {
    if (!folder.ok()) std::abort();
    const std::string src = dir + "/src";
    mkdir(src.c_str(), 0755);
    ZDataItem root("pkg");
    root.SetAttribute(ZHashedKey("name"), ZVariant("Bench"));
    ZDataItem* small = AddEntry(root, "dir", "small", "");
    mkdir((src + "/small").c_str(), 0755);
    const std::string block(4096, 's');
    for (int d = 0; d < 100; ++d) {
      const std::string folder = "small/d" + std::to_string(d);
      mkdir((src + "/" + folder).c_str(), 0755);
      ZDataItem* sub = AddEntry(*small, "dir", "d" + std::to_string(d), "");
      for (int f = 0; f < 100; ++f) {
        const std::string name = "f" + std::to_string(f) + ".dat";
        WriteFile(src + "/" + folder + "/" + name, block, 1);
        // The source path is relative to src, for example "small/d3/f7.dat", because WriteFiles
        // receives src as its base.
        AddEntry(*sub, "file", name, folder + "/" + name);
      }
    }
    ZDataItem* big = AddEntry(root, "dir", "big", "");
    mkdir((src + "/big").c_str(), 0755);
    const std::string mib(1 << 20, 'b');
    for (int b = 0; b < 4; ++b) {
      const std::string name = "b" + std::to_string(b) + ".bin";
      WriteFile(src + "/big/" + name, mib, 256);
      AddEntry(*big, "file", name, "big/" + name);
    }
    package = dir + "/bench.pkgm";
    {
      // The inner block ends the stream's life before any benchmark opens the package.
      ZFileStream out(Z(package), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      OpenLibrarySourceFile opener;
      ZLargeResourceLibrary::WriteFiles(Z(src), root, out, opener, nullptr, 0, 0);
    }
    archive = dir + "/bench.tar";
    // With -C the archive holds names starting at small and big, so extraction gives the same tree
    // as the package entries.
    Run({"tar", "-cf", archive, "-C", src, "small", "big"});
    Run({"rm", "-rf", src});
  }

  // An empty target folder, outside the timing.
  std::string FreshTarget() {
    const std::string target = dir + "/target";
    // With -f a missing target is no error, so the first call works as well.
    Run({"rm", "-rf", target});
    mkdir(target.c_str(), 0755);
    return target;
  }
};

Fixture* fixture = nullptr;

// The competing writer of the busy-disk cases, none otherwise.
std::unique_ptr<kvbench::BusyDisk> Writer(benchmark::State& state, bool busy) {
  // An empty pointer means no competing writer. Otherwise the caller must hold the result for its
  // whole loop, since the writer belongs to it.
  if (!busy) return nullptr;
  auto writer = std::make_unique<kvbench::BusyDisk>(fixture->dir + "/busy.bin");
  if (!writer->Running()) state.SkipWithError("the competing writer could not write");
  return writer;
}

template <bool kBusy>
void BM_Install_kv(benchmark::State& state) {
  FileOperationContext context;
  const auto writer = Writer(state, kBusy);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = fixture->FreshTarget();
    // Writes out the deletion of the previous round's files now, so that the timed part doesn't
    // pay for it.
    Run({"sync", "-f", target});
    state.ResumeTiming();
    // Constructed inside the timed part, so opening the package counts towards the installation.
    ZLargeResourceLibrary library;
    library.Open(Z(fixture->package));
    library.SetAttribute(ZHashedKey("enabled"), ZVariant(int32_t(1)));
    library.SetAttribute(ZHashedKey("currentpath"), ZVariant(Z(target)));
    InstallFileItems(context, library, &library, nullptr, nullptr, false);
    // 100 folders of 100 small files plus 4 big ones make 10,004; folders aren't in this number.
    if (context.doneFiles != 10004) std::abort();
  }
}

void BM_Install_peer(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = fixture->FreshTarget();
    Run({"sync", "-f", target});
    state.ResumeTiming();
    Run({"tar", "-xf", fixture->archive, "-C", target});
  }
}

template <bool kBusy>
void BM_Install_peer_sync(benchmark::State& state) {
  const auto writer = Writer(state, kBusy);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = fixture->FreshTarget();
    Run({"sync", "-f", target});  // what others left dirty is not the peer's to write
    state.ResumeTiming();
    Run({"tar", "-xf", fixture->archive, "-C", target});
    // Inside the timing on purpose: tar alone may return while data is still only in the page
    // cache.
    Run({"sync", "-f", target});
  }
}

}  // namespace

// Real time is needed because the peers work in child processes, whose CPU time isn't this
// process's own. The count is fixed at three since each round writes over 1 GiB.
BENCHMARK(BM_Install_kv<false>)->Name("BM_Install/kv")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Install_peer)->Name("BM_Install/peer")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Install_peer_sync<false>)
    ->Name("BM_Install/peer_tar_sync")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Install_kv<true>)->Name("BM_InstallBusyDisk/kv")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Install_peer_sync<true>)
    ->Name("BM_InstallBusyDisk/peer_tar_sync")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
  // Lives on main's stack until RunWithRatios returns, so the global pointer stays valid for every
  // benchmark.
  Fixture made;
  fixture = &made;
  return kvbench::RunWithRatios(argc, argv);
}

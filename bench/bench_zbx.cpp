// ZBX against XML on the 20 MB database of the XML benchmark (read and write), and
// extracting a 256 MiB large resource library against `zstd -d` of the same files;
// parallel packing at 1, 2, 4 and 8 threads.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/database_fixture.h"
#include "core/thread_pool.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "data/zbx.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "platform/temp_folder.h"

// Times work on inputs that are built once, on first use, and then shared through function
// statics: Form holds the database in both serialised forms, and Set holds the source files, their
// .zst copies and the library on disk. The benchmarks fetch these before their loops, so building
// them stays off the clock. Thin wrappers fix the flags of the shared bodies and are registered in
// /kv and /peer pairs, while packing is registered once with several thread counts. main hands the
// whole run to RunWithRatios.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using kvbench::DatabaseTree;

// Copies the content out, so the result stays valid after the caller's local stream is gone.
std::string Bytes(ZMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.GetSize()));
}

// The first call builds both forms, whichever one is asked for. Callers may keep the reference or
// a pointer to the bytes, since the strings live until the program exits.
const std::string& Form(bool zbx) {
  static const std::string xml = [] {
    ZMemoryStream s;
    DatabaseTree().WriteXml(s, false, false);
    return Bytes(s);
  }();
  static const std::string packed = [] {
    ZMemoryStream s;
    WriteZbx(DatabaseTree(), s, false);
    return Bytes(s);
  }();
  return zbx ? packed : xml;
}

// The tree and the stream are locals of the loop body, so each timed pass includes destroying
// them. ReadOnly separates the two costs.
void Read(benchmark::State& state, bool zbx) {
  const std::string& bytes = Form(zbx);
  for (auto _ : state) {
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZDataItem tree;
    if (zbx)
      ReadZbx(tree, s);
    else
      tree.ReadXml(s, false);
    benchmark::DoNotOptimize(tree.SubItemCount());
  }
  // The size of the form is reported as a plain counter, not as throughput: the same tree has a
  // different length in each form, so bytes per second would not compare.
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// The same read with the tree's destruction outside the clock, and the destruction
// alone: where the time of a read goes.
void ReadOnly(benchmark::State& state, bool zbx, bool teardown) {
  const std::string& bytes = Form(zbx);
  for (auto _ : state) {
    // With teardown set, the clock stands still while the tree is built and runs again just before
    // reset(). Without it the clock runs from the start and stops before reset(). Either way it is
    // running again when the iteration ends.
    if (teardown) state.PauseTiming();
    // Held by pointer so that the destruction happens at the reset() below and not at the end of
    // the scope, where the clock could not be switched around it.
    auto tree = std::make_unique<ZDataItem>();
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (zbx)
      ReadZbx(*tree, s);
    else
      tree->ReadXml(s, false);
    benchmark::DoNotOptimize(tree->SubItemCount());
    if (teardown)
      state.ResumeTiming();
    else
      state.PauseTiming();
    tree.reset();
    if (!teardown) state.ResumeTiming();
  }
}

// The floor of any read of the database: the same number of pooled items and
// attribute nodes, with texts of the same lengths (inline or heap alike), taken,
// linked and destroyed, with no input to read.
void TreeFloor(benchmark::State& state) {
  const int packages = DatabaseTree().SubItemCount();
  static const char kName[] = "Torvane Plugin 12345";
  static const char kMd5[] = "0123456789ABCDEF0123456789ABCDEF";
  static const char kDescription[] =
      "A dynamics processor & limiter with <sidechain> and \"look-ahead\", rev 12345";
  static const char kPath[] = "{vst3plugins64}/Vantrosk/Plugin12345_3.vst3";
  // Appends one attribute node to the item and returns it, so that a caller can replace the empty
  // text with a number, as Version, Size and Flags do.
  auto text = [](ZDataItem* item, const char* key, const char* value) {
    ZAttributeNode* n = ZAttributePool::Allocate();
    // The keys' hashes are known, as the readers remember them.
    n->key.text.AssignLatin1(key, static_cast<int32_t>(std::strlen(key)));
    // The literal's address, cut to 32 bits, fills the hash field, so no time goes into hashing.
    // This loop never looks an attribute up by key.
    n->key.hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    n->value.SetTextLatin1(value, static_cast<int32_t>(std::strlen(value)));
    item->Attributes().Append(n);
    return n;
  };
  for (auto _ : state) {
    ZDataItem root;
    root.SetName(ZString::FromLatin1("Database"));
    text(&root, "Version", "")->value.SetInt8(18);
    for (int i = 0; i < packages; ++i) {
      ZDataItem* p = root.AddSubItemLatin1("Package", 7);
      text(p, "Name", kName);
      text(p, "Version", "18.00.04");
      // Widened before multiplying: from i = 2148 on, the product (2148006444) no longer fits in a
      // signed 32-bit integer.
      text(p, "Size", "")->value.SetInt64(int64_t(1000003) * i);
      text(p, "Md5", kMd5);
      // The lengths passed leave out the terminating zero: 11 for "Description", and sizeof less
      // one for the text.
      p->AddSubItemLatin1("Description", 11)->Value().SetTextLatin1(kDescription, sizeof(kDescription) - 1);
      ZDataItem* files = p->AddSubItemLatin1("Files", 5);
      for (int f = 0; f < 6; ++f) {
        ZDataItem* file = files->AddSubItemLatin1("File", 4);
        text(file, "Path", kPath);
        text(file, "Flags", "")->value.SetInt8(static_cast<int8_t>(f));
      }
    }
    benchmark::DoNotOptimize(root.SubItemCount());
  }
  // Nine items per package: the package, its Description, its Files and six File entries. The 1 is
  // the root.
  state.counters["items"] = 1 + 9.0 * packages;
  // Sixteen nodes per package: four on the package itself and two on each of six files (4 + 6 *
  // 2). The 1 is the root's Version. Both counts must follow any change to the loop above.
  state.counters["nodes"] = 1 + 16.0 * packages;
}

// BENCHMARK registers a function that takes only the state, so wrappers like this one bind the
// flags.
void ReadOnlyKv(benchmark::State& state) {
  ReadOnly(state, true, false);
}
void ReadOnlyPeer(benchmark::State& state) {
  ReadOnly(state, false, false);
}
void TeardownKv(benchmark::State& state) {
  ReadOnly(state, true, true);
}
void TeardownPeer(benchmark::State& state) {
  ReadOnly(state, false, true);
}

void Write(benchmark::State& state, bool zbx) {
  ZDataItem& tree = DatabaseTree();
  for (auto _ : state) {
    // A new stream on every pass, so the growth of its memory is part of the time on both sides.
    ZMemoryStream s;
    if (zbx)
      WriteZbx(tree, s, false);
    else
      tree.WriteXml(s, false, false);
    benchmark::DoNotOptimize(s.GetSize());
  }
}

void ReadKv(benchmark::State& state) {
  Read(state, true);
}
void ReadPeer(benchmark::State& state) {
  Read(state, false);
}
void WriteKv(benchmark::State& state) {
  Write(state, true);
}
void WritePeer(benchmark::State& state) {
  Write(state, false);
}

// --- extraction ------------------------------------------------------------------------

int Spawn(const std::vector<std::string>& args) {
  // The pointers borrow the strings in args, which outlive the child's start. args must not be
  // empty, since its first entry names the program, and the list has to end in a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // Looks the program up in PATH and reports failure through its return value, not errno.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 64 files of 4 MiB of text-like bytes, packed once as a library (sequential, level
// 10) and once as one .zst per file at the same Zstandard level.
struct ExtractSet {
  // Must stay declared before root, which is initialised from its path: members are initialised in
  // the order of declaration.
  kvplatform::TempFolder folder{"kv_bench_zbx"};
  fs::path root = folder.path();
  std::vector<std::string> zstFiles;
  std::string library;

  ExtractSet() {
    if (!folder.ok()) std::abort();
    fs::create_directories(root / "src");
    fs::create_directories(root / "zst");
    ZDataItem definition("library");
    uint32_t state = 12345;
    std::string block(4 << 20, '\0');
    for (int f = 0; f < 64; ++f) {
      for (char& c : block) {
        // A linear congruential generator with a fixed seed, so every run packs the same bytes.
        // The state carries over from file to file, so the files are not copies of one another.
        state = state * 1103515245u + 12345u;
        // Takes the upper half of the state, because the low bits of such a generator repeat after
        // short periods. The remainder, 0 to 17, covers the 18 characters and never reaches the
        // terminating zero.
        c = "etaoin shrdlu\n0123"[(state >> 16) % 18];
      }
      std::string name = "file" + std::to_string(f) + ".bin";
      // The temporary stream closes at the end of this statement, so the file is complete on disk
      // before zstd reads it below.
      std::ofstream(root / "src" / name, std::ios::binary)
          .write(block.data(), static_cast<std::streamsize>(block.size()));
      definition.AddSubItem(ZString("file"))
          ->SetAttribute(ZHashedKey(ZString("path")), ZVariant(ZString::FromUtf8(name)));
      std::string zst = (root / "zst" / (name + ".zst")).string();
      // The -2 belongs with the level 10 given to WriteFiles below; changing one alone would end
      // the comparison at equal levels.
      Spawn({"zstd", "-q", "-f", "-2", "--no-progress", (root / "src" / name).string(), "-o", zst});
      zstFiles.push_back(zst);
    }
    library = (root / "lib.lrl").string();
    ZFileStream out(ZString::FromUtf8(library), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    OpenLibrarySourceFile opener;
    ZLargeResourceLibrary::WriteFiles(
        ZString::FromUtf8((root / "src").string()), definition, out, opener, nullptr,
        kLibraryFilesCompressed | kLibraryDefinitionCompressed | kLibrarySequential, 10);
    out.Close();
  }
};

// The first bytes of each source file, from memory.
class SliceOpener : public ZLibrarySourceOpener {
 public:
  SliceOpener(const fs::path& folder, size_t bytes) : folder_(folder), bytes_(bytes) {}
  std::unique_ptr<ZStream> Open(const ZString&, ZDataItem& item) override {
    // The definition's root has no parent and stands for no source file, so there is nothing to
    // open for it.
    if (item.Parent() == nullptr) return nullptr;
    std::string path =
        (folder_ / item.GetAttributeText(ZHashedKey(ZString("path")), ZString()).ToUtf8()).string();
    std::string bytes(bytes_, '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto s = std::make_unique<ZMemoryStream>();
    s->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing left the position at the end; without the rewind a reader would start there and find
    // no data.
    s->Seek(0, 0);
    return s;
  }

 private:
  fs::path folder_;
  size_t bytes_;
};

ExtractSet& Set() {
  static ExtractSet set;
  return set;
}

void ExtractKv(benchmark::State& state) {
  ExtractSet& set = Set();
  for (auto _ : state) {
    // Clearing the previous pass's output is inside the clock here and in ExtractPeer alike, so
    // both sides bear it. On the first pass there may be nothing to remove, which is no error.
    fs::remove_all(set.root / "out");
    ZLargeResourceLibrary lib;
    lib.Open(ZString::FromUtf8(set.library));
    lib.Extract(ZString::FromUtf8((set.root / "out").string()), nullptr, nullptr, nullptr, false);
  }
  // 64 files of 4 MiB: 64 << 22 is 268435456 bytes per pass.
  state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(64) << 22));
}

// The time includes starting the zstd process, which gets all 64 files in a single call.
void ExtractPeer(benchmark::State& state) {
  ExtractSet& set = Set();
  for (auto _ : state) {
    fs::remove_all(set.root / "out");
    fs::create_directories(set.root / "out");
    std::vector<std::string> args = {
        "zstd", "-d", "-q", "-f", "--no-progress", "--output-dir-flat", (set.root / "out").string()};
    args.insert(args.end(), set.zstFiles.begin(), set.zstFiles.end());
    if (Spawn(args) != 0) state.SkipWithError("zstd -d failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(64) << 22));
}

// --- parallel packing --------------------------------------------------------------------

// 32 files of 256 KiB packed in parallel (Zstandard level 20) with the calling
// thread and threads - 1 workers.
void PackParallel(benchmark::State& state) {
  ExtractSet& set = Set();
  int threads = static_cast<int>(state.range(0));
  ZThreadPool pool;
  // The calling thread packs too, so an argument of 1 means no workers at all.
  pool.SetWorkerCount(false, threads - 1);
  // The pool may end up with fewer workers than asked for. The row is then skipped, as it would
  // show a thread count that was not used.
  if (pool.WorkerCount() != threads - 1) {
    state.SkipWithError("the machine has too few processors");
    return;
  }
  // The packing pool is a setting outside this function, while pool is a local. The previous one
  // must be put back before returning, or the setting would point to a destroyed object; the early
  // return above comes before the switch.
  ZThreadPool* previous = SetLibraryPackingPool(&pool);
  for (auto _ : state) {
    ZDataItem definition("library");
    for (int f = 0; f < 32; ++f)
      definition.AddSubItem(ZString("file"))
          ->SetAttribute(ZHashedKey(ZString("path")),
                         ZVariant(ZString::FromUtf8("file" + std::to_string(f) + ".bin")));
    // Each source is cut to its first 262144 bytes, which are read from disk within the timed
    // pass.
    SliceOpener opener(set.root / "src", 256 << 10);
    ZMemoryStream out;
    ZLargeResourceLibrary::WriteFiles(ZString(), definition, out, opener, nullptr, kLibraryFilesCompressed,
                                      80);
    benchmark::DoNotOptimize(out.GetSize());
  }
  SetLibraryPackingPool(previous);
  state.SetBytesProcessed(int64_t(state.iterations()) * 32 * (256 << 10));
}

}  // namespace

BENCHMARK(ReadKv)->Name("BM_ZbxRead/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Name("BM_ZbxRead/peer")->Unit(benchmark::kMillisecond);
// Information: the read without its teardown, the teardown alone (of the tree
// each form built), and the floor against the XML read.
BENCHMARK(ReadOnlyKv)->Name("BM_ZbxReadNoTeardown/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOnlyPeer)->Name("BM_ZbxReadNoTeardown/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(TeardownKv)->Name("BM_ZbxTeardown/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(TeardownPeer)->Name("BM_ZbxTeardown/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeFloor)->Name("BM_ZbxReadFloor/kv")->Unit(benchmark::kMillisecond);
// The XML read is registered a second time under this name, so that the floor has a peer row of
// its own.
BENCHMARK(ReadPeer)->Name("BM_ZbxReadFloor/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteKv)->Name("BM_ZbxWrite/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeer)->Name("BM_ZbxWrite/peer")->Unit(benchmark::kMillisecond);
// A fixed count, since each pass writes 256 MiB to disk.
BENCHMARK(ExtractKv)->Name("BM_Extract256MiB/kv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExtractPeer)->Name("BM_Extract256MiB/peer")->Unit(benchmark::kMillisecond)->Iterations(3);

// Measured by wall clock, because the CPU time of the calling thread would miss the work done by
// the pool's workers.
BENCHMARK(PackParallel)
    ->Name("BM_PackParallel/threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

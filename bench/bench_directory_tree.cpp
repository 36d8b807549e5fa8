// Opening a folder of 50,000 subfolders in the directory tree (listing, hidden test,
// the natural sort and the rows) against readdir and std::sort with strverscmp on
// the same names.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "gui/lists/directory_tree.h"
#include "platform/temp_folder.h"


namespace {

// Times the same job twice over one shared folder, once through ZDirectoryTree and once with plain
// directory calls. Folder() builds that folder on its first call, which both cases make before
// their timed loop, so creating it is never measured. Each pass checks its count and aborts on a
// mismatch.
constexpr int kFolders = 50000;

// Removed with its contents when the program ends.
const std::string& Folder() {
  static kvplatform::TempFolder folder("kvbench");
  static const bool made = [] {
    if (!folder.ok()) std::abort();
    // 7919 shares no factor with 50000, so each number comes up once but out of order: 0, 7919,
    // 15838, and at i = 7, 5433.
    for (int i = 0; i < kFolders; ++i) mkdir((folder / ("folder " + std::to_string(i * 7919 % kFolders))).c_str(), 0755);
    return true;
  }();
  (void)made;
  return folder.path();
}

void BM_OpenFolder_kv(benchmark::State& state) {
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("w"));
  auto* tree = new ZDirectoryTree(window, ZString("tree"), ZString(), false, false);
  ZString path = ZString::FromUtf8(Folder());
  for (auto _ : state) {
    tree->SetRoot(path, false, false);
    if (tree->Rows().size() != kFolders + 1) std::abort();
  }
  ZControl::Destroy(window);
}

void BM_OpenFolder_peer(benchmark::State& state) {
  const std::string& root = Folder();
  for (auto _ : state) {
    // Declared inside the loop, so each pass pays for growing and freeing the list.
    std::vector<std::string> names;
    DIR* d = opendir(root.c_str());
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      // Needs a file system that fills in d_type: DT_UNKNOWN is skipped too, and the count check
      // then aborts.
      if (e->d_type != DT_DIR) continue;
      names.emplace_back(e->d_name);
    }
    closedir(d);
    // Digit runs compare as numbers, so "folder 9" sorts before "folder 10".
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
    if (names.size() != kFolders) std::abort();
    benchmark::DoNotOptimize(names.data());
  }
}

BENCHMARK(BM_OpenFolder_kv)->Name("BM_OpenFolder/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolder_peer)->Name("BM_OpenFolder/peer")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

// Filling the file list with a folder of 100,000 files (listing through the filter,
// the icons' absence, the stable natural sort, the rows) against readdir and
// std::stable_sort with strverscmp on the same names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/file_filter.h"
#include "gui/lists/file_list_box.h"
#include "platform/temp_folder.h"


namespace {

// Fills one folder with empty .wav files, then times two ways of listing it in sorted order: the
// list control's SetFolder and a plain directory read with a sort. Both call Folder() before their
// loop, so whichever runs first creates the files outside the timed part. Each pass checks the
// number of files it got and aborts on a mismatch.
constexpr int kFiles = 100000;

// Removed with its contents when the program ends.
const std::string& Folder() {
  static kvplatform::TempFolder folder("kvbench");
  static const bool made = [] {
    if (!folder.ok()) std::abort();
    for (int i = 0; i < kFiles; ++i) {
      // 7919 shares no factor with 100,000, so each number from 0 to 99,999 comes up once, in
      // scattered order: i = 13 gives 102,947 and so "take 2947.wav". The largest product, about
      // 792 million, still fits an int.
      int fd = open((folder / ("take " + std::to_string(i * 7919 % kFiles) + ".wav")).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) std::abort();
      close(fd);
    }
    return true;
  }();
  (void)made;
  return folder.path();
}

void BM_SetFolder_kv(benchmark::State& state) {
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("w"));
  auto* list = new ZFileListBox(window, ZString("files"), false, false);
  ZFileFilterList filters;
  filters.Add("Audio files", "wav;aif");
  ZString path = ZString::FromUtf8(Folder());
  for (auto _ : state) {
    list->SetFolder(path, &filters);
    if (list->GetCount() != kFiles) std::abort();
  }
  ZControl::Destroy(window);
}

void BM_SetFolder_peer(benchmark::State& state) {
  const std::string& root = Folder();
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* d = opendir(root.c_str());
    while (dirent* e = readdir(d)) {
      if (e->d_type != DT_REG) continue;
      size_t n = strlen(e->d_name);
      // The length test comes first, as n - 4 would otherwise point before the name.
      if (n < 4 || (strcasecmp(e->d_name + n - 4, ".wav") != 0 && strcasecmp(e->d_name + n - 4, ".aif") != 0))
        continue;
      names.emplace_back(e->d_name, n);
    }
    closedir(d);
    // strverscmp compares these digit runs by value, so "take 9.wav" comes before "take 10.wav".
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
    if (names.size() != kFiles) std::abort();
    benchmark::DoNotOptimize(names.data());
  }
}

BENCHMARK(BM_SetFolder_kv)->Name("BM_SetFolder/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFolder_peer)->Name("BM_SetFolder/peer")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

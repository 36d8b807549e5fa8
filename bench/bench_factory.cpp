// The definition factory. Registry lookup: the creator of each of the 77 keys,
// found by name in mixed case (kv), against std::unordered_map over lower-cased
// keys (peer). Definition: a 1,000-control document read, built and laid out (kv)
// against reading its XML alone (peer); the ratio is the share of the whole that
// reading takes.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_ratio.h"
#include "data/data_item.h"
#include "gui/factory/definition.h"
#include "gui/factory/element_registry.h"
#include "gui/window/control.h"
#include "io/memory_stream.h"

namespace {

std::vector<ZString> Names() {
  std::vector<ZString> names;
  for (int32_t i = 0; i < kElementKeyCount + kValueKeyCount; ++i) {
    std::string key = kDefinitionKeys[i];
    if (i % 2) std::transform(key.begin(), key.end(), key.begin(), [](char c) { return char(std::toupper(c)); });
    names.push_back(ZString::FromUtf8(key));
  }
  return names;
}

void BM_RegistryLookup_kv(benchmark::State& state) {
  const ZElementRegistry& r = EnsureElementRegistry();
  const std::vector<ZString> names = Names();
  for (auto _ : state) {
    for (int32_t i = 0; i < static_cast<int32_t>(names.size()); ++i) {
      if (i < kElementKeyCount)
        benchmark::DoNotOptimize(r.FindElementCreator(names[static_cast<size_t>(i)]));
      else
        benchmark::DoNotOptimize(r.FindValueCreator(names[static_cast<size_t>(i)]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_RegistryLookup_peer(benchmark::State& state) {
  std::unordered_map<std::u16string, int> map;
  for (int32_t i = 0; i < kElementKeyCount + kValueKeyCount; ++i) map.emplace(ZString(kDefinitionKeys[i]).ToU16(), i);
  const std::vector<ZString> names = Names();
  for (auto _ : state) {
    for (const ZString& name : names) {
      // The registry folds case, so the peer folds the name before hashing.
      std::u16string key = name.ToU16();
      for (char16_t& c : key)
        if (c >= 'A' && c <= 'Z') c += 32;
      benchmark::DoNotOptimize(map.find(key));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// 40 rows, each a control with a five-column grid of 24 controls, in a column under
// a title strip: 1,000 controls.
std::string Document() {
  std::string xml = "<window id=\"main\">\n<top><control id=\"title\" minclientsizey=\"20\"/></top>\n<vertical>\n";
  for (int row = 0; row < 40; ++row) {
    xml += "<control id=\"row" + std::to_string(row) + "\" layoutratioy=\"" + std::to_string(row % 3) +
           "\">\n<grid columns=\"5\">\n";
    for (int i = 0; i < 24; ++i)
      xml += "  <control id=\"c" + std::to_string(row) + "_" + std::to_string(i) +
             "\" minclientsizex=\"8\" minclientsizey=\"6\" hspan=\"" + std::to_string(1 + (i % 7 == 0)) + "\"/>\n";
    xml += "</grid>\n</control>\n";
  }
  return xml + "</vertical>\n</window>\n";
}

void BM_Definition1000_kv(benchmark::State& state) {
  const std::string xml = Document();
  ZControl placeholder(ZControl::kPlaceholder);
  for (auto _ : state) {
    ZDataItem root;
    ReadDefinitionText(xml, ZString("bench.xml"), root);
    auto* window = new ZControl(&placeholder, ZString("w"));
    BuildDefinition(*window, root);
    window->autoSize = false;
    window->placement.size = {1600, 1200};
    window->RelayoutWindow();
    benchmark::DoNotOptimize(window->Children().back()->placement.size);
    delete window;
  }
}

void BM_Definition1000_peer(benchmark::State& state) {
  const std::string xml = Document();
  for (auto _ : state) {
    ZDataItem root;
    ReadDefinitionText(xml, ZString("bench.xml"), root);
    benchmark::DoNotOptimize(root.SubItemCount());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_RegistryLookup/kv", BM_RegistryLookup_kv);
  benchmark::RegisterBenchmark("BM_RegistryLookup/peer", BM_RegistryLookup_peer);
  benchmark::RegisterBenchmark("BM_Definition1000/kv", BM_Definition1000_kv)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_Definition1000/peer", BM_Definition1000_peer)->Unit(benchmark::kMicrosecond);
  return kvbench::RunWithRatios(argc, argv);
}

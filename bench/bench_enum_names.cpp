// Name to value in the enumeration tables: ZKeywordTable::Find over every name of the
// icon (138) and country (241) tables, in mixed letter case, against a
// std::unordered_map of the lower-cased names, which first lowers the input (the
// same case-insensitive answer).
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_ratio.h"
#include "gui/content/name_tables.h"
#include "text/keyword_table.h"

namespace {

// The names of one table in the form each side needs: wide strings for Find, narrow ones for the
// map, both in the same mixed case and order.
template <int N>
struct Inputs {
  std::vector<ZString> wide;
  std::vector<std::string> narrow;
  std::unordered_map<std::string, int32_t> peer;
  explicit Inputs(ZKeywordTable<N>& table) {
    for (int32_t i = 0; i < N; ++i) {
      std::string name = table.Keyword(i), mixed = name, lower = name;
      for (size_t k = 0; k < name.size(); ++k) {
        // Even positions become lower case and odd ones upper, so "France" is looked up as
        // "fRaNcE".
        mixed[k] = static_cast<char>(k % 2 ? std::toupper(name[k]) : std::tolower(name[k]));
        lower[k] = static_cast<char>(std::tolower(name[k]));
      }
      wide.push_back(ZString::FromUtf8(mixed));
      narrow.push_back(mixed);
      // The value is the name's index in the table; if two names differed only in case, emplace
      // would keep the first index.
      peer.emplace(lower, i);
    }
    table.Find(wide[0]);  // built before timing
  }
};

template <int N>
void FindKv(benchmark::State& state, ZKeywordTable<N>& table) {
  // Built once per N, not per table: a second table of the same size would silently get the first
  // one's names. The two tables used here differ in size.
  static Inputs<N> in(table);
  for (auto _ : state)
    for (const ZString& s : in.wide) benchmark::DoNotOptimize(table.Find(s));
  state.SetItemsProcessed(state.iterations() * N);
}

template <int N>
void FindPeer(benchmark::State& state, ZKeywordTable<N>& table) {
  static Inputs<N> in(table);
  // Declared outside the loop so that its storage is reused and allocation does not weigh on the
  // peer.
  std::string key;
  for (auto _ : state)
    for (const std::string& s : in.narrow) {
      key.assign(s);
      // The cast matters because std::tolower is undefined for negative values other than EOF.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto it = in.peer.find(key);
      benchmark::DoNotOptimize(it == in.peer.end() ? -1 : it->second);
    }
  state.SetItemsProcessed(state.iterations() * N);
}

}  // namespace

int main(int argc, char** argv) {
  // N is deduced from the table's type, so each table gets its own instance of FindKv and
  // FindPeer.
  benchmark::RegisterBenchmark("BM_FindIcon/kv", [](benchmark::State& s) { FindKv(s, StdIconNames()); });
  benchmark::RegisterBenchmark("BM_FindIcon/peer", [](benchmark::State& s) { FindPeer(s, StdIconNames()); });
  benchmark::RegisterBenchmark("BM_FindCountry/kv", [](benchmark::State& s) { FindKv(s, CountryNames()); });
  benchmark::RegisterBenchmark("BM_FindCountry/peer", [](benchmark::State& s) { FindPeer(s, CountryNames()); });
  return kvbench::RunWithRatios(argc, argv);
}

// Runs the registered benchmarks and prints, for every pair named
// "BM_<Case>/kv" and "BM_<Case>/peer" (or with those suffixes after "_"),
// the ratio peer time / our time: above 1 means ours is faster. A case's other
// peers are named "BM_<Case>/peer_<which>" and get a ratio line of their own. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true to take each
// side's fastest of N runs, taken in turn.
//
//   int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }
//
// --kv_rounds=N runs the whole set N times, so that ours and the peer take turns
// on each case instead of repeating back to back; every other round runs the rows in
// the reverse order, so that neither side always goes first (a first row pays for cold
// caches and lazy set-ups). The ratio line gives the minimum and the median over the
// rounds.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/own_folders.h"

namespace kvbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  // The machine's description once, not before every row of a reversed round.
  bool ReportContext(const Context& context) override {
    if (contextShown_) return true;
    contextShown_ = true;
    return ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string& row = r.run_name.str();
      if (std::find(rows_.begin(), rows_.end(), row) == rows_.end()) rows_.push_back(row);
      if (r.iterations == 0) continue;
      std::string name = r.benchmark_name();
      double t = r.GetAdjustedRealTime();
      for (const char* side : {"kv", "peer"}) {
        std::string tag = std::string("/") + side;
        size_t at = name.find(tag);
        if (at == std::string::npos) continue;
        size_t end = at + tag.size();
        // A second peer of the case: "/peer_<which>".
        std::string which;
        if (side[0] == 'p' && end < name.size() && name[end] == '_') {
          size_t stop = name.find('/', end);
          if (stop == std::string::npos) stop = name.size();
          which = name.substr(end + 1, stop - end - 1);
          end = stop;
        } else if (end < name.size() && name[end] != '/') {
          continue;
        }
        std::string key = name.substr(0, at) + name.substr(end);
        if (!which.empty()) {
          others_[key].push_back(which);
          key += " vs " + which;
        }
        // With repetitions the fastest run counts: slower ones measured other load.
        auto& times = side[0] == 'k' ? ours_ : peers_;
        auto [it, fresh] = times.emplace(key, t);
        if (!fresh && t < it->second) it->second = t;
      }
    }
  }
  // Called once the set has run, for each round.
  void EndRound() {
    for (const auto& [key, ours] : ours_) {
      if (ours <= 0) continue;
      auto p = peers_.find(key);
      if (p != peers_.end()) ratios_[key].push_back(p->second / ours);
      auto o = others_.find(key);
      if (o == others_.end()) continue;
      for (const std::string& which : o->second) {
        auto q = peers_.find(key + " vs " + which);
        if (q != peers_.end()) ratios_[key + " vs " + which].push_back(q->second / ours);
      }
    }
    others_.clear();
    ours_.clear();
    peers_.clear();
  }
  void PrintRatios() const {
    std::printf("\nratio (peer time / kiverno time; above 1: kiverno is faster), min and median of %d round%s\n",
                rounds_, rounds_ > 1 ? "s, every other one in the reverse order" : "");
    for (auto [key, values] : ratios_) {
      std::sort(values.begin(), values.end());
      std::printf("  %-56s %8.2f %8.2f\n", key.c_str(), values.front(), values[values.size() / 2]);
    }
  }
  // The rows in the order the first round ran them.
  const std::vector<std::string>& Rows() const { return rows_; }
  int rounds_ = 1;

 private:
  bool contextShown_ = false;
  std::vector<std::string> rows_;
  std::map<std::string, double> ours_, peers_;
  std::map<std::string, std::vector<std::string>> others_;  // a case's second peers
  std::map<std::string, std::vector<double>> ratios_;
};

inline std::string EscapeRegex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c)) out += '\\';
    out += c;
  }
  return out;
}

inline int RunWithRatios(int argc, char** argv) {
  OwnFolders folders;
  int rounds = 1;
  // The library's own reporter follows --benchmark_color; this one is made here, so it
  // reads the flag itself: colours on a terminal unless told otherwise.
  bool color = isatty(STDOUT_FILENO) != 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kv_rounds=", 12) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 12));
    else
      rest.push_back(argv[i]);
    if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0) {
      const std::string value = argv[i] + 18;
      color = value == "true" || value == "yes" || value == "1" || (value == "auto" && isatty(STDOUT_FILENO));
    }
  }
  int n = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&n, rest.data());
  RatioReporter reporter(color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
  reporter.rounds_ = rounds;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
      const std::vector<std::string> rows = reporter.Rows();
      for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        benchmark::RunSpecifiedBenchmarks(&reporter, "^" + EscapeRegex(*row) + "$");
    }
    reporter.EndRound();
  }
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kvbench

// Wall times of single runs, for the frame-budget lines some benchmarks print after
// the ratios.
#include <chrono>

namespace kvbench {

// n runs of fn, in milliseconds, fastest first.
template <typename Fn>
std::vector<double> Times(int n, Fn&& fn) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

// The fastest and the median run, and the median's share of a 16 ms frame.
inline void Print(const char* what, const std::vector<double>& ms) {
  std::printf("%s: %.3f ms fastest, %.3f ms median = %.1f%% of a 16 ms frame on one core\n", what, ms.front(),
              ms[ms.size() / 2], ms[ms.size() / 2] / 16.0 * 100.0);
}

}  // namespace kvbench

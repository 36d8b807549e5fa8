// Runs the registered benchmarks and prints, for every pair named
// "BM_<Case>/kv" and "BM_<Case>/peer" (or with those suffixes after "_"),
// the ratio peer time / our time: above 1 means ours is faster. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true to take each
// side's fastest of N runs, taken in turn.
//
//   int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      std::string name = r.benchmark_name();
      double t = r.GetAdjustedRealTime();
      for (const char* side : {"kv", "peer"}) {
        std::string tag = std::string("/") + side;
        size_t at = name.find(tag);
        if (at == std::string::npos) continue;
        std::string key = name.substr(0, at) + name.substr(at + tag.size());
        // With repetitions the fastest run counts: slower ones measured other load.
        auto& times = side[0] == 'k' ? ours_ : peers_;
        auto [it, fresh] = times.emplace(key, t);
        if (!fresh && t < it->second) it->second = t;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio (peer time / kiverno time; above 1: kiverno is faster)\n");
    for (const auto& [key, ours] : ours_) {
      auto p = peers_.find(key);
      if (p == peers_.end() || ours <= 0) continue;
      std::printf("  %-56s %8.2f\n", key.c_str(), p->second / ours);
    }
  }

 private:
  std::map<std::string, double> ours_, peers_;
};

inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kvbench

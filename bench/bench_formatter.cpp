// The placeholder formatter against snprintf writing the same values into the
// same text. Both sides end with the text in a string of their own kind.
#include <cstdio>
#include <string>

#include "bench/bench_ratio.h"
#include "text/formatter.h"

namespace {

// Times three kinds of text, each built once by a ZFormatter and once by snprintf followed by a
// copy into a std::string. The two functions of a pair use the same starting values and step them
// in the same way, so a change to one format or argument list must be made in the other too.
// Handing the length of the result to DoNotOptimize keeps the compiler from dropping the work. The
// registered names share the part before "/kv" and "/peer", and main passes control to
// RunWithRatios.
void BM_ProgressLine_kv(benchmark::State& state) {
  const ZString name = "Quartz Pads";
  double speed = 1.25;
  for (auto _ : state) {
    ZFormatter f("Downloading {0} {1} ... {2.2} MB/s, downloaded {3.1} MB, remaining {4}");
    f.ArgString(name).ArgInt(3).ArgDouble(speed).ArgDouble(412.75).ArgInt(95);
    benchmark::DoNotOptimize(f.Result().Length());
    speed += 0.001;
  }
}

void BM_ProgressLine_peer(benchmark::State& state) {
  const char* name = "Quartz Pads";
  double speed = 1.25;
  char buffer[256];
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer,
                          "Downloading %s %d ... %.2f MB/s, downloaded %.1f MB, remaining %d", name, 3, speed,
                          412.75, 95);
    // n is the length snprintf reports, so no strlen is needed; it counts the full text even when
    // the output is cut, so the text must fit in the buffer.
    std::string text(buffer, n);
    benchmark::DoNotOptimize(text.size());
    speed += 0.001;
  }
}

void BM_HexColour_kv(benchmark::State& state) {
  int64_t v = 0;
  for (auto _ : state) {
    ZFormatter f("{0x;02}{1x;02}{2x;02}{3x;02}");
    f.ArgInt(v & 255).ArgInt((v >> 8) & 255).ArgInt(16).ArgInt(10);
    benchmark::DoNotOptimize(f.Result().Length());
    ++v;
  }
}

void BM_HexColour_peer(benchmark::State& state) {
  int64_t v = 0;
  char buffer[64];
  for (auto _ : state) {
    // With v = 0x1234 the bytes are 34, 12, 10 and 0A, giving "3412100A".
    int n = std::snprintf(buffer, sizeof buffer, "%02llX%02llX%02X%02X", static_cast<long long>(v & 255),
                          static_cast<long long>((v >> 8) & 255), 16, 10);
    std::string text(buffer, n);
    benchmark::DoNotOptimize(text.size());
    ++v;
  }
}

void BM_Time_kv(benchmark::State& state) {
  int64_t s = 0;
  for (auto _ : state) {
    ZFormatter f("{0:02}:{1:02}:{2:02}.{3}");
    // At s = 3599 the fields are 23, 59, 0 and 719. The last one runs from 120 to 1119, so it has
    // three or four digits and needs no padding.
    f.ArgInt(s % 24).ArgInt(s % 60).ArgInt(s % 59).ArgInt(120 + s % 1000);
    benchmark::DoNotOptimize(f.Result().Length());
    ++s;
  }
}

void BM_Time_peer(benchmark::State& state) {
  int64_t s = 0;
  char buffer[64];
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(s % 24),
                          static_cast<long long>(s % 60), static_cast<long long>(s % 59),
                          static_cast<long long>(120 + s % 1000));
    std::string text(buffer, n);
    benchmark::DoNotOptimize(text.size());
    ++s;
  }
}

}  // namespace

BENCHMARK(BM_ProgressLine_kv)->Name("BM_ProgressLine/kv");
BENCHMARK(BM_ProgressLine_peer)->Name("BM_ProgressLine/peer");
BENCHMARK(BM_HexColour_kv)->Name("BM_HexColour/kv");
BENCHMARK(BM_HexColour_peer)->Name("BM_HexColour/peer");
BENCHMARK(BM_Time_kv)->Name("BM_Time/kv");
BENCHMARK(BM_Time_peer)->Name("BM_Time/peer");

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

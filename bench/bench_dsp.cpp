// Elementwise float kernels over 8192 elements (one wavetable) through their slots,
// against memcpy of the same 32 KiB: the ratio shows how close a kernel comes to
// plain memory traffic.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "dsp/kernel_table.h"

namespace {

constexpr int32_t kCount = 8192;

struct Buffers {
  std::vector<float> a = std::vector<float>(kCount), b = std::vector<float>(kCount),
                     dst = std::vector<float>(kCount);
  Buffers() {
    for (int32_t i = 0; i < kCount; ++i) {
      a[i] = static_cast<float>(i % 97) * 0.01f - 0.4f;
      b[i] = static_cast<float>(i % 89) * 0.02f + 0.1f;
    }
  }
};

Buffers& Data() {
  static Buffers buffers;
  return buffers;
}

void Register(const std::string& name, std::function<void(Buffers&)> kernel) {
  benchmark::RegisterBenchmark(("BM_" + name + "/kv").c_str(), [kernel](benchmark::State& state) {
    Buffers& d = Data();
    for (auto _ : state) {
      kernel(d);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kCount * sizeof(float));
  });
  benchmark::RegisterBenchmark(("BM_" + name + "/peer").c_str(), [](benchmark::State& state) {
    Buffers& d = Data();
    for (auto _ : state) {
      std::memcpy(d.dst.data(), d.a.data(), kCount * sizeof(float));
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kCount * sizeof(float));
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kvdsp;
  Register("ScaleFloat", [](Buffers& d) { ScaleFloat(d.dst.data(), d.a.data(), kCount, 0.5f); });
  Register("ScaleOffsetFloat",
           [](Buffers& d) { ScaleOffsetFloat(d.dst.data(), d.a.data(), kCount, 0.5f, 0.25f); });
  Register("ScaleAddFloat", [](Buffers& d) { ScaleAddFloat(d.dst.data(), d.a.data(), kCount, 1e-3f); });
  Register("AccumulateFloat", [](Buffers& d) { AccumulateFloat(d.dst.data(), d.a.data(), kCount); });
  Register("MultiplyFloat", [](Buffers& d) { MultiplyFloat(d.dst.data(), d.a.data(), d.b.data(), kCount); });
  Register("MultiplyAddFloat",
           [](Buffers& d) { MultiplyAddFloat(d.dst.data(), d.a.data(), d.b.data(), kCount); });
  Register("WeightedSumFloat",
           [](Buffers& d) { WeightedSumFloat(d.dst.data(), d.a.data(), d.b.data(), kCount, 0.3f, 0.7f); });
  Register("ClampFloat", [](Buffers& d) { ClampFloat(d.dst.data(), d.a.data(), kCount, -0.2f, 0.2f); });
  Register("ClampBelowFloat", [](Buffers& d) { ClampBelowFloat(d.dst.data(), d.a.data(), kCount, 0.0f); });
  Register("NegateFloat", [](Buffers& d) { NegateFloat(d.dst.data(), kCount); });
  Register("FourthPowerFloat", [](Buffers& d) { FourthPowerFloat(d.dst.data(), d.a.data(), kCount); });
  Register("SqrtFloat", [](Buffers& d) { SqrtFloat(d.dst.data(), d.b.data(), kCount); });
  Register("ReverseFloat", [](Buffers& d) { ReverseFloat(d.dst.data(), d.a.data(), kCount); });
  Register("FillRampFloat", [](Buffers& d) { FillRampFloat(d.dst.data(), kCount, 0.0, 1.0 / kCount); });
  return kvbench::RunWithRatios(argc, argv);
}

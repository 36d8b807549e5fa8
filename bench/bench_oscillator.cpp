// The wavetable readers, phase ramps and phase shapers (slots 0 to 33) over 8192
// samples (one wavetable), every build called directly in one run. The shapers run at
// shift 0 (a parameter per sample) and shift 30 (one for the block), reading the table
// linearly and cubically. Each ratio pair names what it compares:
//   <Kernel>_<shift>_<reading>_<build>_vs_baseline, ..._avx512_vs_avx2.
// Goals: AVX2 at least 3x the baseline, and AVX-512 at least 1.5x AVX2, on the shapers
// whose baseline calls the C library per element (slots 6, 9-11, 13-15, 19, 26).
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "dsp/kernel_builds.h"
#include "dsp/kernel_table.h"
#include "dsp/wavetable.h"
#include "platform/cpu.h"

namespace {

constexpr int32_t kCount = 8192;  // one wavetable's worth of samples

using kvdsp::Build;
using kvdsp::BuildFunctions;
using kvdsp::FunctionsOf;

struct Buffers {
  std::vector<float> storage = std::vector<float>(kvdsp::kWavetableStorage);
  kvdsp::WavetableHolder table{storage.data() + 1};
  std::vector<float> phase = std::vector<float>(kCount), params = std::vector<float>(kCount),
                     out = std::vector<float>(kCount);
  Buffers() {
    for (int32_t k = 0; k < kvdsp::kWavetablePoints; ++k)
      storage[k + 1] = static_cast<float>(std::sin(2 * M_PI * k / kvdsp::kWavetablePoints));
    kvdsp::CopyWavetableGuards(storage.data());
    for (int32_t i = 0; i < kCount; ++i) {
      phase[i] = static_cast<float>(i) / kCount;
      params[i] = static_cast<float>(i % 1000) / 999.0f;  // a per-sample ramp within [0, 1]
    }
  }
};

Buffers& Data() {
  static Buffers buffers;
  return buffers;
}

using Run = std::function<void(const BuildFunctions&, Buffers&)>;

// The dispatch level, so that KV_DSP_LEVEL=avx2 runs what a processor without AVX-512
// runs: the kernels that call others through their slots then take those AVX2 builds too.
bool Runs(Build b) {
  return kvdsp::DispatchLevel() >= kvdsp::RequiredLevel(b);
}

void Add(const std::string& name, Build build, Run run) {
  benchmark::RegisterBenchmark(("BM_" + name).c_str(), [build, run](benchmark::State& state) {
    Buffers& d = Data();
    const BuildFunctions& k = FunctionsOf(build);
    for (auto _ : state) {
      run(k, d);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
  });
}

void Kernel(const std::string& name, Run run) {
  if (Runs(Build::kAvx2)) {
    Add(name + "_avx2_vs_baseline/kv", Build::kAvx2, run);
    Add(name + "_avx2_vs_baseline/peer", Build::kBaseline, run);
  }
  if (Runs(Build::kAvx512)) {
    Add(name + "_avx512_vs_baseline/kv", Build::kAvx512, run);
    Add(name + "_avx512_vs_baseline/peer", Build::kBaseline, run);
    Add(name + "_avx512_vs_avx2/kv", Build::kAvx512, run);
    Add(name + "_avx512_vs_avx2/peer", Build::kAvx2, run);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The level the slots and the FFT take (KV_DSP_LEVEL caps it).
  std::printf("dispatch level: %d (%s)\n", kvdsp::DispatchLevel(), kvplatform::InstructionSetLevelName(kvdsp::DispatchLevel()));
  using K = const BuildFunctions;
  using D = Buffers;
  Kernel("LookupWavetableLinearFloat",
         [](K& k, D& d) { k.LookupWavetableLinearFloat(&d.table, d.out.data(), d.phase.data(), kCount); });
  Kernel("LookupWavetableCubicFloat",
         [](K& k, D& d) { k.LookupWavetableCubicFloat(&d.table, d.out.data(), d.phase.data(), kCount); });
  Kernel("FillPhaseRampFloat", [](K& k, D& d) {
    benchmark::DoNotOptimize(k.FillPhaseRampFloat(d.out.data(), 0.1, 1.0 / 977, kCount));
  });
  Kernel("RenderWavetableLinearFloat", [](K& k, D& d) {
    benchmark::DoNotOptimize(k.RenderWavetableLinearFloat(&d.table, d.out.data(), 0.1, 1.0 / 977, kCount));
  });
  Kernel("RenderWavetableCubicFloat", [](K& k, D& d) {
    benchmark::DoNotOptimize(k.RenderWavetableCubicFloat(&d.table, d.out.data(), 0.1, 1.0 / 977, kCount));
  });
  using Shaper = decltype(BuildFunctions::ShapeBend);
  struct Named {
    const char* name;
    Shaper BuildFunctions::*fn;
  };
  const Named shapers[] = {
#define KV_SHAPER(slot, name) {#slot "_" #name, &BuildFunctions::name}
      KV_SHAPER(5, ShapeBend),
      KV_SHAPER(6, ShapePowerCurve),
      KV_SHAPER(7, ShapeSqueeze),
      KV_SHAPER(8, ShapeSync),
      KV_SHAPER(9, ShapeSyncEdgeWindow),
      KV_SHAPER(10, ShapeSyncHannWindow),
      KV_SHAPER(11, ShapeSineRing),
      KV_SHAPER(12, ShapeChirp),
      KV_SHAPER(13, ShapeChirpEdgeWindow),
      KV_SHAPER(14, ShapeChirpHannWindow),
      KV_SHAPER(15, ShapeSCurve),
      KV_SHAPER(16, ShapeOffset),
      KV_SHAPER(17, ShapeSplit),
      KV_SHAPER(18, ShapeMirrorBend),
      KV_SHAPER(19, ShapeMirrorPowerCurve),
      KV_SHAPER(20, ShapeReflect),
      KV_SHAPER(21, ShapeReverseBlend),
      KV_SHAPER(22, ShapeInvertAbove),
      KV_SHAPER(23, ShapeFoldAbove),
      KV_SHAPER(24, ShapeFloorClip),
      KV_SHAPER(25, ShapeDeadZone),
      KV_SHAPER(26, ShapeSignedPower),
      KV_SHAPER(27, ShapeQuantize),
      KV_SHAPER(28, ShapeOffsetRing),
      KV_SHAPER(29, ShapeReverseRing),
      KV_SHAPER(30, ShapeSelfCompose),
      KV_SHAPER(31, ShapeSelfComposeTwice),
      KV_SHAPER(32, ShapeSelfModulate),
      KV_SHAPER(33, ShapeSelfModulateTwice),
#undef KV_SHAPER
  };
  for (const Named& s : shapers)
    for (int32_t shift : {0, 30})
      for (uint8_t interpolate : {0, 1}) {
        std::string name = std::string(s.name) + "_shift" + std::to_string(shift) + (interpolate ? "_cubic" : "_linear");
        auto fn = s.fn;
        Kernel(name, [fn, shift, interpolate](K& k, D& d) {
          (k.*fn)(&d.table, d.out.data(), d.phase.data(), d.params.data(), shift, kCount, interpolate);
        });
      }
  return kvbench::RunWithRatios(argc, argv);
}

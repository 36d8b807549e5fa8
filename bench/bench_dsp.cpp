// The float kernels of slots 34 to 71 over 8192 elements (one wavetable), every build
// called directly in one run. Each ratio pair names what it compares:
//   <Kernel>_<build>_vs_baseline, <Kernel>_avx512_vs_avx2  the builds against each other;
//   <Kernel>_<build>_vs_memcpy   memory-bound arithmetic against memcpy of the bytes it writes;
//   <Kernel>_<build>_vs_glibc    exp, log, pow, sine-cosine and the phase against a
//                                loop of glibc's scalar functions;
//   <Kernel>_avx2_vs_libmvec8, <Kernel>_avx512_vs_libmvec16  against glibc's vector
//                                math library at the same width.
// Goals: AVX2 at least 3x the baseline on compute-bound kernels, AVX-512 at least 1.5x
// AVX2 there and at most 1.5x libmvec's time; memory-bound arithmetic at least 0.8x
// memcpy at AVX2.
#include <immintrin.h>

// The vector functions' declarations pass registers this file's default target lacks;
// only functions compiled for the wider targets call them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "dsp/kernel_builds_p.h"

extern "C" {
__m256 _ZGVdN8v_expf(__m256);
__m256 _ZGVdN8v_logf(__m256);
__m256 _ZGVdN8vv_powf(__m256, __m256);
__m256 _ZGVdN8v_sinf(__m256);
__m256 _ZGVdN8v_cosf(__m256);
__m256 _ZGVdN8vv_atan2f(__m256, __m256);
__m512 _ZGVeN16v_expf(__m512);
__m512 _ZGVeN16v_logf(__m512);
__m512 _ZGVeN16vv_powf(__m512, __m512);
__m512 _ZGVeN16v_sinf(__m512);
__m512 _ZGVeN16v_cosf(__m512);
__m512 _ZGVeN16vv_atan2f(__m512, __m512);
}

namespace {

using kvdsp::Build;
using kvdsp::BuildFunctions;
using kvdsp::FunctionsOf;

constexpr int32_t kCount = 8192;

struct Buffers {
  std::vector<float> a = std::vector<float>(2 * kCount), b = std::vector<float>(2 * kCount),
                     dst = std::vector<float>(2 * kCount), dst2 = std::vector<float>(kCount),
                     exponent = std::vector<float>(kCount, 0.37f);
  Buffers() {
    for (int32_t i = 0; i < 2 * kCount; ++i) {
      a[i] = static_cast<float>(i % 97) * 0.01f - 0.4f;
      b[i] = static_cast<float>(i % 89) * 0.02f + 0.1f;
    }
  }
};

Buffers& Data() {
  static Buffers buffers;
  return buffers;
}

using Body = std::function<void(Buffers&)>;

void Add(const std::string& name, Body body) {
  benchmark::RegisterBenchmark(("BM_" + name).c_str(), [body](benchmark::State& state) {
    Buffers& d = Data();
    for (auto _ : state) {
      body(d);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
  });
}

bool Runs(Build b) {
  return kvdsp::DetectedLevel() >= kvdsp::RequiredLevel(b);
}

// The build pairs of one kernel; for memory-bound kernels also memcpy of as many bytes
// as the kernel writes (`outputs` arrays of kCount floats; 0: not memory-bound).
void Kernel(const std::string& name, std::function<void(const BuildFunctions&, Buffers&)> run, int outputs) {
  bool memoryBound = outputs > 0;
  auto of = [run](Build b) { return Body([run, b](Buffers& d) { run(FunctionsOf(b), d); }); };
  Body memcpyBody = [outputs](Buffers& d) {
    std::memcpy(d.dst.data(), d.a.data(), static_cast<size_t>(outputs) * kCount * sizeof(float));
  };
  if (Runs(Build::kAvx2)) {
    Add(name + "_avx2_vs_baseline/kv", of(Build::kAvx2));
    Add(name + "_avx2_vs_baseline/peer", of(Build::kBaseline));
    if (memoryBound) {
      Add(name + "_avx2_vs_memcpy/kv", of(Build::kAvx2));
      Add(name + "_avx2_vs_memcpy/peer", memcpyBody);
    }
  }
  if (Runs(Build::kAvx512)) {
    Add(name + "_avx512_vs_baseline/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_baseline/peer", of(Build::kBaseline));
    Add(name + "_avx512_vs_avx2/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_avx2/peer", of(Build::kAvx2));
  }
  if (memoryBound) {
    Add(name + "_baseline_vs_memcpy/kv", of(Build::kBaseline));
    Add(name + "_baseline_vs_memcpy/peer", memcpyBody);
  }
}

// glibc's vector functions over the arrays; y holds the second argument.
#define KV_MVEC(name, isa, type, width, load, store, call)                           \
  __attribute__((target(isa))) void name(float* dst, const float* x, const float* y) { \
    for (int32_t i = 0; i < kCount; i += width) {                                        \
      type a = load(x + i), b = load(y + i);                                             \
      (void)b;                                                                           \
      store(dst + i, call);                                                              \
    }                                                                                    \
  }
#define KV_MVEC8(name, call) KV_MVEC(name, "avx2,fma", __m256, 8, _mm256_loadu_ps, _mm256_storeu_ps, call)
#define KV_MVEC16(name, call) KV_MVEC(name, "avx512f,avx512dq", __m512, 16, _mm512_loadu_ps, _mm512_storeu_ps, call)
KV_MVEC8(Exp8, _ZGVdN8v_expf(a))
KV_MVEC8(Log8, _ZGVdN8v_logf(a))
KV_MVEC8(Pow8, _ZGVdN8vv_powf(a, b))
KV_MVEC8(Sin8, _ZGVdN8v_sinf(a))
KV_MVEC8(Cos8, _ZGVdN8v_cosf(a))
KV_MVEC8(Atan8, _ZGVdN8vv_atan2f(b, a))
KV_MVEC16(Exp16, _ZGVeN16v_expf(a))
KV_MVEC16(Log16, _ZGVeN16v_logf(a))
KV_MVEC16(Pow16, _ZGVeN16vv_powf(a, b))
KV_MVEC16(Sin16, _ZGVeN16v_sinf(a))
KV_MVEC16(Cos16, _ZGVeN16v_cosf(a))
KV_MVEC16(Atan16, _ZGVeN16vv_atan2f(b, a))

// The peers of a transcendental kernel: glibc's scalar loop, libmvec at 8 and 16 lanes.
void Peers(const std::string& name, std::function<void(const BuildFunctions&, Buffers&)> run, Body scalar,
           Body mvec8, Body mvec16) {
  auto of = [run](Build b) { return Body([run, b](Buffers& d) { run(FunctionsOf(b), d); }); };
  for (Build b : {Build::kBaseline, Build::kAvx2, Build::kAvx512}) {
    if (!Runs(b)) continue;
    Add(name + "_" + kvdsp::BuildName(b) + "_vs_glibc/kv", of(b));
    Add(name + "_" + kvdsp::BuildName(b) + "_vs_glibc/peer", scalar);
  }
  if (Runs(Build::kAvx2)) {
    Add(name + "_avx2_vs_libmvec8/kv", of(Build::kAvx2));
    Add(name + "_avx2_vs_libmvec8/peer", mvec8);
  }
  if (Runs(Build::kAvx512)) {
    Add(name + "_avx512_vs_libmvec16/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_libmvec16/peer", mvec16);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using D = Buffers;
  using K = const BuildFunctions;
  // Elementwise arithmetic (memory-bound).
  Kernel("ScaleFloat", [](K& k, D& d) { k.ScaleFloat(d.dst.data(), d.a.data(), kCount, 0.5f); }, 1);
  Kernel("ScaleAddFloat", [](K& k, D& d) { k.ScaleAddFloat(d.dst.data(), d.a.data(), kCount, 1e-3f); }, 1);
  Kernel("ScaleOffsetFloat", [](K& k, D& d) { k.ScaleOffsetFloat(d.dst.data(), d.a.data(), kCount, 0.5f, 0.25f); }, 1);
  Kernel("AccumulateFloat", [](K& k, D& d) { k.AccumulateFloat(d.dst.data(), d.a.data(), kCount); }, 1);
  Kernel("MultiplyFloat", [](K& k, D& d) { k.MultiplyFloat(d.dst.data(), d.a.data(), d.b.data(), kCount); }, 1);
  Kernel("MultiplyAddFloat", [](K& k, D& d) { k.MultiplyAddFloat(d.dst.data(), d.a.data(), d.b.data(), kCount); }, 1);
  Kernel("WeightedSumFloat", [](K& k, D& d) { k.WeightedSumFloat(d.dst.data(), d.a.data(), d.b.data(), kCount, 0.3f, 0.7f); }, 1);
  Kernel("ClampFloat", [](K& k, D& d) { k.ClampFloat(d.dst.data(), d.a.data(), kCount, -0.2f, 0.2f); }, 1);
  Kernel("ClampBelowFloat", [](K& k, D& d) { k.ClampBelowFloat(d.dst.data(), d.a.data(), kCount, 0.0f); }, 1);
  Kernel("NegateFloat", [](K& k, D& d) { k.NegateFloat(d.dst.data(), kCount); }, 1);
  Kernel("FourthPowerFloat", [](K& k, D& d) { k.FourthPowerFloat(d.dst.data(), d.a.data(), kCount); }, 1);
  Kernel("ReverseFloat", [](K& k, D& d) { k.ReverseFloat(d.dst.data(), d.a.data(), kCount); }, 1);
  Kernel("SqrtFloat", [](K& k, D& d) { k.SqrtFloat(d.dst.data(), d.b.data(), kCount); }, 0);
  Kernel("FillRampFloat", [](K& k, D& d) { k.FillRampFloat(d.dst.data(), kCount, 0.0, 1.0 / kCount); }, 0);
  // Stereo and pairs.
  Kernel("ScaleToPairFloat", [](K& k, D& d) { k.ScaleToPairFloat(d.dst.data(), d.dst2.data(), d.a.data(), kCount, 0.5f); }, 2);
  Kernel("StereoMixFloat", [](K& k, D& d) {
    k.StereoMixFloat(d.dst.data(), d.dst2.data(), d.a.data(), d.b.data(), kCount, 0.7f, -0.3f, 0.2f, false, nullptr);
  }, 2);
  // Reductions.
  Kernel("SumFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.SumFloat(d.a.data(), kCount)); }, 0);
  Kernel("DotProductFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.DotProductFloat(d.a.data(), d.b.data(), kCount)); }, 0);
  Kernel("MaxFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.MaxFloat(d.a.data(), kCount)); }, 0);
  Kernel("MaxAbsFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.MaxAbsFloat(d.a.data(), kCount)); }, 0);
  Kernel("ArgMaxFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.ArgMaxFloat(d.a.data(), kCount)); }, 0);
  // Complex.
  Kernel("ComplexMultiplyFloat", [](K& k, D& d) { k.ComplexMultiplyFloat(d.dst.data(), d.a.data(), d.b.data(), kCount / 2); }, 1);
  Kernel("ComplexMagnitudeFloat", [](K& k, D& d) { k.ComplexMagnitudeFloat(d.dst.data(), d.a.data(), kCount); }, 0);

  // Transcendental (compute-bound), with glibc's scalar and vector functions as peers.
  Kernel("ExpFloat", [](K& k, D& d) { k.ExpFloat(d.dst.data(), d.a.data(), kCount); }, 0);
  Peers("ExpFloat", [](K& k, D& d) { k.ExpFloat(d.dst.data(), d.a.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = expf(d.a[i]); }, [](D& d) { Exp8(d.dst.data(), d.a.data(), d.b.data()); }, [](D& d) { Exp16(d.dst.data(), d.a.data(), d.b.data()); });
  Kernel("LogFloat", [](K& k, D& d) { k.LogFloat(d.dst.data(), d.b.data(), kCount); }, 0);
  Peers("LogFloat", [](K& k, D& d) { k.LogFloat(d.dst.data(), d.b.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = logf(d.b[i]); },
        [](D& d) { Log8(d.dst.data(), d.b.data(), d.a.data()); }, [](D& d) { Log16(d.dst.data(), d.b.data(), d.a.data()); });
  Kernel("PowFloat", [](K& k, D& d) { k.PowFloat(d.dst.data(), d.b.data(), kCount, 0.37f); }, 0);
  Peers("PowFloat", [](K& k, D& d) { k.PowFloat(d.dst.data(), d.b.data(), kCount, 0.37f); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = powf(d.b[i], 0.37f); },
        [](D& d) { Pow8(d.dst.data(), d.b.data(), d.exponent.data()); },
        [](D& d) { Pow16(d.dst.data(), d.b.data(), d.exponent.data()); });
  Kernel("SinCosFloat", [](K& k, D& d) { k.SinCosFloat(d.dst.data(), d.dst2.data(), d.a.data(), kCount); }, 0);
  Peers("SinCosFloat", [](K& k, D& d) { k.SinCosFloat(d.dst.data(), d.dst2.data(), d.a.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) { d.dst[i] = sinf(d.a[i]); d.dst2[i] = cosf(d.a[i]); } },
        [](D& d) {
          Sin8(d.dst.data(), d.a.data(), d.b.data());
          Cos8(d.dst2.data(), d.a.data(), d.b.data());
        },
        [](D& d) {
          Sin16(d.dst.data(), d.a.data(), d.b.data());
          Cos16(d.dst2.data(), d.a.data(), d.b.data());
        });
  Kernel("ComplexPhaseFloat", [](K& k, D& d) { k.ComplexPhaseFloat(d.dst.data(), d.a.data(), kCount); }, 0);
  Peers("ComplexPhaseFloat", [](K& k, D& d) { k.ComplexPhaseFloat(d.dst.data(), d.a.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = atan2f(d.a[2 * i + 1], d.a[2 * i]); },
        [](D& d) { Atan8(d.dst.data(), d.a.data(), d.b.data()); }, [](D& d) { Atan16(d.dst.data(), d.a.data(), d.b.data()); });
  return kvbench::RunWithRatios(argc, argv);
}

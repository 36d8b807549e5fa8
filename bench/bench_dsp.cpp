// The kernels of slots 34 to 135 over 8192 elements (one wavetable), every build
// called directly in one run. Each ratio pair names what it compares:
//   <Kernel>_<build>_vs_baseline, <Kernel>_avx512_vs_avx2  the builds against each other;
//   <Kernel>_<build>_vs_memcpy   memory-bound arithmetic against memcpy moving as many bytes
//                                (read plus written) as the kernel;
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
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "dsp/kernel_builds.h"
#include "dsp/kernel_table.h"
#include "platform/cpu.h"

extern "C" {
// These names follow the x86 vector function ABI: _ZGV, then d for AVX2 or e for AVX-512, N for
// unmasked, the lane count, and one v per vector argument. So _ZGVdN8vv_powf is powf over 8 lanes
// with two vector arguments. C linkage keeps the compiler from mangling them again, since the
// linker must find exactly these symbols in libmvec.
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
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m512d _ZGVeN8v_exp(__m512d);
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_cos(__m512d);
}

namespace {

using kvdsp::Build;
using kvdsp::BuildFunctions;
using kvdsp::FunctionsOf;

// A multiple of 4, 8 and 16, so the libmvec loops below can step by whole vectors without a tail.
// Any other count must stay a multiple of 16, or those loops would run past the requested
// elements. One float array is 32 KiB.
constexpr int32_t kCount = 8192;

// One set of arrays is shared by all the benchmarks, and outputs are not cleared between runs. a,
// b and dst hold 2 * kCount floats because some kernels take kCount complex numbers as interleaved
// pairs, and because the largest memcpy peer moves 2 * kCount floats. dst2 holds only kCount.
struct Buffers {
  std::vector<float> a = std::vector<float>(2 * kCount), b = std::vector<float>(2 * kCount),
                     dst = std::vector<float>(2 * kCount), dst2 = std::vector<float>(kCount),
                     exponent = std::vector<float>(kCount, 0.37f);
  // Positions over one curve segment, in both precisions, and the double outputs.
  std::vector<float> x = std::vector<float>(kCount);
  // ddst is twice as long so that SinCosDouble can put the sines in the first half and the cosines
  // in the second.
  std::vector<double> xd = std::vector<double>(kCount), ddst = std::vector<double>(2 * kCount);
  Buffers() {
    for (int32_t i = 0; i < 2 * kCount; ++i) {
      // Runs from -0.4 to 0.56 and repeats every 97 elements, so kernels that clamp, negate or
      // take absolute values meet both signs.
      a[i] = static_cast<float>(i % 97) * 0.01f - 0.4f;
      // Runs from 0.1 to 1.86 and is never zero or negative, which is why the logarithm, power and
      // square root benchmarks read b and not a.
      b[i] = static_cast<float>(i % 89) * 0.02f + 0.1f;
    }
    for (int32_t i = 0; i < kCount; ++i) {
      // 1 / 8192 is a power of two and i needs at most 13 bits, so each position is exact in
      // double and also in float. Both precisions thus see the same positions, from 0 up to but
      // excluding 1.
      xd[i] = i * (1.0 / kCount);
      x[i] = static_cast<float>(xd[i]);
    }
  }
};

// Built on the first call. Add's lambda makes that call before its timing loop, so filling the
// arrays is not measured.
Buffers& Data() {
  static Buffers buffers;
  return buffers;
}

using Body = std::function<void(Buffers&)>;

// Registers one benchmark, which runs later from RunWithRatios. The body is therefore captured by
// value: the caller's objects are gone by then. The std::function call costs the same on both
// sides of a pair and is spread over a whole array.
void Add(const std::string& name, Body body) {
  benchmark::RegisterBenchmark(("BM_" + name).c_str(), [body](benchmark::State& state) {
    Buffers& d = Data();
    for (auto _ : state) {
      body(d);
      // Makes the compiler treat the arrays as read here, so the stores of a body whose results
      // nobody uses cannot be dropped.
      benchmark::ClobberMemory();
    }
    // Counts kCount items per call whatever the body does, even for kernels run on kCount / 2
    // pairs. The item rates are comparable within a ratio pair, not between different kernels.
    state.SetItemsProcessed(state.iterations() * kCount);
  });
}

// The dispatch level, so that KV_DSP_LEVEL=avx2 runs what a processor without AVX-512
// runs: the kernels that call others through their slots then take those AVX2 builds too.
bool Runs(Build b) {
  // The wider builds and the libmvec loops are called directly, without going through dispatch, so
  // their registration has to sit behind this check. Without it a processor lacking the
  // instructions would stop the run with an illegal instruction.
  return kvdsp::DispatchLevel() >= kvdsp::RequiredLevel(b);
}

// The build pairs of one kernel; for memory-bound kernels also memcpy moving the same
// bytes: `arrays` counts the kCount-float arrays the kernel reads plus those it writes
// (0: not memory-bound), and memcpy reads and writes half of that each.
void Kernel(const std::string& name, std::function<void(const BuildFunctions&, Buffers&)> run, int arrays) {
  // Registers the same body again under each ratio name, so that every pair carries its own /kv
  // and /peer entry. The text before the slash must be identical in both for them to belong
  // together.
  bool memoryBound = arrays > 0;
  // Turns a kernel call into a Body bound to one build. Both captures are copies, because the Body
  // outlives this function.
  auto of = [run](Build b) { return Body([run, b](Buffers& d) { run(FunctionsOf(b), d); }); };
  Body memcpyBody = [arrays](Buffers& d) {
    // With arrays = 3 this copies 3 * 8192 * 4 / 2 = 49152 bytes, which is 49152 read plus 49152
    // written, the traffic of three 32 KiB arrays. With arrays = 4 it copies 65536 bytes, all of a
    // and dst, so a larger count would run past both.
    std::memcpy(d.dst.data(), d.a.data(), static_cast<size_t>(arrays) * kCount * sizeof(float) / 2);
  };
  if (Runs(Build::kAvx2)) {
    Add(name + "_avx2_vs_baseline/kv", of(Build::kAvx2));
    Add(name + "_avx2_vs_baseline/peer", of(Build::kBaseline));
    if (memoryBound) {
      Add(name + "_avx2_vs_memcpy/kv", of(Build::kAvx2));
      Add(name + "_avx2_vs_memcpy/peer", memcpyBody);
    }
  }
  // The AVX2 build serves as a peer here without a check of its own: this relies on the AVX-512
  // level ranking above the AVX2 level.
  if (Runs(Build::kAvx512)) {
    Add(name + "_avx512_vs_baseline/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_baseline/peer", of(Build::kBaseline));
    Add(name + "_avx512_vs_avx2/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_avx2/peer", of(Build::kAvx2));
  }
  // Stands outside the two level checks because the baseline build is compared with memcpy at
  // whatever level is in force.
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
// The target attribute lets just these functions use the wide registers while the rest of the file
// keeps its default target. The call argument is pasted into the loop body, so it must name its
// inputs a (loaded from x) and b (loaded from y).
#define KV_MVEC8(name, call) KV_MVEC(name, "avx2,fma", __m256, 8, _mm256_loadu_ps, _mm256_storeu_ps, call)
#define KV_MVEC16(name, call) KV_MVEC(name, "avx512f,avx512dq", __m512, 16, _mm512_loadu_ps, _mm512_storeu_ps, call)
// One-argument functions ignore b, so whatever array is passed as y does not affect their result.
// The Atan pair passes (b, a) because atan2 takes the ordinate first: x supplies the abscissa and
// y the ordinate.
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

// glibc's vector functions over doubles: dst[i] = f(x[i]), 4 lanes (AVX2) or 8 (AVX-512).
#define KV_MVECD(name, isa, type, width, load, store, call)        \
  __attribute__((target(isa))) void name(double* dst, const double* x) { \
    for (int32_t i = 0; i < kCount; i += width) {                  \
      type a = load(x + i);                                        \
      store(dst + i, call);                                        \
    }                                                              \
  }
KV_MVECD(ExpD4, "avx2,fma", __m256d, 4, _mm256_loadu_pd, _mm256_storeu_pd, _ZGVdN4v_exp(a))
KV_MVECD(SinD4, "avx2,fma", __m256d, 4, _mm256_loadu_pd, _mm256_storeu_pd, _ZGVdN4v_sin(a))
KV_MVECD(CosD4, "avx2,fma", __m256d, 4, _mm256_loadu_pd, _mm256_storeu_pd, _ZGVdN4v_cos(a))
KV_MVECD(ExpD8, "avx512f,avx512dq", __m512d, 8, _mm512_loadu_pd, _mm512_storeu_pd, _ZGVeN8v_exp(a))
KV_MVECD(SinD8, "avx512f,avx512dq", __m512d, 8, _mm512_loadu_pd, _mm512_storeu_pd, _ZGVeN8v_sin(a))
KV_MVECD(CosD8, "avx512f,avx512dq", __m512d, 8, _mm512_loadu_pd, _mm512_storeu_pd, _ZGVeN8v_cos(a))

// The peers of a transcendental kernel: glibc's scalar loop, libmvec at 8 and 16 lanes.
void Peers(const std::string& name, std::function<void(const BuildFunctions&, Buffers&)> run, Body scalar,
           Body mvec8, Body mvec16) {
  auto of = [run](Build b) { return Body([run, b](Buffers& d) { run(FunctionsOf(b), d); }); };
  // The scalar loop is registered again for each build, so each ratio has a peer of its own.
  // Builds above the current level are left out together with their peers.
  for (Build b : {Build::kBaseline, Build::kAvx2, Build::kAvx512}) {
    if (!Runs(b)) continue;
    Add(name + "_" + kvdsp::BuildName(b) + "_vs_glibc/kv", of(b));
    Add(name + "_" + kvdsp::BuildName(b) + "_vs_glibc/peer", scalar);
  }
  // mvec8 contains AVX2 and FMA instructions, so it may be registered only under this check; the
  // same holds for mvec16 and AVX-512 below.
  if (Runs(Build::kAvx2)) {
    Add(name + "_avx2_vs_libmvec8/kv", of(Build::kAvx2));
    Add(name + "_avx2_vs_libmvec8/peer", mvec8);
  }
  if (Runs(Build::kAvx512)) {
    Add(name + "_avx512_vs_libmvec16/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_libmvec16/peer", mvec16);
  }
}

// A double kernel against libmvec: AVX2 with the 4-lane functions, AVX-512 with the 8-lane.
void DoublePeers(const std::string& name, std::function<void(const BuildFunctions&, Buffers&)> run, Body mvec4,
                 Body mvec8) {
  auto of = [run](Build b) { return Body([run, b](Buffers& d) { run(FunctionsOf(b), d); }); };
  // Lane counts here are of doubles: mvec4 is the AVX2 loop and mvec8 the AVX-512 one. In Peers,
  // mvec8 is the AVX2 loop, since a register holds twice as many floats. Swapping the two would
  // put AVX-512 code behind the AVX2 check.
  if (Runs(Build::kAvx2)) {
    Add(name + "_avx2_vs_libmvec4/kv", of(Build::kAvx2));
    Add(name + "_avx2_vs_libmvec4/peer", mvec4);
  }
  if (Runs(Build::kAvx512)) {
    Add(name + "_avx512_vs_libmvec8/kv", of(Build::kAvx512));
    Add(name + "_avx512_vs_libmvec8/peer", mvec8);
  }
}

// A kernel against a loop of glibc's scalar function in every build.
void ScalarPeer(const std::string& name, std::function<void(const BuildFunctions&, Buffers&)> run, Body scalar) {
  // Like the first half of Peers, for kernels that have no libmvec loop to compare with.
  for (Build b : {Build::kBaseline, Build::kAvx2, Build::kAvx512}) {
    if (!Runs(b)) continue;
    Add(name + "_" + kvdsp::BuildName(b) + "_vs_glibc/kv", Body([run, b](Buffers& d) { run(FunctionsOf(b), d); }));
    Add(name + "_" + kvdsp::BuildName(b) + "_vs_glibc/peer", scalar);
  }
}

// Parameter blocks of the curve kernels over positions 0 to 1.
const double kLinear[] = {1, 0.25, -1.5};
const double kQuadratic[] = {0.7, -0.3, 0.1};
const double kBezier[] = {0.2, 1.3, -0.4, 0, 0, 0.1, 0.05, 0.8, 1.25};
const double kCubic[] = {0.3, -1.2, 0.5, 0.25};
const double kQuartic[] = {-0.4, 1.1, -0.6, 0.3, 0.9, -0.2};
const double kTwoQuartic[] = {-0.2, 0.5, -1.1, 0.7, 2.0, 0.1, -0.9, 0.3, 0.2, -0.4, 1.5, -0.6, 0.5};
// The last four values are the offset 0.1, the scale 0.4, the exponent and its reciprocal, as the
// scalar loop in CurveKernels shows. The exponent and reciprocal must change together, and that
// loop repeats all four as literals, so it must change with them.
const double kPower[] = {0, 1, 0.1, 0.4, 2.2, 1 / 2.2};
// Holds two exponents, 2.2 and 0.6, each followed by its reciprocal; keep each pair consistent.
const double kTwoPower[] = {0, 2, 0.1, 0.2, 2.2, 1 / 2.2, -0.5, 2, 0.3, 0.2, 0.6, 1 / 0.6, 0.5};
const double kStairs[] = {1, 0, 0.2, 0, 16, 0.125};
const double kPulses[] = {1, 0, 0.2, -0.7, 0, 16};
const double kSaw[] = {1, 0, 0.2, 0.9, 8};
const double kTriangles[] = {1, 0, 0.2, 0.9, 0, 8};
// The scalar sine loop in CurveKernels repeats 0.2 as the offset, 0.6 as the amplitude and 50 as
// the angular rate. Change them in both places, or the two sides compute different curves.
const double kSines[] = {1, 0, 0.2, 0.6, 0, 50};
const double kBell[] = {1, -0.5, 4, 0.8};

// Every fill (evenly spaced) and map (at positions) of the curves, in both precisions.
void CurveKernels() {
  using D = Buffers;
  using K = const BuildFunctions;
  // The same spacing as Buffers::xd, so a fill starting at 0.0 covers the positions that the
  // matching map reads from x or xd.
  constexpr double kDx = 1.0 / kCount;
// Pastes the kernel's name into both the benchmark name and the member called, once for each
// precision. The params must be namespace-scope arrays, because the lambdas capture nothing. The 0
// registers no memcpy pair. The last semicolon comes from the place of use.
#define KV_FILL(Name, params)                                                                                  \
  Kernel(#Name "Float", [](K& k, D& d) { k.Name##Float(params, d.dst.data(), 0.0, kDx, kCount); }, 0);      \
  Kernel(#Name "Double", [](K& k, D& d) { k.Name##Double(params, d.ddst.data(), 0.0, kDx, kCount); }, 0)
#define KV_MAP(Name, params)                                                                                   \
  Kernel(#Name "AtFloat", [](K& k, D& d) { k.Name##AtFloat(params, d.dst.data(), d.x.data(), kCount); }, 0); \
  Kernel(#Name "AtDouble", [](K& k, D& d) { k.Name##AtDouble(params, d.ddst.data(), d.xd.data(), kCount); }, 0)
#define KV_CURVE(Name, params) \
  KV_FILL(Name, params);       \
  KV_MAP(Name, params)
  KV_CURVE(RenderLinear, kLinear);
  KV_CURVE(RenderQuadratic, kQuadratic);
  KV_CURVE(RenderBezier, kBezier);
  KV_CURVE(RenderCubic, kCubic);
  KV_CURVE(RenderQuartic, kQuartic);
  // The two-piece curves use KV_MAP alone, so they get no fill benchmarks.
  KV_MAP(RenderTwoPieceQuartic, kTwoQuartic);
  KV_CURVE(RenderPowerCurve, kPower);
  KV_MAP(RenderTwoPiecePowerCurve, kTwoPower);
  KV_CURVE(RenderStairs, kStairs);
  KV_CURVE(RenderPulses, kPulses);
  KV_CURVE(RenderSaw, kSaw);
  KV_CURVE(RenderTriangles, kTriangles);
  KV_CURVE(RenderSines, kSines);
  KV_CURVE(AddBell, kBell);
#undef KV_CURVE
#undef KV_MAP
#undef KV_FILL
  // Power and sines against glibc's scalar loops of the same formula.
  ScalarPeer("RenderPowerCurveAtFloat", [](K& k, D& d) { k.RenderPowerCurveAtFloat(kPower, d.dst.data(), d.x.data(), kCount); },
             [](D& d) {
               // The exponent and the reciprocal from kPower, rounded to float once outside the
               // loop, so the scalar side does not pay for conversions on each element.
               const float e1 = 2.2f, e2 = static_cast<float>(1 / 2.2);
               for (int32_t i = 0; i < kCount; ++i) {
                 // At x = 0.5, powf gives about 0.218 and w about 0.782; raising w to 1 / 2.2
                 // gives about 0.894, and the output is about 0.106 * 0.4 + 0.1 = 0.142.
                 float w = 1.0f - powf(d.x[i], e1);
                 // The clamp to zero keeps a negative w away from powf, which returns NaN for a
                 // negative base with a fractional exponent.
                 d.dst[i] = (1.0f - powf(w > 0.0f ? w : 0.0f, e2)) * 0.4f + 0.1f;
               }
             });
  ScalarPeer("RenderSinesAtFloat", [](K& k, D& d) { k.RenderSinesAtFloat(kSines, d.dst.data(), d.x.data(), kCount); },
             [](D& d) {
               // The shift by a quarter turn starts the curve at its minimum, 0.2 - 0.6 = -0.4. A
               // rate of 50 radians over the segment makes just under 8 full cycles.
               for (int32_t i = 0; i < kCount; ++i) d.dst[i] = sinf(d.x[i] * 50.0f - 1.5707964f) * 0.6f + 0.2f;
             });
  // The double operations, the resampler and the scrambler.
  Kernel("FillRampDouble", [](K& k, D& d) { benchmark::DoNotOptimize(k.FillRampDouble(d.ddst.data(), kCount, 0.0, kDx)); }, 0);
  // The double kernels pass 0 as well: they are compared between builds but not with memcpy.
  Kernel("ScaleDouble", [](K& k, D& d) { k.ScaleDouble(d.ddst.data(), d.xd.data(), kCount, 0.7); }, 0);
  Kernel("ScaleOffsetDouble", [](K& k, D& d) { k.ScaleOffsetDouble(d.ddst.data(), d.xd.data(), kCount, 0.7, 0.1); }, 0);
  // The count is in pairs, so kCount / 2 covers the kCount doubles of xd. The first pair is (0,
  // 1/8192), so no pair has zero length.
  Kernel("NormalizeVec2Double", [](K& k, D& d) { k.NormalizeVec2Double(d.ddst.data(), d.xd.data(), kCount / 2); }, 0);
  Kernel("FourthPowerDouble", [](K& k, D& d) { k.FourthPowerDouble(d.ddst.data(), d.xd.data(), kCount); }, 0);
  Kernel("MultiplyDouble", [](K& k, D& d) { k.MultiplyDouble(d.ddst.data(), d.xd.data(), d.xd.data(), kCount); }, 0);
  Kernel("ExpDouble", [](K& k, D& d) { k.ExpDouble(d.ddst.data(), d.xd.data(), kCount); }, 0);
  Kernel("SinCosDouble", [](K& k, D& d) { k.SinCosDouble(d.ddst.data(), d.ddst.data() + kCount, d.xd.data(), kCount); }, 0);
  // The double families against libmvec at the build's width (4 lanes for AVX2, 8 for AVX-512).
  DoublePeers("ExpDouble", [](K& k, D& d) { k.ExpDouble(d.ddst.data(), d.xd.data(), kCount); },
              [](D& d) { ExpD4(d.ddst.data(), d.xd.data()); }, [](D& d) { ExpD8(d.ddst.data(), d.xd.data()); });
  // The kernel produces both results in one call, while the libmvec peers need two passes over xd.
  // Both sides write sines to the first half of ddst and cosines to the second.
  DoublePeers("SinCosDouble", [](K& k, D& d) { k.SinCosDouble(d.ddst.data(), d.ddst.data() + kCount, d.xd.data(), kCount); },
              [](D& d) {
                SinD4(d.ddst.data(), d.xd.data());
                CosD4(d.ddst.data() + kCount, d.xd.data());
              },
              [](D& d) {
                SinD8(d.ddst.data(), d.xd.data());
                CosD8(d.ddst.data() + kCount, d.xd.data());
              });
  // Starting the source at a + 4 leaves four floats before it, and 8188 floats of a remain after
  // its kCount, so a cubic's neighbouring samples at either end still lie inside the array.
  Kernel("ResampleCubicFloat", [](K& k, D& d) { k.ResampleCubicFloat(d.dst.data(), kCount, d.a.data() + 4, kCount, 0.0, 0.77); }, 0);
  // The same call with a step of 1.0, where source positions stay on whole samples, as against the
  // fractional positions of the 0.77 and 0.7 runs.
  Kernel("ResampleCubicFloatStep1", [](K& k, D& d) { k.ResampleCubicFloat(d.dst.data(), kCount, d.a.data() + 4, kCount, 0.0, 1.0); }, 0);
  Kernel("ResampleCubicFloatStep07", [](K& k, D& d) { k.ResampleCubicFloat(d.dst.data(), kCount, d.a.data() + 4, kCount, 0.0, 0.7); }, 0);
  Kernel("ScrambleBytes", [](K& k, D& d) {
    // The state is set anew on every call, so each iteration starts from the same value. kCount
    // counts bytes here: the kernel gets the first 8192 bytes of dst, the room of 2048 floats.
    uint8_t state = 0x5A;
    benchmark::DoNotOptimize(k.ScrambleBytes(reinterpret_cast<uint8_t*>(d.dst.data()), kCount, &state));
  }, 0);
}

}  // namespace

// All registration has to come before RunWithRatios at the end. The last argument of each Kernel
// call decides whether memcpy pairs are added and how many bytes they move.
int main(int argc, char** argv) {
  // The level the slots and the FFT take (KV_DSP_LEVEL caps it).
  std::printf("dispatch level: %d (%s)\n", kvdsp::DispatchLevel(), kvplatform::InstructionSetLevelName(kvdsp::DispatchLevel()));
  using D = Buffers;
  using K = const BuildFunctions;
  // Elementwise arithmetic (memory-bound).
  Kernel("ScaleFloat", [](K& k, D& d) { k.ScaleFloat(d.dst.data(), d.a.data(), kCount, 0.5f); }, 2);
  // Counts 3 because dst is read as well as written: a in, dst in, dst out.
  Kernel("ScaleAddFloat", [](K& k, D& d) { k.ScaleAddFloat(d.dst.data(), d.a.data(), kCount, 1e-3f); }, 3);
  Kernel("ScaleOffsetFloat", [](K& k, D& d) { k.ScaleOffsetFloat(d.dst.data(), d.a.data(), kCount, 0.5f, 0.25f); }, 2);
  Kernel("AccumulateFloat", [](K& k, D& d) { k.AccumulateFloat(d.dst.data(), d.a.data(), kCount); }, 3);
  Kernel("MultiplyFloat", [](K& k, D& d) { k.MultiplyFloat(d.dst.data(), d.a.data(), d.b.data(), kCount); }, 3);
  // Counts 4: a, b and dst are read and dst is written. This is the largest count the memcpy peer
  // has room for.
  Kernel("MultiplyAddFloat", [](K& k, D& d) { k.MultiplyAddFloat(d.dst.data(), d.a.data(), d.b.data(), kCount); }, 4);
  Kernel("WeightedSumFloat", [](K& k, D& d) { k.WeightedSumFloat(d.dst.data(), d.a.data(), d.b.data(), kCount, 0.3f, 0.7f); }, 3);
  // The limits lie inside the range of a, -0.4 to 0.56, so elements are clamped at both ends and
  // others pass unchanged.
  Kernel("ClampFloat", [](K& k, D& d) { k.ClampFloat(d.dst.data(), d.a.data(), kCount, -0.2f, 0.2f); }, 2);
  Kernel("ClampBelowFloat", [](K& k, D& d) { k.ClampBelowFloat(d.dst.data(), d.a.data(), kCount, 0.0f); }, 2);
  // Works in place, so dst counts once as read and once as written.
  Kernel("NegateFloat", [](K& k, D& d) { k.NegateFloat(d.dst.data(), kCount); }, 2);
  Kernel("FourthPowerFloat", [](K& k, D& d) { k.FourthPowerFloat(d.dst.data(), d.a.data(), kCount); }, 2);
  Kernel("ReverseFloat", [](K& k, D& d) { k.ReverseFloat(d.dst.data(), d.a.data(), kCount); }, 2);
  Kernel("SqrtFloat", [](K& k, D& d) { k.SqrtFloat(d.dst.data(), d.b.data(), kCount); }, 0);
  Kernel("FillRampFloat", [](K& k, D& d) { k.FillRampFloat(d.dst.data(), kCount, 0.0, 1.0 / kCount); }, 0);
  // Stereo and pairs.
  Kernel("ScaleToPairFloat", [](K& k, D& d) { k.ScaleToPairFloat(d.dst.data(), d.dst2.data(), d.a.data(), kCount, 0.5f); }, 3);
  Kernel("StereoMixFloat", [](K& k, D& d) {
    // Two inputs and two outputs of kCount floats give the count of 4.
    k.StereoMixFloat(d.dst.data(), d.dst2.data(), d.a.data(), d.b.data(), kCount, 0.7f, -0.3f, 0.2f, false, nullptr);
  }, 4);
  // Reductions.
  Kernel("SumFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.SumFloat(d.a.data(), kCount)); }, 0);
  // A reduction writes no array, so DoNotOptimize has to hold its return value; otherwise the
  // result would be unused and the work could be removed.
  Kernel("DotProductFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.DotProductFloat(d.a.data(), d.b.data(), kCount)); }, 0);
  Kernel("MaxFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.MaxFloat(d.a.data(), kCount)); }, 0);
  Kernel("MaxAbsFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.MaxAbsFloat(d.a.data(), kCount)); }, 0);
  // The maximum of a, 0.56, first occurs at index 96 and again every 97 elements, 84 times in all,
  // so the search runs over many ties.
  Kernel("ArgMaxFloat", [](K& k, D& d) { benchmark::DoNotOptimize(k.ArgMaxFloat(d.a.data(), kCount)); }, 0);
  // Complex.
  Kernel("ComplexMultiplyFloat", [](K& k, D& d) { k.ComplexMultiplyFloat(d.dst.data(), d.a.data(), d.b.data(), kCount / 2); }, 3);
  // Takes kCount complex numbers, so it reads all 2 * kCount floats of a and writes kCount
  // magnitudes. ComplexMultiplyFloat above takes kCount / 2 numbers, which is why its arrays count
  // as kCount floats each.
  Kernel("ComplexMagnitudeFloat", [](K& k, D& d) { k.ComplexMagnitudeFloat(d.dst.data(), d.a.data(), kCount); }, 0);

  // Transcendental (compute-bound), with glibc's scalar and vector functions as peers.
  Kernel("ExpFloat", [](K& k, D& d) { k.ExpFloat(d.dst.data(), d.a.data(), kCount); }, 0);
  // Kernel compares the builds with one another, and Peers then compares the same call with glibc.
  // The b passed to Exp8 and Exp16 only fills the unused second parameter.
  Peers("ExpFloat", [](K& k, D& d) { k.ExpFloat(d.dst.data(), d.a.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = expf(d.a[i]); }, [](D& d) { Exp8(d.dst.data(), d.a.data(), d.b.data()); }, [](D& d) { Exp16(d.dst.data(), d.a.data(), d.b.data()); });
  Kernel("LogFloat", [](K& k, D& d) { k.LogFloat(d.dst.data(), d.b.data(), kCount); }, 0);
  Peers("LogFloat", [](K& k, D& d) { k.LogFloat(d.dst.data(), d.b.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = logf(d.b[i]); },
        [](D& d) { Log8(d.dst.data(), d.b.data(), d.a.data()); }, [](D& d) { Log16(d.dst.data(), d.b.data(), d.a.data()); });
  Kernel("PowFloat", [](K& k, D& d) { k.PowFloat(d.dst.data(), d.b.data(), kCount, 0.37f); }, 0);
  // The kernel and powf take one exponent for the whole array, but the vector powf needs one per
  // lane, hence the exponent array. Its fill value must stay equal to the 0.37f written here.
  Peers("PowFloat", [](K& k, D& d) { k.PowFloat(d.dst.data(), d.b.data(), kCount, 0.37f); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = powf(d.b[i], 0.37f); },
        [](D& d) { Pow8(d.dst.data(), d.b.data(), d.exponent.data()); },
        [](D& d) { Pow16(d.dst.data(), d.b.data(), d.exponent.data()); });
  Kernel("SinCosFloat", [](K& k, D& d) { k.SinCosFloat(d.dst.data(), d.dst2.data(), d.a.data(), kCount); }, 0);
  // Both the scalar and the vector peers evaluate sine and cosine separately, the vector ones in
  // two passes over a.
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
  // The kernel and the scalar loop read interleaved pairs, real part first, up to a[16383]. The
  // vector peers take abscissas from a and ordinates from b, already separate, so they do no
  // deinterleaving and their outputs differ: only the time per element is compared.
  Peers("ComplexPhaseFloat", [](K& k, D& d) { k.ComplexPhaseFloat(d.dst.data(), d.a.data(), kCount); },
        [](D& d) { for (int32_t i = 0; i < kCount; ++i) d.dst[i] = atan2f(d.a[2 * i + 1], d.a[2 * i]); },
        [](D& d) { Atan8(d.dst.data(), d.a.data(), d.b.data()); }, [](D& d) { Atan16(d.dst.data(), d.a.data(), d.b.data()); });
  CurveKernels();
  // Explains in the output why the AVX-512 ratios are absent.
  if (!Runs(Build::kAvx512)) std::printf("avx512: skipped (dispatch level %d)\n", kvdsp::DispatchLevel());
  return kvbench::RunWithRatios(argc, argv);
}

// A 32-point smoothed envelope (every curvature mode, corners with both smoothings)
// rendered into 8192 floats, one oscillator table per iteration:
//   RenderRun_32_points    ours: one kernel call per segment span (RenderRun)
//                          peer: the per-sample loop over ZEnvelopeEvaluator::ValueAt
#include <cmath>
#include <vector>

#include "bench/bench_ratio.h"
#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"

namespace {

// Builds one envelope and times two ways of sampling it, a single block render and a loop over
// single x values. Both benchmarks get the same fixture from Data(), so they read the same
// segments and fill the same buffer. It is built before either timed loop starts.
constexpr int32_t kCount = 8192;

struct Fixture {
  ZEnvelope envelope;
  ZEnvelopeEvaluator evaluator;
  std::vector<float> out = std::vector<float>(kCount);
  Fixture() {
    // One curvature per type, in step with i % 13 below: point 15 gets type 2 and 0.7.
    const double cs[] = {0.5, -0.5, 0.7, 0.4, -0.6, 0.6, 0, 0, 0.25, 0.25, 0.3, -0.25, 0.25};
    for (int32_t i = 0; i < 32; ++i) {
      ZEnvelopePoint p(i / 31.0, 0.5 + 0.4 * std::sin(i * 1.3), cs[i % 13]);
      p.type = i % 13;
      if (p.type == kCurveFree1) p.cx = 0.5;
      p.smoothX1 = 0.4;
      p.smoothingType = i % 2;
      envelope.AddPoint(p);
    }
    envelope.Commit();
    envelope.BuildSegments(evaluator, true, true);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_RenderRun_32_points_kv(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    f.evaluator.RenderRun(f.out.data(), 0, 1.0 / kCount, kCount);
    // Makes the compiler treat the buffer as read, so the stores are kept.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_RenderRun_32_points_peer(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    double x = 0;
    // 1/8192 is a power of two, so the running sum is exact: x is i / 8192, up to 8191/8192.
    for (int32_t i = 0; i < kCount; ++i, x += 1.0 / kCount) f.out[i] = static_cast<float>(f.evaluator.ValueAt(x));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_RenderRun_32_points_kv)->Name("BM_RenderRun_32_points/kv");
BENCHMARK(BM_RenderRun_32_points_peer)->Name("BM_RenderRun_32_points/peer");

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

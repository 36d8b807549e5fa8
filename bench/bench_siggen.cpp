// One signal generator table per iteration:
//   RenderShape_layered       ours: RenderShape of a morph, the drawn shape, 8 steps,
//                             smoothness 0.3 (through the FFT) and the transform
//                             peer: a plain scalar evaluation of the same stages
//   SynthesizeHarmonics_256   ours: 256 harmonics through the inverse FFT
//                             peer: the direct sum of 256 sines at every point
#include <cmath>
#include <vector>

#include "bench/bench_ratio.h"
#include "envelope/envelope_evaluator.h"
#include "siggen/signal_generator.h"

namespace {

constexpr int32_t N = kShapePoints;

struct Fixture {
  ZSignalGenerator generator;
  ZShapeSettings settings;
  ZHarmonicsSettings harmonics;
  std::vector<float> out = std::vector<float>(N);
  Fixture() {
    settings.position = 5.5;
    settings.envelopeDepth = 0.4;
    settings.stepDepth = 0.3;
    settings.smoothness = 0.3;
    generator.shape.transformEnable = 1;
    generator.shape.transform.AddPoint(ZEnvelopePoint(0.5, 0.3, 0.4));
    generator.shape.transform.Commit();
    for (int32_t i = 0; i < kHarmonicCount; ++i) {
      harmonics.magnitudes[i] = 1.0f / float(i + 1);
      harmonics.phases[i] = float(i % 7) / 7;
    }
    generator.harmonicCount = kHarmonicCount;
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_RenderShape_kv(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    ZShapeSettings s = f.settings;
    f.generator.RenderShape(f.out.data(), s, false);
    benchmark::ClobberMemory();
  }
}

void BM_RenderShape_peer(benchmark::State& state) {
  Fixture& f = Data();
  const ZShapePart& part = f.generator.shape;
  const double width = f.settings.smoothness * 256;
  const int32_t half = int32_t(std::ceil(width));
  std::vector<double> taps(size_t(2 * half + 1));
  double total = 0;
  for (int32_t j = -half; j <= half; ++j) total += taps[size_t(j + half)] = std::exp(-std::pow(2.0 * j / width, 2));
  for (double& t : taps) t /= total;
  std::vector<double> w(N), c(N);
  for (auto _ : state) {
    ZEnvelopeEvaluator shape(-1), transform(-1);
    part.customShape.BuildSegments(shape, false, true);
    part.transform.BuildSegments(transform, false, true);
    const float *lo = BasicShape(5), *hi = BasicShape(6);
    const double e = f.settings.envelopeDepth, s = f.settings.stepDepth;
    for (int32_t k = 0; k < N; ++k) {
      const int32_t step = k * part.stepItemCount / N;
      double v = (lo[k] * 0.5 + hi[k] * 0.5) * (1 - e) + shape.ValueAt(k / 8192.0) * e;
      w[size_t(k)] = v * (1 - s) + f.settings.stepValues[step] * s * s;
    }
    for (int32_t k = 0; k < N; ++k) {
      double q = std::fmin(1.0, std::fmax(0.0, transform.ValueAt(k / 8191.0))) * 8192;
      int32_t i = int32_t(q);
      if (i >= N) i -= N, q -= N;
      c[size_t(k)] = w[size_t(i)] + (w[size_t((i + 1) % N)] - w[size_t(i)]) * (q - i);
    }
    double peak = 0.1;
    for (int32_t k = 0; k < N; ++k) {
      double v = 0;
      for (int32_t j = -half; j <= half; ++j) v += taps[size_t(j + half)] * c[size_t((k + j + N) % N)];
      w[size_t(k)] = v;
      peak = std::fmax(peak, std::fabs(v));
    }
    for (int32_t k = 0; k < N; ++k) f.out[size_t(k)] = float(w[size_t(k)] / peak);
    benchmark::ClobberMemory();
  }
}

void BM_SynthesizeHarmonics_kv(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    f.generator.SynthesizeHarmonics(f.out.data(), f.harmonics, false);
    benchmark::ClobberMemory();
  }
}

void BM_SynthesizeHarmonics_peer(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    double peak = 0;
    std::vector<double> sum(N, 0.0);
    for (int32_t i = 0; i < kHarmonicCount; ++i) {
      const double level = double(f.harmonics.magnitudes[i]) * f.harmonics.magnitudes[i];
      const double angle = f.harmonics.phases[i] * 2 * M_PI;
      for (int32_t k = 0; k < N; ++k) sum[size_t(k)] += level * std::sin(2 * M_PI * (i + 1) * k / N + angle);
    }
    for (double v : sum) peak = std::fmax(peak, std::fabs(v));
    for (int32_t k = 0; k < N; ++k) f.out[size_t(k)] = float(sum[size_t(k)] / peak);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_RenderShape_kv)->Name("BM_RenderShape_layered/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderShape_peer)->Name("BM_RenderShape_layered/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthesizeHarmonics_kv)->Name("BM_SynthesizeHarmonics_256/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthesizeHarmonics_peer)->Name("BM_SynthesizeHarmonics_256/peer")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

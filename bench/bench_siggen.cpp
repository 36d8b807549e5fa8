// One signal generator table per iteration:
//   RenderShape_layered       ours: RenderShape of a morph, the drawn shape, 8 steps,
//                             smoothness 0.3 (through the FFT) and the transform
//                             peer: a plain scalar evaluation of the same stages
//   SynthesizeHarmonics_256   ours: 256 harmonics through the inverse FFT
//                             peer: the direct sum of 256 sines at every point
//   PresetRead_full           ours: LoadPreset of a shape preset with a FLAC custom sample
//                             and of a harmonics preset with both spectra and both
//                             sample spectra (256 entries each): reset, read, render
//                             peer: libFLAC and libzstd alone decoding the same bytes
//   PresetRead_blocks         ours: the same reads through the blocks that hold the
//                             sample and the spectra, without the reset and the render
//                             peer: as above
#include <FLAC/stream_decoder.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "data/data_item.h"
#include "envelope/envelope_evaluator.h"
#include "siggen/signal_generator.h"

namespace {

// Pairs timed calls into the signal generator with plain peers that do comparable work by direct
// loops or library decoders. Two fixtures, built on first use and then shared, hold the inputs, so
// a kv function and its peer read the same settings or the same stored bytes. The setup runs
// before the timing loops, and what stands inside a loop is what gets measured. Registration at
// the end names the functions in kv and peer pairs, and main hands the run to RunWithRatios.
constexpr int32_t N = kShapePoints;

struct Fixture {
  ZSignalGenerator generator;
  ZShapeSettings settings;
  ZHarmonicsSettings harmonics;
  std::vector<float> out = std::vector<float>(N);
  // The peer below repeats some of these choices as literals: position 5.5 becomes basic shapes 5
  // and 6 at weight 0.5 apiece. Changing the position here means changing them there too, or the
  // two sides compute different tables.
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
      // Phases are in turns, from 0 to 6/7; the peer multiplies them by 2 pi to get radians.
      harmonics.phases[i] = float(i % 7) / 7;
    }
    generator.harmonicCount = kHarmonicCount;
  }
};

Fixture& Data() {
  // Built on the first call, which the benchmarks make before their loops, so construction is not
  // timed.
  static Fixture fixture;
  return fixture;
}

void BM_RenderShape_kv(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    // A fresh copy per iteration, so every call starts from the same settings whatever the
    // previous one did to its argument.
    ZShapeSettings s = f.settings;
    f.generator.RenderShape(f.out.data(), s, false);
    // Makes the compiler treat the table in memory as observed, so the writes to it cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
}

void BM_RenderShape_peer(benchmark::State& state) {
  Fixture& f = Data();
  const ZShapePart& part = f.generator.shape;
  const double width = f.settings.smoothness * 256;
  // With smoothness 0.3 the width is 76.8 and half rounds up to 77, giving 155 taps with the
  // centre at index 77.
  const int32_t half = int32_t(std::ceil(width));
  std::vector<double> taps(size_t(2 * half + 1));
  double total = 0;
  for (int32_t j = -half; j <= half; ++j) total += taps[size_t(j + half)] = std::exp(-std::pow(2.0 * j / width, 2));
  // Scaled to sum to 1, so the blur leaves a constant table at its level.
  for (double& t : taps) t /= total;
  std::vector<double> w(N), c(N);
  for (auto _ : state) {
    // The segments are rebuilt inside the loop, so their cost counts towards the peer's time.
    ZEnvelopeEvaluator shape(-1), transform(-1);
    part.customShape.BuildSegments(shape, false, true);
    part.transform.BuildSegments(transform, false, true);
    const float *lo = BasicShape(5), *hi = BasicShape(6);
    const double e = f.settings.envelopeDepth, s = f.settings.stepDepth;
    for (int32_t k = 0; k < N; ++k) {
      // Integer division maps the point to its step: with 4 items, the first quarter of the table
      // gives 0 and the last quarter gives 3.
      const int32_t step = k * part.stepItemCount / N;
      double v = (lo[k] * 0.5 + hi[k] * 0.5) * (1 - e) + shape.ValueAt(k / 8192.0) * e;
      // At step depth 0.3 the layered value keeps a weight of 0.7, while the step value gets 0.3
      // squared, 0.09.
      w[size_t(k)] = v * (1 - s) + f.settings.stepValues[step] * s * s;
    }
    for (int32_t k = 0; k < N; ++k) {
      // The transform gives the position to read from. Dividing by 8191 makes the last point
      // sample it at exactly 1, and the clamp keeps q within 0 to 8192.
      double q = std::fmin(1.0, std::fmax(0.0, transform.ValueAt(k / 8191.0))) * 8192;
      int32_t i = int32_t(q);
      // A transform value of 1 gives q = 8192, one past the last point; it wraps to the start, as
      // the table is one cycle. The neighbour i + 1 below wraps the same way.
      if (i >= N) i -= N, q -= N;
      c[size_t(k)] = w[size_t(i)] + (w[size_t((i + 1) % N)] - w[size_t(i)]) * (q - i);
    }
    // Starting at 0.1 rather than 0 limits the gain to ten and keeps a silent table from dividing
    // by zero.
    double peak = 0.1;
    for (int32_t k = 0; k < N; ++k) {
      double v = 0;
      // Circular convolution: adding N before the modulo keeps the index non-negative, so k = 0
      // with j = -77 reads point N - 77. This needs half to be no larger than N.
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
      // The stored magnitude is squared to get the amplitude: the second harmonic, stored as 0.5,
      // sounds at 0.25.
      const double level = double(f.harmonics.magnitudes[i]) * f.harmonics.magnitudes[i];
      const double angle = f.harmonics.phases[i] * 2 * M_PI;
      for (int32_t k = 0; k < N; ++k) sum[size_t(k)] += level * std::sin(2 * M_PI * (i + 1) * k / N + angle);
    }
    for (double v : sum) peak = std::fmax(peak, std::fabs(v));
    for (int32_t k = 0; k < N; ++k) f.out[size_t(k)] = float(sum[size_t(k)] / peak);
    benchmark::ClobberMemory();
  }
}

// ---- reading presets ----------------------------------------------------------------------

struct PresetFixture {
  ZDataItem shape{"Preset"}, harmonics{"Preset"};
  std::vector<uint8_t> flac;
  std::vector<std::vector<uint8_t>> spectra;  // the four zstd values as stored
  // Serialises one generator twice, first as a shape preset and then, after the mode switch, as a
  // harmonics preset. The compressed blocks are then copied out of the items, so the peer decodes
  // the very bytes that the kv side loads.
  PresetFixture() {
    ZSignalGenerator g;
    g.shape.customSamplePresent = 1;
    // Amplitudes 0.7 and 0.2 add up to at most 0.9, so the sample stays inside full scale when
    // stored as FLAC.
    for (int32_t i = 0; i < N; ++i)
      g.shape.customSample[i] = float(0.7 * std::sin(2 * M_PI * i / N) + 0.2 * std::sin(14 * M_PI * i / N));
    g.pendingShape.customSampleDepth = 1;
    g.SerializeSettings(ZSerializer{kSerializeWrite, shape});
    g.mode = ZSignalGenerator::kHarmonicsMode;
    g.harmonicCount = kHarmonicCount;
    g.sampleAvailable = 1;
    for (int32_t i = 0; i < kHarmonicCount; ++i) {
      g.pendingHarmonics.magnitudes[i] = 1.0f / float(i + 1);
      g.pendingHarmonics.phases[i] = float(i % 11) / 11;
      g.sampleMagnitudes[i] = std::exp(-0.03f * float(i));
      g.samplePhases[i] = float(i % 5) / 5;
    }
    g.SerializeSettings(ZSerializer{kSerializeWrite, harmonics});
    const ZVariant& sample = shape.FindSubItem(ZString("CustomSample"))->Value();
    flac.assign(sample.Block()->data, sample.Block()->data + sample.Block()->size);
    ZDataItem* h = harmonics.FindSubItem(ZString("Harmonics"));
    for (const char* name : {"Magnitudes", "Phases", "SampleMagnitudes", "SamplePhases"}) {
      const ZVariant& v = h->FindSubItem(ZString(name))->Value();
      spectra.emplace_back(v.Block()->data, v.Block()->data + v.Block()->size);
    }
  }
};

PresetFixture& Presets() {
  static PresetFixture fixture;
  return fixture;
}

void BM_PresetRead_kv(benchmark::State& state) {
  PresetFixture& p = Presets();
  // Static, so the generator is constructed once and reused when the library calls this function
  // again with another iteration count.
  static ZSignalGenerator g;
  for (auto _ : state) {
    g.LoadPreset(p.shape, nullptr);
    g.LoadPreset(p.harmonics, nullptr);
    benchmark::DoNotOptimize(g.shape.customSample);
    benchmark::DoNotOptimize(g.activeHarmonics.magnitudes);
  }
}

void BM_PresetBlocks_kv(benchmark::State& state) {
  PresetFixture& p = Presets();
  static ZSignalGenerator g;
  // LoadPreset never runs on this generator, so the count is set by hand before the spectra are
  // read.
  g.harmonicCount = kHarmonicCount;
  ZDataItem* h = p.harmonics.FindSubItem(ZString("Harmonics"));
  for (auto _ : state) {
    // Flags of 0, without kSerializeWrite, make these calls read from the items.
    g.SerializeShapeOperations(ZSerializer{0, p.shape});
    g.SerializeSpectrum(ZSerializer{0, *h});
    g.SerializeHarmonicsGenerator(ZSerializer{0, *h});
    benchmark::DoNotOptimize(g.shape.customSample);
    benchmark::DoNotOptimize(g.sampleMagnitudes);
  }
}

// libFLAC from memory into floats, as the reader scales 24-bit samples.
struct FlacMemory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  size_t frames = 0;
  float* out;
  // On entry n holds the room in the buffer, on return the bytes delivered. With 5000 bytes left
  // and room for 8192 it hands over 5000, and the next call reports the end of the stream.
  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* self) {
    auto* m = static_cast<FlacMemory*>(self);
    size_t left = m->bytes->size() - m->at;
    if (left == 0) {
      *n = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *n = std::min(*n, left);
    std::memcpy(buffer, m->bytes->data() + m->at, *n);
    m->at += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* self) {
    auto* m = static_cast<FlacMemory*>(self);
    // Takes the first channel only and stops at N samples, so a longer stream cannot run past the
    // output. The scale is 2 to the power -23: 4194304 becomes 0.5.
    for (unsigned i = 0; i < frame->header.blocksize && m->frames < size_t(N); ++i)
      m->out[m->frames++] = float(buffer[0][i]) * (1.0f / 8388608.0f);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  // libFLAC refuses to initialise without an error callback, so an empty one is supplied; failures
  // show up in the return values checked by the caller.
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

void BM_PresetPeer(benchmark::State& state) {
  PresetFixture& p = Presets();
  std::vector<float> sample(N), spectrum(kHarmonicCount);
  for (auto _ : state) {
    FlacMemory m{&p.flac, 0, 0, sample.data()};
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    // Has to come before the init call to take effect. A checksum mismatch is then reported by
    // finish returning false, which is why finish is part of the condition below.
    FLAC__stream_decoder_set_md5_checking(d, true);
    if (FLAC__stream_decoder_init_stream(d, FlacMemory::Read, nullptr, nullptr, nullptr, nullptr, FlacMemory::Write,
                                         nullptr, FlacMemory::Error, &m) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(d) || !FLAC__stream_decoder_finish(d)) {
      // The early return skips the delete after the block, so the decoder is freed here as well.
      FLAC__stream_decoder_delete(d);
      return state.SkipWithError("libFLAC failed");
    }
    FLAC__stream_decoder_delete(d);
    // The four spectra go into one buffer in turn; its capacity is passed in bytes, four per
    // float.
    for (const std::vector<uint8_t>& z : p.spectra)
      if (ZSTD_isError(ZSTD_decompress(spectrum.data(), spectrum.size() * 4, z.data(), z.size())))
        return state.SkipWithError("zstd failed");
    benchmark::DoNotOptimize(sample.data());
    benchmark::DoNotOptimize(spectrum.data());
  }
}

}  // namespace

BENCHMARK(BM_PresetRead_kv)->Name("BM_PresetRead_full/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresetPeer)->Name("BM_PresetRead_full/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresetBlocks_kv)->Name("BM_PresetRead_blocks/kv")->Unit(benchmark::kMicrosecond);
// The same peer function serves both preset pairs, so the full and the block reads are measured
// against the same decoding work.
BENCHMARK(BM_PresetPeer)->Name("BM_PresetRead_blocks/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderShape_kv)->Name("BM_RenderShape_layered/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderShape_peer)->Name("BM_RenderShape_layered/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthesizeHarmonics_kv)->Name("BM_SynthesizeHarmonics_256/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthesizeHarmonics_peer)->Name("BM_SynthesizeHarmonics_256/peer")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

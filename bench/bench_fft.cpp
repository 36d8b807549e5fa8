// The real FFT, forward and inverse, N = 64 .. 65536, against FFTW (float,
// FFTW_MEASURE, out of place: its fastest form), and from 1024 against a plain scalar
// radix-2 real FFT written here; each pair runs ours and the peer in turn. BM_FftScaling shows the
// time per N log2 N from 16 to 2^20 (ours only). The spectrogram of 60 s at 48 kHz
// into 1024 x 600 with 1, 2, 4 and 8 workers runs against
// `sox IN -n spectrogram -x 1024 -y 600` (both load the file; sox also writes its PNG).
// The FFTW rows compare with the library as the system ships it: its build names the SIMD
// codelets it has (Debian's: SSE2 and AVX, none for AVX2/FMA or AVX-512), and the codelets
// its plans picked are printed after the ratios.
#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/fft.h"
#include "audio/sample_buffer.h"
#include "audio/spectrogram.h"
#include "bench/bench_ratio.h"
#include "dsp/kernel_table.h"
#include "platform/cpu.h"
#include "platform/temp_folder.h"
#include "tests/support/program_child.h"

namespace {

std::vector<float> Signal(int32_t n) {
  std::vector<float> v(static_cast<size_t>(n));
  uint32_t s = 12345;
  for (float& f : v) {
    s = s * 1664525u + 1013904223u;
    f = float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23);
  }
  return v;
}

// The textbook form: a complex radix-2 FFT of N/2 points (bit reversal, then
// butterflies with a twiddle table), and the split into the packed real spectrum.
class PlainRadix2 {
 public:
  explicit PlainRadix2(int32_t n)
      : n_(n), m_(n / 2), z_(size_t(n / 2)), w_(size_t(n / 2)), post_(size_t(n / 2)) {
    for (int32_t k = 0; k < m_; ++k) w_[size_t(k)] = std::polar(1.0f, float(-2 * M_PI * k / m_));
    for (int32_t k = 0; k < m_; ++k) post_[size_t(k)] = std::polar(1.0f, float(-2 * M_PI * k / n_));
  }
  void Forward(float* x) {
    for (int32_t k = 0; k < m_; ++k) z_[size_t(Reverse(k))] = {x[2 * k], x[2 * k + 1]};
    Butterflies(false);
    x[0] = z_[0].real() + z_[0].imag();
    x[1] = z_[0].real() - z_[0].imag();
    for (int32_t k = 1; k < m_; ++k) {
      Cx a = z_[size_t(k)], b = std::conj(z_[size_t(m_ - k)]);
      Cx e = (a + b) * 0.5f, o = Mul(a - b, Cx(0, -0.5f));
      Cx r = e + Mul(post_[size_t(k)], o);
      x[2 * k] = r.real();
      x[2 * k + 1] = r.imag();
    }
  }
  void Inverse(float* x) {
    z_[0] = {x[0] + x[1], x[0] - x[1]};
    for (int32_t k = 1; k < m_; ++k) {
      Cx a(x[2 * k], x[2 * k + 1]);
      Cx b = k == m_ - k ? a : Cx(x[2 * (m_ - k)], x[2 * (m_ - k) + 1]);
      b = std::conj(b);
      Cx e = a + b, o = Mul(a - b, std::conj(post_[size_t(k)]));
      z_[size_t(k)] = e + Mul(Cx(0, 1), o);
    }
    std::vector<Cx>& z = z_;
    for (int32_t k = 1; k < m_; ++k)
      if (Reverse(k) > k) std::swap(z[size_t(k)], z[size_t(Reverse(k))]);
    Butterflies(true);
    for (int32_t k = 0; k < m_; ++k) {
      x[2 * k] = z_[size_t(k)].real();
      x[2 * k + 1] = z_[size_t(k)].imag();
    }
  }

 private:
  using Cx = std::complex<float>;
  // Written out: std::complex's operator* calls a slow helper without fast-math.
  static Cx Mul(Cx a, Cx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
  }
  int32_t Reverse(int32_t k) const {
    int32_t r = 0;
    for (int32_t b = 1; b < m_; b <<= 1) r = (r << 1) | ((k & b) ? 1 : 0);
    return r;
  }
  void Butterflies(bool inverse) {
    for (int32_t len = 2; len <= m_; len <<= 1) {
      int32_t step = m_ / len;
      for (int32_t i = 0; i < m_; i += len)
        for (int32_t j = 0; j < len / 2; ++j) {
          Cx w = w_[size_t(j * step)];
          if (inverse) w = std::conj(w);
          Cx u = z_[size_t(i + j)], v = Mul(z_[size_t(i + j + len / 2)], w);
          z_[size_t(i + j)] = u + v;
          z_[size_t(i + j + len / 2)] = u - v;
        }
    }
  }
  int32_t n_, m_;
  std::vector<Cx> z_, w_, post_;
};

// Every iteration transforms the same fresh input: a side that transformed its own
// previous output would work on other numbers than its peer after the first round.
// The data sit on a cache line as FFTW's own allocations do.
template <class Transform>
void Loop(benchmark::State& state, Transform& fft, bool inverse) {
  const std::vector<float> input = Signal(int32_t(state.range(0)));
  float* x = fftwf_alloc_real(input.size());
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), x);
    if (inverse)
      fft.Inverse(x);
    else
      fft.Forward(x);
    benchmark::ClobberMemory();
  }
  fftwf_free(x);
}

void Ours(benchmark::State& state, bool inverse) {
  const int32_t n = int32_t(state.range(0));
  ZFft fft(true);
  fft.SetSize(n);
  Loop(state, fft, inverse);
  state.counters["ns/NlogN"] =
      benchmark::Counter(double(n) * std::log2(double(n)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The instruction sets of the SIMD codelets in FFTW's plans, by size ("sse2", "avx").
std::map<int32_t, std::set<std::string>> g_fftwCodelets;

void NoteCodelets(int32_t n, fftwf_plan plan) {
  char* text = fftwf_sprint_plan(plan);
  if (!text) return;
  const std::string plan_text = text;
  std::free(text);
  auto& sets = g_fftwCodelets[n];
  for (const char* isa : {"_sse2\"", "_avx\"", "_avx2\"", "_avx2_128\"", "_avx_128_fma\"", "_avx512\"", "_kcvi\""})
    if (plan_text.find(isa) != std::string::npos) sets.insert(std::string(isa + 1, std::strlen(isa) - 2));
  if (sets.empty()) sets.insert("scalar");
}

void Fftw(benchmark::State& state, bool inverse) {
  const int32_t n = int32_t(state.range(0));
  float* real = fftwf_alloc_real(size_t(n));
  fftwf_complex* spec = fftwf_alloc_complex(size_t(n / 2 + 1));
  fftwf_plan plan = inverse ? fftwf_plan_dft_c2r_1d(n, spec, real, FFTW_MEASURE)
                            : fftwf_plan_dft_r2c_1d(n, real, spec, FFTW_MEASURE);
  NoteCodelets(n, plan);
  // The same numbers ours gets: the packed spectrum R(0), R(N/2), R(1), I(1), ... spread
  // into FFTW's N/2 + 1 pairs. c2r overwrites its input, so both are copied in each time.
  const std::vector<float> x = Signal(n);
  std::vector<float> fresh(inverse ? size_t(n + 2) : size_t(n));
  if (inverse) {
    fresh[0] = x[0];
    fresh[size_t(n)] = x[1];
    std::copy(x.begin() + 2, x.end(), fresh.begin() + 2);
  } else {
    fresh = x;
  }
  float* in = inverse ? reinterpret_cast<float*>(spec) : real;
  for (auto _ : state) {
    std::copy(fresh.begin(), fresh.end(), in);
    fftwf_execute(plan);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(spec);
  fftwf_free(real);
}

void Radix2(benchmark::State& state, bool inverse) {
  PlainRadix2 fft(int32_t(state.range(0)));
  Loop(state, fft, inverse);
}

struct Audio {
  kvplatform::TempFolder folder{"kvbench_fft"};
  std::string dir = folder.path(), wav, png;
  bool ready = false;
  Audio() {
    if (!folder.ok()) return;
    wav = dir + "/a.wav";
    png = dir + "/sox.png";
    ready = kvtest::RunProgram({"sox", "-n", "-r", "48000", "-b", "16", "-c", "1", wav, "synth", "60", "sine",
                                "100:12000", "gain", "-3"}) == 0;
  }
};

Audio& Files() {
  static Audio audio;
  return audio;
}

void SpectrogramOurs(benchmark::State& state) {
  if (!Files().ready) return state.SkipWithError("sox could not make the input");
  ZThreadPool pool;
  pool.SetWorkerCount(false, int32_t(state.range(0)));
  for (auto _ : state) {
    ZSampleBuffer buffer;
    LoadAudioFile(buffer, ZString::FromUtf8(Files().wav));
    ZWaveViewColors view;
    ZSpectrogramImage image(1024, 600);
    RenderSpectrogram(view, buffer, image, false, pool);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

void SpectrogramSox(benchmark::State& state) {
  if (!Files().ready) return state.SkipWithError("sox could not make the input");
  for (auto _ : state)
    if (kvtest::RunProgram(
            {"sox", Files().wav, "-n", "spectrogram", "-x", "1024", "-y", "600", "-o", Files().png}) != 0)
      return state.SkipWithError("sox spectrogram failed");
}

}  // namespace

int main(int argc, char** argv) {
  // The level the slots and the FFT take (KV_DSP_LEVEL caps it).
  std::printf("dispatch level: %d (%s)\n", kvdsp::DispatchLevel(), kvplatform::InstructionSetLevelName(kvdsp::DispatchLevel()));
  for (bool inverse : {false, true}) {
    const std::string dir = inverse ? "Inverse" : "Forward";
    for (int64_t n = 64; n <= 65536; n *= 2) {
      // The argument, the size, is appended to each name.
      benchmark::RegisterBenchmark(("BM_Fft" + dir + "_vs_fftw_measure/kv").c_str(), Ours, inverse)->Arg(n);
      benchmark::RegisterBenchmark(("BM_Fft" + dir + "_vs_fftw_measure/peer").c_str(), Fftw, inverse)->Arg(n);
      if (n < 1024) continue;
      benchmark::RegisterBenchmark(("BM_Fft" + dir + "_radix2/kv").c_str(), Ours, inverse)->Arg(n);
      benchmark::RegisterBenchmark(("BM_Fft" + dir + "_radix2/peer").c_str(), Radix2, inverse)->Arg(n);
    }
  }
  for (int64_t n = 16; n <= (1 << 20); n *= 4)
    benchmark::RegisterBenchmark("BM_FftScaling", Ours, false)->Arg(n);
  // The workers are the argument; sox gets the same one (and ignores it) so that the
  // pairs line up.
  for (int64_t workers : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_Spectrogram60s/kv", SpectrogramOurs)
        ->Arg(workers)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Spectrogram60s/peer", SpectrogramSox)
        ->Arg(workers)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  // fftwf_version ends with the SIMD sets the library was built with.
  std::printf("FFTW peer: %s\n", fftwf_version);
  const int result = kvbench::RunWithRatios(argc, argv);
  std::string line;
  for (const auto& [n, sets] : g_fftwCodelets) {
    line += " " + std::to_string(n) + ":";
    for (const std::string& isa : sets) line += (line.back() == ':' ? "" : "+") + isa;
  }
  if (!line.empty()) std::printf("FFTW's plans, codelets by size:%s\n", line.c_str());
  return result;
}

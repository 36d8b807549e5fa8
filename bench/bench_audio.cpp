// Loading 60 s of stereo audio: 24-bit WAV against `sox IN -t f32 /dev/null` and against
// libsndfile's `sf_readf_float` split into channels, FLAC against `flac -d -c` and against
// libFLAC's file decoder with its MD5 check on (as ours checks), MP3 against a bare libmad
// decoding loop. The files are made with sox, flac and lame in a scratch folder first.
//
// Resampling 60 s of stereo to a length, 48000 -> 44100 and back, against soxr (HQ, MQ,
// LQ) and libsamplerate (SRC_SINC_FASTEST, SRC_LINEAR), each called directly on the
// channels; every side's round trip is scored by its SNR against soxr VHQ's round trip
// of the same input, printed as a counter and after the ratios.
#include <FLAC/stream_decoder.h>
#include <mad.h>
#include <samplerate.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "bench/bench_ratio.h"
#include "platform/temp_folder.h"
#include "tests/support/program_child.h"

namespace {

int Run(const std::vector<std::string>& args) { return kvtest::RunProgram(args); }

// Makes the input files once for all the loading cases. folder is declared first because dir's
// initialiser reads it; ready stays false when the folder or a program fails, and the cases then
// skip themselves.
struct Files {
  kvplatform::TempFolder folder{"kvbench_audio"};
  std::string dir = folder.path(), wav, flac, mp3;
  bool ready = false;
  Files() {
    if (!folder.ok()) return;
    wav = dir + "/a.wav";
    flac = dir + "/a.flac";
    mp3 = dir + "/a.mp3";
    std::string cd16 = dir + "/cd.wav";
    // The && chain stops at the first failing program. The FLAC is packed from the 24-bit, 48 kHz
    // WAV, while the MP3 comes from a 44.1 kHz, 16-bit copy, so its cases decode fewer samples
    // than the others.
    ready = Run({"sox", "-n", "-r", "48000", "-b", "24", "-c", "2", wav, "synth", "60", "sine", "440", "sine", "1250",
                 "gain", "-3"}) == 0 &&
            Run({"flac", "-s", "-f", "-o", flac, wav}) == 0 &&
            Run({"sox", wav, "-r", "44100", "-b", "16", cd16}) == 0 &&
            Run({"lame", "-t", "--quiet", cd16, mp3}) == 0;
    if (!ready) std::fprintf(stderr, "bench_audio: sox, flac and lame are needed to make the files\n");
  }
};

// The static is built on the first call, so the first loading case to run makes the files ahead of
// its timed loop, and a run of the resampling cases alone makes none.
Files& TheFiles() {
  static Files files;
  return files;
}

void LoadKv(benchmark::State& state, const std::string& path) {
  if (!TheFiles().ready) return state.SkipWithError("no files");
  ZString name = ZString::FromUtf8(path);
  for (auto _ : state) {
    // Built and destroyed inside the loop, so the time includes allocating and freeing the
    // samples.
    ZSampleBuffer buffer;
    LoadAudioFile(buffer, name);
    benchmark::DoNotOptimize(buffer.Channel(0));
  }
}

// Each pass starts a whole program, so the peer's time includes its start-up and, for flac,
// writing the samples to its standard output.
void RunPeer(benchmark::State& state, const std::vector<std::string>& args) {
  if (!TheFiles().ready) return state.SkipWithError("no files");
  for (auto _ : state)
    if (Run(args) != 0) return state.SkipWithError("peer failed");
}

void BM_Wav_kv(benchmark::State& state) { LoadKv(state, TheFiles().wav); }
void BM_Wav_peer(benchmark::State& state) { RunPeer(state, {"sox", TheFiles().wav, "-t", "f32", "/dev/null"}); }
void BM_Flac_kv(benchmark::State& state) { LoadKv(state, TheFiles().flac); }
void BM_Flac_peer(benchmark::State& state) { RunPeer(state, {"flac", "-d", "-c", "-s", TheFiles().flac}); }
void BM_Mp3_kv(benchmark::State& state) { LoadKv(state, TheFiles().mp3); }

// libmad's low-level loop: frames decoded and synthesised into floats, nothing more.
void BM_Mp3_peer(benchmark::State& state) {
  if (!TheFiles().ready) return state.SkipWithError("no files");
  std::ifstream in(TheFiles().mp3, std::ios::binary);
  // The file is read before the loop, so this peer's time holds no file access, unlike LoadKv's.
  // The extra parentheses keep the line from being parsed as a function declaration.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // libmad needs these zero bytes after the last frame to decode it.
  bytes.resize(bytes.size() + MAD_BUFFER_GUARD, 0);
  for (auto _ : state) {
    std::vector<float> left, right;
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, bytes.data(), bytes.size());
    for (;;) {
      // A recoverable error, such as lost sync at a tag, moves on to the next frame. Running out
      // of input counts as unrecoverable in libmad, and that is how the loop normally ends.
      if (mad_frame_decode(&frame, &stream) != 0) {
        if (MAD_RECOVERABLE(stream.error)) continue;
        break;
      }
      mad_synth_frame(&synth, &frame);
      for (unsigned i = 0; i < synth.pcm.length; ++i) {
        // libmad's fixed-point samples have 28 fractional bits, so the factor turns 0x10000000
        // into 1.0.
        left.push_back(static_cast<float>(synth.pcm.samples[0][i] * 0x1p-28));
        // Takes channel 1 of stereo and channel 0 again for mono, so both arrays get the same
        // length.
        right.push_back(static_cast<float>(synth.pcm.samples[synth.pcm.channels - 1][i] * 0x1p-28));
      }
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    benchmark::DoNotOptimize(left.data());
  }
}

// libFLAC's own file decoder into float channels sized from the stream's header.
struct FlacPeer {
  std::vector<std::vector<float>> channels;
  // Where the next FLAC frame's samples start in each channel; it moves once per frame, after all
  // channels are copied.
  size_t at = 0;
  float scale = 1.0f;
  // Set by Error, which returns nothing and so can't stop the decoder itself; the caller has to
  // look at it after decoding.
  bool failed = false;

  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* self) {
    auto* p = static_cast<FlacPeer*>(self);
    const unsigned n = frame->header.blocksize;
    for (unsigned c = 0; c < frame->header.channels && c < p->channels.size(); ++c) {
      std::vector<float>& out = p->channels[c];
      // Grows the array when the stream header gave no total (0 means unknown) or one that was too
      // small.
      if (out.size() < p->at + n) out.resize(p->at + n);
      float* d = out.data() + p->at;
      for (unsigned i = 0; i < n; ++i) d[i] = float(buffer[c][i]) * p->scale;
    }
    p->at += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* p = static_cast<FlacPeer*>(self);
    // The STREAMINFO block comes first in a FLAC stream, so the channels and the scale are set
    // before Write is called.
    p->channels.assign(m->data.stream_info.channels, std::vector<float>(m->data.stream_info.total_samples));
    // For 24 bits the divisor is 1 << 23, or 8388608, so the lowest sample, -8388608, becomes
    // -1.0.
    p->scale = 1.0f / float(1u << (m->data.stream_info.bits_per_sample - 1));
  }
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
    static_cast<FlacPeer*>(self)->failed = true;
  }
};

void BM_FlacLib_peer(benchmark::State& state) {
  if (!TheFiles().ready) return state.SkipWithError("no files");
  for (auto _ : state) {
    FlacPeer peer;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    // Has to come before the init call, as libFLAC takes settings on a decoder that isn't
    // initialised yet.
    FLAC__stream_decoder_set_md5_checking(d, true);
    // The || chain runs the calls in this order. finish belongs in the test because it is where an
    // MD5 mismatch is reported; peer.failed catches errors the callback saw while decoding went
    // on.
    if (FLAC__stream_decoder_init_file(d, TheFiles().flac.c_str(), FlacPeer::Write, FlacPeer::Metadata,
                                       FlacPeer::Error, &peer) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(d) || !FLAC__stream_decoder_finish(d) ||
        peer.failed) {
      FLAC__stream_decoder_delete(d);
      return state.SkipWithError("libFLAC failed");
    }
    FLAC__stream_decoder_delete(d);
    benchmark::DoNotOptimize(peer.channels[0].data());
  }
}

// libsndfile's float frames in large blocks, split into one array per channel.
void BM_WavSndfile_peer(benchmark::State& state) {
  if (!TheFiles().ready) return state.SkipWithError("no files");
  constexpr sf_count_t kFrames = 16384;
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(TheFiles().wav.c_str(), SFM_READ, &info);
    if (!f) return state.SkipWithError("libsndfile failed");
    const int ch = info.channels;
    // Sized from the header before reading: 60 s at 48000 Hz is 2880000 frames, filled in 176
    // blocks of up to 16384.
    std::vector<std::vector<float>> channels(size_t(ch), std::vector<float>(size_t(info.frames)));
    std::vector<float> block(size_t(kFrames * ch));
    sf_count_t at = 0;
    // at moves on in the loop header, so the continue in the stereo branch advances it too. The
    // last block may be short, so the copies run up to got and not kFrames.
    for (sf_count_t got; (got = sf_readf_float(f, block.data(), kFrames)) > 0; at += got) {
      if (ch == 2) {  // the case measured, in a loop the compiler can vectorise
        float *l = channels[0].data() + at, *r = channels[1].data() + at;
        const float* b = block.data();
        for (sf_count_t i = 0; i < got; ++i) l[i] = b[2 * i], r[i] = b[2 * i + 1];
        continue;
      }
      for (int c = 0; c < ch; ++c) {
        float* d = channels[size_t(c)].data() + at;
        for (sf_count_t i = 0; i < got; ++i) d[i] = block[size_t(i * ch + c)];
      }
    }
    sf_close(f);
    benchmark::DoNotOptimize(channels[0].data());
  }
}

// ---- Resampling to a length ---------------------------------------------------------------
constexpr int32_t kRateIn = 48000, kRateOut = 44100, kSeconds = 60;
constexpr int32_t kLengthIn = kRateIn * kSeconds, kLengthOut = kRateOut * kSeconds;

using Channels = std::vector<std::vector<float>>;

// Two channels of sines well inside both rates' bands, so that every filter should keep them.
const Channels& ResampleInput() {
  static const Channels input = [] {
    Channels c(2, std::vector<float>(size_t(kLengthIn)));
    // The highest tone, 17000 Hz, is below 22050 Hz, half the lower rate. Three sines of 0.25 add
    // up to at most 0.75, within full scale.
    const double f[2][3] = {{440.0, 3100.0, 11000.0}, {1250.0, 7000.0, 17000.0}};
    for (int ch = 0; ch < 2; ++ch)
      for (int32_t i = 0; i < kLengthIn; ++i) {
        double t = double(i) / kRateIn, v = 0.0;
        for (double hz : f[ch]) v += 0.25 * std::sin(2.0 * M_PI * hz * t);
        c[size_t(ch)][size_t(i)] = float(v);
      }
    return c;
  }();
  return input;
}

Channels RoundTripOurs(const Channels& in) {
  ZSampleBuffer b;
  b.SetFormat(2, kRateIn, kLengthIn, false);
  // Copying into and out of the buffer is timed with the rest; the peers work on the vectors
  // directly.
  for (int ch = 0; ch < 2; ++ch) std::copy(in[size_t(ch)].begin(), in[size_t(ch)].end(), b.Channel(ch));
  b.ResampleToLength(kLengthOut);
  b.ResampleToLength(kLengthIn);
  Channels out(2);
  for (int ch = 0; ch < 2; ++ch) out[size_t(ch)].assign(b.Channel(ch), b.Channel(ch) + kLengthIn);
  return out;
}

Channels SoxrLeg(const Channels& in, double from, double to, size_t length, unsigned long recipe) {
  Channels out(2, std::vector<float>(length));
  // The _S formats mean split channels, so soxr wants an array with one pointer per channel.
  const float* src[2] = {in[0].data(), in[1].data()};
  float* dst[2] = {out[0].data(), out[1].data()};
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
  size_t done = 0;
  soxr_error_t e = soxr_oneshot(from, to, 2, src, in[0].size(), nullptr, dst, length, &done, &io, &q, nullptr);
  // An error or any count other than length gives an empty result, which RoundTripSoxr passes on
  // and ResampleCase reports.
  if (e || done != length) out.clear();
  return out;
}

Channels RoundTripSoxr(const Channels& in, unsigned long recipe) {
  Channels down = SoxrLeg(in, kRateIn, kRateOut, size_t(kLengthOut), recipe);
  if (down.empty()) return down;
  return SoxrLeg(down, kRateOut, kRateIn, size_t(kLengthIn), recipe);
}

Channels SrcLeg(const Channels& in, double ratio, size_t length, int converter) {
  Channels out(2, std::vector<float>(length));
  // One mono call per channel. src_ratio is the output rate over the input rate, so the way back
  // uses the inverse.
  for (size_t ch = 0; ch < 2; ++ch) {
    SRC_DATA d{};
    d.data_in = in[ch].data();
    d.input_frames = long(in[ch].size());
    d.data_out = out[ch].data();
    d.output_frames = long(length);
    d.src_ratio = ratio;
    if (src_simple(&d, converter, 1) != 0) return {};
  }
  return out;
}

Channels RoundTripSrc(const Channels& in, int converter) {
  // The cast keeps this from being an integer division, which would give 0; the ratio is 0.91875
  // down and about 1.08844 back.
  Channels down = SrcLeg(in, double(kRateOut) / kRateIn, size_t(kLengthOut), converter);
  if (down.empty()) return down;
  return SrcLeg(down, double(kRateIn) / kRateOut, size_t(kLengthIn), converter);
}

// Against soxr VHQ's round trip, leaving out the first and last 4096 samples, where each
// side's start and end padding differs.
const Channels& SnrReference() {
  static const Channels reference = RoundTripSoxr(ResampleInput(), SOXR_VHQ);
  return reference;
}

double SnrDb(const Channels& got) {
  const Channels& reference = SnrReference();
  if (got.size() != 2 || reference.size() != 2) return NAN;
  double signal = 0.0, noise = 0.0;
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t i = 4096; i + 4096 < reference[ch].size() && i < got[ch].size(); ++i) {
      double r = reference[ch][i], d = double(got[ch][i]) - r;
      // Both channels go into one pair of sums. Noise at a millionth of the signal's power gives
      // 60 dB, and a result equal to the reference gives INFINITY.
      signal += r * r;
      noise += d * d;
    }
  return noise > 0.0 ? 10.0 * std::log10(signal / noise) : INFINITY;
}

// One entry per side, filled by ResampleCase and printed by main in name order. A case that runs
// again overwrites its entry.
std::map<std::string, double>& Snrs() {
  static std::map<std::string, double> snrs;
  return snrs;
}

template <class RoundTrip>
void ResampleCase(benchmark::State& state, const std::string& side, RoundTrip roundTrip) {
  const Channels& in = ResampleInput();
  Channels first;
  for (auto _ : state) {
    Channels out = roundTrip(in);
    if (out.empty()) return state.SkipWithError("resampler failed");
    benchmark::DoNotOptimize(out[0].data());
    // Keeps one result for scoring; later iterations drop theirs. The SNR is worked out after the
    // loop and so stays out of the time.
    if (first.empty()) first = std::move(out);
  }
  const double snr = SnrDb(first);
  state.counters["snr_dB"] = snr;
  Snrs()[side] = snr;
}

void BM_ResampleKv(benchmark::State& state) { ResampleCase(state, "kiverno", RoundTripOurs); }
void BM_ResampleSoxr(benchmark::State& state, unsigned long recipe, const char* name) {
  ResampleCase(state, name, [recipe](const Channels& in) { return RoundTripSoxr(in, recipe); });
}
void BM_ResampleSrc(benchmark::State& state, int converter, const char* name) {
  ResampleCase(state, name, [converter](const Channels& in) { return RoundTripSrc(in, converter); });
}

}  // namespace

// Real time is used because the sox and flac peers work in child processes, whose processor time
// this process's own clock doesn't include.
BENCHMARK(BM_Wav_kv)->Name("BM_LoadWav24Stereo60s/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wav_peer)->Name("BM_LoadWav24Stereo60s/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac_kv)->Name("BM_LoadFlacStereo60s/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac_peer)->Name("BM_LoadFlacStereo60s/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp3_kv)->Name("BM_LoadMp3Stereo60s/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp3_peer)->Name("BM_LoadMp3Stereo60s/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loading function under a second name, to be measured again next to the in-process
// library.
BENCHMARK(BM_Wav_kv)->Name("BM_LoadWav24Stereo60s_vs_libsndfile/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WavSndfile_peer)
    ->Name("BM_LoadWav24Stereo60s_vs_libsndfile/peer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Flac_kv)->Name("BM_LoadFlacStereo60s_vs_libflac/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlacLib_peer)->Name("BM_LoadFlacStereo60s_vs_libflac/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  struct Peer {
    const char* name;
    const char* label;
    std::function<void(benchmark::State&)> run;
  };
  const Peer peers[] = {
      {"soxr_hq", "soxr HQ", [](benchmark::State& s) { BM_ResampleSoxr(s, SOXR_HQ, "soxr HQ"); }},
      {"soxr_mq", "soxr MQ", [](benchmark::State& s) { BM_ResampleSoxr(s, SOXR_MQ, "soxr MQ"); }},
      {"soxr_lq", "soxr LQ", [](benchmark::State& s) { BM_ResampleSoxr(s, SOXR_LQ, "soxr LQ"); }},
      {"src_sinc_fastest", "SRC_SINC_FASTEST",
       [](benchmark::State& s) { BM_ResampleSrc(s, SRC_SINC_FASTEST, "SRC_SINC_FASTEST"); }},
      {"src_linear", "SRC_LINEAR", [](benchmark::State& s) { BM_ResampleSrc(s, SRC_LINEAR, "SRC_LINEAR"); }},
  };
  // Our side is registered anew for each peer, so that each comparison has its own pair; all of
  // them write the same entry in Snrs.
  for (const Peer& p : peers) {
    const std::string name = std::string("BM_ResampleToLength_vs_") + p.name;
    benchmark::RegisterBenchmark((name + "/kv").c_str(), BM_ResampleKv)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), p.run)->Unit(benchmark::kMillisecond);
  }
  SnrReference();  // made before any case is timed
  int rc = kvbench::RunWithRatios(argc, argv);
  // Empty when no resampling case was run, for example after a filter picked the loading ones.
  if (!Snrs().empty()) {
    std::printf("\nSNR of the round trip against soxr VHQ's (dB)\n");
    for (const auto& [side, snr] : Snrs()) std::printf("  %-56s %8.1f\n", side.c_str(), snr);
  }
  return rc;
}

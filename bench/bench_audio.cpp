// Loading 60 s of stereo audio: 24-bit WAV against `sox IN -t f32 /dev/null`, FLAC
// against `flac -d -c`, MP3 against a bare libmad decoding loop. The files are made
// with sox, flac and lame in a scratch folder first.
#include <mad.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "bench/bench_ratio.h"
#include "tests/support/program_child.h"

namespace {

int Run(const std::vector<std::string>& args) { return kvtest::RunProgram(args); }

struct Files {
  std::string dir, wav, flac, mp3;
  bool ready = false;
  Files() {
    const char* t = getenv("TMPDIR");
    std::string templ = std::string(t && *t ? t : "/tmp") + "/kvbench_audio.XXXXXX";
    if (!mkdtemp(templ.data())) return;
    dir = templ;
    wav = dir + "/a.wav";
    flac = dir + "/a.flac";
    mp3 = dir + "/a.mp3";
    std::string cd16 = dir + "/cd.wav";
    ready = Run({"sox", "-n", "-r", "48000", "-b", "24", "-c", "2", wav, "synth", "60", "sine", "440", "sine", "1250",
                 "gain", "-3"}) == 0 &&
            Run({"flac", "-s", "-f", "-o", flac, wav}) == 0 &&
            Run({"sox", wav, "-r", "44100", "-b", "16", cd16}) == 0 &&
            Run({"lame", "-t", "--quiet", cd16, mp3}) == 0;
    if (!ready) std::fprintf(stderr, "bench_audio: sox, flac and lame are needed to make the files\n");
  }
  ~Files() {
    if (!dir.empty()) Run({"rm", "-rf", dir});
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void LoadKv(benchmark::State& state, const std::string& path) {
  if (!TheFiles().ready) return state.SkipWithError("no files");
  ZString name = ZString::FromUtf8(path);
  for (auto _ : state) {
    ZSampleBuffer buffer;
    LoadAudioFile(buffer, name);
    benchmark::DoNotOptimize(buffer.Channel(0));
  }
}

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
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
      if (mad_frame_decode(&frame, &stream) != 0) {
        if (MAD_RECOVERABLE(stream.error)) continue;
        break;
      }
      mad_synth_frame(&synth, &frame);
      for (unsigned i = 0; i < synth.pcm.length; ++i) {
        left.push_back(static_cast<float>(synth.pcm.samples[0][i] * 0x1p-28));
        right.push_back(static_cast<float>(synth.pcm.samples[synth.pcm.channels - 1][i] * 0x1p-28));
      }
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    benchmark::DoNotOptimize(left.data());
  }
}

}  // namespace

BENCHMARK(BM_Wav_kv)->Name("BM_LoadWav24Stereo60s/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wav_peer)->Name("BM_LoadWav24Stereo60s/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac_kv)->Name("BM_LoadFlacStereo60s/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac_peer)->Name("BM_LoadFlacStereo60s/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp3_kv)->Name("BM_LoadMp3Stereo60s/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp3_peer)->Name("BM_LoadMp3Stereo60s/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }

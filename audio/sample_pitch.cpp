/*
 * Turns a recording into one averaged waveform period. The analyzer first estimates the pitch from
 * a stretch of channel 0, and that estimate sets where the search for the end of each period
 * begins. Consecutive periods are then cut at upward crossings of one level, stretched to kN
 * points in a scratch buffer and summed in a second one, which is scaled and copied to the result.
 * A failed check ends the analysis through Fail before the pool buffers are taken.
 */
#include "audio/sample_pitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/pitch_analyzer.h"
#include "audio/resample.h"
#include "core/buffer_pool.h"
#include "dsp/kernel_table.h"
#include "text/formatter.h"
#include "text/units.h"

namespace {

constexpr int32_t kN = kShapeLength;
constexpr int64_t kMaxFrameSize = int64_t(1) << 20;

struct PoolFloats {
  ZPooledBuffer* block = ZMemoryPool::Allocate(kN * int32_t(sizeof(float)));
  ~PoolFloats() { ZMemoryPool::Free(block); }
  float* Data() { return reinterpret_cast<float*>(block->data); }
};

void Fail(ZSamplePitchAnalysis& result, const char* message) {
  result.message = ZString(message);
  result.available = false;
}

}  // namespace

// For f of 3 or more the loop finds b, the power of two at or above f; the last test then compares
// twice the distance to b with twice the distance to b / 2. At 44100 Hz f is 3763 and b is 4096:
// 666 < 3430 keeps 4096. A tie takes the smaller size. Rates from 1 to about 5.8 Hz round to 0,
// which the caller must reject.
int32_t SamplePitchFrameSize(double rate) {
  if (!(rate >= 1.0)) return 0;
  double scaled = std::round(4096.0 * rate / 48000.0);
  int64_t f = scaled < double(kMaxFrameSize) ? int64_t(scaled) : kMaxFrameSize;
  int64_t b = f;
  if (f >= 3) {
    b = 1;
    while (b < f) b *= 2;
  }
  int64_t size = std::llabs(f - b) * 2 < std::llabs(2 * f - b) ? b : b / 2;
  return int32_t(std::min(size, kMaxFrameSize));
}


void AnalyzeSamplePitch(const ZSampleBuffer& sample, const ZSamplePitchSettings& settings,
                        ZSamplePitchAnalysis& result) {
  int32_t n = sample.Length();
  if (n < kN || sample.ChannelCount() < 1 || sample.TableCount() < 1 || !sample.Channel(0))
    return Fail(result, "Sample was not loaded or is too short.");
  double start = std::trunc(double(n) * settings.position);
  // The negated comparison also sends a position that is not a number to the late limit. With n =
  // 100000 and position 1 the start moves back from 100000 to 83616. Samples shorter than 16384
  // start at 0, so at least kN samples remain in either case.
  if (!(start <= double(n - 16384))) start = double(n - 16384);
  if (!(start >= 0.0)) start = 0.0;
  int32_t d = int32_t(start);
  const float* s = sample.Channel(0) + d;
  int32_t r = n - d;
  double rate = sample.SampleRate();
  const char* undetected = "Unable to detect the sample pitch.";
  int32_t frameSize = SamplePitchFrameSize(rate);
  if (frameSize < 1) return Fail(result, undetected);

  ZPitchFrameAnalyzer analyzer;
  analyzer.SetFrameSize(0);
  analyzer.SetOverlap(0.5);
  analyzer.Analyzer().SetLowestFrequency(20.0);
  analyzer.Analyzer().SetSampleRate(rate);
  analyzer.SetFrameSize(frameSize);
  analyzer.Configure();
  analyzer.Analyzer().Configure(analyzer.Overlap(), rate, frameSize);
  analyzer.Reset();
  double second = std::round(rate);
  int32_t count = std::max(kN, second < double(r) ? int32_t(second) : r);
  analyzer.Process(s, count);

  double p = analyzer.Analyzer().Output();
  double P = rate / p;
  // A period under 3 samples leaves nothing to cut out.
  if (!(p > 10.0) || !(P >= 3.0)) return Fail(result, undetected);

  int32_t h = r;
  for (int32_t i = 0; i + 1 < r; ++i)
    if (s[i] < 0.0f && s[i + 1] >= 0.0f) {
      h = i + 1;
      break;
    }
  // Without a crossing h stays r, the averaging loop stops at once and the result is a silent
  // period with a count of 0.
  float level = h < r ? s[h] : 0.0f;
  // The search starts 2 samples short of the estimate, so 400.9 gives 398. Since P is at least 3,
  // j0 is at least 1 and s[h + a - 1] never reads before h.
  int32_t j0 = int32_t(std::min(std::trunc(P), double(kN))) - 2;

  PoolFloats accumulator, periodBuffer;
  float* acc = accumulator.Data();
  float* period = periodBuffer.Data();
  std::fill(acc, acc + kN, 0.0f);
  std::fill(period, period + kN, 0.0f);
  // SampleAveraging runs from 1 to 256; a stored value beyond would only cost time.
  double o = std::min(settings.averaging, 256.0);
  int32_t periods = 0;
  int32_t a = j0;
  while (o > 0.1) {
    // No whole period is left: stop rather than read past the sample.
    if (int64_t(h) + j0 + 1 >= r) {
      a = j0;
      break;
    }
    // Extends the period until the signal rises through the level of the first crossing, or until
    // h + a reaches r - 2. The next period then begins where this one ended.
    a = j0;
    while (!(s[h + a - 1] < level && level <= s[h + a]) && int64_t(h) + a + 1 < r - 1) ++a;
    switch (settings.mode) {
      case kDetectionQuick: {
        int32_t m = std::min(a, kN);
        std::memcpy(period, s + h, sizeof(float) * size_t(m));
        ResampleTo8192Linear(period, m);
        break;
      }
      case kDetectionAccurateByDetection:
        ResampleTo8192Cubic(s + h, a, period, (a + double(level) - 1.0) / (kN - 1));
        break;
      case kDetectionAccurateByPitch:
        ResampleTo8192Cubic(s + h, a, period, P / (kN - 1));
        break;
      default:
        break;
    }
    if (o < 1.0)
      kvdsp::ScaleAddFloat(acc, period, kN, float(o));
    else
      kvdsp::AccumulateFloat(acc, period, kN);
    ++periods;
    h += a;
    o -= 1.0;
  }
  float peak = kvdsp::MaxAbsFloat(acc, kN);
  if (peak > 1e-4f) kvdsp::ScaleFloat(acc, acc, kN, 1.0f / peak);
  result.period.SetFormat(1, rate, kN, false);
  std::memcpy(result.period.Channel(0), acc, sizeof(float) * kN);

  result.pitch = p;
  result.periodLength = a;
  result.periodCount = periods;
  AssignFromFormatter(result.message,
                      ZFormatter("Sample was analyzed successfully.\nDetected pitch {0} Hz ({4}), length of a period "
                                 "{1} samples ({2}), analyzed {3}")
                          .ArgDouble(p)
                          .ArgInt(a)
                          .ArgString(FormatTimeValue(a / rate))
                          .ArgString(FormatTimeValue(double(a) * periods / rate))
                          .ArgString(FormatNoteName(p)));
  result.available = true;
}

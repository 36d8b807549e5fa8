/*
 * Renders one 8192-point period into the generator's table, either by layering and warping shapes
 * or by an inverse FFT of harmonic magnitudes and phases. Settings flow from the pending blocks
 * through CommitSettings to the active ones, which Update renders under the lock before it writes
 * the guard points and posts tableUpdated. RenderPending takes the same renderers to a caller's
 * buffer with the pending blocks. Analysis runs the other way: AnalyzeTable turns a table into
 * harmonics, switches the mode, then commits and updates. Edits outside the settings blocks set
 * reRenderNeeded and post a change event instead of rendering.
 */
#include "siggen/signal_generator.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/fft.h"
#include "audio/sample_pitch.h"
#include "core/buffer_pool.h"
#include "core/exception.h"
#include "core/random.h"
#include "envelope/envelope_evaluator.h"
#include "envelope/envelope_segment.h"

namespace kv::siggen_internal {

// The generators' shared FFT of 8192 points: one transform object per caller at a time,
// each with its own work buffer, kept in a pool for the next caller.
class FftPool {
 public:
  // Takes the most recently released transform and builds a new one only when none is idle, so the
  // pool grows to the largest number of simultaneous users and then stops allocating.
  ZFft* Acquire() {
    ZLockGuard guard(lock_);
    if (free_.Count() > 0) {
      ZFft* f = free_[free_.Count() - 1];
      free_.SetCount(free_.Count() - 1, true);
      return f;
    }
    ZFft* f = new ZFft(true);
    // The transform is listed in all_ only once it is fully set up; a throw from any of these
    // steps deletes it here, so the pool never holds a half-built one.
    try {
      f->SetSize(kShapePoints);
      f->AllocateWorkBuffer();
      all_.Add(f);
    } catch (...) {
      delete f;
      throw;
    }
    return f;
  }
  void Release(ZFft* f) {
    ZLockGuard guard(lock_);
    free_.Add(f);
  }
  ~FftPool() {
    free_.Clear(true, true);
    all_.DeleteAll();
  }

 private:
  ZLock lock_;
  // Owns each transform, in use or idle, while free_ lists only the idle ones. Deletion therefore
  // goes through all_ alone.
  ZPtrArray<ZFft> all_;
  ZPtrArray<ZFft> free_;
};

// The local static is built on the first call, and the language makes that initialisation safe
// when several threads arrive together.
FftPool& SharedFft() {
  static FftPool pool;
  return pool;
}

// A transform from the pool for one scope.
class PooledFft {
 public:
  PooledFft() : fft_(SharedFft().Acquire()) {}
  ~PooledFft() { SharedFft().Release(fft_); }
  PooledFft(const PooledFft&) = delete;
  PooledFft& operator=(const PooledFft&) = delete;
  ZFft* operator->() { return fft_; }

 private:
  ZFft* fft_;
};

// Scratch of n floats from the memory pool for one scope.
class Scratch {
 public:
  explicit Scratch(int32_t n) : buffer_(ZMemoryPool::Allocate(static_cast<int32_t>(sizeof(float)) * n)) {}
  ~Scratch() { ZMemoryPool::Free(buffer_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  float* Data() { return reinterpret_cast<float*>(buffer_->data); }

 private:
  ZPooledBuffer* buffer_;
};

}  // namespace kv::siggen_internal

namespace {

using kv::siggen_internal::PooledFft;
using kv::siggen_internal::Scratch;

constexpr int32_t N = kShapePoints;

inline bool IsZero(double v) {
  return !(std::fabs(v) >= 1e-10);  // NaN counts as 0 too
}
// Depths below 1e-5 count as no layer and depths from 0.99999 as a layer that hides those beneath
// it. NaN fails both tests, so it counts as absent.
inline bool Active(double depth) {
  return depth >= 1e-5;
}
inline bool Full(double depth) {
  return depth >= 0.99999;
}
inline float Finite(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

// W = X * (1 - d) + Y * d with float gains.
void Mix(float* w, const float* x, const float* y, double d) {
  // Each point is read before it is written, so w may be the same buffer as x or y; RenderShape
  // relies on this to blend layers in place.
  const float keep = static_cast<float>(1 - d), take = static_cast<float>(d);
  for (int32_t k = 0; k < N; ++k) w[k] = x[k] * keep + y[k] * take;
}

// The table read at position q with linear interpolation; q is taken into the period
// first, so no position reads outside it.
template <typename T>
inline float ReadAt(const float* c, T q) {
  // Position -0.25 becomes 8191.75. Position 8191.5 lies halfway between the last point and point
  // 0, because the neighbour index wraps as well.
  if (!(q >= 0 && q < T(N))) {
    q = q - T(N) * std::floor(q / T(N));
    if (!(q >= 0 && q < T(N))) q = 0;  // not a number, or rounded up to the period
  }
  int32_t i = static_cast<int32_t>(q);
  T u = q - T(i);
  return static_cast<float>(c[i] + (c[(i + 1) % N] - c[i]) * u);
}

// The envelope at n evenly spaced x from 0.
void RenderEnvelope(const ZEnvelope& envelope, float* out, double step) {
  // A step of 1/N stops one step short of x = 1, which suits a periodic shape; a step of 1/8191
  // puts the last point on x = 1.
  ZEnvelopeEvaluator evaluator(-1);
  envelope.BuildSegments(evaluator, false, false);
  evaluator.RenderRun(out, 0, step, N);
  evaluator.Release();
}

}  // namespace

// ---- the object ------------------------------------------------------------------------

ZSignalGenerator::ZSignalGenerator() {
  BuildShapeTables();
  Reset(true);  // without a lock yet: the guard over none takes nothing
  presets.SetSource(this, ZString("ZSignalGenerator"), nullptr, ZString());
  presets.presetLoaded = [this](void*) { OnPresetLoaded(); };
  lock = &ownLock;
}

ZSignalGenerator::~ZSignalGenerator() {
  // Dropped first so that the preset manager can no longer call back into a generator that is
  // being torn down.
  presets.presetLoaded = nullptr;
  consumers.DeleteAll();
  ClearWorkBuffers(false, true);
}

void ZSignalGenerator::Reset(bool apply) {
  ResetSettings();
  analysisSample.Clear();
  analysedPeriod.Clear();
  if (apply) {
    CommitSettings();
    Update();
  }
}

void ZSignalGenerator::ResetSettings() {
  mode = kShapeMode;
  shape.ResetToDefaults();
  activeShape = ZShapeSettings();
  pendingShape = ZShapeSettings();
  harmonicCount = 32;
  samplePosition = 0.2;
  sampleAveraging = 1.0;
  detectionMode = 2;
  sampleAvailable = 0;
  std::memset(sampleMagnitudes, 0, sizeof sampleMagnitudes);
  std::memset(samplePhases, 0, sizeof samplePhases);
  activeHarmonics = ZHarmonicsSettings();
  pendingHarmonics = ZHarmonicsSettings();
  // The seed is kept as a 32-bit value in 0..4294967294; the one value above that range is folded
  // to 0.
  uint32_t r = zrandom::Next32();
  seed = r == 0xFFFFFFFFu ? 0 : r;
}

void ZSignalGenerator::CommitSettings() {
  activeShape = pendingShape;
  activeHarmonics = pendingHarmonics;
}

void ZSignalGenerator::Update() {
  // GenerateHarmonics takes this lock again further down, so the lock has to allow nested
  // exclusive use by one thread.
  ZLockGuard guard(lock, true, ZLockable::kExclusive);
  float* t = Table();
  if (mode == kHarmonicsMode) {
    if (regenerateHarmonics) {
      // Cleared before the work so one request generates once. The result goes straight into the
      // active block and leaves the pending one untouched.
      regenerateHarmonics = 0;
      GenerateHarmonics(activeHarmonics);
    }
    SynthesizeHarmonics(t, activeHarmonics, true);
  } else if (mode == kShapeMode) {
    // Drops a request made in shape mode, which would otherwise overwrite the harmonics at the
    // first update after a switch to harmonics mode.
    regenerateHarmonics = 0;
    RenderShape(t, activeShape, true);
  }
  // The guards let an interpolator read past either end without a bounds check. With interpolate10
  // they wrap round the period; otherwise they repeat the end values, so a one-shot shape does not
  // blend its end into its start.
  if (interpolate10) {
    t[-1] = t[N - 1];
    t[N] = t[0];
    t[N + 1] = t[1];
  } else {
    t[-1] = t[0];
    t[N] = t[N + 1] = t[N - 1];
  }
  // With a first scale of 2 and a second of 1 the ratio is 0.5 and the scaled length 16384.
  scaleRatio = scaleSecond / scaleFirst;
  scaledLength = scaleFirst / scaleSecond * N;
  changed = 0;
  if (keepSpectrum) {
    spectrum[1] = 0;
    for (ZTableConsumer* consumer : consumers) consumer->upToDate = 0;
  }
  ZEventArgs24 args{nullptr, this, 0};
  tableUpdated.Post(&g_mainEventQueue, args);
}

// Not free of side effects: it consumes the same regeneration flag as Update, leaving the
// generated harmonics in the pending block until a commit, and RenderShape writes corrected
// settings back. The guard points are not written, so the buffer needs only 8192 floats.
void ZSignalGenerator::RenderPending(float* table) {
  if (mode == kHarmonicsMode) {
    if (regenerateHarmonics) {
      regenerateHarmonics = 0;
      GenerateHarmonics(pendingHarmonics);
    }
    SynthesizeHarmonics(table, pendingHarmonics, false);
  } else if (mode == kShapeMode) {
    RenderShape(table, pendingShape, false);
  }
}

void ZSignalGenerator::ConvertToHarmonics() {
  if (mode != kShapeMode) return;
  AnalyzeTable(Table(), pendingHarmonics.magnitudes, pendingHarmonics.phases);
  CommitSettings();
  mode = kHarmonicsMode;
  CommitSettings();
  Update();
}

void ZSignalGenerator::SetCustomSample(ZSampleBuffer& sample) {
  if (sample.Length() <= 0 || sample.ChannelCount() <= 0)
    ZException::Throw("The specified sample is empty.", 0);
  sample.ResampleToLength(N);
  const float* first = sample.Channel(0);
  float peak = 0;
  for (int32_t k = 0; k < N; ++k) {
    // Only the first channel is used. Non-finite values become 0 before the peak is taken, and
    // only a peak above 1 causes scaling: a peak of 2 halves the sample, while a peak of 0.5 is
    // left alone.
    shape.customSample[k] = Finite(first[k]);
    peak = std::fmax(peak, std::fabs(shape.customSample[k]));
  }
  if (peak > 1)
    for (float& v : shape.customSample) v /= peak;
  shape.customSamplePresent = 1;
  reRenderNeeded = 1;
  regenerateHarmonics = 0;
  PostChange();
}

void ZSignalGenerator::ClearCustomSample() {
  shape.customSamplePresent = 0;
  reRenderNeeded = 1;
  regenerateHarmonics = 0;
  PostChange();
}

void ZSignalGenerator::OnPresetLoaded() {
  reRenderNeeded = 1;
  regenerateHarmonics = 1;
  PostChange();
}

void ZSignalGenerator::PostChange() {
  // The pending count and the post must be seen as one step; without the global lock two threads
  // could both find nothing pending and post twice.
  ZGlobalLockScope scope;
  if (changeEvent.ConnectionCount() == 0 || changeEvent.PendingCount() > 0) return;
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZSignalGenerator::AnalyzeSample() {
  ZLockGuard guard(lock, true, ZLockable::kExclusive);
  ZSamplePitchSettings settings;
  settings.position = samplePosition;
  settings.averaging = sampleAveraging;
  settings.mode = detectionMode;
  ZSamplePitchAnalysis result;
  AnalyzeSamplePitch(analysisSample, settings, result);
  // Stored before the early return, so a failed analysis still delivers its message. The previous
  // period and sample harmonics stay in place then, with sampleAvailable at 0.
  analysisMessage = result.message;
  if (!result.available) {
    sampleAvailable = 0;
    return;
  }
  analysedPeriod.SetFormat(1, result.period.SampleRate(), N, false);
  std::memcpy(analysedPeriod.Channel(0), result.period.Channel(0), sizeof(float) * N);
  AnalyzeTable(analysedPeriod.Channel(0), sampleMagnitudes, samplePhases);
  sampleAvailable = 1;
}

void ZSignalGenerator::ClearWorkBuffers(bool keepEntries, bool freeStorage) {
  for (int32_t i = 0; i < workBuffers.Count(); ++i) {
    if (!keepEntries) delete workBuffers[i];
    workBuffers[i] = nullptr;
  }
  workBuffers.Clear(true, freeStorage);
}

// ---- the shape renderer -------------------------------------------------------------------

void ZSignalGenerator::RenderShape(float* out, ZShapeSettings& s, bool commit) {
  // w carries the result from step to step, c is the copy a warp reads from while it writes w, and
  // a holds the steps or an envelope.
  Scratch scratchW(N), scratchC(N), scratchA(N);
  float *w = scratchW.Data(), *c = scratchC.Data(), *a = scratchA.Data();
  // Zeroed so that a blend with the step layer reads silence when no steps were rendered into it.
  std::memset(a, 0, sizeof(float) * N);

  // 1. The morph between two neighbouring basic shapes.
  double p = s.position < 15 ? s.position : 15;  // NaN: the top
  int32_t b;
  double f;
  if (p < 0) {
    s.position = 0;
    b = 0;
    f = 0;
  } else {
    s.position = p;
    // Position 11.5 gives b = 11 and f = 0.5, an even blend of shapes 11 and 12. The top, 15, is
    // expressed as b = 14 with f = 1, so that b + 1 never goes past shape 15.
    b = p >= 15 ? 14 : static_cast<int32_t>(std::floor(p));
    f = p >= 15 ? 1 : p - b;
  }
  morphFraction = f;
  const bool hard = useAlternateShapeSet != 0;
  const float* lo = BasicShape(hard && b == 11 ? kHardRectangleShape : b);
  const float* hi = BasicShape(hard && b + 1 == 11 ? kHardRectangleShape : b + 1);

  // 2-4. The layers.
  const bool present = shape.customSamplePresent != 0;
  if (!present) s.customSampleDepth = 0;
  const double depth = s.customSampleDepth;
  if (present && Full(depth)) {
    for (int32_t k = 0; k < N; ++k) w[k] = Finite(shape.customSample[k]);
  } else {
    const bool g = present && Active(depth);
    const double e = s.envelopeDepth, st = s.stepDepth;
    const bool stepsActive = Active(st) && shape.stepItemCount > 0;
    // Steps at full depth with no custom sample above them go straight into w; otherwise they wait
    // in a for the blends below.
    if (stepsActive) ZStepSequence::Render(shape, s, Full(st) && !g ? w : a, st);
    auto morph = [&] { Mix(w, lo, hi, f); };
    if (Full(st) && !g) {
      // the steps alone
    } else if (!Active(st) && Full(e) && !g) {
      RenderEnvelope(shape.customShape, w, 1.0 / N);
    } else if (!Active(st) && !Active(e) && !g) {
      morph();
    } else if (Full(e) && !g) {
      // The envelope hides the morph, so only steps and envelope are weighted: a step depth of
      // 0.25 gives a quarter steps and three quarters envelope. The steps are moved to w first
      // because a is then reused for the envelope.
      const float gain = static_cast<float>(st);
      for (int32_t k = 0; k < N; ++k) w[k] = a[k] * gain;
      RenderEnvelope(shape.customShape, a, 1.0 / N);
      const float rest = static_cast<float>(1 - st);
      for (int32_t k = 0; k < N; ++k) w[k] += a[k] * rest;
    } else {
      // A layer that a full depth above it hides counts as 0.
      if (!Full(e) && !Full(st))
        morph();
      else
        std::memset(w, 0, sizeof(float) * N);
      if (Active(e) && !Full(st)) {
        RenderEnvelope(shape.customShape, c, 1.0 / N);
        Mix(w, w, c, e);
      }
      if (Active(st)) Mix(w, w, a, st);
      if (g) {
        for (int32_t k = 0; k < N; ++k) c[k] = Finite(shape.customSample[k]);
        Mix(w, w, c, depth);
      }
    }
  }

  // 6. Phase: a rotation by whole points; a whole period or more changes nothing.
  if (!IsZero(s.phase) && std::isfinite(s.phase)) {
    // Phase 0.25 turns by 2048 points, so the old point 0 lands at 2048; phase -0.25 becomes a
    // turn of 6144. Since the turn is at most N - 1, the index below stays non-negative before the
    // modulo.
    double turn = std::nearbyint(s.phase * N);
    if (turn < 0) turn += N;
    if (turn >= 1 && turn <= N - 1) {
      const int32_t k0 = static_cast<int32_t>(turn);
      std::memcpy(c, w, sizeof(float) * N);
      for (int32_t k = 0; k < N; ++k) w[k] = c[(k - k0 + N) % N];
    }
  }
  // 7. Skew: a cubic warp of time with slope 3^Skew at both ends.
  if (!IsZero(s.skew) && std::isfinite(s.skew)) {
    std::memcpy(c, w, sizeof(float) * N);
    // Skew 0 would give slope 1, the identity. A slope above 1 reads the table faster near both
    // ends and slower in the middle; a steep one can push positions outside the table, which
    // ReadAt wraps.
    const double slope = std::pow(3.0, s.skew);
    ZEnvelopeSegment cubic;
    ZCubicSegment::SetUp(cubic, 0, 0, slope, 1, 1, slope);
    for (int32_t k = 0; k < N; ++k) {
      const float q = static_cast<float>(cubic.Value(k / 8191.0)) * 8191.0f;
      w[k] = ReadAt(c, q);
    }
  }
  // 8. FullSkew: a power warp.
  if (!IsZero(s.fullSkew) && std::isfinite(s.fullSkew)) {
    std::memcpy(c, w, sizeof(float) * N);
    // Both ends stay fixed and the middle moves. At FullSkew 1 the exponent is 10, so x = 0.5
    // reads near position 8; at -1 the mirrored curve reads near 8183.
    const double k10 = std::pow(10.0, std::fabs(s.fullSkew));
    for (int32_t k = 0; k < N; ++k) {
      const double x = k / 8191.0;
      const double q = (s.fullSkew > 0 ? std::pow(x, k10) : 1 - std::pow(1 - x, k10)) * 8191;
      w[k] = ReadAt(c, q);
    }
  }
  // 9. Halve: the middle point moves; held to -1..1, where the halves keep a point each.
  if (!IsZero(s.halve) && std::isfinite(s.halve)) {
    const double h = s.halve < -1 ? -1 : (s.halve > 1 ? 1 : s.halve);
    // Halve 0.5 gives m = 2047: the first 4096 points stretch over 0..6142 and the rest squeeze
    // into 6143..8191. The factor 4094 keeps firstEnd and 4095 - m at 1 or more, so neither
    // division below meets a zero.
    const int32_t m = static_cast<int32_t>(std::trunc(h * 4094));
    if (m != 0) {
      std::memcpy(c, w, sizeof(float) * N);
      const int32_t firstEnd = 4095 + m, secondStart = 4096 + m;
      w[0] = c[0];
      for (int32_t k = 1; k < firstEnd; ++k) w[k] = ReadAt(c, 4095.0 / firstEnd * k);
      w[firstEnd] = c[4095];
      w[secondStart] = c[4096];
      for (int32_t k = 1; k < 4095 - m; ++k) w[secondStart + k] = ReadAt(c, 4096 + 4095.0 / (4095 - m) * k);
      w[N - 1] = c[N - 1];
    }
  }
  // 10. Added harmonics: copies of the table at 2..8 times the frequency.
  bool anyHarmonic = false;
  for (double level : s.harmonics) anyHarmonic = anyHarmonic || !IsZero(level);
  if (anyHarmonic) {
    // The copies are read from c, taken before the fundamental gain, so that gain scales only the
    // original and not the added harmonics.
    std::memcpy(c, w, sizeof(float) * N);
    if (std::fabs(shape.fundamental - 1) >= 1e-10) {
      const float gain = static_cast<float>(shape.fundamental);
      for (int32_t k = 0; k < N; ++k) w[k] *= gain;
    }
    for (int32_t h = 2; h <= 8; ++h) {
      const double level = s.harmonics[h - 2];
      if (IsZero(level)) continue;
      const float gain = static_cast<float>(level);
      double phase = std::fmod(s.harmonicPhases[h - 2], 1.0);
      if (!std::isfinite(phase)) phase = 0;
      if (IsZero(phase)) {
        for (int32_t k = 0; k < N; ++k) w[k] += gain * c[(int64_t(k) * h) % N];
      } else {
        // Each step of k moves h whole points, so the fractional part u is the same for the entire
        // loop. With phase 0.25 and h = 2, k = 10 reads point 2048 + 20 = 2068.
        const double start = std::trunc(phase * N);
        const float u = static_cast<float>(phase * N - start);
        const int64_t s0 = static_cast<int64_t>(start);
        for (int32_t k = 0; k < N; ++k) {
          const int32_t i = static_cast<int32_t>(((s0 + int64_t(k) * h) % N + N) % N);
          w[k] += gain * (c[i] + (c[(i + 1) % N] - c[i]) * u);
        }
      }
    }
  }
  // 11. Transform: the table read at the positions the Transform envelope gives.
  if (shape.transformEnable) {
    std::memcpy(c, w, sizeof(float) * N);
    RenderEnvelope(shape.transform, a, 1.0 / 8191);
    for (int32_t k = 0; k < N; ++k) {
      float x = a[k] >= 0 ? (a[k] <= 1 ? a[k] : 1.0f) : 0.0f;  // NaN: 0
      float q = x * 8192.0f;
      int32_t i = static_cast<int32_t>(q);
      // An envelope value of exactly 1 gives position 8192, which is point 0 of the next period.
      if (i >= N) {
        i -= N;
        q -= 8192.0f;
      }
      w[k] = c[i] + (c[(i + 1) % N] - c[i]) * (q - i);
    }
  }
  // 12. Smoothness.
  if (s.smoothness > 1e-10) {
    // The smoother is a shared member that is configured and then applied, so both calls need one
    // lock; RenderPending gets here without the generator lock. Smoothness 0.1 gives 25.6, and
    // results under 1 are raised to 1.
    ZLockGuard guard(smoothingLock);
    smoother.Configure(std::fmax(1.0, std::fmin(256.0, s.smoothness * 256)), 0.0);
    smoother.Apply(w, w, N, true);
  }
  // 13. Normalize, with a floor so a silent table stays silent.
  if (normalize) {
    float peak = 0;
    for (int32_t k = 0; k < N; ++k) peak = std::fmax(peak, std::fabs(w[k]));
    // A peak of 0.05 is divided by 0.1 and comes out as 0.5; only peaks of 0.1 or more reach 1.
    peak = std::fmax(peak, 0.1f);
    for (int32_t k = 0; k < N; ++k) out[k] = w[k] / peak;
  } else {
    std::memcpy(out, w, sizeof(float) * N);
  }
  // 14. AmplitudeTransform: every value through the envelope.
  if (shape.amplitudeTransformEnable) {
    // Runs after normalising, so the envelope sees the normalised values as its input positions.
    std::memcpy(c, out, sizeof(float) * N);
    ZEnvelopeEvaluator evaluator(-1);
    shape.amplitudeTransform.BuildSegments(evaluator, false, false);
    evaluator.Evaluate(out, c, N);
    evaluator.Release();
  }
  // 15. Post stage.
  if (s.postEnable) {
    // The offset grows with the scale, so PostAdd 1 lifts even the lowest point of a -1..1 table
    // to 1: scale 0.5 gives an offset of 1.5 and a range of 1..2. Wrapping folds by whole periods
    // of 2, turning 1.5 into -0.5, where clamping gives 1.
    const double scale = s.postScale, add = (1 + s.postScale) * s.postAdd;
    for (int32_t k = 0; k < N; ++k) {
      double v = out[k] * scale + add;
      if (s.postWrap)
        v = v - 2 * std::nearbyint(v / 2);
      else
        v = v < -1 ? -1 : (v > 1 ? 1 : v);
      out[k] = static_cast<float>(v);
    }
  }
  // 16. The spectrum copy of a committed render.
  if (commit) {
    if (keepSpectrum) {
      // Taken before the inversion below, so the stored spectrum describes the table with its
      // original sign. The transform overwrites its input, hence the copy.
      std::memcpy(spectrum, out, sizeof spectrum);
      PooledFft fft;
      fft->Forward(spectrum);
    }
    significantHarmonics = INT32_MAX;
  }
  // 17. Invert.
  if (invert)
    for (int32_t k = 0; k < N; ++k) out[k] = -out[k];
}

// ---- harmonics ------------------------------------------------------------------------------

namespace {

// The harmonics generator's own random numbers.
class HarmonicsRandom {
 public:
  // The seed fixes the whole sequence, so the order and number of draws are part of the sound: an
  // added or moved draw changes the harmonics that come after it.
  explicit HarmonicsRandom(int64_t seed) {
    uint64_t x = static_cast<uint64_t>(seed);
    state_ = x * (x * 0xABCDEF12ull + 0xABCDEF12ull);
  }
  uint64_t Next() {
    state_ = state_ * 214013ull + 2531011ull;
    return state_ == ~0ull ? 0 : state_;
  }
  double Unit() { return static_cast<double>(Next()) * 0x1p-64; }

 private:
  uint64_t state_;
};

// Weights by semitone distance from the fundamental, octaves removed. Harmonic 2 is 12 semitones
// up and takes entry 0, weight 1; harmonic 3 is about 19 up and takes entry 7, weight 0.8.
constexpr double kConsonance[12] = {1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2};

}  // namespace

void ZSignalGenerator::GenerateHarmonics(ZHarmonicsSettings& h) {
  ZLockGuard guard(lock, true, ZLockable::kExclusive);
  float* mag = h.magnitudes;
  float* ph = h.phases;
  // v is the share of generated values and w that of the analysed sample. Without a sample v stays
  // 1; with one, a sample ratio of 1 makes v 0 and skips the generation.
  double v = 1;
  if (sampleAvailable) {
    std::memcpy(mag, sampleMagnitudes, sizeof sampleMagnitudes);
    std::memcpy(ph, samplePhases, sizeof samplePhases);
    v = 1 - h.sampleRatio;
  }
  const double w = 1 - v;
  HarmonicsRandom random(seed);
  if (std::fabs(v) >= 1e-10) {
    float g[kHarmonicCount];
    // At fullness 0.5 fill is 1/1024, and draws below about 0.45 end as silent harmonics. At
    // fullness 1 fill is 0 and each draw is used as it is.
    const double fill = std::pow(1 - h.fullness, 10);
    g[0] = static_cast<float>(h.fundamentalMinimum + random.Unit() * (1 - h.fundamentalMinimum));
    ph[0] = static_cast<float>(ph[0] * w);
    const double hh = h.harmonicity;
    for (int32_t n = 2; n <= kHarmonicCount; ++n) {
      const int32_t i = n - 1;
      ph[i] = static_cast<float>(random.Unit() * v + ph[i] * w);
      const double semis = 12 * std::log2(double(n));
      const double nearest = std::nearbyint(semis);
      // Being off the nearest semitone costs consonance. Harmonic 7 lies at 33.69 semitones, so it
      // takes entry 10, 0.45, and loses about 0.39 for the mismatch, leaving 0.06.
      const double d = 2 * (semis - nearest);
      double c = std::fmax(0.0, kConsonance[int64_t(nearest) % 12] - d * d);
      // The pieces meet at their borders: harmonicity 0.5 keeps c, 0 gives each harmonic 1, and
      // -0.5 gives 1 - c, which favours the dissonant ones. Towards 1 and -1 the exponent rises to
      // 5 and sharpens the contrast.
      if (hh >= 0.5)
        c = std::pow(c, (hh - 0.5) * 8 + 1);
      else if (hh >= 0)
        c = c * 2 * hh + (1 - 2 * hh);
      else if (hh > -0.5)
        c = 1 + 2 * hh * c;
      else
        c = std::pow(1 - c, (-0.5 - hh) * 8 + 1);
      const double r = std::fmin(1.0, std::fmax(0.0, random.Unit() * (1 + 1200 * fill) - 1000 * fill));
      const double t = (n - 1) / 256.0;
      // A negative slope fades the upper harmonics, a positive one the lower. Slope -0.5 gives
      // exponent 2.5, so harmonic 129, at t = 0.5, keeps about 0.18.
      const double e = std::pow(h.slope < 0 ? 1 - t : t, 10 * h.slope * h.slope);
      g[i] = static_cast<float>(e * r * c);
    }
    if (std::fabs(v - 1) < 1e-10) {
      std::memcpy(mag, g, sizeof g);
    } else {
      for (int32_t i = 0; i < kHarmonicCount; ++i) mag[i] = static_cast<float>(mag[i] * w + g[i] * v);
    }
  }
  float peak = 0;
  for (int32_t i = 0; i < kHarmonicCount; ++i) peak = std::fmax(peak, mag[i]);
  // Scaled to a peak of 1 before the steps below, whose thresholds and powers assume magnitudes in
  // 0..1. A silent set is left alone to avoid dividing by zero.
  if (peak > 1e-10)
    for (int32_t i = 0; i < kHarmonicCount; ++i) mag[i] /= peak;

  bool post = false;
  if (std::fabs(h.sharpen) >= 1e-10) {
    const double power = std::pow(2.0, 2 * h.sharpen);
    for (int32_t i = 0; i < kHarmonicCount; ++i) mag[i] = static_cast<float>(std::pow(mag[i], power));
    post = true;
  }
  if (h.noise > 1e-5) {
    // Starts at index 1, so noise leaves the fundamental untouched.
    for (int32_t i = 1; i < kHarmonicCount; ++i) {
      const double drawn = static_cast<double>(random.Next()) * 0x1p-63 - 1;
      mag[i] = static_cast<float>(std::fmin(1.0, std::fmax(0.0, mag[i] + h.noise * drawn)));
    }
    post = true;
  }
  if (h.clean > 1e-5) {
    // A gate with a soft edge: values between 0.9p and p are spread over 0..p, so there is no jump
    // at p. With clean 0.5, 0.475 becomes 0.25 and anything below 0.45 becomes 0.
    const float p = static_cast<float>(h.clean), floor = 0.9f * p;
    for (int32_t i = 0; i < kHarmonicCount; ++i) {
      if (mag[i] < floor)
        mag[i] = 0;
      else if (mag[i] < p)
        mag[i] = (mag[i] - floor) * p / (p - floor);
    }
    post = true;
  }
  if (h.compress > 1e-5) {
    // Two straight lines that meet at (p, 1 - p). At full compress p is 0.001, so a magnitude of
    // 0.001 rises to 0.999 while 1 stays 1.
    const double p = 0.5 - 0.499 * h.compress;
    for (int32_t i = 0; i < kHarmonicCount; ++i) {
      const double m = mag[i];
      mag[i] = static_cast<float>(m < p ? m * (1 - p) / p : (m - p) * p / (1 - p) + (1 - p));
    }
    post = true;
  }
  if (h.harmonize > 1e-5) {
    const double a = h.harmonize;
    // Adds decaying copies at the octaves above: with harmonize 0.5, a fundamental of 1 adds 0.5
    // to harmonic 2, 0.25 to 4 and 0.125 to 8. Going from the top down reads each source before
    // lower harmonics add to it, so additions do not compound.
    for (int32_t j = 127; j >= 0; --j) {
      double x = mag[j];
      for (int32_t q = 2 * (j + 1); q <= kHarmonicCount && x >= 1e-5; q *= 2) {
        x *= a;
        mag[q - 1] = static_cast<float>(mag[q - 1] + x);
        if (q > 128) break;
      }
    }
    post = true;
  }
  if (post)
    for (int32_t i = 0; i < kHarmonicCount; ++i) mag[i] = mag[i] >= 0 ? (mag[i] <= 1 ? mag[i] : 1.0f) : 0.0f;
}

void ZSignalGenerator::SynthesizeHarmonics(float* out, const ZHarmonicsSettings& h, bool commit) {
  std::memset(out, 0, sizeof(float) * N);
  const int32_t count = harmonicCount < 0 ? 0 : (harmonicCount > kHarmonicCount ? kHarmonicCount : harmonicCount);
  for (int32_t i = 0; i < count; ++i) {
    const float angle = h.phases[i] * static_cast<float>(2 * M_PI);
    // Stored magnitudes are square roots of amplitude, so 0.5 sounds at 0.25; AnalyzeTable takes
    // the matching root. Phase 0 yields a pure negative imaginary part, which is a sine, and phase
    // 0.25 a cosine. The first two slots stay 0, so the table has no constant offset.
    const float level = h.magnitudes[i] * h.magnitudes[i];
    out[2 * (i + 1)] = level * std::sin(angle);
    out[2 * (i + 1) + 1] = -level * std::cos(angle);
  }
  if (commit && keepSpectrum) {
    // Must come before the inverse transform, which replaces the harmonics in out with the
    // waveform.
    std::memcpy(spectrum, out, sizeof spectrum);
    float largest = 0;
    for (int32_t i = 0; i < count; ++i) largest = std::fmax(largest, h.magnitudes[i]);
    int32_t significant = count < 1 ? count : 1;
    // Searches from the top for the last harmonic above a millionth of the largest, so consumers
    // can ignore the silent tail.
    for (int32_t n = count; n >= 2; --n)
      if (h.magnitudes[n - 1] > 1e-6 * largest) {
        significant = n;
        break;
      }
    significantHarmonics = significant;
  }
  {
    PooledFft fft;
    fft->Inverse(out);
  }
  float peak = 0;
  for (int32_t k = 0; k < N; ++k) peak = std::fmax(peak, std::fabs(out[k]));
  float gain = 1;
  if (normalize) {
    if (peak > 1e-10) gain = 1 / peak;
  } else {
    // A single harmonic of level 1 leaves the transform with peak 1/4096, so 4096 restores its
    // true amplitude. If the sum would then exceed 1, it is scaled to peak 1 instead.
    gain = peak * 4096 > 1 ? 1 / peak : 4096;
  }
  if (gain != 1) {
    for (int32_t k = 0; k < N; ++k) out[k] *= gain;
    if (commit && keepSpectrum)
      for (float& v : spectrum) v *= gain;
  }
  if (invert)
    for (int32_t k = 0; k < N; ++k) out[k] = -out[k];
}

void ZSignalGenerator::AnalyzeTable(const float* table, float* magnitudes, float* phases) {
  Scratch scratch(8704);
  float* x = scratch.Data();
  {
    ZLockGuard guard(lock, true, ZLockable::kExclusive);
    std::memcpy(x, table, sizeof(float) * N);
    PooledFft fft;
    fft->Forward(x);
  }
  double m[kHarmonicCount], angle[kHarmonicCount];
  for (int32_t k = 0; k < kHarmonicCount; ++k) {
    const double re = x[2 * (k + 1)], im = x[2 * (k + 1) + 1];
    m[k] = std::sqrt(re * re + im * im);
    angle[k] = std::atan2(im, re);
  }
  if (normalize) {
    double lo = m[0], hi = m[0];
    for (double v : m) {
      lo = std::fmin(lo, v);
      hi = std::fmax(hi, v);
    }
    // Stretches the weakest harmonic to 0 and the strongest to 1; a flat spectrum would divide by
    // zero and is left as it is.
    if (hi - lo >= 1e-10)
      for (double& v : m) v = (v - lo) / (hi - lo);
  } else {
    // A sine of amplitude 1 measures 4096, half the table length, and so maps to 1.
    for (double& v : m) v = std::fmin(1.0, std::fmax(0.0, v / 4096));
  }
  for (int32_t k = 0; k < kHarmonicCount; ++k) {
    const double level = std::sqrt(m[k]);
    magnitudes[k] = static_cast<float>(level);
    // Inverts the phase convention of SynthesizeHarmonics: a sine has angle -pi/2 and gives 0, a
    // cosine has angle 0 and gives 0.25. Values that round to just under a full turn are set to 0,
    // and near-silent harmonics get phase 0 because their angle is only rounding noise.
    double q = std::fmod(angle[k] + M_PI / 2 + 2 * M_PI, 2 * M_PI) / (2 * M_PI);
    if (q >= 0.99999) q = 0;
    phases[k] = level > 0.001 ? static_cast<float>(q) : 0.0f;
  }
  mode = kHarmonicsMode;
  harmonicCount = kHarmonicCount;
  // The commit makes the result active only when the caller passed the pending arrays, as
  // ConvertToHarmonics does. AnalyzeSample passes the sample arrays, which reach the sound through
  // GenerateHarmonics.
  CommitSettings();
  Update();
}

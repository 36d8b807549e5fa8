/*
 * Each frame passes through two hooks that share one ZFftAnalyzer. OnFrame estimates the period by
 * autocorrelation and stores a start bin and a validity flag; OnSpectrum then has AnalyseSpectrum
 * fill the magnitude and true-frequency arrays, and PickPeak choose a bin from them, gate it by
 * range and hold, and hand it to AcceptPeak, which writes the output. Phase differences are taken
 * against the previous spectrum, so spectra must arrive in order, one hop apart, after Configure
 * has sized the arrays. FindFundamental overwrites scratch_, which AnalyseSpectrum also uses as
 * work space.
 */
#include "audio/pitch_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/smoothing.h"
#include "core/buffer_pool.h"
#include "dsp/kernel_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A bin this much weaker than another (about 30 dB) counts as absent.
constexpr float kThirtyDecibels = 0.0316f;

// Searches from..to-1, so `to` itself is excluded; an empty range gives -1, which PickPeak
// rejects.
int32_t ArgMaxRange(const float* values, int32_t from, int32_t to) {
  return to > from ? from + kvdsp::ArgMaxFloat(values + from, to - from) : -1;
}

}  // namespace

// ---- ZFftAnalyzer -----------------------------------------------------------------

void ZFftAnalyzer::Release() {
  magnitudes_.SetCount(0);
  phases_.SetCount(0);
  scratch_.SetCount(0);
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<double>().swap(trueFrequency_);
  std::vector<double>().swap(previousPhase_);
  fft_.SetSize(0);
}

void ZFftAnalyzer::Configure(double overlap, double sampleRate, int32_t size) {
  size = std::max(size, 0);
  size_ = size;
  sampleRate_ = sampleRate;
  overlap_ = overlap;
  startBin_ = -1;
  double raw = std::floor(overlap * double(size));
  int32_t samples = 0;
  // Capped at size - 1 so that the hop is at least one sample and the division by it below is
  // defined.
  if (raw >= 1.0) samples = raw >= double(size - 1) ? size - 1 : int32_t(raw);
  overlapSamples_ = samples;
  // Derived from the whole-sample overlap, not the requested one, so that hopPhase_ matches the
  // real hop. At 3584 of 4096 it is 0.875, and bin v is expected to advance v * 2 pi / 8 per hop.
  effectiveOverlap_ = size > 0 ? double(samples) / double(size) : 0.0;
  oneMinusOverlap_ = 1.0 - overlap;
  hopPhase_ = (1.0 - effectiveOverlap_) * 2.0 * kPi;
  binWidth_ = size > 0 ? sampleRate / size : 0.0;
  inverseBinWidth_ = sampleRate != 0.0 ? size / sampleRate : 0.0;

  int32_t half = size / 2;
  magnitudes_.SetCount(half);
  phases_.SetCount(half);
  scratch_.SetCount(half);
  magnitudes_.Zero();
  phases_.Zero();
  scratch_.Zero();
  trueFrequency_.assign(size_t(half), 0.0);
  previousPhase_.assign(size_t(half), 0.0);
  peak_ = 0.0f;

  acceptedBin_ = -1;
  output_ = -1.0;
  lastCandidate_ = 0.0;
  holdCountdown_ = 0;
  int32_t hop = size - overlapSamples_;
  if (sampleRate >= 1.0 && size != 0) {
    double frames = std::round(sampleRate / hop * holdTime_);
    // The range test comes before the cast because a NaN or huge count has no int32_t value; such
    // counts switch the hold off.
    holdFrames_ = frames >= 0.0 && frames < 1e9 ? int32_t(frames) : 0;
  }
  if (!(sampleRate >= 1.0)) return;
  if (smoothing_ + 1e-10 < 1.0) {
    double s2 = smoothing_ * smoothing_;
    // The limit is in decades (log10 of frequency) per accepted frame: hop time multiplied by a
    // rate of 20 s^4 + 0.01 decades per second. Smoothing 0.5 gives 1.26 decades per second;
    // smaller values move more slowly.
    slewLimit_ = double(hop) / sampleRate * (20.0 * s2 * s2 + 0.01);
    // With a hold, a steady pitch is accepted once per holdFrames_ frames, so each step may cover
    // that many hops.
    if (holdFrames_ > 0) slewLimit_ *= holdFrames_;
    slewEnabled_ = true;
  } else {
    slewEnabled_ = false;
  }
  // Clamps to 0..half-1; a NaN fails the comparison and becomes bin 0.
  auto bin = [half](double v) {
    double top = double(std::max(half - 1, 0));
    return int32_t(v >= 0.0 ? std::min(v, top) : 0.0);
  };
  lowestBin_ = bin(std::floor(lowestFrequency_ * size / sampleRate));
  highestBin_ = std::max(bin(std::ceil(size * highestFrequency_ / sampleRate)), lowestBin_);
}

// Phases are computed in whole blocks of 256 bins, but only first..end-1 update previousPhase_.
// Keep the range the same from frame to frame: a bin left out of one frame would later be compared
// with a phase more than one hop old.
void ZFftAnalyzer::AnalyseSpectrum(const float* spectrum, int32_t first, int32_t end) {
  int32_t half = size_ / 2;
  if (half < 1) return;
  end = std::min(end, half);
  first = std::max(first, 0);
  int32_t from = first / 256 * 256;
  int32_t to = std::min((end + 255) / 256 * 256, half);
  if (to > from) kvdsp::ComplexPhaseFloat(phases_.Data() + from, spectrum + 2 * from, to - from);
  for (int32_t v = first; v < end; ++v) {
    // What remains after removing the expected advance is the bin's deviation from its centre
    // frequency, once wrapped into -pi..pi. For d = 3.5 pi, n is 4 and 4 pi is subtracted, leaving
    // -0.5 pi.
    double d = double(phases_[v]) - previousPhase_[v] - v * hopPhase_;
    previousPhase_[v] = phases_[v];
    if (d > 0.0) {
      double n = std::trunc(d / kPi) + 1.0;
      d -= 2.0 * kPi * std::floor(n / 2.0);
    } else {
      double n = std::trunc(-d / kPi) + 1.0;
      d += 2.0 * kPi * std::floor(n / 2.0);
    }
    // The deviation as a fraction of hopPhase_ is an offset in bins, added to the bin number
    // before scaling to Hz.
    trueFrequency_[v] = (d / hopPhase_ + v) * binWidth_;
  }
  float* mag = magnitudes_.Data();
  kvdsp::ComplexMagnitudeFloat(mag, spectrum, half);
  peak_ = kvdsp::MaxFloat(mag, half);
  int32_t passes = std::clamp(passes_, 0, 30);
  float* scratch = scratch_.Data();
  for (int32_t p = 1; p <= passes; ++p) {
    int32_t m = half >> p;
    if (m < 1) break;
    // Each pass halves the valid bins and multiplies each by the pair at twice its frequency, so a
    // bin with energy an octave up gains over one without.
    for (int32_t k = 0; k < m; ++k) scratch[k] = mag[k] * (mag[2 * k] + mag[2 * k + 1]);
    float h = kvdsp::MaxFloat(scratch, m);
    // Rescales so the maximum is again peak_, which keeps the absolute level tests in PickPeak and
    // FindFundamental meaningful; the floor of 1e-10 avoids dividing by zero.
    kvdsp::ScaleFloat(mag, scratch, m, float(peak_ / std::max(double(h), 1e-10)));
  }
  if (passes > 0) std::fill(mag + (half >> passes), mag + half, 0.0f);
}

// Each early return leaves output_ and the hold state as they were, which is how the last pitch
// survives rejected frames.
void ZFftAnalyzer::PickPeak() {
  int32_t half = size_ / 2;
  if (half < 1) return;
  if (threshold_ > 1e-20 && threshold_ * half > peak_) return;
  // A silent frame: every bin's leakage-free phase would still name a frequency.
  if (!(peak_ >= 1.0f)) return;
  int32_t c = -1;
  switch (mode_) {
    case kSeededTracking:
      // Without a usable seed, tracking falls back to the full search, which behaves exactly like
      // kHarmonicProduct.
      c = seedValid_ ? TrackPeak(lowestBin_, highestBin_) : FindFundamental();
      break;
    case kHarmonicProduct:
      c = FindFundamental();
      break;
    case kPlainMaximum:
      c = ArgMaxRange(magnitudes_.Data(), lowestBin_, highestBin_);
      break;
    default:
      return;
  }
  if (c < 1 || c >= half) return;
  double f = trueFrequency_[size_t(c)];
  if (!(f >= lowestFrequency_ && f <= highestFrequency_)) return;
  if (holdFrames_ < 1) {
    AcceptPeak(c);
    return;
  }
  // The candidate must stay within 0.8 to 1.25 times the previous one. With holdFrames_ at 9,
  // eight such frames only count down and the ninth accepts; a jump outside the band restarts the
  // count.
  if (f >= 0.8 * lastCandidate_ && f <= 1.25 * lastCandidate_) {
    if (holdCountdown_-- > 1) {
      lastCandidate_ = f;
      return;
    }
    AcceptPeak(c);
  }
  lastCandidate_ = f;
  holdCountdown_ = holdFrames_;
}

void ZFftAnalyzer::AcceptPeak(int32_t c) {
  int32_t half = size_ / 2;
  const float* mag = magnitudes_.Data();
  double b = trueFrequency_[size_t(c)];
  // Bins at multiples of c vote for the fundamental with their frequency divided by i. A vote
  // needs a tenth of the peak's magnitude and must lie within 10 % of b.
  if (b >= 1.0 && harmonics_ > 0) {
    harmonicList_.clear();
    harmonicList_.push_back(b);
    for (int64_t i = 2; i <= int64_t(harmonics_) + 1; ++i) {
      int64_t bin = i * c;
      if (bin >= half - 4) break;
      double q = trueFrequency_[size_t(bin)] / double(i);
      if (mag[bin] >= 0.1f * mag[c] && q >= 0.9 * b && q <= 1.1 * b) harmonicList_.push_back(q);
    }
    int32_t count = int32_t(harmonicList_.size());
    if (count >= 3) {
      SortDoubles(harmonicList_.data(), count);
      // The median resists a single stray harmonic; with an even count this is the upper of the
      // two middle values.
      b = harmonicList_[size_t(count / 2)];
    }
  }
  acceptedBin_ = c;
  // The first accepted pitch is taken unlimited because output_ is still -1.0 and has no
  // logarithm. Later ones are clamped in log10: a limit of 0.01344 allows 220 Hz to rise to about
  // 226.9 Hz.
  if (slewEnabled_ && output_ >= 1.0) {
    if (b < 1.0) return;
    double last = std::log10(output_);
    b = std::pow(10.0, std::clamp(std::log10(b), last - slewLimit_, last + slewLimit_));
  }
  output_ = b;
}

// Walks to the nearest local maximum. A move requires a strictly greater neighbour, so the walk
// ends even on a plateau; a start outside the open range, such as -1, is returned unchanged.
int32_t ZFftAnalyzer::Climb(int32_t s, int32_t first, int32_t top) const {
  const float* mag = magnitudes_.Data();
  if (!(s > first && s < top)) return s;
  while (s > first && s < top) {
    float left = mag[s - 1], right = mag[s + 1];
    if (right >= left && right > mag[s])
      ++s;
    else if (left > right && left > mag[s])
      --s;
    else
      break;
  }
  return s;
}

int32_t ZFftAnalyzer::TrackPeak(int32_t first, int32_t last) {
  int32_t half = size_ / 2;
  // Unlike ArgMaxRange, `last` is inclusive here.
  int32_t top = std::min(last, half - 1);
  if (top < first) return -1;
  const float* mag = magnitudes_.Data();
  int32_t f = std::clamp(Climb(startBin_, first, top), first, top);
  // At 500 Hz or above, a bin about 30 dB below the one an octave higher suggests a seed an octave
  // too low, so the climb restarts at 2 * f. The size_ / 4 test keeps that index inside the array.
  if (f < size_ / 4 && trueFrequency_[size_t(f)] >= 500.0 && mag[f] < kThirtyDecibels * mag[2 * f])
    f = std::clamp(Climb(2 * f, first, top), first, top);
  if (trueFrequency_[size_t(f)] >= 2000.0) {
    int32_t g = kvdsp::ArgMaxFloat(mag, half);
    int32_t lv = g, rv = g;
    while (lv > 0 && mag[lv - 1] <= mag[lv]) --lv;
    while (rv < half - 1 && mag[rv + 1] <= mag[rv]) ++rv;
    float h = kThirtyDecibels * mag[g];
    // Takes the global maximum only if it is the sole peak: its slopes must fall about 30 dB on
    // both sides and nothing outside them may rise above that level.
    bool lobe = mag[lv] < h && mag[rv] < h;
    if (lobe && lv > 0) lobe = kvdsp::MaxFloat(mag, lv) < h;
    if (lobe && rv < half - 1) lobe = kvdsp::MaxFloat(mag + rv + 1, half - 1 - rv) < h;
    if (lobe) f = g;
  }
  startBin_ = f;
  return std::clamp(f, first, top);
}

int32_t ZFftAnalyzer::FindFundamental() {
  int32_t half = size_ / 2;
  if (half < 1) return -1;
  const float* mag = magnitudes_.Data();
  float* s = scratch_.Data();
  std::memcpy(s, mag, sizeof(float) * size_t(half));
  float lo = 0, hi = 0;
  kvdsp::MinMaxFloat(s, half, &lo, &hi);
  if (!(hi >= 1.0f)) return -1;
  int32_t low = lowestBin_, high = highestBin_;
  int32_t p = ArgMaxRange(s, low, high);
  if (p < 0) return -1;
  float onePercent = 0.01f * mag[p];
  bool below = false;
  for (int32_t i = low; i < p && !below; ++i) below = mag[i] >= onePercent;
  if (below) {
    // Bins under 1 % of the strongest are cleared, and p moves down to the lowest one that
    // survives, which may be a weak fundamental below a loud harmonic.
    int32_t q = p;
    for (int32_t i = p - 1; i >= low; --i) {
      if (s[i] < onePercent)
        s[i] = 0.0f;
      else
        q = i;
    }
    p = q;
    int32_t i = p;
    // The factors come from mag rather than s, since s is being changed in place.
    for (; 2 * int64_t(i) < half - 2; ++i) s[i] *= mag[2 * i] + mag[2 * i + 1];
    int32_t end = p;
    for (i = p; 3 * int64_t(i) < half - 3; ++i, end = i) s[i] *= mag[3 * i] + mag[3 * i + 1] + mag[3 * i + 2];
    // Bins too high to have a third harmonic in the spectrum missed that factor and cannot be
    // compared with the rest, so they are cleared. With half = 2048 this starts at bin 682 at the
    // earliest.
    std::fill(s + std::max(end, p), s + half, 0.0f);
  } else {
    p = low;
  }
  int32_t r = ArgMaxRange(s, p, high);
  if (r <= low) {
    startBin_ = -1;
    return -1;
  }
  if (r > 3) {
    float m = 0.1f * s[r];
    auto near = [&](int32_t q, int32_t fallback) {
      if (s[q] >= m) return q;
      if (q + 1 < half && s[q + 1] >= m) return q + 1;
      if (q - 1 >= 0 && s[q - 1] >= m) return q - 1;
      return fallback;
    };
    // Tests a half, a third and a quarter of r, each with its neighbours, for at least a tenth of
    // the winning score. Later hits replace earlier ones, so the lowest subharmonic wins: r = 30
    // tries 15, 10 and 7.
    int32_t choice = near(r / 2, r);
    if (r >= 6) choice = near(r / 3, choice);
    if (r >= 8) choice = near(r / 4, choice);
    r = choice;
  }
  startBin_ = r;
  return r;
}

// ---- ZPitchFrameAnalyzer ----------------------------------------------------------

void ZPitchFrameAnalyzer::Configure() {
  ZFrameAnalyzer::Configure();
  if (analyzer_.SampleRate() >= 1.0) {
    analyzer_.Configure(Overlap(), analyzer_.SampleRate(), FrameSize());
    ZFrameAnalyzer::Reset();
  }
}

void ZPitchFrameAnalyzer::OnFrame(int32_t size, float* frame) {
  analyzer_.SetSeedValid(analyzer_.HighestFrequency() < 5001.0);
  if (!analyzer_.SeedValid()) return;
  int32_t periods = -1;
  int32_t period = AutocorrelationPeriod(size, frame, &periods, analyzer_.Fft());
  // Periods per frame equal the bin number: a period of 100 samples in a frame of 4096 gives bin
  // 40.
  analyzer_.SetStartBin(periods);
  int32_t half = analyzer_.Size() / 2;
  if (analyzer_.Size() != size) half = 0;
  // The frequency read here is the one the last AnalyseSpectrum left. Seeds at 500 Hz or above, or
  // beyond the arrays, are dropped in favour of the full search.
  if (periods > 0 && (periods >= half || analyzer_.TrueFrequencies()[periods] >= 500.0)) {
    analyzer_.SetSeedValid(false);
    analyzer_.SetStartBin(-1);
  } else {
    analyzer_.SetSeedValid(period > 0);
  }
}

void ZPitchFrameAnalyzer::OnSpectrum(int32_t size, float* spectrum) {
  int32_t half = analyzer_.Size() / 2;
  // Configured for another size (or not at all): the bins would not match.
  if (analyzer_.Size() != size || half < 1) return;
  // The median in AcceptPeak needs three values, so harmonics above the search range matter only
  // from a setting of 2.
  int32_t end = analyzer_.HarmonicsToAverage() >= 2 ? half : analyzer_.HighestBin();
  analyzer_.AnalyseSpectrum(spectrum, analyzer_.LowestBin(), end);
  analyzer_.PickPeak();
}

// ---- Autocorrelation --------------------------------------------------------------

int32_t AutocorrelationPeriod(int32_t count, const float* samples, int32_t* periods, ZFft& fft) {
  *periods = -1;
  // The upper bound keeps n and its byte count within int32_t.
  if (count < 4 || count > (1 << 23)) return -1;
  int32_t n = 1;
  while (n < 2 * count) n *= 2;
  // At least twice the frame length, zero padded, so the circular correlation does not wrap its
  // end onto the short lags.
  ZPooledBuffer* block = ZMemoryPool::Allocate(n * int32_t(sizeof(float)));
  float* r = reinterpret_cast<float*>(block->data);
  struct Return {
    ZPooledBuffer*& b;
    ~Return() { ZMemoryPool::Free(b); }
  } giveBack{block};
  std::memcpy(r, samples, sizeof(float) * size_t(count));
  std::fill(r + count, r + n, 0.0f);
  fft.SetSize(n);
  fft.AllocateWorkBuffer();
  fft.Forward(r);
  // The first two floats are separate real values in the packed spectrum, so they are squared on
  // their own; the other bins become power through multiplication by their conjugates.
  r[0] *= r[0];
  r[1] *= r[1];
  kvdsp::ComplexMultiplyConjugateFloat(r + 2, r + 2, r + 2, n / 2 - 1);
  fft.Inverse(r);
  float scale = fft.OutputScale();
  if (std::fabs(scale - 1.0f) > 1e-10f) kvdsp::ScaleFloat(r, r, n, scale);
  if (!(r[0] > 1e-5f)) return -1;
  // Skips the lobe around lag 0, the largest value of all, by passing the first negative stretch.
  // A correlation that never turns negative and then positive again yields -1.
  int32_t e = 1;
  while (e < count && !(r[e] < 0.0f)) ++e;
  while (e < count && !(r[e] > 0.0f)) ++e;
  int32_t start = e < 4 ? 3 : e;
  if (start >= count) return -1;
  // Lag k sums only count - k products, so longer lags are tapered and an exact period beats its
  // multiples.
  int32_t period = start + kvdsp::ArgMaxFloat(r + start, count - start);
  *periods = count / period;
  return period;
}

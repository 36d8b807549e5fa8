// Pitch tracking from spectra. ZFftAnalyzer turns each frame's spectrum into a
// fundamental frequency (phase-vocoder bin frequencies, a peak search in one of three
// modes, optional harmonic product and median over harmonics, a hold and a slew limit
// in log frequency); ZPitchFrameAnalyzer is the frame analyzer that feeds it and seeds
// its search with an autocorrelation estimate of the period.
//
//   ZPitchFrameAnalyzer a;
//   a.Analyzer().SetSampleRate(48000);
//   a.Analyzer().SetMode(ZFftAnalyzer::kSeededTracking);
//   a.SetFrameSize(4096);
//   a.SetOverlap(0.875);
//   a.Configure();                     // also configures the FFT analyzer
//   a.Process(samples, count);
//   double hz = a.Analyzer().Output();  // -1.0 until a pitch is accepted
//
// Pitfalls:
//  - Set the analyzer's parameters before Configure: the bins searched, the hold
//    frames and the slew limit are derived there.
//  - The output keeps its last value through silent or rejected frames.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/aligned_floats.h"
#include "audio/fft.h"
#include "audio/frame_analyzer.h"

class ZFftAnalyzer {
 public:
  enum Mode : int32_t { kSeededTracking = 0, kHarmonicProduct = 1, kPlainMaximum = 2 };

  ZFftAnalyzer() : fft_(true) {}
  ~ZFftAnalyzer() { Release(); }
  ZFftAnalyzer(const ZFftAnalyzer&) = delete;
  ZFftAnalyzer& operator=(const ZFftAnalyzer&) = delete;

  void Configure(double overlap, double sampleRate, int32_t size);
  // `spectrum` is packed (fft.h); true frequencies are computed for bins first..end-1.
  void AnalyseSpectrum(const float* spectrum, int32_t first, int32_t end);
  // Updates the output frequency and the accepted bin from the last spectrum.
  void PickPeak();
  void Release();

  int32_t TrackPeak(int32_t first, int32_t last);
  int32_t FindFundamental();
  void AcceptPeak(int32_t bin);

  // Parameters (set before Configure).
  void SetSampleRate(double rate) { sampleRate_ = rate; }
  void SetMode(int32_t mode) { mode_ = mode; }
  void SetFrequencyRange(double lowest, double highest) { lowestFrequency_ = lowest, highestFrequency_ = highest; }
  void SetLowestFrequency(double hz) { lowestFrequency_ = hz; }
  void SetHighestFrequency(double hz) { highestFrequency_ = hz; }
  void SetThreshold(double level) { threshold_ = level; }
  void SetHoldTime(double seconds) { holdTime_ = seconds; }
  void SetSmoothing(double smoothing) { smoothing_ = smoothing; }
  void SetHarmonicsToAverage(int32_t n) { harmonics_ = n; }
  void SetHarmonicProductPasses(int32_t n) { passes_ = n; }
  // The autocorrelation's bin estimate (the frame hook sets it).
  void SetStartBin(int32_t bin) { startBin_ = bin; }
  void SetSeedValid(bool on) { seedValid_ = on; }

  double SampleRate() const { return sampleRate_; }
  int32_t Mode() const { return mode_; }
  int32_t HarmonicsToAverage() const { return harmonics_; }
  int32_t HarmonicProductPasses() const { return passes_; }
  double LowestFrequency() const { return lowestFrequency_; }
  double HighestFrequency() const { return highestFrequency_; }
  int32_t Size() const { return size_; }
  int32_t OverlapSamples() const { return overlapSamples_; }
  double EffectiveOverlap() const { return effectiveOverlap_; }
  double HopPhase() const { return hopPhase_; }
  double BinWidth() const { return binWidth_; }
  int32_t LowestBin() const { return lowestBin_; }
  int32_t HighestBin() const { return highestBin_; }
  int32_t HoldFrames() const { return holdFrames_; }
  bool SlewLimitEnabled() const { return slewEnabled_; }
  double SlewLimit() const { return slewLimit_; }
  int32_t StartBin() const { return startBin_; }
  bool SeedValid() const { return seedValid_; }
  int32_t AcceptedBin() const { return acceptedBin_; }
  double Output() const { return output_; }
  float Peak() const { return peak_; }
  const float* Magnitudes() const { return magnitudes_.Data(); }
  float* Magnitudes() { return magnitudes_.Data(); }
  const double* TrueFrequencies() const { return trueFrequency_.data(); }
  double* TrueFrequencies() { return trueFrequency_.data(); }
  ZFft& Fft() { return fft_; }

 private:
  int32_t Climb(int32_t bin, int32_t first, int32_t top) const;

  int32_t size_ = 0;
  double overlap_ = 0.875;
  double effectiveOverlap_ = 0.0;
  double oneMinusOverlap_ = 0.125;
  int32_t overlapSamples_ = 0;
  double sampleRate_ = 0.0;
  int32_t lowestBin_ = 0;
  int32_t highestBin_ = 0;
  double hopPhase_ = 0.0;
  double binWidth_ = 0.0;
  double inverseBinWidth_ = 0.0;
  int32_t startBin_ = -1;
  ZFft fft_;
  bool seedValid_ = false;
  ZAlignedFloats magnitudes_;
  ZAlignedFloats phases_;
  ZAlignedFloats scratch_;
  std::vector<double> trueFrequency_;
  std::vector<double> previousPhase_;
  std::vector<double> harmonicList_;
  float peak_ = 0.0f;
  double lastCandidate_ = 0.0;
  double holdTime_ = 0.0;
  int32_t holdFrames_ = 0;
  int32_t holdCountdown_ = 0;
  double smoothing_ = 1.0;
  double slewLimit_ = 0.0;
  bool slewEnabled_ = false;
  int32_t mode_ = kSeededTracking;
  double threshold_ = -1.0;
  double lowestFrequency_ = 20.0;
  double highestFrequency_ = 1000.0;
  int32_t acceptedBin_ = -1;
  double output_ = -1.0;
  int32_t harmonics_ = 0;
  int32_t passes_ = 0;
};

class ZPitchFrameAnalyzer : public ZFrameAnalyzer {
 public:
  ZPitchFrameAnalyzer() = default;
  ~ZPitchFrameAnalyzer() override = default;

  void Configure() override;
  void OnFrame(int32_t size, float* frame) override;
  void OnSpectrum(int32_t size, float* spectrum) override;

  ZFftAnalyzer& Analyzer() { return analyzer_; }
  const ZFftAnalyzer& Analyzer() const { return analyzer_; }

 private:
  ZFftAnalyzer analyzer_;
};

// The period of `samples` in samples from their autocorrelation (through `fft`), or -1
// for silence or a frame too short to hold one; *periods receives count / period (-1
// with the -1 result).
int32_t AutocorrelationPeriod(int32_t count, const float* samples, int32_t* periods, ZFft& fft);

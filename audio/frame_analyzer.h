// ZFrameAnalyzer: the base of frame-by-frame spectral analysis. It cuts a sample
// stream into overlapping frames, applies a Hann window, transforms them and hands
// each frame to three hooks that derived classes override.
//
//   class Peaks : public ZFrameAnalyzer {
//     void OnSpectrum(int32_t size, float* spectrum) override { ... }  // packed (fft.h)
//   };
//   Peaks p;
//   p.SetFrameSize(1024);
//   p.SetOverlap(0.875);       // hop 128
//   p.Configure();
//   p.Reset();
//   p.Process(samples, count); // any piece length; frames complete across calls
//
// Pitfalls:
//  - Set the frame size and overlap, then Configure: Process configures itself only
//    when its buffers are too small for the frame.
//  - A frame size below 1 takes no samples: Process returns 0.
#pragma once

#include <cstdint>

#include "audio/aligned_floats.h"
#include "audio/fft.h"

class ZFrameAnalyzer {
 public:
  ZFrameAnalyzer() = default;
  virtual ~ZFrameAnalyzer() = default;
  ZFrameAnalyzer(const ZFrameAnalyzer&) = delete;
  ZFrameAnalyzer& operator=(const ZFrameAnalyzer&) = delete;

  virtual void Configure();
  virtual void Reset();
  // The frame as cut, the windowed frame, and its spectrum; the base does nothing.
  virtual void OnFrame(int32_t size, float* frame) { (void)size, (void)frame; }
  virtual void OnWindowedFrame(int32_t size, float* frame) { (void)size, (void)frame; }
  virtual void OnSpectrum(int32_t size, float* spectrum) { (void)size, (void)spectrum; }

  // Returns the fill position after the call (0 for a count below 1).
  int32_t Process(const float* samples, int32_t count);

  void SetFrameSize(int32_t size) { frameSize_ = size; }
  void SetOverlap(double fraction) { overlap_ = fraction; }
  int32_t FrameSize() const { return frameSize_; }
  double Overlap() const { return overlap_; }
  double EffectiveOverlap() const { return effectiveOverlap_; }
  double OneMinusOverlap() const { return oneMinusOverlap_; }
  int32_t OverlapSamples() const { return overlapSamples_; }
  int32_t Hop() const { return frameSize_ - overlapSamples_; }
  int32_t FillPosition() const { return fill_; }
  const float* FrameBuffer() const { return frame_.Data(); }
  const ZSignalWindow& Window() const { return window_; }
  ZFft& Fft() { return fft_; }

 private:
  int32_t frameSize_ = 0;
  double overlap_ = 0.0;
  double effectiveOverlap_ = 0.0;
  double oneMinusOverlap_ = 1.0;
  int32_t overlapSamples_ = 0;
  ZAlignedFloats frame_;
  ZAlignedFloats windowed_;
  int32_t fill_ = 0;
  ZSignalWindow window_;
  ZFft fft_;
};

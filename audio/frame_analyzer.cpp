/*
 * Collects samples until a frame is full, then runs the raw, windowed and spectrum hooks in that
 * order and moves the frame's tail to the front for the next one. Configure derives the overlap in
 * samples and sizes the buffers Process works in.
 */
#include "audio/frame_analyzer.h"

#include <cmath>
#include <cstring>

#include "dsp/kernel_table.h"

void ZFrameAnalyzer::Configure() {
  if (fill_ > frameSize_) fill_ = frameSize_;
  if (fill_ < 0) fill_ = 0;
  window_.Set(frameSize_, ZSignalWindow::kHann, false);
  double raw = std::floor(overlap_ * double(frameSize_));
  int32_t samples = 0;
  // The cap keeps the hop at one sample or more, without which Process would never advance. For
  // 1024 samples, 0.875 gives 896 and 1.0 gives 1023.
  if (raw >= 1.0) samples = raw >= double(frameSize_ - 1) ? frameSize_ - 1 : int32_t(raw);
  overlapSamples_ = samples;
  effectiveOverlap_ = frameSize_ > 0 ? double(samples) / double(frameSize_) : 0.0;
  oneMinusOverlap_ = 1.0 - overlap_;
  frame_.SetCount(frameSize_);
  windowed_.SetCount(frameSize_);
}

void ZFrameAnalyzer::Reset() {
  if (frameSize_ == 0) return;
  fill_ = 0;
  frame_.Zero();
  windowed_.Zero();
}

int32_t ZFrameAnalyzer::Process(const float* samples, int32_t count) {
  if (frameSize_ < 1) return 0;
  if (frame_.Count() < frameSize_ || window_.Size() != frameSize_) Configure();
  fft_.SetSize(frameSize_);
  if (count < 1) return 0;
  int32_t done = 0;
  while (done < count) {
    int32_t n = frameSize_ - fill_;
    if (n > count - done) n = count - done;
    std::memcpy(frame_.Data() + fill_, samples + done, sizeof(float) * size_t(n));
    fill_ += n;
    done += n;
    if (fill_ < frameSize_) break;
    OnFrame(frameSize_, frame_.Data());
    kvdsp::MultiplyFloat(windowed_.Data(), frame_.Data(), window_.Values(), frameSize_);
    OnWindowedFrame(frameSize_, windowed_.Data());
    fft_.AllocateWorkBuffer();
    fft_.Forward(windowed_.Data());
    OnSpectrum(frameSize_, windowed_.Data());
    // Source and target overlap once more than half the frame is kept, hence memmove.
    if (overlapSamples_ > 0)
      std::memmove(frame_.Data(), frame_.Data() + frameSize_ - overlapSamples_,
                   sizeof(float) * size_t(overlapSamples_));
    fill_ = overlapSamples_;
  }
  return fill_;
}

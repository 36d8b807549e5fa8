// DrawWaveform: the channels of a sample buffer as a waveform filling a bitmap.
// Zoomed in (fewer samples than pixels on the time axis) every channel is a chain
// of anti-aliased lines; zoomed out every pixel of the time axis is a filled
// column from the smallest to the largest sample it covers.
//
//   const float* lr[2] = {left, right};
//   float peak = 0;
//   ZSampleView view{2, frames, lr, &peak};
//   DrawWaveform(view, bitmap, false, 0, frames - 1, -1.0, 1.0, even, odd, 0, true);
//
// Pitfalls:
//  - first and last are held inside the buffer; nothing is drawn when last <= first
//    or top == bottom.
//  - Transforms 1 to 4 (|x|, x^2, 80 dB, 120 dB) draw zoomed-out columns that span
//    0 from the transformed magnitude to the far edge of the value axis.
#pragma once

#include <cstdint>

#include "graphics/core/color.h"

class ZBitmap;

// What the waveform reads of a sample buffer: channels arrays of frames floats,
// and where it leaves the peak when it normalises (may be null).
struct ZSampleView {
  int32_t channels = 0;
  int32_t frames = 0;
  const float* const* data = nullptr;
  float* peak = nullptr;
};

// The value transforms by index; any other index leaves x as it is.
double WaveformTransform(int32_t transform, double x);

// Throws ZException "Bitmap is not initialized." for a bitmap without size; a
// compact bitmap is expanded first.
void DrawWaveform(const ZSampleView& buffer, ZBitmap& target, bool vertical, int32_t first, int32_t last,
                  double bottom, double top, const ZColor& even, const ZColor& odd, int32_t transform,
                  bool normalise);

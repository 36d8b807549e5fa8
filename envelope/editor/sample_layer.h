// ZSampleGraphLayer: an audio sample in a graph editor, as a waveform or as a
// spectrogram. It renders into a bitmap of its own the size of the plot area and
// blits that on every paint; it renders again only after the plot size or the view
// changed.
//
//   ZSampleGraphLayer layer;
//   layer.sample = &buffer;                 // not owned
//   layer.sampleFlags |= ZSampleGraphLayer::kShowDuration;
//   editor->AddLayer(&layer, false);
//
// Pitfall: the sample is read at paint time; whoever changes it sets kRenderAgain.
#pragma once

#include <cstdint>

#include "audio/sample_buffer.h"
#include "envelope/editor/graph_layer.h"
#include "graphics/core/bitmap.h"

class ZSampleGraphLayer : public ZGraphLayer {
 public:
  // Bits of sampleFlags.
  static constexpr uint8_t kVertical = 0x01;  // the sample runs along y
  static constexpr uint8_t kPassOn = 0x02;    // handed to the renderers
  static constexpr uint8_t kRenderAgain = 0x04;
  static constexpr uint8_t kSpectrogram = 0x08;
  static constexpr uint8_t kShowDuration = 0x10;

  ZSampleGraphLayer() { opacity = 0.75f; }

  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;
  void OnViewChanged(ZGraphEditor&) override { sampleFlags |= kRenderAgain; }
  void RenderBitmap(ZGraphEditor& editor, ZDrawer& drawer);
  const ZBitmap& Bitmap() const { return bitmap_; }
  // The text shown for the duration: seconds with three decimals; empty for a rate
  // that is not a positive number.
  static ZString DurationText(const ZSampleBuffer& sample);

  ZSampleBuffer* sample = nullptr;
  uint8_t sampleFlags = kRenderAgain;
  double levelRange[2] = {-140.0, 0.0};
  int32_t durationFont = 4;
  int32_t unipolar = 0;  // 0: the view's 0..1 shows amplitudes -1..1; else 0..1
  int32_t channel = -1;  // -1: all
  // How often the bitmap was rendered.
  int32_t renderCount = 0;

 private:
  ZBitmap bitmap_;
};

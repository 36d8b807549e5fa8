/*
 * Renders an audio sample into a bitmap the size of the plot and lays it over the graph. Paint
 * calls RenderBitmap, which returns early while the bitmap still fits, then blits it with the
 * layer's alpha and writes the duration on top. The cache test looks only at kRenderAgain and the
 * plot size, so a new colour, channel or level range stays unseen until the flag is set or the
 * size changes.
 */
#include "envelope/editor/sample_layer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/spectrogram.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/waveform.h"

namespace {

ZColor Opaque(ZColor c) {
  c.SetA(255);
  return c;
}

}  // namespace

ZString ZSampleGraphLayer::DurationText(const ZSampleBuffer& s) {
  const double rate = s.SampleRate();
  if (!(rate > 0) || !std::isfinite(rate)) return ZString();
  // Rounds to whole milliseconds before the split: 110250 frames at 44100 Hz give 2500, shown as
  // 2.500. The bound after it keeps the cast to int64_t in range when the rate is tiny.
  const double ms = std::nearbyint(static_cast<double>(s.Length()) * 1000.0 / rate);
  if (!(ms < 9.0e15)) return ZString();
  const int64_t whole = static_cast<int64_t>(ms);
  std::string fraction = std::to_string(whole % 1000);
  // Pads to three digits: 2005 ms leaves a remainder of 5, which becomes 005 in 2.005.
  fraction.insert(0, 3 - fraction.size(), '0');
  return ZString::FromUtf8(std::to_string(whole / 1000) + "." + fraction);
}

void ZSampleGraphLayer::RenderBitmap(ZGraphEditor& editor, ZDrawer& drawer) {
  const ZRect& plot = editor.PlotArea();
  // Both edges belong to the plot, hence the + 1: 0 to 200 is 201 pixels. Widening before the
  // subtraction avoids int32_t overflow.
  const int64_t w = int64_t{plot.right} - plot.left + 1, h = int64_t{plot.bottom} - plot.top + 1;
  if (!sample || w <= 0 || h <= 0 || w > 32767 || h > 32767) {
    bitmap_.Clear();
    return;
  }
  if (!(sampleFlags & kRenderAgain) && bitmap_.Width() == w && bitmap_.Height() == h) return;
  sampleFlags &= ~kRenderAgain;
  ++renderCount;
  bitmap_.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  bitmap_.Fill(ZColor(0x00FFFFFFu));

  ZColor c;
  // Opaque here because Paint applies the alpha once, at the blit.
  c = Opaque(GetColor(c, editor, drawer));
  ZColor first = c, second = c;
  uint8_t hue, saturation, value;
  ZColor::ToHsv(c, hue, saturation, value);
  if (ownColour.A() != 0) {
    // The cast wraps the sum at 256, so hue 230 becomes 14.
    ZColor::FromHsv(second, static_cast<uint8_t>(hue + 40), saturation, value);
  } else {
    const uint8_t v = std::max<uint8_t>(value, 64);
    ZColor::FromHsv(first, 0, 255, v);
    ZColor::FromHsv(second, 96, 255, v);
  }

  const bool vertical = (sampleFlags & kVertical) != 0;
  const double a = vertical ? editor.viewYStart.Get() : editor.viewXStart.Get();
  const double b = vertical ? editor.viewYEnd.Get() : editor.viewXEnd.Get();
  const double m = vertical ? editor.viewXStart.Get() : editor.viewYStart.Get();
  const double o = vertical ? editor.viewXEnd.Get() : editor.viewYEnd.Get();
  const int32_t frames = sample->Length();
  // Maps a view position to a frame in 0..frames - 1: with 1000 frames, 0.25 gives 250 and 1 gives
  // 999. Negative and NaN positions, and a sample without frames, give 0.
  auto frameAt = [&](double f) {
    const double at = f * frames;
    if (!(at > 0)) return 0;
    return static_cast<int32_t>(std::min<double>(at, std::max(0, frames - 1)));
  };
  const int32_t firstFrame = frameAt(a), lastFrame = frameAt(b);

  // One channel is shown through a view of the sample.
  ZSampleBuffer one;
  ZSampleBuffer* shown = sample;
  if (channel != -1) {
    if (channel < 0 || channel >= sample->ChannelCount()) {
      bitmap_.Clear();
      return;
    }
    float* const data[1] = {sample->Channel(channel)};
    one.Attach(data, 1, frames, 0);
    one.SetSampleRate(sample->SampleRate());
    // The view is declared outside this block because shown points to it until the drawing is
    // done.
    shown = &one;
  }

  if (sampleFlags & kSpectrogram) {
    ZWaveViewColors settings;
    settings.vertical = vertical;
    settings.startSample = firstFrame;
    settings.endSample = lastFrame;
    settings.viewStart = static_cast<float>(m);
    settings.viewEnd = static_cast<float>(o);
    settings.floor = levelRange[0];
    settings.ceiling = levelRange[1];
    ZSpectrogramImage image(static_cast<int32_t>(w), static_cast<int32_t>(h));
    RenderSpectrogram(settings, *shown, image, (sampleFlags & kPassOn) != 0);
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) bitmap_.PixelWord(x, y) = image.At(x, y);
  } else {
    // In the bipolar case a view of 0.25..0.75 covers amplitudes -0.5..0.5.
    const double lo = unipolar ? m : 2 * m - 1, hi = unipolar ? o : 2 * o - 1;
    ZSampleView view{shown->ChannelCount(), frames, shown->Channels(), nullptr};
    float peak = 0;
    view.peak = &peak;
    DrawWaveform(view, bitmap_, vertical, firstFrame, lastFrame, static_cast<float>(lo), static_cast<float>(hi), first,
                 second, unipolar, (sampleFlags & kPassOn) != 0);
  }
  bitmap_.SetChanged();
}

void ZSampleGraphLayer::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  if (!sample) return;
  RenderBitmap(editor, drawer);
  const ZRect& plot = editor.PlotArea();
  ZColor c;
  GetColor(c, editor, drawer);
  if (!bitmap_.IsEmpty())
    drawer.StretchBlt(plot, &bitmap_, {0, 0, bitmap_.Width() - 1, bitmap_.Height() - 1}, c.A(), zmode::kAlphaBlend);
  if (sampleFlags & kShowDuration) {
    const ZString text = DurationText(*sample);
    if (text.Length() > 0)
      drawer.AlignedTextOut(drawer.GetStyleFont(durationFont), plot, text, 2, Opaque(c), zmode::kAlphaBlend);
  }
}

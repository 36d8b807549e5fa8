// The sample layer: when it renders, what it shows of a channel, and its duration text.
#include "envelope/editor/sample_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "envelope/editor/envelope_graph_testing.h"
#include "graphics/core/recording_drawer_testing.h"

namespace {

struct SampleBed : ZEnvelopeGraphBed {
  ZSampleBuffer buffer;
  ZSampleGraphLayer sample;
  SampleBed() {
    layer.flags &= ~ZGraphLayer::kVisible;  // the envelope stays out of the picture
    buffer.SetFormat(2, 1000, 1000, true);
    for (int32_t i = 0; i < 1000; ++i) buffer.Channel(0)[i] = std::sin(i * 0.05f) * 0.8f;
    sample.sample = &buffer;
    editor->AddLayer(&sample, false);
  }
  ZBitmap Paint() {
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(window, shot);
    return shot;
  }
};

TEST(SampleGraphLayer, RendersAgainOnlyAfterTheViewOrThePlotChanged) {
  SampleBed b;
  b.Paint();
  EXPECT_EQ(b.sample.renderCount, 1);
  EXPECT_EQ(b.sample.Bitmap().Width(), 201);
  b.editor->Invalidate();
  b.Paint();
  EXPECT_EQ(b.sample.renderCount, 1);  // blitted only
  b.editor->ZoomInAt({100, 100}, 1);
  b.Paint();
  EXPECT_EQ(b.sample.renderCount, 2);
  b.editor->placement.size = {151, 201};  // a narrower plot
  b.editor->UpdatePlotArea();
  ZRecordingDrawer d;
  b.sample.RenderBitmap(*b.editor, d);
  EXPECT_EQ(b.sample.renderCount, 3);
  EXPECT_EQ(b.sample.Bitmap().Width(), 151);
  b.editor->placement.size = {0, 0};  // no plot at all: the bitmap goes
  b.editor->UpdatePlotArea();
  b.sample.RenderBitmap(*b.editor, d);
  EXPECT_TRUE(b.sample.Bitmap().IsEmpty());
}

TEST(SampleGraphLayer, ChannelsAndTheWaveform) {
  SampleBed b;
  b.sample.channel = 0;
  b.Paint();
  ASSERT_FALSE(b.sample.Bitmap().IsEmpty());
  int32_t painted = 0;
  const ZBitmap& bm = b.sample.Bitmap();
  for (int32_t y = 0; y < bm.Height(); ++y)
    for (int32_t x = 0; x < bm.Width(); ++x) painted += (bm.PixelWord(x, y) >> 24) != 0;
  EXPECT_GT(painted, 200);  // the sine's trace
  b.sample.channel = 2;  // beyond the two channels: nothing
  b.sample.OnViewChanged(*b.editor);
  b.Paint();
  EXPECT_TRUE(b.sample.Bitmap().IsEmpty());
  ZSampleGraphLayer none;  // without a sample the bitmap is never touched
  ZRecordingDrawer d;
  none.Paint(*b.editor, d);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_EQ(none.renderCount, 0);
}

TEST(SampleGraphLayer, TheSpectrogramPaintsTheSinesBand) {
  SampleBed b;
  b.sample.sampleFlags |= ZSampleGraphLayer::kSpectrogram;
  b.Paint();
  const ZBitmap& bm = b.sample.Bitmap();
  ASSERT_EQ(bm.Width(), 201);
  int32_t opaque = 0;
  for (int32_t y = 0; y < bm.Height(); ++y)
    for (int32_t x = 0; x < bm.Width(); ++x) opaque += (bm.PixelWord(x, y) >> 24) == 0xFF;
  EXPECT_GT(opaque, 201);  // the sine's band across the columns (quiet levels stay clear)
}

TEST(SampleGraphLayer, DurationText) {
  struct Case {
    int32_t frames;
    double rate;
    const char* text;
  } cases[] = {
      {110250, 44100, "2.500"}, {20000, 8000, "2.500"}, {999, 1000, "0.999"}, {2880000, 48000, "60.000"},
      {1000, 0, ""},           {1000, -48000, ""},     {1000, std::numeric_limits<double>::quiet_NaN(), ""},
      {1000, std::numeric_limits<double>::infinity(), ""},
  };
  for (const Case& c : cases) {
    ZSampleBuffer s;
    s.SetFormat(1, 1000, c.frames, true);
    s.SetSampleRate(c.rate);
    EXPECT_EQ(ZSampleGraphLayer::DurationText(s).ToUtf8(), c.text) << c.frames << " " << c.rate;
  }
}

}  // namespace

// A host of the models alone: this program links the envelope and the signal
// generator's core and what lies below them, and no GUI library. It renders an
// envelope (its values and its thumbnail curve) and a generator's shape.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "siggen/shape_tables.h"
#include "siggen/signal_generator.h"

namespace {

// The one colour the thumbnail asks of its style.
class InkStyle final : public ZDrawerStyle {
 public:
  ZAlphaMask* GetMask(int32_t, ZPaintedControl*, uint8_t) override { return nullptr; }
  ZBitmap* GetBitmap(int32_t, ZPaintedControl*, uint8_t) override { return nullptr; }
  ZFont* GetFont(int32_t, ZPaintedControl*, uint8_t) override { return nullptr; }
  ZColor& GetColor(ZColor& out, int32_t, ZPaintedControl*, uint8_t) override { return out = ZColor(0xFF000000u); }
  ZColor& AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl*, uint8_t) override { return out = colour; }
  int32_t GetMetric(int32_t) override { return 0; }
  double GetScaleFactor() override { return 1; }
};

void MakeVee(ZEnvelope& e) {
  e.ClearPoints();
  e.AddPoint(ZEnvelopePoint(0, 1, 0));
  e.AddPoint(ZEnvelopePoint(0.5, 0, 0));
  e.AddPoint(ZEnvelopePoint(1, 1, 0));
  e.Commit();
}

TEST(ModelHost, RendersAnEnvelopeAndItsThumbnail) {
  ZEnvelope e;
  MakeVee(e);
  ZEnvelopeEvaluator eval;
  ASSERT_TRUE(e.BuildSegments(eval, true, false));
  std::vector<float> run(9);
  eval.RenderRun(run.data(), 0.0, 0.125, 9);
  EXPECT_NEAR(run[0], 1, 1e-6);
  EXPECT_NEAR(run[4], 0, 1e-6);
  EXPECT_NEAR(run[8], 1, 1e-6);
  for (int i = 0; i < 4; ++i) EXPECT_GT(run[i], run[i + 1]) << i;  // falls to the middle, then rises
  for (int i = 4; i < 8; ++i) EXPECT_LT(run[i], run[i + 1]) << i;

  // The thumbnail: each column's ink lies where the curve's value puts it.
  const int32_t w = 66, h = 34;
  ZBitmap picture(w, h);
  picture.Fill(ZColor(0xFFFFFFFFu));
  InkStyle style;
  ZStyleContext context;
  context.style = &style;
  {
    ZDrawerToZBitmap d(picture, context);
    e.DrawThumbnail(d, zmode::kCopy);
  }
  const int32_t n = w - 2;
  for (int32_t x = 1; x <= n; ++x) {
    double ink = 0, rows = 0;
    for (int32_t y = 0; y < h; ++y) {
      const double darkness = 255 - (picture.PixelWord(x, y) & 0xFF);
      ink += darkness;
      rows += darkness * y;
    }
    ASSERT_GT(ink, 0) << "no curve in column " << x;
    const double value = eval.ValueAt((x - 1) / static_cast<double>(n));
    EXPECT_NEAR(rows / ink, (h - 2) - value * (h - 2), 1.5) << "column " << x;
  }
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(picture.PixelWord(w - 1, y), 0xFFFFFFFFu) << "right edge, row " << y;
}

TEST(ModelHost, RendersAShape) {
  ZSignalGenerator g;  // the normalised sine
  const float* t = g.Table();
  const int32_t n = kShapePoints;
  for (int32_t k = 0; k < n; k += 256)
    EXPECT_NEAR(t[k], std::sin(2 * M_PI * k / n), 2e-3) << k;

  g.pendingShape.position = 13;  // the saw
  g.CommitSettings();
  g.Update();
  for (int32_t k = 0; k < n; k += 512) EXPECT_EQ(t[k], BasicShape(13)[k]) << k;
  // Normalised: the table reaches full scale, and no further.
  float peak = 0;
  for (int32_t k = 0; k < n; ++k) peak = std::max(peak, std::fabs(t[k]));
  EXPECT_NEAR(peak, 1.0f, 1e-6);
}

}  // namespace

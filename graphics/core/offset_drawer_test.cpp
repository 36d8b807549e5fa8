/*
 * Checks how ZOffsetDrawer translates and routes calls, by comparing text logs. Drawing calls go
 * through the drawer into a ZRecordingDrawer, whose log shows the coordinates that reached the
 * partner. Style queries go either to that recorder or, when the drawer has a style context, to
 * FakeStyle, which keeps a log of its own. Both logs are compared in order, so a missing, extra or
 * reordered call fails. The last test exercises defaults of the ZDrawer base without an offset
 * drawer.
 */
#include "graphics/core/offset_drawer.h"

#include <gtest/gtest.h>

#include "graphics/core/bitmap.h"
#include "graphics/core/recording_drawer_testing.h"
#include "text/two_color_source.h"

namespace {

struct FakeControl : ZPaintedControl {
  // Nonzero on purpose: a font request of -1 that yields 4 must have asked the control, since
  // without a control it yields 0.
  int32_t GetStyleFontIndex() const override { return 4; }
};

struct FakeStyle : ZDrawerStyle {
  std::vector<std::string> calls;
  double factor = 1.0;
  // An entry reads name, index, whether a control was passed, then the state byte, as in "mask 1
  // control 1".
  void Log(const char* what, int32_t i, ZPaintedControl* c, uint8_t s) {
    calls.push_back(std::string(what) + " " + std::to_string(i) + (c ? " control " : " none ") + std::to_string(s));
  }
  // The comma operator logs first and then yields null; the tests look at the log, not at the
  // returned resource.
  ZAlphaMask* GetMask(int32_t i, ZPaintedControl* c, uint8_t s) override { return Log("mask", i, c, s), nullptr; }
  ZBitmap* GetBitmap(int32_t i, ZPaintedControl* c, uint8_t s) override {
    return Log("bitmap", i, c, s), nullptr;
  }
  ZFont* GetFont(int32_t i, ZPaintedControl* c, uint8_t s) override { return Log("font", i, c, s), nullptr; }
  ZColor& GetColor(ZColor& out, int32_t i, ZPaintedControl* c, uint8_t s) override {
    Log("colour", i, c, s);
    // Opaque, with the index in the low byte, so index 9 comes back as 0xFF000009.
    out = ZColor(0xFF000000u + uint32_t(i));
    return out;
  }
  ZColor& AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl* c, uint8_t s) override {
    // Logs just the low byte in decimal: 0x12345678 gives 0x78, shown as 120. It is read before
    // out is written, because both references may name the same object.
    Log("adjust", int32_t(colour.value & 0xFF), c, s);
    out = ZColor(colour.value ^ 0xFFu);
    return out;
  }
  int32_t GetMetric(int32_t i) override { return i + 1000; }
  double GetScaleFactor() override { return factor; }
};

TEST(ZOffsetDrawerTest, MovesPositionsOnce) {
  ZRecordingDrawer rec;
  ZBitmap bitmap;
  // The log prints this label for the bitmap, so the expected strings can name it.
  rec.Label(&bitmap, "bmp");
  ZOffsetDrawer d(&rec, {10, 20});
  const ZColor red(0xFFFF0000u);
  const ZPen pen{red, 3, zmode::kAdd};
  ZPoint pts[] = {{1, 2}, {3, 4}};
  ZPointF fpts[] = {{0.5, 1.5}};
  ZTwoColorSource colours(1, 2);
  rec.Label(&colours, "colours");

  d.FillRectangle({0, 0, 4, 4}, red, zmode::kAlphaBlend);
  // Only the destination moves; (3,3) is a position inside the bitmap and must arrive unchanged.
  d.BitBlt({0, 0, 4, 4}, &bitmap, {3, 3}, 200, zmode::kCopy);
  d.BitBltByRef({0, 0, 4, 4}, &bitmap, {3, 3}, 200, zmode::kCopy);  // moved once, by the first form
  d.AlphaMaskByRef({1, 1, 2, 2}, nullptr, {5, 6}, red, zmode::kOverlay);
  // The float form stays unrounded: 0.5 + 10 arrives as 10.5.
  d.StretchBlt(ZRectF{0.5, 1.5, 10.5, 20.5}, &bitmap, {0, 0, 3, 3}, 255, zmode::kCopy);
  d.RotatedBlt({0, 0, 9, 9}, &bitmap, {0, 0, 3, 3}, 0.5f, 128, zmode::kScreen);
  d.StretchBltArc({0, 0, 9, 9}, &bitmap, {0, 0, 3, 3}, 1.0, 2.0, 128, zmode::kScreen);
  d.AlignedTextOut(nullptr, {0, 0, 9, 9}, ZString("hi"), 3, red, zmode::kAlphaBlend);
  d.LineTo({1, 1}, pen);
  d.Line({1, 1}, {2, 3}, pen);
  d.LineToF({0.25, 0.5}, pen);
  d.LineToF({0.25, 0.5}, {1.0, 2.0}, pen);
  d.LineToF();
  d.Circle({5, 5}, 3, red, zmode::kMin);
  d.FillTriangle({0, 0}, {1, 0}, {0, 1}, red, zmode::kMax);
  // The points arrive untouched and the offset carries the move: (1,1) + (10,20) = (11,21).
  d.PolyLine(pts, pen, {1, 1});
  d.FillPolygon(std::span<const ZPointF>(fpts), red, zmode::kAverage, {0, 0});
  d.PaintHorizontalGraph(fpts, 7, colours, zmode::kAlphaBlend, {2, 2});
  d.SetPixel({0, 0}, red);
  d.FillPolygon(pts, red, 0, {0, 0});  // the mode goes along as it is

  std::vector<std::string> expected = {
      "FillRectangle {10,20,14,24} FFFF0000 1",
      "BitBlt {10,20,14,24} bmp (3,3) 200 12",
      "BitBlt {10,20,14,24} bmp (3,3) 200 12",
      "AlphaMask {11,21,12,22} null (5,6) FFFF0000 13",
      "StretchBltF {10.5,21.5,20.5,40.5} bmp {0,0,3,3} 255 12",
      "RotatedBlt {10,20,19,29} bmp {0,0,3,3} 0.5 128 4",
      "StretchBltArc {10,20,19,29} bmp {0,0,3,3} 1 2 128 4",
      "AlignedTextOut null {0,0,9,9} \"hi\" 3 FFFF0000 1",
      "LineTo (11,21) pen(FFFF0000,3,15)",
      "Line (11,21) (12,23) pen(FFFF0000,3,15)",
      "LineToF (10.25,20.5) pen(FFFF0000,3,15)",
      "LineToF (10.25,20.5) (11,22) pen(FFFF0000,3,15)",
      "LineToF",
      "Circle (15,25) 3 FFFF0000 18",
      "FillTriangle (10,20) (11,20) (10,21) FFFF0000 19",
      "PolyLine [(1,2),(3,4)] pen(FFFF0000,3,15) (11,21)",
      "FillPolygonF [(0.5,1.5)] FFFF0000 17 (10,20)",
      "PaintHorizontalGraph [(0.5,1.5)] 7 colours 1 (12,22)",
      "SetPixel (10,20) FFFF0000",
      "FillPolygon [(1,2),(3,4)] FFFF0000 0 (10,20)",
  };
  EXPECT_EQ(rec.calls, expected);
}

TEST(ZOffsetDrawerTest, ClipAndSize) {
  ZRecordingDrawer rec;
  ZOffsetDrawer d(&rec, {10, 20});
  d.SetClipRect({0, 0, 9, 9});
  // The partner holds the clip in its own coordinates, so 0 + 10 and 9 + 10 give the x range 10 to
  // 19.
  EXPECT_EQ(rec.clip, (ZRect{10, 20, 19, 29}));
  EXPECT_EQ(d.GetClipRect(), (ZRect{0, 0, 9, 9}));
  rec.width = 100;
  ZOffsetDrawer w(&rec, {30, 0});
  // The partner's width less the origin: 100 - 30.
  EXPECT_EQ(w.GetWidth(), 70);
  // An override wins over the width derived from the partner.
  w.widthOverride = 12;
  w.heightOverride = 7;
  EXPECT_EQ(w.GetWidth(), 12);
  EXPECT_EQ(w.GetHeight(), 7);

  ZOffsetDrawer lonely(nullptr, {0, 0});  // no partner: primitives draw nowhere
  lonely.FillRectangle({0, 0, 1, 1}, ZColor(0xFFFFFFFFu), 1);
  EXPECT_EQ(lonely.GetWidth(), 0);
}

TEST(ZOffsetDrawerTest, StyleQueriesByForm) {
  ZRecordingDrawer rec;
  ZOffsetDrawer plain(&rec, {5, 5});  // without a context: all ten go to the partner
  ZColor out;
  plain.GetStyleMask(1);
  plain.GetStyleBitmap(2);
  plain.GetStyleFont(-1);
  plain.GetStyleColor(out, 3);
  plain.AdjustStyleColor(out, ZColor(0x11223344u));
  EXPECT_EQ(plain.GetStyleMetric(4), 8);
  plain.ScaleX(5);
  plain.ScaleY(6);
  plain.SetStyleState(3);
  // This read is logged as well, hence "GetStyleState" closes the expected list.
  EXPECT_EQ(plain.GetStyleState(), 3);
  std::vector<std::string> forwarded = {
      "GetStyleMask 1", "GetStyleBitmap 2",  "GetStyleFont -1",  "GetStyleColor 3",   "AdjustStyleColor 11223344",
      "GetStyleMetric 4", "ScaleX 5",        "ScaleY 6",         "SetStyleState 3",   "GetStyleState"};
  EXPECT_EQ(rec.calls, forwarded);

  FakeStyle style;
  FakeControl control;
  // Drops the plain drawer's entries, so the emptiness check below covers the styled drawer alone.
  rec.calls.clear();
  ZOffsetDrawer styled(&rec, {5, 5}, ZStyleContext{&style, &control, 1});
  styled.GetStyleMask(1);
  styled.GetStyleFont(-1);  // the control's own font index
  // Changes the state held in the context: earlier queries log state 1, later ones 6.
  styled.SetStyleState(6);
  EXPECT_EQ(styled.GetStyleState(), 6);
  EXPECT_EQ(styled.GetStyleColor(out, 9).value, 0xFF000009u);
  ZColor in(0x12345678u);
  EXPECT_EQ(styled.AdjustStyleColor(in, in).value, 0x12345687u);  // out may be the colour itself
  EXPECT_EQ(styled.GetStyleMetric(2), 1002);
  EXPECT_TRUE(rec.calls.empty());  // nothing reached the partner
  std::vector<std::string> asked = {"mask 1 control 1", "font 4 control 1", "colour 9 control 6",
                                    "adjust 120 control 6"};
  // The metric query is absent because GetMetric does not log.
  EXPECT_EQ(style.calls, asked);

  style.calls.clear();
  ZOffsetDrawer query(nullptr, {0, 0}, ZStyleContext{&style, nullptr, 0});  // a style-query drawer
  // With no control to ask, -1 falls back to font 0.
  query.GetStyleFont(-1);
  EXPECT_EQ(style.calls.back(), "font 0 none 0");
  struct ScaleCase {
    double factor;
    int32_t in, out;
  } scales[] = {{1.005, 10, 10}, {1.5, 10, 15}, {1.25, 10, 12}, {1.35, 10, 14}, {0.5, 3, 2}};
  for (const ScaleCase& c : scales) {
    // Set after the drawer was built, so the factor has to be read at each call. Ties go to even:
    // 12.5 gives 12, 1.5 gives 2.
    style.factor = c.factor;
    EXPECT_EQ(query.ScaleX(c.in), c.out) << c.factor;
    EXPECT_EQ(query.ScaleY(c.in), c.out) << c.factor;
  }
}

TEST(ZDrawerDefaults, FloatStretchRoundsTiesToEven) {
  struct Rounding : ZRecordingDrawer {
    using ZRecordingDrawer::StretchBlt;
    void StretchBlt(const ZRectF& d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
      // The qualified call skips virtual dispatch, which would recurse into this override. The
      // base rounds and calls the integer overload, which the recorder logs.
      ZDrawer::StretchBlt(d, s, part, o, m);  // the interface's own rounding
    }
  } rec;
  // Ties to even: 0.5 gives 0, 1.5 gives 2, 10.5 gives 10 and 20.5 gives 20.
  rec.StretchBlt(ZRectF{0.5, 1.5, 10.5, 20.5}, nullptr, {0, 0, 1, 1}, 255, zmode::kCopy);
  EXPECT_EQ(rec.Last(), "StretchBlt {0,2,10,20} null {0,0,1,1} 255 12");
  // The by-reference form ends in the plain AlphaMask with the same rectangle.
  rec.AlphaMaskByRef({1, 2, 3, 4}, nullptr, {0, 0}, ZColor(0xFF000000u), zmode::kAdd);
  EXPECT_EQ(rec.Last(), "AlphaMask {1,2,3,4} null (0,0) FF000000 15");
}

}  // namespace

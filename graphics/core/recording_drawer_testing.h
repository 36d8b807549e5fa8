// Test support: a ZDrawer that records every call with all its arguments as one
// line of text, and answers the size, clip and style queries from fields the test
// sets. Pointers are shown by the labels given to them ("null" or "?" otherwise).
//
//   ZRecordingDrawer rec;
//   rec.Label(&bitmap, "src");
//   ZOffsetDrawer d(&rec, {10, 20});
//   d.BitBlt({0, 0, 4, 4}, &bitmap, {3, 3}, 255, zmode::kCopy);
//   EXPECT_EQ(rec.calls.back(), "BitBlt {10,20,14,24} src (3,3) 255 12");
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "graphics/core/drawer.h"

// Each override writes its line before it does anything else, and the drawing calls do nothing
// more. Queries are recorded too, so a wrapper that asks for the clip or a metric on its way to a
// drawing call leaves extra lines ahead of it. Only SetStyleState and SetClipRect change what
// later queries answer.
class ZRecordingDrawer : public ZDrawer {
 public:
  // In call order. The class only appends, so a test that checks several steps clears it between
  // them itself.
  std::vector<std::string> calls;
  int32_t width = 100;
  int32_t height = 80;
  // Right and bottom are inclusive: 0 to 99 covers the 100 pixels of `width`. The fields are
  // independent, so a test that changes the size must also set the clip if the two should agree.
  ZRect clip{0, 0, 99, 79};
  uint8_t state = 0;
  ZColor styleColour{0xFF123456u};

  // Must run before the call to be checked, because the text is built while recording. A second
  // label for the same address replaces the first.
  void Label(const void* p, const std::string& name) { labels_[p] = name; }
  // Gives an empty string when nothing was recorded, where back() on an empty vector would be
  // undefined.
  std::string Last() const { return calls.empty() ? std::string() : calls.back(); }

  // The comma operator runs Note first and then yields the field as the result.
  int32_t GetWidth() override { return Note("GetWidth"), width; }
  int32_t GetHeight() override { return Note("GetHeight"), height; }
  // Style masks, bitmaps and fonts are null for each index, so code under test that uses them has
  // to cope with that.
  ZAlphaMask* GetStyleMask(int32_t i) override { return Note("GetStyleMask " + N(i)), nullptr; }
  ZBitmap* GetStyleBitmap(int32_t i) override { return Note("GetStyleBitmap " + N(i)), nullptr; }
  ZFont* GetStyleFont(int32_t i) override { return Note("GetStyleFont " + N(i)), nullptr; }
  // The result refers to the caller's own `out`, so both ways of reading the colour agree. The
  // index is recorded but doesn't affect the answer.
  ZColor& GetStyleColor(ZColor& out, int32_t i) override {
    Note("GetStyleColor " + N(i));
    out = styleColour;
    return out;
  }
  ZColor& AdjustStyleColor(ZColor& out, const ZColor& c) override {
    Note("AdjustStyleColor " + C(c));
    out = c;
    return out;
  }
  // Doubling makes the answer depend on the index: metric 7 gives 14, so a test can see which
  // metric ended up in a coordinate.
  int32_t GetStyleMetric(int32_t i) override { return Note("GetStyleMetric " + N(i)), i * 2; }
  // Scaling returns the length unchanged, which keeps expected coordinates equal to the ones
  // passed in.
  int32_t ScaleX(int32_t l) override { return Note("ScaleX " + N(l)), l; }
  int32_t ScaleY(int32_t l) override { return Note("ScaleY " + N(l)), l; }
  uint8_t GetStyleState() override { return Note("GetStyleState"), state; }
  void SetStyleState(uint8_t s) override {
    Note("SetStyleState " + N(s));
    state = s;
  }
  ZRect GetClipRect() override { return Note("GetClipRect"), clip; }
  // Stored as given, with no cut to the image size or to the previous clip.
  void SetClipRect(const ZRect& r) override {
    Note("SetClipRect " + R(r));
    clip = r;
  }

  using ZDrawer::StretchBlt;
  void PatBlt(ZRect d, ZBitmap* p, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    Note("PatBlt " + R(d) + " " + P(p) + " " + R(part) + " " + N(o) + " " + N(m));
  }
  void BitBlt(ZRect d, ZBitmap* s, ZPoint at, uint8_t o, ZDrawingMode m) override {
    Note("BitBlt " + R(d) + " " + P(s) + " " + Pt(at) + " " + N(o) + " " + N(m));
  }
  void AlphaMask(ZRect d, ZAlphaMask* mask, ZPoint at, const ZColor& c, ZDrawingMode m) override {
    Note("AlphaMask " + R(d) + " " + P(mask) + " " + Pt(at) + " " + C(c) + " " + N(m));
  }
  void StretchBlt(ZRect d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    Note("StretchBlt " + R(d) + " " + P(s) + " " + R(part) + " " + N(o) + " " + N(m));
  }
  // Recorded as "StretchBltF", so the text shows which overload was reached. The numbers alone
  // wouldn't tell, since a float of 10 also prints as "10".
  void StretchBlt(const ZRectF& d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    Note("StretchBltF " + RF(d) + " " + P(s) + " " + R(part) + " " + N(o) + " " + N(m));
  }
  void StretchBltH(ZRect d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    Note("StretchBltH " + R(d) + " " + P(s) + " " + R(part) + " " + N(o) + " " + N(m));
  }
  void StretchBltV(ZRect d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    Note("StretchBltV " + R(d) + " " + P(s) + " " + R(part) + " " + N(o) + " " + N(m));
  }
  void RotatedBlt(ZRect d, ZBitmap* s, const ZRect& part, float a, uint8_t o, ZDrawingMode m) override {
    Note("RotatedBlt " + R(d) + " " + P(s) + " " + R(part) + " " + F(a) + " " + N(o) + " " + N(m));
  }
  void StretchBltArc(ZRect d, ZBitmap* s, const ZRect& part, double a1, double a2, uint8_t o,
                     ZDrawingMode m) override {
    Note("StretchBltArc " + R(d) + " " + P(s) + " " + R(part) + " " + F(a1) + " " + F(a2) + " " + N(o) + " " +
         N(m));
  }
  // The text is put between quotes as UTF-8 without escaping, so a quote inside it appears as it
  // is.
  void AlignedTextOut(ZFont* f, const ZRect& r, const ZString& t, uint8_t fl, const ZColor& c,
                      ZDrawingMode m) override {
    Note("AlignedTextOut " + P(f) + " " + R(r) + " \"" + t.ToUtf8() + "\" " + N(fl) + " " + C(c) + " " + N(m));
  }
  void LineTo(const ZPoint& p, const ZPen& pen) override { Note("LineTo " + Pt(p) + " " + Pen(pen)); }
  void Line(const ZPoint& a, const ZPoint& b, const ZPen& pen) override {
    Note("Line " + Pt(a) + " " + Pt(b) + " " + Pen(pen));
  }
  void LineToF(const ZPointF& p, const ZPen& pen) override { Note("LineToF " + PtF(p) + " " + Pen(pen)); }
  void LineToF(const ZPointF& a, const ZPointF& b, const ZPen& pen) override {
    Note("LineToF " + PtF(a) + " " + PtF(b) + " " + Pen(pen));
  }
  // The overloads share one name and differ by their points: none here, one or two above.
  void LineToF() override { Note("LineToF"); }
  void Rectangle(ZRect r, const ZColor& c, ZDrawingMode m) override {
    Note("Rectangle " + R(r) + " " + C(c) + " " + N(m));
  }
  void FillRectangle(ZRect r, const ZColor& c, ZDrawingMode m) override {
    Note("FillRectangle " + R(r) + " " + C(c) + " " + N(m));
  }
  void FillRectangleGradient(ZRect r, const ZColor& a, const ZColor& b, int32_t dir, ZDrawingMode m) override {
    Note("FillRectangleGradient " + R(r) + " " + C(a) + " " + C(b) + " " + N(dir) + " " + N(m));
  }
  // `r` is a mutable reference, but the recorder leaves it alone; the caller finds its rectangle
  // unchanged afterwards.
  void RoundRectangle(ZRect& r, int32_t radius, const ZColor& c, ZDrawingMode m) override {
    Note("RoundRectangle " + R(r) + " " + N(radius) + " " + C(c) + " " + N(m));
  }
  void FillRoundRectangle(ZRect& r, int32_t radius, const ZColor& c, ZDrawingMode m) override {
    Note("FillRoundRectangle " + R(r) + " " + N(radius) + " " + C(c) + " " + N(m));
  }
  void Circle(ZPoint p, int32_t radius, const ZColor& c, ZDrawingMode m) override {
    Note("Circle " + Pt(p) + " " + N(radius) + " " + C(c) + " " + N(m));
  }
  void FillCircle(ZPoint p, int32_t radius, const ZColor& c, ZDrawingMode m) override {
    Note("FillCircle " + Pt(p) + " " + N(radius) + " " + C(c) + " " + N(m));
  }
  void FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& k, ZDrawingMode m) override {
    Note("FillTriangle " + Pt(a) + " " + Pt(b) + " " + Pt(c) + " " + C(k) + " " + N(m));
  }
  // The points are turned into text during the call, so the caller's array may go away afterwards.
  // The offset is listed separately and not added to them.
  void PolyLine(std::span<const ZPoint> pts, const ZPen& pen, const ZPoint& off) override {
    Note("PolyLine " + List(pts) + " " + Pen(pen) + " " + Pt(off));
  }
  void PolyLineF(std::span<const ZPointF> pts, const ZPen& pen, const ZPoint& off) override {
    Note("PolyLineF " + List(pts) + " " + Pen(pen) + " " + Pt(off));
  }
  void FillPolygon(std::span<const ZPoint> pts, const ZColor& c, ZDrawingMode m, const ZPoint& off) override {
    Note("FillPolygon " + List(pts) + " " + C(c) + " " + N(m) + " " + Pt(off));
  }
  // The suffix F separates this from the integer overload even for an empty span, which prints as
  // "[]" in both.
  void FillPolygon(std::span<const ZPointF> pts, const ZColor& c, ZDrawingMode m, const ZPoint& off) override {
    Note("FillPolygonF " + List(pts) + " " + C(c) + " " + N(m) + " " + Pt(off));
  }
  void PaintHorizontalPolyLine(std::span<const ZPointF> pts, const ZPen& pen, const ZPoint& off) override {
    Note("PaintHorizontalPolyLine " + List(pts) + " " + Pen(pen) + " " + Pt(off));
  }
  // The colour source appears only by its label; its colours are not read. The label must be set
  // on the address of the ZTwoColorSource part, which can differ from that of the whole object
  // under multiple inheritance.
  void PaintHorizontalGraph(std::span<const ZPointF> pts, int32_t base, ZTwoColorSource& src, ZDrawingMode m,
                            const ZPoint& off) override {
    Note("PaintHorizontalGraph " + List(pts) + " " + N(base) + " " + P(&src) + " " + N(m) + " " + Pt(off));
  }
  void PaintHorizontalIntervalGraph(std::span<const ZPointF> a, std::span<const ZPointF> b, const ZColor& c,
                                    ZDrawingMode m, const ZPoint& off) override {
    Note("PaintHorizontalIntervalGraph " + List(a) + " " + List(b) + " " + C(c) + " " + N(m) + " " + Pt(off));
  }
  void SetPixel(const ZPoint& p, const ZColor& c) override { Note("SetPixel " + Pt(p) + " " + C(c)); }

 private:
  void Note(const std::string& s) { calls.push_back(s); }
  // Widening to 64 bits makes a uint8_t such as an opacity print as the number "255" and not as a
  // character.
  static std::string N(int64_t v) { return std::to_string(v); }
  // Six significant digits without trailing zeros: 0.5 gives "0.5" and 1234567 gives
  // "1.23457e+06". Values that differ only beyond that produce the same text, so a test can't tell
  // them apart.
  static std::string F(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }
  // Edges, not sizes: the third and fourth numbers are right and bottom.
  static std::string R(const ZRect& r) {
    return "{" + N(r.left) + "," + N(r.top) + "," + N(r.right) + "," + N(r.bottom) + "}";
  }
  static std::string RF(const ZRectF& r) {
    return "{" + F(r.left) + "," + F(r.top) + "," + F(r.right) + "," + F(r.bottom) + "}";
  }
  static std::string Pt(const ZPoint& p) { return "(" + N(p.x) + "," + N(p.y) + ")"; }
  static std::string PtF(const ZPointF& p) { return "(" + F(p.x) + "," + F(p.y) + ")"; }
  // Eight hex digits with alpha first and leading zeros kept, so 0x00102030 prints as "00102030".
  static std::string C(const ZColor& c) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", c.value);
    return b;
  }
  static std::string Pen(const ZPen& p) { return "pen(" + C(p.colour) + "," + N(p.width) + "," + N(p.mode) + ")"; }
  // T is deduced only from an actual span; a vector passed directly wouldn't match. Two points
  // print as "[(1,2),(3,4)]".
  template <class T>
  static std::string List(std::span<const T> pts) {
    std::string s = "[";
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i) s += ",";
      // Decided at compile time, because the branch for the other point type need not compile for
      // this one.
      if constexpr (std::is_same_v<T, ZPoint>)
        s += Pt(pts[i]);
      else
        s += PtF(pts[i]);
    }
    return s + "]";
  }
  // Null is tested before the lookup, so a label given to a null pointer never shows. find is used
  // because operator[] would insert an entry and isn't available in a const method.
  std::string P(const void* p) const {
    if (!p) return "null";
    auto it = labels_.find(p);
    return it == labels_.end() ? "?" : it->second;
  }

  // Addresses only, neither owned nor followed. If a labelled object dies and another takes its
  // place in memory, the new one shows the old label.
  std::map<const void*, std::string> labels_;
};

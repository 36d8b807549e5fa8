#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "data/data_item.h"
#include "envelope/envelope.h"
#include "io/memory_stream.h"
#include "presets/presets_file.h"

namespace {

const ZString kPoint("Point");

void ReadXml(ZDataItem& item, const char* xml) {
  ZMemoryStream in;
  in.Attach(xml, static_cast<int64_t>(std::strlen(xml)));
  item.ReadXml(in, false);
}

std::string Attr(const ZDataItem& item, const char* key) {
  const ZVariant* v = item.FindAttribute(ZHashedKey(ZString(key)));
  return v ? v->AsString().ToUtf8() : "<none>";
}

ZEnvelopePoint ReadPoint(const char* xml) {
  ZDataItem item;
  ReadXml(item, xml);
  ZEnvelopePoint p(0.5, 0.5, 0.5);
  p.Serialize(0, item);
  return p;
}

TEST(EnvelopeSerialize, StraightLinesAreOneCode) {
  struct Case {
    double y0, y1;
    const char* code;
  };
  const Case cases[] = {{0, 1, "8"}, {0.5, 0.5, "5"}, {1, 0, "2"}, {0.3, 1, "<none>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y0);
    ZEnvelope e;
    e.ResetToLine(c.y0, c.y1);
    ZDataItem item("Envelope");
    e.SerializePreset(kSerializeWrite, item, true);
    EXPECT_EQ(Attr(item, "ENVPRESET"), c.code);
    EXPECT_EQ(Attr(item, "Assignable"), "<none>");
    EXPECT_EQ(item.SubItemCount(), std::string(c.code) == "<none>" ? 2 : 0);
    if (std::string(c.code) != "<none>") {
      EXPECT_EQ(item.Attributes().Count(), 1);
    }

    ZEnvelope back;
    back.AddPoint(ZEnvelopePoint(0.3, 0.3, 0));
    back.SerializePreset(0, item, true);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Point(0).x, 0);
    EXPECT_EQ(back.Point(0).y, c.y0);
    EXPECT_EQ(back.Point(1).y, c.y1);
    EXPECT_EQ(back.Point(1).x, 1);
    EXPECT_TRUE(back.Point(0).flags & kPointFixedX);
  }
  // A reader takes 3 in either field as the middle.
  ZDataItem item;
  ReadXml(item, "<E ENVPRESET=\"15\"/>");
  ZEnvelope e;
  e.minY = -1;
  e.SerializePreset(0, item, true);
  EXPECT_EQ(e.Point(0).y, 0);
  EXPECT_EQ(e.Point(1).y, 0);
}

TEST(EnvelopeSerialize, PointAttributesLeaveDefaultsOut) {
  struct Case {
    double c;
    int32_t type;
    const char *cText, *typeText;
  };
  const Case cases[] = {{0.5, kCurveMode3, "0.5", "<none>"},
                        {0, kCurveMode3, "<none>", "Mode 3"},
                        {0, kCurveMode2, "<none>", "<none>"},
                        {0.5, kCurveMode2, "0.5", "Mode 2"},
                        {-0.25, kCurveSines, "-0.25", "Sines"}};
  for (const Case& c : cases) {
    ZEnvelopePoint p(0, 0.25, c.c);
    p.type = c.type;
    ZDataItem item;
    p.Serialize(kSerializeWrite, item);
    EXPECT_EQ(Attr(item, "c"), c.cText);
    EXPECT_EQ(Attr(item, "Type"), c.typeText);
    EXPECT_EQ(Attr(item, "x"), "<none>");
    EXPECT_EQ(Attr(item, "FlagsB"), "-116");  // 0x8C as a signed byte
    ZEnvelopePoint back(1, 1, 1);
    back.Serialize(0, item);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.c, c.c);
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.flags, 0x8Cu);
  }
}

TEST(EnvelopeSerialize, OlderFlagKeysAndNames) {
  struct Case {
    const char* xml;
    uint32_t flags;
    int32_t type;
    double c;
  };
  const Case cases[] = {
      {"<P Flags=\"12\"/>", 0x8C, kCurveMode2, 0},
      {"<P fixed=\"1\"/>", 0x0D, kCurveMode2, 0},
      {"<P/>", 0x0C, kCurveMode2, 0},
      {"<P FlagsB=\"3\" Flags=\"0\"/>", 0x03, kCurveMode2, 0},
      {"<P Type=\"sines\" c=\"1.7\"/>", 0x0C, kCurveSines, 1},
      {"<P Type=\"Wobble\" c=\"0.5\"/>", 0x0C, kCurveMode2, 0.5},
      {"<P c=\"-0,5\"/>", 0x0C, kCurveMode3, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ZEnvelopePoint p = ReadPoint(c.xml);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.c, c.c);
    EXPECT_EQ(p.smoothingType, 0);
  }
  EXPECT_EQ(ReadPoint("<P SmoothingType=\"mode 2\"/>").smoothingType, 1);
  EXPECT_EQ(ReadPoint("<P SmoothingType=\"Faster\"/>").smoothingType, 0);
}

TEST(EnvelopeSerialize, LockSidesAndHostileNumbers) {
  ZEnvelopePoint p(0.5, 0.5, 0);
  p.smoothX1 = 0.3;
  p.smoothX2 = 0.9;
  ZDataItem item;
  p.Serialize(kSerializeWrite, item);
  EXPECT_EQ(Attr(item, "SmoothX2"), "<none>");
  ZEnvelopePoint back(0, 0, 0);
  back.Serialize(0, item);
  EXPECT_EQ(back.smoothX2, 0.3);

  // Not finite: the default; smoothing held to 0..1.
  ZDataItem bad;
  const double inf = std::numeric_limits<double>::infinity();
  bad.SetAttribute(ZHashedKey(ZString("x")), ZVariant(std::nan("")));
  bad.SetAttribute(ZHashedKey(ZString("y")), ZVariant(inf));
  bad.SetAttribute(ZHashedKey(ZString("c")), ZVariant(-inf));
  bad.SetAttribute(ZHashedKey(ZString("cx")), ZVariant(std::nan("")));
  bad.SetAttribute(ZHashedKey(ZString("FlagsB")), ZVariant(int32_t(0)));
  bad.SetAttribute(ZHashedKey(ZString("SmoothX1")), ZVariant(7.5));
  bad.SetAttribute(ZHashedKey(ZString("SmoothX2")), ZVariant(-2.0));
  ZEnvelopePoint q(1, 1, 1);
  q.Serialize(0, bad);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
  EXPECT_EQ(q.c, 0);
  EXPECT_EQ(q.cx, 0);
  EXPECT_EQ(q.smoothX1, 1);
  EXPECT_EQ(q.smoothX2, 0);
}

TEST(EnvelopeSerialize, FullFormRoundTripsThroughXml) {
  ZEnvelope e;
  e.drawingMode = kEnvelopeDrawing;
  e.snapToGridY = 1;
  e.gridDivisionsX = 8;
  e.showPoints = 0;
  e.assignable = 0;
  for (int32_t i = 0; i < 6; ++i) {
    ZEnvelopePoint p(i / 5.0, (i * 37 % 11) / 10.0, (i - 2) * 0.3);
    p.type = i * 2 % 13;
    p.cx = 0.1 * i;
    p.smoothX1 = 0.05 * i;
    p.smoothX2 = 0.5;
    p.smoothingType = i % 2;
    p.flags = (i % 2) ? kPointDefaultFlags : kPointProportional | kPointFixedY;
    e.AddPoint(p);
  }
  e.Commit();
  ZDataItem item("Envelope");
  e.SerializePreset(kSerializeWrite, item, true);
  ZMemoryStream text;
  item.WriteXml(text, false, false);
  text.Seek(0, 0);
  ZDataItem read;
  read.ReadXml(text, false);
  ZEnvelope back;
  back.SerializePreset(0, read, true);
  EXPECT_EQ(back.drawingMode, kEnvelopeDrawing);
  EXPECT_EQ(back.snapToGridY, 1);
  EXPECT_EQ(back.gridDivisionsX, 8);
  EXPECT_EQ(back.showPoints, 0);
  EXPECT_EQ(back.assignable, 0);
  ASSERT_EQ(back.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    const ZEnvelopePoint &a = e.Point(i), &b = back.Point(i);
    EXPECT_DOUBLE_EQ(b.x, a.x);
    EXPECT_DOUBLE_EQ(b.y, a.y);
    EXPECT_DOUBLE_EQ(b.c, a.c);
    EXPECT_DOUBLE_EQ(b.cx, a.cx);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.smoothingType, a.smoothingType);
    EXPECT_DOUBLE_EQ(b.smoothX1, a.smoothX1);
    EXPECT_DOUBLE_EQ(b.smoothX2, (a.flags & kPointLockSides) ? a.smoothX1 : a.smoothX2);
  }
}

TEST(EnvelopeSerialize, ModesAndBells) {
  ZEnvelope e;
  e.drawingMode = kEnvelopeBells;
  e.AddPoint(ZEnvelopePoint(0, 0.2, 0));
  e.AddPoint(ZEnvelopePoint(1, 0.9, 0));
  ZDataItem item;
  e.SerializePreset(kSerializeWrite, item, true);
  EXPECT_EQ(Attr(item, "Mode"), "Bells");
  EXPECT_EQ(e.drawingMode, kEnvelopeNormal);

  const struct {
    const char* xml;
    uint32_t options;
    int32_t mode;
  } cases[] = {
      {"<E Mode=\"bells\"/>", kEnvelopeAllowBells, kEnvelopeBells},
      {"<E Mode=\"Bells\"/>", 0, kEnvelopeNormal},
      {"<E Mode=\"Drawing\" DrawingMode=\"0\"/>", 0, kEnvelopeNormal},
      {"<E DrawingMode=\"1\"/>", 0, kEnvelopeDrawing},
      {"<E Mode=\"\"/>", 0, kEnvelopeNormal},
  };
  for (const auto& c : cases) {
    ZDataItem in;
    ReadXml(in, c.xml);
    ZEnvelope r;
    r.options |= c.options;
    r.SerializePreset(0, in, true);
    EXPECT_EQ(r.drawingMode, c.mode) << c.xml;
  }
}

TEST(EnvelopeSerialize, RepeatedPointsMergeUnlessTheirFixedBitsDiffer) {
  const struct {
    const char* xml;
    int32_t count;
  } cases[] = {
      {"<E><Point x=\"0.5\" y=\"0.5\" FlagsB=\"12\"/><Point x=\"0.5\" y=\"0.5\" FlagsB=\"12\"/></E>", 1},
      {"<E><Point x=\"0.5\" y=\"0.5\" FlagsB=\"12\"/><Point x=\"0.5\" y=\"0.5\" FlagsB=\"14\"/></E>", 2},
      {"<E><Point x=\"0.5\" y=\"0.5\"/><Point x=\"0.5\" y=\"0.5\"/><Point x=\"0.5\" y=\"0.5\"/>"
       "<Point x=\"0.7\" y=\"0.5\"/></E>",
       2},
  };
  for (const auto& c : cases) {
    ZDataItem in;
    ReadXml(in, c.xml);
    ZEnvelope e;
    int32_t before = e.changeCounter;
    e.SerializePreset(0, in, true);
    EXPECT_EQ(e.Count(), c.count) << c.xml;
    EXPECT_NE(e.changeCounter, before);
  }
  // With UseFixedPoints the repeats stay.
  ZDataItem in;
  ReadXml(in, cases[0].xml);
  ZEnvelope e;
  e.options |= kEnvelopeUseFixedPoints;
  e.SerializePreset(0, in, true);
  EXPECT_EQ(e.Count(), 2);
}

TEST(EnvelopeSerialize, LoadedPresetsAreRescaledIntoTheRanges) {
  const struct {
    const char* xml;
    bool marked;
    double x, y;
  } cases[] = {
      {"<E MinX=\"0\" MaxX=\"10\" MinY=\"-1\" MaxY=\"1\"><Point x=\"5\" y=\"0.5\"/></E>", true, 0.5, 0.75},
      {"<E MinX=\"0\" MaxX=\"10\" MinY=\"-1\" MaxY=\"1\"><Point x=\"5\" y=\"0.5\"/></E>", false, 1, 0.5},
      // An empty or endless stored axis is left as it is (then clamped).
      {"<E MinX=\"3\" MaxX=\"3\" MinY=\"0\" MaxY=\"1e400\"><Point x=\"0.25\" y=\"0.5\"/></E>", true, 0.25, 0.5},
      {"<E MinX=\"0.5\" MaxX=\"0.25\"><Point x=\"0.25\" y=\"0.5\"/></E>", true, 0.25, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    ZDataItem root;
    ReadXml(root, c.xml);
    if (c.marked) root.flags |= kPresetTreeFlag;
    ZEnvelope e;
    e.SerializePreset(0, root, true);
    ASSERT_EQ(e.Count(), 1);
    EXPECT_DOUBLE_EQ(e.Point(0).x, c.x);
    EXPECT_DOUBLE_EQ(e.Point(0).y, c.y);
  }
  // The mark is read on the root of the item's tree.
  ZDataItem root;
  ReadXml(root, "<Preset><E MaxX=\"2\"><Point x=\"1\" y=\"0.5\"/></E></Preset>");
  root.flags |= kPresetTreeFlag;
  ZEnvelope e;
  e.SerializePreset(0, *root.FindSubItem(ZString("E")), true);
  EXPECT_DOUBLE_EQ(e.Point(0).x, 0.5);
}

TEST(EnvelopeSerialize, PointListsAppendOrReplace) {
  ZEnvelope e;
  e.AddPoint(ZEnvelopePoint(0.1, 0.1, 0));
  e.AddPoint(ZEnvelopePoint(0.9, 0.2, 0));
  ZDataItem item;
  item.AddSubItem(ZString("Other"));
  e.SerializePoints(kSerializeWrite, item, kPoint, false);
  EXPECT_EQ(item.SubItemCount(), 3);
  EXPECT_EQ(item.LastSubItem()->Name().ToUtf8(), "Point");
  ZEnvelope r;
  r.AddPoint(ZEnvelopePoint(0.5, 0.5, 0));
  r.SerializePoints(0, item, kPoint, false);
  EXPECT_EQ(r.Count(), 3);
  r.SerializePoints(0, item, kPoint, true);
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.Point(1).x, 0.9);
}

}  // namespace

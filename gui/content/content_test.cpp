/*
 * Checks content objects on their own and, through a recording drawer, how they are measured and
 * painted. The ContentObject tests cover sharing, callbacks, clearing and the reading of a
 * definition node. The ContentPaint fixture joins test fonts, a page style and the drawer, so that
 * a painting becomes text which a test searches for exact rectangles. Recorded calls pile up, so a
 * test that compares the whole record or expects an empty one clears it first. Rectangles have
 * inclusive edges throughout: a width of 100 from 10 ends at 109.
 */
#include "gui/content/content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/offset_drawer.h"
#include "gui/content/rich_text_testing.h"
#include "tests/support/isolated_folders.h"

namespace {

// Counts its live copies; paints by recording a rectangle.
struct CountingPaint : ZContentPaintCallback {
  // Shared by a paint and its clones, so the counter must outlive them; the tests declare it
  // before the content.
  int* live;
  explicit CountingPaint(int* l) : live(l) { ++*live; }
  ~CountingPaint() override { --*live; }
  // Goes through the counting constructor. The implicit copy constructor would copy the pointer
  // without counting, and the destructor would then count down once too often.
  ZContentPart* Clone() const override { return new CountingPaint(live); }
  void Paint(const ZContentRef&, ZDrawer& d, const ZRect& r, uint8_t) override {
    d.FillRectangle(r, ZColor(0xFF00FF00u), zmode::kAlphaBlend);
  }
};

void TextCallback(ZString& out, const ZContentRef&) { out = ZString("from callback"); }

TEST(ContentObject, SharedContentIsCopiedOnWriteAndReleasedOnce) {
  int live = 0;
  {
    ZContentRef a;
    // The content takes over the paint: nothing here deletes it, yet the count must be back at 0
    // after the block.
    a.MakeWritable().SetPaintCallback(new CountingPaint(&live));
    ZContentRef b = a;
    EXPECT_EQ(a.RefCount(), 2);
    b.SetText(ZString("mine"));
    EXPECT_EQ(live, 2);  // b writes a copy, with its own callback
    EXPECT_TRUE(a.Get()->Text().IsEmpty());
    // b has moved to its own copy, so a is the one holder left of the first content.
    EXPECT_EQ(a.RefCount(), 1);
    // Frees the first content together with its paint, which takes the count from 2 to 1.
    a.Release();
    EXPECT_EQ(live, 1);
    ZContentRef c = b;
    // Drops only c's share. b still holds the content, so its paint has to survive.
    c = ZContentRef();
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);

  // A text callback stays through ZContentRef::SetText; ZContent::SetText drops it.
  ZContentRef r;
  r.MakeWritable().textCallback = TextCallback;
  r.SetText(ZString("stored"));
  // The callback's answer wins over the stored text, which stays readable through Get().
  EXPECT_EQ(r.GetText().ToUtf8(), "from callback");
  EXPECT_EQ(r.Get()->Text().ToUtf8(), "stored");
  r.MakeWritable().SetText(ZString("plain"));
  EXPECT_EQ(r.GetText().ToUtf8(), "plain");

  // Clear keeps the explicit colour, the border values (no longer in use) and the
  // alignment.
  ZContent content;
  content.SetBorders(5, 6);
  content.textColour = 0xFF102030u;
  // Differs from the 5 that the definition test expects without an alignment, so a reset to that
  // value would show.
  content.definitionAlignment = 0;
  content.SetStdIcon(3);
  content.Clear();
  EXPECT_EQ(content.flags, 0);
  EXPECT_EQ(content.borderX, 5);
  EXPECT_EQ(content.textColour, 0xFF102030u);
  EXPECT_EQ(content.definitionAlignment, 0);
  EXPECT_EQ(content.Icon(), ZContent::kBitmapIcon);
}

TEST(ContentObject, ReadsTheDefinitionNode) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> attributes;
    uint16_t flags;
    // Without their attributes the font stays -1 and the alignment 5, but an unknown name gives 0
    // for both. An unknown icon also counts as given: it sets icon 0 and still beats the bitmap
    // beside it. "Right,Bottom" is 2 + 4 * 2 = 10.
    int32_t iconKind, iconIndex, font, alignment;
  } cases[] = {
      {{{"stml", "<b>x"}, {"text", "t"}, {"icon", "help"}}, ZContent::kRichText, 0, 0, -1, 5},
      {{{"text", "t"}, {"icon", " \thelp "}}, ZContent::kTextSet | ZContent::kIconSet, 2, 30, -1, 5},
      {{{"icon", "nosuchicon"}, {"bitmap", "question"}}, ZContent::kIconSet, 2, 0, -1, 5},
      {{{"bitmap", "question"}}, ZContent::kIconSet, 3, 3, -1, 5},
      {{{"bitmap", "zzz"}, {"font", "Large2"}, {"alignment", "Right,Bottom"}}, ZContent::kIconSet, 3, 0, 5, 10},
      {{{"font", "nosuch"}, {"alignment", "bogus"}}, 0, 0, 0, 0, 0},
      {{{"borderx", "7"}, {"spacebetweentextandbitmap", "9"}}, ZContent::kOwnBorderX, 0, 0, -1, 5},
  };
  for (const Case& c : cases) {
    ZDataItem node;
    for (auto& [k, v] : c.attributes) node.SetAttribute(ZHashedKey(k), ZVariant(v));
    ZContent content;
    ReadContentDefinition(content, node);
    // Labels a failure with the case's first attribute, so a case needs at least one.
    const std::string what = c.attributes[0].first;
    EXPECT_EQ(content.flags, c.flags) << what;
    EXPECT_EQ(content.Icon(), c.iconKind) << what;
    EXPECT_EQ(content.StdIcon(), c.iconIndex) << what;
    EXPECT_EQ(content.fontIndex, c.font) << what;
    EXPECT_EQ(content.definitionAlignment, c.alignment) << what;
  }
  // The table has no columns for these two values. Its last case shows that only the border raises
  // a flag, not the spacing.
  ZDataItem node;
  node.SetAttribute(ZHashedKey("borderx"), ZVariant("7"));
  node.SetAttribute(ZHashedKey("spacebetweentextandbitmap"), ZVariant("9"));
  ZContent content;
  ReadContentDefinition(content, node);
  EXPECT_EQ(content.borderX, 7);
  EXPECT_EQ(content.spacing, 9);
}

class ContentPaint : public ::testing::Test {
 protected:
  kvtest::IsolatedFolders folders;
  // Built from the folder above, so it has to be declared after it, and before the page whose
  // style uses the fonts.
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;  // metrics: x space 4, y space 2, x border 3, y border 2
  ZStyledRecordingDrawer rec;
  void SetUp() override {
    rec.style = &page.style;
    rec.width = 200;
    rec.height = 100;
    rec.clip = {0, 0, 199, 99};
  }
  ZContentRef Text(const char* text, uint8_t flags = 0x10) {
    ZContentRef r;
    ZContentRef::FromText(r, ZString(text), flags);
    return r;
  }
};

TEST_F(ContentPaint, MeasuresByPrecedence) {
  const ZContentRef empty = [] {
    ZContentRef r;
    r.MakeWritable();
    return r;
  }();
  // Nothing to show gives width 0 without the x borders, but the height keeps both y borders: 2 *
  // 2 = 4.
  EXPECT_EQ(GetContentSize(empty, rec), (ZPoint{0, 4}));

  // " # " measures and paints as one blank.
  EXPECT_EQ(GetContentSize(Text("a # b"), rec), GetContentSize(Text("a b"), rec));
  PaintContent(Text("a # b"), rec, {0, 0, 99, 19});
  EXPECT_NE(rec.Drawn().find("\"a b\""), std::string::npos) << rec.Drawn();

  // A paint callback measures 0 everywhere, and 2 * by high in its size.
  int live = 0;
  ZContentRef custom;
  custom.MakeWritable().SetPaintCallback(new CountingPaint(&live));
  EXPECT_EQ(GetContentHeightForWidth(custom, rec, 100, nullptr), 0);
  EXPECT_EQ(GetContentWidthForHeight(custom, rec, 100), 0);
  EXPECT_EQ(GetContentMinimalWidth(custom, rec), 0);
  EXPECT_EQ(GetContentMinimalHeight(custom, rec), 0);
  EXPECT_EQ(GetContentSize(custom, rec), (ZPoint{0, 4}));
  EXPECT_FALSE(IsContentWrappable(custom));

  // An icon below a one-line text: the same height from the size and at any width
  // wider than the text.
  ZContentRef below = Text("Level");
  below.MakeWritable().SetStdIcon(5);
  below.MakeWritable().iconPosition = 2;
  const ZPoint size = GetContentSize(below, rec);
  const int32_t line = page.style.GetFont(0, nullptr, 0)->face->lineHeight;
  // Text line, 12 for the icon, 2 for the y space and 4 for two y borders: a line height of 14
  // would give 32.
  EXPECT_EQ(size.y, line + 12 + 2 + 4);
  for (int32_t w : {size.x, size.x + 50, 1000}) EXPECT_EQ(GetContentHeightForWidth(below, rec, w, nullptr), size.y);

  // Rich text outranks the text and icon set after it.
  ZContentRef rich;
  SetRichText(rich.MakeWritable(), ZString("<b>Bold words"));
  rich.MakeWritable().SetStdIcon(3);
  EXPECT_TRUE(IsContentWrappable(rich));
  // The two x borders alone make 6, so more than that proves the words were measured.
  EXPECT_GT(GetContentSize(rich, rec).x, 2 * 3);
  rec.calls.clear();
  PaintContent(rich, rec, {0, 0, 199, 19});
  EXPECT_EQ(rec.Drawn().find("AlphaMask {"), 0u) << rec.Drawn();  // glyphs only, no icon
}

// A bitmap with a pixel scale measures and paints at its size scaled by the style,
// divided by that scale, from all its pixels; one without keeps its pixel size.
TEST_F(ContentPaint, APixelScaledBitmapTakesItsLogicalSize) {
  // Both hold 40 x 20 pixels; with a pixel scale of 2 the first counts as 20 x 10.
  ZBitmap doubled(40, 20), plain(40, 20);
  doubled.SetPixelScale(2);
  auto content = [](ZBitmap& b) {
    ZContentRef r;
    ZContentRef::FromBitmap(r, &b, 0);
    return r;
  };
  // At a style scale of 1.5 the doubled bitmap is 40 * 1.5 / 2 = 30 wide and 15 high, so 36 x 19
  // with borders. At 2.0 it comes to its own 40 x 20 pixels and is copied without stretching.
  const struct {
    double scale;
    ZPoint doubledSize, plainSize;  // borders 3 and 2 included
    const char* doubledPaint;
  } cases[] = {
      {1.0, {26, 14}, {46, 24}, "StretchBlt {10,10,29,19} ? {0,0,39,19}"},
      {2.0, {46, 24}, {46, 24}, "BitBlt {10,10,49,29}"},
      {1.5, {36, 19}, {46, 24}, "StretchBlt {10,10,39,24} ? {0,0,39,19}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    page.style.scaleFactor = c.scale;
    EXPECT_EQ(GetContentSize(content(doubled), rec), c.doubledSize);
    EXPECT_EQ(GetContentSize(content(plain), rec), c.plainSize);
    rec.calls.clear();
    // The rectangle is exactly the measured size, so the borders put the bitmap at 7 + 3 = 10 and
    // 8 + 2 = 10.
    PaintContent(content(doubled), rec, {7, 8, 7 + c.doubledSize.x - 1, 8 + c.doubledSize.y - 1});
    EXPECT_NE(rec.Drawn().find(c.doubledPaint), std::string::npos) << rec.Drawn();
  }
  page.style.scaleFactor = 1.0;
}

TEST_F(ContentPaint, AlignmentPlacesTheMeasuredBox) {
  const ZContentRef t = Text("Hi");
  // Includes the borders, which is why the expected text rectangles below take 3 and 2 off on both
  // sides.
  const ZPoint s = GetContentSize(t, rec);
  // Alignment 5: the whole rectangle less the borders, without measuring.
  PaintContent(t, rec, {10, 10, 109, 49}, 5);
  EXPECT_NE(rec.Drawn().find("AlignedTextOut ? {13,12,106,47} \"Hi\""), std::string::npos) << rec.Drawn();
  // Centre, centre: (width - w) / 2 towards zero; right, bottom: flush.
  rec.calls.clear();
  PaintContent(t, rec, {10, 10, 109, 49}, 0);
  // The rectangle is 100 x 40. A box 20 wide would leave 80 over and start at 10 + 40 = 50.
  const int32_t left = 10 + (100 - s.x) / 2, top = 10 + (40 - s.y) / 2;
  const std::string want = "{" + std::to_string(left + 3) + "," + std::to_string(top + 2) + "," +
                           std::to_string(left + s.x - 1 - 3) + "," + std::to_string(top + s.y - 1 - 2) + "}";
  EXPECT_NE(rec.Drawn().find(want), std::string::npos) << want << "\n" << rec.Drawn();
  rec.calls.clear();
  PaintContent(t, rec, {10, 10, 109, 49}, 10);
  // 110 and 50 are one past the right and bottom edges, so the box ends on 109 and 49 and its text
  // on 106 and 47.
  const std::string flush = "{" + std::to_string(110 - s.x + 3) + "," + std::to_string(50 - s.y + 2) + ",106,47}";
  EXPECT_NE(rec.Drawn().find(flush), std::string::npos) << flush << "\n" << rec.Drawn();
}

TEST_F(ContentPaint, IconPositionsSplitTheBox) {
  // Box {3,2,96,37} (borders 3 and 2); the icon is 12 x 12, the spacing 4 beside
  // and 2 above or below.
  const struct {
    // 0 puts the icon right of the text, 1 left, 2 below and 3 above. For 0 the icon takes 85 to
    // 96, the space 81 to 84, and the text ends at 80.
    int32_t position;
    const char* text;
    const char* icon;
  } cases[] = {
      {0, "{3,2,80,37}", "{85,2,96,37}"},
      {1, "{19,2,96,37}", "{3,2,14,37}"},
      {2, "{3,2,96,23}", "{3,26,96,37}"},
      {3, "{3,16,96,37}", "{3,2,96,13}"},
      {7, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ZContentRef r = Text("T");
    r.MakeWritable().SetStdIcon(1);
    r.MakeWritable().iconPosition = c.position;
    rec.calls.clear();
    PaintContent(r, rec, {0, 0, 99, 39}, 5);
    const std::string drawn = rec.Drawn();
    // A position outside 0 to 3 paints neither the icon nor the text; the null strings mark that
    // case.
    if (!c.text) {
      EXPECT_EQ(drawn, "") << c.position;
      continue;
    }
    EXPECT_NE(drawn.find(std::string("AlignedTextOut ? ") + c.text), std::string::npos) << c.position << drawn;
    // The icon mask is drawn fitted and centred in its part.
    const ZRect part = [&] {
      int v[4];
      std::sscanf(c.icon, "{%d,%d,%d,%d}", &v[0], &v[1], &v[2], &v[3]);
      return ZRect{v[0], v[1], v[2], v[3]};
    }();
    // Half of the spare room goes before the icon. A part from 2 to 37 has 36 rows, 24 of them
    // spare, so the mask starts at 2 + 12 = 14. The + 1 would round an odd spare up; here they are
    // all even.
    const int32_t x = part.left + (part.right - part.left - 11 + 1) / 2, y = part.top + (part.bottom - part.top - 11 + 1) / 2;
    const std::string mask = "AlphaMask {" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + 11) +
                             "," + std::to_string(y + 11) + "}";
    EXPECT_NE(drawn.find(mask), std::string::npos) << c.position << " " << mask << "\n" << drawn;
  }
}

TEST_F(ContentPaint, ClipOutsideDrawsNothingAndKeepsTheClip) {
  rec.clip = {0, 0, 49, 49};
  rec.calls.clear();
  PaintContent(Text("x"), rec, {60, 60, 90, 70}, 5);
  EXPECT_EQ(rec.Drawn(), "");
  EXPECT_EQ(rec.clip, (ZRect{0, 0, 49, 49}));
  // Inside, the clip is the rectangle for the painting and is given back after.
  PaintContent(Text("x"), rec, {10, 10, 90, 70}, 5);
  // The painting's clip is the overlap of the rectangle with the old clip: right and bottom stop
  // at 49, not at 90 and 70.
  EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), "SetClipRect {10,10,49,49}"), rec.calls.end());
  // Giving the clip back must be the last call, after all the drawing.
  EXPECT_EQ(rec.Last(), "SetClipRect {0,0,49,49}");
}

TEST_F(ContentPaint, AlignedTextShadow) {
  ZFont* normal = page.style.GetFont(0, nullptr, 0);
  // The shadow depends on the line height; the font of height 10 further down gets none.
  ASSERT_GE(normal->face->lineHeight, 11);
  rec.textShadowStrength = 128;
  rec.calls.clear();
  rec.DrawAlignedText(normal, {0, 0, 49, 9}, ZString("s"), 0, ZColor(0xFF204060u), 1);
  // The shadow comes first so that the text covers it. It lies one pixel right and down, with the
  // colour inverted (20 to DF, 40 to BF, 60 to 9F) and the strength 128 as its alpha, hexadecimal
  // 80.
  EXPECT_EQ(rec.Drawn(),
            "AlignedTextOut ? {1,1,50,10} \"s\" 0 80DFBF9F 1\nAlignedTextOut ? {0,0,49,9} \"s\" 0 FF204060 1\n");
  // A transparent colour writes nothing; a small font no shadow.
  rec.calls.clear();
  rec.DrawAlignedText(normal, {0, 0, 49, 9}, ZString("s"), 0, ZColor(0x00204060u), 1);
  EXPECT_EQ(rec.Drawn(), "");
  ZFont small;
  // The line height that a font size yields depends on the font, so half steps are tried until one
  // gives exactly 10. The assertion after the loop catches a search that found none.
  for (double h = 6; h < 12 && (!small.face || small.face->lineHeight != 10); h += 0.5)
    small.SelectSystemFont({ZString("DejaVu Sans"), false, false, false, h, 0});
  ASSERT_EQ(small.face->lineHeight, 10);
  rec.DrawAlignedText(&small, {0, 0, 49, 9}, ZString("s"), 0, ZColor(0xFF204060u), 1);
  EXPECT_EQ(rec.Drawn(), "AlignedTextOut ? {0,0,49,9} \"s\" 0 FF204060 1\n");
  // Through an offset drawer the text lands at the control's origin.
  rec.calls.clear();
  // The shadow strength was set on rec, not on this drawer, and a single call without a shadow is
  // expected.
  ZOffsetDrawer control(&rec, {30, 40});
  control.DrawAlignedText(normal, {0, 0, 49, 9}, ZString("o"), 0, ZColor(0xFF000000u), 1);
  EXPECT_EQ(rec.Drawn(), "AlignedTextOut ? {30,40,79,49} \"o\" 0 FF000000 1\n");
}

TEST(DrawerBlitFitted, FitsKeepingTheAspect) {
  ZRecordingDrawer rec;
  ZBitmap wide(60, 30), big(120, 60);
  rec.Label(&wide, "wide");
  rec.Label(&big, "big");
  // The 60 x 30 bitmap fits unscaled and leaves 30 rows over, 15 of them above it.
  EXPECT_EQ(rec.BlitFitted({0, 0, 59, 59}, &wide, {0, 0, 59, 29}, 0, 200, 1, {-1, -1}), (ZRect{0, 15, 59, 44}));
  EXPECT_EQ(rec.Last(), "BitBlt {0,15,59,44} wide (0,0) 200 1");
  // The 120 x 60 bitmap is halved to 60 x 30, and kBottom puts all 30 spare rows above it.
  EXPECT_EQ(rec.BlitFitted({0, 0, 59, 59}, &big, {0, 0, 119, 59}, zfit::kBottom, 255, 1, {-1, -1}),
            (ZRect{0, 30, 59, 59}));
  EXPECT_EQ(rec.Last(), "StretchBlt {0,30,59,59} big {0,0,119,59} 255 1");
  rec.calls.clear();
  // The empty rectangle has right and bottom at -1, which is width 0 with inclusive edges, and
  // nothing may be drawn with it.
  EXPECT_EQ(rec.BlitFitted({0, 0, 59, 59}, &wide, {0, 0, 59, 29}, 0, 255, 1, {1, 30}), (ZRect{0, 0, -1, -1}));
  EXPECT_TRUE(rec.calls.empty());
}

}  // namespace

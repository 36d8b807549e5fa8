/*
 * Checks rich text from markup to pixels. The markup tests parse a string into a document and
 * compare a text dump of its element tree, including what remains after a reader error and where
 * nesting and tagset replay stop. The document test covers the image table and what copies share.
 * The layout tests build a context around a drawer, call Arrange before Paint, and then look at
 * cell widths, recorded drawing calls or bitmap pixels. Those that need real line heights or
 * glyphs first set up test fonts in an isolated folder.
 */
#include "gui/content/rich_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/content/rich_text_testing.h"
#include "tests/support/isolated_folders.h"

namespace {

// Parses into a fresh document, so tagsets and open styles from one case cannot reach the next.
std::string Tree(const std::string& markup) {
  ZRichText doc;
  doc.SetText(ZString::FromUtf8(markup));
  return DumpRichText(doc);
}

// In a dump, square brackets hold one run and braces a box within it. Children are indented by two
// spaces, -1 stands for an unset font or colour, and m18 for metric 18.
struct TreeCase {
  const char* markup;
  const char* tree;
};

// Several values in the table are derived. Colours are written RRGGBBAA, so FF000080 is dumped as
// 80FF0000. A fillalpha of 50 is hexadecimal and gives 80, while a decimal alpha of 300 keeps its
// low byte, 44. The id "ab" packs its letters low byte first: 97 + 98 * 256 = 25185.
TEST(RichTextMarkup, BuildsTheElementTree) {
  const TreeCase cases[] = {
      // runs: font, colour, alpha, inverse
      {"<b>bold</b> plain", "p 0 [1 -1 255 \"bold\"] [-1 -1 255 \" plain\"]\n"},
      {"<c color=FF0000>red</c> rest", "p 0 [-1 0 #FFFF0000 255 \"red\"] [-1 -1 255 \" rest\"]\n"},
      {"<c color=FF000080 color=00FF00>g</c>k", "p 0 [-1 0 #FF00FF00 255 \"g\"] [-1 0 #80FF0000 255 \"k\"]\n"},
      {"</b></b>", "p 0 [-1 -1 255 \"\"]\n"},
      {"<p><b><i>", "p 0 [2 -1 255 \"\"]\n"},
      {"<normal>n<s>s<l1>1<l2>2<l3>3<l4>4",
       "p 0 [0 -1 255 \"n\"] [3 -1 255 \"s\"] [4 -1 255 \"1\"] [5 -1 255 \"2\"] [6 -1 255 \"3\"] [7 -1 255 \"4\"]\n"},
      {"<cd>d<cred>r<cgreen>g<cblue>b", "p 0 [-1 0 255 \"d\"] [-1 2 255 \"r\"] [-1 3 255 \"g\"] [-1 4 255 \"b\"]\n"},
      {"<ci>X</ci>", "p 0 [-1 -1 255 inv \"X\"] [-1 -1 255 \"\"]\n"},
      {"<p fillalpha=50><alpha value=300>x", "p 0 fillalpha=80 [-1 -1 44 \"x\"]\n"},
      {"<B>x</b>", "p 0 [1 -1 255 \"x\"] [-1 -1 255 \"\"]\n"},
      {"<bold>x", "p 0 [-1 -1 255 \"x\"]\n"},
      // text: leading blanks of a paragraph go, inner ones stay; entities
      {"  two  blanks", "p 0 [-1 -1 255 \"two  blanks\"]\n"},
      {"a<spacer/>b<spacer>c", "p 0 [-1 -1 255 \"a  b c\"]\n"},
      {"a&lt;b&amp;c&#10;d", "p 0 [-1 -1 255 \"a<b&c\nd\"]\n"},
      {"line\n  two", "p 0 [-1 -1 255 \"line\n  two\"]\n"},
      // paragraphs and alignment
      {"<center>A</center>B", "p 1 [-1 -1 255 \"A\"]\np 1 [-1 -1 255 \"B\"]\n"},
      {"<justify>j<right>r<left>l", "p 3 [-1 -1 255 \"j\"]\np 2 [-1 -1 255 \"r\"]\np 0 [-1 -1 255 \"l\"]\n"},
      {"x<p><p>y", "p 0 [-1 -1 255 \"x\"]\np 0 [-1 -1 255 \"\"]\np 0 [-1 -1 255 \"y\"]\n"},
      {"<p singleline=1 invert=1 fill=00FF0080>x", "p 16 invert fill=8000FF00 [-1 -1 255 \"x\"]\n"},
      {"<p>a<header1>Title</header1>Text",
       "p 0 [-1 -1 255 \"a\"]\np 0 [-1 -1 255 \"\"]\np 0 [4 -1 255 \"Title\"] [-1 -1 255 \"\"]\n"
       "p 0 [-1 -1 255 \"\"]\np 0 [-1 -1 255 \"Text\"]\n"},
      // rows and cells
      {"<tr><td>A<td>B</tr>C",
       "tr h=0 pad=0 space=0 border=0/255\n  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"A\"]\n"
       "  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"B\"]\np 0 [-1 -1 255 \"C\"]\n"},
      {"<tr>dropped<td>A</tr>",
       "tr h=0 pad=0 space=0 border=0/255\n  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"A\"]\n"},
      {"<tr><tr><td>x",
       "tr h=0 pad=0 space=0 border=0/255\n  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"x\"]\n"},
      {"<td>x</tr></td>y", "p 0 [-1 -1 255 \"xy\"]\n"},
      {"<tr height=100% padding=0 cellspaces=4 border=1 borderalpha=80>"
       "<td width=MaxStdIconSizeX fillalpha=50 padding=3 autosize=1 valign=fill>a</tr>",
       "tr h=100% pad=0 space=4 border=1/128\n  td w=m18 pad=3 valign=1 auto border=0/255 fillalpha=80\n"
       "    p 0 [-1 -1 255 \"a\"]\n"},
      {"<tr><td width=24px valign=Bottom border=2 borderalpha=ff>x",
       "tr h=0 pad=0 space=0 border=0/255\n  td w=24 pad=2 valign=2 border=2/255\n    p 0 [-1 -1 255 \"x\"]\n"},
      {"<li>item</li>",
       "tr h=0 pad=0 space=0 border=0/255\n  td w=0% pad=2 valign=1 auto border=0/255\n"
       "    img icon 90 w=0 h=0 align=0,1\n  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"item\"]\n"},
      {"<li size=1>a</li><li size=7>b",
       "tr h=0 pad=0 space=0 border=0/255\n  td w=0% pad=2 valign=1 auto border=0/255\n"
       "    img icon 89 w=0 h=0 align=0,1\n  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"a\"]\n"
       "tr h=0 pad=0 space=0 border=0/255\n  td w=0% pad=2 valign=1 auto border=0/255\n"
       "    img icon 91 w=0 h=0 align=0,1\n  td w=0% pad=2 valign=0 border=0/255\n    p 0 [-1 -1 255 \"b\"]\n"},
      // boxes
      {"<img icon=nosuchicon>",
       "p 0 [-1 -1 255 {img icon 0 w=0 h=0 align=0,1}] [-1 -1 255 \"\"]\n"},
      {"<img id=ab><img number=7><img bitmap=question><img>",
       "p 0 [-1 -1 255 {img table 25185 w=0 h=0 align=0,1}] [-1 -1 255 {img table 7 w=0 h=0 align=0,1}] "
       "[-1 -1 255 {img bitmap 3 w=0 h=0 align=0,1}] [-1 -1 255 {img none 0 w=0 h=0 align=0,1}] [-1 -1 255 \"\"]\n"},
      {"<hline size=2 color=red alpha=300 hspace=3 vspace=1 width=50% align=Center>x",
       "hline size=2 colour=2 alpha=44 space=3,1 w=50% h=0 align=1,1\np 0 [-1 -1 255 \"x\"]\n"},
      {"<hline color=nosuch align=fill>", "hline size=1 colour=1 alpha=200 space=6,6 w=100% h=0 align=1,1\n"},
      {"a<rectangle color=00FF00 bordercolor=000000FF width=50% height=10>b",
       "p 0 [-1 -1 255 \"ab\"]\nrectangle FF00FF00 FF000000 w=50% h=10 align=0,1\n"},
      {"<indicator value=0,25 max=2 middle=1 color=#FF0000 valign=Top>",
       "indicator FF000000 FF000000 0.25 0..2 mid 1 w=0 h=0 align=0,0\n"},
      // tagsets
      {"<tagset name=\"x\"><b><cred></tagset><x>A</x>B", "p 0 [1 2 255 \"A\"] [-1 -1 255 \"B\"]\n"},
      {"<tagset name=t><b></tagset><tagset name=T><i></tagset><t z=1>x</t>y",
       "p 0 [2 -1 255 \"x\"] [-1 -1 255 \"y\"]\n"},
      {"<tagset name=o>in<p></tagset>out<o>x", "p 0 [-1 -1 255 \"inout\"]\np 0 [-1 -1 255 \"x\"]\n"},
      {"<tagset name=b><i></tagset><b>x", "p 0 [1 -1 255 \"x\"]\n"},
      // The closing of a box is looked up among the tagsets.
      {"<cred><tagset name=img><cred></tagset><img icon=help></img>x",
       "p 0 [-1 2 255 {img icon 30 w=0 h=0 align=0,1}] [-1 -1 255 \"x\"]\n"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(Tree(c.markup), c.tree) << c.markup;
}

TEST(RichTextMarkup, ReaderErrorsPassOnAndKeepThePartBuilt) {
  const struct {
    const char* markup;
    const char* message;
    const char* tree;
  } cases[] = {
      {"<b x=\"1\">a</b x>", "Invalid closing element syntax. 'b'", "p 0 [1 -1 255 \"a\"]\n"},
      {"first<p>second<b", "Invalid character found where attribute was expected.",
       "p 0 [-1 -1 255 \"first\"]\np 0 [-1 -1 255 \"second\"]\n"},
      {"x<", "No element name found.", "p 0 [-1 -1 255 \"x\"]\n"},
      {"<i>x<!-- open", "No ending delimiter found.", "p 0 [2 -1 255 \"x\"]\n"},
  };
  for (const auto& c : cases) {
    ZRichText doc;
    try {
      doc.SetText(ZString::FromUtf8(c.markup));
      // Records a failure without leaving the loop, so the tree is still compared and the other
      // cases still run.
      ADD_FAILURE() << "no exception for " << c.markup;
    } catch (const ZException& e) {
      // Searched for as a part of the message, so the reader may add more around it, such as the
      // 'b' in the first case.
      EXPECT_NE(e.message.ToUtf8().find(c.message), std::string::npos) << c.markup << ": " << e.message.ToUtf8();
    }
    // Stands outside the try block because the document must stay usable after the exception, with
    // all that was read before the error.
    EXPECT_EQ(DumpRichText(doc), c.tree) << c.markup;
  }
}

TEST(RichTextMarkup, TagsetReplayIsBounded) {
  // A tagset using itself, two using each other, and a chain deeper than replay goes.
  EXPECT_EQ(Tree("<tagset name=a><b><a></tagset><a>x"), "p 0 [1 -1 255 \"x\"]\n");
  // The italic from c2 comes last and wins, giving font 2; its use of a, which is already being
  // replayed, adds nothing.
  EXPECT_EQ(Tree("<tagset name=a><b><c2></tagset><tagset name=c2><i><a></tagset><a>x"), "p 0 [2 -1 255 \"x\"]\n");
  std::string chain;
  // Each tagset uses the one before it, so t15 reaches the bold in t0 through 16 nested tagsets
  // and t16 would need 17.
  for (int k = 1; k <= 20; ++k) chain += "<tagset name=t" + std::to_string(k) + "><t" + std::to_string(k - 1) + "></tagset>";
  EXPECT_EQ(Tree("<tagset name=t0><b></tagset>" + chain + "<t15>a<p><t16>b"),
            "p 0 [1 -1 255 \"a\"]\np 0 [1 -1 255 \"b\"]\n");
  // Tells apart two readings of the case above, where the second paragraph could be bold from t15
  // or from t16. On its own, t16 leaves the text plain.
  EXPECT_EQ(Tree("<tagset name=t0><b></tagset>" + chain + "<p><t16>b"), "p 0 [-1 -1 255 \"b\"]\n");
  // Fan-out of ten at every level would be 10^16 events; the replay stops long before.
  std::string fan = "<tagset name=f0><p></tagset>";
  // Each level uses the level below ten times, so the work would grow tenfold per level if the
  // replay had no limit.
  for (int k = 1; k <= 16; ++k) {
    fan += "<tagset name=f" + std::to_string(k) + ">";
    for (int i = 0; i < 10; ++i) fan += "<f" + std::to_string(k - 1) + ">";
    fan += "</tagset>";
  }
  ZRichText doc;
  doc.SetText(ZString::FromUtf8(fan + "<f16>"));
  EXPECT_LE(doc.children.size(), size_t(ZRichText::kMaxReplayedEvents));
}

TEST(RichTextMarkup, RowsNestAtMostSixtyFourDeep) {
  for (const char* open : {"<tr><td>", "<li>"}) {
    std::string markup;
    for (int k = 0; k < 200; ++k) markup += open;
    ZRichText doc;
    doc.SetText(ZString::FromUtf8(markup + "deep"));
    int depth = 0;
    const ZRichTextElement* e = doc.children.empty() ? nullptr : doc.children[0].get();
    // The walk ends at the first element that is not a row. It follows the last cell because a
    // list item makes two, the icon first and the contents second.
    while (auto* row = dynamic_cast<const ZRichTextRow*>(e)) {
      ++depth;
      const ZRichTextCell& cell = *row->cells.back();
      e = cell.children.empty() ? nullptr : cell.children.back().get();
    }
    EXPECT_EQ(depth, ZRichText::kMaxOpenRows) << open;
    // Layout, paint, copy and destruction of the deepest tree run through.
    ZRecordingDrawer rec;
    ZRichTextContext ctx{&doc, &rec, 0, ZColor(0xFF000000u)};
    doc.Arrange(ctx, 300, 300);
    doc.Paint(ctx, {0, 0, 299, 299}, false);
    ZRichText copy(doc);
    EXPECT_EQ(DumpRichText(copy), DumpRichText(doc));
  }
}

TEST(RichTextDocument, ImageTableAndCopies) {
  ZRichText doc;
  ZBitmap a(2, 2), b(3, 3);
  doc.AddImage(7, &a);
  // A number already in the table keeps its first bitmap; the second call changes nothing.
  doc.AddImage(7, &b);
  ASSERT_NE(doc.FindImage(7), nullptr);
  EXPECT_EQ(doc.FindImage(7)->bitmap, &a);
  EXPECT_EQ(doc.FindImage(8), nullptr);
  // With the two calls above this makes 64, so the call for 99 is the 65th and has to throw.
  for (int32_t k = 0; k < 62; ++k) doc.AddImage(1000 + k, &b);
  try {
    doc.AddImage(99, &a);
    ADD_FAILURE() << "the 65th image was taken";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "The hash set is full.");
  }
  EXPECT_EQ(doc.FindImage(99), nullptr);

  // The copy shares the bitmaps and keeps no tagsets.
  doc.SetText(ZString("<tagset name=x><b></tagset><img number=7>"));
  ZRichText copy(doc);
  EXPECT_EQ(copy.FindImage(7)->bitmap, &a);
  // The text is added after the existing content instead of replacing it, hence two paragraphs in
  // the dump. The unknown x leaves y in the plain font, which shows that the tagset was not
  // copied.
  copy.SetText(ZString("<x>y"));
  EXPECT_EQ(DumpRichText(copy),
            "p 0 [-1 -1 255 {img table 7 w=0 h=0 align=0,1}] [-1 -1 255 \"\"]\np 0 [-1 -1 255 \"y\"]\n");
  // A content copy deep-copies its document.
  ZContent content;
  content.SetRichTextDocument(new ZRichTextPart(new ZRichText(doc)));
  ZContent contentCopy(content);
  RichTextOf(contentCopy)->SetText(ZString("more"));
  // The counts differ only if the copied content has a document of its own: the text added there
  // must not show up in the source.
  EXPECT_EQ(RichTextOf(content)->children.size(), 1u);
  EXPECT_EQ(RichTextOf(contentCopy)->children.size(), 2u);
}

// Layout on a drawer without a style: every font query is null and every length
// unscaled.
struct LayoutCase {
  const char* markup;
  int32_t width;
  // The expected computedWidth of each cell after Arrange, from left to right.
  std::vector<int32_t> cellWidths;
};

// In the last case the metric cell takes 36 of 212, leaving 176: 30 percent is 52 and the
// remaining 70 percent 123, both rounded down, so one pixel stays unused. In the case with gap 10,
// padding 5 and border 5, 300 - 10 - 20 = 270 is halved to 135.
TEST(RichTextLayout, RowsShareTheirWidth) {
  const LayoutCase cases[] = {
      {"<tr><td padding=0><td padding=0>", 300, {150, 150}},
      {"<tr><td><td width=24><td>", 300, {136, 28, 136}},
      {"<tr><td padding=0><td padding=0><td padding=0>", 100, {33, 33, 34}},
      {"<tr><td padding=0 width=50%>", 300, {150}},
      {"<tr cellspaces=10 padding=5 border=5><td padding=0><td padding=0>", 300, {135, 135}},
      // metric 18 is 36 on the recording drawer
      {"<tr><td width=30%><td width=MaxStdIconSizeX padding=0><td>", 212, {52, 36, 123}},
  };
  for (const LayoutCase& c : cases) {
    ZRichText doc;
    doc.SetText(ZString(c.markup));
    ZRecordingDrawer rec;
    rec.width = c.width;
    ZRichTextContext ctx{&doc, &rec, 0, ZColor(0xFF000000u)};
    doc.Arrange(ctx, c.width, 100);
    auto* row = dynamic_cast<ZRichTextRow*>(doc.children[0].get());
    ASSERT_NE(row, nullptr);
    std::vector<int32_t> widths;
    for (auto& cell : row->cells) widths.push_back(cell->computedWidth);
    EXPECT_EQ(widths, c.cellWidths) << c.markup;
  }
}

TEST(RichTextLayout, IndicatorBarAndMark) {
  ZSentinelBitmap page(120, 12, ZColor(0xFFFFFFFFu), 3);
  ZDrawerToZBitmap drawer(page.bitmap);
  ZRichTextIndicator ind;
  ind.value = 0.25;
  ind.colour = ZColor(0xFF0000FFu);
  ZRichTextContext ctx{nullptr, &drawer, 0, ZColor(0xFF000000u)};
  // Starts 5 pixels in from the page's origin, since the mark reaches one pixel left of the
  // rectangle and the pixel beyond that is checked as well.
  const int32_t x1 = page.Origin().x + 5, y1 = page.Origin().y;
  // PaintContent is called directly, so the rectangle is used as given. It spans 101 pixels, a
  // distance of 100, which puts the value 0.25 at x1 + 25.
  ind.PaintContent(ctx, {x1, y1, x1 + 100, y1 + 9}, false);
  // The bar: blue from x1 to x1 + 25, on the rows inside the frame.
  const int32_t row = y1 + 4;
  // The bar is a gradient, so blue is tested with thresholds and not as one exact colour.
  auto blue = [&](int32_t x) { return page.bitmap.ColorAt(x, row).B() > 200 && page.bitmap.ColorAt(x, row).R() < 60; };
  EXPECT_TRUE(blue(x1 + 2));
  EXPECT_TRUE(blue(x1 + 25));
  EXPECT_FALSE(blue(x1 + 26));
  // The mark at the middle value 0 stands on x1 - 1 .. x1 + 1.
  EXPECT_EQ(page.bitmap.ColorAt(x1 - 1, row).value, 0xFF000000u);
  EXPECT_EQ(page.bitmap.ColorAt(x1 - 2, row).value, 0xFFFFFFFFu);
  EXPECT_TRUE(page.WritesOutsideClip().empty());

  // An empty range: the frame and the mark, no bar, nothing divided by zero.
  ZRecordingDrawer rec;
  ZRichTextContext recCtx{nullptr, &rec, 0, ZColor(0xFF000000u)};
  // Equal ends make the span 0, so the mark falls to the left edge: 10 - 1 to 10 + 1 gives the
  // expected 9 to 11. No gradient call may appear, as that would be the bar.
  ind.maximum = ind.minimum = 3;
  ind.PaintContent(recCtx, {10, 0, 110, 9}, false);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"AdjustStyleColor FF000000", "Rectangle {11,1,109,8} FF000000 1",
                                                 "FillRectangle {9,2,11,7} FF000000 1"}));
}

TEST(RichTextLayout, RunColoursInverseAndInvert) {
  // The fonts live in a directory below this folder, so it has to be created before them and, by
  // declaration order, is destroyed after them.
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;
  // The text colour for all cases. Its channels of 192 are above the threshold of 128, so
  // lightness inversion turns it black, which is where the expected FF000000 comes from.
  page.style.colours[0] = ZColor(0xFFC0C0C0u);
  struct Case {
    const char* markup;
    std::vector<std::string> expected;  // substrings of the calls, in order
  } cases[] = {
      // A custom colour keeps its hue at the brightness of the text colour.
      {"<c color=0000FF>X</c>", {"AlphaMask", "FF0000C0"}},
      // Inverse video: the cell in the text colour, the glyph lightness-inverted (black).
      {"<ci>X</ci>", {"FillRectangle", "FFC0C0C0", "AlphaMask", "FF000000"}},
      // An inverted cell inside an inverted cell draws its text normally again.
      {"<tr><td invert=1><tr><td invert=1>X", {"AlphaMask", "FFC0C0C0"}},
      {"<tr><td invert=1>X", {"FillRectangleGradient", "AlphaMask", "FF000000"}},
  };
  for (const Case& c : cases) {
    ZRichText doc;
    doc.SetText(ZString(c.markup));
    ZStyledRecordingDrawer rec;
    rec.style = &page.style;
    ZRichTextContext ctx{&doc, &rec, 0, page.style.colours[0]};
    doc.Arrange(ctx, 100, 80);
    // Drops what Arrange recorded, so that only the calls made by Paint are searched.
    rec.calls.clear();
    doc.Paint(ctx, {0, 0, 99, 79}, false);
    const std::string all = rec.Drawn();
    size_t at = 0;
    for (const std::string& want : c.expected) {
      // Each search starts where the previous match began, which is what enforces the order of the
      // expected pieces.
      at = all.find(want, at);
      ASSERT_NE(at, std::string::npos) << c.markup << ": no " << want << " in\n" << all;
    }
  }
  // An image without a source, or with a missing table entry, takes no room and
  // draws nothing.
  ZRichText doc;
  doc.SetText(ZString("<img><img number=5>"));
  ZStyledRecordingDrawer rec;
  rec.style = &page.style;
  ZRichTextContext ctx{&doc, &rec, 0, page.style.colours[0]};
  // Starts at a value Measure cannot leave behind by accident, so the 0 below proves that it was
  // written.
  int32_t used = -1;
  doc.Measure(ctx, 100, used);
  EXPECT_EQ(used, 0);
  doc.Arrange(ctx, 100, 80);
  rec.calls.clear();
  doc.Paint(ctx, {0, 0, 99, 79}, false);
  EXPECT_EQ(rec.Drawn(), "");
}

TEST(RichTextLayout, EmptyDocumentAndEmptyParagraph) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;
  ZBitmap probe(1, 1);
  ZDrawerToZBitmap d(probe, {&page.style, nullptr, 0});
  ZRichText empty;
  empty.SetText(ZString(""));
  ZRichTextContext ctx{&empty, &d, 0, page.style.colours[0]};
  EXPECT_EQ(empty.Arrange(ctx, 200, 100), 0);
  ZRichText paragraphs;
  // The font chosen by l2 stays in force across both paragraph tags, so the empty paragraph in the
  // middle has a run with that font.
  paragraphs.SetText(ZString("<l2>a<p><p>b"));
  ZRichTextContext ctx2{&paragraphs, &d, 0, page.style.colours[0]};
  paragraphs.Arrange(ctx2, 200, 1000);
  ASSERT_EQ(paragraphs.children.size(), 3u);
  // The empty paragraph is one line of its first run's font (large2) high.
  EXPECT_EQ(paragraphs.children[1]->height, page.style.GetFont(5, nullptr, 0)->face->lineHeight);
  // Guards against the empty paragraph falling back to the normal font, which is font 0 here.
  EXPECT_GT(paragraphs.children[1]->height, page.style.GetFont(0, nullptr, 0)->face->lineHeight);
}

// Sizes at the end of the 32-bit range are held: a cell that wide with an indicator in
// it lays out and paints (the sanitizer build checks the arithmetic).
TEST(RichTextLayout, HugeSizesAreHeld) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;
  ZBitmap probe(64, 32);
  ZDrawerToZBitmap d(probe, {&page.style, nullptr, 0});
  // The cases reach the limit by pixels, by percentage and by a box's own size; 99999999999 does
  // not even fit 32 bits. There are no expectations on the result: the test passes if parsing,
  // Arrange and Paint run through.
  for (const char* markup : {"<tr><td width=2147483647><indicator value=1 max=2 width=2147483647>",
                             "<tr><td width=2147483647%><td width=99999999999>x<indicator value=1 max=2>",
                             "<img icon=info width=2147483647 height=2147483647> a"}) {
    SCOPED_TRACE(markup);
    ZRichText doc;
    doc.SetText(ZString(markup));
    ZRichTextContext ctx{&doc, &d, 0, page.style.colours[0]};
    doc.Arrange(ctx, 64, 32);
    doc.Paint(ctx, {0, 0, 63, 31}, false);
  }
}

// A paragraph of very many runs is laid out line by line without walking the runs from
// the first at every line.
TEST(RichTextLayout, AParagraphOfManyRunsIsLaidOutInOnePass) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;
  ZBitmap probe(1, 1);
  ZDrawerToZBitmap d(probe, {&page.style, nullptr, 0});
  std::string markup;
  // Switching the font at each word gives every word a run of its own, 400000 in all.
  for (int i = 0; i < 400000; ++i) markup += i % 2 ? "<normal>ab " : "<b>cd ";
  ZRichText doc;
  doc.SetText(ZString::FromUtf8(markup));
  ZRichTextContext ctx{&doc, &d, 0, page.style.colours[0]};
  // The narrow width forces a new line every few words. Starting from the first run at each of
  // some 100000 lines would take billions of steps, while a binary search over the 400000 runs
  // needs about 19 per line.
  doc.Arrange(ctx, 60, 100);
  ASSERT_EQ(doc.children.size(), 1u);
  // A few words a line: far more than a hundred thousand lines.
  EXPECT_GT(int64_t(doc.children[0]->height), int64_t(100000) * page.style.GetFont(0, nullptr, 0)->face->lineHeight);
}

}  // namespace

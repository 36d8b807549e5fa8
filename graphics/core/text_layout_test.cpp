#include "graphics/core/text_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/core/font.h"

namespace {

// A face without a file: codes above 32 are 10 pixels wide with a 3 x 8 mask whose
// top is 8 above the baseline, blank and tab 5 pixels without a mask; line height
// 12, ascender 9.
std::unique_ptr<ZFont> GridFont() {
  auto font = std::make_unique<ZFont>();
  auto* face = new ZFontFace();
  face->ascender = 9;
  face->descender = 3;
  face->lineHeight = 12;
  for (int c = 0; c < 256; ++c) {
    ZGlyph& g = face->glyphs[c];
    g.loaded = true;
    if (c > 32) {
      g.advance = 640;
      g.top = 8;
      g.left = 1;
      g.mask = std::make_unique<ZAlphaMask>();
      g.mask->SetSize(3, 8);
      g.mask->Fill(255);
    } else if (c == 32 || c == 9) {
      g.advance = 320;
    }
  }
  font->face = face;  // unshared: the font deletes it
  return font;
}

struct Laid {
  ZTextLayout layout;
  std::string cells;  // "left,top" per item, lines separated by "|"
};

Laid Lay(const ZFont& font, const char* text, ZRect rect, uint8_t flags) {
  ZPlainTextSource source(ZString(text), &font);
  Laid out;
  ZTextLayout::Begin(out.layout, rect, source, flags);
  ZTextItem item;
  int32_t lastTop = INT32_MIN;
  while (ZTextLayout::NextGlyphRun(out.layout, item)) {
    if (lastTop != INT32_MIN) out.cells += item.cellTop != lastTop ? "|" : " ";
    lastTop = item.cellTop;
    out.cells += std::to_string(item.cellLeft) + "," + std::to_string(item.cellTop);
  }
  return out;
}

TEST(TextLayout, LinesAlignmentAndPlacement) {
  const auto font = GridFont();
  struct Case {
    const char* name;
    const char* text;
    ZRect rect;
    uint8_t flags;
    std::string cells;
    int32_t lines, width, height;
  };
  const ZRect wide{0, 0, 999, 999};
  const Case cases[] = {
      {"empty", "", wide, 0, "", 0, 0, 0},
      {"line feed", "ab\ncd", wide, 0, "0,0 10,0|0,12 10,12", 2, 20, 24},
      {"wraps after the last blank that fits",
       "aa bb cc",
       {0, 0, 44, 99},
       0,
       "0,0 10,0 20,0 25,0 35,0|0,12 10,12",
       2,
       45,
       24},
      {"a long word is cut", "abcdef", {0, 0, 34, 99}, 0, "0,0 10,0 20,0|0,12 10,12 20,12", 2, 30, 24},
      {"a character wider than the line ends the layout", "abc", {0, 0, 4, 99}, 0, "", 0, 0, 0},
      {"centred 11 narrower", "aa", {0, 0, 30, 99}, ztext::kCentre, "6,0 16,0", 1, 20, 12},
      {"right 11 narrower", "aa", {0, 0, 30, 99}, ztext::kRight, "11,0 21,0", 1, 20, 12},
      {"centred one narrower", "aa", {0, 0, 20, 99}, ztext::kCentre, "1,0 11,0", 1, 20, 12},
      {"centred wider than the rectangle",
       "aaaa",
       {10, 0, 29, 99},
       ztext::kCentre | ztext::kSingleLine,
       "0,0 10,0 20,0 30,0",
       1,
       40,
       12},
      {"justified",
       "aaaaaaaaaa bbbb",
       {0, 0, 109, 99},
       ztext::kJustify,
       "0,0 11,0 22,0 33,0 44,0 55,0 66,0 77,0 88,0 99,0|0,12 10,12 20,12 30,12",
       2,
       100,
       24},
      {"justified stops at a line feed",
       "aa\nbb",
       {0, 0, 109, 99},
       ztext::kJustify,
       "0,0 10,0|0,12 10,12",
       2,
       20,
       24},
      {"vertically centred 11 shorter", "aa", {0, 0, 99, 22}, ztext::kVCentre, "0,5 10,5", 1, 20, 12},
      {"bottom", "aa", {0, 0, 99, 22}, ztext::kBottom, "0,11 10,11", 1, 20, 12},
      {"centre wins over bottom",
       "aa",
       {0, 0, 99, 22},
       ztext::kBottom | ztext::kVCentre,
       "0,5 10,5",
       1,
       20,
       12},
      {"taller than the rectangle: from the top, lines below not given",
       "a\nb\nc",
       {0, 0, 99, 17},
       ztext::kVCentre,
       "0,0|0,12",
       3,
       10,
       36},
      {"single line ends at a line feed", "ab\ncd", wide, ztext::kSingleLine, "0,0 10,0", 1, 20, 12},
      {"single line: a trailing blank counts but is not given", "ab ", wide, ztext::kSingleLine, "0,0 10,0",
       1, 25, 12},
      {"single line runs past the right edge",
       "abcdef",
       {0, 0, 24, 99},
       ztext::kSingleLine,
       "0,0 10,0 20,0 30,0 40,0 50,0",
       1,
       60,
       12},
      {"control characters take no item",
       "a\x01"
       "b",
       wide, 0, "0,0 10,0", 1, 20, 12},
  };
  for (const Case& c : cases) {
    const Laid laid = Lay(*font, c.text, c.rect, c.flags);
    EXPECT_EQ(laid.cells, c.cells) << c.name;
    EXPECT_EQ(laid.layout.lineCount, c.lines) << c.name;
    EXPECT_EQ(laid.layout.totalWidth, c.width) << c.name;
    EXPECT_EQ(laid.layout.totalHeight, c.height) << c.name;
  }
}

// A surrogate pair is one character of two positions: one item, never split by a
// wrap; a lone surrogate is a character of its own and the unit after it is read.
TEST(TextLayout, SurrogatePairsAreOneCharacter) {
  auto font = GridFont();
  auto knobs = std::make_unique<ZGlyph>();  // U+1F39B, 10 pixels like the others
  knobs->loaded = true;
  knobs->glyphIndex = 1;
  knobs->advance = 640;
  font->face->glyphMap.resize(32);
  font->face->glyphMap[0x1F39B & 31].push_back({0x1F39B, knobs.release()});
  struct Case {
    const char* name;
    std::u16string text;
    ZRect rect;
    uint8_t flags;
    std::string cells;
    int32_t width;
  };
  const ZRect wide{0, 0, 999, 999};
  const Case cases[] = {
      {"a pair between letters", u"a\U0001F39Bb", wide, 0, "0,0 10,0 20,0", 30},
      {"single line", u"a\U0001F39Bb", wide, ztext::kSingleLine, "0,0 10,0 20,0", 30},
      {"a long run of pairs is cut between pairs", u"\U0001F39B\U0001F39B\U0001F39B", {0, 0, 24, 99}, 0,
       "0,0 10,0|0,12", 20},
      {"wraps after the blank", u"\U0001F39B \U0001F39B\U0001F39B", {0, 0, 29, 99}, 0, "0,0|0,12 10,12", 20},
      // The lone halves have no glyph in the grid face: items of no width.
      {"a lone high surrogate before a letter", u"a\xD83C" u"b", wide, 0, "0,0 10,0 10,0", 20},
      {"a lone high surrogate at the end", u"ab\xD83C", wide, 0, "0,0 10,0 20,0", 20},
      {"a lone low surrogate", u"\xDF9B" u"a", wide, 0, "0,0 0,0", 10},
  };
  for (const Case& c : cases) {
    ZPlainTextSource source(ZString::FromUtf16(c.text), font.get());
    ZTextLayout layout;
    ZTextLayout::Begin(layout, c.rect, source, c.flags);
    std::string cells;
    ZTextItem item;
    int32_t lastTop = INT32_MIN;
    while (ZTextLayout::NextGlyphRun(layout, item)) {
      if (lastTop != INT32_MIN) cells += item.cellTop != lastTop ? "|" : " ";
      lastTop = item.cellTop;
      cells += std::to_string(item.cellLeft) + "," + std::to_string(item.cellTop);
    }
    EXPECT_EQ(cells, c.cells) << c.name;
    EXPECT_EQ(layout.totalWidth, c.width) << c.name;
    ZPlainTextSource again(ZString::FromUtf16(c.text), font.get());
    if (!(c.flags & ztext::kSingleLine) && c.rect.right == wide.right)
      EXPECT_EQ(ZTextLayout::GetWidestWord(again), c.width) << c.name;
  }
}

TEST(TextLayout, MasksSitOnTheBaseline) {
  auto font = GridFont();
  font->verticalShift = 2;
  font->verticalSpace = 3;
  ZPlainTextSource source(ZString("a\nb"), font.get());
  ZTextLayout layout;
  ZTextLayout::Begin(layout, {5, 7, 99, 99}, source, 0);
  EXPECT_EQ(layout.totalHeight, 15 + 12);  // every line its advance, the last its height
  ZTextItem item;
  ASSERT_TRUE(ZTextLayout::NextGlyphRun(layout, item));
  // pen 5 + left 1; top 7 + ascender 9 - glyph top 8 - shift 2.
  EXPECT_EQ(item.maskX, 6);
  EXPECT_EQ(item.maskY, 6);
  EXPECT_EQ(item.cellRight, 14);
  EXPECT_EQ(item.cellBottom, 7 + 11);
  ASSERT_TRUE(ZTextLayout::NextGlyphRun(layout, item));
  EXPECT_EQ(item.cellTop, 7 + 15);
  EXPECT_FALSE(ZTextLayout::NextGlyphRun(layout, item));
}

TEST(TextLayout, Widths) {
  const auto font = GridFont();
  ZPlainTextSource text(ZString("aa bbb cc"), font.get());
  EXPECT_EQ(ZTextLayout::GetWidestWord(text), 30);
  EXPECT_EQ(ZTextLayout::GetWidth(text, 0), 30);
  EXPECT_EQ(ZTextLayout::GetWidth(text, ztext::kSingleLine), 80);
  int32_t width = 0;
  EXPECT_EQ(ZFont::MeasureWrappedText(text, 55, &width, 0), 24);
  EXPECT_EQ(width, 55);
  // Below one line's height every trial is too high: the full width.
  EXPECT_EQ(ZTextLayout::GetMinimalWidth(text, 5, 0), 80);
  const int32_t narrowest = ZTextLayout::GetMinimalWidth(text, 100000, 0);
  EXPECT_GE(narrowest, 30);
  EXPECT_LE(narrowest, 31);
  // Two lines allowed: the narrowest width that wraps into two.
  const int32_t two = ZTextLayout::GetMinimalWidth(text, 24, 0);
  EXPECT_EQ(ZFont::MeasureWrappedText(text, two, nullptr, 0), 24);
  EXPECT_GT(ZFont::MeasureWrappedText(text, two - 1, nullptr, 0), 24);
  EXPECT_EQ(ZTextLayout::GetMinimalWidth(text, 24, ztext::kSingleLine), 80);
  // Measured without a width limit, centred and right-aligned lines (an empty one too)
  // stay whole lines.
  ZPlainTextSource lines(ZString("\naa bbb cc"), font.get());
  for (const uint8_t aligned : {ztext::kCentre, ztext::kRight}) {
    EXPECT_EQ(ZFont::MeasureWrappedText(lines, INT32_MAX, &width, aligned), 24);
    EXPECT_EQ(width, 80);
  }
}

// Characters and inline objects.
class MixedSource final : public ZTextSource {
 public:
  struct Item {
    bool character;
    uint16_t code;
    int32_t w, h;
  };
  MixedSource(std::vector<Item> items, const ZFont* font) : items_(std::move(items)), font_(font) {}
  bool AtEnd() override { return at_ >= items_.size(); }
  bool IsCharacter() override { return items_[at_].character; }
  const ZFont* NextCharacter(uint16_t& code) override {
    code = items_[at_++].code;
    return font_;
  }
  void NextObject(int32_t& w, int32_t& h) override {
    w = items_[at_].w;
    h = items_[at_++].h;
  }
  void Seek(int32_t p) override { at_ = size_t(p); }

 private:
  std::vector<Item> items_;
  const ZFont* font_;
  size_t at_ = 0;
};

TEST(TextLayout, InlineObjects) {
  const auto font = GridFont();
  // An object wider than the line is taken at a line's start, clamped; it raises the
  // line's height.
  MixedSource source({{false, 0, 40, 20}, {true, 'a', 0, 0}, {false, 0, 5, 30}}, font.get());
  ZTextLayout layout;
  ZTextLayout::Begin(layout, {0, 0, 24, 99}, source, 0);
  EXPECT_EQ(layout.lineCount, 2);
  ZTextItem item;
  ASSERT_TRUE(ZTextLayout::NextGlyphRun(layout, item));
  EXPECT_TRUE(item.isObject);
  EXPECT_EQ(item.mask, nullptr);
  EXPECT_EQ(item.cellRight, 39);
  EXPECT_EQ(item.cellBottom, 19);
  ASSERT_TRUE(ZTextLayout::NextGlyphRun(layout, item));
  EXPECT_FALSE(item.isObject);
  EXPECT_EQ(item.cellLeft, 0);
  // The character that did not fit raised the first line's metrics before it was
  // refused: the object's line advances by the face's 12, not the object's 20.
  EXPECT_EQ(item.cellTop, 12);
  ASSERT_TRUE(ZTextLayout::NextGlyphRun(layout, item));
  EXPECT_TRUE(item.isObject);
  EXPECT_EQ(item.cellLeft, 10);
  EXPECT_FALSE(ZTextLayout::NextGlyphRun(layout, item));
  EXPECT_EQ(ZTextLayout::GetWidestWord(source), 40 + 10 + 5);
}

TEST(TextLayout, PlainSourceGivesBytesAsCodes) {
  ZPlainTextSource source(ZString("\xE9"
                                  "A"),
                          nullptr);
  uint16_t code = 0;
  EXPECT_EQ(source.NextCharacter(code), nullptr);
  EXPECT_EQ(code, 0xE9);
  source.NextCharacter(code);
  EXPECT_EQ(code, 'A');
  EXPECT_TRUE(source.AtEnd());
}

}  // namespace

namespace {

// A measuring rectangle as wide as the 32-bit range: an empty line centred in it is
// placed without overflow (the sanitizer builds check it), and a line after it
// still lands in the middle.
TEST(TextLayout, CentringInTheWidestRectangleStaysInRange) {
  const auto font = GridFont();
  const Laid laid = Lay(*font, "\naa", {0, 0, INT32_MAX - 1, 99}, ztext::kCentre);
  EXPECT_EQ(laid.cells, "1073741814,12 1073741824,12");
}

}  // namespace

/*
 * Checks face sharing, synthesised styles, glyph caching, text measuring, mask drawing and load
 * failures against real font files. Tests on the fixture run with a started font library whose
 * system folder holds just the copied DejaVu files, while the style test sets up one file and the
 * library test starts from nothing. Expected widths are built from the font's own advances, so
 * they hold for whatever pixel sizes the rasteriser gives. The shared face count belongs to the
 * whole process, so a check for zero relies on earlier fonts having been released.
 */
#include "graphics/core/font.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/module.h"
#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "tests/support/isolated_folders.h"

namespace {

ZFontRequest Request(const char* name, bool bold, bool italic, double height, bool anyStyle = true) {
  // The aggregate takes anyStyle before the height, the reverse of this function's parameters.
  return ZFontRequest{ZString(name), bold, italic, anyStyle, height, 0};
}

class FontTest : public ::testing::Test {
 protected:
  // Must stay declared before fonts: the fonts' initialiser reads folders.dir, and destruction in
  // reverse order stops the library before the folders object goes.
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
};

TEST_F(FontTest, SharedFacesAreCountedAndDeletedWithTheirLastFont) {
  auto a = std::make_unique<ZFont>();
  auto b = std::make_unique<ZFont>();
  a->SelectSystemFont(Request("DejaVu Sans", false, false, 16));
  b->SelectSystemFont(Request("dejavu SANS", false, false, 16));  // case does not matter
  ASSERT_NE(a->face, nullptr);
  EXPECT_EQ(a->face, b->face);
  EXPECT_EQ(a->face->refCount.load(), 2);
  EXPECT_TRUE(a->face->shared);
  EXPECT_EQ(kv::graphics_internal::SharedFaceCount(), 1);

  // Remains valid after a moves to another size, because b still holds a reference to it; after
  // b->Clear() below it dangles.
  ZFontFace* first = a->face;
  a->SelectSystemFont(Request("DejaVu Sans", false, false, 16));  // the same request: nothing happens
  EXPECT_EQ(a->face, first);
  EXPECT_EQ(first->refCount.load(), 2);
  // The height is part of what identifies a shared face, so 20 instead of 16 makes a second one
  // and takes one reference off the first.
  a->SelectSystemFont(Request("DejaVu Sans", false, false, 20));
  EXPECT_NE(a->face, first);
  EXPECT_EQ(first->refCount.load(), 1);
  EXPECT_EQ(kv::graphics_internal::SharedFaceCount(), 2);

  // Destroying the font and clearing it must both release: this drops the size 20 face, the next
  // line the last reference to the size 16 one.
  a.reset();
  b->Clear();
  EXPECT_EQ(b->face, nullptr);
  EXPECT_EQ(kv::graphics_internal::SharedFaceCount(), 0);
}

TEST(FontStyles, MissingStylesAreSynthesisedWithTheirMatrix) {
  struct Case {
    bool bold, italic;
    // FreeType's 16.16 fixed point: 0x10000 is 1.0, 0x14000 is 1.25 and 0x4000 is 0.25. Bold
    // widens by a quarter; italic moves a point right by a quarter of its height, so 8 units above
    // the baseline shift by 2.
    FT_Matrix matrix;
  };
  // Only the regular file, so every other style is made from it.
  kvtest::IsolatedFolders own;
  ZTestFonts regular(own.dir / "regular", {"DejaVuSans.ttf"});
  try {
    for (const Case& c :
         {Case{false, true, {0x10000, 0x4000, 0, 0x10000}}, Case{true, false, {0x14000, 0, 0, 0x10000}},
          Case{true, true, {0x14000, 0x4000, 0, 0x10000}}}) {
      ZFont font;
      font.SelectSystemFont(Request("DejaVu Sans", c.bold, c.italic, 14));
      ASSERT_NE(font.face, nullptr);
      // The face reports the style that was asked for, although the file it came from is regular.
      EXPECT_EQ(font.face->bold, c.bold);
      EXPECT_EQ(font.face->italic, c.italic);
      FT_Matrix m{};
      FT_Get_Transform(font.face->ftFace, &m, nullptr);
      EXPECT_EQ(m.xx, c.matrix.xx);
      EXPECT_EQ(m.xy, c.matrix.xy);
      EXPECT_EQ(m.yx, c.matrix.yx);
      EXPECT_EQ(m.yy, c.matrix.yy);
    }
  } catch (const ZException& e) {
    FAIL() << e.message.ToUtf8();
  }
}

TEST_F(FontTest, MetricsAndGlyphCache) {
  ZFont font;
  font.SelectSystemFont(Request("DejaVu Sans", false, false, 20));
  ZFontFace* f = font.face;
  EXPECT_EQ(f->height, 20);
  EXPECT_GT(f->ascender, 0);
  // Kept as a positive distance below the baseline, unlike FreeType's own negative descender, so
  // the sum on the next line is the full extent.
  EXPECT_GT(f->descender, 0);
  EXPECT_GE(f->lineHeight, f->ascender + f->descender);

  const ZGlyph* a = ZFont::GetGlyph(f, 'A');
  EXPECT_TRUE(a->loaded);
  ASSERT_NE(a->mask, nullptr);
  EXPECT_GT(a->advance, 0);
  EXPECT_EQ(ZFont::GetGlyph(f, 'A'), a);              // rendered once
  EXPECT_EQ(ZFont::GetGlyph(f, ' ')->mask, nullptr);  // a blank has no pixels

  // 256 goes to the map, never to the table's slot 0.
  const ZGlyph* g256 = ZFont::GetGlyph(f, 256);
  // Cutting the code to eight bits would turn 256 into 0 and fill this slot; it must still be
  // untouched.
  EXPECT_FALSE(f->glyphs[0].loaded);
  EXPECT_EQ(f->glyphMapCount, 1);
  EXPECT_EQ(ZFont::GetGlyph(f, 256), g256);
  // 256 and 288 are both multiples of 32 and share bucket 0, so the second has to be told apart by
  // its full code and added beside the first.
  ZFont::GetGlyph(f, 256 + 32);  // same bucket
  EXPECT_EQ(f->glyphMapCount, 2);
  EXPECT_EQ(f->glyphMap[0].size(), 2u);

  // A code no face has (private use): zero advance, no mask.
  const ZGlyph* missing = ZFont::GetGlyph(f, 0xE000);
  // Index 0 is the glyph a font shows for missing characters; it is not drawn here, so unknown
  // codes leave no box in the text.
  EXPECT_EQ(missing->glyphIndex, 0u);
  EXPECT_EQ(missing->advance, 0);
  EXPECT_EQ(missing->mask, nullptr);
}

// Painting and measuring threads share a face: each sees every glyph whole, whether
// it rendered it or found it rendered by another.
TEST_F(FontTest, ThreadsMeasuringOneFaceAtOnceAgree) {
  ZFont font;
  font.SelectSystemFont(Request("DejaVu Sans", false, false, 23.5));  // a size no other test renders
  const ZString text("The quick brown fox jumps over the lazy dog 0123456789 ~!@#$%^&*()");
  // Each thread writes only its own element, so the vector needs no lock; -1 marks a thread that
  // never stored a width.
  std::vector<int32_t> widths(8, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < widths.size(); ++i)
    threads.emplace_back([&, i] {
      int32_t w = 0;
      // The first rounds compete to render the glyphs, the later ones mostly find them in the
      // cache; only the last width is kept.
      for (int round = 0; round < 50; ++round) w = ZFont::GetTextExtent(font, text).x;
      widths[i] = w;
    });
  for (std::thread& t : threads) t.join();
  // Summed after the joins, on one thread. It equals the extent because this font has no extra
  // spacing set.
  int32_t expected = 0;
  for (int32_t i = 0; i < text.Length(); ++i) expected += font.PixelAdvance(text[i]);
  EXPECT_GT(expected, 0);
  for (int32_t w : widths) EXPECT_EQ(w, expected);
}

TEST_F(FontTest, MeasuringOperations) {
  ZFont font;
  font.SelectSystemFont(Request("DejaVu Sans", false, false, 16));
  auto adv = [&](char16_t c) { return font.PixelAdvance(c); };
  const int32_t wAb = adv('a') + adv('b');
  EXPECT_EQ(ZFont::GetTextWidth(font, ZString("ab")), wAb);
  EXPECT_EQ(ZFont::GetTextWidth(font, ZString()), 0);

  struct BreakCase {
    const char* text;
    int32_t maxWidth;
    int32_t index, width;
  };
  // Room for exactly "ab c": the d does not fit, so the break falls back to the start of the
  // second word.
  const int32_t wAbSpaceC = wAb + adv(' ') + adv('c');
  // The index is where the next line starts, and the width leaves out the space or line feed the
  // line ends on. For "ab cd" cut at the c, that is index 3 with the width of "ab" alone.
  const BreakCase breaks[] = {
      {"ab cd", wAbSpaceC, 3, wAb},                                      // ends inside the second word
      {"abcdef", wAb + 1, 2, wAb},                                       // one long word: its first misfit
      {"ab cd", 10000, 5, ZFont::GetTextWidth(font, ZString("ab cd"))},  // all fits
      {"ab\ncd", 10000, 3, wAb},                                         // a line feed breaks after it
  };
  for (const BreakCase& c : breaks) {
    int32_t width = -1;
    EXPECT_EQ(ZFont::FindLineBreak(font, ZString(c.text), c.maxWidth, &width), c.index) << c.text;
    EXPECT_EQ(width, c.width) << c.text;
  }

  struct AtCase {
    const char* text;
    int32_t x;
    int32_t index, left;
  };
  // An x exactly on a boundary belongs to the character on its right, and an x past the end gives
  // the length and the full width. The last literal is split because "\x01b" would be read as the
  // single character 0x1b.
  const AtCase ats[] = {
      {"ab", 0, 0, 0},
      {"ab", adv('a'), 1, adv('a')},
      {"ab", 10000, 2, wAb},
      {"ab\ncd", 10000, 2, wAb},  // a line feed stops the walk
      {"a\x01"
       "b",
       adv('a'), 2, adv('a')},  // a control character takes no width
  };
  for (const AtCase& c : ats) {
    int32_t left = -1;
    EXPECT_EQ(ZFont::GetCharIndexAtX(font, ZString(c.text), c.x, &left), c.index) << c.text << " " << c.x;
    EXPECT_EQ(left, c.left) << c.text << " " << c.x;
  }

  // One line cut to a width: whole when it fits, else its start and an ellipsis within
  // the width; a pair of surrogates is one character.
  const ZString dots = ZString::FromUtf8("\u2026");
  const int32_t wDots = ZFont::GetTextWidth(font, dots);
  ASSERT_GT(wDots, 0);
  struct CutCase {
    const char* text;
    int32_t maxWidth;
    const char* cut;
  };
  // The widths are exact: at wAb + wDots two letters stay, one pixel less leaves one. When even
  // the ellipsis is too wide it is returned anyway, which is why the check below allows wDots as
  // the upper bound.
  const CutCase cuts[] = {
      {"abcd", ZFont::GetTextWidth(font, ZString("abcd")), "abcd"},
      {"abcdefgh", wAb + adv('c') + wDots, "abc\u2026"},
      {"abcd", wAb + wDots, "ab\u2026"},
      {"abcd", wAb + wDots - 1, "a\u2026"},
      {"abcd", wDots - 1, "\u2026"},
  };
  for (const CutCase& c : cuts) {
    const ZString cut = ZFont::CutToWidth(font, ZString::FromUtf8(c.text), c.maxWidth);
    EXPECT_EQ(cut.ToUtf8(), c.cut) << c.text << " " << c.maxWidth;
    if (cut.ToUtf8() != c.text)
      EXPECT_LE(ZFont::GetTextWidth(font, cut), std::max(c.maxWidth, wDots)) << c.text;
  }
  // Each U+1D11E is two UTF-16 units, so a cut by units could land in the middle of one.
  const std::string paired = "a\U0001D11E\U0001D11Eb";
  const ZString pairedText = ZString::FromUtf8(paired);
  for (int32_t w = 0; w <= ZFont::GetTextWidth(font, pairedText); ++w) {
    const std::string cut = ZFont::CutToWidth(font, pairedText, w).ToUtf8();
    // Takes off the ellipsis, three bytes in UTF-8, to leave the kept part of the text.
    const std::string start = cut.size() >= 3 && cut.compare(cut.size() - 3, 3, "\u2026") == 0
                                  ? cut.substr(0, cut.size() - 3)
                                  : cut;
    // rfind from position 0 is a prefix test; a lone half of a pair, converted to bytes of its
    // own, would not match.
    EXPECT_EQ(paired.rfind(start, 0), 0u) << w << " " << cut;
  }

  // Capitals: small letters measure as capitals.
  const int32_t capitals = ZFont::GetTextWidth(font, ZString("HELLO"));
  EXPECT_NE(ZFont::GetTextWidth(font, ZString("hello")), capitals);
  font.upperCase = true;
  EXPECT_EQ(ZFont::GetTextWidth(font, ZString("hello")), capitals);
  // Switched back so that only the spacing affects the next width.
  font.upperCase = false;
  // Spacing is in 64ths of a pixel: 3 pixels for each character, also after the last, so "ab"
  // grows by 6.
  font.spaceBetweenChars = 64 * 3;
  EXPECT_EQ(ZFont::GetTextWidth(font, ZString("ab")), wAb + 6);
}

TEST_F(FontTest, TextMaskIsTurnedAQuarter) {
  ZFont font;
  font.SelectSystemFont(Request("DejaVu Sans", false, false, 16));
  const ZString text("Hi");
  const ZPoint e = ZFont::GetTextExtent(font, text);
  ASSERT_GT(e.x, 0);
  ZAlphaMask flat;
  flat.SetSize(e.x, e.y);
  // Drawing adds to what the mask holds, so it has to start from zero.
  flat.Fill(0);
  ZFont::DrawTextToMask(flat, {0, 0, e.x - 1, e.y - 1}, text, font, 0x19, 255);
  for (bool upward : {true, false}) {
    ZAlphaMask turned;
    ZFont::RenderTextMask(font, text, &turned, upward);
    ASSERT_EQ(turned.Width(), e.y);
    ASSERT_EQ(turned.Height(), e.x);
    for (int32_t y = 0; y < e.y; ++y)
      for (int32_t x = 0; x < e.x; ++x) {
        // Upward text begins at the bottom: flat (0, 0) lies at column 0 of the last row. Downward
        // text begins at the top, with flat (0, 0) in the last column of row 0.
        const uint8_t v = upward ? turned.At(y, e.x - 1 - x) : turned.At(e.y - 1 - y, x);
        ASSERT_EQ(v, flat.At(x, y)) << upward << " " << x << "," << y;
      }
  }
}

TEST_F(FontTest, TextInAMaskAddsUpAndSaturates) {
  ZFont font;
  font.SelectSystemFont(Request("DejaVu Sans", false, false, 16));
  ZAlphaMask once, twice;
  for (ZAlphaMask* m : {&once, &twice}) {
    m->SetSize(40, 20);
    m->Fill(0);
  }
  ZFont::DrawTextToMask(once, {0, 0, 39, 19}, ZString("W"), font, 0, 128);
  ZFont::DrawTextToMask(twice, {0, 0, 39, 19}, ZString("W"), font, 0, 255);
  ZFont::DrawTextToMask(twice, {0, 0, 39, 19}, ZString("W"), font, 0, 255);
  const ZGlyph* w = ZFont::GetGlyph(font.face, 'W');
  int32_t covered = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      // The baseline lies ascender rows below the rectangle's top and the glyph's mask starts top
      // rows above it: with ascender 15 and top 12, the mask's first row is row 3.
      const int32_t gx = x - w->left, gy = y - (font.face->ascender - w->top);
      const uint8_t src =
          (gx >= 0 && gy >= 0 && gx < w->mask->Width() && gy < w->mask->Height()) ? w->mask->At(gx, gy) : 0;
      // Opacity is applied as (opacity + 1) / 256, so 255 keeps a value unchanged and 128 turns
      // 255 into 128. Two full draws of 200 stop at 255 instead of wrapping to 144.
      ASSERT_EQ(once.At(x, y), (src * 129) >> 8) << x << "," << y;
      ASSERT_EQ(twice.At(x, y), std::min(255, 2 * ((src * 256) >> 8))) << x << "," << y;
      covered += src != 0;
    }
  // Without this, a blank glyph would pass every comparison above.
  EXPECT_GT(covered, 10);
}

TEST_F(FontTest, LoadingFailures) {
  ZFont font;
  ZMemoryStream junk;
  junk.Write("not a font at all", 17);
  junk.Seek(0, 0);
  try {
    font.LoadFromDefinition(junk, false, false, 12, 0);
    FAIL() << "loaded";
  } catch (const ZException& e) {
    // Only the start is compared, as the reason that follows varies with the data.
    EXPECT_EQ(e.message.ToUtf8().rfind("Invalid file contents. ", 0), 0u) << e.message.ToUtf8();
    EXPECT_EQ(e.code, 256);
  }
  // The font keeps its face, which has nothing: empty glyphs and zero metrics.
  ASSERT_NE(font.face, nullptr);
  EXPECT_FALSE(font.face->shared);
  EXPECT_EQ(font.face->lineHeight, 0);
  EXPECT_EQ(ZFont::GetGlyph(font.face, 'a')->mask, nullptr);

  // An embedded font: the face is the font's own.
  ZFileStream file(ZString::FromUtf8(fonts.Folder() + "/DejaVuSans-Bold.ttf"), ZFileStream::ModeRead);
  // The file is already bold, so just the slant has to be made.
  font.LoadFromDefinition(file, true, true, 12, 0);
  EXPECT_FALSE(font.face->shared);
  EXPECT_TRUE(font.face->bold);
  EXPECT_TRUE(font.face->italic);  // synthesised
  EXPECT_EQ(kv::graphics_internal::SharedFaceCount(), 0);

  // A missing file fails with the file's error and leaves no face behind.
  try {
    ZFontDescriptor d;
    d.path = ZString::FromUtf8(fonts.Folder() + "/none.ttf");
    ZFont::Load(d, 12, 0);
    FAIL() << "loaded a missing file";
  } catch (const ZException&) {
  }
  EXPECT_EQ(kv::graphics_internal::SharedFaceCount(), 0);
}

TEST_F(FontTest, PointerArrayRemoval) {
  ZPtrArray<int> list;
  for (int i = 0; i < 9; ++i) list.Add(new int(i));
  EXPECT_EQ(list.Capacity(), 16);
  // Indices outside 0 to Count() - 1 are ignored: 9 is one past the end here.
  list.RemoveAt(9, false, true);
  list.RemoveAt(-1, false, true);
  EXPECT_EQ(list.Count(), 9);
  list.RemoveAt(8, false, true);
  EXPECT_EQ(list.Count(), 8);
  EXPECT_EQ(list.Capacity(), 16);
  while (list.Count() > 4) list.RemoveAt(0, false, true);
  // Removal gives memory back, but not at once: 8 items still had 16 slots, 4 items have exactly
  // 4.
  EXPECT_EQ(list.Capacity(), 4);
  // Removing from the front keeps the order: 0 to 3 are gone, so 4 comes first.
  EXPECT_EQ(*list[0], 4);
  list.Clear(false, true);
}

TEST(FontLibrary, StartsAndStopsWithTheModuleAndCounts) {
  // Holds only while no other object in the process keeps the library started.
  ASSERT_EQ(kv::graphics_internal::FontLibraryHandle(), nullptr);
  {
    ZModule module;
    EXPECT_NE(kv::graphics_internal::FontLibraryHandle(), nullptr);
    // Starts are counted: this takes the count from 1 to 2, and the stop below takes it back to 1.
    ZFont::InitLibrary();
    ZFont::DoneLibrary();
    EXPECT_NE(kv::graphics_internal::FontLibraryHandle(), nullptr);  // the module's start still counts
  }
  EXPECT_EQ(kv::graphics_internal::FontLibraryHandle(), nullptr);
  ZFont::DoneLibrary();  // one stop too many changes nothing
  EXPECT_EQ(kv::graphics_internal::FontLibraryHandle(), nullptr);
}

}  // namespace

namespace {

TEST_F(FontTest, TheFuzzSeedsLoadAsTheirNamesSay) {
  // The result is the face's name after a load, or "error: " and the exception's text, so both
  // outcomes compare as one string.
  struct Case {
    const char* file;
    std::string result;
  };
  const Case cases[] = {
      {"tiny_regular.ttf", "Tiny Seed"},
      {"tiny_bold_italic.ttf", "Tiny Seed Bold Italic"},
      {"no_family.ttf", "error: Invalid font family name."},
      // Cut before its tables: no driver takes it. An "OTTO" header: one does, and fails.
      {"truncated.ttf", "error: Invalid file contents. Unknown font file format."},
      {"not_a_font.bin", "error: Invalid file contents. Invalid font file format."},
  };
  for (const Case& c : cases) {
    ZFont font;
    std::string result;
    try {
      ZFileStream file(ZString::FromUtf8(kvtest::SourceDir() + "/fuzz/corpus/font/" + c.file),
                       ZFileStream::ModeRead);
      // Neither bold nor italic is asked for, so the style in the second seed's name comes from
      // the file.
      font.LoadFromDefinition(file, false, false, 20, 0);
      result = font.face->faceName.ToUtf8();
      const ZGlyph* a = ZFont::GetGlyph(font.face, 'A');
      EXPECT_NE(a->mask, nullptr) << c.file;
      EXPECT_EQ(font.PixelAdvance('A'), 12) << c.file;  // 600 of 1000 units at 20 pixels
    } catch (const ZException& e) {
      result = "error: " + e.message.ToUtf8();
    }
    EXPECT_EQ(result, c.result) << c.file;
  }
}

}  // namespace

namespace {

TEST_F(FontTest, RefusedSizesShrinkInNinetyPercentSteps) {
  // FreeType refuses more than 65535 pixels: 80000 is tried at 90 % twice.
  ZFontFace face;
  face.LoadFile(ZString::FromUtf8(fonts.Folder() + "/DejaVuSans.ttf"));
  face.SetPixelSize(80000, 0);
  // 80000 becomes 72000, still too large, then 64800. The factor is single precision and widened,
  // so a plain 0.9 would miss this exact comparison.
  EXPECT_EQ(face.height, 80000 * double(0.9f) * double(0.9f));
  EXPECT_EQ(face.width, 0);
  EXPECT_GT(face.lineHeight, 60000);
  // A negative height asks for pixel sizes.
  face.SetPixelSize(-12, -10);
  // The height is kept with its sign, while the metrics still come out positive.
  EXPECT_EQ(face.height, -12);
  EXPECT_GT(face.lineHeight, 0);
}

}  // namespace

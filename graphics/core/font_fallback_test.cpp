// What DejaVu Sans lacks (CJK letters, an emoji) measured and drawn from the face
// fontconfig has for it.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/text_layout.h"
#include "platform/font_folders.h"
#include "tests/support/isolated_folders.h"

namespace {

constexpr uint32_t kTo = 0x4E1C;     // 东
constexpr uint32_t kKyo = 0x4EAC;    // 京
constexpr uint32_t kKnobs = 0x1F39B;  // 🎛

// Whether an installed face has the code. A machine without setup.sh's font packages
// skips; CI installs them, so there a missing face fails.
bool SomeFaceHas(uint32_t code) {
  return !kvplatform::FallbackFontFor("DejaVu Sans", code, false, false).file.empty();
}
#define REQUIRE_A_FACE_WITH(code)                                                                        \
  if (!SomeFaceHas(code)) {                                                                              \
    if (std::getenv("CI")) FAIL() << "no installed face has U+" << std::hex << (code);                   \
    GTEST_SKIP() << "no installed face has U+" << std::hex << (code)                                     \
                 << " (setup.sh installs fonts-noto-cjk and fonts-symbola)";                             \
  }

int32_t Ink(const ZAlphaMask* m, int32_t x0 = 0, int32_t x1 = 1 << 20) {
  if (!m) return 0;
  int32_t n = 0;
  for (int32_t y = 0; y < m->Height(); ++y)
    for (int32_t x = std::max(0, x0); x < std::min(m->Width(), x1 + 1); ++x) n += m->At(x, y) != 0;
  return n;
}

class FontFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t code : {kTo, kKyo, kKnobs}) REQUIRE_A_FACE_WITH(code);
  }
  ZFont& Font(double height, bool bold = false) {
    fonts_.emplace_back(std::make_unique<ZFont>());
    fonts_.back()->SelectSystemFont({ZString("DejaVu Sans"), bold, false, true, height, 0});
    return *fonts_.back();
  }
  kvtest::IsolatedFolders folders;
  ZTestFonts testFonts{folders.dir / "fonts"};
  std::vector<std::unique_ptr<ZFont>> fonts_;
};

// fontconfig's answer: the family's own face where it has the code (in its style), a
// face that FreeType finds the code in otherwise, none for a code no face has.
TEST_F(FontFallback, TheFaceForACodeIsTheFamilysOwnFirst) {
  const kvplatform::FontFileFace plain = kvplatform::FallbackFontFor("DejaVu Sans", 'A', false, false);
  const kvplatform::FontFileFace bold = kvplatform::FallbackFontFor("DejaVu Sans", 'A', true, false);
  EXPECT_NE(plain.file.find("/DejaVuSans.ttf"), std::string::npos) << plain.file;
  EXPECT_NE(bold.file.find("/DejaVuSans-Bold.ttf"), std::string::npos) << bold.file;
  for (const uint32_t code : {kTo, kKnobs}) {
    const kvplatform::FontFileFace face = kvplatform::FallbackFontFor("DejaVu Sans", code, false, false);
    FT_Face f = nullptr;
    ASSERT_EQ(FT_New_Face(static_cast<FT_Library>(kv::graphics_internal::FontLibraryHandle()), face.file.c_str(),
                          face.index, &f),
              0)
        << face.file;
    EXPECT_NE(FT_Get_Char_Index(f, code), 0u) << face.file;
    EXPECT_TRUE(FT_IS_SCALABLE(f)) << face.file;
    FT_Done_Face(f);
  }
  EXPECT_EQ(kvplatform::FallbackFontFor("DejaVu Sans", 0x10FFFD, false, false).file, "");
}

// The glyph comes from another face, at the font's size: twice the size, about twice
// the height; what the face has stays its own, and a code no face has stays empty.
TEST_F(FontFallback, AMissingGlyphComesFromAFaceThatHasItAtTheSameSize) {
  ZFont& small = Font(14);
  ZFont& large = Font(28);
  for (const uint32_t code : {kTo, kKyo, kKnobs}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(FT_Get_Char_Index(small.face->ftFace, code), 0u);  // DejaVu Sans lacks it
    const ZGlyph* a = ZFont::GetGlyph(small.face, code);
    const ZGlyph* b = ZFont::GetGlyph(large.face, code);
    EXPECT_NE(a->glyphIndex, 0u);
    EXPECT_GT(a->advance, 0);
    EXPECT_GT(Ink(a->mask.get()), 10);
    EXPECT_GT(Ink(b->mask.get()), Ink(a->mask.get()));
    ASSERT_TRUE(a->mask && b->mask);
    EXPECT_GE(b->mask->Height(), a->mask->Height() * 17 / 10);
    EXPECT_LE(b->mask->Height(), a->mask->Height() * 23 / 10 + 1);
    EXPECT_LE(a->mask->Height(), small.face->lineHeight + 2);
    EXPECT_EQ(ZFont::GetGlyph(small.face, code), a);  // looked up once
  }
  const ZGlyph* o = ZFont::GetGlyph(small.face, 0xF6);  // ö
  EXPECT_EQ(o->glyphIndex, FT_Get_Char_Index(small.face->ftFace, 0xF6));
  if (!SomeFaceHas(0xE000)) {
    const ZGlyph* none = ZFont::GetGlyph(small.face, 0xE000);
    EXPECT_EQ(none->glyphIndex, 0u);
    EXPECT_EQ(none->advance, 0);
    EXPECT_EQ(none->mask, nullptr);
  }
  // Controls and lone surrogates are never looked for.
  for (const uint32_t code : {0x01u, 0x85u, 0xD83Cu}) EXPECT_EQ(ZFont::GetGlyph(small.face, code)->mask, nullptr);
}

// Measuring and drawing take the same glyphs: the width is the sum of the advances
// (the emoji's surrogate pair once), every character's cell has ink, and no index
// that measuring gives falls inside the pair.
TEST_F(FontFallback, MeasuringAndDrawingTakeTheSameGlyphs) {
  for (const bool bold : {false, true}) {
    SCOPED_TRACE(bold);
    ZFont& font = Font(16, bold);
    const ZString text = ZString::FromUtf8("a\xE4\xB8\x9C\xE4\xBA\xAC\xF0\x9F\x8E\x9B" "b");  // a东京🎛b
    ASSERT_EQ(text.Length(), 6);
    const uint32_t codes[] = {'a', kTo, kKyo, kKnobs, 'b'};
    int32_t sum = 0;
    std::vector<int32_t> advances;
    for (uint32_t c : codes) advances.push_back(font.PixelAdvance(c)), sum += advances.back();
    EXPECT_EQ(ZFont::GetTextWidth(font, text), sum);
    EXPECT_EQ(ZFont::GetTextExtent(font, text).x, sum);

    ZPlainTextSource source(text, &font);
    ZTextLayout layout;
    ZTextLayout::Begin(layout, {0, 0, sum - 1, 99}, source, ztext::kSingleLine);
    ZTextItem item;
    std::vector<ZTextItem> items;
    while (ZTextLayout::NextGlyphRun(layout, item)) items.push_back(item);
    ASSERT_EQ(items.size(), 5u);
    ZAlphaMask drawn;
    drawn.SetSize(sum, font.face->lineHeight);
    drawn.Fill(0);
    ZFont::DrawTextToMask(drawn, {0, 0, sum - 1, font.face->lineHeight - 1}, text, font, ztext::kSingleLine, 255);
    int32_t left = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(items[i].cellLeft, left);
      EXPECT_EQ(items[i].cellRight, left + advances[i] - 1);
      EXPECT_GT(Ink(&drawn, items[i].cellLeft + 1, items[i].cellRight - 1), 5);
      left += advances[i];
    }

    // Hit tests and breaks land on a character's start: 0 1 2 3 5 6, never 4.
    const int32_t knobsLeft = items[3].cellLeft;
    EXPECT_EQ(ZFont::GetCharIndexAtX(font, text, knobsLeft + advances[3] / 2, nullptr), 3);
    EXPECT_EQ(ZFont::GetCharIndexAtX(font, text, knobsLeft + advances[3], nullptr), 5);
    int32_t width = 0;
    EXPECT_EQ(ZFont::FindLineBreak(font, text, knobsLeft + advances[3] - 1, &width), 3);
    EXPECT_EQ(width, knobsLeft);
    EXPECT_EQ(ZFont::FindLineBreak(font, text, knobsLeft + advances[3], &width), 5);
    EXPECT_EQ(ZFont::GetTextWidth(font, text.Mid(0, 5)), sum - advances[4]);
  }
}

// A skin tone after an emoji, and the joiner and presentation selector of a sequence,
// take no room and no ink: no face here joins them to their base (none has the
// toned forms), and the modifier's own glyph, a swatch, would stand beside the emoji
// as a box. The emoji themselves come from their fallback face.
TEST_F(FontFallback, ASkinToneAfterAnEmojiTakesNoRoomAndNoInk) {
  REQUIRE_A_FACE_WITH(0x1F44D);
  ZFont& font = Font(16);
  auto drawn = [&](const char* utf8) {
    const ZString text = ZString::FromUtf8(utf8);
    const int32_t width = ZFont::GetTextWidth(font, text);
    ZAlphaMask mask;
    mask.SetSize(std::max(width, 1), font.face->lineHeight);
    mask.Fill(0);
    ZFont::DrawTextToMask(mask, {0, 0, mask.Width() - 1, mask.Height() - 1}, text, font, ztext::kSingleLine,
                          255);
    if (std::getenv("KV_SAVE_SHOTS")) {
      static int shot = 0;
      ZBitmap picture;
      picture.SetSize(mask.Width() * 4, mask.Height() * 4, ZColor(0xFFFFFFFFu));
      for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) {
          const uint32_t v = 255u - mask.At(x / 4, y / 4);
          picture.PixelWord(x, y) = 0xFF000000u | v << 16 | v << 8 | v;
        }
      picture.SavePng(ZString::FromUtf8("/tmp/skin_tone_" + std::to_string(shot++) + ".png"));
    }
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < mask.Height(); ++y)
      for (int32_t x = 0; x < mask.Width(); ++x) pixels.push_back(mask.At(x, y));
    return std::make_pair(width, pixels);
  };
  const auto thumb = drawn("\U0001F44D");
  EXPECT_NE(ZFont::GetGlyph(font.face, 0x1F44D)->glyphIndex, 0u);
  EXPECT_GT(thumb.first, 0);
  for (const char* toned : {"\U0001F44D\U0001F3FB", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FF",
                            "\U0001F44D\uFE0F\U0001F3FD"}) {
    SCOPED_TRACE(toned);
    const auto t = drawn(toned);
    EXPECT_EQ(t.first, thumb.first);
    EXPECT_EQ(t.second, thumb.second);
  }
  for (uint32_t code = 0x1F3FB; code <= 0x1F3FF; ++code) {
    EXPECT_EQ(font.PixelAdvance(code), 0) << std::hex << code;
    EXPECT_EQ(ZFont::GetGlyph(font.face, code)->mask, nullptr) << std::hex << code;
  }
  // A joined sequence shows its parts side by side, the joiner itself takes no room.
  const auto man = drawn("\U0001F468"), woman = drawn("\U0001F469");
  const auto pair = drawn("\U0001F468\u200D\U0001F469");
  EXPECT_EQ(pair.first, man.first + woman.first);
}

// A character that no face has is told once, for the log; one a face has is drawn
// and not told.
TEST_F(FontFallback, ACharacterNoFaceHasIsToldOnce) {
  struct Sink : ZMissingCharacterSink {
    std::vector<uint32_t> told;
    void NoFaceHas(uint32_t code) override { told.push_back(code); }
  } sink;
  ZSlot<ZMissingCharacterSink>::Override use{g_missingCharacterSlot, &sink};
  ZFont& font = Font(14);
  const ZGlyph* knobs = ZFont::GetGlyph(font.face, kKnobs);
  EXPECT_NE(knobs->glyphIndex, 0u);
  EXPECT_GT(Ink(knobs->mask.get()), 0);
  ZFont::GetGlyph(font.face, 0x10FFFD);
  ZFont::GetGlyph(Font(20).face, 0x10FFFD);
  EXPECT_EQ(sink.told, std::vector<uint32_t>{0x10FFFD});
}

}  // namespace

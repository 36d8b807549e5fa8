// AlignedTextOut of a 2,000-character paragraph (layout, glyph cache, AlphaBlend of
// each mask) against FreeType rendering the same glyphs alone and blending them at
// a plain pen position, every time.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

#include "bench/bench_ratio.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "graphics/core/text_layout.h"
#include "io/file_stream.h"

namespace {

const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kPixels = 14;

std::string Paragraph() {
  const std::string words =
      "The quick brown fox jumps over the lazy dog while seven wizards quietly hex a jovial "
      "sphinx of black quartz; packing my box with five dozen liquor jugs takes time. ";
  std::string text;
  while (text.size() < 2000) text += words;
  // Whole sentences overshoot: 13 copies of 164 characters make 2132, cut here to the exact 2000
  // that both rows report as items. The text is plain ASCII, so bytes and characters agree.
  text.resize(2000);
  return text;
}

void AlignedTextOutKv(benchmark::State& state) {
  ZFont::InitLibrary();
  {
    // The inner block destroys the font before DoneLibrary closes the library under it.
    ZFont font;
    ZFileStream file(ZString(kFontFile), ZFileStream::ModeRead);
    font.LoadFromDefinition(file, false, false, kPixels, 0);
    const ZString text = ZString::FromUtf8(Paragraph());
    ZBitmap target(800, 600);
    target.Fill(ZColor(0xFFFFFFFFu));
    ZDrawerToZBitmap drawer(target);
    for (auto _ : state) {
      drawer.AlignedTextOut(&font, {10, 10, 789, 589}, text, ztext::kJustify, ZColor(0xFF202020u),
                            zmode::kAlphaBlend);
      benchmark::DoNotOptimize(target.PixelWord(20, 20));
    }
  }
  ZFont::DoneLibrary();
  state.SetItemsProcessed(state.iterations() * 2000);
}

void AlignedTextOutPeer(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  if (FT_New_Face(library, kFontFile, 0, &face) != 0) {
    state.SkipWithError("no font");
    return;
  }
  // FreeType takes sizes in 1/64 units, so 14 becomes 896; zero resolutions mean 72 dpi, where a
  // point is one pixel.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(64 * kPixels), 0, 0);
  const std::string text = Paragraph();
  std::vector<uint32_t> target(800 * 600, 0xFFFFFFFFu);
  const int ascender = int(face->size->metrics.ascender / 64), line = int(face->size->metrics.height / 64);
  for (auto _ : state) {
    int penX = 10, penY = 10;
    for (unsigned char c : text) {
      // Each load overwrites the face's single glyph slot, so the bitmap must be blended before
      // the next character is loaded.
      if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      const int advance = int(g->advance.x / 64);
      // Lines break at whichever character would cross x = 790, with no regard to words; a line
      // that would pass y = 590 starts again at the top, over earlier text.
      if (penX + advance > 790) {
        penX = 10;
        penY += line;
        if (penY + line > 590) penY = 10;
      }
      const FT_Bitmap& b = g->bitmap;
      for (unsigned y = 0; y < b.rows; ++y) {
        // bitmap_top counts upwards from the baseline, which lies at penY + ascender, while rows
        // count downwards.
        const int ty = penY + ascender - g->bitmap_top + int(y);
        if (ty < 0 || ty >= 600) continue;
        for (unsigned x = 0; x < b.width; ++x) {
          const int tx = penX + g->bitmap_left + int(x);
          if (tx < 0 || tx >= 800) continue;
          const uint32_t w = b.buffer[y * unsigned(b.pitch) + x];
          // Uncovered pixels must be skipped, as the shift below would darken white: 255 * 255 >>
          // 8 is 254.
          if (w == 0) continue;
          uint32_t& p = target[size_t(ty) * 800 + size_t(tx)];
          uint32_t out = p & 0xFF000000u;
          for (int s = 0; s < 24; s += 8) {
            // 0x20 is each channel of the text colour. Half coverage over white, w = 128 and d =
            // 255, gives (4096 + 32385) >> 8 = 142.
            const uint32_t d = (p >> s) & 255, n = (0x20u * w + d * (255 - w)) >> 8;
            out |= n << s;
          }
          p = out;
        }
      }
      penX += advance;
    }
    benchmark::DoNotOptimize(target[20 * 800 + 20]);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(state.iterations() * 2000);
}

}  // namespace

// Both rows are registered by static initialisers, before main runs them.
BENCHMARK(AlignedTextOutKv)->Name("BM_AlignedTextOut2000/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(AlignedTextOutPeer)->Name("BM_AlignedTextOut2000/peer")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

// The style the style sheet's golden pictures are painted with: the definition
// tests/golden/styles/sheet_fixture.xml and pictures drawn here.
//
//   std::unique_ptr<ZTexturedStyle> style = SheetFixtureStyle(1.5);
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"

namespace sheet_fixture {

// A box with a border of 2 and a flat inside: stretching it gives the same pixels
// in every drawer. The top colour is not drawn; the rows keep it to show the look.
inline std::string Box(int32_t w, int32_t h, uint32_t border, uint32_t top, uint32_t inside) {
  return TgaBytes(w, h, [=](int32_t x, int32_t y) {
    // A 12 by 8 box keeps an inside of 8 by 4.
    if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) return border;
    (void)top;
    return inside;
  });
}

// A disc of radius r (anti-aliased edge) in a square of side s, with a mark.
inline std::string Disc(int32_t s, uint32_t fill, uint32_t mark, bool ring) {
  return TgaBytes(s, s, [=](int32_t x, int32_t y) {
    // Measured from the middle of the pixel grid: a side of 32 has its centre at 15.5 and a radius
    // of 15, so pixel (0, 15) lies just outside and stays 0.
    const double c = (s - 1) / 2.0, dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
    const double r = s / 2.0 - 1;
    // A ring is 3 wide, from 12 to 15 for a side of 32, and takes no mark. The 0u keeps every
    // return of the lambda the same unsigned type, which its deduced return type needs.
    if (ring) return d <= r && d >= r - 3 ? fill : 0u;
    if (d > r) return 0u;
    // The mark is a short upright line above the centre, showing which way a knob points: columns
    // 15 and 16, rows 3 to 15 for a side of 32.
    if (std::fabs(dx) <= 1 && dy < 0 && dy > -r + 2) return mark;
    return fill;
  });
}

// Builds the bytes of a mask: the tag, four header words, then one byte per pixel, row by row. A
// 13 by 13 mask takes 4 + 16 + 169 = 189 bytes.
inline std::string Mask(int32_t w, int32_t h, int kind) {
  std::string s = "MASK";
  auto word = [&s](uint32_t v) {
    // Lowest byte first, whatever the machine's own order: 13 becomes 0D 00 00 00.
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  word(uint32_t(w)), word(uint32_t(h)), word(0), word(0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      // The second diagonal is measured from the width alone, so the cross reaches all four
      // corners only in a square mask.
      const bool diagonal = std::abs(x - y) <= 1 || std::abs(x + y - (w - 1)) <= 1;
      // For 13 by 13 the bar covers rows 5 to 7 and columns 3 to 9.
      const bool bar = y >= h / 2 - 1 && y <= h / 2 + 1 && x > 2 && x < w - 3;
      // The conditional binds last, so 255 goes with the whole condition. Kind 0 adds the cross
      // and kind 2 the bar; kind 1 is the outline alone.
      s += char(edge || (kind == 0 && diagonal) || (kind == 2 && bar) ? 255 : 0);
    }
  return s;
}

// A 16 pixel box with a dark border of 1. Kind 1 gets a cross, 2 a bar, 3 a dot, and 0 stays
// plain.
inline std::string Check(uint32_t fill, int kind) {
  return TgaBytes(16, 16, [=](int32_t x, int32_t y) {
    if (x < 1 || y < 1 || x > 14 || y > 14) return 0xFF202830u;
    if (kind == 1 && std::abs(x - y) <= 1 && x > 3 && x < 12) return 0xFFFFFFFFu;
    if (kind == 1 && std::abs(x + y - 15) <= 1 && x > 3 && x < 12) return 0xFFFFFFFFu;
    if (kind == 2 && y >= 7 && y <= 8 && x > 3 && x < 12) return 0xFFFFFFFFu;
    // The squared distance spares a root; 12 means a radius of about 3.5, so row 7 is white from
    // column 5 to 10.
    if (kind == 3 && (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) < 12) return 0xFFFFFFFFu;
    return fill;
  });
}

// Box leaves its top colour out, so the looks of a button can be told apart in the picture only by
// their inside colour; keep those distinct.
inline ZStyleResources Resources() {
  return {
      {ZString("frame"), Box(12, 12, 0xFF506070u, 0xFF2A3440u, 0xFF1A2430u)},
      {ZString("framefocus"), Box(12, 12, 0xFFC08040u, 0xFF6A5030u, 0xFF4A3A2Au)},
      {ZString("buttonfocus"), Box(16, 16, 0xFF202020u, 0xFFE0B080u, 0xFFB08050u)},
      {ZString("buttondownhl"), Box(16, 16, 0xFF202020u, 0xFF405060u, 0xFF9070A0u)},
      {ZString("framehl"), Box(12, 12, 0xFF90A0B0u, 0xFF3A4450u, 0xFF2A3440u)},
      {ZString("button"), Box(16, 16, 0xFF202020u, 0xFF8090A0u, 0xFF405060u)},
      {ZString("buttonhl"), Box(16, 16, 0xFF202020u, 0xFFA0B0C0u, 0xFF607080u)},
      {ZString("buttondown"), Box(16, 16, 0xFF202020u, 0xFF304050u, 0xFF6080A0u)},
      {ZString("checkon"), Check(0xFF3070E0u, 1)},
      {ZString("checkoff"), Check(0xFF404850u, 0)},
      {ZString("checkgray"), Check(0xFF707880u, 2)},
      {ZString("radioon"), Check(0xFF3070E0u, 3)},
      {ZString("track"), Box(12, 8, 0xFF181818u, 0xFF505050u, 0xFF707070u)},
      {ZString("vtrack"), Box(8, 12, 0xFF181818u, 0xFF505050u, 0xFF707070u)},
      {ZString("trackon"), Box(12, 8, 0xFF181818u, 0xFFFFA040u, 0xFFC06000u)},
      {ZString("pointer"), Box(10, 16, 0xFF101010u, 0xFFE0E0E0u, 0xFFA0A0A0u)},
      {ZString("pointerhl"), Box(10, 16, 0xFF101010u, 0xFFFFE0A0u, 0xFFE0A040u)},
      {ZString("thumb"), Box(10, 10, 0xFF202020u, 0xFFB0B8C0u, 0xFF8090A0u)},
      {ZString("thumbhl"), Box(10, 10, 0xFF202020u, 0xFFFFD0A0u, 0xFFE09050u)},
      {ZString("knob"), Disc(32, 0xFF8090A0u, 0xFF202020u, false)},
      {ZString("knobhl"), Disc(32, 0xFFA0B0C0u, 0xFF202020u, false)},
      {ZString("rotor"), Disc(32, 0xFF60A060u, 0xFFFFFFFFu, false)},
      {ZString("arc"), Disc(32, 0xFFFF8000u, 0, true)},
      {ZString("dot"), Disc(6, 0xFFFFFFFFu, 0xFFFFFFFFu, false)},
      {ZString("iconon"), Mask(13, 13, 0)},
      {ZString("iconoff"), Mask(13, 13, 1)},
      {ZString("icongray"), Mask(13, 13, 2)},
  };
}

}  // namespace sheet_fixture

inline std::unique_ptr<ZTexturedStyle> SheetFixtureStyle(double scale) {
  // Read from the source tree, so the test does not depend on the working directory. If the file
  // cannot be opened, the text is simply empty here.
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/golden/styles/sheet_fixture.xml", std::ios::binary);
  std::stringstream xml;
  xml << in.rdbuf();
  auto style = std::make_unique<ZTexturedStyle>();
  style->SetExtraScale(scale);
  // release() gives up the library to the style, and nothing here deletes it. Scale and resources
  // are both set before Build.
  style->SetResources(StyleLibrary(xml.str(), sheet_fixture::Resources()).release());
  style->Build(nullptr);
  return style;
}

// kvtool drawsheet OUT.png [FONT]: every primitive of the bitmap drawer, a column
// each, in every drawing mode, a row each, on one sheet to look at. Each cell
// starts from the same backdrop so the modes compare side by side. Text uses FONT,
// or DejaVu Sans when it is installed, and is left out without a font.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/font.h"
#include "graphics/core/text_layout.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

// Paints a grid of test cells into one bitmap and saves it as PNG. The table kColumns holds a
// label and a paint function per column, and DrawSheet calls each of them once per drawing mode.
// For every cell it lays the backdrop, clips to the cell, paints, and then widens the clip again.
// The source bitmap, the round mask and the font are made once and shared by all cells, so a paint
// function must leave them unchanged.
constexpr int32_t kCell = 48, kGap = 2, kLabel = 28;
constexpr ZColor kInk{0xC0E03070u};

// The top byte, alpha, runs from 160 at the left to 160 + 23 * 4 = 252 at the right, so no pixel
// is fully opaque and blending modes have something to show. The lowest byte alternates between 40
// and 230 in squares of 6 pixels, which makes scaling and rotation easy to see.
ZBitmap Source() {
  ZBitmap b(24, 24);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x)
      b.PixelWord(x, y) = (uint32_t(160 + x * 4) << 24) | (uint32_t(x * 10) << 16) | (uint32_t(y * 10) << 8) |
                          uint32_t(((x / 6 + y / 6) & 1) ? 230 : 40);
  return b;
}

// Coverage falls off linearly from the centre, which lies between pixels at 15.5. Pixel (15, 15)
// gets 243, (0, 15) gets 7 and the corners get 0.
void RoundMask(ZAlphaMask& m) {
  m.SetSize(32, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // Beyond the radius 1 - d would be negative, and converting a negative double to uint8_t is
      // undefined, hence the test for d >= 1.
      double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
      m.Data()[y * 32 + x] = uint8_t(d >= 1 ? 0 : 255 * (1 - d));
    }
}

using Primitive = void (*)(ZDrawerToZBitmap&, const ZRect&, ZDrawingMode, ZBitmap&, ZAlphaMask&, ZFont*);

// The paint member is a plain function pointer, so the lambdas in the table cannot capture
// anything; what they need arrives as parameters.
struct Column {
  const char* name;
  Primitive paint;
};

ZPoint At(const ZRect& r, int32_t x, int32_t y) { return {r.left + x, r.top + y}; }
// Rectangles include their right and bottom edges. A cell spans 0 to 47, so a margin of 8 leaves 8
// to 39, which is 32 pixels.
ZRect Inner(const ZRect& r, int32_t m) { return {r.left + m, r.top + m, r.right - m, r.bottom - m}; }

// Table order is the order of columns on the sheet. The sheet width follows from the entry count,
// so a new entry needs no other change.
const Column kColumns[] = {
    {"BitBlt", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       d.BitBlt(Inner(r, 8), &s, {0, 0}, 255, m);
     }},
    {"PatBlt", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       // The source rectangle is inclusive too: 4 to 13 picks a 10 by 10 piece to cover an area of
       // 42 by 42.
       d.PatBlt(Inner(r, 3), &s, {4, 4, 13, 13}, 200, m);
     }},
    {"Stretch", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       d.StretchBlt(Inner(r, 3), &s, {0, 0, 11, 11}, 255, m);
     }},
    {"StrH", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       d.StretchBltH(Inner(r, 3), &s, {0, 0, 23, 23}, 255, m);
     }},
    {"StrV", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       d.StretchBltV(Inner(r, 3), &s, {0, 0, 23, 23}, 255, m);
     }},
    {"Rotated", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       d.RotatedBlt(Inner(r, 6), &s, {0, 0, 23, 23}, 0.6f, 255, m);
     }},
    {"Arc", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap& s, ZAlphaMask&, ZFont*) {
       d.StretchBltArc(Inner(r, 3), &s, {0, 0, 23, 23}, 0.8, 5.0, 255, m);
     }},
    {"Mask", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask& a, ZFont*) {
       // The margin of 8 leaves 32 by 32 pixels, exactly the size RoundMask gives the mask.
       d.AlphaMask(Inner(r, 8), &a, {0, 0}, kInk, m);
     }},
    {"Lines", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       d.Line(At(r, 4, 4), At(r, 43, 20), {kInk, 1, m});
       d.Line(At(r, 4, 43), At(r, 30, 6), {kInk, 3, m});
       d.Line(At(r, 6, 30), At(r, 42, 30), {ZColor(0xFF20A040u), 2, m});
     }},
    {"LinesF", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       const ZPen pen{kInk, 2, m};
       // LineToF with a single point continues from the one before. The drawer is shared by all
       // cells, so the bare calls before and after the loop keep this curve from joining up with
       // another.
       d.LineToF();
       for (int32_t i = 0; i <= 8; ++i)
         d.LineToF({float(r.left + 4 + i * 5), float(r.top + 24 + 16 * std::sin(i * 0.9))}, pen);
       d.LineToF();
       d.LineToF({r.left + 4.3f, r.top + 6.6f}, {r.left + 44.1f, r.top + 11.2f}, {ZColor(0xFF2040E0u), 1, m});
     }},
    {"PolyLine", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       // These points are relative to the cell, and the last argument of PolyLine moves them into
       // place. Line, in contrast, is given sheet coordinates through At.
       const ZPoint pts[] = {{4, 40}, {14, 6}, {24, 36}, {34, 8}, {44, 40}};
       d.PolyLine(pts, {kInk, 2, m}, At(r, 0, 0));
       const ZPointF fpts[] = {{4.5f, 24.f}, {24.2f, 44.f}, {44.f, 20.5f}};
       d.PolyLineF(fpts, {ZColor(0xFF2040E0u), 1, m}, At(r, 0, 0));
     }},
    {"Rects", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       d.FillRectangle(Inner(r, 10), kInk, m);
       d.Rectangle(Inner(r, 4), ZColor(0xFF2040E0u), m);
     }},
    {"Grad", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       // The number after the colours sets the direction: 1 runs across, 0 runs down.
       d.FillRectangleGradient({r.left + 4, r.top + 4, r.right - 4, r.top + 22}, kInk, ZColor(0x6020E0F0u), 1, m);
       d.FillRectangleGradient({r.left + 4, r.top + 26, r.right - 4, r.bottom - 4}, ZColor(0xFFF0F020u),
                               ZColor(0x40000000u), 0, m);
     }},
    {"Polys", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       d.FillTriangle(At(r, 4, 44), At(r, 24, 4), At(r, 30, 40), kInk, m);
       // The outline crosses itself, so the cell also shows how FillPolygon treats the overlapping
       // middle.
       const ZPoint star[] = {{34, 4}, {40, 20}, {26, 12}, {44, 12}, {30, 20}};
       d.FillPolygon(std::span<const ZPoint>(star), ZColor(0xC02040E0u), m, At(r, 0, 0));
       const ZPointF quad[] = {{20.5f, 26.2f}, {44.7f, 28.f}, {40.1f, 44.6f}, {26.3f, 40.9f}};
       d.FillPolygon(std::span<const ZPointF>(quad), ZColor(0xA020C040u), m, At(r, 0, 0));
     }},
    {"Curves", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       std::vector<ZPointF> up, down;
       // Both curves share their x values, 3 to 45. The first stays within y 8 to 28 and the
       // second within 28 to 40, so they do not cross and the band between them keeps its
       // orientation.
       for (int32_t i = 0; i <= 20; ++i) {
         float x = 3.f + i * 2.1f;
         up.push_back({x, float(18 + 10 * std::sin(i * 0.5))});
         down.push_back({x, float(34 + 6 * std::cos(i * 0.4))});
       }
       d.PaintHorizontalIntervalGraph(up, down, ZColor(0x8020C040u), m, At(r, 0, 0));
       d.PaintHorizontalPolyLine(up, {kInk, 2, m}, At(r, 0, 0));
     }},
    {"Circles", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       // The disc covers 5 to 31 and the ring 16 to 44 on both axes, so they overlap and the ring
       // is blended over the disc as well.
       d.FillCircle(At(r, 18, 18), 13, kInk, m);
       d.Circle(At(r, 30, 30), 14, ZColor(0xFF2040E0u), m);
     }},
    {"RRect", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont*) {
       ZRect fill = Inner(r, 8), outline = Inner(r, 3);
       d.FillRoundRectangle(fill, 8, kInk, m);
       d.RoundRectangle(outline, 12, ZColor(0xFF2040E0u), m);
     }},
    {"Pixels", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode, ZBitmap&, ZAlphaMask&, ZFont*) {
       // SetPixel is given no mode, so the rows of this column should look alike. The remainder
       // keeps y between 4 and 43; for i = 9 it is 81 % 40 = 1, which puts the pixel at (13, 5).
       for (int32_t i = 0; i < 40; i += 3) d.SetPixel(At(r, 4 + i, 4 + (i * i) % 40), kInk);
     }},
    {"Text", [](ZDrawerToZBitmap& d, const ZRect& r, ZDrawingMode m, ZBitmap&, ZAlphaMask&, ZFont* f) {
       // Without a font the cell shows its backdrop alone.
       if (f)
         d.DrawAlignedText(f, Inner(r, 2), ZString("Ag text wraps"), ztext::kCentre | ztext::kVCentre,
                          ZColor(0xFF102060u), m);
     }},
};

// The backdrop of every cell: colour across, grey down, alpha dropping in a corner.
void Backdrop(ZDrawerToZBitmap& d, const ZRect& r) {
  d.FillRectangleGradient(r, ZColor(0xFF4080F0u), ZColor(0xFFF0A040u), 1, zmode::kCopy);
  d.FillRectangleGradient({r.left, r.top + kCell / 2, r.right, r.bottom}, ZColor(0x00000000u),
                          ZColor(0xC0FFFFFFu), 0, zmode::kAlphaBlend);
  // Copied, not blended, so the 10 by 10 corner really takes the lower alpha and shows how a mode
  // treats a translucent target.
  d.FillRectangle({r.right - 9, r.bottom - 9, r.right, r.bottom}, ZColor(0x60808080u), zmode::kCopy);
}

int DrawSheet(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return kvtool::Usage("drawsheet OUT.png [FONT]");
  const std::string fontPath = args.size() > 1 ? args[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  ZFont::InitLibrary();
  int rc = 0;
  {
    // The font lives in this inner block so that it is destroyed before DoneLibrary runs.
    ZFont font;
    // Stays null when no font file is found; the labels and the text column test it before
    // drawing.
    ZFont* text = nullptr;
    if (std::filesystem::exists(fontPath)) {
      ZFileStream in(ZString::FromUtf8(fontPath), ZFileStream::ModeRead);
      font.LoadFromDefinition(in, false, false, 11, 0);
      text = &font;
    } else {
      std::fprintf(stderr, "no font at %s: the text column stays empty\n", fontPath.c_str());
    }
    const int32_t columns = int32_t(std::size(kColumns));
    // Cells repeat every 50 pixels after a margin of 28, so the 19 columns make a sheet 28 + 19 *
    // 50 = 978 pixels wide.
    ZBitmap sheet(kLabel + columns * (kCell + kGap), kLabel + zmode::kCount * (kCell + kGap));
    sheet.Fill(ZColor(0xFFFFFFFFu));
    ZDrawerToZBitmap d(sheet);
    ZBitmap source = Source();
    ZAlphaMask mask;
    RoundMask(mask);
    for (int32_t c = 0; c < columns; ++c) {
      const ZRect head{kLabel + c * (kCell + kGap), 0, kLabel + c * (kCell + kGap) + kCell - 1, kLabel - 2};
      if (text) d.DrawAlignedText(text, head, ZString(kColumns[c].name), ztext::kCentre | ztext::kVCentre,
                                 ZColor(0xFF000000u), zmode::kAlphaBlend);
    }
    for (ZDrawingMode m = 0; m < zmode::kCount; ++m) {
      const int32_t top = kLabel + m * (kCell + kGap);
      // The row label is the numeric value of the mode. Row 2, for example, starts at y = 28 + 2 *
      // 50 = 128.
      if (text)
        d.DrawAlignedText(text, {0, top, kLabel - 2, top + kCell - 1}, ZString(std::to_string(m).c_str()),
                         ztext::kCentre | ztext::kVCentre, ZColor(0xFF000000u), zmode::kAlphaBlend);
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t left = kLabel + c * (kCell + kGap);
        const ZRect cell{left, top, left + kCell - 1, top + kCell - 1};
        Backdrop(d, cell);
        // Each primitive is held to its cell, so an overreach shows as a cut edge.
        d.SetClipRect(cell);
        kColumns[c].paint(d, cell, m, source, mask, text);
        // Back to the whole sheet, otherwise the next backdrop and the next row label would be cut
        // off by this cell's clip.
        d.SetClipRect({0, 0, sheet.Width() - 1, sheet.Height() - 1});
      }
    }
    sheet.SavePng(ZString::FromUtf8(args[0]));
    std::printf("%d x %d, %d primitives x %d modes\n", sheet.Width(), sheet.Height(), columns, int(zmode::kCount));
  }
  ZFont::DoneLibrary();
  return rc;
}

}  // namespace

KV_TOOL_COMMAND(drawsheet, "drawsheet OUT.png [FONT]", "paint every bitmap drawer primitive in every mode", DrawSheet);

// Test support: a markup page rendered as the tests, the golden pictures, kvtool
// and the fuzz target see it: the flat test style's drawer answers (DejaVu fonts,
// square icons, five colours, content metrics) on a white page.
//
//   ZTestFonts fonts(folder);               // first, so that the fonts go last
//   ZRichTextPage page;
//   page.Render(ZString("<b>Hello</b>"), 300);
//   SavePng(page.bitmap, ...);
#pragma once

#include <algorithm>
#include <map>
#include <string>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/window/control_testing.h"

struct ZRichTextPage {
  ZFlatTestDrawerStyle style;
  // The content metrics, and 18/19 "MaxStdIconSizeX/Y" for table cells.
  std::map<int32_t, int32_t> metrics{{0, 4}, {1, 2}, {2, 3}, {3, 2}, {18, 12}, {19, 12}};
  ZBitmap bitmap;
  ZRichText document;

  ZRichTextPage() { style.metrics = &metrics; }

  // Parses (the reader's exception passes on, the part built before it stays),
  // measures at the width and paints into a page of the height the text needs
  // (at least 1, at most maxHeight).
  void Render(const ZString& markup, int32_t width, int32_t maxHeight = 4096) {
    document.SetText(markup);
    Paint(width, maxHeight);
  }
  void Paint(int32_t width, int32_t maxHeight = 4096) {
    // Arranged rather than measured: boxes raise their height only there.
    ZBitmap probe(1, 1);
    ZDrawerToZBitmap measure(probe, {&style, nullptr, 0});
    ZRichTextContext ctx{&document, &measure, 0, style.colours[0]};
    const int32_t h = document.Arrange(ctx, width, maxHeight);
    bitmap.SetSize(std::max(1, width), std::clamp(h, 1, maxHeight));
    bitmap.Fill(ZColor(0xFFFFFFFFu));
    ZDrawerToZBitmap d(bitmap, {&style, nullptr, 0});
    PaintRichText(document, d, {0, 0, bitmap.Width() - 1, bitmap.Height() - 1}, false, 0, ZColor(0));
  }
};

// A recording drawer whose style queries the flat test style answers (unrecorded).
struct ZStyledRecordingDrawer : ZRecordingDrawer {
  ZFlatTestDrawerStyle* style = nullptr;
  ZAlphaMask* GetStyleMask(int32_t i) override { return style->GetMask(i, nullptr, 0); }
  ZBitmap* GetStyleBitmap(int32_t i) override { return style->GetBitmap(i, nullptr, 0); }
  ZFont* GetStyleFont(int32_t i) override { return style->GetFont(i < 0 ? 0 : i, nullptr, 0); }
  ZColor& GetStyleColor(ZColor& out, int32_t i) override { return style->GetColor(out, i, nullptr, 0); }
  int32_t GetStyleMetric(int32_t i) override { return style->GetMetric(i); }
  // The calls that draw, one per line.
  std::string Drawn() const {
    std::string all;
    for (const std::string& c : calls)
      if (c.rfind("Get", 0) != 0 && c.rfind("Scale", 0) != 0 && c.rfind("SetClip", 0) != 0 &&
          c.rfind("AdjustStyle", 0) != 0)
        all += c + "\n";
    return all;
  }
};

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
#include "gui/content/drawer_style_testing.h"

// A help page as the F1 help composes one (the help prologue's tagsets, headers,
// list items, colours, an icon) and a page of tables, rules and meters.
inline const char* const kHelpPageMarkup =
    "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset>"
    "<tagset name=\"control\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset>"
    "<tagset name=\"example\"><i></tagset>"
    "<p><s/><name>Output level</name> <i>(dB)</i><p>Sets the level of the <b>whole mix</b> before the "
    "limiter. Values above <control>0 dB</control> are clipped; see <reference>Limiter</reference>."
    "<p><s/><left>Hold <control>Shift</control> while dragging for fine steps, "
    "<c color=0000FF>double click</c> to return to <example>-6 dB</example>."
    "<p/><p><i><cgreen>Move mouse cursor on a control and press F1 to get detailed info about it.</cgreen></i>"
    "<center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>"
    "<li>Drag up or down to change the value.</li><li>Use the mouse wheel for single steps.</li>"
    "<li size=3>Right click opens the <ci>parameter menu</ci>.</li></td></tr>"
    "<hline><p><img icon=help> <alpha value=120>Press F1 on any control for its help.";

inline const char* const kTablePageMarkup =
    "<center singleline=1><l1>Installed packages</l1><p><left>"
    "<tr padding=2 cellspaces=4 border=1><td width=40% fillalpha=30><b>Package</b><td><b>Version</b>"
    "<td width=MaxStdIconSizeX><td valign=Bottom><right><b>Size</b></tr>"
    "<tr padding=2 cellspaces=4><td width=40%><left>Sampler core<td>2.4.1<td width=MaxStdIconSizeX valign=Center>"
    "<img icon=ok><td><right>1.2 GB</tr>"
    "<tr padding=2 cellspaces=4><td width=40% invert=1><left>Drum kits<td>1.0<td width=MaxStdIconSizeX "
    "valign=Center><img icon=download><td><right>640 MB</tr>"
    "<hline width=50% align=Center size=2 color=blue>"
    "<tr><td autosize=1><left>Progress<td valign=Center><indicator value=0.62 width=100% height=10 "
    "color=30A050FF></tr>"
    "<tr><td autosize=1>Balance<td valign=Center><indicator value=-0.25 min=-1 max=1 width=100% height=10 "
    "color=3060C0FF></tr>"
    "<rectangle color=FFFFFF00 bordercolor=202020FF width=100% height=6>"
    "<justify>Every package is checked against its MD5 list before it is installed, so that a broken "
    "download never replaces a working file; the table shows what is installed now.";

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
  int32_t ScaleX(int32_t l) override { return ZRecordingDrawer::ScaleX(l), style->ScaleX(l); }
  int32_t ScaleY(int32_t l) override { return ZRecordingDrawer::ScaleY(l), style->ScaleY(l); }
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

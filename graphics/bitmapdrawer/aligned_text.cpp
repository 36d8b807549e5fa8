// AlignedTextOut: the text layout places the glyphs; each glyph mask is painted by
// the AlphaMask routine of the same mode.
#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/core/font.h"
#include "graphics/core/text_layout.h"

using namespace kv::graphics_internal;

namespace {

// Paints laid-out text in one colour and drawing mode. The drawer method checks font, target and
// mode, then picks the instantiation for that mode from a table. That routine walks the layout's
// runs, blends each glyph mask and reports whether anything was painted, which decides if the
// target is marked as changed.
template <ZDrawingMode M>
struct AlignedTextOutGlyphs {
  static bool Run(ZBitmap& target, ZRect rect, const ZString& text, const ZFont& font, uint8_t flags,
                  ZColor colour) {
    if (!font.face) return false;
    ZPlainTextSource source(text, &font);
    ZTextLayout layout;
    ZTextLayout::Begin(layout, rect, source, flags);
    ZTextItem item;
    bool painted = false;
    while (ZTextLayout::NextGlyphRun(layout, item)) {
      if (!item.mask) continue;
      // Rectangles include their right and bottom edges: a mask 7 wide at x 10 covers columns 10
      // to 16.
      const ZRect dest{item.maskX, item.maskY, item.maskX + item.mask->Width() - 1,
                       item.maskY + item.mask->Height() - 1};
      // The |= calls Run for each mask; a short-circuiting || would stop painting after the first
      // success.
      painted |= AlphaMaskSpan<M>::Run(target, dest, *item.mask, ZPoint{0, 0}, colour);
    }
    return painted;
  }
};

}  // namespace

void ZDrawerToZBitmap::AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags,
                                      const ZColor& colour, ZDrawingMode mode) {
  if (!font || !font->face || !TargetReady()) return;
  uint32_t index;
  if (!ModeIndex(mode, index)) return;
  ZGuardedCall("ZDrawerToZBitmap::AlignedTextOut", [&] {
    if (kModeTable<AlignedTextOutGlyphs>[index](target_, rect, text, *font, flags, colour))
      target_.SetChanged();
  });
}

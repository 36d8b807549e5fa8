// The caption text of a framed control, painted over its caption band.
#include <algorithm>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"
#include "gui/styles/caption_buttons.h"
#include "gui/styles/textured_style.h"
#include "gui/window/rects_p.h"


namespace {

// Paints a control's caption text between the caption's left edge and its buttons. PaintCaption
// takes a band of inclusive pixel edges from the caption's text spacer, narrows the drawer's clip
// to it, then measures the caption as rich content or plain text. GrowTo makes the band tall
// enough for what was measured and PlaceText settles its final edges, so measuring has to come
// first. The control's font index and upper-case flag are changed while this runs, because
// measuring and font lookup work through the control.
struct ZBand {
  int32_t left, top, right, bottom;
  int32_t Height() const { return bottom - top + 1; }
};

// Grows the band around its centre to a height.
void GrowTo(ZBand& band, int32_t height) {
  if (height <= band.Height()) return;
  // The top moves up by half the missing rows, rounded down, and the bottom follows from the
  // height: rows 3 to 9 grown to 40 become -13 to 26.
  band.top -= int32_t(uint32_t(height - band.Height()) / 2u);
  band.bottom = band.top + height - 1;
}

// The placement rules for a text of width w: control centring, text centring with
// a half margin (negative: none), or the band as it is.
void PlaceText(ZBand& band, int32_t w, bool centreOnControl, bool centreText, int32_t halfMargin, int32_t x0,
               int32_t x1, int32_t y0, int32_t y1, int32_t controlWidth) {
  if (centreOnControl) {
    const int32_t c = (controlWidth - 1) / 2;
    // The nearer band edge sets the reach on both sides, which keeps the result symmetric. With a
    // control 320 wide and a band from 6 to 250, c is 159 and d is 91, giving 68 to 250. A text
    // wider than 2 * d + 1 keeps the whole band instead.
    const int32_t d = std::min(c - band.left, band.right - c);
    if (2 * d + 1 >= w) band.left = c - d, band.right = c + d;
    return;
  }
  if (!centreText || halfMargin < 0) return;
  const ZBand wanted{x0 + halfMargin, y0, x1 - halfMargin, y1};
  if (wanted.left < band.left || wanted.top < band.top || wanted.right > band.right || wanted.bottom > band.bottom) {
    const int32_t move = (band.right - band.left + 1 - w) / 2;
    band.left += move;
    band.right -= move;
  } else {
    // Takes the rows y0 to y1 again, dropping any growth. For a spacer from 10 to 109 and a text
    // 60 wide, the half margin is 20 and the band becomes 30 to 89.
    band = wanted;
  }
}

}  // namespace

void ZTexturedStyle::PaintCaption(ZControl* c, ZDrawer& drawer) {
  const ZCaptionElement* k = CaptionRecordOf(c);
  ZCaptionButtons* bar = ZCaptionButtons::Of(c);
  if (!k || !bar || !bar->panel->IsVisible()) return;
  ZCaptionPanel* p = bar->panel;
  ZCaptionTextSpacer* t = p->spacer;
  const ZRect& tc = t->placement.clientRect;
  if (tc.IsEmpty() || !t->IsVisible()) return;
  // Both in the captioned control's coordinates.
  const ZPoint po{p->placement.origin.x - c->placement.origin.x, p->placement.origin.y - c->placement.origin.y};
  const ZPoint to{t->placement.origin.x - c->placement.origin.x, t->placement.origin.y - c->placement.origin.y};
  const int32_t x0 = to.x + tc.left, x1 = to.x + tc.right;
  const int32_t y0 = to.y + tc.top + k->captionTextOffset, y1 = to.y + tc.bottom + k->captionTextOffset;
  ZBand band{x0, y0, x1, y1};
  const bool centreOnControl = c->flags.centerCaption;
  if (centreOnControl) {
    // Centring on the control may use the whole panel, not just the spacer, but ends one pixel
    // before the leftmost visible button.
    band.left = po.x;
    band.right = po.x + p->placement.size.x - 1;
    for (ZControl* b : p->Children())
      if (b != t && b->IsVisible() && dynamic_cast<ZCaptionButton*>(b)) {
        band.right = std::min(band.right, b->placement.origin.x - c->placement.origin.x - 1);
      }
  }
  const int32_t bottomLimit = std::max(band.bottom, k->contentBottomBorder + po.y + p->placement.size.y - 1);
  const ZRect saved = drawer.GetClipRect();
  // Fixed before the band grows, so a tall text can rise to the control's top row but not spread
  // past these edges.
  const ZRect clip = kv::gui_internal::Intersect(saved, {band.left, std::min(band.top, 0), band.right, bottomLimit});
  if (clip.IsEmpty()) return;
  drawer.SetClipRect(clip);
  const bool upper = c->flags.upperCase;
  const int32_t fontIndex = c->fontIndex;
  try {
    c->flags.upperCase = c->flags.upperCaseCaption;
    const uint8_t f = c->GetPaintState();
    uint8_t stateAlpha = 255;
    ApplyInversion(k->image.SelectState(f, stateAlpha), p);
    ZColor colour;
    uint32_t baseAlpha = 255;
    if (k->captionTextColorBw) {
      colour = UsesAlternateColors(p, f) ? ZColor(0xFF000000u) : ZColor(0xFFFFFFFFu);
    } else {
      colour = p->GetStyleColor(0);
      baseAlpha = colour.A();
    }
    // Clamped before the narrowing to a byte; an opaque colour at a state factor of 0.5 gives 127.
    const float alpha = std::clamp(float(baseAlpha) * StateFactor(f), 0.0f, 255.0f);
    const uint8_t textAlpha = uint8_t(alpha);
    // An index outside the range is pulled to its nearest end, so 9 becomes 7.
    const int32_t font = std::clamp(k->captionFont, 0, 7);
    c->fontIndex = font;
    const int32_t controlWidth = c->EffectiveSize().x;
    const ZContentRef content = c->GetCaptionContent();
    const ZContent* rich = content.Get();
    if (rich && (rich->Has(ZContent::kRichText) || rich->Has(ZContent::kIconSet))) {
      ZContentRef copy = content;
      ZContent& w = copy.MakeWritable();
      w.fontIndex = font;
      w.textColourIndex = -1;
      // The colour goes in opaque because the alpha travels separately in textAlpha; the plain
      // text below packs both into one value.
      w.textColour = (colour.value & 0x00FFFFFFu) | 0xFF000000u;
      w.textAlpha = textAlpha;
      w.textAlignment = uint8_t(w.textAlignment | 0x10);
      ZPoint size = ::GetContentSize(copy, drawer);
      GrowTo(band, size.y);
      const int32_t spare = t->placement.clientRect.Width() - size.x;
      // The bit was set for measuring and is taken back only now, before painting.
      if (centreOnControl) w.textAlignment = uint8_t(w.textAlignment & ~0x10);
      PlaceText(band, size.x, centreOnControl, k->centerText != 0, spare >= 0 ? spare / 2 : -1, x0, x1, y0, y1,
                controlWidth);
      PaintContent(copy, drawer, {band.left, band.top, band.right, band.bottom}, -1, 255);
    } else if (ZFont* face = GetFont(font, c, f)) {
      const ZString text = c->Caption();
      if (face->face) GrowTo(band, face->face->lineHeight);
      const int32_t w = ZFont::GetTextWidth(*face, text);
      // An exact fit leaves 0 spare and passes -1, which keeps the grown band; rich content passes
      // 0 there and can still be centred.
      const int32_t spare = t->placement.clientRect.Width() - w;
      PlaceText(band, w, centreOnControl, k->centerText != 0, spare > 0 ? spare / 2 : -1, x0, x1, y0, y1,
                controlWidth);
      const uint8_t alignment = centreOnControl ? 25 : 24;
      drawer.AlignedTextOut(face, {band.left, band.top, band.right, band.bottom}, text, alignment,
                            ZColor((colour.value & 0x00FFFFFFu) | uint32_t(textAlpha) << 24), zmode::kAlphaBlend);
    }
    c->fontIndex = fontIndex;
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("PaintCaption");
  }
  // Also reached after a caught exception, so the flag and the caller's clip are put back either
  // way.
  c->flags.upperCase = upper;
  drawer.SetClipRect(saved);
}

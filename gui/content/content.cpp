/*
 * Measures and paints a content, and fills one from markup or a data node. ReadContentDefinition
 * and SetRichText store what to show; the measures and PaintContent later resolve it against the
 * drawer's style through shared helpers for text, font, icon, spacing and borders, so that both
 * work from the same words and sizes. PaintContent asks for the height at the full width, then for
 * the width at that height, to place its box. Totals are kept in 64 bits and clamped on return.
 * The measures dereference the reference unchecked, so it must hold a content; PaintContent tests
 * for an empty one.
 */
#include "gui/content/content.h"

#include <algorithm>

#include "data/data_item.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font.h"
#include "graphics/core/text_layout.h"
#include "gui/content/names_p.h"
#include "gui/content/rich_text.h"

using namespace kv::gui_internal;

namespace {

// Stands for unlimited width: measured with it, a rich text element reports the width it takes
// when the width forces no wrapping.
constexpr int32_t kMaxWidth = 0x7FFFFFFF;

// Clamps to the int32_t range, so an oversized total sticks at the limit instead of wrapping to
// the other sign.
int32_t Held(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

ZColor StdColour(ZDrawer& d, int32_t index) {
  ZColor out;
  d.GetStyleColor(out, index);
  return out;
}

// Null both when no painter is set and when the part held is of another type, so callers need just
// one test.
ZContentPainter* PainterOf(const ZContent& c) { return dynamic_cast<ZContentPainter*>(c.Painter()); }

// The style's metric is a lower limit: a content can widen the gap but not narrow it. Positions 2
// and 3 stack icon and text and take metric 1, the side positions metric 0.
int32_t Spacing(const ZContent& c, ZDrawer& d) {
  return std::max(c.spacing, d.GetStyleMetric(c.iconPosition >= 2 ? 1 : 0));
}

bool Beside(const ZContent& c) { return c.iconPosition == 0 || c.iconPosition == 1; }

int32_t LineHeight(const ZFont* font) { return font && font->face ? font->face->lineHeight : 0; }

// The text a content shows and the font to draw it with: a label in capitals shows
// its own words so and the data marked in it as given.
ZString ShownText(const ZContentRef& ref, ZFont*& font) {
  // The font is passed by reference because the capitals case replaces it. Measure or draw the
  // returned text with the font as it stands after the call, or widths will not match the letters.
  ZString text = ref.GetText();
  text.ReplaceAll(ZString(" # "), ZString(" "), true);
  if (font == nullptr || !font->upperCase) return WithoutLabelMarks(text);
  font = font->AsTyped();
  return ZFont::LabelCase(text);
}

// The text and icon part every measure starts from.
struct Parts {
  // c and d must stay declared before font: members are initialized in declaration order, and the
  // font lookup reads both.
  const ZContent& c;
  ZDrawer& d;
  ZFont* font;
  ZString text;
  ZPoint icon{0, 0};
  bool hasIcon;
  int32_t sp;

  Parts(const ZContentRef& ref, ZDrawer& drawer)
      : c(*ref.Get()), d(drawer), font(drawer.GetStyleFont(c.fontIndex)), hasIcon(c.Has(ZContent::kIconSet)) {
    if (c.Has(ZContent::kTextSet)) text = ShownText(ref, font);
    if (hasIcon) icon = GetContentIcon(ref, drawer).Size(drawer);
    // Without an icon both sp and the icon size stay 0, so a sum such as text + icon.x + sp also
    // holds for text alone.
    sp = hasIcon ? Spacing(c, drawer) : 0;
  }
  // Also guards the font: once this is true, font and its face are not null. When it is false, the
  // measures using it fall back to the icon size alone.
  bool HasText() const { return c.Has(ZContent::kTextSet) && !text.IsEmpty() && font && font->face; }
};

// Font index -1 means that none was chosen and becomes style font 0.
ZRichTextContext MeasureContext(ZRichText& doc, ZDrawer& d, int32_t fontIndex) {
  return {&doc, &d, fontIndex == -1 ? 0 : fontIndex, StdColour(d, 0)};
}

}  // namespace

ZPoint ZContentIcon::Size(ZDrawer& drawer) const {
  const ZRasterImage* image = bitmap != nullptr ? static_cast<const ZRasterImage*>(bitmap) : mask;
  if (image == nullptr) return {0, 0};
  const int32_t scale = image->PixelScale();
  // Scale 0 marks an image without a pixel scale. Otherwise, if ScaleX turns a width of 64 into
  // 128 and the image's scale is 2, the logical width is 64.
  if (scale == 0) return {image->Width(), image->Height()};
  return {drawer.ScaleX(image->Width()) / scale, drawer.ScaleY(image->Height()) / scale};
}

ZDrawerClipGuard::ZDrawerClipGuard(ZDrawer& drawer, const ZRect& rect, bool intersect) : drawer_(drawer) {
  saved_ = drawer.GetClipRect();
  ZRect r = rect;
  if (intersect)
    r = {std::max(r.left, saved_.left), std::max(r.top, saved_.top), std::min(r.right, saved_.right),
         std::min(r.bottom, saved_.bottom)};
  // Edges are inclusive, so right == left is still one pixel wide. A rect of 0 to 99 against a
  // clip of 100 to 199 gives left 100 and right 99, which is empty. The drawer is then not touched
  // and the destructor has nothing to restore.
  if (r.right < r.left || r.bottom < r.top) {
    empty_ = true;
    return;
  }
  drawer.SetClipRect(r);
  restore_ = true;
}

ZDrawerClipGuard::~ZDrawerClipGuard() {
  if (restore_) drawer_.SetClipRect(saved_);
}

// ---------------------------------------------------------------------------
// Building and reading

void SetRichText(ZContent& content, const ZString& markup) {
  // Copied first, because the markup may refer to a string the content holds, and setting the
  // document clears the content. The single-line flag is read early for the same reason.
  const ZString keep = markup;
  const bool singleLine = (content.textAlignment & 0x10) != 0;
  auto* doc = new ZRichText();
  doc->singleLineDefault = singleLine;
  // The document is attached before it is parsed, so that when SetText throws, the content already
  // holds what was built. singleLineDefault has to be set before parsing as well.
  content.SetRichTextDocument(new ZRichTextPart(doc));
  doc->SetText(keep);
}

namespace {
// HasAttribute finds the attribute and GetCachedAttribute reads that find, so no other lookup on
// the node may come between them. An absent attribute leaves value as it was; one that is present
// but empty still counts as present.
bool Present(ZDataItem& node, const char* name, ZString& value, bool trim) {
  if (!node.HasAttribute(ZHashedKey(name))) return false;
  value = node.GetCachedAttribute().AsString();
  if (trim) {
    value.TrimLeft();
    value.TrimRight();
  }
  return true;
}
}  // namespace

// An attribute that is absent leaves the content's setting alone. "icon" is looked at before
// "bitmap", and the second is ignored when the first is present.
void ReadContentDefinition(ZContent& content, ZDataItem& node) {
  ZString v;
  if (Present(node, "stml", v, false)) {
    SetRichText(content, v);
  } else {
    if (Present(node, "text", v, false)) content.SetText(v);
    if (Present(node, "icon", v, true))
      content.SetStdIcon(StdIconIndex(v));
    else if (Present(node, "bitmap", v, true))
      content.SetStdBitmap(StdBitmapIndex(v));
  }
  if (Present(node, "font", v, true)) content.fontIndex = StdFontIndex(v);
  if (Present(node, "alignment", v, true)) content.definitionAlignment = uint8_t(ContentAlignmentIndex(v));
  if (node.HasAttribute(ZHashedKey("borderx"))) {
    content.borderX = int16_t(node.GetAttributeInt(ZHashedKey("borderx"), 0));
    // The flag, not the value, makes the border count: borderx 0 gives no border at all, while a
    // missing borderx leaves the style's metric in force.
    content.flags |= ZContent::kOwnBorderX;
  }
  if (node.HasAttribute(ZHashedKey("bordery"))) {
    content.borderY = int16_t(node.GetAttributeInt(ZHashedKey("bordery"), 0));
    content.flags |= ZContent::kOwnBorderY;
  }
  if (node.HasAttribute(ZHashedKey("spacebetweentextandbitmap")))
    content.spacing = node.GetAttributeInt(ZHashedKey("spacebetweentextandbitmap"), 0);
}

// ---------------------------------------------------------------------------
// Parts

ZContentIcon GetContentIcon(const ZContentRef& ref, ZDrawer& drawer) {
  const ZContent& c = *ref.Get();
  // Stays unset for a content without an icon or a callback of another type; its size is then 0 by
  // 0 and painting it draws nothing.
  ZContentIcon icon;
  switch (c.Icon()) {
    case ZContent::kBitmapIcon:
      icon.bitmap = static_cast<ZBitmap*>(c.IconBitmap());
      break;
    case ZContent::kMaskIcon:
      icon.mask = static_cast<ZAlphaMask*>(c.IconBitmap());
      break;
    case ZContent::kStdIcon:
      icon.mask = drawer.GetStyleMask(c.StdIcon());
      break;
    case ZContent::kStdBitmap:
      icon.bitmap = drawer.GetStyleBitmap(c.StdIcon());
      break;
    case ZContent::kCallbackIcon:
      if (auto* cb = dynamic_cast<ZContentIconCallback*>(c.IconCallback())) icon = cb->GetIcon(ref, drawer);
      break;
  }
  return icon;
}

ZString PrepareDisplayText(const ZContentRef& ref) {
  // With no font given, the text is never put in capitals, even if the content's own font would
  // show it so.
  ZFont* none = nullptr;
  return ShownText(ref, none);
}

int32_t GetContentBorderX(const ZContent& c, ZDrawer& d) {
  return c.Has(ZContent::kOwnBorderX) ? c.borderX : d.GetStyleMetric(2);
}

int32_t GetContentBorderY(const ZContent& c, ZDrawer& d) {
  return c.Has(ZContent::kOwnBorderY) ? c.borderY : d.GetStyleMetric(3);
}

// ---------------------------------------------------------------------------
// Rich text

int32_t RichTextHeightForWidth(ZRichText& doc, ZDrawer& d, int32_t width, int32_t* usedWidth, int32_t fontIndex) {
  ZRichTextContext ctx = MeasureContext(doc, d, fontIndex);
  int64_t h = 0;
  int32_t used = 0;
  for (auto& e : doc.children) {
    int32_t u = 0;
    // Elements are stacked, so heights add up while the used width is that of the widest one.
    h += e->Measure(ctx, width, u);
    used = std::max(used, u);
  }
  if (usedWidth) *usedWidth = used;
  return Held(h);
}

// Finds a narrow width at which the stacked elements fit the height, by halving the range between
// the largest minimal width and the largest unwrapped width. This relies on the total height not
// growing as the width grows.
int32_t RichTextWidthForHeight(ZRichText& doc, ZDrawer& d, int32_t height, int32_t fontIndex) {
  if (doc.children.empty()) return 0;
  ZRichTextContext ctx = MeasureContext(doc, d, fontIndex);
  int64_t lo = 0, hi = 0;
  for (auto& e : doc.children) {
    lo = std::max<int64_t>(lo, e->GetMinimalWidth(ctx));
    int32_t u = 0;
    e->Measure(ctx, kMaxWidth, u);
    hi = std::max<int64_t>(hi, u);
  }
  if (hi - lo <= 1) return Held(hi);
  // lo counts as too narrow and hi as wide enough; neither starting bound is tested against the
  // height. With lo 100 and hi 104, mid 102 too tall moves lo to 102, then mid 103 fitting moves
  // hi to 103, which is returned. If no tried width fits, the unwrapped width comes back.
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    int64_t sum = 0;
    for (auto& e : doc.children) {
      int32_t u = 0;
      sum += e->Measure(ctx, int32_t(mid), u);
    }
    if (height < sum)
      lo = mid;
    else
      hi = mid;
  }
  return Held(hi);
}

void PaintRichText(ZRichText& doc, ZDrawer& d, const ZRect& rect, bool inverted, int32_t fontIndex, ZColor colour) {
  // The alpha is the top byte, so a value up to 0xFFFFFF has alpha 0.
  if (colour.value <= 0xFFFFFFu) colour = StdColour(d, 0);
  ZRichTextContext ctx{&doc, &d, fontIndex == -1 ? 0 : fontIndex, colour};
  // Arrange must run before the loop below, which places elements by their height field. The + 1
  // turns inclusive edges into a size.
  doc.Arrange(ctx, Held(int64_t(rect.right) - rect.left + 1), Held(int64_t(rect.bottom) - rect.top + 1));
  // The background goes first so that the elements lie on top of it, and its result is the
  // inverted state they are painted with.
  const bool i = doc.PaintBackground(ctx, rect, inverted, 0, 255);
  int64_t y = rect.top;
  for (auto& e : doc.children) {
    if (e->height > 0) e->Paint(ctx, {rect.left, Held(y), rect.right, Held(y + e->height - 1)}, i);
    // Advances for skipped elements too; y is 64 bits wide so that a long document cannot overflow
    // it.
    y += e->height;
  }
}

// ---------------------------------------------------------------------------
// Measures

ZPoint GetContentSize(const ZContentRef& ref, ZDrawer& d) {
  const ZContent& c = *ref.Get();
  const int64_t bx = GetContentBorderX(c, d), by = GetContentBorderY(c, d);
  int64_t w = 0, h = 0;
  if (c.Has(ZContent::kCustomPainted)) {
    if (ZContentPainter* p = PainterOf(c); p && !c.PaintCallback()) {
      int32_t pw = 0, ph = 0;
      p->GetSize(ref, d, pw, ph);
      w = pw, h = ph;
    }
  } else if (ZRichText* doc = c.Has(ZContent::kRichText) ? RichTextOf(c) : nullptr) {
    ZRichTextContext ctx = MeasureContext(*doc, d, c.fontIndex);
    // The height is the sum of the minimal heights, and the width is then searched to suit that
    // height.
    for (auto& e : doc->children) h += e->GetMinimalHeight(ctx);
    w = RichTextWidthForHeight(*doc, d, Held(h), c.fontIndex);
  } else if (c.Has(ZContent::kTextSet)) {
    Parts p(ref, d);
    // An empty text still takes one line of height, so a label does not collapse while it has no
    // words.
    ZPoint e{0, LineHeight(p.font)};
    if (!p.text.IsEmpty() && p.font && p.font->face) e = ZFont::GetTextExtent(*p.font, p.text);
    w = e.x, h = e.y;
    if (p.hasIcon) {
      // For a text of 40 by 12, an icon of 16 by 16 and a gap of 4, side by side gives 60 by 16
      // and stacked gives 40 by 32, before borders.
      if (Beside(c)) {
        w += p.icon.x + p.sp;
        h = std::max<int64_t>(h, p.icon.y);
      } else {
        w = std::max<int64_t>(w, p.icon.x);
        h += p.icon.y + p.sp;
      }
    }
  } else if (c.Has(ZContent::kIconSet)) {
    const ZPoint s = GetContentIcon(ref, d).Size(d);
    w = s.x, h = s.y;
  }
  // Borders widen only what has a width, but the height always gets them: a content with nothing
  // in it is 0 wide and 2 * by high.
  if (w > 0) w += 2 * bx;
  return {Held(w), Held(h + 2 * by)};
}

int32_t GetContentHeightForWidth(const ZContentRef& ref, ZDrawer& d, int32_t width, int32_t* usedWidth) {
  const ZContent& c = *ref.Get();
  const int64_t bx = GetContentBorderX(c, d), by = GetContentBorderY(c, d);
  // Borders come off before measuring and go back on at the end. A width smaller than both borders
  // leaves 0, not a negative width.
  const int32_t avail = Held(std::max<int64_t>(width - 2 * bx, 0));
  int64_t h = 0, used = 0;
  if (c.Has(ZContent::kCustomPainted)) {
    // A paint callback cannot be measured, so the result is a plain 0 without borders.
    // PaintContent takes that as a sign to use the whole rectangle.
    if (c.PaintCallback()) {
      if (usedWidth) *usedWidth = 0;
      return 0;
    }
    if (ZContentPainter* p = PainterOf(c)) {
      int32_t u = 0;
      h = p->GetHeightForWidth(ref, d, avail, u);
      used = u;
    }
  } else if (ZRichText* doc = c.Has(ZContent::kRichText) ? RichTextOf(c) : nullptr) {
    int32_t u = 0;
    h = RichTextHeightForWidth(*doc, d, avail, &u, c.fontIndex);
    used = u;
  } else {
    Parts p(ref, d);
    if (p.HasText()) {
      const bool beside = p.hasIcon && Beside(c);
      ZPlainTextSource source(p.text, p.font);
      int32_t tw = 0;
      // Beside an icon, the text wraps in what is left: width 100 with borders of 5, an icon 16
      // wide and a gap of 4 leaves 70.
      const int32_t th = ZFont::MeasureWrappedText(source, beside ? Held(std::max<int64_t>(int64_t(avail) - p.icon.x - p.sp, 0)) : avail,
                                                   &tw, c.textAlignment);
      if (!p.hasIcon) {
        h = th, used = tw;
      } else if (beside) {
        h = std::max(th, p.icon.y), used = int64_t(p.icon.x) + p.sp + tw;
      } else {
        h = int64_t(th) + p.icon.y + p.sp, used = std::max(p.icon.x, tw);
      }
    } else {
      h = p.icon.y, used = p.icon.x;
    }
  }
  // The used width includes the borders, so it compares directly with the width passed in.
  if (usedWidth) *usedWidth = Held(used + 2 * bx);
  return Held(h + 2 * by);
}

int32_t GetContentWidthForHeight(const ZContentRef& ref, ZDrawer& d, int32_t height) {
  const ZContent& c = *ref.Get();
  const int64_t bx = GetContentBorderX(c, d), by = GetContentBorderY(c, d);
  const int32_t avail = Held(std::max<int64_t>(height - 2 * by, 0));
  int64_t w = 0;
  if (c.Has(ZContent::kCustomPainted)) {
    if (c.PaintCallback()) return 0;
    if (ZContentPainter* p = PainterOf(c)) w = p->GetWidthForHeight(ref, d, avail);
  } else if (ZRichText* doc = c.Has(ZContent::kRichText) ? RichTextOf(c) : nullptr) {
    w = RichTextWidthForHeight(*doc, d, avail, c.fontIndex);
  } else {
    Parts p(ref, d);
    // Beside the text, the icon adds to the width and the text may use the full height. Stacked,
    // the icon and gap take from the height first, and the wider of the two parts decides.
    if (p.HasText()) {
      ZPlainTextSource source(p.text, p.font);
      if (!p.hasIcon) {
        w = ZTextLayout::GetMinimalWidth(source, avail, c.textAlignment);
      } else if (Beside(c)) {
        w = int64_t(p.icon.x) + p.sp + ZTextLayout::GetMinimalWidth(source, avail, c.textAlignment);
      } else {
        w = std::max<int64_t>(p.icon.x, ZTextLayout::GetMinimalWidth(
                                            source, Held(int64_t(avail) - p.icon.y - p.sp), c.textAlignment));
      }
    } else {
      w = p.icon.x;
    }
  }
  return Held(w + 2 * bx);
}

int32_t GetContentMinimalWidth(const ZContentRef& ref, ZDrawer& d) {
  const ZContent& c = *ref.Get();
  const int64_t bx = GetContentBorderX(c, d);
  int64_t w = 0;
  if (c.Has(ZContent::kCustomPainted)) {
    if (c.PaintCallback()) return 0;
    if (ZContentPainter* p = PainterOf(c)) w = p->GetMinimalWidth(ref, d);
  } else if (ZRichText* doc = c.Has(ZContent::kRichText) ? RichTextOf(c) : nullptr) {
    ZRichTextContext ctx = MeasureContext(*doc, d, c.fontIndex);
    for (auto& e : doc->children) w = std::max<int64_t>(w, e->GetMinimalWidth(ctx));
  } else {
    Parts p(ref, d);
    if (p.HasText()) {
      ZPlainTextSource source(p.text, p.font);
      const int64_t t = ZTextLayout::GetWidth(source, c.textAlignment);
      // The other branch serves both an icon at the side and no icon, where icon.x and sp are 0.
      if (p.hasIcon && !Beside(c))
        w = std::max<int64_t>(p.icon.x, t);
      else
        w = t + p.icon.x + p.sp;
    } else {
      w = p.icon.x;
    }
  }
  return Held(w + 2 * bx);
}

int32_t GetContentMinimalHeight(const ZContentRef& ref, ZDrawer& d) {
  const ZContent& c = *ref.Get();
  const int64_t by = GetContentBorderY(c, d);
  int64_t h = 0;
  if (c.Has(ZContent::kCustomPainted)) {
    if (c.PaintCallback()) return 0;
    if (ZContentPainter* p = PainterOf(c)) h = p->GetMinimalHeight(ref, d);
  } else if (ZRichText* doc = c.Has(ZContent::kRichText) ? RichTextOf(c) : nullptr) {
    ZRichTextContext ctx = MeasureContext(*doc, d, c.fontIndex);
    for (auto& e : doc->children) h += e->GetMinimalHeight(ctx);
  } else {
    Parts p(ref, d);
    if (p.HasText()) {
      // HasText has already checked the font, so it can be dereferenced here. The text is measured
      // as it stands, without wrapping to a width.
      const int64_t t = ZFont::GetTextExtent(*p.font, p.text).y;
      if (p.hasIcon && !Beside(c))
        h = p.icon.y + t + p.sp;
      else
        h = std::max<int64_t>(p.icon.y, t);
    } else {
      h = p.icon.y;
    }
  }
  return Held(h + 2 * by);
}

bool IsContentWrappable(const ZContentRef& ref) {
  const ZContent& c = *ref.Get();
  if (c.Has(ZContent::kCustomPainted)) {
    if (c.PaintCallback()) return false;
    ZContentPainter* p = PainterOf(c);
    return p && p->IsMultiline(ref);
  }
  if (c.Has(ZContent::kRichText)) {
    // Unlike in the measures, a rich text flag without a document ends here with false and does
    // not fall through to the text.
    ZRichText* doc = RichTextOf(c);
    return doc && doc->IsMultiline();
  }
  // Bit 0x10 of the text alignment means single line. An icon alone never wraps.
  if (c.Has(ZContent::kTextSet)) return (c.textAlignment & 0x10) == 0;
  return false;
}

// ---------------------------------------------------------------------------
// Painting

void PaintContentIcon(const ZContent& c, ZDrawer& d, const ZRect& box, const ZContentIcon& icon, uint8_t fit,
                      uint8_t alpha, ZDrawingMode mode) {
  // An image with a pixel scale is fitted at its logical size and drawn from all its
  // pixels, so that a larger scale shows it sharper.
  const ZRasterImage* image = icon.bitmap != nullptr ? static_cast<const ZRasterImage*>(icon.bitmap) : icon.mask;
  // Only an image with a pixel scale passes a logical size; others pass -1, -1.
  const ZPoint size = image != nullptr && image->PixelScale() != 0 ? icon.Size(d) : ZPoint{-1, -1};
  if (icon.mask) {
    ZColor tint = c.iconColourIndex == -1 ? ZColor(c.textColour) : StdColour(d, c.iconColourIndex);
    // Adding 1 before the shift keeps full opacity exact: 255 and 255 give 255, and 255 with 128
    // gives 128. A tint with alpha 0 stays 0.
    tint.SetA(uint8_t(((tint.A() + 1u) * alpha) >> 8));
    d.DrawAlphaMaskFitted(box, *icon.mask, {0, 0, icon.mask->Width() - 1, icon.mask->Height() - 1}, fit, tint, mode,
                          size);
  } else if (icon.bitmap) {
    // Bitmaps have no tint, so the alpha of style colour 1 sets their opacity together with the
    // caller's alpha.
    const uint8_t opacity = uint8_t(((StdColour(d, 1).A() + 1u) * alpha) >> 8);
    d.BlitFitted(box, icon.bitmap, {0, 0, icon.bitmap->Width() - 1, icon.bitmap->Height() - 1}, fit, opacity, mode,
                 size);
  }
}

void PaintContent(const ZContentRef& ref, ZDrawer& d, const ZRect& rect, int32_t alignment, uint8_t alpha) {
  if (ref.IsEmpty()) return;
  const ZContent& c = *ref.Get();
  const int32_t bx = GetContentBorderX(c, d), by = GetContentBorderY(c, d);
  ZColor colour = c.textColourIndex == -1 ? ZColor(c.textColour) : StdColour(d, c.textColourIndex);
  // The colour's own alpha, the content's text alpha and the caller's alpha are multiplied in
  // turn: 255, 128 and 128 give 128, then 64.
  const uint8_t a1 = uint8_t(((colour.A() + 1u) * c.textAlpha) >> 8);
  colour.SetA(uint8_t(((a1 + 1u) * alpha) >> 8));
  // Leaves out the icon's tint alpha, which PaintContentIcon multiplies in itself.
  const uint8_t iconAlpha = uint8_t(((alpha + 1u) * c.iconAlpha) >> 8);

  ZRect box = rect;
  const int32_t align = alignment >= 0 ? alignment : c.definitionAlignment;
  // 5 is left (1) plus top (4). Neither bit moves an edge below, so the measuring can be skipped.
  if (align != 5) {
    const int64_t rw = int64_t(rect.right) - rect.left + 1, rh = int64_t(rect.bottom) - rect.top + 1;
    // The height at full width comes first, then a width that suits that height, so a wrapped text
    // gets a box close to its lines. Both include the borders.
    int64_t h = GetContentHeightForWidth(ref, d, Held(rw), nullptr);
    int64_t w = GetContentWidthForHeight(ref, d, Held(h));
    // Without a usable size the content keeps the whole rectangle.
    if (h > 0 && w > 0) {
      w = std::min(w, rw);
      h = std::min(h, rh);
      int64_t left = rect.left, right = rect.right, top = rect.top, bottom = rect.bottom;
      // The low two bits align across: 2 is right, 0 is centred, and otherwise the edges stay. In
      // a rect of 0 to 99 with w 40, right gives 60 to 99 and centred gives 30 to 69.
      if ((align & 3) == 2) {
        left = right + 1 - w;
      } else if ((align & 3) == 0) {
        left += (rw - w) / 2;
        right = left + w - 1;
      }
      // Bits 4 and 8 do the same downwards: 8 is bottom, 0 is centred, and otherwise the edges
      // stay.
      if ((align & 12) == 8) {
        top = bottom + 1 - h;
      } else if ((align & 12) == 0) {
        top += (rh - h) / 2;
        bottom = top + h - 1;
      }
      box = {Held(left), Held(top), Held(right), Held(bottom)};
    }
  }
  // The measured box includes the borders, so they are taken off here once for every kind of
  // content.
  box = {Held(int64_t(box.left) + bx), Held(int64_t(box.top) + by), Held(int64_t(box.right) - bx),
         Held(int64_t(box.bottom) - by)};

  // Must live until the function returns, since every branch below paints under it. It clips to
  // the full rect, not the box, and can only narrow the clip already set.
  ZDrawerClipGuard clip(d, rect, true);
  if (clip.IsEmpty()) return;
  if (c.Has(ZContent::kCustomPainted)) {
    if (auto* cb = dynamic_cast<ZContentPaintCallback*>(c.PaintCallback()))
      cb->Paint(ref, d, box, c.textAlpha);
    else if (ZContentPainter* p = PainterOf(c))
      p->Paint(ref, d, box, c.textAlpha);
    return;
  }
  if (c.Has(ZContent::kRichText)) {
    if (ZRichText* doc = RichTextOf(c))
      PaintRichText(*doc, d, box, false, c.fontIndex, c.textColourIndex == -1 ? colour : ZColor(0));
    return;
  }
  const bool hasIcon = c.Has(ZContent::kIconSet);
  if (c.Has(ZContent::kTextSet)) {
    ZFont* font = d.GetStyleFont(c.fontIndex);
    // May replace font, so it has to run before either text drawing call below.
    const ZString text = ShownText(ref, font);
    if (!hasIcon) {
      d.DrawAlignedText(font, box, text, c.textAlignment, colour, zmode::kAlphaBlend);
      return;
    }
    const ZContentIcon icon = GetContentIcon(ref, d);
    const ZPoint s = icon.Size(d);
    const int32_t sp = Spacing(c, d);
    ZRect textPart = box, iconPart = box;
    // The icon sits right (0), left (1), below (2) or above (3). In a box of 0 to 99 with an icon
    // 16 wide and a gap of 4, position 0 ends the text at 79 and starts the icon at 84, leaving 80
    // to 83 free.
    switch (c.iconPosition) {
      case 0:
        textPart.right = Held(int64_t(box.right) - (int64_t(s.x) + sp));
        iconPart.left = box.right - s.x + 1;
        break;
      case 1:
        textPart.left = Held(int64_t(box.left) + s.x + sp);
        iconPart.right = box.left + s.x - 1;
        break;
      case 2:
        textPart.bottom = Held(int64_t(box.bottom) - (int64_t(s.y) + sp));
        iconPart.top = box.bottom - s.y + 1;
        break;
      case 3:
        textPart.top = Held(int64_t(box.top) + s.y + sp);
        iconPart.bottom = box.top + s.y - 1;
        break;
      default:
        // A position outside 0 to 3 draws neither the text nor the icon.
        return;
    }
    d.DrawAlignedText(font, textPart, text, c.textAlignment, colour, zmode::kAlphaBlend);
    PaintContentIcon(c, d, iconPart, icon, c.iconAlignment, iconAlpha, zmode::kAlphaBlend);
    return;
  }
  // An icon without text gets the whole box, and its own alignment flags fit it there.
  if (hasIcon) PaintContentIcon(c, d, box, GetContentIcon(ref, d), c.iconAlignment, iconAlpha, zmode::kAlphaBlend);
}

// Layout and painting of the rich-text elements: groups and cells stack, rows
// share their width among cells, paragraphs go through the framework's text
// layout with a run source, boxes size and place themselves.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"
#include "graphics/core/font.h"
#include "graphics/core/text_layout.h"
#include "gui/content/rich_text.h"

namespace {

// Source of pass numbers for ZRichTextContext::NewPass. It starts at 0 and the method returns the
// old value plus one, so the first number handed out is 1.
std::atomic<uint64_t> g_richTextPass{0};

constexpr ZDrawingMode kBlend = zmode::kAlphaBlend;
// Width given to Measure for auto-sized cells, wide enough that a line has no need to wrap. Insets
// are subtracted from it in 64-bit arithmetic, so nothing overflows.
constexpr int32_t kMaxWidth = 0x7FFFFFFF;

// Saturates instead of wrapping. Sums in this layout run in int64_t and pass through here when
// they become int32_t: 2147483647 + 4 is held at 2147483647 rather than turning negative.
int32_t Held(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A double held to int32 (NaN gives 0), truncated.
int32_t HeldTruncated(double v) {
  // NaN is the one value unequal to itself. It and the two range limits have to be dealt with
  // before the cast, since converting a double that does not fit an int32_t is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Flips the colour bits and keeps the alpha, so FFC0C0C0 becomes FF3F3F3F and a second call
// restores it.
ZColor Complement(ZColor c) { return ZColor((c.value & 0xFF000000u) | (~c.value & 0xFFFFFFu)); }

uint8_t MaxChannel(ZColor c) { return std::max({c.R(), c.G(), c.B()}); }

// Dark colours become the brightest colour of their hue, light ones black.
ZColor LightnessInverted(ZColor c) {
  // The largest channel decides: 128 and above gives black. Below that the channels are stretched
  // until the largest is 255, so (64, 32, 0) becomes (255, 127, 0). Zero is handled apart because
  // it would be a divisor, and becomes white. Alpha is kept in each case.
  const uint32_t m = MaxChannel(c);
  if (m >= 128) return ZColor(c.value & 0xFF000000u);
  if (m == 0) return ZColor(c.value | 0xFFFFFFu);
  return ZColor::FromBytes(uint8_t(c.R() * 255u / m), uint8_t(c.G() * 255u / m), uint8_t(c.B() * 255u / m), c.A());
}

// Each channel scaled so that the largest becomes `to` (0 gives grey `to`).
ZColor ScaledToMax(ZColor c, uint32_t to) {
  // Scaling by the largest channel keeps the proportions between channels: (200, 100, 50) scaled
  // to 100 gives (100, 50, 25).
  const uint32_t m = MaxChannel(c);
  if (m == 0) return ZColor::FromBytes(uint8_t(to), uint8_t(to), uint8_t(to), c.A());
  return ZColor::FromBytes(uint8_t(c.R() * to / m), uint8_t(c.G() * to / m), uint8_t(c.B() * to / m), c.A());
}

// The second colour of a bevel lies 16 steps towards the middle of the range, measured on the
// largest channel: 192 goes to 176, 100 to 116. Black becomes grey 16, so even a black fill shows
// a gradient.
ZColor BevelPartner(ZColor c) {
  const uint32_t m = MaxChannel(c);
  return ScaledToMax(c, uint8_t(m < 128 ? m + 16 : m - 16));
}

// Multiplies the alpha by an opacity. The +1 lets a shift stand in for a division by 255 without
// losing the ends: opacity 255 leaves any alpha as it was, and alpha 255 at opacity 128 gives
// exactly 128.
ZColor AtOpacity(ZColor c, uint8_t o) {
  c.SetA(uint8_t(((c.A() + 1u) * o) >> 8));
  return c;
}

// Fills with f at the top and bottom edges and the partner colour in the middle. Bounds are
// inclusive and the middle row belongs to the upper half, so rows 0 to 9 split into 0 to 4 and 5
// to 9. A single row has mid equal to bottom and needs no lower half. The 64-bit sum keeps large
// coordinates from overflowing.
void BevelFill(ZDrawer& d, const ZRect& r, ZColor f) {
  const int32_t mid = int32_t((int64_t(r.top) + r.bottom) / 2);
  const ZColor partner = BevelPartner(f);
  d.FillRectangleGradient({r.left, r.top, r.right, mid}, f, partner, 0, kBlend);
  if (mid < r.bottom) d.FillRectangleGradient({r.left, mid + 1, r.right, r.bottom}, partner, f, 0, kBlend);
}

ZColor StdColour(ZRichTextContext& ctx, int32_t index) {
  ZColor out;
  ctx.drawer->GetStyleColor(out, index);
  return out;
}

// A missing font or a font without a face counts as 0 high, so callers need no null check of their
// own.
int32_t LineHeight(const ZFont* font) { return font && font->face ? font->face->lineHeight : 0; }

// The text layout's view of a paragraph: its runs one after the other, each with
// its style; the run of the last character read tells the painter its style.
class RunSource final : public ZTextSource {
 public:
  RunSource(ZRichTextContext& ctx, ZRichTextParagraph& p) : ctx_(ctx), p_(p) {
    // Where each run starts, so that a seek at every line costs a search, not a walk.
    starts_.reserve(p_.runs.size() + 1);
    int64_t at = 0;
    // starts_ gets one entry more than there are runs: entry i is where run i starts and the last
    // is the total length. Runs "ab", "" and "c" give 0, 2, 2, 3. Seek reads the entries from the
    // second on as the ends of the runs.
    starts_.push_back(0);
    ZString all;
    for (const ZRichTextRun& r : p_.runs) {
      starts_.push_back(at += r.text.Length());
      all.Append(r.text);
    }
    // Over the whole paragraph, since marked data may span runs; the marks stay, so
    // that positions match (the layout neither draws nor measures them).
    labelCase_ = ZFont::LabelCase(all, true);
    Seek(0);
  }

  // Also moves the position: finished and empty runs are stepped over here. NextCharacter and
  // NextObject index the current run unchecked, so AtEnd or IsCharacter must have been called
  // first. A run holding a box is passed over too unless its text has a character, the one
  // NextObject steps past.
  bool AtEnd() override {
    while (run_ < p_.runs.size() && pos_ >= p_.runs[run_].text.Length()) {
      ++run_;
      pos_ = 0;
    }
    return run_ >= p_.runs.size();
  }
  bool IsCharacter() override { return !AtEnd() && !p_.runs[run_].box; }
  const ZFont* NextCharacter(uint16_t& code) override {
    const ZFont* font = Font(p_.runs[run_]);
    code = p_.runs[run_].text[pos_];
    // For an upper-casing font the character comes from the label-cased copy of the whole
    // paragraph, hence the index from the run's start plus the offset in the run.
    if (font && font->upperCase) {
      code = labelCase_[int32_t(starts_[run_] + pos_)];
      font = font->AsTyped();
    }
    ++pos_;
    // Kept apart from run_, because AtEnd may already have moved run_ on to the next run when the
    // painter asks which run was read last.
    last_ = run_;
    return font;
  }
  void NextObject(int32_t& width, int32_t& height) override {
    const ZRichTextRun& r = p_.runs[run_];
    ++pos_;
    last_ = run_;
    // The cast relies on a run's box being a ZRichTextBox. Inside a line the box takes its natural
    // size; its width and boxHeight settings play no part here.
    const ZPoint s = static_cast<ZRichTextBox*>(r.box.get())->GetNaturalSize(ctx_);
    width = s.x;
    height = s.y;
  }
  void Seek(int32_t position) override {
    // The first run that ends after the position (empty runs end where they start).
    const auto end = std::upper_bound(starts_.begin() + 1, starts_.end(), int64_t(position));
    // With "ab", "" and "c", position 2 passes over both ends at 2 and lands at the start of the
    // third run. The total length, 3, finds no end beyond it, so run_ becomes the number of runs
    // and the last entry of starts_ gives offset 0, a state AtEnd reports as the end.
    run_ = size_t(end - (starts_.begin() + 1));
    pos_ = int32_t(position - starts_[run_]);
  }

  const ZFont* Font(const ZRichTextRun& r) {
    return ctx_.drawer->GetStyleFont(r.fontIndex == -1 ? ctx_.fontIndex : r.fontIndex);
  }
  // The colour the run's glyphs are drawn in.
  ZColor Colour(const ZRichTextRun& r) {
    // An index of -1 takes the context's text colour. Once a custom colour is set, this base
    // supplies just the brightness, and hue and alpha come from the adjusted custom colour. Full
    // blue over a C0C0C0 base ends as 0000C0 if the adjustment leaves it alone. A custom colour
    // with alpha 0 counts as not set.
    ZColor base = r.colourIndex == -1 ? ctx_.textColour : StdColour(ctx_, r.colourIndex);
    base = AtOpacity(base, r.alpha);
    if (r.customColour.A() == 0) return base;
    ZColor adapted;
    ctx_.drawer->AdjustStyleColor(adapted, AtOpacity(r.customColour, r.alpha));
    return ScaledToMax(adapted, MaxChannel(base));
  }
  ZRichTextRun& LastRun() { return p_.runs[last_]; }

 private:
  ZRichTextContext& ctx_;
  ZRichTextParagraph& p_;
  std::vector<int64_t> starts_;
  ZString labelCase_;
  size_t run_ = 0;
  int32_t pos_ = 0;
  size_t last_ = 0;
};

// The border and background of any element with background settings.
bool PaintBackgroundOf(const ZRichTextElement& e, ZRichTextContext& ctx, const ZRect& rect, bool inverted,
                       int32_t borderWidth, uint8_t borderOpacity) {
  // The result tells the caller whether to draw the contents inverted. The settings are tried in
  // the order invert, fill alpha, fill colour, and the first one present decides; the border is
  // drawn ahead of the two fills.
  ZDrawer& d = *ctx.drawer;
  ZColor t = StdColour(ctx, 0);
  if (inverted) t = Complement(t);
  // Inverting covers the whole rectangle with the text colour, and neither border nor other fill
  // is drawn. Inside an already inverted parent the colour is the complement and the answer is
  // false, so two nested inversions cancel out.
  if (e.invert) {
    BevelFill(d, rect, t);
    return !inverted;
  }
  ZRect fill = rect;
  if (borderWidth > 0) {
    const ZColor c = AtOpacity(t, borderOpacity);
    // One outline per pixel of width, each a step further in: a 0 to 9 square with width 2 gets
    // outlines at 0 to 9 and 1 to 8 and leaves 2 to 7 for the fill. Stopping once nothing is left
    // keeps a huge width from running the loop on.
    for (int32_t k = 0; k < borderWidth && fill.left <= fill.right && fill.top <= fill.bottom; ++k) {
      d.Rectangle(fill, c, kBlend);
      fill = {fill.left + 1, fill.top + 1, fill.right - 1, fill.bottom - 1};
    }
  }
  if (e.fillAlpha != 0) {
    ZColor c = t;
    c.SetA(uint8_t((uint32_t(e.fillAlpha) * (t.A() + 1u)) >> 8));
    BevelFill(d, fill, c);
    return inverted;
  }
  if (e.fillColour.A() != 0) {
    // The fill colour absorbs the inversion itself, so the contents are told to draw normally.
    BevelFill(d, fill, inverted ? LightnessInverted(e.fillColour) : e.fillColour);
    return false;
  }
  return inverted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Base and group

int32_t ZRichTextElement::Arrange(ZRichTextContext&, int32_t, int32_t) { return height = 0; }
// The base element takes no room and paints nothing. Both the result and usedWidth are set, so a
// caller need not initialise the latter.
int32_t ZRichTextElement::Measure(ZRichTextContext&, int32_t, int32_t& usedWidth) { return usedWidth = 0; }
int32_t ZRichTextElement::GetMinimalWidth(ZRichTextContext&) { return 0; }
int32_t ZRichTextElement::GetMinimalHeight(ZRichTextContext&) { return 0; }
void ZRichTextElement::Paint(ZRichTextContext&, const ZRect&, bool) {}

// Numbers have only to differ from one another, including across threads; nothing else is
// published through the counter, so relaxed order is enough. The cells' and rows' measure memos
// are keyed by this number.
uint64_t ZRichTextContext::NewPass() { return g_richTextPass.fetch_add(1, std::memory_order_relaxed) + 1; }

bool ZRichTextGroup::PaintBackground(ZRichTextContext& ctx, const ZRect& rect, bool inverted, int32_t borderWidth,
                                     uint8_t borderOpacity) {
  return PaintBackgroundOf(*this, ctx, rect, inverted, borderWidth, borderOpacity);
}

// Each child is offered the height the ones before it left, which may be negative. With h = 100
// and children of 60 and 70, the second is offered 40 and the group reports 100, while the child's
// own height stays 70.
int32_t ZRichTextGroup::Arrange(ZRichTextContext& ctx, int32_t w, int32_t h) {
  int64_t s = 0;
  for (auto& c : children) s += c->Arrange(ctx, w, Held(int64_t(h) - s));
  return height = Held(std::min<int64_t>(s, h));
}

// Unlike Arrange this has no height limit and leaves the height field alone, so it can be called
// with trial widths. The widest child gives usedWidth.
int32_t ZRichTextGroup::Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) {
  int64_t s = 0;
  usedWidth = 0;
  for (auto& c : children) {
    int32_t used = 0;
    s += c->Measure(ctx, width, used);
    usedWidth = std::max(usedWidth, used);
  }
  return Held(s);
}

int32_t ZRichTextGroup::GetMinimalWidth(ZRichTextContext& ctx) {
  int32_t w = 0;
  for (auto& c : children) w = std::max(w, c->GetMinimalWidth(ctx));
  return w;
}

int32_t ZRichTextGroup::GetMinimalHeight(ZRichTextContext& ctx) {
  int64_t h = 0;
  for (auto& c : children) h += c->GetMinimalHeight(ctx);
  return Held(h);
}

namespace {
void PaintStacked(std::vector<std::unique_ptr<ZRichTextElement>>& children, ZRichTextContext& ctx, int32_t x1,
                  int32_t y1, int32_t x2, bool inverted) {
  int64_t y = y1;
  for (auto& c : children) {
    // Relies on the heights stored by Arrange, which must have run first. Bounds are inclusive, so
    // a child of height 0 would get a rectangle ending above its start and is left out.
    if (c->height > 0) c->Paint(ctx, {x1, Held(y), x2, Held(y + c->height - 1)}, inverted);
    y += c->height;
  }
}
}  // namespace

void ZRichTextGroup::Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  const bool i = PaintBackground(ctx, rect, inverted, 0, 255);
  PaintStacked(children, ctx, rect.left, rect.top, rect.right, i);
}

bool ZRichTextGroup::IsMultiline() const {
  return std::any_of(children.begin(), children.end(), [](const auto& c) { return c->IsMultiline(); });
}

// ---------------------------------------------------------------------------
// Paragraph

int32_t ZRichTextParagraph::EmptyHeight(ZRichTextContext& ctx) const {
  // An empty paragraph still takes one line, in the font of its first run.
  return LineHeight(ctx.drawer->GetStyleFont(runs.empty() ? -1 : runs[0].fontIndex));
}

int32_t ZRichTextParagraph::Arrange(ZRichTextContext& ctx, int32_t w, int32_t h) {
  RunSource source(ctx, *this);
  ZTextLayout layout;
  // The rectangle is inclusive, hence the -1: a width of 0 or less gives a right edge of -1, which
  // means no room. The resulting height is not cut to h here; the enclosing group or cell limits
  // its own total.
  ZTextLayout::Begin(layout, {0, 0, std::max(w, 0) - 1, std::max(h, 0) - 1}, source, flags);
  height = layout.lineCount > 0 && layout.totalHeight > 0 ? layout.totalHeight : EmptyHeight(ctx);
  return height;
}

int32_t ZRichTextParagraph::Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) {
  RunSource source(ctx, *this);
  usedWidth = 0;
  // A share gone negative (oversized padding, fixed cells) measures as no width.
  const int32_t h = ZFont::MeasureWrappedText(source, std::max(width, 0), &usedWidth, flags);
  return h > 0 ? h : EmptyHeight(ctx);
}

int32_t ZRichTextParagraph::GetMinimalWidth(ZRichTextContext& ctx) {
  RunSource source(ctx, *this);
  return ZTextLayout::GetWidth(source, flags);
}

int32_t ZRichTextParagraph::GetMinimalHeight(ZRichTextContext& ctx) {
  int32_t h = 0;
  // One line of the tallest font among the runs. Boxes in the text are not counted, and a
  // paragraph without runs gives 0.
  for (const ZRichTextRun& r : runs) h = std::max(h, LineHeight(ctx.drawer->GetStyleFont(r.fontIndex)));
  return h;
}

void ZRichTextParagraph::Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  ZDrawer& d = *ctx.drawer;
  RunSource source(ctx, *this);
  ZTextLayout layout;
  // The text is laid out afresh for painting, from a new source and the real rectangle; nothing
  // but the height is kept from Arrange.
  ZTextLayout::Begin(layout, rect, source, flags);
  const ZColor t = StdColour(ctx, 0);
  const ZColor b = inverted ? Complement(t) : t;
  const bool i = PaintBackgroundOf(*this, ctx, rect, inverted, 0, 255);
  ZTextItem item;
  while (ZTextLayout::NextGlyphRun(layout, item)) {
    // Valid only right after NextGlyphRun: the layout reads through the source as it goes, so the
    // last run read is the one this item came from.
    ZRichTextRun& run = source.LastRun();
    const ZRect cell{item.cellLeft, item.cellTop, item.cellRight, item.cellBottom};
    const ZColor colour = source.Colour(run);
    if (item.isObject) {
      // A box gets no inverse cell behind it. The run's inverse flag just flips what the box is
      // told, so inverse within an inverted background is normal again.
      if (run.box) run.box->Paint(ctx, cell, run.inverse ? !i : i);
      continue;
    }
    // Has to come before the glyphs, which it would otherwise cover. It also comes before the mask
    // check, so an item without a mask still gets its cell.
    if (run.inverse) d.FillRectangle(cell, b, kBlend);
    if (!item.mask) continue;
    const bool flip = run.inverse ? !i : i;
    const ZRect dest{item.maskX, item.maskY, item.maskX + item.mask->Width() - 1,
                     item.maskY + item.mask->Height() - 1};
    d.AlphaMask(dest, const_cast<ZAlphaMask*>(item.mask), {0, 0}, flip ? LightnessInverted(colour) : colour,
                kBlend);
  }
}

// ---------------------------------------------------------------------------
// Row and cell

int32_t ZRichTextCell::Inset(ZRichTextContext& ctx) const {
  // Padding plus border on one side, in device pixels. The horizontal scale is used for top and
  // bottom as well, so the frame is equally thick all round.
  return Held(int64_t(ctx.drawer->ScaleX(padding)) + ctx.drawer->ScaleX(borderWidth));
}

int32_t ZRichTextCell::Arrange(ZRichTextContext& ctx, int32_t w, int32_t h) {
  const int64_t e = Inset(ctx);
  int64_t s = 0;
  for (auto& c : children) s += c->Arrange(ctx, Held(w - 2 * e), Held(h - 2 * e - s));
  // Only the content is limited, the insets are then added back, so the height does not exceed h.
  // With h = 100 and an inset of 7 the content gets at most 86; with h = 3 and an inset of 2 the
  // limit is -1 and the sum is still 3.
  return height = Held(2 * e + std::min<int64_t>(s, h - 2 * e));
}

int32_t ZRichTextCell::Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) {
  // A row measures an auto-sized cell twice, unlimited and then at its final width, so without
  // this memo the work would double with every nested level. An entry holds for one pass and one
  // width; contents changed within a pass would go unnoticed.
  for (const ZRichTextMeasureMemo& m : memo_)
    if (m.pass == ctx.pass && m.width == width) {
      usedWidth = m.used;
      return m.height;
    }
  const int64_t e = Inset(ctx);
  int64_t s = 0, used = 0;
  for (auto& c : children) {
    int32_t u = 0;
    s += c->Measure(ctx, Held(width - 2 * e), u);
    used = std::max<int64_t>(used, u);
  }
  usedWidth = Held(2 * e + used);
  const int32_t result = Held(2 * e + s);
  // Four entries used in turn: the low two bits of the counter pick the slot, so the oldest is
  // overwritten.
  memo_[memoNext_++ & 3] = {ctx.pass, width, result, usedWidth};
  return result;
}

int32_t ZRichTextCell::GetMinimalWidth(ZRichTextContext& ctx) {
  // The larger of what the contents need and the cell's set width, plus the insets. A percentage
  // cannot count here, as it depends on the row; ZRichTextRow::GetMinimalWidth converts it.
  int64_t w = ZRichTextGroup::GetMinimalWidth(ctx);
  if (width.kind != ZRichTextSize::kPercent)
    w = std::max<int64_t>(w, width.kind == ZRichTextSize::kMetric ? ctx.drawer->GetStyleMetric(width.metric)
                                                                  : ctx.drawer->ScaleX(width.value));
  return Held(w + 2 * int64_t(ctx.drawer->ScaleX(borderWidth)) + 2 * int64_t(ctx.drawer->ScaleX(padding)));
}

int32_t ZRichTextCell::GetMinimalHeight(ZRichTextContext& ctx) {
  return Held(int64_t(ZRichTextGroup::GetMinimalHeight(ctx)) + 2 * int64_t(ctx.drawer->ScaleX(borderWidth)) +
              2 * int64_t(ctx.drawer->ScaleX(padding)));
}

void ZRichTextCell::Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  const bool i = PaintBackground(ctx, rect, inverted, ctx.drawer->ScaleX(borderWidth), borderAlpha);
  const int64_t e = Inset(ctx);
  // One less than the content height, to suit inclusive bounds. A cell 20 high with inset 2 in
  // rows 0 to 49 has t = 15: bottom alignment starts at 32 and ends at 47, centring starts at 17.
  // Neither may start above the inset, so content that is too tall stays top-aligned. The
  // rectangle can exceed height because a row gives its cells its full inner height.
  const int64_t t = int64_t(height) - 2 * e - 1;
  int64_t top = rect.top + e;
  if (verticalAlign == 2) {
    top = std::max<int64_t>(rect.top + e, rect.bottom - e - t);
  } else if (verticalAlign == 1) {
    const int64_t c = (int64_t(rect.top) + rect.bottom - t + 1) / 2;
    if (c > rect.top + e) top = c;
  }
  PaintStacked(children, ctx, Held(rect.left + e), Held(top), Held(rect.right - e), i);
}

// Prepares the cells for sharing: stores computedWidth for auto-sized and fixed cells and returns
// their sum, and turns percentages of 0 into real shares. Percent cells get their computedWidth
// from the caller, which has to call this before reading their percentages.
int64_t ZRichTextRow::FixedWidths(ZRichTextContext& ctx) {
  int64_t fixed = 0, percent = 0;
  int32_t sharing = 0;
  for (auto& c : cells) {
    const int64_t e = c->Inset(ctx);
    if (c->autoSize) {
      int32_t used = 0;
      // The unlimited width makes the cell report how wide its contents are without wrapping.
      c->Measure(ctx, kMaxWidth, used);
      c->computedWidth = Held(2 * e + used);
      fixed += c->computedWidth;
    } else if (c->width.kind != ZRichTextSize::kPercent) {
      const int64_t w = c->width.kind == ZRichTextSize::kMetric ? ctx.drawer->GetStyleMetric(c->width.metric)
                                                                : ctx.drawer->ScaleX(c->width.value);
      c->computedWidth = Held(w + 2 * e);
      fixed += c->computedWidth;
    } else {
      percent += c->width.value;
      if (c->width.value == 0) ++sharing;
    }
  }
  if (sharing > 0) {
    int64_t rest = 100 - percent;
    for (auto& c : cells) {
      if (c->autoSize || c->width.kind != ZRichTextSize::kPercent || c->width.value != 0) continue;
      // Dividing what is left by the cells still waiting hands out the remainder too: three cells
      // get 33, 33 and 34. The shares are written into the cells, so a later call finds 100
      // percent given out and changes nothing.
      const int64_t share = rest / sharing;
      c->width.value = Held(share);
      rest -= share;
      --sharing;
    }
  }
  return fixed;
}

namespace {
bool IsPercentCell(const ZRichTextCell& c) { return !c.autoSize && c.width.kind == ZRichTextSize::kPercent; }
}  // namespace

// Returns -1 when the height is not fixed in advance, which covers percentages and a pixel value
// of 0.
int32_t ZRichTextRow::FixedHeight(ZRichTextContext& ctx) const {
  if (rowHeight.kind == ZRichTextSize::kMetric) return ctx.drawer->GetStyleMetric(rowHeight.metric);
  if (rowHeight.kind == ZRichTextSize::kPixels && rowHeight.value != 0) return ctx.drawer->ScaleY(rowHeight.value);
  return -1;
}

int32_t ZRichTextRow::Arrange(ZRichTextContext& ctx, int32_t w, int32_t h) {
  const int64_t f = int64_t(ctx.drawer->ScaleX(padding)) + ctx.drawer->ScaleX(borderWidth);
  const int64_t n = int64_t(cells.size());
  const int64_t fixed = FixedWidths(ctx);
  // Percentages apply to what remains after gaps, insets and fixed cells. For three cells in 300
  // pixels, the middle one 24 wide with padding 2, the fixed part is 28, free is 272 and the outer
  // two get 136 each.
  const int64_t free = w - (n - 1) * cellSpacing - 2 * f - fixed;
  int64_t tallest = 0;
  for (auto& c : cells) {
    if (IsPercentCell(*c)) c->computedWidth = Held(free * c->width.value / 100);
    tallest = std::max<int64_t>(tallest, c->Arrange(ctx, c->computedWidth, Held(h - 2 * f)));
  }
  int64_t result = 2 * f + tallest;
  if (rowHeight.IsSet()) {
    int64_t m;
    if (rowHeight.kind == ZRichTextSize::kMetric)
      m = std::min(ctx.drawer->GetStyleMetric(rowHeight.metric), h);
    else if (rowHeight.kind == ZRichTextSize::kPercent)
      m = int64_t(rowHeight.value) * h / 100;
    else
      m = std::min(ctx.drawer->ScaleY(rowHeight.value), h);
    // A set height is a minimum: taller contents win. Metric and pixel heights were limited to h
    // above, while a percentage over 100 may exceed it.
    result = std::max(result, m);
  }
  return height = Held(result);
}

int32_t ZRichTextRow::Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) {
  for (const ZRichTextMeasureMemo& m : memo_)
    if (m.pass == ctx.pass && m.width == width) {
      usedWidth = m.used;
      return m.height;
    }
  int32_t result;
  const int32_t fixedHeight = FixedHeight(ctx);
  if (fixedHeight >= 0 && rowHeight.kind != ZRichTextSize::kPercent) {
    // With a fixed height the cells need no measuring, so the row answers with its minimal width.
    usedWidth = GetMinimalWidth(ctx);
    result = fixedHeight;
  } else {
    const int64_t f = int64_t(ctx.drawer->ScaleX(padding)) + ctx.drawer->ScaleX(borderWidth);
    const int64_t n = int64_t(cells.size());
    const int64_t fixed = FixedWidths(ctx);
    int64_t used = (n - 1) * cellSpacing + 2 * f;
    const int64_t free = width - used - fixed;
    // The free width at which each percent cell gets what it used, rounded up: 33 pixels at 30
    // percent need 110, since 109 would give 32. The largest need is taken, not the sum, because
    // one free width serves all percent cells.
    int64_t tallest = 0, widestNeed = 0;
    for (auto& c : cells) {
      const bool pct = IsPercentCell(*c);
      if (pct) c->computedWidth = Held(free * c->width.value / 100);
      int32_t u = 0;
      tallest = std::max<int64_t>(tallest, c->Measure(ctx, c->computedWidth, u));
      if (!pct)
        used += c->computedWidth;
      else if (c->width.value > 0)
        widestNeed = std::max<int64_t>(widestNeed, (int64_t(u) * 100 + c->width.value - 1) / c->width.value);
    }
    usedWidth = Held(used + widestNeed);
    result = Held(2 * f + tallest);
  }
  memo_[memoNext_++ & 3] = {ctx.pass, width, result, usedWidth};
  return result;
}

int32_t ZRichTextRow::GetMinimalWidth(ZRichTextContext& ctx) {
  const int64_t fixed = FixedWidths(ctx);
  int64_t need = 0;
  // The same rounded-up conversion as in Measure, applied to minimal widths. The percentages are
  // already filled in by the FixedWidths call above.
  for (auto& c : cells)
    if (IsPercentCell(*c) && c->width.value > 0)
      need = std::max<int64_t>(need, (int64_t(c->GetMinimalWidth(ctx)) * 100 + c->width.value - 1) / c->width.value);
  const int64_t n = int64_t(cells.size());
  return Held(fixed + need + 2 * int64_t(ctx.drawer->ScaleX(borderWidth)) + 2 * int64_t(ctx.drawer->ScaleX(padding)) +
              (n - 1) * cellSpacing);
}

int32_t ZRichTextRow::GetMinimalHeight(ZRichTextContext& ctx) {
  const int32_t fixedHeight = FixedHeight(ctx);
  if (fixedHeight >= 0) return fixedHeight;
  int64_t h = 0;
  for (auto& c : cells) h = std::max<int64_t>(h, c->GetMinimalHeight(ctx));
  return Held(h + 2 * int64_t(ctx.drawer->ScaleX(borderWidth)) + 2 * int64_t(ctx.drawer->ScaleX(padding)));
}

void ZRichTextRow::Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  const bool i = PaintBackgroundOf(*this, ctx, rect, inverted, ctx.drawer->ScaleX(borderWidth), borderAlpha);
  const int64_t f = int64_t(ctx.drawer->ScaleX(padding)) + ctx.drawer->ScaleX(borderWidth);
  const int64_t x1 = rect.left + f, y1 = rect.top + f, x2 = rect.right - f, y2 = rect.bottom - f;
  const int64_t n = int64_t(cells.size());
  // Widths are worked out again because computedWidth holds whatever the last Arrange or Measure
  // left, perhaps for a trial width. Cell heights still date from Arrange, so rect should be as
  // wide as the width given there.
  const int64_t fixed = FixedWidths(ctx);
  const int64_t free = (x2 - x1 + 1) - fixed - (n - 1) * cellSpacing;
  int64_t x = x1;
  for (auto& c : cells) {
    if (IsPercentCell(*c)) c->computedWidth = Held(free * c->width.value / 100);
    // A cell without width is not painted, yet its gap still counts, so the following cells keep
    // their places.
    if (c->computedWidth > 0) c->Paint(ctx, {Held(x), Held(y1), Held(x + c->computedWidth - 1), Held(y2)}, i);
    x += int64_t(c->computedWidth) + cellSpacing;
  }
}

bool ZRichTextRow::IsMultiline() const {
  return std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c->IsMultiline(); });
}

// ---------------------------------------------------------------------------
// Boxes

int32_t ZRichTextBox::Arrange(ZRichTextContext& ctx, int32_t, int32_t) {
  // Metric and pixel heights can enlarge the box but not shrink it below its natural size. A
  // percentage has no effect here; Paint takes it of the rectangle it is given.
  int32_t h = GetNaturalSize(ctx).y;
  if (boxHeight.kind == ZRichTextSize::kMetric)
    h = std::max(h, ctx.drawer->GetStyleMetric(boxHeight.metric));
  else if (boxHeight.kind == ZRichTextSize::kPixels && boxHeight.value != 0)
    h = std::max(h, ctx.drawer->ScaleY(boxHeight.value));
  return height = h;
}

int32_t ZRichTextBox::Measure(ZRichTextContext& ctx, int32_t, int32_t& usedWidth) {
  // Only the natural size is reported. The boxHeight setting acts in Arrange and Paint, the width
  // setting in Paint.
  const ZPoint n = GetNaturalSize(ctx);
  usedWidth = n.x;
  return n.y;
}

int32_t ZRichTextBox::GetMinimalWidth(ZRichTextContext& ctx) { return GetNaturalSize(ctx).x; }
int32_t ZRichTextBox::GetMinimalHeight(ZRichTextContext& ctx) { return GetNaturalSize(ctx).y; }

namespace {
// The box's extent along one axis from its size attribute and the space a.
int64_t Extent(ZRichTextContext& ctx, const ZRichTextSize& s, int64_t natural, int64_t a, bool vertical) {
  if (!s.IsSet()) return natural;
  int64_t v;
  if (s.kind == ZRichTextSize::kMetric)
    v = std::min<int64_t>(a, ctx.drawer->GetStyleMetric(s.metric));
  else if (s.kind == ZRichTextSize::kPercent)
    v = int64_t(s.value) * a / 100;
  else
    v = std::min<int64_t>(a, vertical ? ctx.drawer->ScaleY(s.value) : ctx.drawer->ScaleX(s.value));
  // The setting is limited to the space, but the natural size is the floor: 50 percent of 200
  // gives 100, or 120 if that is natural. The result may therefore exceed the space, and Paint
  // cuts it.
  return std::max(natural, v);
}

// Bounds are inclusive; 0 aligns to the start, 2 to the end, other values centre. A size of 4 in 0
// to 9 is placed at 0, 6 or 3. A size that fills or exceeds the space starts at a1.
int64_t Place(int64_t a1, int64_t a2, int64_t size, int32_t align) {
  if (a2 - a1 < size) return a1;
  if (align == 0) return a1;
  if (align == 2) return a2 - size + 1;
  return (a1 + a2 - size + 1) / 2;
}
}  // namespace

void ZRichTextBox::Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  const ZPoint n = GetNaturalSize(ctx);
  const int64_t w = Extent(ctx, width, n.x, int64_t(rect.right) - rect.left + 1, false);
  const int64_t h = Extent(ctx, boxHeight, n.y, int64_t(rect.bottom) - rect.top + 1, true);
  const int64_t x = Place(rect.left, rect.right, w, horizontalAlign);
  const int64_t y = Place(rect.top, rect.bottom, h, verticalAlign);
  PaintContent(ctx,
               {Held(std::max<int64_t>(rect.left, x)), Held(std::max<int64_t>(rect.top, y)),
                Held(std::min<int64_t>(x + w - 1, rect.right)), Held(std::min<int64_t>(y + h - 1, rect.bottom))},
               inverted);
}

ZPoint ZRichTextImage::GetNaturalSize(ZRichTextContext& ctx) {
  ZDrawer& d = *ctx.drawer;
  const ZRasterImage* image = nullptr;
  if (source == kStdBitmap) {
    image = d.GetStyleBitmap(sourceValue);
  } else if (source == kStdIcon) {
    image = d.GetStyleMask(sourceValue);
  } else if (source == kImageTable && ctx.document) {
    // An entry's bitmap goes before its mask, the same choice PaintContent makes. Without a
    // document, an entry or an image the size is 0 by 0.
    if (const ZRichText::ImageEntry* e = ctx.document->FindImage(sourceValue))
      image = e->bitmap ? static_cast<const ZRasterImage*>(e->bitmap) : e->mask;
  }
  return image ? ZPoint{image->Width(), image->Height()} : ZPoint{0, 0};
}

namespace {
void PaintMask(ZRichTextContext& ctx, const ZRect& rect, ZAlphaMask* mask, bool inverted) {
  if (!mask || mask->Width() <= 0 || mask->Height() <= 0) return;
  // A mask has no colours of its own, so it is drawn in the text colour and follows the inversion.
  // PaintBitmap, by contrast, ignores the inversion.
  const ZColor c = inverted ? LightnessInverted(ctx.textColour) : ctx.textColour;
  ctx.drawer->DrawAlphaMaskFitted(rect, *mask, {0, 0, mask->Width() - 1, mask->Height() - 1}, 0, c, kBlend,
                                  {-1, -1});
}

void PaintBitmap(ZRichTextContext& ctx, const ZRect& rect, ZBitmap* bitmap) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  ctx.drawer->StretchBlt(rect, bitmap, {0, 0, bitmap->Width() - 1, bitmap->Height() - 1}, StdColour(ctx, 1).A(),
                         kBlend);
}
}  // namespace

void ZRichTextImage::PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  if (source == kStdIcon) {
    PaintMask(ctx, rect, ctx.drawer->GetStyleMask(sourceValue), inverted);
  } else if (source == kStdBitmap) {
    PaintBitmap(ctx, rect, ctx.drawer->GetStyleBitmap(sourceValue));
  } else if (source == kImageTable && ctx.document) {
    const ZRichText::ImageEntry* e = ctx.document->FindImage(sourceValue);
    if (!e) return;
    if (e->bitmap)
      PaintBitmap(ctx, rect, e->bitmap);
    else
      PaintMask(ctx, rect, e->mask, inverted);
  }
}

ZPoint ZRichTextLine::GetNaturalSize(ZRichTextContext&) {
  // Leaves at least one pixel of line between the side spaces. With both spaces 6 and thickness 1
  // the box is 13 by 13.
  return {Held(2 * int64_t(horizontalSpace) + 1), Held(2 * int64_t(verticalSpace) + thickness)};
}

void ZRichTextLine::PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) {
  ZColor c = AtOpacity(colourIndex == -1 ? ctx.textColour : StdColour(ctx, colourIndex), alpha);
  if (c.A() == 0) return;
  if (inverted) c = Complement(c);
  // Centres the line on the rectangle: rows 0 to 12 with thickness 1 give row 6.
  const int64_t top = (int64_t(rect.top) + rect.bottom - thickness + 1) / 2;
  ctx.drawer->FillRectangle({Held(int64_t(rect.left) + horizontalSpace), Held(top),
                             Held(int64_t(rect.right) - horizontalSpace), Held(top + thickness - 1)},
                            c, kBlend);
}

void ZRichTextRectangle::PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool) {
  ZRect r = rect;
  ZColor c;
  if (borderColour.A() != 0) {
    ctx.drawer->Rectangle(r, ctx.drawer->AdjustStyleColor(c, borderColour), kBlend);
    // The fill starts inside the one-pixel border, so a translucent fill does not blend over it.
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (colour.A() != 0) ctx.drawer->FillRectangle(r, ctx.drawer->AdjustStyleColor(c, colour), kBlend);
}

void ZRichTextIndicator::PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool) {
  ZDrawer& d = *ctx.drawer;
  const double span = maximum - minimum;
  // The distance between the edge pixels, not their count, so that maximum falls exactly on the
  // right edge: 0.25 of a 0 to 1 range over 100 gives 25.
  const int64_t extent = int64_t(rect.right) - rect.left;
  // An empty range has no place for the bar; the mark stands at the left edge.
  const bool ranged = span != 0 && std::isfinite(span);
  const int64_t m = ranged ? HeldTruncated((middle - minimum) * double(extent) / span) : 0;
  if (ranged && colour.A() != 0) {
    // The range may run backwards, and clamp needs its bounds in order. The division by a negative
    // span then comes out right: from 10 to 0, a value of 4 lies at -6 * 100 / -10 = 60.
    const double clamped = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
    const int64_t v = HeldTruncated((clamped - minimum) * double(extent) / span);
    // One row in from top and bottom. Taking min and max keeps the pair in order when the
    // rectangle is too low for that.
    const int32_t top = std::min(rect.top + 1, rect.bottom - 1), bottom = std::max(rect.top + 1, rect.bottom - 1);
    // The bar runs between mark and value, whichever is further left. The frame and the
    // three-pixel mark are drawn after it and so stay visible on top.
    BevelFill(d, {Held(rect.left + std::min(m, v)), top, Held(rect.left + std::max(m, v)), bottom}, colour);
  }
  if (borderColour.A() != 0) {
    ZColor c;
    d.AdjustStyleColor(c, borderColour);
    d.Rectangle({rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, c, kBlend);
    d.FillRectangle({Held(rect.left + m - 1), rect.top + 2, Held(rect.left + m + 1), rect.bottom - 2}, c, kBlend);
  }
}

// The edit's visual half: the line table, scrolling, hit testing, the caret blink
// and painting.
#include <algorithm>
#include <array>
#include <string>

#include "graphics/core/font.h"
#include "gui/controls/edit.h"
#include "gui/controls/edit_p.h"
#include "gui/controls/scroll_bar.h"

namespace {

// The code point at p[i] of n units and how many units it takes: a surrogate pair is
// one character, as the font measures and draws it.
uint32_t CodeAt(const char16_t* p, int32_t n, int32_t i, int32_t& units) {
  // Joins a high and a low surrogate only when both lie inside the n units; a lone one comes back
  // as its own value with units 1, so callers always move on. For example, D83D DE00 gives 0x10000
  // + (0x3D << 10) + 0x200 = 0x1F600 with units 2.
  const uint32_t c = p[i];
  units = 1;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
    units = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[i + 1]) - 0xDC00);
  }
  return c;
}

// The font's advances as one rebuild asks for them: a glyph lookup takes the face's
// lock, and a long text asks for the same few codes again and again.
class AdvanceCache {
 public:
  // A font without a face is stored as null, so Measures tells both cases apart from a usable
  // font. -1 marks an advance not asked for yet.
  explicit AdvanceCache(const ZFont* font) : font_(font && font->face ? font : nullptr) { known_.fill(-1); }
  bool Measures() const { return font_ != nullptr; }
  // Call only when Measures is true: font_ is used unchecked here. Codes from 256 up go to the
  // font each time.
  int32_t operator()(uint32_t c) {
    if (c >= 256) return font_->PixelAdvance(c);
    int32_t& a = known_[c];
    if (a < 0) a = font_->PixelAdvance(c);
    return a;
  }
  int32_t Width(const char16_t* p, int32_t n) {
    if (!font_) return 0;
    int32_t w = 0;
    for (int32_t i = 0, units = 1; i < n; i += units) w += (*this)(CodeAt(p, n, i, units));
    return w;
  }

 private:
  const ZFont* font_;
  std::array<int32_t, 256> known_;
};

// ZFont::FindLineBreak over p[0, n) with cached advances; the same answer, step
// for step (the edit tests compare the two).
int32_t LineBreak(AdvanceCache& advance, const char16_t* p, int32_t n, int32_t maxWidth) {
  // breakAt is the index just after the last character that allows a break, -1 while there is
  // none. With a width of 50 and advances of 10, "ab cdefg" stops at 'e' (60 > 50) and returns 3,
  // the start of "cdefg"; "abcdefg" has no break and returns 5, cutting the word.
  int32_t pen = 0, breakAt = -1, i = 0, units = 1;
  bool stopped = false;
  for (; i < n; i += units) {
    const uint32_t c = CodeAt(p, n, i, units);
    if (c > 32) {
      const int32_t next = pen + advance(c);
      if (next > maxWidth) {
        stopped = true;
        break;
      }
      pen = next;
    } else if (c == 9 || c == 32) {
      // Set before the width test, so a blank that no longer fits still ends this line instead of
      // starting the next: at width 50, "abcde fg" returns 6.
      breakAt = i + 1;
      const int32_t next = pen + advance(c);
      if (next > maxWidth) {
        stopped = true;
        break;
      }
      pen = next;
    } else if (c == 10) {
      // The newline counts as part of the result, so "ab\ncd" returns 3; RebuildLines takes it off
      // the line's length again.
      breakAt = i + 1;
      stopped = true;
      break;
    } else {
      // Other control characters allow a break after them and add no width.
      breakAt = i + 1;
    }
  }
  // A text that ran out without stopping fits whole, so a blank seen on the way must not split it;
  // i then equals n. The result is 0 when the very first character is too wide.
  return stopped && breakAt >= 0 ? breakAt : i;
}

}  // namespace

namespace kv::gui_internal {

int32_t EditLineBreak(const ZFont& font, const ZString& text, int32_t maxWidth) {
  AdvanceCache advance(&font);
  const std::u16string u = text.ToU16();
  return advance.Measures() ? LineBreak(advance, u.data(), int32_t(u.size()), maxWidth) : int32_t(u.size());
}

}  // namespace kv::gui_internal

int32_t ZEdit::Width(const ZString& text) const {
  ZFont* font = GetFont();
  return font && font->face ? ZFont::GetTextWidth(*font, text) : 0;
}

// At least 1, even without a font, because RebuildLines and PositionAtPoint divide by it.
int32_t ZEdit::LineHeight() const {
  ZFont* font = GetFont();
  const int32_t h = font && font->face ? font->face->lineHeight : 0;
  return h > 0 ? h : 1;
}

ZString ZEdit::ShownText() const {
  ZString shown = *text_;
  // One mask character for each unit of the text's length, so the cursor, the selection and the
  // scroll index fit the masked text as they fit the real one.
  if (maskChar != 0 && !IsMultiLine() && !shown.IsEmpty()) {
    shown = ZString();
    shown.AppendChars(maskChar, text_->Length());
  }
  return shown;
}

void ZEdit::RebuildLines() {
  if (!IsMultiLine()) {
    UpdateScrollBars();
    return;
  }
  lines_.clear();
  const std::u16string text = text_->ToU16();
  const int32_t n = int32_t(text.size());
  const ZRect r = GetTextRect(placement.clientRect);
  const int32_t width = r.right - r.left;
  // Leaves the table empty when there is no room: GetCursorLine then answers -1 and
  // PositionAtPoint 0, so users of lines_ must allow for that.
  if (width < 0) return;
  AdvanceCache advance(GetFont());
  if (WrapsLines()) {
    int32_t start = 0;
    while (start < n) {
      int32_t k;
      if (advance.Measures()) {
        k = LineBreak(advance, text.data() + start, n - start, width);
      } else {
        // Without a font nothing can be measured, so lines end only at newlines; k includes the
        // newline, as LineBreak's result does.
        const size_t nl = text.find(u'\n', size_t(start));
        k = nl == std::u16string::npos ? n - start : int32_t(nl) - start + 1;
      }
      // Takes at least one unit, or an edit narrower than its first character would loop here
      // forever.
      if (k <= 0) k = 1;
      ZEditLine line{start, k};
      const bool newline = text[size_t(start + k - 1)] == u'\n';
      if (newline) line.length = k - 1;
      start += k;
      lines_.push_back(line);
      // A final newline opens an empty line on which the cursor can stand: "ab\n" gives {0, 2} and
      // {3, 0}.
      if (start == n && newline) lines_.push_back({start, 0});
    }
  } else {
    // Measured only without wrapping, where it sets the horizontal bar's range.
    widestLine_ = 0;
    int32_t start = 0;
    for (;;) {
      size_t nl = text.find(u'\n', size_t(start));
      const int32_t end = nl == std::u16string::npos ? n : int32_t(nl);
      lines_.push_back({start, end - start});
      widestLine_ = std::max(widestLine_, advance.Width(text.data() + start, end - start));
      if (nl == std::u16string::npos) break;
      start = end + 1;
      if (start == n) {
        lines_.push_back({start, 0});
        break;
      }
    }
  }
  // An empty text still has one line, which also keeps the upper bound of the clamp below at 0 or
  // more.
  if (lines_.empty()) lines_.push_back({0, 0});
  firstVisibleLine_ = std::clamp(firstVisibleLine_, 0, int32_t(lines_.size()) - 1);
  // Counts whole lines only, with the bottom pixel row included: 100 rows at a line height of 16
  // give 6.
  visibleLines_ = (r.bottom - r.top + 1) / LineHeight();
  UpdateScrollBars();
}

void ZEdit::UpdateScrollBars() {
  if (!IsMultiLine()) {
    verticalBar_->SetVisible(false);
    horizontalBar_->SetVisible(false);
    return;
  }
  // Showing or hiding a bar lays the edit out again, so the numbers are taken after.
  horizontalBar_->SetVisible(!WrapsLines());
  verticalBar_->SetVisible(true);
  if (!WrapsLines()) {
    const ZRect r = GetTextRect(placement.clientRect);
    horizontalBar_->SetRange(0, widestLine_, horizontalScroll_, r.right - r.left, false);
    // The bar's position after SetRange is taken back, here and for the vertical bar, so that the
    // edit paints from the same place the bar shows.
    horizontalScroll_ = horizontalBar_->Position();
  }
  verticalBar_->SetRange(0, std::max(int32_t(lines_.size()) - 1, 0), firstVisibleLine_, visibleLines_, false);
  firstVisibleLine_ = verticalBar_->Position();
}

int32_t ZEdit::GetCursorLine() const {
  const int32_t count = int32_t(lines_.size());
  if (count == 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t into = cursor_ - lines_[size_t(i)].start;
    if (into >= 0 && (i == count - 1 || lines_[size_t(i)].length >= into)) return i;
  }
  return count - 1;
}

void ZEdit::ScrollToCursor() {
  if (!IsMultiLine()) return;
  const int32_t line = GetCursorLine();
  if (line < 0) return;
  if (line < firstVisibleLine_ || line >= firstVisibleLine_ + visibleLines_) {
    firstVisibleLine_ = line < firstVisibleLine_ ? line : line - visibleLines_ + 1;
    UpdateScrollBars();
    Invalidate();
  }
  if (WrapsLines()) return;
  const ZEditLine& l = lines_[size_t(line)];
  // In a multi-line edit horizontalScroll_ counts pixels; in a single-line edit it is the index of
  // the first character shown. Code shared by both kinds must keep the two apart.
  const int32_t x = Width(text_->Mid(l.start, cursor_ - l.start));
  const int32_t old = horizontalScroll_;
  if (x < horizontalScroll_) {
    horizontalScroll_ = std::max(x, 0);
  } else {
    const ZRect r = GetTextRect(placement.clientRect);
    const int32_t w = r.right - r.left + 1;
    // Puts the caret in the last pixel column: x 120 in a width of 100 scrolls to 21, and 120 - 21
    // = 99.
    if (x >= horizontalScroll_ + w) horizontalScroll_ = x - w + 1;
  }
  if (horizontalScroll_ != old) {
    UpdateScrollBars();
    Invalidate();
  }
}

int32_t ZEdit::PositionAtPoint(int32_t x, int32_t y) {
  // A centred edit does no hit testing; any point gives the present cursor.
  if (IsCentred()) return cursor_;
  const ZString shown = ShownText();
  const ZRect r = GetTextRect(placement.clientRect);
  ZFont* font = GetFont();
  const bool measures = font && font->face;
  if (IsMultiLine()) {
    if (lines_.empty()) return 0;
    const int32_t lh = LineHeight();
    // The clamp sends points above the text to the first line and points below it to the last.
    const int32_t line =
        std::clamp((y + lh * firstVisibleLine_ - r.top) / lh, 0, int32_t(lines_.size()) - 1);
    const ZEditLine& l = lines_[size_t(line)];
    const int32_t at =
        measures ? ZFont::GetCharIndexAtX(*font, shown.Mid(l.start, l.length), x + horizontalScroll_ - r.left, nullptr)
                 : 0;
    return l.start + std::max(0, at);
  }
  // Here the scroll is a character index, so measuring starts at the first character shown.
  int32_t c = horizontalScroll_;
  int32_t a = x - r.left;
  if (a >= 0) return c + (measures ? ZFont::GetCharIndexAtX(*font, shown.Mid(c, shown.Length() - c), a, nullptr) : 0);
  // Left of the field, walks back through the hidden characters, adding each advance until the
  // point is reached. Scrolled to 5 with advances of 10, a point 15 pixels left goes -15, -5, 5
  // and returns 3.
  for (;;) {
    int32_t result = c - 1;
    if (c <= 1) return result;
    // Steps over a surrogate pair as one character, so the result does not fall between its
    // halves. Reading result - 1 is in range because c is at least 2 here.
    const bool pair = shown[result] >= 0xDC00 && shown[result] < 0xE000 && shown[result - 1] >= 0xD800 &&
                      shown[result - 1] < 0xDC00;
    if (pair) --result;
    a += measures && result < shown.Length() ? font->PixelAdvance(ZFont::CodeAt(shown, result, nullptr)) : 1;
    if (a >= 0) return result;
    c = result;
  }
}

void ZEdit::OnCaretTimer() {
  caretVisible_ = 1 - caretVisible_;
  // The caret's column with a pixel either side (a scaled drawer's filtering), not
  // the whole field: a blink costs its few pixels to paint and to show.
  const ZRect& v = placement.visibleRect;
  if (caretRect_.IsEmpty()) {
    Invalidate();
  } else {
    const ZRect r{std::max(caretRect_.left - 1, v.left), std::max(caretRect_.top, v.top),
                  std::min(caretRect_.right + 1, v.right), std::min(caretRect_.bottom, v.bottom)};
    // Edges are inclusive, so a single column has left equal to right; a caret outside the visible
    // part gives crossed edges and repaints nothing.
    if (r.left <= r.right && r.top <= r.bottom) InvalidateRect(r);
  }
  // Painted at once, so that the blink does not wait behind other repaints.
  if (ZControl* w = Window(); w && w->IsNativeWindowVisible()) w->FlushRepaint();
}

void ZEdit::GetContentSize(int32_t& width, int32_t& height) {
  (void)width;
  height = minimalLines * LineHeight();
}

void ZEdit::UpdatePlacement() {
  ZControl::UpdatePlacement();
  // Must follow the base call, since the text rectangle, and with it the wrapping, comes from the
  // new client rectangle.
  RebuildLines();
}

// --- painting ---------------------------------------------------------------------------------

void ZEdit::PaintContent(ZDrawer& drawer) {
  const ZString shown = ShownText();
  if (shown.IsEmpty()) ClearSelection();
  ZFont* font = drawer.GetStyleFont(fontIndex);
  ZColor colour;
  drawer.GetStyleColor(colour, textColourIndex);
  const ZRect r = GetTextRect(placement.clientRect);
  const ZRect clip = drawer.GetClipRect();
  const ZRect inside{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                     std::min(r.bottom, clip.bottom)};
  // Returns before the clip is changed; past this point each path must reach the line that
  // restores it.
  if (inside.left > inside.right || inside.top > inside.bottom) return;
  drawer.SetClipRect(inside);
  const uint8_t centred = IsCentred() ? 0x01 : 0x00;
  // An empty edit with the focus takes the other branch, so that its caret is painted instead of
  // the hint.
  if (shown.IsEmpty() && !IsFocused()) {
    if (!hintText.IsEmpty())
      drawer.AlignedTextOut(drawer.GetStyleFont(2), r, hintText, uint8_t(0x18 | centred), colour, zmode::kAlphaBlend);
  } else if (font && font->face) {
    if (IsMultiLine())
      PaintMultiLine(drawer, font, shown, r, colour);
    else
      PaintSingleLine(drawer, font, shown, r, colour);
  }
  drawer.SetClipRect(clip);
}

void ZEdit::PaintMultiLine(ZDrawer& drawer, ZFont* font, const ZString& shown, const ZRect& r, const ZColor& colour) {
  const int32_t lh = LineHeight();
  const int32_t left = r.left - horizontalScroll_;
  const int32_t clipBottom = drawer.GetClipRect().bottom;
  const bool selected = HasSelection();
  int32_t first = 0, last = -1;
  if (selected) GetSelection(first, last);
  const int32_t cursorLine = GetCursorLine();
  const ZPen caretPen{ZColor(0xFFFFFFFFu), 1, zmode::kInvert};
  const uint8_t flags = uint8_t(0x10 | (IsCentred() ? 0x01 : 0x00));
  int32_t top = r.top;
  for (int32_t i = std::max(firstVisibleLine_, 0); i < int32_t(lines_.size()) && top <= clipBottom; ++i) {
    const ZEditLine& l = lines_[size_t(i)];
    const ZString line = shown.Mid(l.start, l.length);
    drawer.AlignedTextOut(font, {left, top, r.right, r.bottom}, line, flags, colour, zmode::kAlphaBlend);
    if (selected) {
      // Selection cut to this line, in line offsets, both ends inclusive. For line {10, 5} and
      // selection 12 to 20, c is 2 and d is min(10, 4) = 4; a line the selection misses gets d <
      // c.
      const int32_t c = std::max(first - l.start, 0);
      const int32_t d = std::min(last - l.start, l.length - 1);
      if (d >= c) {
        const int32_t x0 = left + ZFont::GetTextWidth(*font, line.Mid(0, c));
        const int32_t x1 = x0 + ZFont::GetTextWidth(*font, line.Mid(c, d - c + 1)) - 1;
        drawer.FillRectangle({x0, top, x1, top + lh - 1}, ZColor(0xFFFFFFFFu), zmode::kInvert);
      }
    }
    // One caret, on the cursor's line: the end of a wrapped line and the start of
    // the next are the same position.
    if (i == cursorLine && !IsReadOnly()) {
      const int32_t x = left + ZFont::GetTextWidth(*font, line.Mid(0, cursor_ - l.start));
      caretRect_ = {x, top, x, top + lh - 1};
      if (caretVisible_) drawer.Line({x, top}, {x, top + lh - 1}, caretPen);
    }
    top += lh;
  }
}

// Painting also settles the scroll: it picks the first character shown so that the cursor is in
// view and stores it in horizontalScroll_, from which PositionAtPoint later reads.
void ZEdit::PaintSingleLine(ZDrawer& drawer, ZFont* font, const ZString& shown, const ZRect& r,
                            const ZColor& colour) {
  const int32_t length = shown.Length();
  const int32_t width = r.right - r.left;
  int32_t c;
  const int32_t old = horizontalScroll_;
  // A text that fits is shown from its start, whatever the scroll was before.
  if (ZFont::GetTextWidth(*font, shown) < width) {
    horizontalScroll_ = 0;
    c = 0;
  } else if (cursor_ < horizontalScroll_) {
    horizontalScroll_ = std::max(cursor_, 0);
    c = cursor_;
  } else {
    c = horizontalScroll_;
    int32_t v = ZFont::GetTextWidth(*font, shown.Mid(c, cursor_ - c));
    // Drops characters from the left until the stretch up to the cursor fits. With width 50,
    // advances of 10, scroll 0 and cursor 8, v goes from 80 to 50 and c ends at 3. Reaching the
    // cursor sets v to 0, which ends the loop.
    while (width < v && c < length) {
      int32_t units = 1;
      const uint32_t code = ZFont::CodeAt(shown, c, &units);
      if (c + units < std::min(cursor_, length))
        v -= font->PixelAdvance(code);
      else
        v = 0;
      c += units;
    }
    if (c != horizontalScroll_) horizontalScroll_ = std::max(c, 0);
  }
  if (horizontalScroll_ != old) UpdateScrollBars();
  const uint8_t flags = uint8_t(0x18 | (IsCentred() ? 0x01 : 0x00));
  drawer.AlignedTextOut(font, r, shown.Mid(c, length - c), flags, colour, zmode::kAlphaBlend);
  if (HasSelection()) {
    int32_t first, last;
    GetSelection(first, last);
    const int32_t s = std::max(first - c, 0), e = std::max(last - c, 0);
    // The test on last is needed because of the clamping above: with c at 3, a selection of 0 to 1
    // gives s = e = 0 and would otherwise mark the first character shown.
    if (last >= c && e >= s) {
      const int32_t x0 = r.left + ZFont::GetTextWidth(*font, shown.Mid(c, s));
      const int32_t x1 = x0 + ZFont::GetTextWidth(*font, shown.Mid(c + s, e - s + 1)) - 1;
      drawer.FillRectangle({x0, r.top, x1, r.bottom}, ZColor(0xFFFFFFFFu), zmode::kInvert);
    }
  }
  if (!IsReadOnly()) {
    const int32_t x = r.left + ZFont::GetTextWidth(*font, shown.Mid(c, cursor_ - c));
    caretRect_ = {x, r.top, x, r.bottom};
    if (caretVisible_) drawer.Line({x, r.top}, {x, r.bottom}, ZPen{ZColor(0xFFFFFFFFu), 1, zmode::kInvert});
  }
}

/*
 * Breaks a stream of characters and inline objects into lines and places their items, reading
 * everything through the source's one cursor. Begin measures all lines first, because vertical
 * alignment needs the total height, then goes back to position 0. From there NextGlyphRun drains
 * the current line through NextItem and has NextLine measure and place the following one. Wrapped
 * lines are therefore measured twice, and the source must give the same content again after a
 * seek. The width and height queries run Begin on huge or trial rectangles and read the totals.
 */
#include "graphics/core/text_layout.h"

#include <algorithm>
#include <cstdint>

#include "graphics/core/font.h"

namespace {

// A character without a face adds nothing to width or height, but it still counts in the line's
// units, which keeps the counts aligned with source positions.
bool HasFace(const ZFont* font) {
  return font != nullptr && font->face != nullptr;
}

// Rectangle edges are inclusive, so a width is right - left + 1. With left at 0, a right edge of
// kHuge + 1 gives exactly INT32_MAX, the largest width that does not overflow.
constexpr int32_t kHuge = 0x7FFFFFFD;

// Reads the character at position `at` of the source: a surrogate pair as its code
// point, two positions; a lone surrogate as a code of its own.
const ZFont* ReadCode(ZTextSource& source, int32_t& at, uint32_t& code, int32_t& units) {
  uint16_t unit = 0;
  const ZFont* font = source.NextCharacter(unit);
  ++at;
  code = unit;
  units = 1;
  if (unit >= 0xD800 && unit < 0xDC00 && !source.AtEnd() && source.IsCharacter()) {
    uint16_t low = 0;
    source.NextCharacter(low);
    if (low >= 0xDC00 && low < 0xE000) {
      // For example 0xD83C 0xDF9B: 0x3C << 10 is 0xF000, the low half adds 0x39B, and the sum with
      // 0x10000 is 0x1F39B.
      code = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
      units = 2;
      ++at;
    } else {
      // The unit after a lone high surrogate has already been read; stepping back lets the next
      // call read it as a character of its own.
      source.Seek(at);
    }
  }
  return font;
}

}  // namespace

const ZFont* ZTextLayout::Read(uint32_t& code, int32_t& units) {
  return ReadCode(*source, position, code, units);
}

// Keeps position equal to the source's cursor. ReadCode seeks back to position after a lone
// surrogate, so a direct seek on the source would send it to the wrong place.
void ZTextLayout::SeekSource(int32_t at) {
  source->Seek(at);
  position = at;
}

void ZTextLayout::ResetLine() {
  blankCount = consumedCount = justifyExtra = justifyRemainder = 0;
  lineWidth = lineHeight = lineAdvance = charHeight = 0;
  drawCount = 0;
  endedByNewline = endOfText = false;
}

// Measures one line from the cursor. consumedCount is how many units the line uses up, drawCount
// how many of them are handed out. The cursor may end beyond the line, so callers seek before they
// go on.
void ZTextLayout::MeasureLine(int32_t maxWidth) {
  ResetLine();
  if (source->AtEnd()) {
    endedByNewline = endOfText = true;
    return;
  }
  int32_t pen = 0, count = 0, breakCount = 0;
  int32_t ascender = 0, height = 0, advance = 0, chars = 0;
  int32_t savedPen = 0, savedAscender = 0, savedHeight = 0, savedAdvance = 0, savedChars = 0;
  auto take = [&](int32_t p, int32_t a, int32_t h, int32_t adv, int32_t c) {
    lineWidth = p;
    baseline = a;
    lineHeight = h;
    lineAdvance = adv;
    charHeight = c;
  };
  auto overflow = [&] {
    // Breaks after the last blank, which is consumed but neither drawn nor counted in the width.
    // "aa bb cc" in 45 pixels: the second blank sets breakCount to 6 and would reach 50, so 6
    // units are consumed, 5 drawn, and the width is 45.
    if (breakCount > 0) {
      consumedCount = breakCount;
      drawCount = breakCount - 1;
      blankCount = std::max(0, blankCount - 1);
      take(savedPen, savedAscender, savedHeight, savedAdvance, savedChars);
    } else {
      // No blank to return to, so the line is cut before the item that did not fit. If that is the
      // line's first character, consumedCount stays 0, which callers take as the end of the
      // layout.
      drawCount = consumedCount = count;
      take(pen, ascender, height, advance, chars);
    }
  };
  for (;;) {
    int32_t units = 1;
    if (!source->IsCharacter()) {
      int32_t w = 0, h = 0;
      source->NextObject(w, h);
      ++position;
      if (pen + w > maxWidth && pen > 0) return overflow(), Finish();
      // An object too wide for the line is accepted at its start, otherwise the layout could not
      // get past it. It counts as maxWidth here, while NextItem still gives its cell the full
      // width.
      pen = w > maxWidth ? maxWidth : pen + w;
      height = std::max(height, h);
    } else {
      uint32_t code = 0;
      const ZFont* font = Read(code, units);
      if (HasFace(font)) {
        const ZFontFace& f = *font->face;
        ascender = std::max(ascender, f.ascender);
        height = std::max(height, f.lineHeight);
        advance = std::max(advance, f.lineHeight + font->verticalSpace);
        chars = std::max(chars, f.lineHeight);
        if (code > 32) {
          const int32_t next = pen + font->PixelAdvance(code);
          if (next > maxWidth) return overflow(), Finish();
          pen = next;
        } else {
          // Saved before the blank's advance is added, so a line broken here ends at its last
          // word. The metrics already include the blank's own font.
          savedPen = pen, savedAscender = ascender, savedHeight = height, savedAdvance = advance,
          savedChars = chars;
          breakCount = count + 1;
          if (code == 9 || code == 32) {
            ++blankCount;
            const int32_t next = pen + font->PixelAdvance(code);
            if (next > maxWidth) return overflow(), Finish();
            pen = next;
          } else if (code == 10) {
            endedByNewline = true;
            drawCount = count;
            consumedCount = count + 1;
            take(savedPen, savedAscender, savedHeight, savedAdvance, savedChars);
            return Finish();
          }
        }
      }
    }
    count += units;
    if (source->AtEnd()) {
      // The end of the text also counts as a line end, which keeps the last line from being
      // justified.
      endedByNewline = endOfText = true;
      drawCount = consumedCount = count;
      take(pen, ascender, height, advance, chars);
      return Finish();
    }
  }
}

void ZTextLayout::Finish() {
  // baseline holds the largest ascender until here.
  if (charHeight == 0) baseline = lineHeight - 1;
}

void ZTextLayout::MeasureSingleLine() {
  ResetLine();
  if (source->AtEnd()) {
    endedByNewline = endOfText = true;
    baseline = lineHeight - 1;
    return;
  }
  int32_t count = 0, ascender = 0;
  bool lastIsBlank = false;
  while (!source->AtEnd()) {
    lastIsBlank = false;
    if (!source->IsCharacter()) {
      int32_t w = 0, h = 0;
      source->NextObject(w, h);
      ++position;
      lineWidth += w;
      lineHeight = std::max(lineHeight, h);
      lineAdvance = std::max(lineAdvance, h);
      ++count;
      continue;
    }
    uint32_t code = 0;
    int32_t units = 1;
    const ZFont* font = Read(code, units);
    if (HasFace(font)) {
      const ZFontFace& f = *font->face;
      lineHeight = std::max(lineHeight, f.lineHeight);
      lineAdvance = std::max(lineAdvance, f.lineHeight + font->verticalSpace);
      charHeight = std::max(charHeight, f.lineHeight);
      ascender = std::max(ascender, f.ascender);
      if (code == 10) {
        endedByNewline = true;
        drawCount = consumedCount = count;
        baseline = ascender;
        Finish();
        return;
      }
      if (code > 32 || code == 9 || code == 32) lineWidth += font->PixelAdvance(code);
      if (code == 9 || code == 32) ++blankCount;
    } else if (code == 10) {
      endedByNewline = true;
      drawCount = consumedCount = count;
      baseline = ascender;
      Finish();
      return;
    }
    lastIsBlank = code >= 1 && code <= 32;
    count += units;
  }
  endedByNewline = endOfText = true;
  // One trailing blank is left out of the counts but stays in lineWidth: "ab " draws 2 units and
  // is 25 wide with 10-pixel letters and a 5-pixel blank.
  drawCount = consumedCount = lastIsBlank ? count - 1 : count;
  baseline = ascender;
  Finish();
}

void ZTextLayout::NextLine() {
  const int32_t start = consumedTotal;
  SeekSource(start);
  bool canJustify = false;
  // A single line keeps the measurement Begin made; measuring again here would wrap it.
  if (!(flags & ztext::kSingleLine)) {
    MeasureLine(rectWidth);
    canJustify = !endOfText;
  }
  if (consumedCount <= 0) return;
  consumedTotal += consumedCount;
  penY = lineTop;
  justifyExtra = justifyRemainder = 0;
  // kJustify is the bits of kCentre and kRight together, so the whole mask has to be compared, and
  // before the two single bits are tested.
  if ((flags & ztext::kJustify) == ztext::kJustify) {
    penX = rect.left;
    if (canJustify && !endedByNewline) {
      // The free width is shared among the gaps between items, and the rest goes to the blanks.
      // "aa bb cc" in 49 pixels: the line is 45 wide with 6 units consumed, so 4 / 5 gives 0 per
      // gap and a remainder of 4 for its one blank.
      justifyExtra = consumedCount < 2 ? 0 : (rectWidth - lineWidth) / (consumedCount - 1);
      justifyRemainder = rectWidth - lineWidth - (consumedCount - 1) * justifyExtra;
    }
  } else {
    // Measuring lays out in an unbounded rectangle: the sums are taken wide.
    int64_t offset = 0;
    // Centring rounds up: 20 in 31 starts at 6. Lines wider than the rectangle get a negative
    // offset and stick out on both sides: 40 in 20 gives -10.
    if (flags & ztext::kCentre)
      offset = (int64_t(rectWidth) - lineWidth + 1) >> 1;
    else if (flags & ztext::kRight)
      offset = int64_t(rectWidth) - lineWidth;
    penX = static_cast<int32_t>(std::clamp<int64_t>(int64_t(rect.left) + offset, INT32_MIN, INT32_MAX));
  }
  // Measuring moved the cursor, so it returns to the line's start for NextItem. lineTop then
  // already belongs to the following line, while penY keeps this line's top.
  SeekSource(start);
  lineTop += lineAdvance;
}

bool ZTextLayout::NextItem(ZTextItem& out) {
  if (source->AtEnd()) return false;
  for (;;) {
    if (drawCount <= 0) return false;
    --drawCount;
    int32_t advance = 0, advanceY = 0;
    out.mask = nullptr;
    if (!source->IsCharacter()) {
      int32_t w = 0, h = 0;
      source->NextObject(w, h);
      ++position;
      out.isObject = true;
      currentGlyph = nullptr;
      advance = w;
    } else {
      uint32_t code = 0;
      int32_t units = 1;
      const ZFont* font = Read(code, units);
      // drawCount is in source units, so the second half of a surrogate pair is taken off too.
      drawCount -= units - 1;
      out.isObject = false;
      if (HasFace(font)) {
        if (code < 32 && code != 9) {
          currentGlyph = nullptr;
          if (source->AtEnd()) return false;
          continue;
        }
        const ZGlyph* g = ZFont::GetGlyph(font->face, font->MapCode(code));
        currentGlyph = g;
        // Without a mask, maskX and maskY keep the values of an earlier item, so callers must test
        // mask first. The mask stays owned by the glyph.
        if (g->mask) {
          out.maskX = penX + g->left;
          out.maskY = penY + baseline - g->top - font->verticalShift;
          out.mask = g->mask.get();
        }
        // Glyph advances and spaceBetweenChars are in 64ths of a pixel: 640 gives 10.
        advance = (g->advance + font->spaceBetweenChars) / 64;
        advanceY = g->advanceY;
        if ((code == 9 || code == 32) && blankCount > 0) {
          // Dividing again by the blanks still left loses no pixel: a remainder of 7 over 3 blanks
          // gives 2, 2 and 3.
          const int32_t share = justifyRemainder / blankCount;
          advance += share;
          justifyRemainder -= share;
          --blankCount;
        }
      }
    }
    out.cellLeft = penX;
    out.cellRight = penX + advance - 1;
    out.cellTop = penY;
    out.cellBottom = penY + lineHeight - 1;
    penX += advance + justifyExtra;
    penY += advanceY;
    return true;
  }
}

void ZTextLayout::Begin(ZTextLayout& l, const ZRect& rect, ZTextSource& source, uint8_t flags) {
  l.currentGlyph = nullptr;
  l.blankCount = l.justifyRemainder = 0;
  l.baseline = -1;
  l.drawCount = -1;
  // Only the address is kept, so the source must outlive the iteration.
  l.source = &source;
  l.rect = rect;
  l.flags = flags;
  l.rectWidth = rect.right - rect.left + 1;
  l.rectHeight = rect.bottom - rect.top + 1;
  if (flags & ztext::kSingleLine) {
    l.lineCount = 1;
    l.SeekSource(0);
    l.MeasureSingleLine();
    l.totalHeight = l.lineHeight;
    l.totalWidth = l.lineWidth;
  } else {
    l.lineCount = l.totalHeight = l.totalWidth = 0;
    l.SeekSource(0);
    int32_t taken = 0, lastHeight = 0, lastAdvance = 0;
    for (;;) {
      l.MeasureLine(l.rectWidth);
      // Reached at the end of the text or when not even one character fits; without it the second
      // case would loop forever.
      if (l.consumedCount <= 0) break;
      lastHeight = l.lineHeight;
      lastAdvance = l.lineAdvance;
      ++l.lineCount;
      l.totalHeight += l.lineAdvance;
      l.totalWidth = std::max(l.totalWidth, l.lineWidth);
      taken += l.consumedCount;
      l.SeekSource(taken);
    }
    // The last line counts with its height instead of its advance, so no line spacing is added
    // below the text.
    if (l.lineCount > 0) l.totalHeight += lastHeight - lastAdvance;
  }
  int32_t offset = 0;
  // kVCentre is tested before kBottom and wins when both are set. Text taller than the rectangle
  // starts at its top, as the offset is never negative.
  if (flags & ztext::kVCentre)
    offset = std::max(0, (l.rectHeight - l.totalHeight) / 2);
  else if (flags & ztext::kBottom)
    offset = std::max(0, l.rectHeight - l.totalHeight);
  l.lineTop = rect.top + offset;
  l.consumedTotal = 0;
  l.lineIndex = 0;
  l.NextLine();
}

bool ZTextLayout::NextGlyphRun(ZTextLayout& l, ZTextItem& out) {
  while (l.lineIndex < l.lineCount) {
    if (l.NextItem(out)) return true;
    if (l.lineTop > l.rect.bottom) return false;
    l.NextLine();
    ++l.lineIndex;
  }
  return false;
}

int32_t ZTextLayout::GetWidestWord(ZTextSource& source) {
  source.Seek(0);
  int32_t best = 0, run = 0, at = 0;
  while (!source.AtEnd()) {
    if (!source.IsCharacter()) {
      int32_t w = 0, h = 0;
      source.NextObject(w, h);
      ++at;
      // An object does not end a word: widths 40, 10 and 5 of object, letter and object make one
      // run of 55.
      run += w;
      continue;
    }
    uint32_t code = 0;
    int32_t units = 1;
    const ZFont* font = ReadCode(source, at, code, units);
    if (!HasFace(font)) continue;
    if (code > 32) {
      run += font->PixelAdvance(code);
    } else {
      best = std::max(best, run);
      run = 0;
    }
  }
  return std::max(best, run);
}

int32_t ZTextLayout::GetWidth(ZTextSource& source, uint8_t flags) {
  if (!(flags & ztext::kSingleLine)) return GetWidestWord(source);
  ZTextLayout l;
  Begin(l, ZRect{0, 0, kHuge, kHuge}, source, flags);
  return l.totalWidth;
}

int32_t ZTextLayout::GetMinimalWidth(ZTextSource& source, int32_t maxHeight, uint8_t flags) {
  ZTextLayout l;
  if (flags & ztext::kSingleLine) {
    Begin(l, ZRect{0, 0, kHuge, kHuge}, source, 0);
    return l.totalWidth;
  }
  // Bisects between lo, taken as too narrow, and hi, a width that a layout really used. As lo
  // itself is never tried, the result can be one pixel above the widest word. If even the full
  // width is too high for maxHeight, that full width is returned.
  int32_t lo = GetWidestWord(source);
  Begin(l, ZRect{0, 0, kHuge, kHuge + 1}, source, 0);
  int32_t hi = l.totalWidth;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    Begin(l, ZRect{0, 0, mid - 1, kHuge + 1}, source, 0);
    if (l.totalHeight > maxHeight)
      lo = mid;
    else
      hi = l.totalWidth;
  }
  return hi;
}

int32_t ZFont::MeasureWrappedText(ZTextSource& source, int32_t width, int32_t* outWidth, uint8_t flags) {
  ZTextLayout l;
  ZTextLayout::Begin(l, ZRect{0, 0, width - 1, kHuge + 1}, source, flags);
  if (outWidth) *outWidth = l.totalWidth;
  return l.totalHeight;
}

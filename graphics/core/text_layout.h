// ZTextLayout: lays a text out in a rectangle and hands out its items one by one:
// every glyph with the place of its coverage mask and its cell, every inline
// object with its cell.
//
//   ZPlainTextSource source(text, &font);
//   ZTextLayout layout;
//   ZTextLayout::Begin(layout, rect, source, ztext::kCentre | ztext::kSingleLine);
//   ZTextItem item;
//   while (ZTextLayout::NextGlyphRun(layout, item))
//     if (item.mask) paint(item.mask, item.maskX, item.maskY);
//
// Pitfalls:
//  - The rectangle does not clip: items of a line that starts inside it are given
//    even where they reach beyond it.
//  - Copies of a layout share the source and seek it: never iterate two in turns.
//  - A surrogate pair is one character of two source positions.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "graphics/core/geometry.h"

class ZAlphaMask;
class ZFont;
struct ZGlyph;

namespace ztext {
constexpr uint8_t kCentre = 1;
constexpr uint8_t kRight = 2;
constexpr uint8_t kJustify = 3;
constexpr uint8_t kBottom = 4;
constexpr uint8_t kVCentre = 8;
constexpr uint8_t kSingleLine = 0x10;
}  // namespace ztext

// Characters (each with the font that draws it) and inline objects.
class ZTextSource {
 public:
  virtual bool AtEnd() = 0;
  virtual bool IsCharacter() = 0;
  // Reads the next character; the font may have no face.
  virtual const ZFont* NextCharacter(uint16_t& code) = 0;
  virtual void NextObject(int32_t& width, int32_t& height) = 0;
  virtual void Seek(int32_t position) = 0;

 protected:
  ~ZTextSource() = default;
};

// One ZString in one ZFont.
class ZPlainTextSource final : public ZTextSource {
 public:
  ZPlainTextSource(const ZString& text, const ZFont* font) : text_(text), font_(font) {}
  bool AtEnd() override { return position_ >= text_.Length(); }
  bool IsCharacter() override { return true; }
  const ZFont* NextCharacter(uint16_t& code) override {
    code = text_[position_++];
    return font_;
  }
  void NextObject(int32_t& width, int32_t& height) override { width = height = 0; }
  void Seek(int32_t position) override { position_ = position; }

 private:
  ZString text_;
  const ZFont* font_;
  int32_t position_ = 0;
};

struct ZTextItem {
  bool isObject = false;
  int32_t maskX = 0;
  int32_t maskY = 0;
  const ZAlphaMask* mask = nullptr;
  int32_t cellLeft = 0;
  int32_t cellTop = 0;
  int32_t cellRight = 0;
  int32_t cellBottom = 0;
};

class ZTextLayout {
 public:
  static void Begin(ZTextLayout& layout, const ZRect& rect, ZTextSource& source, uint8_t flags);
  static bool NextGlyphRun(ZTextLayout& layout, ZTextItem& out);
  static int32_t GetWidth(ZTextSource& source, uint8_t flags);
  static int32_t GetMinimalWidth(ZTextSource& source, int32_t maxHeight, uint8_t flags);
  static int32_t GetWidestWord(ZTextSource& source);

  int32_t penX = 0;
  int32_t penY = 0;
  int32_t baseline = 0;
  int32_t lineWidth = 0;
  int32_t lineHeight = 0;
  int32_t lineAdvance = 0;
  int32_t charHeight = 0;
  int32_t drawCount = 0;
  int32_t consumedCount = 0;
  bool endedByNewline = false;
  const ZGlyph* currentGlyph = nullptr;
  bool endOfText = false;
  ZTextSource* source = nullptr;
  int32_t blankCount = 0;
  int32_t justifyRemainder = 0;
  int32_t justifyExtra = 0;
  ZRect rect;
  int32_t lineTop = 0;
  int32_t rectWidth = 0;
  int32_t rectHeight = 0;
  int32_t consumedTotal = 0;
  int32_t totalHeight = 0;
  int32_t totalWidth = 0;
  int32_t lineCount = 0;
  int32_t lineIndex = 0;
  uint8_t flags = 0;
  int32_t position = 0;  // the source's, in units

 private:
  const ZFont* Read(uint32_t& code, int32_t& units);
  void SeekSource(int32_t at);
  void MeasureLine(int32_t maxWidth);
  void MeasureSingleLine();
  void NextLine();
  bool NextItem(ZTextItem& out);
  void ResetLine();
  void Finish();
};

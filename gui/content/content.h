// Painting, measuring and reading of a ZContent (core/content_ref.h): the parts of
// the content that need the drawer, the rich text or the data tree.
//
//   ZContentRef c;
//   ZContentRef::FromText(c, "Install", 24);
//   ZPoint size = GetContentSize(c, drawer);
//   PaintContent(c, drawer, {0, 0, 99, 19});
//
// Every operation goes by the content's precedence: custom painting, then rich
// text, then text and icon. Each takes the ZContentRef, because the text and icon
// callbacks are called with it. Measures add the borders last (2 * bx to widths,
// 2 * by to heights).
//
// Pitfalls:
//  - Alignment 5 ("left,top") paints into the whole rectangle without measuring.
//  - " # " in a text shows as one blank, in measures too.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "graphics/core/color.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"

class ZDataItem;
class ZRichText;

// The picture of an icon: a bitmap in its own colours or a mask to tint.
struct ZContentIcon {
  ZBitmap* bitmap = nullptr;
  ZAlphaMask* mask = nullptr;
  // The logical size: the pixel size, or for an image with a pixel scale its size
  // scaled by the drawer's style, divided by that scale.
  ZPoint Size(ZDrawer& drawer) const;
  bool IsSet() const { return bitmap != nullptr || mask != nullptr; }
};

// A custom painter a content holds (the content owns it when so marked).
class ZContentPainter : public ZContentPart {
 public:
  virtual void Paint(const ZContentRef& ref, ZDrawer& drawer, const ZRect& rect, uint8_t alpha) = 0;
  virtual void GetSize(const ZContentRef& ref, ZDrawer& drawer, int32_t& width, int32_t& height) = 0;
  virtual bool IsMultiline(const ZContentRef& ref) = 0;
  virtual int32_t GetWidthForHeight(const ZContentRef& ref, ZDrawer& drawer, int32_t height) = 0;
  virtual int32_t GetHeightForWidth(const ZContentRef& ref, ZDrawer& drawer, int32_t width, int32_t& usedWidth) = 0;
  virtual int32_t GetMinimalWidth(const ZContentRef& ref, ZDrawer& drawer) = 0;
  virtual int32_t GetMinimalHeight(const ZContentRef& ref, ZDrawer& drawer) = 0;
};

// Custom painting without measures: a content with one measures 0.
class ZContentPaintCallback : public ZContentPart {
 public:
  virtual void Paint(const ZContentRef& ref, ZDrawer& drawer, const ZRect& rect, uint8_t alpha) = 0;
};

// Supplies the icon (icon kind 4).
class ZContentIconCallback : public ZContentPart {
 public:
  virtual ZContentIcon GetIcon(const ZContentRef& ref, ZDrawer& drawer) = 0;
};

// Clips the drawer to a rectangle for its life (intersected with the clip it
// found when asked); an empty result leaves the clip alone and marks the guard.
class ZDrawerClipGuard {
 public:
  ZDrawerClipGuard(ZDrawer& drawer, const ZRect& rect, bool intersect);
  ~ZDrawerClipGuard();
  ZDrawerClipGuard(const ZDrawerClipGuard&) = delete;
  ZDrawerClipGuard& operator=(const ZDrawerClipGuard&) = delete;
  bool IsEmpty() const { return empty_; }

 private:
  ZDrawer& drawer_;
  ZRect saved_{0, 0, -1, -1};
  bool empty_ = false;
  bool restore_ = false;
};

// --- building and reading ---
// Clears the content and gives it a document parsed from the markup (single-line
// when the text layout flags hold 0x10). The reader's ZException passes on; the
// document keeps what was built.
void SetRichText(ZContent& content, const ZString& markup);
// The attributes "stml" (over "text" and the icon), "text", "icon" or "bitmap",
// "font", "alignment", "borderx", "bordery" and "spacebetweentextandbitmap".
void ReadContentDefinition(ZContent& content, ZDataItem& node);

// --- the parts a content shows ---
ZContentIcon GetContentIcon(const ZContentRef& ref, ZDrawer& drawer);
// The shown text with every " # " turned into one blank.
ZString PrepareDisplayText(const ZContentRef& ref);
int32_t GetContentBorderX(const ZContent& content, ZDrawer& drawer);
int32_t GetContentBorderY(const ZContent& content, ZDrawer& drawer);

// --- measures ---
ZPoint GetContentSize(const ZContentRef& ref, ZDrawer& drawer);
int32_t GetContentHeightForWidth(const ZContentRef& ref, ZDrawer& drawer, int32_t width, int32_t* usedWidth);
int32_t GetContentWidthForHeight(const ZContentRef& ref, ZDrawer& drawer, int32_t height);
int32_t GetContentMinimalWidth(const ZContentRef& ref, ZDrawer& drawer);
int32_t GetContentMinimalHeight(const ZContentRef& ref, ZDrawer& drawer);
bool IsContentWrappable(const ZContentRef& ref);

// --- painting ---
// alignment < 0: the content's own.
void PaintContent(const ZContentRef& ref, ZDrawer& drawer, const ZRect& rect, int32_t alignment = -1,
                  uint8_t alpha = 255);
void PaintContentIcon(const ZContent& content, ZDrawer& drawer, const ZRect& box, const ZContentIcon& icon,
                      uint8_t fitFlags, uint8_t alpha, ZDrawingMode mode);
// A colour with alpha 0 stands for the style's text colour.
void PaintRichText(ZRichText& document, ZDrawer& drawer, const ZRect& rect, bool inverted, int32_t fontIndex,
                   ZColor colour);
int32_t RichTextWidthForHeight(ZRichText& document, ZDrawer& drawer, int32_t height, int32_t fontIndex);
int32_t RichTextHeightForWidth(ZRichText& document, ZDrawer& drawer, int32_t width, int32_t* usedWidth,
                               int32_t fontIndex);

// ZContentRef: a counted reference to a shared ZContent — the caption of every
// label, row, button and message: a text (or a text a callback supplies), an icon
// beside it, a rich-text document or a custom painter, with the font, colours,
// alpha, alignment and borders to show it with. Copies share one content; a writer
// gets a private copy first (MakeWritable), so other holders keep theirs.
//
//   ZContentRef caption;
//   ZContentRef::FromText(caption, "Install", 24);
//   control.SetContent(caption);     // one pointer copy and an atomic increment
//
// Core names no type of the layers above: the document, the custom painter, the
// icon and paint callbacks and a kept bitmap are ZContentPart objects, which
// gui/content/ implements. Painting and measuring live there too.
//
// Pitfalls:
//  - ZContentRef::SetText keeps a text callback (which goes on supplying the text);
//    ZContent::SetText drops it.
//  - Setting a text or an icon leaves a rich text in place, and the rich text keeps
//    precedence; SetRichTextDocument clears the rest first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/string.h"

class ZContentRef;

// What a content holds of the layers above; each owner clones it on copy.
class ZContentPart {
 public:
  virtual ~ZContentPart() = default;
  virtual ZContentPart* Clone() const = 0;
};

// Supplies the shown text instead of the stored one.
using ZContentTextCallback = void (*)(ZString& out, const ZContentRef& ref);

class ZContent {
 public:
  // The icon kinds.
  enum IconKind : int32_t {
    kBitmapIcon = 0,  // a bitmap in its own colours
    kMaskIcon = 1,    // a bitmap shown as a mask tinted with the icon colour
    kStdIcon = 2,     // a standard icon of the style (tinted)
    kStdBitmap = 3,   // a standard bitmap of the style (own colours)
    kCallbackIcon = 4,
  };
  // The flag bits.
  static constexpr uint16_t kTextSet = 0x01;
  static constexpr uint16_t kIconSet = 0x02;
  static constexpr uint16_t kCustomPainted = 0x04;
  static constexpr uint16_t kRichText = 0x08;
  static constexpr uint16_t kPainterOwned = 0x10;
  static constexpr uint16_t kOwnBorderX = 0x20;
  static constexpr uint16_t kOwnBorderY = 0x40;

  ZContent() { Clear(); }
  ZContent(const ZContent& other);
  ZContent& operator=(const ZContent& other);
  virtual ~ZContent();

  // Back to empty; keeps the explicit text colour, the own border values (no
  // longer in use) and the alignment.
  void Clear();
  // Sets the text and drops a text callback.
  void SetText(const ZString& text);
  // The content refers to the bitmap and does not own it (a kept bitmap may).
  void SetIconBitmap(void* bitmap);
  void SetMaskBitmap(void* bitmap);
  void SetStdIcon(int32_t index);
  void SetStdBitmap(int32_t index);
  // Takes the callback.
  void SetIconCallback(ZContentPart* callback);
  // Takes the callback; the content then paints through it and measures 0.
  void SetPaintCallback(ZContentPart* callback);
  // owned: the painter is deleted (and cloned on copy) with the content.
  void SetPainter(ZContentPart* painter, bool owned);
  // Clears first, then takes the document (a rich text).
  void SetRichTextDocument(ZContentPart* document);
  void SetBorders(int32_t x, int32_t y);
  // Keeps a bitmap alive for as long as any copy of the content points to it.
  void KeepBitmap(std::shared_ptr<ZContentPart> kept) { keptBitmap_ = std::move(kept); }

  bool Has(uint16_t flag) const { return (flags & flag) != 0; }
  const ZString& Text() const { return text_; }
  IconKind Icon() const { return iconKind_; }
  // The index of a standard icon or bitmap.
  int32_t StdIcon() const { return iconIndex_; }
  void* IconBitmap() const { return iconBitmap_; }
  ZContentPart* IconCallback() const { return iconCallback_.get(); }
  ZContentPart* PaintCallback() const { return paintCallback_.get(); }
  ZContentPart* Painter() const { return painter_; }
  ZContentPart* Document() const { return document_; }
  const ZContentPart* KeptBitmap() const { return keptBitmap_.get(); }

  uint16_t flags = 0;
  // Text layout flags: 1 centre, 2 right (both: justify), 4 bottom, 8 centre
  // vertically, 0x10 single line.
  uint8_t textAlignment = 8;
  uint8_t textAlpha = 255;
  // A standard colour, or -1 for textColour.
  int32_t textColourIndex = 0;
  uint32_t textColour = 0xFFFFFFFFu;
  ZContentTextCallback textCallback = nullptr;
  // A standard font, or -1 for the control's own.
  int32_t fontIndex = -1;
  // Icon fit flags: 1 left, 2 right, 4 stretch x, 8 top, 0x10 bottom, 0x20 stretch y.
  uint8_t iconAlignment = 0;
  uint8_t iconAlpha = 255;
  // Tint of a mask icon: a standard colour, or -1 for textColour.
  int32_t iconColourIndex = 1;
  // 0 right of the text, 1 left of it, 2 below, 3 above.
  int32_t iconPosition = 1;
  int32_t spacing = 0;
  int16_t borderX = 0;
  int16_t borderY = 0;
  // Bits 0-1: 0 centre, 1 left, 2 right; bits 2-3: 0 centre, 4 top, 8 bottom.
  // 5 (left, top) fills the rectangle without measuring.
  uint8_t definitionAlignment = 5;
  // Made by a control from its caption text.
  bool madeFromCaption = false;

 private:
  void DropParts();

  ZString text_;
  IconKind iconKind_ = kBitmapIcon;
  int32_t iconIndex_ = 0;
  void* iconBitmap_ = nullptr;
  std::unique_ptr<ZContentPart> iconCallback_;
  std::unique_ptr<ZContentPart> paintCallback_;
  ZContentPart* painter_ = nullptr;
  ZContentPart* document_ = nullptr;
  std::shared_ptr<ZContentPart> keptBitmap_;
};

class ZContentRef {
 public:
  ZContentRef() = default;
  ZContentRef(const ZContentRef& other);
  ZContentRef& operator=(const ZContentRef& other);
  virtual ~ZContentRef() { Release(); }

  // Each builder fills `result` with a reference to a fresh content and returns it.
  static ZContentRef& FromText(ZContentRef& result, const ZString& text, uint8_t textAlignment);
  static ZContentRef& FromLiteral(ZContentRef& result, const char* literal, uint8_t textAlignment);
  static ZContentRef& FromIcon(ZContentRef& result, int32_t stdIcon, uint8_t iconAlignment);
  static ZContentRef& FromBitmap(ZContentRef& result, void* bitmap, uint8_t iconAlignment);
  static ZContentRef& FromTextAndIcon(ZContentRef& result, const char* literal, int32_t stdIcon,
                                      uint8_t textAlignment);

  // Makes the content present and private before a change.
  ZContent& MakeWritable();
  // Sets the text of a private copy, so other holders keep theirs; a text callback
  // stays in place.
  void SetText(const ZString& text);
  // The callback's text when there is one, else the stored text. Needs a content.
  ZString GetText() const;
  void Release() noexcept;

  bool IsEmpty() const { return shared_ == nullptr; }
  const ZContent* Get() const { return shared_ ? &shared_->content : nullptr; }
  int32_t RefCount() const { return shared_ ? shared_->refCount.load(std::memory_order_relaxed) : 0; }

 private:
  struct Block {
    std::atomic<int32_t> refCount{0};
    ZContent content;
  };
  static ZContentRef& Build(ZContentRef& result);
  // The last reference went: the content and its block go.
  static void DestroyContent(Block* block) noexcept;

  Block* shared_ = nullptr;
};

// A pointer array of heap content references: Clear drops each reference (the last
// one destroys its content) and deletes the record.
using ZRecordPtrArray = ZPtrArray<ZContentRef>;

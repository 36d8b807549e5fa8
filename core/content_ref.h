// ZContentRef: a counted reference to a shared ZContent (text, icon, alignment) —
// the caption of every label, row, button and message. Copies share one content;
// a writer gets a private copy first (MakeWritable), so other holders keep theirs.
//
//   ZContentRef caption;
//   ZContentRef::FromText(caption, "Install", 24);
//   control.SetContent(caption);     // one pointer copy and an atomic increment
//
// ZContent here holds what captions built by the framework core need; the rich
// text, fonts and colours of captions join it with the content subsystem.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

class ZContent {
 public:
  enum IconKind : int32_t { kBitmapIcon = 0, kNoIcon = 1, kStdIcon = 2 };

  ZContent() { Clear(); }
  ZContent(const ZContent&) = default;
  ZContent& operator=(const ZContent&) = default;
  ~ZContent() = default;

  void Clear();
  void SetText(const ZString& text) { text_ = text; }
  void SetStdIcon(int32_t index);
  // The content refers to the bitmap and does not own it. Bitmaps belong to the
  // graphics layer above; the core keeps only their address.
  void SetIconBitmap(void* bitmap);

  const ZString& Text() const { return text_; }
  IconKind Icon() const { return iconKind_; }
  int32_t StdIcon() const { return stdIcon_; }
  void* IconBitmap() const { return iconBitmap_; }

  uint8_t textAlignment;
  uint8_t iconAlignment;
  uint8_t definitionAlignment;
  int32_t fontIndex;

 private:
  ZString text_;
  IconKind iconKind_ = kNoIcon;
  int32_t stdIcon_ = -1;
  void* iconBitmap_ = nullptr;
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
  // Sets the text of a private copy, so other holders keep theirs.
  void SetText(const ZString& text) { MakeWritable().SetText(text); }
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

  Block* shared_ = nullptr;
};

// A pointer array of heap content references: Clear drops each reference (the last
// one destroys its content) and deletes the record.
using ZRecordPtrArray = ZPtrArray<ZContentRef>;

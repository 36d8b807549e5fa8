// ZContentControl: the base of the standard controls that show one content (a
// text, an icon, a rich text): statics and labels, buttons, check boxes and the
// value controls. It measures the content as its client size and paints it.
//
//   auto* title = new ZStatic(panel, "title", caption, false);
//   title->SetContent(other);   // from any thread: the window repaints it
//
// The content is shared copy-on-write: painting and measuring work on a counted
// copy taken under the content lock, so a content replaced from another thread is
// never seen half written. GetContentRef is for the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/content_ref.h"
#include "core/lock.h"
#include "graphics/core/alpha_mask.h"
#include "gui/window/control.h"

namespace kv::gui_internal {
struct MeasuredContentSize;
}

class ZContentControl : public ZControl {
 public:
  // Auto-size bits: the width, the height follows the content.
  static constexpr uint8_t kAutoWidth = 1;
  static constexpr uint8_t kAutoHeight = 2;

  ZContentControl(ZControl* parent, const ZString& id, const ZContentRef& content = ZContentRef());
  ~ZContentControl() override;

  // Replaces the content and repaints the control; off the GUI thread the repaint
  // is queued to the window system's cross-thread updates. Never re-lays out.
  void SetContent(const ZContentRef& content);
  // Called after the content was replaced, before the repaint.
  virtual void OnContentChanged(ZContentRef& content) { (void)content; }
  // The content to measure (drawer null, size 0) or to paint at a size.
  virtual ZContentRef GetPaintContent(ZDrawer* drawer, ZPoint size);
  ZContentRef* GetContentRef() { return &content_; }
  ZString MapText() const override;
  // Makes the content unique and reads the node's content attributes into it.
  static void ReadContent(ZContentRef& content, ZDataItem& node);
  // A single line centred both ways that takes the whole width of its row.
  void SetPlainCaptionLayout();
  // Shows the text turned by a quarter (reading upward when bottomToTop), rendered
  // once with the control's font and again only when the font changes. Empty: off.
  void SetVerticalText(const ZString& text, bool bottomToTop);
  // Forgets the turned rendering, so the next measure renders it with the font then.
  void PrepareForLayout() override;

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  // The width the content needs at a height (width true), else the height at a width.
  int32_t GetContentExtent(bool width, int32_t given);
  // The size another content (such as the widest text the control may come to show)
  // has in this control's style, kept per slot like the control's own measure.
  ZPoint MeasureOtherContent(size_t slot, const ZContentRef& other);
  // A plastic content control wraps: its height at a width (or width at a height).
  int32_t ComputePlasticSize(int32_t value, bool vertical) override { return GetContentExtent(vertical, value); }
  bool PaintFrame(ZDrawer& drawer) override;
  void PaintContent(ZDrawer& drawer) override;
  // Held by whoever replaces or reads the content in place: a derived control, or
  // the style measuring and painting the control's texts.
  ZLock& ContentLock() { return contentLock_; }

  uint8_t autoSizeFlags = kAutoWidth | kAutoHeight;
  uint8_t contentAlpha = 255;
  // Types 0 and 1 paint no style background; with this set they fill the
  // brightened "shape" colour instead.
  bool ownBackground = false;

 protected:
  // Measures through a drawer without a target bound to the control's style.
  template <typename Fn>
  void WithMeasuringDrawer(Fn&& fn);
  // Paints the content laid out in `box` (in the control's pixels), only where it
  // shows: a control that a scroller shows in part shows that part of its content.
  void PaintContentIn(ZDrawer& drawer, const ZRect& box, const ZRect& visible);

 private:
  // Under the content lock.
  void UpdateVerticalTextMask();
  ZContentRef content_;
  ZLock contentLock_;
  ZString verticalText_;
  ZAlphaMask textMask_;
  bool bottomToTop_ = true;
  const void* fontStamp_ = nullptr;
  // The last measured size of a plain text content, kept while nothing it depends on
  // changed (GUI thread only).
  std::unique_ptr<kv::gui_internal::MeasuredContentSize> measured_;
  std::vector<std::unique_ptr<kv::gui_internal::MeasuredContentSize>> otherMeasured_;
};

// The brightened background colour: the largest of red, green and blue raised to
// 255 (the others in proportion) below 128, black from 128, white for black.
ZColor BrightenBackground(ZColor colour);

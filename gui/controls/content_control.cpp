#include "gui/controls/content_control.h"

#include <algorithm>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"

ZContentControl::ZContentControl(ZControl* parent, const ZString& id, const ZContentRef& content)
    : ZControl(parent, id), content_(content) {}

ZContentControl::~ZContentControl() {
  ZLockGuard hold(contentLock_);
  content_ = ZContentRef();
}

void ZContentControl::SetContent(const ZContentRef& content) {
  ZLockGuard hold(contentLock_);
  content_ = content;
  OnContentChanged(content_);
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* ws = windows ? windows->WindowSystem() : nullptr;
  // Invalidating touches the window's dirty state, which only its own thread may.
  if (ws && ZCurrentThreadId() != ws->GuiThreadId())
    windows->QueueCrossThreadUpdate(this);
  else
    Invalidate();
}

ZContentRef ZContentControl::GetPaintContent(ZDrawer* drawer, ZPoint size) {
  (void)drawer, (void)size;
  ZLockGuard hold(contentLock_);
  return content_;
}

void ZContentControl::ReadContent(ZContentRef& content, ZDataItem& node) {
  ReadContentDefinition(content.MakeWritable(), node);
}

void ZContentControl::SetPlainCaptionLayout() {
  layoutRatio.x = 100;
  layoutPlacement = 0;
  content_.MakeWritable().textAlignment = 25;
}

void ZContentControl::SetVerticalText(const ZString& text, bool bottomToTop) {
  ZLockGuard hold(contentLock_);
  verticalText_ = text;
  textMask_.Clear();
  bottomToTop_ = bottomToTop;
}

void ZContentControl::PrepareForLayout() {
  ZControl::PrepareForLayout();
  ZLockGuard hold(contentLock_);
  textMask_.Clear();
}

void ZContentControl::UpdateVerticalTextMask() {
  if (verticalText_.IsEmpty()) return;
  ZFont* font = GetFont();
  const void* stamp = font ? static_cast<const void*>(font->face) : nullptr;
  if (textMask_.Width() > 0 && textMask_.Height() > 0 && stamp == fontStamp_) return;
  textMask_.Clear();
  if (font) ZFont::RenderTextMask(*font, verticalText_, &textMask_, bottomToTop_);
  fontStamp_ = stamp;
  ZContentRef turned;
  ZContent& c = turned.MakeWritable();
  c.SetMaskBitmap(&textMask_);
  c.iconColourIndex = 1;
  c.iconAlignment = 0;
  content_ = turned;
}

void ZContentControl::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  ReadContent(content_, node);
}

template <typename Fn>
void ZContentControl::WithMeasuringDrawer(Fn&& fn) {
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, MakeStyleContext());
  fn(drawer);
}

void ZContentControl::GetContentSize(int32_t& width, int32_t& height) {
  if ((autoSizeFlags & (kAutoWidth | kAutoHeight)) == 0) return;
  {
    ZLockGuard hold(contentLock_);
    UpdateVerticalTextMask();
  }
  ZContentRef shown = GetPaintContent(nullptr, {0, 0});
  if (!shown.Get()) return;
  ZPoint size;
  WithMeasuringDrawer([&](ZDrawer& d) {
    size = plastic ? ZPoint{GetContentMinimalWidth(shown, d), GetContentMinimalHeight(shown, d)}
                   : ::GetContentSize(shown, d);
  });
  if (autoSizeFlags & kAutoWidth) width = size.x;
  if (autoSizeFlags & kAutoHeight) height = size.y;
}

int32_t ZContentControl::GetContentExtent(bool width, int32_t given) {
  ZContentRef shown = GetPaintContent(nullptr, {0, 0});
  if (!shown.Get()) return 0;
  int32_t result = 0;
  WithMeasuringDrawer([&](ZDrawer& d) {
    result = width ? GetContentWidthForHeight(shown, d, given) : GetContentHeightForWidth(shown, d, given, nullptr);
  });
  return result;
}

ZColor BrightenBackground(ZColor c) {
  const int32_t m = std::max({c.R(), c.G(), c.B()});
  if (m == 0) return ZColor((c.value & 0xFF000000u) | 0x00FFFFFFu);
  if (m >= 128) return ZColor(c.value & 0xFF000000u);
  c.SetR(uint8_t(c.R() * 255 / m));
  c.SetG(uint8_t(c.G() * 255 / m));
  c.SetB(uint8_t(c.B() * 255 / m));
  return c;
}

bool ZContentControl::PaintFrame(ZDrawer& drawer) {
  if (ControlType() > 1) return ZControl::PaintFrame(drawer);
  if (!ownBackground) return true;
  ZColor shape;
  drawer.GetStyleColor(shape, 1);
  ZPoint s = EffectiveSize();
  drawer.FillRectangle({0, 0, s.x - 1, s.y - 1}, BrightenBackground(shape), zmode::kAlphaBlend);
  return true;
}

void ZContentControl::PaintContent(ZDrawer& drawer) {
  ZRect visible = placement.visibleRect;
  ZRect clip = drawer.GetClipRect();
  ZRect area{std::max(visible.left, clip.left), std::max(visible.top, clip.top), std::min(visible.right, clip.right),
             std::min(visible.bottom, clip.bottom)};
  if (area.IsEmpty()) return;
  drawer.SetClipRect(area);
  ZRect narrowed = drawer.GetClipRect();
  if (!narrowed.IsEmpty()) {
    {
      ZLockGuard hold(contentLock_);
      UpdateVerticalTextMask();
    }
    ZContentRef shown = GetPaintContent(&drawer, {visible.right - visible.left + 1, visible.bottom - visible.top + 1});
    if (shown.Get()) {
      try {
        ::PaintContent(shown, drawer, visible, -1, contentAlpha);
      } catch (...) {
        drawer.SetClipRect(clip);
        throw;
      }
    }
  }
  drawer.SetClipRect(clip);
}

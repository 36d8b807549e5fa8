#include <algorithm>

#include "data/data_item.h"
#include "gui/window/control.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/window_painter.h"

namespace {

using kv::gui_internal::PainterOf;

bool IsPanelType(int32_t t) { return t == 2 || t == 3 || t == 4 || t == 5 || t == 17 || t == 23; }

}  // namespace

bool ZControl::SetCaption(const ZString& caption, int32_t captionType) {
  CheckGuiThread("SetCaption");
  captionContent_.Release();
  if (captionType == captionType_ && caption_ == caption) return false;
  caption_ = caption;
  captionType_ = captionType;
  if (auto* ws = g_nativeWindowSystemSlot.Get(); ws && IsWindow() && ws->HasNativeWindow(this))
    ws->SetWindowTitle(this);
  RelayoutAfterChange();
  return true;
}

void ZControl::SetCaptionType(int32_t captionType) {
  captionType_ = captionType;
  RelayoutAfterChange();
}

// A laid-out window is laid out again; a control is repainted and re-placed.
void ZControl::RelayoutAfterChange() {
  if (!window_ || !window_->placement.laidOut) return;
  if (IsWindow()) {
    RelayoutWindow();
  } else {
    Invalidate();
    UpdatePlacementTree();
  }
}

uint32_t ZControl::GetColorize() const {
  bool on = controlType_ > 6 ? g_guiSettings.colorize : g_guiSettings.colorizePanels;
  return on ? colorize_ : colorize_ & 0x00FFFFFFu;
}

int32_t ZControl::GetParentPanelType() const {
  for (const ZControl* c = parent_; c; c = c->parent_)
    if (IsPanelType(c->controlType_)) return c->controlType_;
  return 2;
}

uint8_t ZControl::GetPaintState() const {
  uint8_t state = 0;
  for (const ZControl* c = this; c->enabled_; c = c->parent_) {
    if (!c->parent_) {
      state |= kPaintEnabled;
      break;
    }
    if (!c->flags.passThroughInput && !c->parent_->flags.enabledSubControls && !c->flags.keepsEnabled) break;
  }
  if (hovered && flags.hoverHighlight) state |= kPaintHovered;
  if (IsFocused()) state |= kPaintFocused;
  if (flags.pressedLook && leftPressed) state |= kPaintPressed;
  return state;
}

ZStyleContext ZControl::MakeStyleContext() const {
  auto* p = PainterOf(this);
  auto* self = const_cast<ZControl*>(this);
  return {p ? p->GetDrawerStyle() : nullptr, self, GetPaintState(),
          p && styleTextShadow ? p->GetTextShadowAlpha(self) : uint8_t(0)};
}

ZFont* ZControl::GetFont() const { return MakeStyleContext().GetFont(fontIndex); }

ZColor ZControl::GetStyleColor(int32_t index) const {
  ZColor out;
  MakeStyleContext().GetColor(out, index);
  return out;
}

void ZControl::SetHelp(const ZString& text) {
  help.text = text;
  MeasureChanged();  // a caption's help button comes and goes with the help
  if (!text.IsEmpty()) {
    help.useParentHelp = false;
    help.showHelp = true;
  }
}

bool ZControl::HasHelp(bool askOwn) {
  if (!help.text.IsEmpty()) return true;
  if (askOwn) {
    if (HasOwnHelp()) return true;
  } else if (help.helpRoot) {
    return true;
  }
  for (const ZHeaderButton* b : headerButtons_)
    if (!b->help.IsEmpty() && (b->flags & 0x81) == 0x81) return true;
  for (ZControl* child : children_)
    if (child->visible_ && child->HasHelp(false) && child->help.showsHelp) return true;
  return false;
}

ZPoint ZControl::EffectiveSize() const {
  if (!IsCollapsed()) return placement.size;
  return {std::max(placement.size.x, collapse.collapsedSize.x), collapse.collapsedSize.y};
}

bool ZControl::IsShowing() const {
  ZPoint s = EffectiveSize();
  return s.x > 0 && s.y > 0 && IsVisibleInTree(true);
}

bool ZControl::IsVisibleInTree(bool includeWindow) const {
  for (const ZControl* c = this; c; c = c->parent_) {
    if (!c->parent_ && !includeWindow) return true;
    if (!c->visible_) return false;
  }
  return true;
}

void ZControl::ResetState() {
  collapsedState_ = &ownCollapsed_;
  ownCollapsed_.value = 0;
  collapse.collapsedChanged = true;
  SetEnabled(true);
  flags.enabledSubControls = true;
  flags.autoSaveState = false;
  flags.closeOnFocusLoss = false;
  for (ZControl* child : children_) child->ResetState();
}

bool ZControl::IsNativeWindowVisible() const {
  auto* ws = g_nativeWindowSystemSlot.Get();
  return ws && IsWindow() && ws->HasNativeWindow(const_cast<ZControl*>(this)) &&
         ws->IsNativeWindowVisible(const_cast<ZControl*>(this));
}

void ZControl::MoveNativeWindow(ZPoint screenPosition) {
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (ws && ws->HasNativeWindow(window_)) ws->MoveWindow(window_, screenPosition);
}

ZPoint ZControl::GetCursorInWindow() const {
  auto* ws = g_nativeWindowSystemSlot.Get();
  return ws && ws->HasNativeWindow(window_) ? ws->GetCursorWindowPosition(window_) : ZPoint{0, 0};
}

// Applies a collapse command to the record this control follows; false when it
// changed nothing.
bool ZControl::ApplyCollapsedCommand(const ZCollapsedState& command) {
  if (!command.Standalone()) {
    ZCollapsedState* target = command.link;
    if (collapsedState_ == target) return false;
    collapsedState_ = target;
  } else if (command.takeValue) {
    if (collapsedState_->value == command.value) return false;
    collapsedState_->value = command.value;
  } else {
    if (collapsedState_ == &ownCollapsed_) return false;
    collapsedState_ = &ownCollapsed_;
  }
  collapse.collapsedChanged = true;
  return true;
}

void ZControl::SetCollapsed(const ZCollapsedState& command) {
  if (!ApplyCollapsedCommand(command)) return;
  MeasureChanged();
  OnCollapsedChanged(command);
  for (ZControl* c = collapseGroupNext_; c && c != this; c = c->collapseGroupNext_)
    if (c->ApplyCollapsedCommand(command)) c->RefitAfterCollapse();
  RefitAfterCollapse();
  // The focus inside a control that folds away goes on, as from a hidden one.
  if (IsCollapsed() && window_ && window_->placement.laidOut && window_->focusedControl_ != this) MoveFocusAwayFrom();
}

void ZControl::ToggleCollapsed() {
  ZCollapsedState command;
  command.takeValue = true;
  command.value = IsCollapsed() ? 0 : 1;
  SetCollapsed(command);
}

// A collapse hands back the window size the expansion took; an expansion notes
// whether it made the window larger.
void ZControl::RefitAfterCollapse() {
  ZControl* win = window_;
  if (!win || !win->placement.laidOut) return;
  if (IsWindow()) {
    placement.minimalSizeValid = false;
    RelayoutWindow();
    if (auto* ws = g_nativeWindowSystemSlot.Get(); ws && ws->HasNativeWindow(this)) ApplyNativeWindowRect();
    return;
  }
  if (!parent_) return;
  ZPoint before = win->EffectiveSize();
  ZPoint after = before;
  bool collapsed = IsCollapsed();
  if (collapsed) {
    if (collapse.collapseRefitsWindow) {
      if (auto* p = PainterOf(win)) p->RefitWindow(win);
      win->saveWindowSize = false;
      after = win->EffectiveSize();
    }
    collapse.collapsedSize = PainterOf(this) ? PainterOf(this)->CollapsedSize(this) : collapse.collapsedSize;
    bool shrink = false;
    if (collapse.grewWindowWidth) {
      after.x -= std::max(0, placement.size.x - collapse.collapsedSize.x);
      shrink = true;
    }
    if (collapse.grewWindowHeight) {
      after.y -= std::max(0, placement.size.y - collapse.collapsedSize.y);
      shrink = true;
    }
    if (shrink) win->placement.size = after;
  }
  win->placement.minimalSizeValid = false;
  win->RelayoutWindow();
  if (!collapsed) {
    ZPoint now = win->EffectiveSize();
    collapse.grewWindowWidth = now.x > before.x;
    collapse.grewWindowHeight = now.y > before.y;
  }
}

void ZControl::JoinCollapseGroup(ZControl* other) {
  if (!other || other == this) return;
  LeaveCollapseGroup();
  if (!other->collapseGroupNext_) other->collapseGroupNext_ = other;
  collapseGroupNext_ = other->collapseGroupNext_;
  other->collapseGroupNext_ = this;
  collapsedState_ = other->collapsedState_;
}

void ZControl::LeaveCollapseGroup() {
  if (!collapseGroupNext_) return;
  // Members that follow this control's own record keep its value on their own.
  for (ZControl* c = collapseGroupNext_; c != this; c = c->collapseGroupNext_)
    if (c->collapsedState_ == &ownCollapsed_) {
      c->ownCollapsed_.value = ownCollapsed_.value;
      c->collapsedState_ = &c->ownCollapsed_;
    }
  ZControl* prev = collapseGroupNext_;
  while (prev->collapseGroupNext_ != this) prev = prev->collapseGroupNext_;
  prev->collapseGroupNext_ = collapseGroupNext_ == prev ? nullptr : collapseGroupNext_;
  collapseGroupNext_ = nullptr;
  if (collapsedState_ != &ownCollapsed_) {
    ownCollapsed_.value = collapsedState_->value;
    collapsedState_ = &ownCollapsed_;
  }
}

ZBitmap& ZControl::GetControlBitmap() {
  ZPoint s = EffectiveSize();
  if (ZHashSet::Slot* slot = cacheSlots.Find(kControlBitmapTag)) {
    ZBitmap& b = static_cast<ZControlBitmapSlot*>(slot->value.AsObject())->bitmap;
    if (b.Width() != s.x || b.Height() != s.y) b.SetSize(s.x, s.y, ZColor(0xFF000000u));
    return b;
  }
  auto* made = new ZControlBitmapSlot;
  made->bitmap.SetSize(s.x, s.y, ZColor(0xFF000000u));
  ZPropertyHandle h = ZPropertyHandle::Object(made, true);
  cacheSlots.Insert(kControlBitmapTag, h);
  return made->bitmap;
}

ZContentRef ZControl::GetCaptionContent() const {
  if (!captionContent_.IsEmpty()) return captionContent_;
  ZContentRef made;
  ZContentRef::FromText(made, caption_, 24);
  made.MakeWritable().madeFromCaption = true;
  return made;
}

void ZControl::SetCaptionContent(const ZContentRef& content) {
  CheckGuiThread("SetCaptionContent");
  captionContent_ = content;
  if (!captionContent_.IsEmpty()) captionContent_.MakeWritable().madeFromCaption = true;
}

void ZControl::GetHelpText(ZDataItem& node) {
  if (!help.text.IsEmpty()) node.SetAttribute(ZHashedKey("info"), ZVariant(help.text));
}

/*
 * Folds a panel away behind a button and brings it back. Two flags drive it: the wanted state,
 * which clicks, loading and resetting write, and the shown state, which Apply sets once the
 * controls match. A click runs Toggle, which applies the change at once, may resize the window,
 * lays it out again and posts the change event. A wanted state written elsewhere waits for the
 * next layout, where PrepareForLayout compares the two flags and applies any difference.
 */
#include "gui/controls/collapsible_container.h"

#include <algorithm>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/controls/button.h"
#include "gui/controls/splitter.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/window_p.h"

namespace {

const ZHashedKey kCollapsedState("CollapsedState");

ZContentRef CaptionText(const ZString& text) {
  ZContentRef r;
  ZContentRef::FromText(r, text, 24);
  return r;
}

ZContentRef KindIcon(int32_t kind) {
  ZContentRef r;
  ZContentRef::FromIcon(r, kind < 2 ? 32 : 31, 24);
  return r;
}

}  // namespace

ZCollapsibleContainer::ZCollapsibleContainer(ZControl* parent, const ZString& id, const ZString& caption,
                                             uint8_t buttonPlacement, int32_t kind, ZControl* expandParent,
                                             bool textButtons)
    : ZControl(parent, id), caption(caption), vertical(kind < 2) {
  // The vertical flag was set from the unclamped kind, yet the two agree: -1 becomes 0, both below
  // 2, and 7 becomes 3, both not.
  kind = std::clamp(kind, 0, 3);
  flags.tabStop = false;
  SetControlType(ZControlType::kEmpty);
  help.useParentHelp = true;
  ZString innerId = id;
  innerId.Append("Container");
  collapseButton_ = new ZButton(this, ZString("Collapse"), textButtons ? CaptionText(caption) : KindIcon(kind));
  collapseButton_->SetHelp(ZString(
      "<name><img icon=collapse> Collapse</name> button collapses or expands the panel, so you can make room for "
      "other editors."));
  collapseButton_->help.useParentHelp = false;
  collapseButton_->layoutRatio = {100, 100};
  collapseButton_->layoutPlacement = buttonPlacement;
  auto* top = new ZSideLayout(this, ZSideLayout::kTop);
  top->AddControlAndResetPlacement(collapseButton_);
  // With an outside parent the whole container hides while folded, so the button that opens it has
  // to live in a control that stays visible.
  expandElsewhere_ = expandParent != nullptr;
  const bool iconExpand = !textButtons && vertical;
  expandButton_ = new ZButton(expandElsewhere_ ? expandParent : this, ZString("Expand"),
                              iconExpand ? KindIcon(kind) : CaptionText(textButtons ? caption : ZString()));
  if (!expandElsewhere_) top->AddControlAndResetPlacement(expandButton_);
  expandButton_->SetVisible(false);
  // Both buttons lead to the same Toggle. They have no modal value, so their clicks are posted and
  // the folding runs from the main queue, not inside the button's own input handling.
  collapseButton_->buttonClickEvent.Connect(this, &ZCollapsibleContainer::OnButton);
  expandButton_->buttonClickEvent.Connect(this, &ZCollapsibleContainer::OnButton);
  inner_ = new ZPanel(this, innerId, false);
  inner_->SetControlType(ZControlType::kEmpty);
  SetClientControl(inner_);
}

void ZCollapsibleContainer::OnButton(ZEventArgs32*) { Toggle(); }

// Only remembers the cell; its visibility changes the next time Apply runs. LinkControl works the
// same way.
void ZCollapsibleContainer::SetSplitterCell(ZSplitter* splitter, int32_t column, int32_t row) {
  splitter_ = splitter;
  cellColumn_ = column;
  cellRow_ = row;
}

void ZCollapsibleContainer::LinkControl(ZControl* control, ZPoint foldedRatio, ZPoint openRatio) {
  linked_ = control;
  linkedFolded_ = foldedRatio;
  linkedOpen_ = openRatio;
}

void ZCollapsibleContainer::Apply() {
  const bool folded = *folded_;
  inner_->SetVisible(!folded);
  collapseButton_->SetVisible(!folded);
  expandButton_->SetVisible(folded);
  SetVisible(!(expandElsewhere_ && folded));
  if (linked_) linked_->layoutRatio = folded ? linkedFolded_ : linkedOpen_;
  // Runs only on the step from open to folded, so the shown flag must keep its old value until the
  // end of this method.
  if (folded && !shown_) {
    placement.size = {1, 1};
    if (options & kRestyleExpandButton) {
      expandButton_->layoutRatio = vertical ? ZPoint{100, 0} : ZPoint{0, 100};
      expandButton_->layoutPlacement = vertical ? 8 : 1;
      // The caption is centred along the side the button now spans.
      expandButton_->GetContentRef()->MakeWritable().textAlignment |= vertical ? 0x01 : 0x08;
    }
  }
  SetClientControl(folded ? nullptr : inner_);
  if (splitter_) splitter_->SetCellVisible(cellColumn_, cellRow_, !folded);
  shown_ = folded;
}

void ZCollapsibleContainer::Actualise() {
  if (*folded_ != shown_) Apply();
}

// This is where a state set by LoadState takes effect.
void ZCollapsibleContainer::PrepareForLayout() {
  ZControl::PrepareForLayout();
  Actualise();
}

void ZCollapsibleContainer::Toggle() {
  const bool wasOpen = !shown_;
  *folded_ = !*folded_;
  ZControl* w = Window();
  // Taken before Apply, as the new size is worked out from the window as the user saw it.
  const ZPoint before = w->placement.size;
  {
    // Holds back layout while several controls change visibility; the scope ends before the window
    // is measured.
    kv::gui_internal::ZRelayoutHold hold(w);
    Apply();
  }
  if ((options & kResizeWindow) && w->placement.laidOut) {
    ZPoint target = before;
    if (wasOpen) {
      // Folding: the window gives up what its minimal size no longer needs.
      const ZPoint oldMinimal = w->placement.minimalSize;
      // Replaces the minimal size, so the old one is copied first. If it drops from 200x250 to
      // 200x100 in a window of 400x300, the change is 0x150, the target 400x150, and 0x150 is
      // saved for opening again.
      w->ComputeMinimalSize();
      const ZPoint newMinimal = w->placement.minimalSize;
      ZPoint change = savedChange_;
      if (change.x < 0 || change.y < 0)
        change = {std::max(0, oldMinimal.x - newMinimal.x), std::max(0, oldMinimal.y - newMinimal.y)};
      target = {std::max(newMinimal.x, before.x - change.x), std::max(newMinimal.y, before.y - change.y)};
      savedChange_ = {before.x - target.x, before.y - target.y};
    } else if (savedChange_.x >= 0 && savedChange_.y >= 0) {
      // Gives back exactly what the fold took. A negative saved change means there is nothing to
      // give back, and the window keeps its size.
      target = {before.x + savedChange_.x, before.y + savedChange_.y};
      // The next fold measures again: the window may be resized meanwhile.
      savedChange_ = {-1, -1};
    }
    w->placement.minimalSizeValid = false;
    if (!(target == before)) {
      w->SetSize(target);
      w->ApplyNativeWindowRect();
    }
  }
  if (w->placement.laidOut) {
    // Needed even when the size stayed the same, since other controls are visible now.
    w->placement.minimalSizeValid = false;
    if (IsWindow())
      RelayoutWindow();
    else
      w->RelayoutWindow();
  }
  PostChange();
}

// Posted to the main queue, so receivers run after Toggle has finished the layout.
void ZCollapsibleContainer::PostChange() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZCollapsibleContainer::OnCollapsedChanged(const ZCollapsedState& command) {
  (void)command;
  PostChange();
}

void ZCollapsibleContainer::ResetState() {
  ZControl::ResetState();
  // Opens the container without posting a change or resizing the window.
  if (*folded_) {
    *folded_ = false;
    Apply();
  }
}

bool ZCollapsibleContainer::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  item.SetAttribute(kCollapsedState, ZVariant(int32_t(*folded_ ? 1 : 0)));
  return true;
}

void ZCollapsibleContainer::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  const ZVariant* v = item.FindAttribute(kCollapsedState);
  // Any number but 0 means folded, and so does a missing attribute.
  const bool folded = v ? v->AsInt() != 0 : true;
  // Writes only the wanted state; the controls follow at the next layout.
  if (folded != *folded_) *folded_ = folded;
}

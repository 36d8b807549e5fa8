/*
 * Shows the current version mode in a switcher and builds the popup of mode rows. The switcher
 * hands Enter or a click on its value to openPopup and leaves other input to its base class. The
 * popup's constructor walks the content rows in order: a header opens a new panel, and the choice
 * buttons after it go into that panel and into choices_ under their row's tag. A click is traced
 * back to that index, which closes the popup as its result.
 */
#include "manager/actions/version_mode_control.h"

#include <algorithm>

#include "core/content_ref.h"
#include "core/number_text.h"
#include "data/xml_entities.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/content/name_tables.h"
#include "gui/content/rich_text.h"
#include "gui/controls/button.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/style.h"
#include "gui/window/window_painter.h"
#include "param/param_value.h"

namespace {


ZContentRef Markup(const ZString& markup) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), markup);
  return content;
}

}  // namespace

// The list is dereferenced here, so it must not be null. Three modes give 2 as the third argument,
// and std::max keeps an empty list at 0 instead of -1.
VersionModeSwitcher::VersionModeSwitcher(ZControl* parent, const ZString& id, const ZStringArray* list, int32_t* index)
    : ZValueSwitcher(parent, id, new ZStringListParamValue(list, index, std::max(0, list->Count() - 1)), true, true),
      list_(list) {}

void VersionModeSwitcher::Refresh() {
  // The value gets the list before the text is rebuilt from it. The relayout follows because the
  // width depends on the widest mode in the list.
  if (auto* value = dynamic_cast<ZStringListParamValue*>(Value())) value->SetItems(list_);
  UpdateValueText();
  RequestRelayout();
}

void VersionModeSwitcher::GetContentSize(int32_t& width, int32_t& height) {
  ZValueSwitcher::GetContentSize(width, height);
  // An empty list keeps the size found by the base class.
  if (list_ == nullptr || list_->Count() == 0) return;
  // One width whatever mode is shown: the widest of them all.
  ZBitmap none;
  // Nothing is painted with this drawer; it stands on an empty bitmap and only measures the text
  // in the control's own style.
  ZDrawerToZBitmap drawer(none, MakeStyleContext());
  int32_t widest = 0;
  for (const ZString& mode : *list_) {
    ZContentRef probe;
    ZContentRef::FromText(probe, mode, 24);
    widest = std::max(widest, ::GetContentSize(probe, drawer).x);
  }
  // Only the width is replaced, the height stays the base class's. Modes 80, 120 and 95 wide give
  // 120, so stepping through them does not resize the control.
  width = widest;
}

int32_t VersionModeSwitcher::OnEvent(ZInputEvent& event) {
  // The point is made relative to the control's origin, because visibleRect is compared in those
  // coordinates. Its right and bottom edges count as inside.
  const ZPoint p{event.x - placement.origin.x, event.y - placement.origin.y};
  const bool inside = p.x >= placement.visibleRect.left && p.x <= placement.visibleRect.right &&
                      p.y >= placement.visibleRect.top && p.y <= placement.visibleRect.bottom;
  const bool enter = event.type == zinput::kKeyDown && event.key == zkey::kEnter;
  // The arrows are buttons of their own: what reaches the control here is its value.
  const bool valueClick = event.type == zinput::kLeftUp && inside;
  if ((enter || valueClick) && openPopup) {
    openPopup();
    return 1;
  }
  // The press is consumed as well, so the base class does not act on it before the release opens
  // the popup.
  if (event.type == zinput::kLeftDown && inside && openPopup) return 1;
  return ZValueSwitcher::OnEvent(event);
}

// ---- the popup ------------------------------------------------------------------------------------

VersionModeDialogSeparator::VersionModeDialogSeparator(ZControl* parent, const ZString& id) : ZControl(parent, id) {
  minClientSize = {8, 9};
  layoutRatio = {100, 0};
}

// A line across the list, half as strong as the text.
void VersionModeDialogSeparator::PaintContent(ZDrawer& drawer) {
  ZColor colour = GetStyleColor(1);
  // Half the alpha, rounded: 255 gives (255 * 128 + 128) / 256 = 128. The colour bits below it are
  // kept.
  const uint32_t alpha = (colour.A() * 128u + 128u) / 256u;
  colour.value = (colour.value & 0x00FFFFFFu) | (alpha << 24);
  ZStyle* style = Style();
  ZStyleWindowPainter* painter = style != nullptr ? style->GetWindowPainter(Window()) : nullptr;
  const int32_t h = std::max(1, painter != nullptr ? painter->GetMetric(1) : 1);
  const ZPoint s = EffectiveSize();
  // Both ends of the rectangle are inclusive. At height 9 with a line of 1, top is 4 and bottom is
  // 4, and four pixels stay free at the left and at the right.
  const int32_t top = (s.y - h) / 2;
  drawer.FillRectangle({4, top, s.x - 5, top + h - 1}, colour, zmode::kAlphaBlend);
}

VersionModePopup::VersionModePopup(ZControl* opener, const ZVersionModePopup& content)
    : ZPopupWindow(opener, ZString("VersionModePopup"), ZString(ZVersionModePopup::kTitle)) {
  // One list from top to bottom: the two status lines, each group's header over its
  // rows, a line before "Automatic", and the help at the bottom.
  auto* help = new ZStatic(this, ZString("Help"), Markup(content.help), true);
  (new ZSideLayout(this, ZSideLayout::kBottom))->AddControlAndResetPlacement(help);
  auto* list = new ZObjectLayout(this, ZObjectLayout::kVertical);
  auto* current = new ZStatic(this, ZString("Current"), Markup(content.current), true);
  auto* installed = new ZStatic(this, ZString("Installed"), Markup(content.installed), true);
  list->AddControlAndResetPlacement(current);
  list->AddControlAndResetPlacement(installed);
  for (ZStatic* text : {current, installed, help}) {
    text->layoutBorder = {8, 3};
    text->layoutRatio = {100, 0};
  }

  ZControl* column = nullptr;
  ZLayout* rows = nullptr;
  int32_t group = 0;
  for (const ZVersionModeRow& row : content.rows) {
    if (row.kind == ZVersionModeRow::kSeparator) {
      list->AddControlAndResetPlacement(new VersionModeDialogSeparator(this, ZString("Separator")));
      continue;
    }
    if (row.kind == ZVersionModeRow::kHeader) {
      ZString id("Group");
      id.Append(IntToString(group++));
      column = new ZPanel(this, id, false);
      column->layoutRatio = {100, 0};
      list->AddControlAndResetPlacement(column);
      rows = new ZObjectLayout(column, ZObjectLayout::kVertical);
      // The header is a label, never a choice.
      auto* header = new ZStatic(column, ZString("Label"), Markup(row.text), true);
      header->flags.takesInput = false;
      header->layoutBorder = {8, 3};
      header->layoutRatio = {100, 0};
      rows->AddControlAndResetPlacement(header);
      continue;
    }
    // A choice that comes before the first header has no panel to go into and is left out.
    if (rows == nullptr) continue;
    // Tags may arrive with gaps or out of order: a first tag of 4 grows the vector to five
    // entries, four of them null. A tag must not be negative.
    if (static_cast<int32_t>(choices_.size()) <= row.tag) choices_.resize(row.tag + 1, nullptr);
    // Text and description are escaped, so a character such as < in them is shown and not read as
    // markup.
    ZString markup("<tr><td valign=center width=MaxStdIconSizeX><img icon=");
    markup.Append(GetIconName(row.icon))
        .Append(ZString("><td><b>"))
        .Append(EscapeMarkup(row.text))
        .Append(ZString("</b><p><i>"))
        .Append(EscapeMarkup(row.description))
        .Append(ZString("</i></tr>"));
    auto* button = new ZButton(column, row.text, Markup(markup));
    // Every row starts at the left edge, whatever the length of its description.
    button->GetContentRef()->MakeWritable().definitionAlignment = 1;
    button->modalValue = 0;
    if (row.switchedOn) button->state |= ZButton::kMarked;
    button->layoutBorder = {4, 2};
    button->layoutRatio = {100, 0};
    rows->AddControlAndResetPlacement(button);
    button->buttonClickEvent.Connect(this, &VersionModePopup::OnChoice);
    choices_[row.tag] = button;
  }
  RelayoutWindow();
}

void VersionModePopup::OnChoice(ZEventArgs32* args) {
  auto* clicked = static_cast<ZControl*>(args->sender);
  for (size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i] == clicked) {
      // The button at index 3 closes the popup with 1003.
      CloseWithResult(kChosen + static_cast<int32_t>(i));
      return;
    }
}

/*
 * Builds a modal picker out of section panels laid side by side, each stacking a heading, a spacer
 * and its buttons. AddSection makes its panel the current section, and the two button methods
 * append to that section, so the order of calls decides which column a button lands in. Each
 * button carries its result in modalValue, and a single click handler closes the window with it.
 */
#include "gui/dialogs/choice_window.h"

#include "data/xml_entities.h"
#include "gui/content/content.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/dialog_buttons.h"

namespace {

// Goes through a second reference and MakeWritable so that the caller's content keeps its own
// borders. AddSection also passes an empty reference through here.
ZContentRef WithBorders(const ZContentRef& content, int32_t x, int32_t y) {
  ZContentRef unique = content;
  unique.MakeWritable().SetBorders(x, y);
  return unique;
}

}  // namespace

ZChoiceWindow::ZChoiceWindow(ZControl* owner, const ZString& title) : ZPopupWindow(owner, ZString("Choice"), title) {
  if (!title.IsEmpty()) {
    SetCaption(title, 2);
  } else {
    SetCaptionType(0);
    RelayoutWindow();
    Invalidate();
  }
  ZDialogRows::AddCloseButtonRow(this, ZContentRef());
  mainLayout_ = new ZObjectLayout(this, ZObjectLayout::kHorizontal);
  // The popup measured itself empty when it was made.
  RequestRelayout();
}

// Replaces section_ and sectionLayout_, so an earlier column takes no more buttons once the next
// section exists.
ZControl* ZChoiceWindow::AddSection(const ZContentRef& content) {
  const ZString id = content.IsEmpty() ? ZString() : content.Get()->Text();
  auto* section = new ZPanel(this, ZString(), false);
  section->SetId(id);
  section->SetControlType(ZControlType::kEmpty);
  mainLayout_->AddControlAndResetPlacement(section);
  sectionLayout_ = new ZObjectLayout(section, ZObjectLayout::kVertical);
  section_ = section;
  ZContentRef heading = WithBorders(content.IsEmpty() ? ZContentRef() : content, buttonTextBorderX, buttonTextBorderY);
  auto* label = new ZContentControl(section, ZString("Label"), heading);
  label->fontIndex = 4;
  label->layoutRatio.x = 100;
  sectionLayout_->AddControlAndResetPlacement(label);
  auto* spacer = new ZControl(section, ZString("Space"));
  spacer->SetControlType(ZControlType::kEmpty);
  spacer->minClientSize = {5, 5};
  spacer->flags.tabStop = false;
  sectionLayout_->AddControlAndResetPlacement(spacer);
  RequestRelayout();
  return section;
}

// The content's text becomes the button's id, as with sections.
ZButton* ZChoiceWindow::AddChoiceButton(const ZContentRef& content, int32_t value) {
  if (!section_) return nullptr;
  const ZString id = content.IsEmpty() ? ZString() : content.Get()->Text();
  auto* button = new ZButton(section_, id, WithBorders(content, buttonTextBorderX, buttonTextBorderY));
  button->modalValue = value;
  button->buttonClickEvent.Connect(this, &ZChoiceWindow::OnChoiceClick);
  sectionLayout_->AddControlAndResetPlacement(button);
  RequestRelayout();
  return button;
}

// A missing section shows up as the null from AddChoiceButton, which is passed on before the help
// text is touched.
ZButton* ZChoiceWindow::AddChoice(const ZString& title, const ZString& helpText, int32_t icon, int32_t value) {
  ZContentRef row;
  SetRichText(row.MakeWritable(), FormatIconRowMarkup(title, icon, false));
  ZButton* button = AddChoiceButton(row, value);
  if (button) button->SetHelp(helpText);
  return button;
}

// Only AddChoiceButton connects this handler, so the sender is a ZButton and the downcast holds.
void ZChoiceWindow::OnChoiceClick(ZEventArgs32* args) {
  auto* button = static_cast<ZButton*>(static_cast<ZControl*>(args->sender));
  CloseWithResult(button->modalValue);
}

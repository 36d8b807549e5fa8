// The value controls' popups: the step picker (a menu, a grid of buttons or a
// window of grouped rows of buttons), the value entry and the parameter menu.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/number_text.h"
#include "gui/controls/button.h"
#include "gui/controls/control_popups.h"
#include "gui/window/control_help.h"
#include "gui/controls/value_control.h"
#include "gui/controls/value_popups_p.h"
#include "gui/factory/object_layout.h"
#include "gui/window/popup_window.h"
#include "gui/window/top_level_window.h"

// Empty until a provider is set, so each user below tests Get() and does without the popup when it
// is null.
ZSlot<ZControlPopups> g_controlPopupsSlot;

namespace kv::gui_internal {

namespace {

// Decides whether a step deserves an entry. An icon, custom painting or rich text counts even when
// the plain text is empty; a null content does not.
bool ShowsSomething(const ZContentRef& content) {
  const ZContent* c = content.Get();
  if (!c) return false;
  if (c->Has(ZContent::kIconSet) || c->Has(ZContent::kCustomPainted) || c->Has(ZContent::kRichText)) return true;
  return !content.GetText().IsEmpty();
}

ZString Trimmed(ZString s) {
  s.TrimLeft();
  s.TrimRight();
  return s;
}

// The text up to the first space; the whole text when the space is first or absent.
ZString FirstWord(const ZString& text) {
  const int32_t space = text.Find(ZString(" "));
  return space <= 0 ? text : text.Mid(0, space);
}

// Two empty keys do not match, so steps without text never build up a run.
bool SameNonEmpty(const ZString& a, const ZString& b) { return !a.IsEmpty() && a == b; }

}  // namespace

// Collects the contents of all steps, picks those to show and chooses between menu and window. In
// the result steps, contents and texts run in parallel; keys does so only in the plain form and is
// empty in the grouped one.
ZStepPickerPlan PlanStepPicker(ZParamValue& value, bool pickerWindowAllowed) {
  ZStepPickerPlan plan;
  const int32_t w = value.GetStepCount();
  plan.current = ZValueControl::CurrentStep(value);
  const ZString separator(" # ");
  std::vector<ZContentRef> all;
  std::vector<ZString> allTexts;
  for (int32_t j = 0; j < w; ++j) {
    ZContentRef content = value.GetStepContent(j);
    // The mark for the current step has to be set before the content is stored below.
    if (j == plan.current && content.Get()) {
      ZContent& c = content.MakeWritable();
      c.fontIndex = 1;
      c.textColourIndex = 2;
    }
    const ZString text = content.Get() ? content.GetText() : ZString();
    // Stored for every step, before any of the skips below, so that all[j] and allTexts[j] can be
    // looked up by step index later.
    all.push_back(content);
    allTexts.push_back(text);
    if (plan.grouped) continue;
    if (!ShowsSomething(content)) continue;
    if (text.Find(separator) >= 0) {
      plan.grouped = true;
      continue;
    }
    plan.steps.push_back(j);
    plan.keys.push_back(FirstWord(text));
  }
  // One grouped text switches the whole picker over: the steps filtered so far are dropped and
  // every step is listed, even those that show nothing.
  if (plan.grouped) {
    plan.steps.clear();
    plan.keys.clear();
    for (int32_t j = 0; j < w; ++j) plan.steps.push_back(j);
  }
  for (int32_t j : plan.steps) {
    plan.contents.push_back(all[j]);
    plan.texts.push_back(allTexts[j]);
  }
  const int32_t n = static_cast<int32_t>(plan.steps.size());
  bool runOfFive = false;
  // Looks for five neighbours with the same first word, such as "Saw 1" to "Saw 5". The grouped
  // form must stay out of the loop, since its keys were cleared.
  for (int32_t i = 0, run = 0; !plan.grouped && i < n; ++i) {
    run = i > 0 && SameNonEmpty(plan.keys[i], plan.keys[i - 1]) ? run + 1 : 1;
    if (run >= 5 && !plan.keys[i].IsEmpty()) runOfFive = true;
  }
  // The window needs permission and either group names or at least 20 steps with a run of five. So
  // 19 plain steps get the menu whatever their names.
  plan.useMenu = (!plan.grouped && n < 20) || !pickerWindowAllowed || (!plan.grouped && !runOfFive);
  // Integer division: 33 steps still make 1 column, 64 make 2 and 100 make 3.
  plan.menuColumns = n > 32 ? n / 32 : 1;
  return plan;
}

// Works in two passes: the first finds each step's group and shortens its button text, the second
// cuts the list into rows. Row members index the plan's lists and are not step indexes.
std::vector<ZStepPickerRow> ArrangePickerRows(ZStepPickerPlan& plan) {
  const int32_t n = static_cast<int32_t>(plan.steps.size());
  std::vector<ZString> groups(n);
  const ZString separator(" # ");
  for (int32_t i = 0; i < n; ++i) {
    const ZString& text = plan.texts[i];
    ZString buttonText;
    bool rewrite = false;
    if (plan.grouped) {
      // "Bass # Deep" gives the group "Bass" and the button "Deep". A text without the separator
      // keeps its wording and has an empty group.
      const int32_t at = text.Find(separator);
      if (at >= 0) {
        groups[i] = Trimmed(text.Mid(0, at));
        buttonText = Trimmed(text.Mid(at + 3, text.Length() - at - 3));
        rewrite = true;
      }
    } else {
      groups[i] = plan.keys[i];
      // The first word is cut off only when a capital A-Z or a digit follows the space: "Saw 12"
      // becomes "12", while "Saw up" stays whole. The length test keeps text[k + 1] in range.
      const int32_t k = groups[i].Length();
      if (!groups[i].IsEmpty() && text.Length() > k + 1) {
        const char16_t c = text[k + 1];
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
          buttonText = text.Mid(k + 1, text.Length() - k - 1);
          rewrite = true;
        }
      }
    }
    // The grouped form also lists steps without content, so a null is possible here.
    if (rewrite && plan.contents[i].Get()) plan.contents[i].MakeWritable().SetText(buttonText);
  }
  std::vector<ZStepPickerRow> rows;
  bool joinedSame = false;
  // Plain keys A, B, C, C, D, E give three rows: A and B without a heading, both C under "C", then
  // D and E without a heading. A run gets its own row, and lone steps share one until the next
  // run.
  for (int32_t i = 0; i < n; ++i) {
    // Empty groups join only in the grouped form. The first step always opens a row, so
    // rows.back() exists whenever this holds.
    const bool sameAsPrevious = i > 0 && (!groups[i].IsEmpty() || plan.grouped) && groups[i] == groups[i - 1];
    if (sameAsPrevious) {
      rows.back().members.push_back(i);
      joinedSame = true;
      continue;
    }
    const bool sameAsNext = i + 1 < n && groups[i] == groups[i + 1];
    // joinedSame is still set after a run, so the next different step opens a new row instead of
    // landing under the run's heading.
    if (i == 0 || plan.grouped || joinedSame || sameAsNext) {
      ZStepPickerRow row;
      if (plan.grouped || i == n - 1 || sameAsNext)
        row.heading = groups[i];
      else
        groups[i] = ZString();
      row.members.push_back(i);
      rows.push_back(row);
      joinedSame = false;
    } else {
      groups[i] = ZString();
      rows.back().members.push_back(i);
    }
  }
  return rows;
}

// A popup of buttons, each ending it with its step index.
class ZStepPickerWindow final : public ZPopupWindow {
 public:
  using ZPopupWindow::ZPopupWindow;
  // The button is remembered with its step index, which OnStep looks up by the event's sender.
  ZButton* AddStep(ZControl* parent, ZLayout* layout, const ZContentRef& content, int32_t step) {
    auto* b = new ZButton(parent, IntToString(step), content);
    b->SetControlType(ZControlType::kNoBackground);
    b->buttonClickEvent.Connect(this, &ZStepPickerWindow::OnStep);
    layout->AddControlAndResetPlacement(b);
    buttons_.push_back({b, step});
    return b;
  }
  void OnStep(ZEventArgs32* args) {
    for (const auto& [button, step] : buttons_)
      if (button == args->sender) return CloseWithResult(step);
  }

 private:
  std::vector<std::pair<ZButton*, int32_t>> buttons_;
};

}  // namespace kv::gui_internal

using namespace kv::gui_internal;

void ZValueControl::ShowValueEntry(bool second) {
  if (ZControlPopups* popups = g_controlPopupsSlot.Get()) popups->ShowValueEntry(*this, second);
}

// A value that names a column count gets a plain grid; otherwise the plan chooses between the menu
// and the window of rows.
void ZValueControl::ShowStepPicker() {
  ZParamValue* v = Value();
  if (!v || (options & kStepPickerForText) == 0) return;
  const int32_t w = v->GetStepCount();
  const int32_t c = v->GetPopupColumns();
  if (c > 0) {
    auto* popup = new ZStepPickerWindow(this, ZString("StepPicker"));
    AdoptPopup(popup);
    ZLayout* row = nullptr;
    int32_t added = 0;
    for (int32_t j = 0; j < w; ++j) {
      ZContentRef content = v->GetStepContent(j);
      if (!ShowsSomething(content)) continue;
      // Counting the shown steps rather than j keeps the grid free of gaps. The first shown step
      // always starts a row, so row is set before its use.
      if (added % c == 0) row = new ZSideLayout(popup, ZSideLayout::kTop);
      popup->AddStep(popup, row, content, j);
      ++added;
    }
    popup->resultEvent.Connect(this, &ZValueControl::OnStepPicked);
    popup->modeless = true;
    // The size is settled before the window is placed, and it is shown only after both.
    popup->RelayoutWindow();
    ZTopLevel::PlaceWindowAtMouse(popup);
    popup->Show();
    return;
  }
  ZStepPickerPlan plan = PlanStepPicker(*v, (options & kPickerWindow) != 0);
  // Without a menu provider this falls through to the window, even if the option for it is off.
  // The rows are arranged only after this point because that rewrites the texts the menu needs in
  // full.
  if (plan.useMenu && ShowStepMenu(plan)) return;
  auto* popup = new ZStepPickerWindow(this, ZString("StepPicker"));
  AdoptPopup(popup);
  std::vector<ZStepPickerRow> rows = ArrangePickerRows(plan);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      auto* spacer = new ZControl(popup, ZString());
      spacer->SetControlType(ZControlType::kEmpty);
      spacer->minClientSize = {8, 8};
      (new ZSideLayout(popup, ZSideLayout::kTop))->AddControlAndResetPlacement(spacer);
    }
    auto* line = new ZSideLayout(popup, ZSideLayout::kTop);
    ZContentRef headingText;
    ZContentRef::FromText(headingText, rows[r].heading, 24);
    ZContent& h = headingText.MakeWritable();
    h.fontIndex = 5;
    auto* heading = new ZContentControl(popup, ZString(), headingText);
    heading->SetControlType(ZControlType::kStatic);
    heading->contentAlpha = 180;
    heading->layoutRatio = {0, 0};
    heading->layoutBorder.x = 10;
    heading->layoutPlacement = 0;
    line->AddControlAndResetPlacement(heading);
    for (int32_t i : rows[r].members) {
      // i indexes the plan's lists; steps[i] turns it back into the value's step, which becomes
      // the popup's result.
      ZButton* b = popup->AddStep(popup, line, plan.contents[i], plan.steps[i]);
      b->minClientSize.y = 20;
    }
  }
  popup->resultEvent.Connect(this, &ZValueControl::OnStepPicked);
  popup->modeless = true;
  popup->RelayoutWindow();
  ZTopLevel::PlaceWindowAtMouse(popup);
  popup->Show();
}

bool ZValueControl::ShowStepMenu(ZStepPickerPlan& plan) {
  ZControlPopups* popups = g_controlPopupsSlot.Get();
  if (!popups) return false;
  popups->ShowStepMenu(*this, plan.steps, plan.contents);
  return true;
}

void ZValueControl::ShowParameterMenu() {
  if (ZControlPopups* popups = g_controlPopupsSlot.Get()) popups->ShowParameterMenu(*this);
}

// 1 resets the value and 2 opens the help; other choices and a null argument do nothing.
void ZValueControl::OnMenuChoice(ZEventArgs24* args) {
  if (!args) return;
  if (args->value == 1) {
    ResetToDefaults();
  } else if (args->value == 2) {
    if (ZControlHelp* help = g_controlHelpSlot.Get()) help->ShowControlHelp(this);
  }
}

void ZValueControl::AcceptValueText(bool second, const ZString& text) {
  // Text for a second value goes to the first when the control has only one.
  ZParamValue* value = second && SecondValue() ? SecondValue() : Value();
  if (!value) return;
  value->ParseDisplayText(text);
  // Clamped before the change event, so listeners see a number within the range.
  value->Clamp();
  ExecuteOnChange(this);
  Actualise();
}

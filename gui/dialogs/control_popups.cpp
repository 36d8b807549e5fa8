// The controls' popups over the popup menu and the text dialogs (control_popups.h).
#include "gui/dialogs/control_popups.h"

#include "gui/controls/control_popups.h"
#include "gui/controls/edit.h"
#include "gui/controls/value_control.h"
#include "gui/controls/value_panels.h"
#include "gui/dialogs/text_dialogs.h"
#include "gui/lists/list_item.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/dialog_buttons.h"

// Each method builds a new popup for one control, connects its answer to a method of that same
// control and shows it last. The class has no fields, so a single object can serve all the
// controls. What stays open is held elsewhere: the edit's menu goes to ZDialogRows, the value
// controls adopt theirs.
class ZStandardControlPopups final : public ZControlPopups {
 public:
  void ShowEditMenu(ZEdit& edit) override {
    auto* menu = new ZPopupMenu(&edit, ZString("Menu"));
    // The GUI keeps one open popup: the one before is closed and deleted.
    ZDialogRows::ReplaceContextMenu(menu);
    // Read-only and masked are independent. A read-only edit offers Copy and "Select all", a
    // masked one drops Copy and Cut but keeps Paste and Clear, and one that is both is left with
    // "Select all" alone. The last argument stays with its command whichever rows are left out.
    const bool readOnly = edit.IsReadOnly();
    // A masked text is never copied: neither Copy nor Cut is offered.
    if (!edit.IsMasked()) menu->AddItem(ZString("Copy"), 63, 0)->SetEnabled(edit.HasSelection());
    if (!readOnly) {
      menu->AddItem(ZString("Paste"), 64, 1);
      if (!edit.IsMasked()) menu->AddItem(ZString("Cut"), 13, 2)->SetEnabled(edit.HasSelection());
      menu->AddItem(ZString("Clear"), 50, 3)->SetEnabled(!edit.Text().IsEmpty());
    }
    menu->AddItem(ZString("Select all"), 49, 4);
    menu->choiceEvent.Connect(&edit, &ZEdit::OnMenuItem);
    menu->Position(&edit);
    menu->Show();
  }

  void ShowStepMenu(ZValueControl& control, const std::vector<int32_t>& steps,
                    const std::vector<ZContentRef>& contents) override {
    auto* menu = new ZPopupMenu(&control, ZString("Menu"));
    control.AdoptMenu(menu);
    // contents is read with the index of steps, so it needs at least as many entries. Each row
    // carries the step itself, not its position.
    for (size_t i = 0; i < steps.size(); ++i) menu->AddItem(new ZListItem(contents[i], steps[i]));
    const int32_t rows = static_cast<int32_t>(steps.size());
    // Integer division: 64 rows give 2 and 100 give 3. Up to 32 rows the menu keeps its own column
    // count.
    if (rows > 32) menu->columnCount = rows / 32;
    menu->choiceEvent.Connect(&control, &ZValueControl::OnStepPicked);
    menu->Position(&control);
    menu->Show();
  }

  void ShowParameterMenu(ZValueControl& control) override {
    auto* menu = new ZPopupMenu(&control, ZString("Menu"));
    control.AdoptMenu(menu);
    menu->AddItem(ZListItem::FromHint(ZString("Default value"), ZString("Resets the parameter to its default value."),
                                      116, 1));
    if (control.HasHelp(true))
      menu->AddItem(ZListItem::FromHint(ZString("Help"), ZString("Displays information about the parameter."), 30, 2));
    menu->choiceEvent.Connect(&control, &ZValueControl::OnMenuChoice);
    menu->Position(&control);
    menu->Show();
  }

  void ShowValueEntry(ZValueControl& control, bool second) override {
    // Asking for the second value of a control that has none edits the main value instead; with no
    // value at all nothing opens.
    ZParamValue* v = second && control.SecondValue() ? control.SecondValue() : control.Value();
    if (!v) return;
    // True only if the second value was both asked for and found, so the title and the answer's
    // handler match the value being edited.
    const bool forSecond = v == control.SecondValue() && second;
    ZString message(forSecond ? "Enter new maximum value" : "Enter new value");
    const ZString name = control.GetDisplayName();
    if (!name.IsEmpty()) {
      message.Append(ZString(" : "));
      message.Append(name);
    }
    if (forSecond) {
      control.AdoptPopup(ShowEditDialogNonModal(&control, message, v->GetDisplayText(), &control,
                                                &ZValueControl::OnSecondValueText, true, &v->GetInputFilter(), false));
      return;
    }
    auto* popup = new ZTextEditorWindow(&control, ZString("ValueByText"), message, v->GetDisplayText(), true,
                                        &v->GetInputFilter(), false, ZTextEditorWindow::kOneLine, false);
    control.AdoptPopup(popup);
    // The value's own helpers (a note keyboard for a frequency) join the entry.
    ZValuePopupParent parent(*popup);
    // The helpers are added before the layout and the placing, so that both take them into
    // account. The answer is connected before the entry is shown.
    v->CreatePopup(parent);
    popup->RelayoutWindow();
    popup->PlaceNear(&control, true);
    popup->resultEvent.Connect(&control, &ZValueControl::OnValueText);
    popup->Show();
  }
};

// The value entry's answers; the entry (a text dialog) is made here only.
void ZValueControl::OnValueText(ZTextResult* result) { AcceptValueText(false, *result->text); }

void ZValueControl::OnSecondValueText(ZTextResult* result) { AcceptValueText(true, *result->text); }

// The static object outlives every use through the slot, which holds only its address. A repeated
// call sets the same object again, for instance after a test scope has emptied the slot.
void RegisterControlPopups() {
  static ZStandardControlPopups popups;
  g_controlPopupsSlot.Set(&popups);
}

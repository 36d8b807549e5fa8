/*
 * Turns pointer input on a graph into changes of single items, whose storage a subclass supplies
 * through ItemCount, ItemValue and StoreValue. OnEvent keeps a pressed, right and locked state per
 * contact, finds the item under the pointer and passes presses and moves to Move or RightClick.
 * Edits from drags, resets and the menu all end in Store, which writes, notifies and repaints. A
 * return of 1 means the event was handled, 0 that it was not.
 */
#include "siggen/editor/parameter_graph_layer.h"

#include <algorithm>
#include <cmath>

#include "gui/lists/popup_menu.h"
#include "gui/lists/list_item.h"
#include "gui/window/control_help.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/input_event.h"

ZContextMenu* ShowParameterMenu(ZGraphEditor& editor, std::function<void()> onDefault) {
  auto* menu = new ZPopupMenu(&editor, ZString("Menu"));
  ZDialogRows::ReplaceContextMenu(menu);
  menu->AddItem(ZListItem::FromHint(ZString("Default value"),
                                    ZString("Resets the parameter to its default value."), 116, 1));
  if (!editor.help.text.IsEmpty())
    menu->AddItem(
        ZListItem::FromHint(ZString("Help"), ZString("Displays information about the parameter."), 30, 2));
  // The editor may go while its menu is open; a late choice then does nothing.
  struct Target : ZEventReceiver {
    ZGraphEditor* editor = nullptr;
    void OnDestroyed(ZEventArgs24*) { editor = nullptr; }
  };
  // The choice callback holds a copy of this pointer, so the receiver outlives this function and
  // can still clear its editor.
  auto target = std::make_shared<Target>();
  target->editor = &editor;
  editor.destroyEvent.Connect(target.get(), &Target::OnDestroyed);
  menu->OnChoice([target, onDefault = std::move(onDefault)](int64_t value) {
    if (!target->editor) return;
    // Callers may pass an empty onDefault; the row is then shown but does nothing.
    if (value == 1 && onDefault) onDefault();
    if (value == 2)
      if (ZControlHelp* help = g_controlHelpSlot.Get()) help->ShowControlHelp(target->editor);
  });
  menu->PositionAtMouse();
  menu->Show();
  return menu;
}

// menu_ is only compared, not followed, since another popup may have replaced that menu in the
// meantime.
ZParameterGraphLayer::~ZParameterGraphLayer() {
  // The open menu's choice would reach a layer that is gone.
  if (menu_ && ZDialogRows::ContextMenu() == menu_) ZDialogRows::ReplaceContextMenu(nullptr);
}

// Serves as a divisor, so a range near zero is widened to kMinSpan. A larger reversed range keeps
// its negative sign.
double ZParameterGraphLayer::Span() const {
  const double span = maximum - minimum;
  return std::fabs(span) >= ZGraphEditor::kMinSpan ? span : ZGraphEditor::kMinSpan;
}

int32_t ZParameterGraphLayer::IndexAt(ZGraphEditor& editor, ZPoint p) {
  (void)editor;
  const int32_t n = ItemCount();
  if (n <= 0) return -1;
  // Rows count from the top while the y fraction grows upward, hence the 1 - y. With 8 items, u =
  // 0.3 gives 2.4 and so item 2; u = 1 gives 8, which is past the end and returns -1.
  const double u = AlongX() ? FromPixelX(p.x) : 1 - FromPixelY(p.y);
  const double s = std::trunc(n * u);
  if (!(s >= 0) || s >= n) return -1;
  return static_cast<int32_t>(s);
}

// The value is stored before the event runs, so listeners already read the new one; they get the
// item's index as the event's second value.
void ZParameterGraphLayer::Store(ZGraphEditor& editor, int32_t index, double value) {
  StoreValue(index, value);
  ZEventArgs32B arg{nullptr, this, 0, index};
  editEvent.ExecuteImmediately(&arg);
  editor.Invalidate();
}

void ZParameterGraphLayer::ResetItem(ZGraphEditor& editor, int32_t index) {
  // The count may have shrunk while the menu was open, so a remembered index is checked again
  // here.
  if (index < 0 || index >= ItemCount()) return;
  Store(editor, index, baseValue);
}

void ZParameterGraphLayer::ShowMenu(ZGraphEditor& editor, int32_t index) {
  menuEditor = &editor;
  menuIndex = index;
  menu_ = ShowParameterMenu(editor, [this] {
    if (menuEditor) ResetItem(*menuEditor, menuIndex);
  });
}

int32_t ZParameterGraphLayer::RightClick(ZGraphEditor& editor, const ZInputEvent& event, int32_t index) {
  if (index < 0) return 1;
  const bool ctrlAlone = (event.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) == zinput::kCtrl;
  // The setting swaps the two actions: when it is off, Ctrl alone resets and anything else opens
  // the menu; when it is on, Ctrl alone opens the menu and anything else resets.
  if (ctrlAlone != g_guiSettings.rightClickDefault)
    ResetItem(editor, index);
  else
    ShowMenu(editor, index);
  return 1;
}

int32_t ZParameterGraphLayer::Move(ZGraphEditor& editor, ZInputEvent& event, PointerState& state, ZPoint p,
                                   int32_t index) {
  // Without a usable left drag, a held right button repeats its click on the item now under the
  // pointer, which lets a right drag reset one item after another.
  auto unpressed = [&]() -> int32_t { return state.right ? RightClick(editor, event, index) : 0; };
  if (!state.pressed) return unpressed();
  const bool alongX = AlongX();
  if (!(event.modifiers & zinput::kCtrl)) {
    if (index < 0) return unpressed();
    const double r = alongX ? FromPixelY(p.y) : FromPixelX(p.x);
    // The bounds are sorted because std::clamp needs low before high and the range may be
    // reversed.
    double value =
        std::clamp(minimum + r * (maximum - minimum), std::min(minimum, maximum), std::max(minimum, maximum));
    if (levelCount >= 2) {
      // With 5 levels over 0 to 1, a value of 0.3 gives 4 * 0.3 = 1.2, rounds to 1 and is stored
      // as 0.25.
      const double k = std::nearbyint((levelCount - 1) * (value - minimum) / Span());
      value = minimum + (maximum - minimum) * k / (levelCount - 1);
    }
    Store(editor, index, value);
    return 1;
  }
  // The first item met with Ctrl held stays the target until the next left press or loss of focus,
  // even if the pointer leaves it.
  if (state.locked < 0) state.locked = index;
  if (state.locked < 0 || state.locked >= ItemCount()) return unpressed();
  const int32_t d = alongX ? lastPosition.y - p.y : p.x - lastPosition.x;
  if (d == 0) return 1;
  // Each pixel up, or to the right for rows, adds a thousandth of the range: 100 pixels take 0.5
  // to 0.6 in 0 to 1.
  const double value = std::clamp(ItemValue(state.locked) + d * (maximum - minimum) * 0.001,
                                  std::min(minimum, maximum), std::max(minimum, maximum));
  if (p.x != lastPosition.x || p.y != lastPosition.y) {
    bool warped = false;
    if (event.contact == 0) editor.SetMousePosition(lastPosition, p, false, &warped);
    // After a successful warp the pointer is back at lastPosition, which stays the anchor.
    // Otherwise the anchor has to follow the pointer, or the next move would count this distance
    // again.
    if (!warped) lastPosition = p;
  }
  Store(editor, state.locked, value);
  return 1;
}

int32_t ZParameterGraphLayer::OnEvent(ZGraphEditor& editor, ZInputEvent& event) {
  if (ItemCount() <= 0) return 0;
  const int32_t b = event.contact;
  if (b < 0 || b >= kPointerCount) return 0;
  PointerState& state = pointers[b];
  const ZPoint p{event.x - editor.placement.origin.x, event.y - editor.placement.origin.y};
  const int32_t index = IndexAt(editor, p);
  // A move with no button held means that a release was missed; without this reset, mere hovering
  // would go on editing.
  if (event.type == zinput::kMouseMove && b == 0 &&
      !(event.modifiers & (zinput::kLeftButton | zinput::kRightButton)))
    state.pressed = state.right = false;
  switch (event.type) {
    case zinput::kLeftDown:
      state.pressed = true;
      state.locked = -1;
      // Set before Move, so a Ctrl press sees a distance of 0 and only locks its item, while a
      // plain press sets the value at once.
      lastPosition = p;
      return Move(editor, event, state, p, index);
    case zinput::kRightDown:
      state.right = true;
      return RightClick(editor, event, index);
    case zinput::kRightDoubleClick:
      return state.right ? RightClick(editor, event, index) : 0;
    case zinput::kLeftUp:
      if (!state.pressed) return 0;
      state.pressed = false;
      return 1;
    case zinput::kRightUp:
      if (!state.right) return 0;
      state.right = false;
      return 1;
    case zinput::kMouseMove:
      return Move(editor, event, state, p, index);
    case zinput::kFocusOut:  // the pointer states are lost
      for (PointerState& s : pointers) s = PointerState();
      return 0;
    default:
      return 0;
  }
}

// Looks at contact 0 alone; -1 leaves the choice of cursor to the editor. Ctrl is read live, so
// the cursor changes with the key during a drag.
int32_t ZParameterGraphLayer::PointerCursor(ZGraphEditor& editor) {
  if (!pointers[0].pressed && !pointers[0].right) return -1;
  return (editor.GetKeyModifiers() & zinput::kCtrl) ? 13 : 6;
}

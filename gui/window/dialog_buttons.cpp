/*
 * Builds dialog button rows through the toolkit in g_dialogToolkitSlot and keeps track of the one
 * current context help menu. A row appends a side layout, fills it with buttons and then moves it
 * to the front. The current menu is held in gContextMenu; its mutex covers just the reading or
 * swapping of that pointer, and menus are closed and deleted outside it. A replaced menu is
 * deleted at once or, while its handlers run, handed to the reaper, which tries again from the
 * main event queue.
 */
#include "gui/window/dialog_buttons.h"

#include <algorithm>
#include <vector>

#include "gui/window/control_help.h"
#include "gui/window/layout.h"

ZSlot<ZDialogToolkit> g_dialogToolkitSlot;

namespace {

std::mutex& MenuMutex() {
  static std::mutex m;
  return m;
}
// Guarded by MenuMutex. Whoever takes a menu out of here must also see to its deletion, except
// ForgetContextMenu, whose caller destroys the menu itself.
ZContextMenu* gContextMenu = nullptr;

// Menus replaced while one of their handlers ran, deleted once none runs.
struct Reaper : ZEventReceiver {
  std::vector<ZContextMenu*> doomed;
  ZEvent<ZEventArgs24> due;
  Reaper() { due.Connect(this, &Reaper::Run); }
  void Schedule(ZContextMenu* menu) {
    doomed.push_back(menu);
    ZEventArgs24 args{nullptr, this, 0};
    due.Post(&g_mainEventQueue, args);
  }
  void Run(ZEventArgs24*) {
    // The idle menus leave doomed before the first is deleted, because a deletion may come back
    // through Forget, which erases from doomed and would invalidate the iterator.
    std::vector<ZContextMenu*> now;
    for (auto it = doomed.begin(); it != doomed.end();) {
      if ((*it)->handlersRunning > 0) {
        ++it;
        continue;
      }
      now.push_back(*it);
      it = doomed.erase(it);
    }
    for (ZContextMenu* m : now) m->DeleteMenu();
    // Busy menus wait for a new event rather than a loop here: the handler may be further up this
    // very stack and could then never return.
    if (!doomed.empty()) {
      ZEventArgs24 args{nullptr, this, 0};
      due.Post(&g_mainEventQueue, args);
    }
  }
  void Forget(ZContextMenu* menu) { doomed.erase(std::remove(doomed.begin(), doomed.end(), menu), doomed.end()); }
  void DeleteAll() {
    std::vector<ZContextMenu*> all;
    // Emptied first, so that a Forget during the deletions does not disturb the loop.
    all.swap(doomed);
    for (ZContextMenu* m : all) m->DeleteMenu();
  }
};
// Never destroyed: its event may still sit in the queue at exit.
Reaper& TheReaper() {
  static Reaper* reaper = new Reaper();
  return *reaper;
}

// Closes the menu now; deletes it now or, under its own handlers, later.
void Retire(ZContextMenu* menu) {
  if (!menu) return;
  menu->CloseIfOpen();
  if (menu->handlersRunning > 0)
    TheReaper().Schedule(menu);
  else
    menu->DeleteMenu();
}

// A hint worth showing: any content but an empty text alone.
bool HasHint(const ZContentRef& hint) {
  const ZContent* c = hint.Get();
  return c && (!c->Text().IsEmpty() || c->Has(ZContent::kIconSet));
}

ZDialogButton* OneButtonRow(ZControl* window, const char* text, int32_t icon, int32_t modal,
                            const ZContentRef& hint) {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit || !window) return nullptr;
  // The order matters: the button goes into the window's last layout, which is this one only until
  // it is moved to the front.
  ZLayout* side = kit->AddBottomSideLayout(window);
  ZDialogButton* button =
      ZDialogRows::CreateDialogButton(window, ZDialogRows::MakeIconTextContent(text, icon, 1), modal, true);
  if (button && HasHint(hint)) ZDialogRows::SetHintContent(button, hint);
  kit->MoveLayoutToFront(window, side);
  return button;
}

}  // namespace

ZContentRef ZDialogRows::MakeIconTextContent(const ZString& text, int32_t stdIcon, uint8_t alignment) {
  ZContentRef content;
  ZContentRef::FromText(content, text, alignment);
  content.MakeWritable().SetStdIcon(stdIcon);
  return content;
}

// Returns null without a toolkit or a window, or when the toolkit makes no button. The modal value
// is set whether or not the button is registered.
ZDialogButton* ZDialogRows::CreateDialogButton(ZControl* window, const ZContentRef& content, int32_t modalValue,
                                               bool registerButton) {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit || !window) return nullptr;
  ZDialogButton* button = kit->CreateButton(window, content);
  if (!button) return nullptr;
  kit->AddToLayout(window, button->Control());
  button->SetMinimalClientHeight(24);
  button->SetModalValue(modalValue);
  if (registerButton) RegisterDialogButton(button);
  return button;
}

void ZDialogRows::RegisterDialogButton(ZDialogButton* button) {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit || !button) return;
  button->SetDialogButtonFlag();
  button->SetFontIndex(1);
  // The window is asked from the button's control, so the control must already sit in its window.
  kit->AppendDialogButton(button->Control()->Window(), button);
}

void ZDialogRows::SetHintContent(ZDialogButton* button, const ZContentRef& content) {
  if (!button) return;
  {
    std::lock_guard<std::mutex> guard(button->hintLock);
    button->hint = content;  // the reference counts follow the assignment
  }
  // Called after the lock is released: hintLock is not recursive, and a reaction that locks it to
  // read the hint would deadlock.
  button->HintChanged();
}

ZDialogButton* ZDialogRows::AddOkCancelButtonRow(ZControl* window, int32_t defaultButton, ZDialogButton** outOk,
                                                 const ZContentRef& okHint, const ZContentRef& cancelHint) {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit || !window) return nullptr;
  ZLayout* side = kit->AddBottomSideLayout(window);
  // A defaultButton other than 0 or 1 registers neither button. Without a toolkit or window the
  // function has returned before outOk is written, so the caller's value stays.
  ZDialogButton* ok = CreateDialogButton(window, MakeIconTextContent("Ok", 45, 1), kOk, defaultButton == 0);
  if (outOk) *outOk = ok;
  if (ok && HasHint(okHint)) SetHintContent(ok, okHint);
  ZDialogButton* cancel =
      CreateDialogButton(window, MakeIconTextContent("Cancel", 46, 1), kCancel, defaultButton == 1);
  if (cancel && HasHint(cancelHint)) SetHintContent(cancel, cancelHint);
  kit->MoveLayoutToFront(window, side);
  return cancel;
}

ZDialogButton* ZDialogRows::AddOkButtonRow(ZControl* window, const ZContentRef& hint) {
  return OneButtonRow(window, "Ok", 45, kOk, hint);
}

ZDialogButton* ZDialogRows::AddCloseButtonRow(ZControl* window, const ZContentRef& hint) {
  return OneButtonRow(window, "Close", 26, kClose, hint);
}

void ZControlHelp::ShowContextHelpMenu(ZControl* control) { ZDialogRows::ShowContextHelpMenu(control); }

bool ZDialogRows::WantsContextHelp(ZControl* control) {
  return control && !control->IsWindow() && !control->help.text.IsEmpty() &&
         control->rightClickEvent.ConnectionCount() == 0;
}

void ZDialogRows::ShowContextHelpMenu(ZControl* control) {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit || !control) return;
  ZContextMenu* previous;
  {
    std::lock_guard<std::mutex> guard(MenuMutex());
    previous = gContextMenu;
  }
  // A right click inside the open menu itself.
  if (previous && control->Window() == previous->MenuWindow()) return;
  // Created before the old menu is replaced, so a failure here leaves the old one in place.
  ZContextMenu* menu = kit->CreatePopupMenu(control, "Menu");
  if (!menu) return;
  ReplaceContextMenu(menu);
  menu->AddItem(kit->HintContent("Help", "Displays information about the control.", 30), 2);
  menu->OnChoice([control](int64_t value) {
    if (value != 2) return;
    if (ZControlHelp* help = g_controlHelpSlot.Get()) help->ShowControlHelp(control);
  });
  menu->PositionAtMouse();
  menu->Show();
}

ZContextMenu* ZDialogRows::ContextMenu() {
  std::lock_guard<std::mutex> guard(MenuMutex());
  return gContextMenu;
}

void ZDialogRows::ReplaceContextMenu(ZContextMenu* menu) {
  ZContextMenu* previous;
  {
    std::lock_guard<std::mutex> guard(MenuMutex());
    previous = gContextMenu;
    gContextMenu = menu;
  }
  // Replacing a menu by itself must not delete it. The lock is already released, as closing or
  // deleting may lead to ForgetContextMenu, which takes the same mutex.
  if (previous != menu) Retire(previous);
}

void ZDialogRows::ForgetContextMenu(ZContextMenu* menu) {
  {
    std::lock_guard<std::mutex> guard(MenuMutex());
    // A menu that was already replaced must not clear its successor.
    if (gContextMenu == menu) gContextMenu = nullptr;
  }
  // Without this the reaper would later delete the menu a second time.
  TheReaper().Forget(menu);
}

void ZDialogRows::CloseContextMenu() {
  ZContextMenu* menu;
  {
    std::lock_guard<std::mutex> guard(MenuMutex());
    menu = gContextMenu;
    gContextMenu = nullptr;
  }
  if (menu) {
    menu->CloseIfOpen();
    menu->DeleteMenu();
  }
  // Does not wait for the queue; a reaper event still pending then finds an empty list and does
  // nothing.
  TheReaper().DeleteAll();
}

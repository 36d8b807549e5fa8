#include "gui/window/top_level_window.h"

#include <algorithm>

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"

ZSlot<ZWindowStateSaver> g_windowStateSaverSlot;

namespace {

ZWindows& W() {
  ZWindows* w = ZWindows::Get();
  if (!w) ZException::Throw("The GUI subsystem is not running.");
  return *w;
}

ZNativeWindowSystemCore* WS() { return ZWindows::Get() ? ZWindows::Get()->WindowSystem() : nullptr; }

bool Native(ZControl* c) {
  ZNativeWindowSystemCore* ws = WS();
  // A record whose native window could not be made counts as none, so that no
  // modal loop runs for a window nobody can see or end.
  return c && ws && ws->HasNativeWindow(c);
}

ZWindowState& St(ZControl* c) { return W().StateOf(c); }

void Erase(std::vector<ZControl*>& v, ZControl* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); }

int32_t RoundUp(int32_t v, int32_t step) { return step > 1 ? (v + step - 1) / step * step : v; }

void SendHidden(ZControl* c) {
  ZInputEvent e;
  e.control = c;
  e.type = zinput::kHidden;
  c->OnEvent(e);
  for (ZControl* child : c->Children())
    if (child->IsVisible()) SendHidden(child);
}

void ActivateOwner(ZControl* owner) {
  if (owner && WS()) WS()->ActivateNativeWindow(owner);
}

}  // namespace

void ZTopLevel::CreateWindow(ZControl* c, ZControl* ownerControl, const ZString& caption, uint32_t styleFlags,
                             ZPoint pos, ZPoint size, uint8_t optA, uint8_t optB) {
  ZControl* owner = ownerControl ? ownerControl->Window() : nullptr;
  if (owner && (owner->IsPlaceholder() || !Native(owner))) owner = nullptr;
  if (owner && owner->Style()) c->SetStyle(owner->Style());
  ZWindowState& st = St(c);
  if (st.frameResizable) c->resizableX = c->resizableY = true;
  c->tabStop = false;
  st.isOpen = false;
  int32_t type = c->ControlType();
  if (type != 0 && type != 1 && type != 23) c->SetControlType(2);
  if (pos.x > 0 || pos.y > 0) {
    c->position = pos;
    if (size.x >= 2) c->size = {size.x < 2 ? 1 : size.x, size.y < 2 ? 1 : size.y};
  }
  CreateNativeWindow(c, caption, styleFlags, c->position, c->size, owner, optA, optB);
}

int32_t ZTopLevel::CreateNativeWindow(ZControl* c, const ZString& caption, uint32_t, ZPoint pos, ZPoint size,
                                      ZControl* owner, uint8_t optA, uint8_t optB) {
  ZWindows& windows = W();
  ZNativeWindowSystemCore* ws = windows.WindowSystem();
  if (!ws) ZException::Throw("No window system is installed.");
  if (!(caption == c->Caption())) c->SetCaption(caption);
  int32_t step = g_guiGlobals.sizeStep;
  ZPoint s{RoundUp(std::max(size.x, 16), step), RoundUp(std::max(size.y, 16), step)};
  ZWindowState& st = windows.StateOf(c);
  ws->CreateNativeWindow(c, caption, owner == nullptr, pos, s, st.embedded, optB != 0);
  c->position = pos;
  c->size = s;
  st.activateOnHover = optA != 0;
  if (!c->WindowPainter()) c->SetWindowPainter(new ZDirectWindowPainter());
  st.owner = nullptr;
  st.hasNativeWindow = true;
  SetOwner(c, owner);
  st.visible = false;
  auto& list = windows.WindowList();
  auto at = std::find(list.begin(), list.end(), c);
  if (at == list.end()) at = list.insert(list.end(), c);
  return int32_t(at - list.begin());
}

void ZTopLevel::SetOwner(ZControl* c, ZControl* ownerControl) {
  ZWindows& windows = W();
  ZControl* owner = ownerControl ? ownerControl->Window() : nullptr;
  ZWindowState& st = windows.StateOf(c);
  if (owner == st.owner) return;
  if (st.owner)
    if (ZWindowState* os = windows.FindState(st.owner)) Erase(os->ownedWindows, c);
  st.owner = owner;
  if (owner && windows.IsInWindowList(owner)) windows.StateOf(owner).ownedWindows.push_back(c);
  if (owner && owner->Style()) c->SetStyle(owner->Style());
  if (Native(c)) {
    WS()->SetOwnerWindow(c, owner);
    WS()->EmbedInWindow(c, owner, st.embedded);
  }
}

void ZTopLevel::ShowWindow(ZControl* c) {
  if (!Native(c)) return;
  ZNativeWindowSystemCore* ws = WS();
  ZControl* window = c->Window();
  ZWindowState& st = St(window);
  st.wasShown = st.visible = true;
  bool laidOut = window->laidOut;
  window->laidOut = false;
  ZRect frame = ws->GetWindowFrameRect(window);
  if (!frame.IsEmpty()) window->position = {frame.left, frame.top};
  window->laidOut = laidOut;
  if (!window->laidOut || c == window)
    window->RelayoutWindow();
  else
    c->UpdatePlacementTree();
  if (!window->FocusedControl()) {
    if (st.activateOnHover) {
      window->tabStop = true;
      window->SetFocus();
    } else if (window->CanTakeFocus()) {
      window->SetFocus();
    } else {
      window->FocusNext();
    }
  }
  ws->ShowNativeWindow(window);
  std::vector<ZControl*> owned = st.ownedWindows;
  for (ZControl* o : owned)
    if (ZWindowState* os = W().FindState(o); os && os->wasShown) ShowWindow(o);
  ws->ActivateNativeWindow(window);
}

void ZTopLevel::Show(ZControl* c) {
  ZWindowState& st = St(c);
  if (st.behaviour)
    st.behaviour->Show(c);
  else
    BaseShow(c);
}

void ZTopLevel::BaseShow(ZControl* c) {
  ZWindowState& st = St(c);
  st.isOpen = st.modeless = true;
  bool closeOnFocusLoss = st.closeOnFocusLoss;
  st.closeOnFocusLoss = false;
  st.modalResult = 0;
  ShowWindow(c);
  if (ZWindowState* s = W().FindState(c)) s->closeOnFocusLoss = closeOnFocusLoss;
}

int32_t ZTopLevel::ShowModal(ZControl* c) {
  ZWindowState& st = St(c);
  return st.behaviour ? st.behaviour->ShowModal(c) : BaseShowModal(c);
}

int32_t ZTopLevel::BaseShowModal(ZControl* c) {
  if (!Native(c)) return zmodal::kCancel;
  ZControl* savedExclusive = g_exclusiveInputControl.exchange(nullptr);
  {
    ZWindowState& st = St(c);
    st.isOpen = true;
    st.modeless = false;
    bool closeOnFocusLoss = st.closeOnFocusLoss;
    st.closeOnFocusLoss = false;
    st.modalResult = 0;
    ShowWindow(c);
    if (ZWindowState* s = W().FindState(c)) s->closeOnFocusLoss = closeOnFocusLoss;
  }
  WS()->RunModalLoop(c);
  int32_t result = zmodal::kCancel;
  if (ZWindowState* st = W().FindState(c)) {
    st->wasShown = st->isOpen = false;
    DestroyWindow(c);
    st = W().FindState(c);
    if (st && st->owner) {
      St(st->owner).modalResult = 0;
      ActivateOwner(st->owner);
    }
    if (st) result = st->modalResult;
  }
  g_exclusiveInputControl.store(savedExclusive);
  return result;
}

void ZTopLevel::EndModal(ZControl* c, int32_t result) {
  if (!Native(c)) return;
  ZWindowState& st = St(c);
  if (st.isOpen && !st.modeless) {
    WS()->EndModalLoop(c, result);
  } else {
    st.modalResult = result;
    CloseWindowTree(c);
  }
}

void ZTopLevel::Close(ZControl* c) {
  ZWindowState& st = St(c);
  if (st.behaviour)
    st.behaviour->Close(c);
  else
    BaseClose(c);
}

void ZTopLevel::BaseClose(ZControl* c) {
  std::vector<ZControl*> owned = St(c).ownedWindows;
  for (ZControl* o : owned) Close(o);
  ZWindowState& st = St(c);
  if (!st.isOpen) {
    CloseWindowTree(c);
  } else if (!st.modeless) {
    if (Native(c)) WS()->EndModalLoop(c, zmodal::kCancel);
  } else if (Native(c)) {
    st.modalResult = zmodal::kCancel;
    CloseWindowTree(c);
  }
}

void ZTopLevel::CloseWindowTree(ZControl* c) {
  std::vector<ZControl*> owned = St(c).ownedWindows;
  for (ZControl* o : owned) CloseWindowTree(o);
  if (!St(c).visible) return;
  DestroyWindow(c);
  ZWindowState& st = St(c);
  st.wasShown = false;
  ActivateOwner(st.owner);
  ZWindows& windows = W();
  if (windows.quitOnLastClose && !windows.HasShownWindow() && WS()) WS()->PostQuit();
  FireCloseEvent(c);
}

void ZTopLevel::DestroyWindow(ZControl* c) {
  ZWindowState& st = St(c);
  if (st.behaviour)
    st.behaviour->DestroyWindow(c);
  else
    BaseDestroyWindow(c);
}

void ZTopLevel::BaseDestroyWindow(ZControl* c) {
  if (!Native(c)) return;
  ZWindowState& st = St(c);
  st.isOpen = false;
  if (c->IsWindow() && st.autoSaveState &&
      (!st.saveStateOnlyOnOk || st.modalResult == zmodal::kNone || st.modalResult == zmodal::kOk))
    if (auto* saver = g_windowStateSaverSlot.Get()) saver->SaveStateFile(c);
  std::vector<ZControl*> owned = st.ownedWindows;
  for (ZControl* o : owned) DestroyWindow(o);
  WS()->SetNativeCapture(c, false);
  WS()->HideNativeWindow(c);
  St(c).visible = false;
  SendHidden(c);
}

void ZTopLevel::FireCloseEvent(ZControl* c) {
  ZWindowState& st = St(c);
  if (!st.closeEvent) return;
  ZEventArgs24 arg{nullptr, c, 0};
  st.closeEvent->Post(&MainEventQueue, arg);
}

void ZTopLevel::CloseIfOpen(ZControl* c) {
  if (Native(c)) DestroyWindow(c);
}

void ZTopLevel::DetachNativeWindow(ZControl* c) {
  ZWindows* windows = ZWindows::Get();
  if (!windows || !windows->WindowSystem() || !windows->WindowSystem()->Record(c)) return;
  ZWindowState& st = windows->StateOf(c);
  st.hasNativeWindow = false;
  Erase(windows->WindowList(), c);
  if (st.owner)
    if (ZWindowState* os = windows->FindState(st.owner)) Erase(os->ownedWindows, c);
  st.owner = nullptr;
  WS()->ReleaseNativeWindow(c);
}

void ZTopLevel::FlushMessagesOfThisWindow(ZControl* c) {
  ZControl* previous = g_exclusiveInputControl.exchange(c->Window());
  try {
    if (Native(c->Window())) WS()->ProcessPendingMessages();
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZControl::FlushMessagesOfThisWindow");
  }
  g_exclusiveInputControl.store(previous);
}

bool ZTopLevel::QueryClose(ZControl* c) {
  ZWindowState& st = St(c);
  return st.behaviour ? st.behaviour->QueryClose(c) : BaseQueryClose(c);
}

bool ZTopLevel::BaseQueryClose(ZControl* c) {
  if (!St(c).confirmClose) return true;
  return AskGuiQuestion("Are you sure you want to close the application?");
}

ZRect ZTopLevel::GetRect(ZControl* c) {
  return {c->position.x, c->position.y, c->position.x + c->size.x - 1, c->position.y + c->size.y - 1};
}

void ZTopLevel::MoveWindowOnScreen(ZControl* c, ZPoint screen) {
  ZNativeWindowSystemCore* ws = WS();
  ZRect wa = ws ? ws->GetWorkAreaAt(&screen) : ZRect();
  int64_t x = screen.x, y = screen.y;
  if (!wa.IsEmpty()) {
    int64_t right = x + c->size.x - 1, bottom = y + c->size.y - 1;
    if (right > wa.right) x -= right - wa.right;
    if (bottom > wa.bottom) y -= bottom - wa.bottom;
    x = std::max<int64_t>(x, wa.left);
    y = std::max<int64_t>(y, wa.top);
  }
  ZPoint at{int32_t(x), int32_t(y)};
  c->position = at;
  if (Native(c)) ws->MoveWindow(c, at);
}

void ZTopLevel::PlaceWindowAtMouse(ZControl* c) {
  c->ComputeMinimalSize();
  ZPoint at{0, 0};
  if (Native(c)) at = WS()->GetCursorScreenPosition();
  MoveWindowOnScreen(c, at);
  Show(c);
}

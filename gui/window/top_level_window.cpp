#include "gui/window/top_level_window.h"

#include <algorithm>

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/window_painter.h"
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

// The window's visible flag is the native window's own visibility.
bool Shown(ZControl* c) { return Native(c) && WS()->IsNativeWindowVisible(c); }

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
  if (owner) owner->ActivateWindow();
}

// Pixels for style units; a conversion below 2 gives 1.
int32_t StyleUnits(ZControl* c, int32_t value, bool vertical) {
  ZStyleWindowPainter* painter = c->Style() ? c->Style()->GetWindowPainter(c->Window()) : nullptr;
  int32_t px = painter ? painter->ScaleValue(c, value, vertical) : value;
  return px < 2 ? 1 : px;
}

}  // namespace

void ZTopLevel::CreateWindow(ZControl* c, ZControl* ownerControl, const ZString& caption, uint32_t styleFlags,
                             ZPoint pos, ZPoint size, uint8_t optA, uint8_t optB) {
  ZControl* owner = ownerControl ? ownerControl->Window() : nullptr;
  if (owner && (owner->IsPlaceholder() || !Native(owner))) owner = nullptr;
  if (owner && owner->Style()) c->SetStyle(owner->Style());
  if (c->frameResizable) c->resizableX = c->resizableY = true;
  c->flags.tabStop = false;
  c->isOpen = false;
  int32_t type = c->ControlType();
  if (type != 0 && type != 1 && type != 23) c->SetControlType(ZControlType::kWindow);
  if (c->CaptionType() == 0) c->SetCaptionType(3);
  if (pos.x > 0 || pos.y > 0) {
    c->placement.position = pos;
    if (size.x >= 2) c->placement.size = {StyleUnits(c, size.x, false), StyleUnits(c, size.y, true)};
  }
  CreateNativeWindow(c, caption, styleFlags, c->placement.position, c->placement.size, owner, optA, optB);
}

int32_t ZTopLevel::CreateNativeWindow(ZControl* c, const ZString& caption, uint32_t, ZPoint pos, ZPoint size,
                                      ZControl* owner, uint8_t optA, uint8_t optB) {
  ZWindows& windows = W();
  ZNativeWindowSystemCore* ws = windows.WindowSystem();
  if (!ws) ZException::Throw("No window system is installed.");
  if (!(caption == c->Caption())) c->SetCaption(caption);
  int32_t step = g_guiGlobals.sizeStep;
  ZPoint s{RoundUp(std::max(size.x, 16), step), RoundUp(std::max(size.y, 16), step)};
  ws->CreateNativeWindow(c, caption, owner == nullptr, pos, s, c->embedded, optB != 0);
  c->placement.position = pos;
  c->placement.size = s;
  c->flags.activateOnHover = optA != 0;
  if (!c->WindowPainter()) c->SetWindowPainter(new ZBitmapWindowPainter());
  c->SetOwnerWindow(nullptr);
  SetOwner(c, owner);
  auto& list = windows.WindowList();
  auto at = std::find(list.begin(), list.end(), c);
  if (at == list.end()) at = list.insert(list.end(), c);
  return int32_t(at - list.begin());
}

void ZTopLevel::SetOwner(ZControl* c, ZControl* ownerControl) {
  ZControl* owner = ownerControl ? ownerControl->Window() : nullptr;
  if (owner == c->OwnerWindow()) return;
  c->SetOwnerWindow(owner);
  c->InheritStyle(owner);
  if (Native(c)) {
    WS()->SetOwnerWindow(c, owner);
    WS()->EmbedInWindow(c, owner, c->embedded);
  }
}

void ZTopLevel::ShowWindow(ZControl* c) {
  if (!Native(c)) return;
  ZNativeWindowSystemCore* ws = WS();
  ZControl* window = c->Window();
  window->wasShown = true;
  bool laidOut = window->placement.laidOut;
  window->placement.laidOut = false;
  ZRect frame = ws->GetWindowFrameRect(window);
  if (!frame.IsEmpty()) window->placement.position = {frame.left, frame.top};
  window->placement.laidOut = laidOut;
  if (!window->placement.laidOut || c == window)
    window->RelayoutWindow();
  else
    c->UpdatePlacementTree();
  if (!window->FocusedControl()) {
    if (window->flags.activateOnHover) {
      window->flags.tabStop = true;
      window->SetFocus();
    } else if (window->CanTakeFocus()) {
      window->SetFocus();
    } else {
      window->FocusNext();
    }
  }
  ws->ShowNativeWindow(window);
  ZDestroyMark mark(window);
  std::vector<ZControl*> owned = window->OwnedWindows();
  for (ZControl* o : owned) {
    if (mark.destroyed) return;
    if (o->wasShown) ShowWindow(o);
  }
  if (!mark.destroyed) window->ActivateWindow();
}

void ZTopLevel::Show(ZControl* c) { c->Show(); }

void ZTopLevel::BaseShow(ZControl* c) {
  c->isOpen = c->modeless = true;
  bool closeOnFocusLoss = c->flags.closeOnFocusLoss;
  c->flags.closeOnFocusLoss = false;
  c->modalResult = 0;
  ZDestroyMark mark(c);
  ShowWindow(c);
  if (!mark.destroyed) c->flags.closeOnFocusLoss = closeOnFocusLoss;
}

int32_t ZTopLevel::ShowModal(ZControl* c) { return c->ShowModal(); }

int32_t ZTopLevel::BaseShowModal(ZControl* c) {
  if (!Native(c)) return zmodal::kCancel;
  ZControl* savedExclusive = g_guiGlobals.exclusiveInputControl;
  g_guiGlobals.exclusiveInputControl = nullptr;
  int32_t result = zmodal::kCancel;
  {
    ZDestroyMark mark(c);
    c->isOpen = true;
    c->modeless = false;
    bool closeOnFocusLoss = c->flags.closeOnFocusLoss;
    c->flags.closeOnFocusLoss = false;
    c->modalResult = 0;
    ShowWindow(c);
    if (!mark.destroyed) {
      c->flags.closeOnFocusLoss = closeOnFocusLoss;
      WS()->RunModalLoop(c);
    }
    if (!mark.destroyed) {
      c->wasShown = c->isOpen = false;
      DestroyWindow(c);
    }
    if (!mark.destroyed) {
      if (ZControl* owner = c->OwnerWindow()) {
        owner->modalResult = 0;
        ActivateOwner(owner);
      }
    }
    if (!mark.destroyed) result = c->modalResult;
  }
  g_guiGlobals.exclusiveInputControl = savedExclusive;
  return result;
}

void ZTopLevel::EndModal(ZControl* c, int32_t result) { c->EndModal(result); }

void ZTopLevel::BaseEndModal(ZControl* c, int32_t result) {
  if (!Native(c)) return;
  if (c->isOpen && !c->modeless) {
    WS()->EndModalLoop(c, result);
  } else {
    c->modalResult = result;
    CloseWindowTree(c);
  }
}

void ZTopLevel::Close(ZControl* c) { c->Close(); }

void ZTopLevel::BaseClose(ZControl* c) {
  ZDestroyMark mark(c);
  std::vector<ZControl*> owned = c->OwnedWindows();
  for (ZControl* o : owned) {
    o->Close();
    if (mark.destroyed) return;
  }
  if (!c->isOpen) {
    CloseWindowTree(c);
  } else if (!c->modeless) {
    if (Native(c)) WS()->EndModalLoop(c, zmodal::kCancel);
  } else if (Native(c)) {
    c->modalResult = zmodal::kCancel;
    CloseWindowTree(c);
  }
}

void ZTopLevel::CloseWindowTree(ZControl* c) {
  ZDestroyMark mark(c);
  std::vector<ZControl*> owned = c->OwnedWindows();
  for (ZControl* o : owned) {
    CloseWindowTree(o);
    if (mark.destroyed) return;
  }
  if (!Shown(c)) return;
  DestroyWindow(c);
  if (mark.destroyed) return;
  c->wasShown = false;
  ActivateOwner(c->OwnerWindow());
  if (mark.destroyed) return;
  ZWindows& windows = W();
  if (windows.quitOnLastClose && !windows.HasShownWindow() && WS()) WS()->PostQuit();
  FireCloseEvent(c);
}

void ZTopLevel::DestroyWindow(ZControl* c) { c->DestroyWindow(); }

void ZTopLevel::BaseDestroyWindow(ZControl* c) {
  if (!Native(c)) return;
  c->isOpen = false;
  if (c->IsWindow() && c->flags.autoSaveState &&
      (!c->saveStateOnlyOnOk || c->modalResult == zmodal::kNone || c->modalResult == zmodal::kOk))
    if (auto* saver = g_windowStateSaverSlot.Get()) saver->SaveStateFile(c);
  ZDestroyMark mark(c);
  std::vector<ZControl*> owned = c->OwnedWindows();
  for (ZControl* o : owned) {
    o->DestroyWindow();
    if (mark.destroyed) return;
  }
  c->ClearCaptureUp();
  WS()->HideNativeWindow(c);
  SendHidden(c);
}

void ZTopLevel::FireCloseEvent(ZControl* c) { c->FireCloseEvent(); }

void ZTopLevel::BaseFireCloseEvent(ZControl* c) {
  ZEventArgs24 arg{nullptr, c, 0};
  c->closeEvent.Post(&g_mainEventQueue, arg);
}

void ZTopLevel::CloseIfOpen(ZControl* c) { c->CloseIfOpen(); }

void ZTopLevel::BaseCloseIfOpen(ZControl* c) {
  if (Native(c)) c->DestroyWindow();
}

void ZTopLevel::DetachNativeWindow(ZControl* c) {
  if (ZWindows* windows = ZWindows::Get()) windows->DetachWindow(c);
}

void ZTopLevel::FlushMessagesOfThisWindow(ZControl* c) {
  ZControl* previous = g_guiGlobals.exclusiveInputControl;
  g_guiGlobals.exclusiveInputControl = c->Window();
  try {
    if (Native(c->Window())) WS()->ProcessPendingMessages();
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZControl::FlushMessagesOfThisWindow");
  }
  g_guiGlobals.exclusiveInputControl = previous;
}

bool ZTopLevel::QueryClose(ZControl* c) { return c->QueryClose(); }

bool ZTopLevel::BaseQueryClose(ZControl* c) {
  if (!c->confirmClose) return true;
  return AskGuiQuestion("Are you sure you want to close the application?");
}

// The virtual operations' base forms.
void ZControl::Show() { ZTopLevel::BaseShow(this); }
int32_t ZControl::ShowModal() { return ZTopLevel::BaseShowModal(this); }
void ZControl::EndModal(int32_t result) { ZTopLevel::BaseEndModal(this, result); }
bool ZControl::Close() {
  ZTopLevel::BaseClose(this);
  return true;
}
void ZControl::DestroyWindow() { ZTopLevel::BaseDestroyWindow(this); }
void ZControl::FireCloseEvent() { ZTopLevel::BaseFireCloseEvent(this); }
void ZControl::CloseIfOpen() { ZTopLevel::BaseCloseIfOpen(this); }
bool ZControl::QueryClose() { return ZTopLevel::BaseQueryClose(this); }

ZRect ZTopLevel::GetRect(ZControl* c) {
  return {c->placement.position.x, c->placement.position.y, c->placement.position.x + c->placement.size.x - 1,
          c->placement.position.y + c->placement.size.y - 1};
}

void ZTopLevel::MoveWindowOnScreen(ZControl* c, ZPoint screen) {
  ZNativeWindowSystemCore* ws = WS();
  ZRect wa = ws ? ws->GetWorkAreaAt(&screen) : ZRect();
  int64_t x = screen.x, y = screen.y;
  if (!wa.IsEmpty()) {
    int64_t right = x + c->placement.size.x - 1, bottom = y + c->placement.size.y - 1;
    if (right > wa.right) x -= right - wa.right;
    if (bottom > wa.bottom) y -= bottom - wa.bottom;
    x = std::max<int64_t>(x, wa.left);
    y = std::max<int64_t>(y, wa.top);
  }
  ZPoint at{int32_t(x), int32_t(y)};
  c->placement.position = at;
  if (Native(c)) ws->MoveWindow(c, at);
}

void ZTopLevel::PlaceWindowAtMouse(ZControl* c) {
  c->ComputeMinimalSize();
  ZPoint at{0, 0};
  if (Native(c)) at = WS()->GetCursorScreenPosition();
  MoveWindowOnScreen(c, at);
  Show(c);
}

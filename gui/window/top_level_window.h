// Top-level windows: any control becomes a window of its own with a native window,
// is shown without or with a modal loop, ended with a modal result, closed together
// with the windows it owns, hidden, detached and placed on the screen.
//
//   auto* dialog = new ZControl(&placeholder, "dialog");
//   ZTopLevel::CreateWindow(dialog, owner, "Settings", 0, {100, 100}, {300, 200}, 0, 0);
//   int32_t result = ZTopLevel::ShowModal(dialog);   // 1 Ok, 2 Cancel (also Close), 3 Yes, 4 No
//
// The window state (modal result, open/modeless/shown marks, owner and owned windows,
// the close and state-file options) is kept by ZWindows per control. A window
// behaviour (ZWindowBehaviour) may replace Show, ShowModal, Close, DestroyWindow,
// FireCloseEvent and QueryClose for one window.
#pragma once

#include <cstdint>
#include <vector>

#include "core/event.h"
#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/geometry.h"

class ZControl;

namespace zmodal {
constexpr int32_t kNone = 0, kOk = 1, kCancel = 2, kYes = 3, kNo = 4;
}

class ZWindowBehaviour;

struct ZWindowState {
  int32_t modalResult = 0;
  bool hasNativeWindow = false;
  bool visible = true;
  bool isOpen = false;
  bool modeless = false;
  bool wasShown = false;
  bool frameResizable = true;
  bool activateOnHover = false;
  bool embedded = false;
  bool closeOnFocusLoss = false;
  bool confirmClose = false;
  bool autoSaveState = true;
  bool saveStateOnlyOnOk = false;
  ZControl* owner = nullptr;
  std::vector<ZControl*> ownedWindows;
  ZWindowBehaviour* behaviour = nullptr;  // not owned
  // Fired (posted on the main queue) when the window closed; sender = the window.
  ZEvent<ZEventArgs24>* closeEvent = nullptr;  // not owned
};

// Writes a window's state file; the state-file code registers it.
class ZWindowStateSaver {
 public:
  virtual ~ZWindowStateSaver() = default;
  virtual void SaveStateFile(ZControl* window) = 0;
};
extern ZSlot<ZWindowStateSaver> g_windowStateSaverSlot;

namespace ZTopLevel {
// Turns c into a window (owner: ownerControl's native window, placeholder excluded).
void CreateWindow(ZControl* c, ZControl* ownerControl, const ZString& caption, uint32_t styleFlags, ZPoint pos,
                  ZPoint size, uint8_t optA, uint8_t optB);
// Returns the window's index in the window list.
int32_t CreateNativeWindow(ZControl* c, const ZString& caption, uint32_t styleFlags, ZPoint pos, ZPoint size,
                           ZControl* owner, uint8_t optA, uint8_t optB);
void SetOwner(ZControl* c, ZControl* ownerControl);
void ShowWindow(ZControl* c);
void Show(ZControl* c);
int32_t ShowModal(ZControl* c);
void EndModal(ZControl* c, int32_t result);
void Close(ZControl* c);
void CloseWindowTree(ZControl* c);
void DestroyWindow(ZControl* c);
void FireCloseEvent(ZControl* c);
void CloseIfOpen(ZControl* c);
void DetachNativeWindow(ZControl* c);
void FlushMessagesOfThisWindow(ZControl* c);
bool QueryClose(ZControl* c);
ZRect GetRect(ZControl* c);
void MoveWindowOnScreen(ZControl* c, ZPoint screen);
void PlaceWindowAtMouse(ZControl* c);
// The base forms, for behaviours that add to them.
void BaseShow(ZControl* c);
int32_t BaseShowModal(ZControl* c);
void BaseClose(ZControl* c);
void BaseDestroyWindow(ZControl* c);
bool BaseQueryClose(ZControl* c);
}  // namespace ZTopLevel

class ZWindowBehaviour {
 public:
  virtual ~ZWindowBehaviour() = default;
  virtual void Show(ZControl* c) { ZTopLevel::BaseShow(c); }
  virtual int32_t ShowModal(ZControl* c) { return ZTopLevel::BaseShowModal(c); }
  virtual void Close(ZControl* c) { ZTopLevel::BaseClose(c); }
  virtual void DestroyWindow(ZControl* c) { ZTopLevel::BaseDestroyWindow(c); }
  virtual bool QueryClose(ZControl* c) { return ZTopLevel::BaseQueryClose(c); }
};

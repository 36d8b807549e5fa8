// Top-level windows: any control becomes a window of its own with a native window,
// is shown without or with a modal loop, ended with a modal result, closed together
// with the windows it owns, hidden, detached and placed on the screen.
//
//   auto* dialog = new ZControl(&placeholder, "dialog");
//   ZTopLevel::CreateWindow(dialog, owner, "Settings", 0, {100, 100}, {300, 200}, 0, 0);
//   int32_t result = ZTopLevel::ShowModal(dialog);   // 1 Ok, 2 Cancel (also Close), 3 Yes, 4 No
//
// The window's fields (modal result, open/modeless/shown marks, owner and owned
// windows, the close and state-file options) are the control's own. Show, ShowModal,
// EndModal, Close, DestroyWindow, FireCloseEvent, CloseIfOpen and QueryClose are
// virtual operations of ZControl whose base forms are the Base* functions here;
// the ZTopLevel functions of the same names call the virtual operation.
#pragma once

#include <cstdint>

#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/geometry.h"

class ZControl;

namespace zmodal {
constexpr int32_t kNone = 0, kOk = 1, kCancel = 2, kYes = 3, kNo = 4;
}

// Writes a window's state file; the state-file code registers it.
class ZWindowStateSaver {
 public:
  virtual ~ZWindowStateSaver() = default;
  virtual void SaveStateFile(ZControl* window) = 0;
  // Hands the window's state file to its LoadState; true when nothing was loaded.
  virtual bool LoadStateFile(ZControl* window) { (void)window; return true; }
};
extern ZSlot<ZWindowStateSaver> g_windowStateSaverSlot;

namespace ZTopLevel {
// Turns c into a window (owner: ownerControl's native window, placeholder excluded);
// the size is in style units.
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
// The base forms of the virtual operations, for controls that add to them.
void BaseShow(ZControl* c);
int32_t BaseShowModal(ZControl* c);
void BaseEndModal(ZControl* c, int32_t result);
void BaseClose(ZControl* c);
void BaseDestroyWindow(ZControl* c);
void BaseFireCloseEvent(ZControl* c);
void BaseCloseIfOpen(ZControl* c);
bool BaseQueryClose(ZControl* c);
}  // namespace ZTopLevel

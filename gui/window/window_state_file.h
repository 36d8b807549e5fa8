// The window part of the state files: the file name from the window id, the stored
// position, size (divided by the scale) and maximized mark, and the rectangle a
// window gets back from them, kept on the screens.
//
//   ZDataItem root("ControlState");
//   SaveWindowPlacement(root, {x, y}, {w, h}, 1.5, true, true, false);
//   ZRect r;
//   if (RestoreWindowRect(root, current, 1.5, false, ws, r)) ws.SetWindowRect(win, r);
#pragma once

#include "core/string.h"
#include "graphics/core/geometry.h"
#include "gui/window/top_level_window.h"

class ZDataItem;
class ZNativeWindowSystemCore;
class ZControl;

// "Window_{id}.winstate" with the id in a safe form: characters other than letters,
// digits, '-' and '_' become '_', so the name never leaves its folder.
ZString StateFileName(const ZString& windowId);
// Two integers as "{0},{1}", or with ';' between them; missing fields are 0.
ZPoint ScanStatePair(const ZString& text);
void SaveWindowPlacement(ZDataItem& item, ZPoint position, ZPoint size, double scale, bool savePos, bool saveSize,
                         bool maximized);
// True when the item holds a maximized mark.
bool StateSaysMaximized(const ZDataItem& item);
// The rectangle from "WindowPos" and "WindowSize" (the current one for what is
// missing); false when the item has neither. A rectangle on no screen, or any
// rectangle of an anchoredTopLeft window, is moved into the work area at its
// position and limited to its size.
bool RestoreWindowRect(const ZDataItem& item, const ZRect& current, double scale, bool anchoredTopLeft,
                       ZNativeWindowSystemCore& ws, ZRect& out);

// The windows' state files in the user data folder of a module (by its data-folder
// name; without one, the program's module's): written when a window is destroyed,
// read on its first layout. The program puts one in g_windowStateSaverSlot.
class ZWindowStateFiles : public ZWindowStateSaver {
 public:
  ZWindowStateFiles() = default;
  explicit ZWindowStateFiles(const ZString& dataFolderName) : folder_(dataFolderName) {}
  ZString GetStateFilePath(ZControl* window) const;
  // 0 saved; 1 when it failed (the window closes all the same).
  int32_t Save(ZControl* window);
  void SaveStateFile(ZControl* window) override { Save(window); }
  bool LoadStateFile(ZControl* window) override;

 private:
  ZString folder_;
};

// At start-up: the program's module's state files in g_windowStateSaverSlot.
void RegisterWindowStateFiles();

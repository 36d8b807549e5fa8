// ManagerButton: a push button of the manager's pages that also takes files dropped
// on it. The files go to filesEvent at once (argument record: 0, the button, 0, the
// ZStringArray*), while the drop is handled; its click is the ordinary button click.
//
//   auto* button = new ManagerButton(row, ZString("InstallManually"));
//   button->SetContent(caption);
//   button->filesEvent.Connect(&owner, &Owner::OnFilesDropped);
//
// Pitfalls:
//  - Files reach the button only when its window takes input and the drop lands on
//    the button (or a child of it without a taker of its own).
//  - The button marks itself and its ancestors as file takers when it is built; a
//    button moved into another window later must be marked there again.
#pragma once

#include "core/string.h"
#include "gui/controls/button.h"
#include "gui/window/drag_drop.h"

class ManagerButton : public ZControlAcceptFilesT<ZButton> {
 public:
  // Starts with an empty content and the default options.
  ManagerButton(ZControl* parent, const ZString& id);
};

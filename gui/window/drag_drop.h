// ZControlAcceptFilesT: a control that takes dropped files and hands them to its
// files event at once (argument record: 0, the control, 0, the ZStringArray*).
//
//   auto* list = new ZControlAcceptFilesT<ZControl>(parent, "list");
//   list->acceptsFiles = true;
//   list->filesEvent.Connect(...);   // value2 points at the dropped names
#pragma once

#include "gui/window/control.h"

namespace kv::gui_internal {
// The files event of an accepting control; false when the list is empty or the
// control takes no input.
bool RunFilesEvent(ZControl* control, ZEvent<ZEventArgs32>& filesEvent, const ZStringArray& files);
}  // namespace kv::gui_internal

template <class Base>
class ZControlAcceptFilesT : public Base {
 public:
  using Base::Base;
  ZEvent<ZEventArgs32> filesEvent;
  bool AcceptFiles(const ZStringArray& files) override {
    return kv::gui_internal::RunFilesEvent(this, filesEvent, files);
  }
};

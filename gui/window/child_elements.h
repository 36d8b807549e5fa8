// The children a definition node names, which the element factory above the control
// base makes (ZControl::ReadAttributes hands them on). The factory fills the slot
// whenever it is used: its registry's building and every supply of creators.
#pragma once

#include "core/slot.h"

class ZControl;
class ZDataItem;

class ZChildElements {
 public:
  virtual ~ZChildElements() = default;
  // Creates the controls, layouts and values the node's sub-items name on parent.
  virtual void CreateChildren(ZControl* parent, ZDataItem& node) = 0;
};

extern ZSlot<ZChildElements> g_childElementsSlot;

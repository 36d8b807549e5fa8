// ZSerializer: the context of a preset read or write over the data tree, the flags
// (bit 0 writing, see kSerializeWrite) and the item that holds the settings.
//
//   ZSerializer s{kSerializeWrite, preset};
//   ZSerializer zoom = s.Sub(ZString("Zoom"));   // made when missing, either way
#pragma once

#include <cstdint>

#include "core/string.h"
#include "data/data_item.h"
#include "envelope/envelope.h"

struct ZSerializer {
  uint8_t flags;
  ZDataItem& item;

  bool Writing() const { return (flags & kSerializeWrite) != 0; }
  // The subitem of that name (appended empty when missing) with the two low flags.
  ZSerializer Sub(const ZString& name) const { return ZSerializer{uint8_t(flags & 3), *item.GetOrAddSubItem(name)}; }
};

// What the content controls and the tab set put into the control map
// (gui/window/control_map.h).
#include "gui/controls/content_control.h"
#include "gui/controls/tab_set.h"

ZString ZContentControl::MapText() const {
  if (!content_.IsEmpty()) return content_.GetText();
  return ZControl::MapText();
}

void ZTabSet::MapParts(std::vector<std::pair<ZString, ZRect>>& parts) {
  const ZRect strip = StripRect();
  for (int32_t p = 0; p < Count(); ++p) {
    ZTabSetTab* tab = TabAt(p);
    if (!tab || tab->caption.IsEmpty()) continue;
    // Only the part inside the strip takes a click.
    ZRect r = GetTabRect(p);
    r = {std::max(r.left, strip.left), std::max(r.top, strip.top), std::min(r.right, strip.right),
         std::min(r.bottom, strip.bottom)};
    if (!r.IsEmpty()) parts.emplace_back(tab->caption.GetText(), r);
  }
}

#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "core/string.h"

class ZControl;

namespace kv::gui_internal {

// A question box with up to three buttons (the default one green, the others red);
// the index of the button pressed, -1 when the box closed without one.
int32_t AskButtons(ZControl* parent, const ZContentRef& message, const ZString& title, const ZContentRef* buttons,
                   int32_t count, int32_t defaultIndex);

}  // namespace kv::gui_internal

// ZPresetable: how a preset manager talks to its owner (a control, a graph layer,
// an editor, the signal generator). Owners override SavePreset and LoadPreset to
// write and read their settings; the base SavePreset asks for a name.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "core/string.h"
#include "data/data_item.h"

class ZPresetable {
 public:
  virtual ~ZPresetable() = default;
  // False: display names are read from the packed preset.
  virtual bool NeedsUnpackedPreset() { return false; }
  // The preset's "name" as a text content ("Unnamed preset" when empty); false
  // without a "name", the content left as it was.
  virtual bool GetPresetName(ZDataItem& preset, ZContentRef& content);
  // Quick: returns true at once. Otherwise asks for the name and information
  // (proposing name, else "Preset " and index + 1) until a name is typed or the
  // user cancels (false). Overrides call this first, then write their settings.
  virtual bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                          const ZString& name);
  // parentControl is the window that asks, for the owner's dialogs.
  virtual bool LoadPreset(ZDataItem& preset, void* parentControl);
  virtual void Randomize() {}
};

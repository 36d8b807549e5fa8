/*
 * Gives an owner's default behaviour towards its preset manager: it turns the stored name into
 * text content, asks for a name and information before a save, and refuses every load.
 */
#include "presets/presetable.h"

#include "app/questions.h"
#include "core/number_text.h"
#include "presets/presets_file.h"

using namespace presets_keys;

bool ZPresetable::GetPresetName(ZDataItem& preset, ZContentRef& content) {
  const ZVariant* name = preset.FindAttribute(kName);
  if (name == nullptr) return false;
  ZString text = name->AsString();
  if (text.IsEmpty()) text = ZString("Unnamed preset");
  ZContentRef::FromText(content, text, 24);
  return true;
}

bool ZPresetable::SavePreset(ZDataItem& preset, int32_t index, void*, bool quick, const ZString& name) {
  if (quick) return true;
  ZString proposed = name;
  if (proposed.IsEmpty()) {
    proposed = ZString("Preset ");
    // Widened before adding, so the largest index cannot overflow; index 0 proposes "Preset 1".
    proposed.Append(IntToString(static_cast<int64_t>(index) + 1));
  }
  ZString info = preset.GetAttributeText(kInfo, ZString());
  do {
    if (!Questions().EditTextWithInfo(ZString("Enter the name of the new preset"), proposed,
                                      ZString("Information"), info))
      return false;
  } while (proposed.IsEmpty());
  // Reached only after a confirmed, non-empty name, so cancelling leaves the preset unchanged.
  preset.SetAttribute(kName, ZVariant(proposed));
  preset.SetAttribute(kInfo, ZVariant(info));
  return true;
}

bool ZPresetable::LoadPreset(ZDataItem&, void*) {
  return false;
}

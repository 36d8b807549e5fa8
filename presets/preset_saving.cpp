// Putting the owner's settings into the tree: overwriting the current preset,
// creating one by name or folder path, and adding one after asking for its name.
#include "core/exception.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"

using namespace presets_keys;

// The first ASCII letter or digit after the opening character decides: a small letter keeps the
// rest as typed, a digit or capital turns every later capital small. "BASS 01" becomes "Bass 01",
// while "bass Line" becomes "Bass Line".
ZString CapitalizePresetName(ZString text) {
  text.TrimLeft();
  text.TrimRight();
  if (text.IsEmpty()) return text;
  std::u16string chars = text.ToU16();
  if (chars[0] >= u'a' && chars[0] <= u'z') chars[0] = static_cast<char16_t>(chars[0] - 32);
  for (size_t i = 1; i < chars.size(); ++i) {
    const char16_t c = chars[i];
    const bool digit = c >= u'0' && c <= u'9';
    const bool upper = c >= u'A' && c <= u'Z';
    const bool lower = c >= u'a' && c <= u'z';
    if (lower) return ZString::FromUtf16(chars);  // already mixed case: kept
    if (digit || upper) break;
  }
  for (size_t i = 1; i < chars.size(); ++i)
    if (chars[i] >= u'A' && chars[i] <= u'Z') chars[i] = static_cast<char16_t>(chars[i] + 32);
  return ZString::FromUtf16(chars);
}

bool ZPresetManager::SaveCurrentPreset(void* parentControl, bool normaliseName) {
  if (!IsBound()) return false;
  LoadPresetTree();
  ZPresetList list;
  CollectPresetItems(tree_, list, false);
  if (list.empty()) return false;
  // The position is valid only for the list just collected, so the current preset is looked up by
  // key after the reload.
  const int32_t found = FindPresetByKey(tree_, list, current_.key);
  if (found < 0) ZException::Throw(ZString("No preset is selected."));
  ZDataItem& preset = *list[static_cast<size_t>(found)];
  preset.RemoveAllSubItems();
  preset.Value().Clear();
  // Left in place, this mark would make PackBelow skip the preset and UnpackPresetItem read its
  // value as packed data.
  preset.RemoveAttribute(kCompressed);
  if (owner_ != nullptr)
    owner_->SavePreset(preset, static_cast<int32_t>(list.size()), parentControl, true, ZString());
  if (normaliseName) {
    if (const ZVariant* name = preset.FindAttribute(kName))
      preset.SetAttribute(kName, ZVariant(CapitalizePresetName(name->AsString())));
  }
  WritePresetTree();
  return true;
}

// Each '/' ends one folder name: "Bass/Deep/Sub" finds or adds Bass, then Deep inside it, and
// creates the preset "Sub" there. Without splitPath the whole text is the name and the preset goes
// to the top level.
ZString ZPresetManager::CreatePreset(void* parentControl, const ZString& name, bool splitPath, bool save) {
  if (!IsBound()) return name;
  LoadPresetTree();
  ZDataItem* folder = &tree_;
  ZString last = name;
  if (splitPath) {
    if (name.IsEmpty()) ZException::Throw(ZString("Cannot create a preset without any name."));
    int32_t start = 0;
    for (int32_t i = 0; i < name.Length(); ++i) {
      if (name[i] != u'/') continue;
      ZString piece = name.Mid(start, i - start);
      ZDataItem* next = FindPresetDirectory(*folder, piece);
      if (next == nullptr) {
        next = folder->AddSubItem(kDirectory);
        next->SetAttribute(kDirectoryName, ZVariant(piece));
      }
      folder = next;
      start = i + 1;
    }
    last = name.Mid(start, name.Length() - start);
  }
  ZDataItem* preset = folder->AddSubItem(kPreset);
  const bool saved = owner_ != nullptr && owner_->SavePreset(*preset, 0, parentControl, true, last);
  if (!saved) {
    folder->DeleteSubItem(preset);
    return last;
  }
  // Set after SavePreset, so the requested name replaces one the owner may have written.
  preset->SetAttribute(kName, ZVariant(last));
  if (save) WritePresetTree();
  return last;
}

void ZPresetManager::AddPresetWithPrompt(void* parentControl, const ZString& defaultName) {
  if (!IsBound()) return;
  LoadPresetTree();
  // SavePreset writes into an item, so one is added before the question and taken out again when
  // the save is refused. Setting the name is left to SavePreset, which is called with quick false.
  ZDataItem* preset = tree_.AddSubItem(kPreset);
  const bool saved = owner_ != nullptr && owner_->SavePreset(*preset, 0, parentControl, false, defaultName);
  if (!saved) {
    tree_.DeleteSubItem(preset);
    return;
  }
  WritePresetTree();
}

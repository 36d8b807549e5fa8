// The presets file: a data tree of "preset" items sorted into "Directory" items
// (each with a "Name"), stored with every preset packed: the whole unpacked item
// as ZBX inside a Zstandard-compressed buffer, with "name", "info", "Favourite"
// and "ExchangeIndex" kept outside so lists can show it without unpacking.
//
//   if (PackPresetTree(tree) > 0) SaveToFile(tree, path, false);
//   ZDataItem applied; UnpackPresetItem(*packed, applied); CopySharedAttributes(*packed, applied);
//
// Pitfalls:
//  - A preset without "name" that still holds settings stops packing (returns 0,
//    presets packed before it stay packed in memory).
//  - Special folders ("Randomizer", "ONLINE EXCHANGE"...) are matched with accents
//    ignored and letter case respected.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "data/data_item.h"

namespace presets_keys {
inline const ZString kPreset("preset");
inline const ZString kDirectory("Directory");
inline const ZHashedKey kDirectoryName = ZHashedKey::FromLiteral("Name");
inline const ZHashedKey kName = ZHashedKey::FromLiteral("name");
inline const ZHashedKey kInfo = ZHashedKey::FromLiteral("info");
inline const ZHashedKey kCompressed = ZHashedKey::FromLiteral("compressed");
inline const ZHashedKey kFavourite = ZHashedKey::FromLiteral("Favourite");
inline const ZHashedKey kExchangeIndex = ZHashedKey::FromLiteral("ExchangeIndex");
inline const ZString kRandomizer("Randomizer");
inline const ZString kRandomizerMulti("Randomizer Multi");
inline const ZString kOnlineExchange("ONLINE EXCHANGE");
}  // namespace presets_keys

// Bit 0 of a root item's flags: the tree is a presets tree (owners' serialisers test it).
constexpr uint8_t kPresetTreeFlag = 1;

// Whole texts equal with accents folded, letter case significant.
bool SamePresetText(const ZString& a, const ZString& b);
bool IsPresetItem(const ZDataItem& item);
bool IsDirectoryItem(const ZDataItem& item);
// The first direct "Directory" sub-item whose "Name" is name (accents ignored, case kept).
ZDataItem* FindPresetDirectory(const ZDataItem& parent, const ZString& name);

// Flattens "ONLINE EXCHANGE" and packs every unpacked preset; returns the changes.
int32_t PackPresetTree(ZDataItem& tree);
// The preset's unpacked content into out (a copy when it is not packed).
void UnpackPresetItem(const ZDataItem& preset, ZDataItem& out);
// "SharedAttribute0".."SharedAttribute99" of the preset, else of its parent, up to
// the first number found on neither; a number the target already holds (the
// packed preset's own value) is kept.
void CopySharedAttributes(const ZDataItem& preset, ZDataItem& target);

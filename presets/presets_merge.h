// Merging two presets trees (folders of "Directory" items with a "Name", presets
// as "preset" items) so that presets that arrive with new software never destroy
// the user's own; plus the installer's two fix-ups and the name normalisation that
// every file merge applies first. Trees in memory only: callers read and write.
//
//   NormalizePresetNames(user); NormalizePresetNames(package);
//   int32_t n = MergePresetTrees(user, package, 0, PresetMergeMode::kReplaceExisting, false, false);
//
// Pitfalls:
//  - Keys ignore the case of A to Z, and the key maps are built from the target
//    before the source is visited: two source presets of one key are both added.
//  - A nameless preset with children cannot be keyed: "Cannot merge presets without
//    names." stops the merge where it stands, with what was merged before kept.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "data/data_item.h"

enum class PresetMergeMode : int32_t { kAddMissing = 0, kReplaceExisting = 1, kAppendAll = 2 };

// The preset's "name" text, else its content key.
ZString GetPresetMergeKey(const ZDataItem& preset);
// The packed value's text, else "key=value;" over the attributes but "ExchangeIndex".
ZString GetPresetContentKey(const ZDataItem& preset);

// Merges the source's children into the target level by level; returns the presets
// added or replaced. exchangeIndex < 0 marks nothing; contentKeys applies to the
// top level only.
int32_t MergePresetTrees(ZDataItem& target, ZDataItem& source, int32_t exchangeIndex, PresetMergeMode mode,
                         bool categorise, bool contentKeys);

// Sets "ExchangeIndex" (text) on the presets below item; returns how many.
int32_t SetExchangeIndexRecursive(ZDataItem& item, bool overwrite, const ZString& indexText);
ZString MapDirectoryToCategory(const ZString& name);
void CollapseBlanks(ZString& text);
void NormalizePresetNames(ZDataItem& tree);

// Drops top-level presets whose name starts with prefix and that the directory of
// that name holds too. True when the tree changed.
bool MergePresetDirectoryInto(ZDataItem& tree, const ZString& prefix, const ZString& directoryName);
// Removes top-level directories named exactly one of names. True when any went.
bool RemovePresetDirectories(ZDataItem& tree, const ZStringArray& names);

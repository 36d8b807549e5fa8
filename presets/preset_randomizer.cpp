// New settings built out of the owner's presets: one preset drawn (by weight when
// the presets carry weights), further ones merged into it at random. Preset authors
// steer it with the folders "Randomizer" (single mode) and "Randomizer Multi".
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "core/random.h"
#include "data/xml_entities.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"

using namespace presets_keys;

namespace {

const ZHashedKey kAllowPostProcessing = ZHashedKey::FromLiteral("AllowPostProcessing");
const ZHashedKey kMerge = ZHashedKey::FromLiteral("Merge");
const ZHashedKey kIterations = ZHashedKey::FromLiteral("Iterations");
const ZHashedKey kEdit = ZHashedKey::FromLiteral("Edit");
const ZString kActivePreset("ActivePreset");

// A folder's key, or a preset's: a packed preset keeps its settings' keys inside.
const ZVariant* FindKey(const ZDataItem& item, const ZHashedKey& key, ZDataItem& unpacked) {
  if (const ZVariant* v = item.FindAttribute(key)) return v;
  if (item.FindAttribute(kCompressed) == nullptr) return nullptr;
  UnpackPresetItem(item, unpacked);
  return unpacked.FindAttribute(key);
}

int32_t IntAttribute(const ZDataItem& item, const ZHashedKey& key, int32_t absent) {
  ZDataItem unpacked;
  const ZVariant* v = FindKey(item, key, unpacked);
  return v ? v->AsInt() : absent;
}

bool HasKey(const ZDataItem& item, const ZHashedKey& key) {
  ZDataItem unpacked;
  return FindKey(item, key, unpacked) != nullptr;
}

// The index a draw picks among items by their weights (100 where absent): the first
// whose running subtraction reaches 0 or below; -1 when the walk ends first.
int32_t DrawByWeight(const std::vector<ZDataItem*>& items, const ZHashedKey& key) {
  int64_t sum = 0;
  for (const ZDataItem* item : items) sum += IntAttribute(*item, key, 100);
  int64_t r = sum > 0 ? int64_t(zrandom::Next32() % uint64_t(sum)) : 0;
  for (size_t i = 0; i < items.size(); ++i) {
    r -= IntAttribute(*items[i], key, 100);
    if (r <= 0) return int32_t(i);
  }
  return -1;
}

// How many presets are merged into the first when the folder does not say.
int32_t DefaultIterations(int32_t left, bool multi) {
  if (multi) return std::max(std::min(left / 2, 8), std::min(left, 3));
  const int32_t n = left > 0 ? int32_t(std::pow(double(left), 0.4)) : 0;
  return std::clamp(n, 1, 7);
}

}  // namespace

int32_t ZPresetManager::BuildRandomSetting() {
  if (!IsBound()) return 0;
  LoadPresetTree();
  ZString probabilityText("Probability");
  probabilityText.Append(probabilitySuffix);
  const ZHashedKey probability(probabilityText);

  ZDataItem* randomizer = FindPresetDirectory(tree_, kRandomizer);
  bool multi = false;
  if (randomizer == nullptr || (zrandom::Next32() & 1) != 0) {
    if (ZDataItem* several = FindPresetDirectory(tree_, kRandomizerMulti)) {
      randomizer = several;
      multi = true;
    }
  }

  ZDataItem* source = &tree_;
  bool postProcessing = true;
  if (randomizer != nullptr) {
    source = randomizer;
    std::vector<ZDataItem*> folders;
    for (ZDataItem* c = randomizer->FirstSubItem(); c != nullptr; c = c->Next())
      if (IsDirectoryItem(*c)) folders.push_back(c);
    if (!folders.empty()) {
      const int32_t chosen = DrawByWeight(folders, probability);
      if (chosen >= 0) {
        source = folders[size_t(chosen)];
        postProcessing = IntAttribute(*source, kAllowPostProcessing, 1) != 0;
      }
    }
  }

  ZPresetList list;
  CollectPresetItems(*source, list, false);
  const int32_t collected = static_cast<int32_t>(list.size());
  bool loaded = true;
  if (collected >= 2) {
    size_t first = 0;
    if (HasKey(*list[0], probability)) {
      const int32_t drawn = DrawByWeight(list, probability);
      first = drawn >= 0 ? size_t(drawn) : list.size() - 1;
    } else {
      first = zrandom::Next32() % list.size();
    }
    ZDataItem result;
    UnpackPresetItem(*list[first], result);
    list.erase(list.begin() + std::ptrdiff_t(first));

    if (IntAttribute(*source, kMerge, 1) != 0) {
      const int32_t left = static_cast<int32_t>(list.size());
      const int32_t iterations = source->FindAttribute(kIterations) != nullptr
                                     ? IntAttribute(*source, kIterations, 0)
                                     : DefaultIterations(left, multi);
      for (int32_t i = 0; i < iterations && !list.empty(); ++i) {
        const size_t at = zrandom::Next32() % list.size();
        ZDataItem* merged = list[at];
        list.erase(list.begin() + std::ptrdiff_t(at));
        ZDataItem temporary;
        UnpackPresetItem(*merged, temporary);
        ZDataItem::RandomMerge(result, temporary, true);
        CopySharedAttributes(*merged, result);
      }
    }
    CopySharedAttributes(*source, result);
    ZVariant one;
    one.SetInt8(1);
    result.GetOrAddSubItem(kActivePreset)->SetAttribute(kEdit, one);

    result.flags |= 3;
    try {
      loaded = owner_ != nullptr && owner_->LoadPreset(result, boundControl_);
    } catch (const ZException& e) {
      // A throwing owner loaded nothing that can be relied on.
      loaded = false;
      Questions().Show(ZQuestions::Notice::kError, EscapeMarkup(e.message), ZString());
    }
    result.flags &= static_cast<uint8_t>(~2);
  }

  current_ = CurrentPreset();
  UpdatePresetButton();
  if (postProcessing && owner_ != nullptr) owner_->Randomize();
  if (changed) changed(*this);
  if (!loaded) return 0;
  if (presetLoaded) presetLoaded(boundControl_);
  if (view_) view_->LayOutBoundControl();
  return multi ? collected * collected : collected;
}

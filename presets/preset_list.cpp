// The presets as one list, their keys, applying them and moving through them.
#include <algorithm>

#include "core/exception.h"
#include "core/number_text.h"
#include "core/random.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"

using namespace presets_keys;

// While this is off, CollectPresetItems leaves out two top-level folders. Switching it changes the
// positions in the list, and with them the keys of presets that have no name.
std::atomic<bool> g_secretFeatures{false};

namespace {

ZString DirectoryNameText(const ZDataItem& directory) {
  return directory.GetAttributeText(kDirectoryName, ZString());
}

// Compares addresses, not contents, so the item must come from the same tree that the list was
// collected from. Gives -1 when it isn't listed.
int32_t IndexIn(const ZPresetList& list, const ZDataItem* item) {
  auto at = std::find(list.begin(), list.end(), item);
  return at == list.end() ? -1 : static_cast<int32_t>(at - list.begin());
}

}  // namespace

// Lists a level's own presets in tree order, then goes through its folders by name. A tree of Pads
// with Warm, then Mine, then Bass with Sub gives Mine, Sub, Warm. The list holds pointers into the
// tree and is valid only while those items exist.
void CollectPresetItems(const ZDataItem& item, ZPresetList& list, bool topLevel) {
  const ZDataItem* skipA = nullptr;
  const ZDataItem* skipB = nullptr;
  // Only the top level is filtered; a deeper folder with one of these names is listed. A pointer
  // left null excludes nothing.
  if (topLevel && !g_secretFeatures.load(std::memory_order_relaxed)) {
    skipA = FindPresetDirectory(item, kRandomizer);
    skipB = FindPresetDirectory(item, kRandomizerMulti);
  }
  std::vector<ZDataItem*> folders;
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsPresetItem(*c))
      list.push_back(c);
    else if (IsDirectoryItem(*c) && c != skipA && c != skipB)
      folders.push_back(c);
  }
  // The stable sort keeps folders in tree order when their names differ only by case.
  std::stable_sort(folders.begin(), folders.end(), [](const ZDataItem* a, const ZDataItem* b) {
    return DirectoryNameText(*a).CompareRangeNoCase(0, DirectoryNameText(*b), 0) < 0;
  });
  for (ZDataItem* f : folders) CollectPresetItems(*f, list, false);
}

// A preset Warm in the folder Pads gets the key "Pads~Warm"; the root's name is left out. A preset
// without a name gets "~" and its position, such as "~3", so that key holds only for this list.
ZString MakePresetKey(const ZDataItem& preset, const ZPresetList& list) {
  if (const ZVariant* name = preset.FindAttribute(kName)) {
    ZString key = name->AsString();
    for (const ZDataItem* a = preset.Parent(); a != nullptr && a->Parent() != nullptr; a = a->Parent()) {
      ZString front = DirectoryNameText(*a);
      front.Append("~").Append(key);
      key = front;
    }
    return key;
  }
  ZString key("~");
  return key.Append(IntToString(IndexIn(list, &preset)));
}

// Reads back what MakePresetKey writes and returns a position in the list, or -1.
int32_t FindPresetByKey(const ZDataItem& tree, const ZPresetList& list, const ZString& key) {
  if (key.IsEmpty()) return -1;
  if (key[0] == u'~') {
    int32_t i = 1;
    const bool negative = i < key.Length() && key[i] == u'-';
    if (negative) ++i;
    int64_t value = 0;
    for (; i < key.Length() && key[i] >= u'0' && key[i] <= u'9'; ++i) {
      value = value * 10 + (key[i] - u'0');
      // Checked after each digit, so a long number is refused before the 64-bit value can
      // overflow.
      if (value > 0x7fffffff) return -1;
    }
    if (negative) value = -value;
    return value >= 0 && value < static_cast<int64_t>(list.size()) ? static_cast<int32_t>(value) : -1;
  }
  std::vector<ZString> pieces;
  int32_t start = 0;
  // Runs one step past the end so that the last piece is stored too: "Pads~Warm" gives "Pads" and
  // "Warm".
  for (int32_t i = 0; i <= key.Length(); ++i) {
    if (i == key.Length() || key[i] == u'~') {
      pieces.push_back(key.Mid(start, i - start));
      start = i + 1;
    }
  }
  const ZDataItem* folder = &tree;
  for (size_t p = 0; p + 1 < pieces.size(); ++p) {
    folder = FindPresetDirectory(*folder, pieces[p]);
    if (folder == nullptr) return -1;
  }
  for (ZDataItem* c = folder->FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsPresetItem(*c)) continue;
    const ZVariant* name = c->FindAttribute(kName);
    // The first match in the folder wins. If its folder is left out of the list, the result is -1
    // although the preset exists.
    if (name != nullptr && SamePresetText(name->AsString(), pieces.back())) return IndexIn(list, c);
  }
  return -1;
}

bool ZPresetManager::ApplyPresetItem(ZDataItem& preset, void* parentControl) {
  if (!IsBound()) return false;
  // Declared outside the branch because applied may point to it until loading is done.
  ZDataItem unpacked;
  ZDataItem* applied = &preset;
  if (preset.FindAttribute(kCompressed) != nullptr) {
    UnpackPresetItem(preset, unpacked);
    CopySharedAttributes(preset, unpacked);
    applied = &unpacked;
  }
  ZDataItem* root = applied;
  while (root->Parent() != nullptr) root = root->Parent();
  // The flag marks the tree only during LoadPreset. A ZException from the owner counts as not
  // loaded, so the flag is cleared after it as well.
  root->flags |= kPresetTreeFlag;
  bool loaded = false;
  try {
    loaded = owner_ != nullptr && owner_->LoadPreset(*applied, parentControl);
  } catch (const ZException&) {
    loaded = false;
  }
  root->flags &= static_cast<uint8_t>(~kPresetTreeFlag);
  if (!loaded) return false;
  if (presetLoaded) presetLoaded(boundControl_);
  // A preset may change what the bound control shows, and so the room it needs.
  if (boundControl_ && view_) view_->LayOutBoundControl();
  return true;
}

void ZPresetManager::MakeCurrent(ZDataItem& preset, const ZPresetList& list) {
  current_.key = MakePresetKey(preset, list);
  current_.name = preset.GetAttributeText(kName, ZString());
  UpdatePresetButton();
}

// The tree is loaded before the list is collected, since the list points into it. The result of
// applying is not used: the chosen preset becomes current even if it fails to load, so the next
// step moves past it.
bool ZPresetManager::StepPreset(void* parentControl, int32_t step) {
  if (!IsBound()) return false;
  LoadPresetTree();
  ZPresetList list;
  CollectPresetItems(tree_, list, true);
  if (list.empty()) return false;
  const int64_t count = static_cast<int64_t>(list.size());
  const int32_t c = FindPresetByKey(tree_, list, current_.key);
  int64_t s = step;
  // Without a current preset, step 1 gives 0, the first one. Step -1 stays -1 and leads to the
  // last; adding c would give the one before it.
  if (!(s < 0 && c == -1)) s += c;
  // Makes the value positive for the remainder: with 5 presets, -1 becomes 499, and 499 % 5 is 4.
  // Steps back beyond 100 rounds end at the first preset.
  if (s < 0) s = std::max<int64_t>(s + 100 * count, 0);
  ZDataItem& chosen = *list[static_cast<size_t>(s % count)];
  ApplyPresetItem(chosen, parentControl);
  MakeCurrent(chosen, list);
  return true;
}

bool ZPresetManager::LoadPreset(void* parentControl) {
  if (!IsBound()) return false;
  LoadPresetTree();
  ZPresetList list;
  CollectPresetItems(tree_, list, true);
  if (list.empty()) return false;
  size_t drawn = 0;
  // Draws up to ten times to avoid the current preset. The limit ends the loop when the list has
  // only that one, which is then applied again.
  for (int draws = 0; draws < 10; ++draws) {
    drawn = zrandom::Next32() % list.size();
    if (!MakePresetKey(*list[drawn], list).EqualsNoCase(current_.key)) break;
  }
  ApplyPresetItem(*list[drawn], parentControl);
  MakeCurrent(*list[drawn], list);
  if (randomized) randomized(*this);
  return true;
}

// Counts only presets directly under the root and passes over folders, so the index is not a
// position in the collected list. An index out of range throws.
ZDataItem* ZPresetManager::FindTopLevelPreset(int32_t index) {
  LoadPresetTree();
  int32_t at = 0;
  for (ZDataItem* c = tree_.FirstSubItem(); c != nullptr; c = c->Next())
    if (IsPresetItem(*c) && at++ == index) return c;
  ZException::Throw(ZString("Preset hasn't been found."));
}

void ZPresetManager::GetPresetItem(int32_t index, ZDataItem& out) {
  ZDataItem* preset = FindTopLevelPreset(index);
  UnpackPresetItem(*preset, out);
  // Done after unpacking, so the shared attributes are put onto the finished item.
  if (preset->FindAttribute(kCompressed) != nullptr) CopySharedAttributes(*preset, out);
}

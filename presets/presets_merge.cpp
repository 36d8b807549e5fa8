/*
 * Combines one preset tree with another and tidies the result. MergePresetTrees matches presets by
 * key and folders by name, goes down into folders both trees have and copies the rest, so the
 * source keeps its items, though its folders may be renamed. Presets are identified by name, or by
 * content when they have none or the caller asks for it. The other tree functions work on one tree
 * in place: they stamp exchange indexes, clean names, drop presets that a folder already holds and
 * remove folders.
 */
#include "presets/presets_merge.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/exception.h"
#include "core/number_text.h"
#include "data/variant.h"
#include "presets/presets_file.h"

using namespace presets_keys;

namespace kv::presets_internal {

// Key maps ignore the case of A to Z only; the first item of a key is kept.
std::u16string FoldedKey(const ZString& key) {
  std::u16string out = key.ToU16();
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

using KeyMap = std::unordered_map<std::u16string, ZDataItem*>;

}  // namespace kv::presets_internal

using namespace kv::presets_internal;

namespace {

ZString PresetKey(const ZDataItem& preset, bool contentKeys) {
  return contentKeys ? GetPresetContentKey(preset) : GetPresetMergeKey(preset);
}

ZString DirectoryName(const ZDataItem& directory) {
  return directory.GetRequiredAttribute(kDirectoryName).AsString();
}

ZDataItem* AppendCopy(ZDataItem& parent, const ZDataItem& item) {
  ZDataItem* copy = parent.AddSubItem(item.Name());
  copy->Assign(item);
  return copy;
}

void MarkExchange(ZDataItem& preset, int32_t exchangeIndex) {
  if (exchangeIndex >= 0) preset.SetAttribute(kExchangeIndex, ZVariant(exchangeIndex));
}

}  // namespace

ZString GetPresetMergeKey(const ZDataItem& preset) {
  if (const ZVariant* name = preset.FindAttribute(kName)) return name->AsString();
  return GetPresetContentKey(preset);
}

ZString GetPresetContentKey(const ZDataItem& preset) {
  // Sub-items are not part of the key, so a preset that has them is rejected rather than matched
  // on its attributes alone.
  if (preset.SubItemCount() > 0) ZException::Throw("Cannot merge presets without names.");
  const ZVariant* compressed = preset.FindAttribute(kCompressed);
  if (!preset.Value().IsEmpty() && compressed != nullptr && compressed->AsInt() != 0)
    return preset.Value().AsString();
  ZString key;
  for (ZAttributeNode* a = preset.Attributes().First(); a != nullptr; a = a->next) {
    const ZString& k = a->key.text;
    // Left out so that a preset marked by an earlier merge still equals its unmarked twin:
    // attributes value=3 and ExchangeIndex=5 give "value=3;".
    if (k.Length() == kExchangeIndex.text.Length() && k.CompareRangeNoCase(0, kExchangeIndex.text, 0) == 0)
      continue;
    key.Append(k).Append("=").Append(a->value.AsString()).Append(";");
  }
  return key;
}

// Returns the presets added or replaced. A match in a mode other than appending or replacing
// leaves the target preset as it is. The map is not extended while merging, so two source presets
// with the same new key are both appended. Keys are built in every mode, so a nameless preset with
// sub-items throws even when appending all.
int32_t MergePresetTrees(ZDataItem& target, ZDataItem& source, int32_t exchangeIndex, PresetMergeMode mode,
                         bool categorise, bool contentKeys) {
  int32_t count = 0;
  KeyMap presets;
  for (ZDataItem* t = target.FirstSubItem(); t != nullptr; t = t->Next())
    if (IsPresetItem(*t)) presets.emplace(FoldedKey(PresetKey(*t, contentKeys)), t);
  for (ZDataItem* s = source.FirstSubItem(); s != nullptr; s = s->Next()) {
    if (!IsPresetItem(*s)) continue;
    auto found = presets.find(FoldedKey(PresetKey(*s, contentKeys)));
    if (mode == PresetMergeMode::kAppendAll || found == presets.end()) {
      MarkExchange(*AppendCopy(target, *s), exchangeIndex);
      ++count;
    } else if (mode == PresetMergeMode::kReplaceExisting) {
      ZDataItem& t = *found->second;
      if (s->FindAttribute(kCompressed) != nullptr) {
        t.RemoveAllSubItems();
        ZVariant one;
        one.SetInt8(1);
        t.SetAttribute(kCompressed, one);
        // Only the packed settings are replaced; the name and info outside stay the target's own.
        t.Value() = s->Value();
      } else {
        t.Assign(*s);
      }
      MarkExchange(t, exchangeIndex);
      ++count;
    }
  }

  KeyMap directories;
  for (ZDataItem* t = target.FirstSubItem(); t != nullptr; t = t->Next())
    if (IsDirectoryItem(*t)) directories.emplace(FoldedKey(DirectoryName(*t)), t);
  for (ZDataItem* d = source.FirstSubItem(); d != nullptr; d = d->Next()) {
    if (!IsDirectoryItem(*d)) continue;
    ZString name = DirectoryName(*d);
    if (categorise) {
      name = MapDirectoryToCategory(name);
      // Renames the source folder itself, so the copy made below carries the category name.
      d->SetAttribute(kDirectoryName, ZVariant(name));
    }
    auto found = directories.find(FoldedKey(name));
    if (found != directories.end()) {
      // Below the top level, presets are matched by name again, whatever contentKeys was.
      count += MergePresetTrees(*found->second, *d, exchangeIndex, mode, categorise, false);
    } else {
      // A folder new to the target comes over whole; folders nested in it keep their names even
      // when categorise is set.
      ZDataItem* copy = AppendCopy(target, *d);
      if (exchangeIndex < 0)
        count += copy->CountSubItemsRecursive(kPreset);
      else
        count += SetExchangeIndexRecursive(*copy, true, IntToString(exchangeIndex));
    }
  }
  return count;
}

int32_t SetExchangeIndexRecursive(ZDataItem& item, bool overwrite, const ZString& indexText) {
  int32_t count = 0;
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsPresetItem(*c)) continue;
    if (!overwrite && c->FindAttribute(kExchangeIndex) != nullptr) continue;
    c->SetAttribute(kExchangeIndex, ZVariant(indexText));
    ++count;
  }
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next())
    if (IsDirectoryItem(*c)) count += SetExchangeIndexRecursive(*c, overwrite, indexText);
  return count;
}

ZString MapDirectoryToCategory(const ZString& name) {
  static const char* const kTable[][2] = {
      {"drum", "Drums"},     {"arp", "Arp"},       {"bass", "Bass"},         {"fx", "FX"},
      {"effect", "FX"},      {"pad", "Pad"},       {"lead", "Lead"},         {"key", "Keyboards"},
      {"organ", "Organ"},    {"bell", "Bells"},    {"perc", "Percussive"},   {"pluck", "Pluck"},
      {"syn", "Synth"},      {"brass", "Brass"},   {"gato", "Gator"},        {"seq", "Sequences"},
      {"dron", "Drones"},    {"string", "Strings"},
  };
  // The first row found in the name wins, so the order matters: "Synth Bass" meets "bass" before
  // "syn" and becomes "Bass". A category name maps to itself, so mapping twice changes nothing
  // more.
  for (const auto& row : kTable)
    if (name.FindNoCase(ZString(row[0])) >= 0) return ZString(row[1]);
  return name;
}

void CollapseBlanks(ZString& text) {
  text.TrimLeft();
  text.TrimRight();
  std::u16string out;
  const int32_t n = text.Length();
  out.reserve(static_cast<size_t>(n));
  // For "A", space, tab, "B" the space is dropped and the tab kept.
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    // Of a run of blanks and control characters only the last one stays.
    if (c <= 32 && i + 1 < n && text[i + 1] <= 32) continue;
    out.push_back(c);
  }
  if (static_cast<int32_t>(out.size()) != n) text = ZString::FromUtf16(out);
}

void NormalizePresetNames(ZDataItem& tree) {
  for (ZDataItem* c = tree.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsPresetItem(*c)) {
      if (const ZVariant* name = c->FindAttribute(kName)) {
        ZString text = name->AsString();
        CollapseBlanks(text);
        c->SetAttribute(kName, ZVariant(text));
      }
    }
    if (c->SubItemCount() > 0) NormalizePresetNames(*c);
  }
}

namespace {

void CollectDirectoryPresets(ZDataItem& item, const ZVariant& directoryName,
                             std::unordered_set<std::u16string>& keys, bool& found) {
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsDirectoryItem(*c)) {
      const ZVariant* name = c->FindAttribute(kDirectoryName);
      if (name != nullptr && name->Compare(directoryName) == 0) {
        found = true;
        for (ZDataItem* p = c->FirstSubItem(); p != nullptr; p = p->Next())
          if (IsPresetItem(*p)) keys.insert(GetPresetMergeKey(*p).ToU16());
      }
    }
    if (c->SubItemCount() > 0) CollectDirectoryPresets(*c, directoryName, keys, found);
  }
}

}  // namespace

// Nothing is copied into the folder: a top-level preset goes when its key starts with prefix and a
// folder of that name, at whatever depth, directly holds the same key. With prefix "BA " and "BA
// Deep" in the folder, the top-level "BA Deep" goes and "BA Wide" stays. False means the tree was
// not changed.
bool MergePresetDirectoryInto(ZDataItem& tree, const ZString& prefix, const ZString& directoryName) {
  std::unordered_set<std::u16string> keys;
  bool found = false;
  CollectDirectoryPresets(tree, ZVariant(directoryName), keys, found);
  if (!found) return false;
  std::vector<ZDataItem*> kept;
  bool dropped = false;
  for (ZDataItem* c = tree.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsPresetItem(*c)) continue;
    ZString key = GetPresetMergeKey(*c);
    const bool prefixed = key.Length() >= prefix.Length() && key.Mid(0, prefix.Length()) == prefix;
    if (prefixed && keys.count(key.ToU16()) > 0)
      dropped = true;
    else
      kept.push_back(c);
  }
  if (!dropped) return false;
  // The kept presets move behind the directories, in their order.
  for (ZDataItem* c : kept) tree.DeleteSubItem(c, true);
  // The kept presets are detached by now, so this removes just the dropped ones. The loop below
  // copies each detached item back and then deletes it.
  tree.RemoveSubItems(kPreset);
  for (ZDataItem* c : kept) {
    AppendCopy(tree, *c);
    c->Delete();
  }
  return true;
}

bool RemovePresetDirectories(ZDataItem& tree, const ZStringArray& names) {
  // Collected first, since deleting during the walk would lose the way to the next item. The break
  // keeps a folder from being listed, and deleted, twice when names holds a name twice.
  std::vector<ZDataItem*> marked;
  for (ZDataItem* c = tree.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsDirectoryItem(*c)) continue;
    ZString name = DirectoryName(*c);
    for (const ZString& n : names)
      if (name == n) {
        marked.push_back(c);
        break;
      }
  }
  for (ZDataItem* c : marked) tree.DeleteSubItem(c);
  return !marked.empty();
}

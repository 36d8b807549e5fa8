/*
 * Turns a preset tree into its stored form and gives single presets back in full. PackPresetTree
 * first flattens the exchange folder, then walks the tree and replaces each named, unpacked preset
 * by a packed copy of itself; the "compressed" attribute marks the result, so a second pass skips
 * it. To apply a preset, UnpackPresetItem must run before CopySharedAttributes, because the latter
 * checks which values the unpacked item already holds.
 */
#include "presets/presets_file.h"

#include "core/number_text.h"
#include "data/variant.h"
#include "data/zbx.h"
#include "io/memory_stream.h"

using namespace presets_keys;

bool SamePresetText(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoAccent(0, b, 0) == 0;
}

bool IsPresetItem(const ZDataItem& item) {
  return SameItemName(item.Name(), kPreset);
}

bool IsDirectoryItem(const ZDataItem& item) {
  return SameItemName(item.Name(), kDirectory);
}

ZDataItem* FindPresetDirectory(const ZDataItem& parent, const ZString& name) {
  for (ZDataItem* c = parent.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsDirectoryItem(*c)) continue;
    const ZVariant* n = c->FindAttribute(kDirectoryName);
    if (n != nullptr && SamePresetText(n->AsString(), name)) return c;
  }
  return nullptr;
}

namespace {

// Moves the contents of every folder inside "ONLINE EXCHANGE" up into it.
int32_t FlattenOnlineExchange(ZDataItem& tree) {
  ZDataItem* exchange = FindPresetDirectory(tree, kOnlineExchange);
  if (exchange == nullptr) return 0;
  int32_t removed = 0;
  // Each pass empties and deletes the first inner folder. Folders nested in it land directly under
  // the exchange folder and are taken by a later pass, so any depth ends flat.
  for (;;) {
    ZDataItem* inner = nullptr;
    for (ZDataItem* c = exchange->FirstSubItem(); c != nullptr; c = c->Next())
      if (IsDirectoryItem(*c)) {
        inner = c;
        break;
      }
    if (inner == nullptr) break;
    while (ZDataItem* moved = inner->FirstSubItem()) {
      // A copy keeps the pools' ownership rules simple; presets are small.
      ZDataItem* copy = exchange->AddSubItem(moved->Name());
      copy->Assign(*moved);
      inner->DeleteSubItem(moved);
    }
    exchange->DeleteSubItem(inner);
    ++removed;
  }
  // One change, however many folders were emptied.
  return removed > 0 ? 1 : 0;
}

void PackOne(ZDataItem& preset) {
  const ZString name = preset.GetAttributeText(kName, ZString());
  const ZString info = preset.GetAttributeText(kInfo, ZString());
  const bool favourite = preset.FindAttribute(kFavourite) != nullptr;
  const bool exchanged = preset.FindAttribute(kExchangeIndex) != nullptr;
  ZMemoryStream packed;
  // Written before Clear, while the item still has all its settings; the attributes set afterwards
  // are only the outside copy. An ExchangeIndex of 7 stays 7 inside, and outside a 0 just shows
  // that one exists.
  WriteZbx(preset, packed, false);
  preset.Clear();
  preset.SetAttribute(kName, ZVariant(name));
  if (!info.IsEmpty()) preset.SetAttribute(kInfo, ZVariant(info));
  ZVariant one;
  one.SetInt8(1);
  preset.SetAttribute(kCompressed, one);
  if (favourite) preset.SetAttribute(kFavourite, one);
  if (exchanged) preset.SetAttribute(kExchangeIndex, ZVariant(int32_t(0)));
  preset.SetValueBuffer(packed.Data(), packed.GetSize(), true);
}

// False when a nameless preset with settings stops the walk.
bool PackBelow(ZDataItem& item, int32_t& count) {
  ZDataItem* c = item.FirstSubItem();
  while (c != nullptr) {
    // Fetched first, since c may be deleted below.
    ZDataItem* next = c->Next();
    if (IsPresetItem(*c)) {
      if (c->FindAttribute(kName) == nullptr) {
        if (c->Attributes().Count() > 0 || c->SubItemCount() > 0) return false;
        item.DeleteSubItem(c);
        c = next;
        continue;
      }
      if (c->FindAttribute(kCompressed) == nullptr) {
        PackOne(*c);
        ++count;
      }
    }
    // Presets are walked into too: the walk is over the whole tree.
    if (c->SubItemCount() > 0 && !PackBelow(*c, count)) return false;
    c = next;
  }
  return true;
}

}  // namespace

int32_t PackPresetTree(ZDataItem& tree) {
  int32_t count = FlattenOnlineExchange(tree);
  if (!PackBelow(tree, count)) return 0;
  return count;
}

void UnpackPresetItem(const ZDataItem& preset, ZDataItem& out) {
  if (preset.FindAttribute(kCompressed) == nullptr) {
    out.Assign(preset);
    return;
  }
  ZMemoryStream bytes;
  preset.ReadValueBuffer(bytes, true, kMaxInflatedTree);
  bytes.Seek(0, ZStream::kFromStart);
  out.Load(bytes);
}

void CopySharedAttributes(const ZDataItem& preset, ZDataItem& target) {
  const ZDataItem* parent = preset.Parent();
  for (int32_t n = 0; n < 100; ++n) {
    ZString text("SharedAttribute");
    text.Append(IntToString(n));
    ZHashedKey key(text);
    const ZVariant* value = preset.FindAttribute(key);
    // A packed preset holds its own values inside: they override the folder's.
    if (value == nullptr && target.FindAttribute(key) != nullptr) continue;
    if (value == nullptr && parent != nullptr) value = parent->FindAttribute(key);
    // With number 0 in the packed preset and 0 and 1 on the folder, 0 is kept, 1 is copied and 2
    // ends the loop. A gap ends it too: a number 3 after a missing 2 is not reached.
    if (value == nullptr) return;
    target.SetAttribute(key, *value);
  }
}

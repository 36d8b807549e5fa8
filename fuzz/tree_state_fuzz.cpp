// Random tree states: the first bytes shape a tree of items and the tree's flags, the
// rest is a saved state in any stored form, restored and then driven by keys made
// from its own bytes. The selection must stay a row (or the hidden root a restore
// chose), and saving after all that must not fail.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "gui/lists/tree_control.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("w"));
  auto* tree = new ZTreeControl(window, ZString("tree"));
  tree->itemHeight = 16;
  tree->treeFlags = data[0] & 0x0F;
  tree->treeFlags |= ztree::kOwnsItems;
  tree->SetShowChecks(data[1] & 1);
  // Up to 24 items, each below one of the items made before it.
  std::vector<ZTreeItem*> items{tree->Root()};
  int32_t count = data[2] % 24;
  for (int32_t i = 0; i < count && 3 + i < static_cast<int32_t>(size); ++i) {
    uint8_t b = data[3 + i];
    ZTreeItem* parent = items[b % items.size()];
    ZTreeItem* item = tree->AddItem(parent, ZString(i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : ""));
    item->flags = (item->flags & ~0x3Fu) | (b & 0x37u);
    items.push_back(item);
  }
  size_t at = 3 + static_cast<size_t>(count);
  if (at > size) at = size;
  ZDataItem state;
  ZMemoryStream in;
  in.Attach(data + at, static_cast<int64_t>(size - at));
  try {
    LoadTree(state, in, 1 << 20);
  } catch (const ZException&) {
    state.Clear();
  }
  tree->RebuildRows();
  tree->LoadState(state);
  for (size_t i = at; i < size && i < at + 64; ++i) {
    static const int32_t kKeys[] = {zkey::kEnter, zkey::kSpace, zkey::kPageUp, zkey::kPageDown,
                                    zkey::kEnd,   zkey::kHome,  zkey::kUp,     zkey::kDown};
    ZInputEvent e;
    e.type = zinput::kKeyDown;
    e.key = kKeys[data[i] % 8];
    tree->OnEvent(e);
    if (tree->Selection() && tree->RowOf(tree->Selection()) < 0 && tree->Selection() != tree->Root()) std::abort();
  }
  ZDataItem saved;
  tree->SaveState(saved);
  ZControl::Destroy(window);
  return 0;
}

// Folder items without a window: building from a presets tree, the sort at sizes on
// both sides of the old stack limit, a folder without a name, and the counts.
#include "gui/presetgui/preset_folder_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "presets/preset_manager.h"
#include "text/search_filter.h"

namespace {

// The items have no data items: the sort needs only their names, so depth is free to carry the
// original position.
TEST(PresetFolderItems, SortIsStableAndFoldsCaseAndAccentsAtAnySize) {
  for (int32_t n : {5, 25599, 25600, 30000}) {
    SCOPED_TRACE(n);
    std::vector<ZPresetFolderItem*> children;
    const char* const names[] = {"b", "A", "\xC3\xA1", "a", "B", "c"};  // á folds to a
    // The names repeat in a cycle of six. For n = 5 the input is b, A, á, a, B, and the sorted
    // depths must be 1, 2, 3, 0, 4: the three spellings of a keep their order, and so do b and B.
    for (int32_t i = 0; i < n; ++i) {
      auto* item = new ZPresetFolderItem(nullptr, 1);
      item->name = ZString::FromUtf8(names[i % 6]);
      item->depth = i;  // the original position, to check stability
      children.push_back(item);
    }
    ZPresetFolderItem::SortChildren(children);
    for (size_t i = 1; i < children.size(); ++i) {
      int32_t order = children[i - 1]->name.CompareRangeNoCase(0, children[i]->name, 0);
      ASSERT_LE(order, 0);
      if (order == 0) ASSERT_LT(children[i - 1]->depth, children[i]->depth);
      ASSERT_EQ(children[i]->previous, children[i - 1]);
      ASSERT_EQ(children[i - 1]->next, children[i]);
    }
    EXPECT_EQ(children.front()->previous, nullptr);
    EXPECT_EQ(children.back()->next, nullptr);
    ZPresetFolderItem::DeleteChildren(children, false, true);
  }
}

// The hidden folder's name is in capitals, so this also checks that Build leaves out "Randomizer"
// whatever its case. CountPresets walks the data and not the folder items, which is why it still
// reaches the preset in there.
TEST(PresetFolderItems, BuildCountsAndFind) {
  g_secretFeatures = false;
  ZDataItem presets("presets");
  presets.AddSubItem(ZString("preset"));
  ZDataItem* a = presets.AddSubItem(ZString("Directory"));
  a->SetAttribute(ZHashedKey("Name"), ZVariant("A"));
  ZDataItem* p = a->AddSubItem(ZString("preset"));
  p->SetAttribute(ZHashedKey("name"), ZVariant("warm pad"));
  ZDataItem* hidden = a->AddSubItem(ZString("Directory"));
  hidden->SetAttribute(ZHashedKey("Name"), ZVariant("RANDOMIZER"));
  hidden->AddSubItem(ZString("preset"))->SetAttribute(ZHashedKey("name"), ZVariant("warm lead"));
  ZPresetFolderItem root(&presets, 0);
  root.Build();
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0]->children.size(), 0u);  // hidden, its preset still counted
  EXPECT_EQ(root.FindByDataItem(a), root.children[0]);
  EXPECT_EQ(root.FindByDataItem(hidden), nullptr);
  ZSearchFilter filter;
  // Of the three presets, "warm pad" and "warm lead" match. The one directly below the root has no
  // name, so it adds to the total alone.
  filter.SetText(ZString("warm"));
  ZPresetCounts all = CountPresets(presets, nullptr), warm = CountPresets(presets, &filter);
  EXPECT_EQ(all.total, 3);
  EXPECT_EQ(all.matching, 3);
  EXPECT_EQ(warm.total, 3);
  EXPECT_EQ(warm.matching, 2);
}

TEST(PresetFolderItems, AFolderWithoutANameIsRefused) {
  ZDataItem presets("presets");
  presets.AddSubItem(ZString("Directory"))->AddSubItem(ZString("Directory"));
  ZPresetFolderItem root(&presets, 0);
  try {
    root.Build();
    FAIL() << "built";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Could not find required attribute (Name).");
  }
}

TEST(PresetFolderItems, ADeepChainIsBuiltAndFreedWithoutRecursion) {
  ZDataItem presets("presets");
  ZPresetFolderItem* root = new ZPresetFolderItem(&presets, 0);
  ZPresetFolderItem* at = root;
  for (int32_t i = 0; i < 200000; ++i) {
    // The chain is linked by hand because Build would need a presets tree of the same depth. None
    // of these items has a data item.
    auto* c = new ZPresetFolderItem(nullptr, i + 1);
    c->parent = at;
    at->children.push_back(c);
    at = c;
  }
  EXPECT_EQ(root->FindByDataItem(&presets), root);
  // The address of a local variable equals no item's data pointer, so the search has to walk all
  // 200000 levels before it gives up. The pointer is compared and not followed.
  EXPECT_EQ(root->FindByDataItem(reinterpret_cast<ZDataItem*>(&at)), nullptr);
  delete root;
}

}  // namespace

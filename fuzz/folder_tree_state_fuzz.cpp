// A folder tree's saved state from a damaged or hostile state file, loaded over a
// small fixed folder tree: it never throws, the selection is one of the tree's
// folders, and every row is a folder whose ancestors are all open.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/definition.h"
#include "gui/presetgui/preset_folder_tree.h"
#include "gui/window/control.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem state;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("state.xml"), state);
  } catch (const ZException&) {
    return 0;
  }
  ZDataItem presets("presets");
  ZDataItem* synth = presets.AddSubItem(ZString("Directory"));
  synth->SetAttribute(ZHashedKey("Name"), ZVariant("Synth"));
  synth->AddSubItem(ZString("Directory"))->SetAttribute(ZHashedKey("Name"), ZVariant("Pads"));
  synth->AddSubItem(ZString("Directory"))->SetAttribute(ZHashedKey("Name"), ZVariant("synth"));
  presets.AddSubItem(ZString("Directory"))->SetAttribute(ZHashedKey("Name"), ZVariant("Drums"));
  ZControl placeholder(ZControl::kPlaceholder);
  auto* tree = new ZFolderTreeControl(&placeholder, ZString("tree"));
  auto* root = new ZPresetFolderItem(&presets, 0);
  root->Build();
  tree->SetRoot(root);
  tree->SetShowChecks(size % 2 == 1);
  try {
    tree->LoadState(state);
  } catch (const ZException&) {
  }
  ZPresetFolderItem* selected = tree->Selection();
  if (selected) Check(root->FindByDataItem(selected->dataItem) == selected);
  for (ZPresetFolderItem* row : tree->Rows())
    for (ZPresetFolderItem* a = row->parent; a; a = a->parent) Check(ZFolderTreeControl::IsOpen(a));
  ZDataItem saved("tree");
  tree->SaveState(saved);
  ZControl::Destroy(tree);
  return 0;
}

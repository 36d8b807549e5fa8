// The folder tree's rows painted headless under the flat test style, against the
// reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it): the root row, open and closed
// folders with their boxes and lines, check boxes (one checked), counts in the
// captions, and the selection.
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/content/content.h"
#include "gui/presetgui/preset_folder_tree.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZDataItem* Folder(ZDataItem* parent, const char* name) {
  ZDataItem* d = parent->AddSubItem(ZString("Directory"));
  d->SetAttribute(ZHashedKey("Name"), ZVariant(name));
  return d;
}

TEST(FolderTreeGolden, RowsWithLinesBoxesChecksAndCounts) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDataItem presets("presets");
  ZDataItem* synth = Folder(&presets, "Synth");
  Folder(synth, "Pads");
  Folder(Folder(synth, "Leads"), "Mono");
  Folder(Folder(&presets, "Drums"), "Kits");
  Folder(&presets, "FX");
  auto* w = bed.NewWindow("shot", {100, 100}, {220, 170});
  w->SetStyle(&style);
  w->SetColorize(0xF4F4F4);
  auto* tree = new ZFolderTreeControl(w, ZString("tree"));
  tree->placement.size = {220, 170};
  tree->autoSize = false;
  tree->SetColorize(0xFFFFFF);
  tree->SetShowChecks(true);
  auto* root = new ZPresetFolderItem(&presets, 0);
  root->Build();
  int32_t n = 0;
  std::vector<ZPresetFolderItem*> all{root};
  for (size_t i = 0; i < all.size(); ++i) {
    ZPresetFolderItem* item = all[i];
    all.insert(all.end(), item->children.begin(), item->children.end());
    std::string name = item->parent ? item->name.ToUtf8() : "Root";
    SetRichText(item->label.MakeWritable(),
                ZString::FromUtf8("<p singleline=1>" + name + " <alpha value=120><i>(" + std::to_string(n++) + ")"));
  }
  root->children[0]->flags &= ~ztree::kOpen;                   // Drums closed
  root->children[2]->children[0]->flags |= 1;                  // Synth/Leads checked
  tree->SetRoot(root);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  tree->SelectItem(root->children[2]->children[1], false);     // Synth/Pads
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "presetgui/folder_tree");
  bed.Delete(w);
}

}  // namespace

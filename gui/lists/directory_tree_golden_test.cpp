// A directory tree over a temporary folder painted headless under the flat test
// style, against its reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it): an open
// folder with its children, a closed one with a box, a bold one from its settings
// file, and the selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/lists/directory_tree.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(DirectoryTreeGolden, OpenClosedAndBoldRows) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  std::string root = bed.folders.dir / "shown";
  for (const char* d : {"Alpha/one", "Alpha/two/deeper", "Beta/inner", "Bold folder", "b10", "b9"})
    std::filesystem::create_directories(root + "/" + d);
  std::ofstream(root + "/Bold folder/.dirsettings") << "<Dir font=\"bold\"/>";
  auto* w = bed.NewWindow("shot", {100, 100}, {240, 200});
  w->SetStyle(&style);
  w->SetColorize(0xF4F4F4);
  auto* tree = new ZDirectoryTree(w, ZString("tree"), ZString::FromUtf8(root), false, true);
  tree->placement.size = {240, 200};
  tree->autoSize = false;
  tree->SetColorize(0xFFFFFF);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  tree->SelectPath(ZString::FromUtf8(root + "/Alpha/two"), false);
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "lists/directory_tree");
  bed.Delete(w);
}

}  // namespace

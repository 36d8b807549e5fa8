// A directory tree over a temporary folder painted headless under the flat test
// style, against its reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it): an open
// folder with its children, a closed one with a box, a bold one from its settings
// file, and the selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/recording_drawer_testing.h"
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

// Records every call, with the test style's fonts.
class FontedRecorder : public ZRecordingDrawer {
 public:
  explicit FontedRecorder(ZDrawerStyle& style) : style_(style) {}
  ZFont* GetStyleFont(int32_t i) override { return style_.GetFont(i == -1 ? 0 : i, nullptr, 0); }

 private:
  ZDrawerStyle& style_;
};

// A folder name wider than the tree is cut where an ellipsis shows it, within the row;
// the short names beside it stay whole.
TEST(DirectoryTreeGolden, ALongNameIsCutWithAnEllipsis) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  std::string root = bed.folders.dir / "shown";
  std::string name;
  for (int i = 0; name.size() < 200; ++i) name += "Folder" + std::to_string(i) + " ";
  name.resize(200);
  for (const std::string& d : {std::string("Alpha"), name})
    std::filesystem::create_directories(root + "/" + d);
  auto* w = bed.NewWindow("shot", {100, 100}, {240, 120});
  w->SetStyle(&style);
  w->SetColorize(0xF4F4F4);
  auto* tree = new ZDirectoryTree(w, ZString("tree"), ZString::FromUtf8(root), false, true);
  tree->placement.size = {240, 120};
  tree->autoSize = false;
  tree->SetColorize(0xFFFFFF);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  if (getenv("KV_SAVE_SHOTS")) shot.SavePng(ZString("/tmp/directory_tree_long_name.png"));

  FontedRecorder rec(*style.GetDrawerStyle());
  rec.width = 240;
  rec.height = 120;
  rec.clip = {0, 0, 239, 119};
  tree->PaintContent(rec);
  std::vector<std::string> texts;
  for (const std::string& call : rec.calls)
    if (call.rfind("AlignedTextOut ", 0) == 0) texts.push_back(call);
  const std::string dots = "\u2026\"";
  int32_t cut = 0;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    if (t.find("\"Folder0 ") != std::string::npos) {
      ++cut;
      EXPECT_NE(t.find(dots), std::string::npos);
      EXPECT_EQ(t.find(name), std::string::npos);
    } else {
      EXPECT_EQ(t.find(dots), std::string::npos);
    }
  }
  EXPECT_EQ(cut, 1) << texts.size() << " texts drawn";
  bed.Delete(w);
}

}  // namespace

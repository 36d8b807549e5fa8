// Text as typed: at "EnableUpperCase" 1 a style shows labels, buttons and tabs in
// capitals, while edits, file lists and folder trees (the user's and the file
// system's names) keep the text's own case.
#include <gtest/gtest.h>

#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/file_list_box.h"
#include "gui/styles/style_sheet_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(TextCase, OnlyLabelsButtonsAndTabsShowInCapitals) {
  ZGuiTestBed bed;
  ZTestFonts fonts(bed.folders.dir / "fonts");
  auto style = SheetFixtureStyle(1.0);
  ASSERT_TRUE(style->EnableUpperCase());
  auto* w = bed.NewWindow("w");
  w->SetStyle(style.get());
  ZContentRef text;
  ZContentRef::FromText(text, ZString("/tmp/Plug-ins/.vst"), 0);
  struct Row {
    const char* kind;
    ZControl* control;
    bool capitals;
  } rows[] = {
      {"label", new ZStatic(w, ZString("label"), text, false), true},
      {"button", new ZButton(w, ZString("button"), text), true},
      {"tabs", new ZTabSet(w, ZString("tabs"), false), true},
      {"edit", new ZEdit(w, ZString("edit"), ZString("/tmp/Plug-ins/.vst"), false), false},
      {"file list", new ZFileListBox(w, ZString("files"), true, false), false},
      {"folder tree", new ZDirectoryTree(w, ZString("folders"), ZString("/tmp"), false, false), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    ZFont* font = style->GetFont(0, r.control, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->upperCase, r.capitals);
    EXPECT_EQ(font->MapCode('v'), r.capitals ? 'V' : 'v');
  }
  w->SetStyle(nullptr);
}

}  // namespace

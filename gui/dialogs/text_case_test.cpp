// Text as typed: at "EnableUpperCase" 1 a style shows labels, buttons and tabs in
// capitals, while edits, file lists and folder trees (the user's and the file
// system's names) keep the text's own case.
#include <gtest/gtest.h>

#include <string>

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
#include "graphics/core/bitmap.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/string_helpers.h"

namespace {

bool SamePixels(const ZBitmap& a, const ZBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.PixelWord(x, y) != b.PixelWord(x, y)) return false;
  return true;
}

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

TEST(TextCase, PathsAddressesAndFileNamesKeepTheirCase) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Please visit https://127.0.0.1:8443/downloads/offline to download",
       "PLEASE VISIT https://127.0.0.1:8443/downloads/offline TO DOWNLOAD"},
      {"VST3 folder: /home/kv/.vst3 (or ~/.vst)", "VST3 FOLDER: /home/kv/.vst3 (OR ~/.vst)"},
      {"Files of Data/*.pkgm and Settings.xml, .clap", "FILES OF Data/*.pkgm AND Settings.xml, .clap"},
      {"Mail support@example.com, firewall/VPN.", "MAIL support@example.com, FIREWALL/VPN."},
      {"(\"/tmp/a b\") v18.02 done.\nnext", "(\"/tmp/a b\") V18.02 DONE.\nNEXT"},
      // A folder name holds spaces: the path runs to its end.
      {"VST3: /opt/Vantrosk/Common Files/VST3 FAILED\nGlobal: /var/lib/x OK",
       "VST3: /opt/Vantrosk/Common Files/VST3 FAILED\nGLOBAL: /var/lib/x OK"},
      {"Folder /home/John Smith/My Plugins could not be created.",
       "FOLDER /home/John Smith/My Plugins COULD NOT BE CREATED."},
      {"Saved to /home/kv/My Presets, then closed", "SAVED TO /home/kv/My Presets, THEN CLOSED"},
      {"Copy /tmp/a b to ~/x now", "COPY /tmp/a B TO ~/x NOW"},
      {"Mail root@localhost or a@b, not @ 5 or ~5 min", "MAIL root@localhost OR a@b, NOT @ 5 OR ~5 MIN"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvtest::Utf8(ZFont::LabelCase(kvtest::U(c.text))), c.shown) << c.text;
}

// A label in capitals that shows a path looks exactly like one written in those
// capitals by hand and drawn as typed: in plain text and in markup.
TEST(TextCase, ALabelDrawsItsPathAsTyped) {
  ZGuiTestBed bed;
  ZTestFonts fonts(bed.folders.dir / "fonts");
  auto style = SheetFixtureStyle(1.0);
  const auto shoot = [&](const char* id, const char* text, const char* markup, bool capitals) {
    auto* w = bed.WindowFromDefinition(std::string("<w id=\"") + id + "\"><vertical/></w>", id, {100, 100},
                                       {420, 80}, false, style.get());
    ZContentRef plain, rich;
    ZContentRef::FromText(plain, kvtest::U(text), 0);
    SetRichText(rich.MakeWritable(), kvtest::U(markup));
    auto* a = new ZStatic(w, ZString("plain"), plain, false);
    auto* b = new ZStatic(w, ZString("rich"), rich, false);
    a->flags.upperCase = b->flags.upperCase = capitals;
    w->Layouts()[0]->AddControlAndResetPlacement(a);
    w->Layouts()[0]->AddControlAndResetPlacement(b);
    w->minClientSize = {420, 80};
    w->placement.minimalSizeValid = false;
    w->Show();
    w->RelayoutWindow();
    bed.RunFor(50);
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(w, shot);
    w->SetStyle(nullptr);
    return shot;
  };
  const ZBitmap shown = shoot("a", "Folder /home/Kv/.vst3", "<b>Visit</b> https://Host/Downloads/Offline", true);
  const ZBitmap typed = shoot("b", "FOLDER /home/Kv/.vst3", "<b>VISIT</b> https://Host/Downloads/Offline", false);
  ASSERT_FALSE(shown.IsEmpty());
  EXPECT_TRUE(SamePixels(shown, typed));
  const ZBitmap all = shoot("c", "FOLDER /HOME/KV/.VST3", "<b>VISIT</b> HTTPS://HOST/DOWNLOADS/OFFLINE", false);
  EXPECT_FALSE(SamePixels(shown, all));
}

}  // namespace

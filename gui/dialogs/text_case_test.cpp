// Text as typed: at "EnableUpperCase" 1 a style shows labels, buttons and tabs in
// capitals, while edits, file lists and folder trees (the user's and the file
// system's names) keep the text's own case.
#include <gtest/gtest.h>

#include <string>

#include "core/label_marks.h"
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

// Only the data marked in a label keep their case; nothing is guessed from the words.
TEST(TextCase, MarkedDataKeepTheirCaseAndEveryOtherWordTakesCapitals) {
  const auto m = [](const std::string& data) { return kvtest::Utf8(MarkLabelData(kvtest::U(data))); };
  const auto whole = [](const std::string& text) { return kvtest::Utf8(MarkLabelText(kvtest::U(text))); };
  struct Case {
    std::string text;
    const char* shown;
  } cases[] = {
      {"VST2: " + m("/home/kv/my plugins") + " FAILED\nGlobal: " + m("/var/lib/x") + " OK",
       "VST2: /home/kv/my plugins FAILED\nGLOBAL: /var/lib/x OK"},
      {"Cannot copy file to:  " + m("/home/kv/.local/share/Vantrosk/Downloader") +
           " The disk is full: please make room.\n" + m("No space left on device"),
       "CANNOT COPY FILE TO:  /home/kv/.local/share/Vantrosk/Downloader THE DISK IS FULL: PLEASE MAKE ROOM.\n"
       "No space left on device"},
      // Words that only look like data are the label's own.
      {"Install / Change", "INSTALL / CHANGE"},
      {"Folder /home/a b and Settings.xml, root@localhost", "FOLDER /HOME/A B AND SETTINGS.XML, ROOT@LOCALHOST"},
      // Mark codes inside inserted data are its own text: the data stays one piece.
      {"Error: " + m("in \x02/tmp/x\x03 failed"), "ERROR: in \x02/tmp/x\x03 failed"},
      // A lower layer's message shown whole keeps the paths it marked as they are, and
      // their own mark codes, without drawing its marks.
      {"Error: " + whole("Could not open \"" + m("/tmp/My Data") + "\". Not a directory"),
       "ERROR: Could not open \"/tmp/My Data\". Not a directory"},
      {"Error: " + whole("File " + m("a\x02" "b\x10") + " is gone"), "ERROR: File a\x02" "b\x10 is gone"},
      // An end mark without a start is no mark: the text around it takes capitals.
      {"a\x03" "b", "A\x03" "B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvtest::Utf8(ZFont::LabelCase(kvtest::U(c.text))), c.shown) << c.text;
    EXPECT_EQ(kvtest::Utf8(WithoutLabelMarks(ZFont::LabelCase(kvtest::U(c.text), true))), c.shown) << c.text;
    EXPECT_EQ(ZFont::LabelCase(kvtest::U(c.text), true).Length(), kvtest::U(c.text).Length()) << c.text;
  }
}

// A label in capitals that shows a marked path looks exactly like one written in
// those capitals by hand and drawn as typed: in plain text and in markup (the marks
// take no room).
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
  const auto m = [](const char* data) { return kvtest::Utf8(MarkLabelData(kvtest::U(data))); };
  const std::string plain = "Folder " + m("/home/Kv/.vst3");
  const std::string markup = "<b>Visit</b> " + m("https://Host/Downloads/Offline");
  const ZBitmap shown = shoot("a", plain.c_str(), markup.c_str(), true);
  const ZBitmap typed = shoot("b", "FOLDER /home/Kv/.vst3", "<b>VISIT</b> https://Host/Downloads/Offline", false);
  ASSERT_FALSE(shown.IsEmpty());
  EXPECT_TRUE(SamePixels(shown, typed));
  const ZBitmap all = shoot("c", "FOLDER /HOME/KV/.VST3", "<b>VISIT</b> HTTPS://HOST/DOWNLOADS/OFFLINE", false);
  EXPECT_FALSE(SamePixels(shown, all));
}

}  // namespace

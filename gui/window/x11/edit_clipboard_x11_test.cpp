// Copy and paste through an edit on the X CLIPBOARD selection: what the edit copies
// a second X connection (another program) pastes, and what that one copies the
// edit pastes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/x11/x11_clipboard.h"
#include "tests/support/x11_display.h"

namespace {

TEST(EditX11Clipboard, TextCrossesToAndFromAnotherConnection) {
  std::string why;
  auto ours = ZX11Clipboard::Open(nullptr, why);
  auto theirs = ours ? ZX11Clipboard::Open(nullptr, why) : nullptr;
  if (!ours || !theirs) KV_NO_X11_DISPLAY(why);
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, ours.get()};
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(
      R"(<w id="w"><vertical><edit id="e"/></vertical></w>)", "w", {100, 100},
      {16, 16}, false, &style);
  w->minClientSize = {300, 40};
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  auto* edit = static_cast<ZEdit*>(bed.Find("w/e"));
  edit->SetText(ZString::FromUtf8("copy me, caf\xC3\xA9"));
  edit->SetFocus();
  auto key = [&](int32_t code, uint8_t modifiers) {
    bed.Inject({{zmsg::kKeyDown, "w/e", {}, modifiers, code}, {zmsg::kKeyUp, "w/e", {}, modifiers, code}});
  };
  key(65, zinput::kCtrl);
  key(67, zinput::kCtrl);
  {
    ZSlot<ZClipboardBackend>::Override other{g_clipboardSlot, theirs.get()};
    EXPECT_EQ(ClipboardGetText().ToUtf8(), "copy me, caf\xC3\xA9");
    ClipboardSetText(ZString::FromUtf8("from \xE2\x82\xAC there"));
  }
  key(86, zinput::kCtrl);
  EXPECT_EQ(edit->Text().ToUtf8(), "from \xE2\x82\xAC there");

  // Selecting offers the text as PRIMARY, and leaves the clipboard; a middle click
  // pastes the other program's PRIMARY where it is pressed, the selection kept.
  key(zkey::kEnd, 0);
  key(zkey::kLeft, zinput::kShift);
  key(zkey::kLeft, zinput::kShift);
  {
    ZSlot<ZClipboardBackend>::Override other{g_clipboardSlot, theirs.get()};
    EXPECT_EQ(ClipboardGetText(INT32_MAX, true).ToUtf8(), "re");
    EXPECT_EQ(ClipboardGetText().ToUtf8(), "from \xE2\x82\xAC there");
    ClipboardSetText(ZString::FromUtf8("X"), true);
  }
  // Once the other program took it, the same text selected anew is offered again.
  key(65, zinput::kCtrl);
  for (int round = 0; round < 2; ++round) {
    ZSlot<ZClipboardBackend>::Override other{g_clipboardSlot, theirs.get()};
    EXPECT_EQ(ClipboardGetText(INT32_MAX, true).ToUtf8(), "from \xE2\x82\xAC there") << round;
    ClipboardSetText(ZString::FromUtf8("X"), true);
    ZSlot<ZClipboardBackend>::Override back{g_clipboardSlot, ours.get()};
    if (round == 0) {
      key(zkey::kEnd, 0);
      key(65, zinput::kCtrl);
    }
  }
  edit->SetText(ZString::FromUtf8("ab"));
  bed.RunFor(500);  // the pause of the pointer after the window came
  bed.Inject({{zmsg::kMiddleDown, "w/e", {3, 5}, zinput::kMiddleButton, 0, true}, {zmsg::kMiddleUp, "w/e", {3, 5}, 0, 0, true}});
  EXPECT_EQ(edit->Text().ToUtf8(), "Xab");
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "from \xE2\x82\xAC there");
  bed.Delete(w);
}

}  // namespace

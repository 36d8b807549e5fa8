// The bar's clipboard pair on the system clipboard: Copy with and without Alt, a
// second X client reading what Copy put there, and Paste applying it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/core/font_testing.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/styles/caption_testing.h"
#include "gui/window/clipboard.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/x11/x11_clipboard.h"
#include "presets/preset_manager.h"
#include "tests/support/x11_display.h"

namespace {

const ZHashedKey kValue("value");

struct NumberOwner : ZPresetable {
  int32_t value = 0;
  // Stores the value alone and does not call the base class, so the copied settings hold nothing
  // the test did not put there.
  bool SavePreset(ZDataItem& preset, int32_t, void*, bool, const ZString&) override {
    preset.SetAttribute(kValue, ZVariant(value));
    return true;
  }
  bool LoadPreset(ZDataItem& preset, void*) override {
    const ZVariant* v = preset.FindAttribute(kValue);
    if (!v) return false;
    value = v->AsInt();
    return true;
  }
};

struct PresetBarClipboard : ::testing::Test {
  // Opens two independent connections to the display, one as this program and one as a foreign
  // reader. The second is tried only if the first succeeded, so the reason in why belongs to the
  // attempt that failed.
  void SetUp() override {
    std::string why;
    ours = ZX11Clipboard::Open(nullptr, why);
    other = ours ? ZX11Clipboard::Open(nullptr, why) : nullptr;
    if (!ours || !other) KV_NO_X11_DISPLAY(why);
    host = bed.NewWindow("host", {100, 100}, {300, 200});
    host->SetStyle(captions.get());
    FrameWithCaption(host);
    host->modeless = true;
    manager.SetSource(&owner, ZString("clip"), host, ZString());
    CreateClipboardButtons(manager, host);
    host->Show();
    host->RelayoutWindow();
    bed.DrainPending();
  }
  void TearDown() override {
    // The host is null if SetUp stopped at the display check. Otherwise it has to let go of the
    // style, which is destroyed before the bed.
    if (host) host->SetStyle(nullptr);
  }
  // A click on the header button's caption button, the modifier keys held.
  void Press(const char* name, uint8_t modifiers) {
    ClickHeaderButton(bed, host, name, modifiers);
    bed.DrainPending();
  }
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> captions = CaptionFixtureStyle();
  std::unique_ptr<ZX11Clipboard> ours, other;
  NumberOwner owner;
  ZPresetManager manager;
  ZControl* host = nullptr;
};

TEST_F(PresetBarClipboard, CopyGoesToTheSystemClipboardAndPasteAppliesIt) {
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, ours.get()};
  for (uint8_t modifiers : {uint8_t(0), zinput::kAlt}) {
    SCOPED_TRACE(int(modifiers));
    // Each pass has its own number, so contents left over from the first pass cannot satisfy the
    // second.
    owner.value = modifiers ? 77 : 55;
    Press("Copy", modifiers);
    std::string seen;
    {
      // Swaps the reading client in for this block only. When the block ends the slot holds our
      // own client again, and Paste below goes through that one.
      ZSlot<ZClipboardBackend>::Override read{g_clipboardSlot, other.get()};
      seen = ClipboardGetText().ToUtf8();
    }
    if (modifiers) {
      // The Alt form is a full XML document whose root element takes the source name, "clip".
      EXPECT_EQ(seen.rfind("<?xml", 0), 0u) << seen;
      EXPECT_NE(seen.find("<clip"), std::string::npos) << seen;
      EXPECT_NE(seen.find("77"), std::string::npos) << seen;
    } else {
      EXPECT_EQ(seen.substr(0, 1), "$") << seen;
    }
    // What the other client reads loads the same settings as our own paste.
    ZDataItem fromOther;
    LoadDataItemFromClipboardText(fromOther, ZString::FromUtf8(seen));
    // The default of -1 is neither of the copied numbers, so text that failed to load cannot pass
    // for a value.
    EXPECT_EQ(fromOther.GetAttributeInt(kValue, -1), modifiers ? 77 : 55);
    // Cleared so that the number can only return through Paste.
    owner.value = 0;
    Press("Paste", 0);
    EXPECT_EQ(owner.value, modifiers ? 77 : 55);
  }
}

}  // namespace

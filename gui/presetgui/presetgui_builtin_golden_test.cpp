// The presets window and a preset bar in the program's built-in style at scales 1
// and 1.5, as a user sees them (KV_UPDATE_GOLDEN=1 rewrites the reviewed pictures).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/module.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/presetgui/presets_window.h"
#include "gui/styles/style_testing.h"
#include "gui/window/control_testing.h"
#include "presets/preset_manager.h"
#include "tests/support/gui_test_bed.h"

namespace {

// An array and not a pointer, so that sizeof gives the length of the text plus its closing zero.
// It holds eight presets and four folders, one nested and one empty. Four folders are below the
// twenty at which the window turns auto-open on, and the presets have names, so the pictures
// include the search and information fields.
const char kPresets[] =
    "<presets>"
    "<preset name=\"Init\" info=\"The settings a new instance starts with.\"/>"
    "<preset name=\"Slow sweep\"/><preset name=\"Gate 1/8\"/>"
    "<Directory Name=\"Bass\"><preset name=\"Round\"/><preset name=\"Growl\"/>"
    "<Directory Name=\"Sub\"><preset name=\"Deep\"/></Directory></Directory>"
    "<Directory Name=\"Pads\"><preset name=\"Warm\"/><preset name=\"Glass\"/></Directory>"
    "<Directory Name=\"Rhythmic\"/>"
    "</presets>";

// The members are built in the order written: bed must come first, because fonts and folder take
// their paths from it.
struct PresetPictures : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZDialogControlsScope controls;
  ZPresetable owner;
  ZPresetManager manager;
  std::string folder = bed.folders.dir / "styles";

  PresetPictures() {
    // Off, so that the extra buttons and the Randomizer folders stay out of the pictures.
    g_secretFeatures = false;
    std::filesystem::create_directories(folder);
    WriteOnyx(folder);
    const std::string path = ZModuleDataPaths::GetDataPath_File_User(ZString("test.presets"), false).ToUtf8();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(kPresets, 1, sizeof kPresets - 1, f);
    std::fclose(f);
  }
  // The window in the style, shown, laid out and painted; its picture.
  ZBitmap Shoot(ZControl* w, ZStyle* style) {
    w->SetStyle(style);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(w, shot);
    // The style belongs to the test's loop. The window lets go of it here, before the window is
    // destroyed.
    w->SetStyle(nullptr);
    return shot;
  }
};

TEST_F(PresetPictures, TheWindowAndTheBarMatchTheirPicturesAtBothScales) {
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    // Declared outside both blocks, so the style outlives the two windows painted with it.
    auto onyx = BuildOnyx(folder, scale);
    const std::string suffix = scale == 1 ? "_1" : "_1.5";
    {
      // The source has to be set before the window is built, since the constructor reads the
      // manager's name, title and tree. In the second block the order is reversed: the bar's
      // window is an argument of SetSource and so must exist first.
      manager.SetSource(&owner, ZString("test"), nullptr, ZString());
      auto* w = new ZPresetsWindow(&bed.placeholder, manager, nullptr);
      w->SetStyle(onyx.get());
      ExpectGoldenPng(Shoot(w, onyx.get()), "presetgui/presets_window_builtin" + suffix);
      ZControl::Destroy(w);
    }
    {
      // A window carrying the whole bar in its caption, as the editors do.
      ZControl* w = bed.NewWindow("bar", {10, 10}, {16, 16});
      w->SetControlType(2);
      w->SetCaption(ZString("Envelope"), 2);
      auto* body = new ZControl(w, ZString("body"));
      body->SetControlType(1);
      // The size is given in unscaled units: 460 by 60 becomes 690 by 90 at scale 1.5.
      body->minClientSize = {int32_t(460 * scale), int32_t(60 * scale)};
      w->SetClientControl(body);
      manager.SetSource(&owner, ZString("test"), w, ZString());
      CreateRandomButton(manager, w, true, true);
      CreatePresetButtons(manager, w, 1, false, true, true);
      CreateClipboardButtons(manager, w);
      ExpectGoldenPng(Shoot(w, onyx.get()), "presetgui/preset_bar_builtin" + suffix);
      bed.Delete(w);
    }
  }
}

}  // namespace

// The file selection window in save mode over a temporary folder, painted headless
// under the flat test style, against its reviewed picture (KV_UPDATE_GOLDEN=1
// rewrites it): the path field with Locate, the tree beside the files of the audio
// filter without their extension, the file name, Ok and Cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/file_filter.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(FileSelectionGolden, SaveModeOverAFixtureFolder) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  std::string root = bed.folders.dir / "shown";
  for (const char* d : {"Loops/inner", "Vocals"}) std::filesystem::create_directories(root + "/" + d);
  for (const char* f : {"take10.wav", "take2.wav", "song.wav", "notes.txt"}) std::ofstream(root + "/" + f) << "x";
  auto* owner = bed.NewWindow("owner", {0, 0}, {16, 16});
  owner->SetStyle(&style);
  owner->SetColorize(0xF4F4F4);
  ZFileFilterList filters;
  filters.Add("Audio files", "wav");
  auto* w = new ZFileSelectionWindow(owner, ZString("shot"), true, ZString("Save sample"), &filters,
                                     ZString::FromUtf8(root), ZFileSelector::kWindowFlags);
  w->SetFileName(ZString("take2.wav"), 1);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.RunFor(100);
  EXPECT_EQ(w->fileNameField->Text().ToUtf8(), "take2");
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "lists/file_selection_save");
  ZControl::Destroy(w);
  bed.Delete(owner);
}

// Names in letters the interface's font lacks (CJK, an emoji) and with accents, in
// the tree, the list and the file name field: drawn from the faces that have them.
TEST(FileSelectionGolden, NamesInOtherScripts) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  std::string root = bed.folders.dir / "shown";
  std::filesystem::create_directories(root + "/\xE4\xBA\xAC");  // 京
  for (const char* f : {"\xE4\xB8\x9C\xE4\xBA\xAC Loop.wav", "\xF0\x9F\x8E\x9B knobs.wav", "\xC3\xB6strix.wav"})
    std::ofstream(root + "/" + f) << "x";  // 东京 Loop, 🎛 knobs, östrix
  auto* owner = bed.NewWindow("owner", {0, 0}, {16, 16});
  owner->SetStyle(&style);
  owner->SetColorize(0xF4F4F4);
  ZFileFilterList filters;
  filters.Add("Audio files", "wav");
  auto* w = new ZFileSelectionWindow(owner, ZString("shot"), true, ZString("Save sample"), &filters,
                                     ZString::FromUtf8(root), ZFileSelector::kWindowFlags);
  w->SetFileName(ZString::FromUtf8("\xE4\xB8\x9C\xE4\xBA\xAC Loop.wav"), 1);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.RunFor(100);
  EXPECT_EQ(w->fileNameField->Text().ToUtf8(), "\xE4\xB8\x9C\xE4\xBA\xAC Loop");
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "lists/file_selection_scripts");
  ZControl::Destroy(w);
  bed.Delete(owner);
}

}  // namespace

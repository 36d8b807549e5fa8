// The style sheet of the fixture style at scales 1 and 1.5, and of the program's own
// style at scale 1, against their reviewed pictures (KV_UPDATE_GOLDEN=1 rewrites
// them), and the texts it leaves out, as the drawer calls they are.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/styles/style_sheet.h"
#include "gui/styles/style_sheet_testing.h"
#include "gui/styles/style_testing.h"
#include "tests/support/isolated_folders.h"

namespace {

struct SheetGolden : ::testing::Test {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
};

TEST_F(SheetGolden, EveryControlInEveryStateAtBothScales) {
  const struct {
    double scale;
    const char* name;
  } cases[] = {{1.0, "styles/sheet_1"}, {1.5, "styles/sheet_1.5"}};
  for (const auto& c : cases) {
    auto style = SheetFixtureStyle(c.scale);
    const ZPoint size = StyleSheetSize(*style);
    ZBitmap sheet(size.x, size.y);
    {
      ZDrawerToZBitmap drawer(sheet);
      PaintStyleSheet(*style, drawer, false);
    }
    ExpectGoldenPng(sheet, c.name);
  }
}

TEST_F(SheetGolden, TheKnobTextsAreCallsOfTheirOwn) {
  auto style = SheetFixtureStyle(1.0);
  ZRecordingDrawer rec;
  rec.width = 600, rec.height = 2000;
  rec.clip = {0, 0, 599, 1999};
  PaintStyleSheet(*style, rec, true);
  // The label as its capitals show it, drawn in the font without them.
  int32_t labels = 0, units = 0;
  for (const std::string& call : rec.calls) {
    if (call.find("AlignedTextOut") != 0) continue;
    if (call.find("\"KNOB\"") != std::string::npos) ++labels;
    if (call.find("\"0.6500\"") != std::string::npos) ++units;
  }
  EXPECT_EQ(labels, 7);  // one per state
  EXPECT_EQ(units, 7);
  ZRecordingDrawer none;
  none.width = 600, none.height = 2000;
  none.clip = {0, 0, 599, 1999};
  PaintStyleSheet(*style, none, false);
  for (const std::string& call : none.calls) EXPECT_EQ(call.find("AlignedTextOut"), std::string::npos) << call;
}

}  // namespace

namespace {

// The program's own style, which is also the one the program carries built in: its
// sheet against its reviewed picture, and in it every kind of control that takes the
// keyboard focus looks different focused (the sheet's second column) than not.
TEST_F(SheetGolden, TheProgramsStyleShowsTheFocusOfEveryControlThatTakesIt) {
  const std::string folder = folders.dir / "styles";
  std::filesystem::create_directories(folder);
  WriteOnyx(folder);
  auto style = BuildOnyx(folder, 1.0);
  const ZPoint size = StyleSheetSize(*style);
  ZBitmap sheet(size.x, size.y);
  {
    ZDrawerToZBitmap drawer(sheet);
    PaintStyleSheet(*style, drawer, false);
  }
  ExpectGoldenPng(sheet, "styles/program_sheet_1");
  // The sheet's rows of the controls that are tab stops.
  const struct {
    int32_t row;
    const char* kind;
  } stops[] = {{5, "edit"},        {9, "button"},  {11, "switcher"},       {12, "value button"},
               {13, "selector"},   {16, "check box off"}, {17, "check box on"}, {18, "check box grayed"},
               {19, "radio button"}, {20, "tracker"}, {21, "range tracker"}, {22, "vertical tracker"},
               {23, "knob"},       {24, "rotator"}, {36, "selected tab"}};
  auto cell = [&](int32_t col, int32_t row) {
    ZBitmap b(72, 40);
    b.CopyRect({0, 0, 71, 39}, sheet, {4 + col * 76, 4 + row * 44});
    return b;
  };
  for (const auto& s : stops) {
    const ZBitmap normal = cell(0, s.row), focused = cell(1, s.row);
    bool same = true;
    for (int32_t y = 0; y < 40 && same; ++y)
      for (int32_t x = 0; x < 72 && same; ++x) same = normal.ColorAt(x, y).value == focused.ColorAt(x, y).value;
    EXPECT_FALSE(same) << "a focused " << s.kind << " looks as an unfocused one";
  }
}

}  // namespace

// The style sheet of the fixture style at scales 1 and 1.5 against its reviewed
// pictures (KV_UPDATE_GOLDEN=1 rewrites them), and the texts it leaves out, as the
// drawer calls they are.
#include <gtest/gtest.h>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/styles/style_sheet.h"
#include "gui/styles/style_sheet_testing.h"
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
  int32_t labels = 0, units = 0;
  for (const std::string& call : rec.calls) {
    if (call.find("AlignedTextOut") != 0) continue;
    if (call.find("\"Knob\"") != std::string::npos) ++labels;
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

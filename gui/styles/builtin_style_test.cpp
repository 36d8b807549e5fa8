// The program's own style, carried as "Onyx": it builds at the usual scales, and
// its standard icons and cursors decode lazily with the cursors' hotspots.
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "tests/support/isolated_folders.h"

namespace {

struct OnyxFixture : ::testing::Test {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  std::string folder = folders.dir / "styles";
  void SetUp() override {
    std::filesystem::create_directories(folder);
    WriteOnyx(folder);
  }
  std::unique_ptr<ZTexturedStyle> Onyx(double scale) { return BuildOnyx(folder, scale); }
};

}  // namespace

TEST_F(OnyxFixture, BuildsWithEveryControlTypeFramed) {
  auto s = Onyx(1.0);
  EXPECT_EQ(s->StyleName().ToUtf8(), "Onyx");
  for (int t : {2, 3, 4, 5, 6, 8, 10, 11, 15, 17, 22, 23}) EXPECT_NE(s->TypeEntry(t).element, nullptr) << t;
  EXPECT_GT(s->GetCaptionHeight(2, 2, false), 0);
  for (int i = 0; i < 3; ++i) EXPECT_GT(s->checkIcons[i].Width(), 0) << i;
  for (int i = 0; i < kStdBitmapCount; ++i) EXPECT_EQ(s->GetStandardBitmap(i, nullptr, 0)->Width(), 48) << i;
  // Indices outside the tables answer nothing.
  EXPECT_EQ(s->GetStandardBitmap(5, nullptr, 0), nullptr);
  EXPECT_EQ(s->GetFont(8, static_cast<ZControl*>(nullptr), 0), nullptr);
  EXPECT_EQ(s->GetFont(-1, static_cast<ZControl*>(nullptr), 0), nullptr);
  ZColor c;
  EXPECT_EQ(s->GetColor(c, 5, static_cast<ZControl*>(nullptr), 1).value, 0u);
  // Fonts carry the upper-case flag unless the control's own bit is clear.
  EXPECT_TRUE(s->GetFont(0, static_cast<ZControl*>(nullptr), 0)->upperCase);
  ZControl placeholder(ZControl::kPlaceholder);
  ZControl plain(&placeholder, ZString("plain"));
  plain.flags.upperCase = false;
  EXPECT_FALSE(s->GetFont(0, &plain, 1)->upperCase);
}

TEST_F(OnyxFixture, IconsDecodeAtTheIconSizeOfTheScale) {
  const struct {
    double scale;
    int32_t size;
    bool large;
  } cases[] = {{1.0, 13, false}, {1.5, 20, true}};
  for (const auto& c : cases) {
    auto s = Onyx(c.scale);
    EXPECT_EQ(s->UsesLargeIcons(), c.large);
    for (int i : {0, 12, 65, 137}) {
      ZAlphaMask* icon = s->GetStandardIcon(i, nullptr, 0);
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->Width(), c.size) << i;
      EXPECT_EQ(icon->Height(), c.size) << i;
    }
    EXPECT_EQ(s->GetStandardIcon(138, nullptr, 0), nullptr);
    EXPECT_EQ(s->GetStandardIcon(-1, nullptr, 0), nullptr);
  }
}

TEST_F(OnyxFixture, CursorsCarryTheirHotspots) {
  auto s = Onyx(1.0);
  const int16_t hot[16][2] = {{1, 1},   {14, 22}, {25, 22}, {13, 19}, {19, 1},  {25, 18}, {8, 0}, {14, 5},
                              {10, 0},  {35, 33}, {30, 18}, {30, 23}, {36, 16}, {10, 0},  {1, 1}, {1, 1}};
  for (int i = 0; i < 16; ++i) {
    ZCursorImage* c = s->GetCursor(i, nullptr, 0);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_GT(c->bitmap.Width(), hot[i][0]) << i;
    EXPECT_EQ(c->hotX, hot[i][0]) << i;
    EXPECT_EQ(c->hotY, hot[i][1]) << i;
    EXPECT_EQ(s->GetCursor(i, nullptr, 0), c) << i;  // decoded once
  }
  EXPECT_EQ(s->GetCursor(16, nullptr, 0), nullptr);
  // Entries 14 and 15 share one picture.
  const ZBitmap& a = s->GetCursor(14, nullptr, 0)->bitmap;
  const ZBitmap& b = s->GetCursor(15, nullptr, 0)->bitmap;
  ASSERT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.ColorAt(5, 10), b.ColorAt(5, 10));
}

// The knob's picture is scaled once: reading resizes it to the style's scale, and the
// painter and the measure scale the size the state read, not the resized bitmap's.
// Its texts lie beside it, so a knob is as wide as its picture and its texts.
TEST_F(OnyxFixture, AKnobIsScaledOnceAndCarriesItsTextsBeside) {
  const struct {
    double scale;
    int32_t size;
  } cases[] = {{1.0, 32}, {1.5, 48}, {2.0, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    auto s = Onyx(c.scale);
    EXPECT_EQ(s->KnobImageSize(s->knob), (ZPoint{32, 32}));
    ZControl placeholder(ZControl::kPlaceholder);
    ZControl knob(&placeholder, ZString("knob"));
    knob.SetControlType(ZControlType::kKnob);
    const ZPoint outer = s->OuterForClient(&knob, {40, 10});
    EXPECT_EQ(outer.y, c.size);
    EXPECT_GE(outer.x, c.size + 40);
  }
}

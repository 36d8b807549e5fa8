// Reading style files: the numbers the format fixes, reviewed dumps of a fixture
// style at four scales (KV_UPDATE_GOLDEN=1 rewrites them; diff them before
// committing), and broken files.
#include "gui/styles/textured_style.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "gui/styles/style_dump.h"
#include "gui/styles/style_testing.h"
#include "gui/window/control.h"
#include "tests/support/isolated_folders.h"

namespace {

// Each test gets its own folder tree and test fonts, so a style built here finds the same faces on
// every machine. Build makes a style ready for inspection; BuildError is for the tests that expect
// a failure.
struct StyleFixture : ::testing::Test {
  kvtest::IsolatedFolders folders;
  // Must stay below folders: members are initialised in declaration order, and the font folder's
  // path is taken from folders.dir.
  ZTestFonts fonts{folders.dir / "fonts"};

  // Builds a style from a definition at a scale; resources: the check icons plus more.
  std::unique_ptr<ZTexturedStyle> Build(const std::string& xml, double scale = 1.0, ZStyleResources more = {}) {
    // Appended to the by-value copy, so the caller's list stays as it was. No mask named
    // checkgrayed is added; a definition naming an icon the library lacks still builds, and only a
    // missing attribute fails.
    more.emplace_back(ZString("checkon"), MaskBytes(13, 13, 255));
    more.emplace_back(ZString("checkoff"), MaskBytes(13, 13, 0));
    auto style = std::make_unique<ZTexturedStyle>();
    // The scale and the library have to be in place before Build, which reads both; setting either
    // later would need another Build.
    style->SetExtraScale(scale);
    // release() gives up the unique_ptr's ownership, so from here the library is the style's to
    // keep.
    style->SetResources(StyleLibrary(xml, more).release());
    style->Build(nullptr);
    return style;
  }
  // Answers the exception's message without its context, or an empty string when the style built.
  // The resources must be set beforehand; an exception of another type passes through and fails
  // the test.
  static std::string BuildError(ZTexturedStyle& style) {
    try {
      style.Build(nullptr);
    } catch (const ZException& e) {
      return e.message.ToUtf8();
    }
    return "";
  }
};

}  // namespace

// ---- the numbers -------------------------------------------------------------

TEST_F(StyleFixture, ScaleRoundsToEvenAndLeavesNearOneAlone) {
  // Halves decide the rounding rule: 10 * 1.25 = 12.5 goes down to 12 and 2 * 1.25 = 2.5 to 2, yet
  // 10 * 1.35 = 13.5 goes up to 14, the even neighbour each time. Other results go to the nearest:
  // 3 * 1.25 = 3.75 gives 4.
  const struct {
    double scale;
    int32_t ten, three, two;
  } cases[] = {{1.005, 10, 3, 2}, {1.25, 12, 4, 2}, {1.35, 14, 4, 3}};
  for (const auto& c : cases) {
    auto s = Build(MinimalStyle(), c.scale);
    EXPECT_EQ(s->ScaleX(10), c.ten) << c.scale;
    EXPECT_EQ(s->ScaleY(3), c.three) << c.scale;
    EXPECT_EQ(s->ScaleX(2), c.two) << c.scale;
  }
}

// The state is a bit set: 1 is enabled, 2 focused, 4 highlighted. A missing enabled bit brings in
// the disabled factor, and the factors multiply before the clamp, so 0.5 * 3 = 1.5 is held at 255.
// Fractions are cut off, not rounded: 127.5 gives 127 and 63.75 gives 63.
TEST_F(StyleFixture, StateAlphasMultiplyAndClamp) {
  auto s = Build(MinimalStyle("", R"(<colors disabledalpha="0.5" focusedalpha="3" highlightedalpha="0.25"/>)"));
  ZControl placeholder(ZControl::kPlaceholder);
  auto* win = new ZControl(&placeholder, ZString("w"));
  ZColor c;
  // No control: the stored colour whatever the state.
  EXPECT_EQ(s->GetColor(c, 0, static_cast<ZControl*>(nullptr), 0).A(), 255);
  EXPECT_EQ(s->GetColor(c, 0, win, 1).A(), 255);
  EXPECT_EQ(s->GetColor(c, 0, win, 0).A(), 127);      // disabled: 255 * 0.5
  EXPECT_EQ(s->GetColor(c, 0, win, 2).A(), 255);      // disabled and focused: 255 * 1.5 held
  EXPECT_EQ(s->GetColor(c, 0, win, 1 | 4).A(), 63);   // highlighted
  EXPECT_EQ(s->GetColor(c, 7, win, 1).value, 0u);     // out of range: transparent
  delete win;
}

// Main colour 2 becomes the text colour only when it is light. The dark 404040 moves to the
// alternate and white serves as text; the light C0C0C0 is the text itself, with black as its
// alternate. Alternates lie five places after their colours, so 5 pairs with 0 and 7 with 2.
TEST_F(StyleFixture, TextColoursFollowMainColourTwo) {
  const struct {
    const char* main2;
    uint32_t text, alternate;
  } cases[] = {{"404040", 0xFFFFFFFF, 0xFF404040}, {"C0C0C0", 0xFFC0C0C0, 0xFF000000}};
  for (const auto& c : cases) {
    auto s = Build(MinimalStyle(std::string("NoColor2ForTextAndShapes=\"0\" MainColor2=\"") + c.main2 + "\""));
    EXPECT_EQ(s->StandardColor(0).value, c.text) << c.main2;
    EXPECT_EQ(s->StandardColor(5).value, c.alternate) << c.main2;
    // "red" absent: a grey of the text colour's value, its alternate grey 128.
    EXPECT_EQ(s->StandardColor(2).value & 0xFFFFFF, c.text & 0xFFFFFF) << c.main2;
    EXPECT_EQ(s->StandardColor(7).value & 0xFFFFFF, 0x808080u) << c.main2;
  }
}

// The largest channel v becomes 255 - v while hue and alpha stay: 400000 has v = 64, so red turns
// 191, or BF. FF8000 has v = 255 and ends black; black has no hue to keep and ends white.
TEST_F(StyleFixture, InvertedLightness) {
  const struct {
    uint32_t in, out;
  } cases[] = {{0xFFFF8000, 0xFF000000}, {0xFF400000, 0xFFBF0000}, {0x80000000, 0x80FFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(InvertColorLightness(ZColor(c.in)).value, c.out) << std::hex << c.in;
  // With the setting on, a state inheriting the element's colour shows it inverted once.
  auto s = Build(MinimalStyle("InvertColors=\"1\" MainColor2=\"FF8000\"",
                              R"(<button><image color="400000"><hl/></image></button>)"));
  EXPECT_EQ(s->MainColor(2).value, 0xFF000000u);
  EXPECT_EQ(s->button.image.states[kStateNormal].color.value, 0xFFBF0000u);
  // Inverting the inherited colour a second time would bring back 400000 (255 - 191 = 64), so
  // BF0000 here shows that the inheriting state takes the finished colour.
  EXPECT_EQ(s->button.image.states[kStateHl].color.value, 0xFFBF0000u);
}

TEST_F(StyleFixture, AdaptColourToBackground) {
  // Shape colour white: a dark background, so black text turns white and light text stays.
  auto s = Build(MinimalStyle());
  ZColor out;
  EXPECT_EQ(s->AdaptColorToBackground(out, ZColor(0xFF000000), nullptr, 1).value, 0xFFFFFFFFu);
  EXPECT_EQ(s->AdaptColorToBackground(out, ZColor(0xFF909090), nullptr, 1).value, 0xFF909090u);
}

// Covers face fallback within one font entry, the font derived from another, and the pixel changes
// made to bitmaps while reading. The px image is two pixels wide so that one contrast setting can
// be checked above and below the middle.
TEST_F(StyleFixture, FontsAndImageAdjustments) {
  auto s = Build(R"(<style><fonts>
      <normal height="12" spacebetweenchars="0.5"><face name="DejaVu Sans"/></normal>
      <bold height="12"><face name="No Such Font"/><face name="DejaVu Sans" bold="1"/></bold>
      <italic height="12"><face name="DejaVu Sans"/></italic><small height="10"><face name="DejaVu Sans"/></small>
      <large1 height="14"><face name="DejaVu Sans"/></large1><large2 height="16"><face name="DejaVu Sans"/></large2>
      <large3 height="18"><face name="DejaVu Sans"/></large3></fonts>
    <controlcheckbox iconon="checkon" iconoff="checkoff" icongrayed="checkgrayed"/>
    <button><image><normal><image id="px" changecontrast="2" minw="10" hcorner="5"/></normal>
      <hl><image id="grey" changebrightness="0.5"/></hl></image></button></style>)",
                 1.0,
                 {{ZString("px"), TgaBytes(2, 1, [](int32_t x, int32_t) { return x ? 0xFF640000u : 0xFFC80000u; })},
                  {ZString("grey"), TgaBytes(1, 1, 0xFF7F7F7F)}});
  // Spacing is stored in 64ths: 0.5 * 64 = 32.
  EXPECT_EQ(s->Font(0).spaceBetweenChars, 32);
  // The first face named for bold does not exist, so the second one listed is taken, along with
  // its own bold flag. The assertion guards the dereference below.
  ASSERT_NE(s->Font(1).face, nullptr);
  EXPECT_TRUE(s->Font(1).face->bold);
  // The definition lists seven fonts, 0 to 6; number 7 is made by the style at three times the
  // height of number 6.
  EXPECT_DOUBLE_EQ(s->Font(7).face->height, 3 * s->Font(6).face->height);
  const ZImageLayer& contrast = *s->button.image.states[kStateNormal].images[0];
  // Contrast spreads values around 127: 127 + (200 - 127) * 2 = 273, held to 255, and 127 + (100 -
  // 127) * 2 = 73.
  EXPECT_EQ(contrast.bitmap.ColorAt(0, 0).R(), 255);  // 200: 273 held
  EXPECT_EQ(contrast.bitmap.ColorAt(1, 0).R(), 73);   // 100
  // A minimum size must hold both corners and one pixel between them: 2 * 5 + 1 = 11 beats the 10
  // asked for. With no vertical corner the same sum gives 1 for minh.
  EXPECT_EQ(contrast.minw, 11);
  EXPECT_EQ(contrast.minh, 1);
  EXPECT_EQ(s->button.image.states[kStateHl].images[0]->bitmap.ColorAt(0, 0).R(), 254);
}

// An oversampled bitmap is resized while reading, by scale over oversampling: 64 / 2 * 1.5 = 48
// wide and 32 / 2 * 1.5 = 24 high.
TEST_F(StyleFixture, OversampledImagesAtOneAndAHalf) {
  auto s = Build(MinimalStyle("", R"(<button><image borderx="4" width="20" height="10"><normal>
                   <image id="big" Oversampling="2" hcorner="6"/></normal></image></button>)"),
                 1.5, {{ZString("big"), TgaBytes(64, 32, 0xFF336699)}});
  const ZImageState& n = s->button.image.states[kStateNormal];
  ASSERT_EQ(n.images.size(), 1u);
  EXPECT_EQ(n.images[0]->bitmap.Width(), 48);
  EXPECT_EQ(n.images[0]->bitmap.Height(), 24);
  // Corners are given in the bitmap's own pixels, so 6 is first divided by the oversampling and
  // the resulting 3 is then scaled and rounded.
  EXPECT_EQ(n.images[0]->hcorner, s->ScaleX(3));
  EXPECT_EQ(n.width, 48);  // 30 scaled, then the bitmap's larger width
  // The border shrinks with the oversampling too, 4 / 2 * 1.5 = 3, unlike the element's width,
  // where 20 became 30 without being halved.
  EXPECT_EQ(s->button.image.borderX, 3);
}

// The normal state has a single image and the hl state two. The flag appears on the single one at
// 1.25 and 0.75 but not at 1.1, so being slightly off 1 is not enough; the state with two images
// does not get it at any of these scales.
TEST_F(StyleFixture, SharpMagnificationOnlyForOneStretchedImageAwayFromOne) {
  const struct {
    double scale;
    int sharp;
  } cases[] = {{1.25, 1}, {0.75, 1}, {1.1, 0}};
  for (const auto& c : cases) {
    auto s = Build(MinimalStyle("", R"(<button><image><normal><image id="a"/></normal>
                                       <hl><image id="a"/><image id="a"/></hl></image></button>)"),
                   c.scale, {{ZString("a"), TgaBytes(4, 4, 0xFF000000)}});
    auto sharp = [](const ZImageLayer& l) { return (l.bitmap.Flags() & zraster::kFlag1) ? 1 : 0; };
    EXPECT_EQ(sharp(*s->button.image.states[kStateNormal].images[0]), c.sharp) << c.scale;
    EXPECT_EQ(sharp(*s->button.image.states[kStateHl].images[0]), 0) << c.scale;
  }
}

// An empty vtracker section takes the tracker's image turned by a quarter, which swaps borders,
// sizes, corners and fills between the axes.
TEST_F(StyleFixture, QuarterTurnsAndTheTurnedVerticalTracker) {
  auto s = Build(MinimalStyle("", R"(<tracker><image borderx="5" bordery="1" width="30" height="8"><normal hfill="Pattern">
                   <image id="t" minw="9" minh="3" hcorner="2" vcorner="1"/></normal></image>
                   </tracker><vtracker/>)"),
                 1.0, {{ZString("t"), TgaBytes(6, 2, [](int32_t x, int32_t y) { return 0xFF000000u | (x + 10 * y); })}});
  // The blue channel x + 10 * y differs for each of the 12 pixels, so a mirrored or wrongly turned
  // bitmap cannot pass for the right one.
  const ZImageElement& h = s->tracker.image;
  const ZImageElement& v = s->vtracker.image;
  EXPECT_EQ(v.borderX, h.borderY);
  EXPECT_EQ(v.borderY, h.borderX);
  EXPECT_EQ(v.states[0].width, h.states[0].height);
  EXPECT_EQ(v.states[0].images[0]->bitmap.Width(), 2);
  EXPECT_EQ(v.states[0].images[0]->hcorner, 1);
  EXPECT_EQ(v.states[0].vfill, 3);
  EXPECT_EQ(s->TypeEntry(12).border, (ZPoint{1, 5}));

  // The turns run on a copy, because the checks below compare it with the tracker's unturned
  // image.
  ZImageElement twice;
  twice.Assign(h);
  twice.RotateQuarter();
  twice.RotateQuarter();
  EXPECT_EQ(twice.borderX, h.borderX);
  EXPECT_EQ(twice.states[0].width, h.states[0].width);
  EXPECT_EQ(twice.states[0].images[0]->minw, 9);
  const ZBitmap& b = twice.states[0].images[0]->bitmap;
  ASSERT_EQ(b.Width(), 6);
  // Pixel (0, 0) must show the opposite corner, (5, 1). Merely swapping the axes twice would bring
  // the original pixel back.
  EXPECT_EQ(b.ColorAt(0, 0), h.states[0].images[0]->bitmap.ColorAt(5, 1));  // a half turn
}

// A server pointer tells which record paints for a section: its own when the file has one, else a
// stand-by. The pointers aim at members of the same style, hence the comparisons of addresses.
TEST_F(StyleFixture, SectionsThatServeOthers) {
  auto s = Build(MinimalStyle("", R"(<display/>
      <checkbox><image borderx="2" contentoffsetx="1"/><on width="13"/></checkbox>
      <tabset><image borderx="7"/><item/><selecteditem borderx="1"/></tabset>
      <knobincontrol enabled="0"/><knobindisplay enabled="1"/>)"));
  EXPECT_EQ(s->displayServer, &s->display);  // empty but present: its own frame
  EXPECT_EQ(s->editorServer, &s->control);
  // The type table holds more than the file's numbers: with an on image 13 wide, both the border
  // of 2 and the content offset of 1 come out 8 larger.
  EXPECT_EQ(s->TypeEntry(10).border.x, 2 + 8);
  EXPECT_EQ(s->TypeEntry(10).contentOffset.x, 1 + 8);
  EXPECT_EQ(s->TypeEntry(22).element, &s->tabset.selectedItem);
  // The selected tab paints with its own element, yet its border comes from the tabset's image: 7,
  // not the 1 that selecteditem gives.
  EXPECT_EQ(s->TypeEntry(22).border.x, 7);
  // Entries 3 to 5 are the knob in control, display and editor. A section with enabled="0" is
  // passed over for the plain knob; an enabled one serves itself.
  EXPECT_EQ(s->knobServers[3], &s->knob);
  EXPECT_EQ(s->knobServers[4], &s->contextKnobs[4]);
  EXPECT_EQ(s->TypeEntry(7).element, nullptr);
}

TEST_F(StyleFixture, NamedErrors) {
  ZTexturedStyle style;
  const std::string noGrayed = "<style>" + std::string(kMinimalStyleBody).substr(0, std::string(kMinimalStyleBody).find("<controlcheckbox")) +
                               R"(<controlcheckbox iconon="a" iconoff="b"/></style>)";
  style.SetResources(StyleLibrary(noGrayed, {}).release());
  EXPECT_EQ(BuildError(style), "Could not find required attribute (icongrayed).");

  ZStyleCursor cursor;
  for (uint32_t tag = 0; tag < 8; ++tag) cursor.Attach(tag * 8, 1, tag);
  // Key 16 is already held from the loop, so this must not take a slot. It stands outside the try
  // block: an exception here would fail the test.
  cursor.Attach(16, 1, 99);  // an existing tag is overwritten
  try {
    cursor.Attach(1000, 1, 0);
    FAIL() << "ninth tag taken";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "The hash set is full.");
  }
}

TEST_F(StyleFixture, OutsideNumbersAreHeldOrTakeTheirDefaults) {
  // Binary definitions carry real numbers as they are: NaN and infinities included.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto lib = StyleLibrary(MinimalStyle("XSpaceInZContent=\"99999999999\"",
                                       R"(<button><image><normal><image id="b" Oversampling="0"
                                          minw="2147483647" hcorner="2147483647"/></normal></image></button>
                                          <panel><image><normal><image id="b" Oversampling="-3"/></normal></image></panel>)"),
                          {{ZString("b"), TgaBytes(8, 8, 0xFF646464)},
                           {ZString("checkon"), MaskBytes(13, 13, 255)}});
  // Edited after parsing and before the library is handed over, as Build reads the definition. The
  // chained lookups count on the minimal style having these sections.
  ZDataItem& root = lib->Definition();
  root.SetAttribute(ZHashedKey("Resize"), ZVariant(nan));
  ZDataItem* image = root.FindSubItem(ZString("button"))->FindSubItem(ZString("image"))->FindSubItem(
      ZString("normal"))->FindSubItem(ZString("image"));
  image->SetAttribute(ZHashedKey("changecontrast"), ZVariant(nan));
  image->SetAttribute(ZHashedKey("changebrightness"), ZVariant(nan));
  image->SetAttribute(ZHashedKey("changesaturation"), ZVariant(nan));
  root.FindSubItem(ZString("fonts"))->FindSubItem(ZString("normal"))->SetAttribute(ZHashedKey("height"), ZVariant(nan));
  root.FindSubItem(ZString("fonts"))->FindSubItem(ZString("bold"))->SetAttribute(ZHashedKey("spacebetweenchars"),
                                                                                  ZVariant(1e300));
  ZTexturedStyle s;
  s.SetExtraScale(1.5);
  s.SetResources(lib.release());
  s.Build(nullptr);
  // The file's Resize and the extra scale are separate numbers: NaN turns the first into 1, while
  // the 1.5 still applies to the fonts below.
  EXPECT_DOUBLE_EQ(s.Resize(), 1.0);
  const ZImageLayer& b = *s.button.image.states[kStateNormal].images[0];
  EXPECT_EQ(b.bitmap.ColorAt(0, 0).value, 0xFF646464u);  // NaN contrast and brightness: untouched
  // Twice the corner plus one would overflow int32_t, so the sum is held at the largest value
  // instead of wrapping to a negative minimum.
  EXPECT_EQ(b.minw, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(s.panel.image.states[kStateNormal].images[0]->bitmap.Width(), 8);  // below 1 counts as 1
  EXPECT_EQ(s.Font(0).face->height, 18);  // NaN height: 12, scaled
  EXPECT_EQ(s.Font(1).spaceBetweenChars, std::numeric_limits<int32_t>::max());
  // A finite number beyond the range goes to the nearer bound; the second argument is not used for
  // it.
  EXPECT_EQ(HoldToInt32(-1e300, 5), std::numeric_limits<int32_t>::min());

  // Unlike the sizes above, a Resize out of range is not moved to the nearest bound but replaced
  // by 1.
  for (double resize : {std::numeric_limits<double>::infinity(), -1.0, 0.05}) {
    auto r = std::make_unique<ZTexturedStyle>();
    auto l = StyleLibrary(MinimalStyle(), {});
    l->Definition().SetAttribute(ZHashedKey("Resize"), ZVariant(resize));
    r->SetResources(l.release());
    r->Build(nullptr);
    EXPECT_DOUBLE_EQ(r->Resize(), 1.0) << resize;
  }
}

TEST_F(StyleFixture, BadFilesFailWithTheirErrorOrGiveWayToOnyx) {
  const std::string seeds = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/style";
  const std::string folder = folders.dir / "styles";
  std::filesystem::create_directories(folder);
  // Written before the loop, since each seed that fails needs Onyx to give way to.
  WriteOnyx(folder);
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    const std::string name = entry.path().stem().string();
    // copy_file throws when the target exists, so two seeds with the same stem, or one called
    // Onyx, would fail the test.
    std::filesystem::copy_file(entry.path(), folder + "/" + name + ".zstyle");
    ZTexturedStyle style;
    style.SetStyleFolder(ZString::FromUtf8(folder));
    ZDataItem settings("StyleConfiguration");
    settings.SetAttribute(ZHashedKey("Style"), ZVariant(ZString::FromUtf8(name)));
    const std::string error = style.ApplySettingsAndBuild(&settings, nullptr).ToUtf8();
    if (error.empty()) {
      EXPECT_EQ(style.StyleName().ToUtf8(), name);
    } else {
      EXPECT_NE(error.find(name + ".zstyle"), std::string::npos) << error;
      EXPECT_EQ(style.StyleName().ToUtf8(), "Onyx") << name;
      // A filled entry shows that Onyx was really built after the failure, not just named.
      EXPECT_NE(style.TypeEntry(8).element, nullptr) << name;
    }
    ++seen;
  }
  // Without this an emptied seed folder would let the test pass with nothing checked.
  EXPECT_GE(seen, 5);
}

// Fonts whose faces the system lacks end with "Roboto", "D-Din", "Arial", "Tahoma",
// then the first font a rescan finds, or fail when there is none at all.
TEST(StyleFonts, UnknownFacesFallBackToTheSystemsFirstFontOrFail) {
  const std::string unknown = R"(<style><fonts>
      <normal height="12"><face name="Nowhere Sans"/></normal><bold height="12"><face name="Nowhere"/></bold>
      <italic height="12"/><small height="10"/><large1 height="14"/><large2 height="16"/><large3 height="18"/>
    </fonts><controlcheckbox iconon="a" iconoff="b" icongrayed="c"/></style>)";
  const struct {
    std::vector<std::string> files;
    const char* error;
  } cases[] = {{{"DejaVuSans.ttf"}, ""}, {{}, "No fonts are available on the system."}};
  for (const auto& c : cases) {
    // Each case needs its own set of installed fonts, so this test does without the fixture. The
    // style is declared last and is therefore destroyed before the fonts it uses.
    kvtest::IsolatedFolders folders;
    ZTestFonts fonts(folders.dir / "fonts", c.files);
    ZTexturedStyle style;
    style.SetResources(StyleLibrary(unknown, {}).release());
    std::string error;
    try {
      style.Build(nullptr);
    } catch (const ZException& e) {
      error = e.message.ToUtf8();
    }
    EXPECT_EQ(error, c.error);
    if (error.empty()) {
      ASSERT_NE(style.Font(0).face, nullptr);
      EXPECT_EQ(style.Font(0).face->faceName.ToUtf8(), "DejaVu Sans");
      // Falling back changes the face, not the size: small keeps its height of 10.
      EXPECT_EQ(style.Font(3).face->height, 10);
    }
  }
}

// The value button's and the selector's colour: the shape colour, tinted by the
// highlights by the colourise amount, then by the control's colorize colour, then
// its alpha scaled by the alpha override (the metrics for negative values).
TEST(ValueButtonColours, TintsAndAlphaOverrides) {
  // Sets the protected colours and metrics directly, so no style file or Build is involved.
  // metrics_ is also made public because the test changes it again further down.
  struct Open : ZTexturedStyle {
    Open() {
      colors_[1] = ZColor(0xFF0000C8u);      // shape: blue of value 200
      mainColors_[3] = ZColor(0xFFFF0000u);  // highlights: red
      metrics_[kMetricValueButtonAlpha] = 50;
      metrics_[kMetricValueButtonColorize] = 0;
    }
    using ZBaseStyle::metrics_;
  } style;
  ZControl placeholder(ZControl::kPlaceholder);
  ZControl* control = new ZControl(&placeholder, ZString("v"));
  control->SetColorize(0x00808080u);  // no tint of its own
  // An amount of -1 means the metric applies. An alpha override replaces the alpha, 128 giving
  // 0x80, except that 0 leaves the value button opaque and hides the selector. The full tint gives
  // C7, 199, rather than 200, one step lost in the colour conversion.
  const struct {
    int32_t colorize, alpha;
    bool selector;
    uint32_t expected;
  } cases[] = {
      {-1, -1, false, 0x320000C8u},  // the metrics: no tint, alpha 50
      {-1, -1, true, 0x320000C8u},
      {-1, 0, false, 0xFF0000C8u},   // an override of 0 keeps the value button's alpha
      {-1, 0, true, 0x000000C8u},    // and makes the selector transparent
      {-1, 128, false, 0x800000C8u},
      {255, 0, false, 0xFFC70000u},  // a full tint: the highlights at the shape's value
      {0, 0, false, 0xFF0000C8u},
  };
  ZColor out;
  for (const auto& c : cases)
    EXPECT_EQ(style.ValueButtonColor(out, control, 1, c.colorize, c.alpha, c.selector).value, c.expected)
        << c.colorize << " " << c.alpha << " " << c.selector;
  EXPECT_EQ(style.GetValueButtonColor(out, control, 1).value, 0x320000C8u);
  style.metrics_[kMetricValueButtonColorize] = 255;
  // Both metrics act together here: the tint is full as in the row with 255, and alpha 50 gives
  // the leading 0x32.
  EXPECT_EQ(style.GetSelectorColor(out, control, 1).value, 0x32C70000u);

  // The control's own colorize colour: its hue over the shape, at the shape's value.
  control->SetColorize(0xFF00FF00u);
  EXPECT_EQ(style.ValueButtonColor(out, control, 1, 0, 0, false).value, 0xFF00C700u);
  delete control;
}

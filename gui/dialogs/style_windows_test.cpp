// The styles window on the headless backend, driven by injected input and the
// scripted modal driver: what it opens with, what each change applies to the
// module's style, Cancel, colour schemes, and modules that share a style.
#include "gui/dialogs/style_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/standard_folders.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/selector.h"
#include "gui/dialogs/color_editor.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/styles/style_creation.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/top_level_window.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows_module.h"
#include "io/memory_stream.h"

namespace {

// Runs the textured style's window against style files and module settings written into test
// folders, then checks the module's style and the window's controls. A test writes styles with
// WriteStyle, makes the module and its main window with Start, opens the window with Open and
// changes it with ClickItem, a script or a preset. A change can replace the module's style, so
// results are read through module->Style() and not through the pointer Start returned. The order
// of members matters: fonts reads a folder of bed, and module is destroyed before bed.
struct StyleWindows : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZSlot<ZStyleBuilder>::Override builder{g_styleBuilderSlot, &TexturedStyles()};
  ZStyleWindowsScope opener;
  std::string global = GetStandardFolder(kFolderGlobalData).ToUtf8() + "/ZTexturedStyles";
  std::unique_ptr<ZWindowsModule> module;
  ZRecordingWindow* main = nullptr;

  // Files must exist before the window that should list them is opened. The extra attributes go on
  // the root of the style, as in MainColor0="336699FF", which gives the style a main colour of its
  // own.
  void WriteStyle(const std::string& name, const std::string& rootAttributes = "") {
    std::filesystem::create_directories(global);
    std::ofstream(global + "/" + name + ".zstyle", std::ios::binary)
        << StyleFileBytes(MinimalStyle(rootAttributes), {{ZString("checkon"), MaskBytes(13, 13, 255)}});
  }
  // A module whose style comes from a settings file, and its main window.
  ZStyle* Start(const std::string& settings = "<StyleConfiguration Style=\"Onyx\"/>") {
    module = NewModule("Synth", settings);
    main = bed.NewWindow("main");
    main->SetStyle(module->Style());
    return module->Style();
  }
  // The settings file has to be on disk before CreateStyle, which takes the style's name, size and
  // colours from it. Two modules made with the same settings can end up with one shared style
  // object.
  std::unique_ptr<ZWindowsModule> NewModule(const char* name, const std::string& settings) {
    auto m = std::make_unique<ZWindowsModule>();
    m->SetName(ZString(name));
    const ZString path = m->GetStyleSettingsPath(true);
    std::filesystem::create_directories(std::filesystem::path(path.ToUtf8()).parent_path());
    std::ofstream(path.ToUtf8(), std::ios::binary) << settings;
    m->CreateStyle(nullptr);
    return m;
  }
  void TearDown() override {
    // The loop runs over a copy of the window list, so it does not depend on that list staying
    // unchanged. Windows let go of the style first, because bed outlives the module whose style
    // they use.
    for (ZControl* w : std::vector<ZControl*>(bed.windows->WindowList())) w->SetStyle(nullptr);
    if (module) module->CloseZWindows();
  }
  // Modeless, so that the test goes on while the window is open. The layout and the drained queue
  // give the selectors their item rectangles, which ClickItem reads. The caller deletes the
  // window.
  ZTexturedStyleConfiguration* Open(ZStyle* style) {
    auto* w = static_cast<ZTexturedStyleConfiguration*>(style->CreateConfigurationWindow(main));
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    return w;
  }
  // Clicks item i of a selector by injected input.
  void ClickItem(ZSelector* s, int32_t i) {
    // Item rectangles are in the selector's full content, while the click is relative to its
    // visible part. An item from 100 to 120 in a list scrolled down by 60 is clicked at y = 110 -
    // 60 = 50.
    const ZRect r = s->Items()[size_t(i)].rect;
    const std::string path = "ZBaseStyleConfiguration/" + PathBelow(s);
    const ZPoint at{(r.left + r.right) / 2 - s->placement.visibleRect.left,
                    (r.top + r.bottom) / 2 - s->placement.visibleRect.top};
    bed.Inject({{zmsg::kLeftDown, path, at, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, path, at, 0, 0, true}});
  }
  // Joins the ids from the control up to, but without, its window: the size list gives
  // "size/Resize", to which ClickItem adds the window's id.
  static std::string PathBelow(ZControl* c) {
    std::string path = c->Id().ToUtf8();
    for (ZControl* p = c->Parent(); p && !p->IsWindow(); p = p->Parent()) path = p->Id().ToUtf8() + "/" + path;
    return path;
  }
  // The whole settings as XML text, so that one string comparison covers every saved attribute,
  // even after the style object itself was replaced.
  static std::string Settings(ZStyle* s) {
    ZDataItem item("Style");
    s->SaveSettings(&item);
    ZMemoryStream out;
    item.WriteXml(out, false, true);
    return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize()));
  }
  static ZTexturedStyle* Textured(ZStyle* s) { return dynamic_cast<ZTexturedStyle*>(s); }
};

}  // namespace

// A factor between two entries can take the upper one: 1.05 gives index 5, the 120% entry. A limit
// lies between 0.605 and 0.615, where index 0 becomes 1. Below the list 0.55 stays at the first
// entry, but 3.5 falls back to index 4, the same as 1.0, and not to the last.
TEST(StyleWindowSizes, TheSizeListTakesTheNearestPercentageBelowEachLimit) {
  const struct {
    double factor;
    int32_t index;
  } cases[] = {{1.0, 4}, {1.05, 5}, {0.55, 0}, {3.5, 4}, {2.55, 11}, {0.605, 0}, {0.615, 1}, {3.0, 11}};
  for (const auto& c : cases) EXPECT_EQ(ZTexturedStyleConfiguration::SizeIndexOf(c.factor), c.index) << c.factor;
  // The count grows at 4, 9 and 16 styles, stays at four columns beyond that, and is one even for
  // an empty list.
  const struct {
    int32_t styles, columns;
  } columns[] = {{0, 1}, {2, 1}, {3, 1}, {4, 2}, {9, 3}, {16, 4}, {40, 4}};
  for (const auto& c : columns) EXPECT_EQ(ZTexturedStyleConfiguration::StyleColumns(c.styles), c.columns);
}

TEST_F(StyleWindows, ItOpensOnTheStyleInUseItsSizeAndItsConfiguredColours) {
  WriteStyle("Onyx");
  WriteStyle("Blue");
  // Colours are written with alpha last and held with alpha first, so "204060FF" is expected as
  // 0xFF204060.
  ZStyle* style = Start("<StyleConfiguration Style=\"Onyx\" Resize=\"1.05\" InvertColors=\"1\" "
                        "MainColor0=\"204060FF\"/>");
  ZTexturedStyleConfiguration* w = Open(style);
  EXPECT_EQ(w->styles->Items().size(), 2u);
  EXPECT_EQ(w->styles->Columns(), 1);
  EXPECT_EQ(w->styles->SelectedIndex(), 1);  // "Blue", "Onyx"
  EXPECT_EQ(w->resize->SelectedIndex(), 5);  // 105: "120%"
  // The configured colour, not the one the inversion paints with.
  EXPECT_EQ(w->colourButtons[0]->Colour(), 0xFF204060u);
  EXPECT_NE(Textured(style)->MainColor(0).value, 0xFF204060u);
  EXPECT_EQ(w->invertSwitch->state.value, 1);
  // The switches are caption buttons of the "colors" panel.
  EXPECT_NE(bed.Find("ZBaseStyleConfiguration/colors/CaptionPanel/InvertColors"), nullptr);
  bed.Delete(w);
}

TEST_F(StyleWindows, NineAndSixteenStylesTakeThreeAndFourColumnsAndANameMatchesIgnoringCase) {
  for (int32_t i = 0; i < 8; ++i) WriteStyle("S" + std::to_string(i));
  WriteStyle("Onyx");
  ZStyle* style = Start();
  ZTexturedStyleConfiguration* w = Open(style);
  EXPECT_EQ(w->styles->Items().size(), 9u);
  EXPECT_EQ(w->styles->Columns(), 3);
  EXPECT_EQ(w->styles->SelectedIndex(), 0);  // "Onyx" sorts first
  bed.Delete(w);
  // Seven more names bring the list from 9 to 16, where the fourth column starts.
  for (int32_t i = 8; i < 15; ++i) WriteStyle("S" + std::to_string(i));
  // A second file of the same name in other letters: the list shows the name once,
  // and the style in use ("Onyx") still finds it.
  WriteStyle("ONYX");
  w = Open(style);
  EXPECT_EQ(w->styles->Columns(), 4);
  const int32_t i = w->styles->SelectedIndex();
  EXPECT_TRUE(w->styles->Items()[size_t(i)].content.GetText().EqualsNoCase(ZString("Onyx")));
  bed.Delete(w);
}

TEST_F(StyleWindows, ChangesApplyAtOnceAndCancelRestoresTheSettingsExactly) {
  WriteStyle("Onyx");
  WriteStyle("Blue", "MainColor0=\"336699FF\"");
  ZStyle* style = Start("<StyleConfiguration Style=\"Onyx\" MainColor1=\"102030FF\"/>");
  // Kept as text, because the changes below may leave the module with another style object than
  // this one.
  const std::string before = Settings(style);
  auto* w = static_cast<ZTexturedStyleConfiguration*>(style->CreateConfigurationWindow(main));
  // The script is queued beforehand, since ShowModal returns only once the window is closed. Two
  // different changes precede Cancel, so going back by a single step would not restore the
  // settings.
  bed.Script({ZScriptStep::Click("ZBaseStyleConfiguration/colors/CaptionPanel/InvertColors"),
              ZScriptStep::Click("ZBaseStyleConfiguration/size/Resize"),
              ZScriptStep::Click("ZBaseStyleConfiguration/cancel")});
  EXPECT_EQ(ZTopLevel::ShowModal(w), zmodal::kCancel);
  EXPECT_TRUE(w->styleChanged);
  EXPECT_EQ(Settings(module->Style()), before);
  bed.Delete(w);
  bed.clock.Advance(1000);  // input pauses a moment after a window closes

  // Through Ok the last change stays: 250% with the style's name, colours and flags.
  w = Open(module->Style());
  ClickItem(w->resize, 10);
  ZDataItem now("Style");
  module->Style()->SaveSettings(&now);
  EXPECT_DOUBLE_EQ(now.FindAttribute(ZHashedKey("Resize"))->AsDouble(), 2.5);
  EXPECT_EQ(now.GetAttributeText(ZHashedKey("Style"), ZString()).ToUtf8(), "Onyx");
  EXPECT_EQ(now.GetAttributeText(ZHashedKey("MainColor1"), ZString()).ToUtf8(), "102030FF");
  // The fallback is 0, so the 1 must come from a saved attribute, although the settings file never
  // named it.
  EXPECT_EQ(now.GetAttributeInt(ZHashedKey("EnableUpperCase"), 0), 1);

  // Another style: its own colours, which the buttons then show.
  ClickItem(w->styles, 0);  // "Blue"
  EXPECT_EQ(Textured(module->Style())->StyleName().ToUtf8(), "Blue");
  EXPECT_EQ(w->colourButtons[1]->Colour(), Textured(module->Style())->ConfiguredMainColor(1).value);
  // The colour set for "Onyx" in the settings file must not carry over to the newly chosen style.
  EXPECT_NE(w->colourButtons[1]->Colour(), 0xFF102030u);
  bed.Delete(w);
}

TEST_F(StyleWindows, APresetChangesOnlyTheColoursAndTheFlags) {
  WriteStyle("Onyx");
  ZStyle* style = Start("<StyleConfiguration Style=\"Onyx\" Resize=\"1.2\"/>");
  ZTexturedStyleConfiguration* w = Open(style);
  ZDataItem scheme("Preset");
  for (int32_t i = 0; i < 5; ++i) scheme.SetAttribute(ZHashedKey(MainColorKeyName(i)), ZVariant(ZString("C08040FF")));
  scheme.SetAttribute(ZHashedKey("InvertColors"), ZVariant(int32_t(1)));
  scheme.SetAttribute(ZHashedKey("EnableUpperCase"), ZVariant(int32_t(0)));
  // Applied through the window's own presets object, so the style and the controls must both
  // follow without a click.
  ASSERT_TRUE(w->presets.ApplyPresetItem(scheme, nullptr));
  ZTexturedStyle* now = Textured(module->Style());
  EXPECT_EQ(now->StyleName().ToUtf8(), "Onyx");
  EXPECT_DOUBLE_EQ(now->Resize(), 1.2);
  EXPECT_EQ(now->ConfiguredMainColor(2).value, 0xFFC08040u);
  EXPECT_TRUE(now->InvertColors());
  EXPECT_FALSE(now->EnableUpperCase());
  // The window shows what the scheme chose.
  EXPECT_EQ(w->colourButtons[3]->Colour(), 0xFFC08040u);
  EXPECT_EQ(w->invertSwitch->state.value, 1);
  EXPECT_EQ(w->upperCaseSwitch->state.value, 0);
  EXPECT_EQ(w->resize->SelectedIndex(), 5);
  bed.Delete(w);
}

TEST_F(StyleWindows, TwoModulesSharingAStyleKeepTheirOwnAfterAChange) {
  WriteStyle("Onyx");
  ZStyle* shared = Start();
  auto other = NewModule("Other", "<StyleConfiguration Style=\"Onyx\"/>");
  // The rest of the test means something only if both modules really start on one object.
  ASSERT_EQ(other->Style(), shared);
  auto* otherWindow = bed.NewWindow("other");
  otherWindow->SetStyle(shared);
  const std::string before = Settings(shared);
  ZTexturedStyleConfiguration* w = Open(shared);
  ClickItem(w->resize, 0);  // 60%
  EXPECT_NE(module->Style(), shared);
  EXPECT_EQ(other->Style(), shared);
  EXPECT_EQ(Settings(shared), before);
  EXPECT_EQ(otherWindow->Style(), shared);
  EXPECT_EQ(main->Style(), module->Style());
  EXPECT_DOUBLE_EQ(Textured(module->Style())->Resize(), 0.6);
  bed.Delete(w);
  // This module is local and goes away before TearDown runs, so its window has to release the
  // style here.
  otherWindow->SetStyle(nullptr);
  other->CloseZWindows();
}

TEST_F(StyleWindows, ARebuildKeepsTheVisiblePresetPanelsSize) {
  WriteStyle("Onyx");
  ZStyle* style = Start("<StyleConfiguration Style=\"Onyx\" Resize=\"2\"/>");
  ZTexturedStyleConfiguration* w = Open(style);
  w->presetPanel = w->colors;
  // Copied before the click, because the rebuild lays the panel out again.
  const ZPoint large = w->colors->placement.size;
  ClickItem(w->resize, 0);  // 60%: everything else shrinks
  EXPECT_GE(w->colors->placement.size.x, large.x);
  EXPECT_GE(w->colors->placement.size.y, large.y);
  // Shows that the rebuild really shrank the other controls; otherwise the panel would keep its
  // size simply because nothing had changed.
  EXPECT_LT(w->ok->placement.size.y, 24 * 2);
  bed.Delete(w);
}

// The window in the program's built-in style at scales 1 and 1.5, as a user sees it
// (KV_UPDATE_GOLDEN=1 rewrites the reviewed pictures).
TEST_F(StyleWindows, InTheBuiltInStyleItMatchesItsPicturesAtBothScales) {
  // WriteOnyx comes before the first WriteStyle, which would otherwise create this folder.
  std::filesystem::create_directories(global);
  WriteOnyx(global);
  WriteStyle("Slate");
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    ZStyle* style = Start();
    ASSERT_EQ(Textured(style)->StyleName().ToUtf8(), "Onyx");
    // The extra scale is set before the build, and the window is opened after it, so its layout
    // and picture are made at that scale.
    Textured(style)->SetExtraScale(scale);
    style->Build(module.get());
    ZTexturedStyleConfiguration* w = Open(style);
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(w, shot);
    ExpectGoldenPng(shot, std::string("controls/style_window_builtin_") + (scale == 1 ? "1" : "1.5"));
    bed.Delete(w);
    // Each round ends without window or module, so the next Start begins afresh at the other
    // scale. The main window drops the style before the module closes, and TearDown accepts the
    // empty module left by the last round.
    main->SetStyle(nullptr);
    bed.Delete(main);
    module->CloseZWindows();
    module.reset();
  }
}

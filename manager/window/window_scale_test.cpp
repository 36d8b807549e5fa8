// The window scale on the headless backend with a screen of known size: a scaled
// window is kept on the work area (one larger than it lands at its top-left corner),
// and the main window drawn in the program's own style at 0.5 and 2.0 matches its
// reviewed pictures (KV_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/tab_set.h"
#include "gui/content/content.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control_testing.h"
#include "gui/window/window_state_file.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/helpers/run_context.h"
#include "io/http.h"
#include "manager/engine/self_update.h"
#include "manager/packages/manager_model.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugins_page.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// One screen of 1280 x 800 with panels above (24 pixels) and below (40).
const ZRect kScreen{0, 0, 1279, 799};
const ZRect kWorkArea{0, 24, 1279, 759};

class WindowScaleTest : public ::testing::Test {
 protected:
  explicit WindowScaleTest(ZRect screen = kScreen, ZRect work = kWorkArea)
      : bed_({ZBackendMonitor{screen, work, 1.0, true}}) {
    const std::string folder = bed_.folders.dir / "styles";
    fs::create_directories(folder);
    WriteOnyx(folder);
    onyx_.SetStyleFolder(ZString::FromUtf8(folder));
    ZDataItem settings("StyleConfiguration");
    onyx_.ApplySettings(&settings);
    onyx_.Build(nullptr);
    // Nothing answers there: the window starts offline, without a catalogue.
    kvtest::PrepareWindowRun(run_, bed_.folders.dir.str(), "WebAddress=\"https://127.0.0.1:9\"");
  }
  ~WindowScaleTest() override {
    if (window_) window_->Frame()->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
  }
  ManagerWindow& Open(ZStyle* style) {
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    ZControl* frame = window_->Frame();
    frame->SetStyle(style);
    frame->flags.autoSaveState = false;
    frame->modeless = true;
    frame->Show();
    frame->RelayoutWindow();
    bed_.DrainPending();
    return *window_;
  }
  std::string Log() const { return bed_.folders.dir.Read("user/log.txt"); }

  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  ZTexturedStyle onyx_;
  std::unique_ptr<ManagerWindow> window_;
};

TEST_F(WindowScaleTest, AScaledWindowIsMovedOntoTheWorkArea) {
  ManagerWindow& w = Open(&onyx_);
  ZControl* frame = w.Frame();
  const bool beyond = g_guiGlobals.allowWindowsBeyondScreen;
  const struct {
    const char* what;
    bool beyondScreen;  // the window system lets a window outgrow the screen
    ZPoint at;
    double from, step;
  } cases[] = {
      {"grown out at the right and the bottom", true, {500, 300}, 1.0, 0.1},
      {"out at the left and the top", true, {-150, -10}, 1.0, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_guiGlobals.allowWindowsBeyondScreen = c.beyondScreen;
    w.ScaleTo(c.from);
    frame->ResizeTo({0, 0});
    bed_.ws->MoveWindow(frame, c.at);
    bed_.DrainPending();
    w.UpdateScale(c.step);
    bed_.DrainPending();
    EXPECT_DOUBLE_EQ(w.Scale(), c.from + c.step);
    const ZRect r = bed_.ws->GetWindowFrameRect(frame);
    const bool wider = r.Width() > kWorkArea.Width(), taller = r.Height() > kWorkArea.Height();
    if (wider)
      EXPECT_EQ(r.left, kWorkArea.left) << "its left edge on the area's";
    else
      EXPECT_TRUE(r.left >= kWorkArea.left && r.right <= kWorkArea.right) << r.left << ".." << r.right;
    if (taller)
      EXPECT_EQ(r.top, kWorkArea.top) << "its top edge on the area's";
    else
      EXPECT_TRUE(r.top >= kWorkArea.top && r.bottom <= kWorkArea.bottom) << r.top << ".." << r.bottom;
  }
  g_guiGlobals.allowWindowsBeyondScreen = beyond;
  // Nothing to correct: a window on the work area stays where it is.
  w.ScaleTo(1.0);
  frame->ResizeTo({0, 0});
  bed_.ws->MoveWindow(frame, {100, 100});
  bed_.DrainPending();
  const ZRect before = bed_.ws->GetWindowFrameRect(frame);
  w.UpdateScale(0.1);
  bed_.DrainPending();
  const ZRect after = bed_.ws->GetWindowFrameRect(frame);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_NE(Log().find("Scale updated to : 1.1000"), std::string::npos);
}

// A window the user made larger than its layout needs keeps its size when the scale
// changes, and grows where the new scale needs more.
TEST_F(WindowScaleTest, AWindowLargerThanItsLayoutKeepsItsSizeAcrossAScaleChange) {
  ManagerWindow& w = Open(&onyx_);
  ZControl* frame = w.Frame();
  w.ScaleTo(0.8);
  frame->ResizeTo({0, 0});
  bed_.DrainPending();
  const ZPoint minimal = frame->placement.size;
  const ZPoint larger{minimal.x + 200, minimal.y + 100};
  frame->ResizeTo(larger);
  bed_.ws->MoveWindow(frame, {0, kWorkArea.top});
  bed_.DrainPending();
  w.UpdateScale(0.1);
  bed_.DrainPending();
  EXPECT_GE(frame->placement.size.x, frame->placement.minimalSize.x);
  EXPECT_EQ(frame->placement.size.x, std::max(larger.x, frame->placement.minimalSize.x));
  EXPECT_EQ(frame->placement.size.y, std::max(larger.y, frame->placement.minimalSize.y));
  EXPECT_LT(frame->placement.minimalSize.x, larger.x) << "the case needs a window larger than the new layout";
}

// A step from a scale button moves the window so that the button keeps its centre on
// the screen, as far as the rules above it allow: the work area wins at its edge, a
// maximised window stays, and a refused step moves nothing.
TEST_F(WindowScaleTest, AScaleButtonKeepsItsPlaceUnlessTheWorkAreaOrTheWindowsStateSaysOtherwise) {
  ManagerWindow& w = Open(&onyx_);
  ZControl* frame = w.Frame();
  const std::string up = frame->Id().ToUtf8() + "/ScaleUp";
  ZControl* button = bed_.Find(up);
  ASSERT_NE(button, nullptr);
  auto click = [&] {
    bed_.Inject({{zmsg::kLeftDown, up, {}, zinput::kLeftButton}, {zmsg::kLeftUp, up, {}, 0}});
    bed_.DrainPending();
  };
  auto centre = [&] {
    ZPoint o;
    EXPECT_TRUE(bed_.ws->GetClientOrigin(frame, o));
    const ZPoint c = ZGuiTestBed::CenterOf(bed_.Find(up));
    return ZPoint{o.x + c.x, o.y + c.y};
  };
  auto placeAt = [&](ZPoint at) {
    w.ScaleTo(1.0);
    frame->ResizeTo({0, 0});
    bed_.ws->MoveWindow(frame, at);
    bed_.DrainPending();
  };

  // In the middle: the window grows around the button.
  placeAt({150, 100});
  ZPoint before = centre();
  click();
  ASSERT_DOUBLE_EQ(w.Scale(), 1.1);
  EXPECT_LE(std::abs(centre().x - before.x), 1);
  EXPECT_LE(std::abs(centre().y - before.y), 1);
  EXPECT_LT(bed_.ws->GetWindowFrameRect(frame).left, 150) << "the window grew to the left";

  // At the work area's left edge the window cannot go further left: the button moves.
  placeAt({kWorkArea.left, kWorkArea.top});
  before = centre();
  click();
  ASSERT_DOUBLE_EQ(w.Scale(), 1.1);
  const ZRect atEdge = bed_.ws->GetWindowFrameRect(frame);
  EXPECT_EQ(atEdge.left, kWorkArea.left);
  EXPECT_GE(atEdge.top, kWorkArea.top);
  EXPECT_GT(centre().x, before.x);

  // A step down there takes the window to its scale's size, and the button stays put.
  const std::string down = frame->Id().ToUtf8() + "/ScaleDown";
  auto downCentre = [&] {
    ZPoint o;
    EXPECT_TRUE(bed_.ws->GetClientOrigin(frame, o));
    const ZPoint c = ZGuiTestBed::CenterOf(bed_.Find(down));
    return ZPoint{o.x + c.x, o.y + c.y};
  };
  w.ScaleTo(1.3);
  frame->ResizeTo({0, 0});
  bed_.ws->MoveWindow(frame, {kWorkArea.left, kWorkArea.top});
  bed_.DrainPending();
  for (const double expected : {1.2, 1.1}) {
    const ZPoint was = downCentre();
    const int32_t width = bed_.ws->GetWindowFrameRect(frame).Width();
    bed_.Inject({{zmsg::kLeftDown, down, {}, zinput::kLeftButton}, {zmsg::kLeftUp, down, {}, 0}});
    bed_.DrainPending();
    ASSERT_DOUBLE_EQ(w.Scale(), expected);
    EXPECT_LE(std::abs(downCentre().x - was.x), 1) << expected;
    EXPECT_GE(bed_.ws->GetWindowFrameRect(frame).left, kWorkArea.left);
    EXPECT_LT(bed_.ws->GetWindowFrameRect(frame).Width(), width) << expected;
    EXPECT_EQ(frame->placement.size, w.OpeningSize()) << "the size of the scale " << expected;
  }

  // Maximised, the window keeps its place.
  placeAt({150, 100});
  bed_.ws->MaximizeWindow(frame);
  bed_.DrainPending();
  const ZRect maximised = bed_.ws->GetWindowFrameRect(frame);
  click();
  ASSERT_DOUBLE_EQ(w.Scale(), 1.1);
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame).left, maximised.left);
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame).top, maximised.top);
  bed_.ws->RestoreWindow(frame);
  bed_.DrainPending();

  // Up to the step the screen refuses: that click changes nothing and moves nothing.
  placeAt({150, 100});
  for (int32_t i = 0; i < 12 && Log().find("Scale refused") == std::string::npos; ++i) {
    const double scale = w.Scale();
    const ZRect r = bed_.ws->GetWindowFrameRect(frame);
    const size_t logged = Log().size();
    click();
    if (Log().find("Scale refused", logged) == std::string::npos) continue;
    EXPECT_DOUBLE_EQ(w.Scale(), scale);
    EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame), r);
  }
  EXPECT_NE(Log().find("Scale refused"), std::string::npos) << "the screen took every step";
}

// Maximised and restored by the caption's own button (the window system's maximise,
// no window manager): a step taken while maximised leaves the restored window at the
// size of its scale, and the steps after it keep sizing it so.
TEST_F(WindowScaleTest, AStepWhileMaximisedLeavesTheRestoredWindowAtItsScalesSize) {
  ManagerWindow& w = Open(&onyx_);
  ZControl* frame = w.Frame();
  const std::string id = frame->Id().ToUtf8();
  auto click = [&](const char* button) {
    const std::string path = id + "/" + button;
    ASSERT_NE(bed_.Find(path), nullptr) << path;
    bed_.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path, {}, 0}});
    bed_.DrainPending();
  };
  auto atTheScalesSize = [&](const char* after) {
    const ZRect r = bed_.ws->GetWindowFrameRect(frame);
    EXPECT_EQ(ZPoint(r.Width(), r.Height()), w.OpeningSize()) << after << " at " << w.Scale();
    EXPECT_TRUE(r.left >= kWorkArea.left && r.top >= kWorkArea.top && r.right <= kWorkArea.right &&
                r.bottom <= kWorkArea.bottom)
        << after;
  };
  w.ScaleTo(0.8);
  frame->ResizeTo({0, 0});
  bed_.ws->MoveWindow(frame, {200, 100});
  bed_.DrainPending();
  ASSERT_NO_FATAL_FAILURE(click("ScaleUp"));
  atTheScalesSize("a step up");
  ASSERT_NO_FATAL_FAILURE(click("Maximize"));
  ASSERT_TRUE(frame->IsMaximized());
  ASSERT_NO_FATAL_FAILURE(click("ScaleDown"));
  ASSERT_DOUBLE_EQ(w.Scale(), 0.8);
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame).Width(), kWorkArea.Width()) << "still maximised";
  ASSERT_NO_FATAL_FAILURE(click("Maximize"));
  ASSERT_FALSE(frame->IsMaximized());
  atTheScalesSize("the restore");
  for (const char* button : {"ScaleDown", "ScaleUp", "ScaleUp"}) {
    ASSERT_NO_FATAL_FAILURE(click(button));
    atTheScalesSize(button);
  }
  EXPECT_DOUBLE_EQ(w.Scale(), 0.9);
}

// The caption bar's scale buttons change nothing while the window is minimised, and
// scale again once it is restored.
TEST_F(WindowScaleTest, TheScaleButtonsLeaveAMinimisedWindowAsItIs) {
  ManagerWindow& w = Open(&onyx_);
  ZControl* frame = w.Frame();
  const std::string up = frame->Id().ToUtf8() + "/ScaleUp";
  ASSERT_NE(bed_.Find(up), nullptr);
  auto click = [&] {
    bed_.Inject({{zmsg::kLeftDown, up, {}, zinput::kLeftButton}, {zmsg::kLeftUp, up, {}, 0}});
    bed_.DrainPending();
  };
  auto stored = [&] {
    ZLockGuard hold(w.Model().stateLock);
    const ZVariant* v = w.Model().packageSettings.FindAttribute(ZHashedKey("Scale"));
    return v != nullptr ? v->AsDouble() : 0.0;
  };
  click();
  ASSERT_DOUBLE_EQ(w.Scale(), 1.1) << Log();
  const ZRect before = bed_.ws->GetWindowFrameRect(frame);
  bed_.ws->MinimizeWindow(frame);
  bed_.DrainPending();
  ASSERT_TRUE(bed_.ws->IsWindowMinimized(frame));
  const size_t logged = Log().size();
  click();
  EXPECT_DOUBLE_EQ(w.Scale(), 1.1);
  EXPECT_DOUBLE_EQ(stored(), 1.1);
  EXPECT_EQ(Log().find("Updating scale to", logged), std::string::npos) << Log().substr(logged);
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame).Width(), before.Width());
  bed_.ws->RestoreWindow(frame);
  bed_.DrainPending();
  click();
  EXPECT_DOUBLE_EQ(w.Scale(), 1.2);
  EXPECT_DOUBLE_EQ(stored(), 1.2);
  EXPECT_NE(Log().find("Scale updated to : 1.2000", logged), std::string::npos);
}

// The program's own style on a screen large enough for the window at 2.0, the demo
// catalogue from the HTTPS test server: the window at the size its layout asks for, as
// the stored scale is applied at the start.
class WindowScaleShots : public WindowScaleTest {
 protected:
  static void SetUpTestSuite() { kvtest::ServeDemoCatalogue(files_, server_); }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }
  explicit WindowScaleShots(ZRect screen = {0, 0, 3839, 2159}) : WindowScaleTest(screen, screen) {
    bed_.folders.dir.Write("user/Settings.xml", "<KivernoAddonsSettings " + kvtest::ServerSettings(*server_) + "/>");
  }
  // Folders of their own, so that the picture does not depend on the user running it.
  static std::string Settings(const char* scale) {
    return std::string("<KivernoPackagesSettings Scale=\"") + scale +
           "\" VST64PluginsPath=\"/opt/plugins/vst\" VST3CustomPath=\"/opt/plugins/vst3\" "
           "CLAPCustomPath=\"/opt/plugins/clap\" DownloadPath=\"/opt/addons/Vantrosk\" "
           "OfflineFolderPath=\"/opt/offline\"/>";
  }
  ManagerWindow& OpenAt(const char* scale) {
    bed_.folders.dir.Write("user/SettingsPackage.xml", Settings(scale));
    ManagerWindow& w = Open(&onyx_);
    w.UpdateScale(0.0);
    bed_.DrainPending();
    return w;
  }
  // As the program opens it: the style is the window's before the start, so the
  // start's rules for the stored scale see the window as it will be.
  // keepsState: the window's state file is read at the start and written at the close.
  ManagerWindow& OpenStyledAt(const char* scale, bool keepsState = false) {
    bed_.folders.dir.Write("user/SettingsPackage.xml", Settings(scale));
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    ZControl* frame = window_->Frame();
    frame->SetStyle(&onyx_);
    window_->Start();
    frame->flags.autoSaveState = keepsState;
    frame->modeless = true;
    frame->Show();
    frame->RelayoutWindow();
    bed_.DrainPending();
    return *window_;
  }
  ZBitmap Shot() {
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(window_->Frame(), shot);
    return shot;
  }
  double Stored() {
    ZLockGuard hold(window_->Model().stateLock);
    const ZVariant* v = window_->Model().packageSettings.FindAttribute(ZHashedKey("Scale"));
    return v != nullptr ? v->AsDouble() : 0.0;
  }
  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
};
kvtest::TempDir* WindowScaleShots::files_ = nullptr;
kvtest::HttpsServer* WindowScaleShots::server_ = nullptr;

TEST_F(WindowScaleShots, TheMainWindowAtHalfAndDoubleScaleMatchesItsPictures) {
  const struct {
    const char* scale;
    double value;
    const char* golden;
  } cases[] = {{"0.5", 0.5, "manager/main_window_scale_0.5"}, {"2.0", 2.0, "manager/main_window_scale_2.0"}};
  ZPoint sizes[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].scale);
    bed_.folders.dir.Write("user/SettingsPackage.xml", Settings(cases[i].scale));
    ManagerWindow& w = Open(&onyx_);
    ASSERT_FALSE(w.Model().offlineMode) << Log();
    ASSERT_DOUBLE_EQ(w.Scale(), cases[i].value);
    // The stored scale came in before the style was the window's: applied again now.
    w.UpdateScale(0.0);
    ZControl* frame = w.Frame();
    frame->placement.minimalSizeValid = false;
    frame->ComputeMinimalSize();
    frame->ResizeTo({0, 0});
    frame->RelayoutWindow();
    bed_.DrainPending();
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(frame, shot);
    ASSERT_FALSE(shot.IsEmpty());
    sizes[i] = {shot.Width(), shot.Height()};
    ExpectGoldenPng(shot, cases[i].golden);
    frame->SetStyle(nullptr);
    window_.reset();
  }
  // Four times the size, give or take what does not scale (frame lines, rounding).
  EXPECT_GT(sizes[1].x, 3 * sizes[0].x);
  EXPECT_GT(sizes[1].y, 3 * sizes[0].y);
}

// A tile's picture is made for double resolution: at scale 2 each of its pixels is a
// pixel of the window (a checker of single pixels comes through whole), at scale 1 it
// takes half its pixels' room.
TEST_F(WindowScaleShots, ATilePictureIsDrawnFromAllItsPixelsAtScaleTwo) {
  constexpr int32_t kWidth = 360, kHeight = 160;
  ZBitmap checker(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) checker.PixelWord(x, y) = (x + y) % 2 == 0 ? 0xFFFF0000u : 0xFF0000FFu;
  fs::create_directories(*files_ / "files/PluginPictures");
  ASSERT_NO_THROW(checker.SavePng(U(*files_ / "files/PluginPictures/Ostrix00.png")));
  // 1 red, 2 blue, 0 anything else (a mix of the two included).
  auto kind = [](ZColor c) { return c.R() > c.B() + 128 ? 1 : c.B() > c.R() + 128 ? 2 : 0; };
  const struct {
    const char* scale;
    ZPoint size;        // the picture's place in the window
    bool singlePixels;  // the checker comes through whole
  } cases[] = {{"1.0", {kWidth / 2, kHeight / 2}, false}, {"2.0", {kWidth, kHeight}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    bed_.folders.dir.Write("user/SettingsPackage.xml", Settings(c.scale));
    ManagerWindow& w = Open(&onyx_);
    w.UpdateScale(0.0);
    ASSERT_TRUE(bed_.PumpUntil([&w] { return w.Plugins()->PictureDecoder().Outstanding() == 0; }, 3600000));
    bed_.DrainPending();
    ZControl* picture = w.Plugins()->pluginTiles.at(0).picture;
    ASSERT_NE(picture, nullptr);
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(w.Frame(), shot);
    ASSERT_FALSE(shot.IsEmpty());
    // Where red or blue shows inside the picture's control, and how often a pixel's
    // right neighbour is of the other colour.
    const ZRect& v = picture->placement.visibleRect;
    const ZPoint o = picture->placement.origin;
    ZRect drawn{1 << 30, 1 << 30, -1, -1};
    int64_t alternations = 0;
    for (int32_t y = o.y + v.top; y <= o.y + v.bottom && y < shot.Height(); ++y)
      for (int32_t x = o.x + v.left; x <= o.x + v.right && x < shot.Width(); ++x) {
        const ZColor p = shot.ColorAt(x, y);
        // The greys around it have red, green and blue alike.
        const int r = p.R(), g = p.G(), b = p.B();
        if (std::abs(r - b) <= 100 && !(r > g + 50 && b > g + 50)) continue;
        drawn = {std::min(drawn.left, x), std::min(drawn.top, y), std::max(drawn.right, x), std::max(drawn.bottom, y)};
        if (x + 1 < shot.Width() && kind(p) != 0 && kind(p) + kind(shot.ColorAt(x + 1, y)) == 3) ++alternations;
      }
    EXPECT_EQ(drawn.right - drawn.left + 1, c.size.x);
    EXPECT_EQ(drawn.bottom - drawn.top + 1, c.size.y);
    const int64_t pairs = int64_t(c.size.x - 1) * c.size.y;
    if (c.singlePixels)
      EXPECT_EQ(alternations, pairs);
    else
      EXPECT_LT(alternations, pairs / 10);
    if (getenv("KV_SAVE_SHOTS")) shot.SavePng(ZString::FromUtf8(std::string("/tmp/tile_scale_") + c.scale + ".png"));
    w.Frame()->SetStyle(nullptr);
    window_.reset();
  }
  fs::remove_all(*files_ / "files/PluginPictures");
}

// A screen narrower than the window wants at 2.0: the window is held to it, and the
// tab strip is narrower than its tabs.
class WindowScaleOnASmallScreen : public WindowScaleShots {
 protected:
  WindowScaleOnASmallScreen() : WindowScaleShots({0, 0, 1439, 899}) {}
  ~WindowScaleOnASmallScreen() override {
    if (window_) window_->Frame()->SetStyle(nullptr);
  }
  ZRect WorkArea() { return bed_.ws->GetWindowWorkArea(window_->Frame()); }
  bool Fits(ZPoint size) { return size.x <= WorkArea().Width() && size.y <= WorkArea().Height(); }
};

// Arrows that stay disabled leave the cut tab out of reach: each arrow scrolls while a
// tab is cut at its end, the last and the first included.
TEST_F(WindowScaleOnASmallScreen, TheTabArrowsScrollACutTabIntoView) {
  ManagerWindow& w = OpenAt("2.0");
  ZTabSet* set = w.Tabs()->TabSet();
  const std::string strip = w.Frame()->Id().ToUtf8() + "/RootContainer/ViewHost/KivernoTabs/KivernoTabs";
  ASSERT_EQ(bed_.Find(strip), set);
  const int32_t last = set->Count() - 1;
  ASSERT_GT(set->GetTabRect(last).right, set->StripRect().right) << "the last tab is cut";
  EXPECT_GE(set->GetTabRect(0).left, set->StripRect().left);
  EXPECT_TRUE(set->RightButton()->IsEnabled());
  EXPECT_FALSE(set->LeftButton()->IsEnabled());
  ASSERT_TRUE(bed_.Click(strip + "/Right"));
  bed_.DrainPending();
  EXPECT_LE(set->GetTabRect(last).right, set->StripRect().right) << "the last tab is shown whole";
  EXPECT_FALSE(set->RightButton()->IsEnabled());
  ASSERT_LT(set->GetTabRect(0).left, set->StripRect().left) << "the first tab is cut";
  EXPECT_TRUE(set->LeftButton()->IsEnabled());
  ASSERT_TRUE(bed_.Click(strip + "/Left"));
  bed_.DrainPending();
  EXPECT_GE(set->GetTabRect(0).left, set->StripRect().left);
  EXPECT_FALSE(set->LeftButton()->IsEnabled());
  EXPECT_TRUE(set->RightButton()->IsEnabled());
}

// The window never asks for more than its screen's work area: a stored scale that no
// longer fits (here 2.0, and 1.7 after a move to a smaller screen) is reduced at the
// start, while the stored one stays the user's; one that fits stays.
TEST_F(WindowScaleOnASmallScreen, AStoredScaleThatDoesNotFitTheScreenIsReducedAtTheStart) {
  const struct {
    const char* stored;
    bool reduced;
  } cases[] = {{"2.0", true}, {"1.7", true}, {"1.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ManagerWindow& w = OpenStyledAt(c.stored);
    ZControl* frame = w.Frame();
    const double stored = std::stod(c.stored);
    EXPECT_TRUE(Fits(w.OpeningSize())) << w.OpeningSize().x << "x" << w.OpeningSize().y;
    // It opens at its opening size: a measure at a scale left behind sized it not.
    const ZRect outer = bed_.ws->GetWindowFrameRect(frame);
    EXPECT_EQ(outer.Width(), w.OpeningSize().x);
    EXPECT_EQ(outer.Height(), w.OpeningSize().y);
    if (c.reduced) {
      EXPECT_LT(w.Scale(), stored);
      EXPECT_NE(Log().find("scale reduced to"), std::string::npos);
      // The largest that fits: one step more would not.
      EXPECT_FALSE(Fits({int32_t(w.OpeningSize().x * (w.Scale() + 0.1) / w.Scale()),
                         int32_t(w.OpeningSize().y * (w.Scale() + 0.1) / w.Scale())}));
    } else {
      EXPECT_DOUBLE_EQ(w.Scale(), stored);
    }
    EXPECT_DOUBLE_EQ(Stored(), stored);
    frame->SetStyle(nullptr);
    window_.reset();
  }
}

// The screen made smaller while the window runs (1440 x 900 to 1024 x 600, as xrandr
// does): the window at the largest scale that fitted and as large as the old screen is
// refitted as at the start: the scale reduced step by step (the stored one stays the
// user's), the window held to the new work area and put on it.
TEST_F(WindowScaleOnASmallScreen, AScreenMadeSmallerWhileTheWindowRunsRefitsIt) {
  ManagerWindow& w = OpenStyledAt("1.0");
  ZControl* frame = w.Frame();
  const std::string id = frame->Id().ToUtf8();
  for (int32_t i = 0; i < 12 && Log().find("Scale refused") == std::string::npos; ++i) {
    ASSERT_TRUE(bed_.Click(id + "/ScaleUp"));
    bed_.DrainPending();
  }
  const double large = w.Scale();
  frame->SetRect({0, 0, 1439, 899});
  bed_.DrainPending();
  const ZRect small{0, 0, 1023, 599};
  bed_.backend->SetMonitors({ZBackendMonitor{small, small, 1.0, true}});
  bed_.DrainPending();
  EXPECT_LT(w.Scale(), large);
  EXPECT_NE(Log().find("scale reduced to"), std::string::npos);
  EXPECT_DOUBLE_EQ(Stored(), large);
  EXPECT_TRUE(Fits(w.OpeningSize())) << w.OpeningSize().x << "x" << w.OpeningSize().y;
  const ZRect r = bed_.ws->GetWindowFrameRect(frame);
  EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= small.right && r.bottom <= small.bottom)
      << r.left << "," << r.top << " " << r.Width() << "x" << r.Height();
  EXPECT_EQ((ZPoint{r.Width(), r.Height()}), frame->placement.size) << "laid out at its size";
}

// "ScaleUp" grows the window while it fits the work area; the step that would not fit
// is refused (the scale, the stored one and the window stay), and "ScaleDown" still
// makes it smaller.
TEST_F(WindowScaleOnASmallScreen, AScaleStepThatWouldNotFitTheScreenIsRefused) {
  ManagerWindow& w = OpenStyledAt("1.0");
  ZControl* frame = w.Frame();
  const std::string id = frame->Id().ToUtf8();
  double last = w.Scale();
  int32_t grown = 0;
  for (int32_t i = 0; i < 12 && Log().find("Scale refused") == std::string::npos; ++i) {
    ASSERT_TRUE(bed_.Click(id + "/ScaleUp"));
    bed_.DrainPending();
    ASSERT_TRUE(Fits(w.OpeningSize())) << w.Scale();
    if (w.Scale() > last) ++grown;
    last = w.Scale();
  }
  ASSERT_NE(Log().find("Scale refused"), std::string::npos) << "the screen holds every scale";
  EXPECT_GT(grown, 0);
  EXPECT_LT(w.Scale(), 2.0);
  EXPECT_DOUBLE_EQ(Stored(), w.Scale());
  const ZRect before = bed_.ws->GetWindowFrameRect(frame);
  ASSERT_TRUE(bed_.Click(id + "/ScaleUp"));
  bed_.DrainPending();
  EXPECT_DOUBLE_EQ(w.Scale(), last);
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame), before);
  ASSERT_TRUE(bed_.Click(id + "/ScaleDown"));
  bed_.DrainPending();
  EXPECT_DOUBLE_EQ(w.Scale(), last - 0.1);
  EXPECT_DOUBLE_EQ(Stored(), last - 0.1);
}

// At the limit a press of "ScaleUp" re-creates the style at the same size: the window
// looks as it did (the tiles' names stay), with the pointer on the button both times.
TEST_F(WindowScaleShots, ScaleUpAtTheLargestScaleLeavesTheWindowAsItWas) {
  ManagerWindow& w = OpenAt("1.9");
  const std::string up = w.Frame()->Id().ToUtf8() + "/ScaleUp";
  ASSERT_TRUE(bed_.Click(up));
  bed_.DrainPending();
  ASSERT_DOUBLE_EQ(w.Scale(), 2.0);
  const ZBitmap before = Shot();
  ASSERT_TRUE(bed_.Click(up));
  bed_.DrainPending();
  EXPECT_DOUBLE_EQ(w.Scale(), 2.0);
  EXPECT_NE(Log().find("Scale updated to : 2.0000"), std::string::npos);
  const ZBitmap after = Shot();
  ASSERT_EQ(after.Width(), before.Width());
  ASSERT_EQ(after.Height(), before.Height());
  // The frame's outermost lines aside (its corners are shaded once more).
  int32_t changed = 0;
  for (int32_t y = 2; y < before.Height() - 2; ++y)
    for (int32_t x = 2; x < before.Width() - 2; ++x) changed += before.PixelWord(x, y) != after.PixelWord(x, y);
  EXPECT_EQ(changed, 0);
  w.Frame()->SetStyle(nullptr);
}

}  // namespace
namespace {

// The offline panel of the settings page in the program's own style, opened and
// closed by clicks on its caption's collapse button on a window of its minimal width.
TEST_F(WindowScaleShots, TheOfflinePanelsCollapseButtonShowsItsStateAndLeavesTheWindowsWidth) {
  bed_.folders.dir.Write("user/SettingsPackage.xml", Settings("1.0"));
  ManagerWindow& w = Open(&onyx_);
  ZControl* frame = w.Frame();
  const std::string tabs = frame->Id().ToUtf8() + "/RootContainer/ViewHost/KivernoTabs";
  w.Tabs()->TabSet()->SetSelection(ZIntSource::Value(2), true);
  frame->ResizeTo({0, 0});
  frame->RelayoutWindow();
  bed_.DrainPending();
  // Tall enough that the whole page shows without scrolling.
  frame->ResizeTo({frame->placement.size.x, 1400});
  bed_.DrainPending();
  ZControl* panel = w.Offline()->offlinePanel;
  const std::string path = tabs + "/KivernoTabsPanel/Settings/SettingsScroller/PluginOfflinePanel/CaptionPanel/Collapse";
  ZControl* button = bed_.Find(path);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(panel->IsCollapsed());
  const int32_t width = bed_.ws->GetWindowFrameRect(frame).Width();
  // The button's own pixels, with the pointer on it each time.
  auto look = [&] {
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(frame, shot);
    std::vector<uint32_t> pixels;
    const ZPoint at = button->placement.origin, size = button->placement.size;
    for (int32_t y = at.y; y < at.y + size.y; ++y)
      for (int32_t x = at.x; x < at.x + size.x; ++x) pixels.push_back(shot.PixelWord(x, y));
    return pixels;
  };
  ASSERT_TRUE(bed_.Click(path));
  bed_.DrainPending();
  ASSERT_FALSE(panel->IsCollapsed());
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame).Width(), width) << "expanded";
  const std::vector<uint32_t> expanded = look();
  ASSERT_TRUE(bed_.Click(path));
  bed_.DrainPending();
  ASSERT_TRUE(panel->IsCollapsed());
  EXPECT_EQ(bed_.ws->GetWindowFrameRect(frame).Width(), width) << "collapsed again";
  EXPECT_NE(look(), expanded) << "one look for both states";
  frame->SetStyle(nullptr);
  window_.reset();
}

}  // namespace

namespace {

// A screen of 1600 x 1000 that shrinks (a projector, a docking station) and comes back,
// or is split into two monitors of 800 (as `xrandr --setmonitor` splits it).
class WindowScaleOnAChangingScreen : public WindowScaleShots {
 protected:
  WindowScaleOnAChangingScreen() : WindowScaleShots(kLarge) {}
  ~WindowScaleOnAChangingScreen() override {
    if (window_) window_->Frame()->SetStyle(nullptr);
  }
  void Screens(std::vector<ZBackendMonitor> monitors) {
    bed_.backend->SetMonitors(std::move(monitors));
    bed_.DrainPending();
  }
  ZRect Outer() { return bed_.ws->GetWindowFrameRect(window_->Frame()); }
  static constexpr ZRect kLarge{0, 0, 1599, 999}, kSmall{0, 0, 799, 479};
  static constexpr ZRect kLeft{0, 0, 799, 999}, kRight{800, 0, 1599, 999};
};

bool Within(const ZRect& r, const ZRect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

std::string Text(const ZRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height());
}

// The scale a screen forced is not the user's: it is never stored, and once the screen
// holds the window again it has the user's scale and size back. A step the user takes
// meanwhile is the user's choice.
TEST_F(WindowScaleOnAChangingScreen, AScreenThatGrowsBackGivesTheWindowItsScaleAndSizeAgain) {
  ManagerWindow& w = OpenStyledAt("1.0");
  ZControl* frame = w.Frame();
  ASSERT_DOUBLE_EQ(w.Scale(), 1.0);
  // A size of the user's own, larger than the window opens at.
  const ZPoint minimal = w.OpeningSize();
  frame->SetRect({100, 80, 100 + minimal.x + 59, 80 + minimal.y + 39});
  bed_.DrainPending();
  const ZRect chosen = Outer();
  ASSERT_EQ(chosen.Width(), minimal.x + 60);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Screens({ZBackendMonitor{kSmall, kSmall, 1.0, true}});
    EXPECT_LT(w.Scale(), 1.0);
    EXPECT_TRUE(Within(Outer(), kSmall)) << Text(Outer());
    EXPECT_DOUBLE_EQ(Stored(), 1.0);
    Screens({ZBackendMonitor{kLarge, kLarge, 1.0, true}});
    EXPECT_DOUBLE_EQ(w.Scale(), 1.0) << Log();
    EXPECT_DOUBLE_EQ(Stored(), 1.0);
    EXPECT_EQ(Outer().Width(), chosen.Width()) << Text(Outer());
    EXPECT_EQ(Outer().Height(), chosen.Height()) << Text(Outer());
    EXPECT_EQ((ZPoint{Outer().Width(), Outer().Height()}), frame->placement.size) << "laid out at its size";
  }
  // Made smaller by the user on the small screen: that scale is the one to keep.
  Screens({ZBackendMonitor{kSmall, kSmall, 1.0, true}});
  const double forced = w.Scale();
  ASSERT_TRUE(bed_.Click(frame->Id().ToUtf8() + "/ScaleDown"));
  bed_.DrainPending();
  ASSERT_NEAR(w.Scale(), forced - 0.1, 1e-9);
  EXPECT_NEAR(Stored(), forced - 0.1, 1e-9);
  Screens({ZBackendMonitor{kLarge, kLarge, 1.0, true}});
  EXPECT_NEAR(w.Scale(), forced - 0.1, 1e-9);
  EXPECT_NEAR(Stored(), forced - 0.1, 1e-9);
}

// Closed while a small screen forces it smaller, the window keeps the user's size and
// scale: the next start on the large screen opens with them, not with the forced ones.
TEST_F(WindowScaleOnAChangingScreen, ClosedWhileAScreenForcesItSmallerTheNextStartHasTheUsersSizeAndScale) {
  ZWindowStateFiles files(ZString("kvstate"));
  ZSlot<ZWindowStateSaver>::Override use{g_windowStateSaverSlot, &files};
  ManagerWindow& w = OpenStyledAt("1.0", true);
  ZControl* frame = w.Frame();
  const ZPoint minimal = w.OpeningSize();
  frame->SetRect({100, 80, 100 + minimal.x + 59, 80 + minimal.y + 39});
  bed_.DrainPending();
  const ZRect chosen = Outer();
  ASSERT_EQ(chosen.Width(), minimal.x + 60);
  Screens({ZBackendMonitor{kSmall, kSmall, 1.0, true}});
  ASSERT_LT(w.Scale(), 1.0);
  ASSERT_TRUE(Within(Outer(), kSmall)) << Text(Outer());
  ASSERT_DOUBLE_EQ(Stored(), 1.0);
  window_.reset();
  // A new run's style, at no extra scale yet.
  onyx_.SetExtraScale(1.0);
  onyx_.Build(nullptr);

  Screens({ZBackendMonitor{kLarge, kLarge, 1.0, true}});
  ManagerWindow& again = OpenStyledAt("1.0", true);
  EXPECT_DOUBLE_EQ(again.Scale(), 1.0) << Log();
  EXPECT_EQ(Outer().Width(), chosen.Width()) << Text(Outer());
  EXPECT_EQ(Outer().Height(), chosen.Height()) << Text(Outer());
  // Closed on the large screen it keeps that size as well.
  window_.reset();
  OpenStyledAt("1.0", true);
  EXPECT_EQ(Outer().Width(), chosen.Width()) << Text(Outer());
  EXPECT_EQ(Outer().Height(), chosen.Height()) << Text(Outer());
}

// Split into two monitors, the window keeps to one of them (the one that holds most of
// it), and so does the next start; a box without an owner stands on the pointer's
// monitor, one with an owner on the owner's.
TEST_F(WindowScaleOnAChangingScreen, TheWindowAndItsBoxesKeepToOneOfTwoMonitors) {
  ManagerWindow& w = OpenStyledAt("1.0");
  ZControl* frame = w.Frame();
  ASSERT_GT(Outer().Width(), kLeft.Width()) << "the case needs a window wider than one monitor";
  frame->SetRect({300, 50, 300 + Outer().Width() - 1, 50 + Outer().Height() - 1});
  bed_.DrainPending();
  const std::vector<ZBackendMonitor> split{ZBackendMonitor{kLeft, kLeft, 1.0, true},
                                           ZBackendMonitor{kRight, kRight, 1.0, false}};
  Screens(split);
  EXPECT_TRUE(Within(Outer(), kLeft) || Within(Outer(), kRight)) << Text(Outer());
  EXPECT_DOUBLE_EQ(Stored(), 1.0);
  frame->SetStyle(nullptr);
  window_.reset();

  // The next start on the same two monitors.
  ManagerWindow& again = OpenStyledAt("1.0");
  EXPECT_TRUE(Within(Outer(), kLeft) || Within(Outer(), kRight)) << Text(Outer());
  // The window dragged mostly onto the right monitor: a box stands on that one.
  bed_.ws->MoveWindow(again.Frame(), {kRight.left - 100, 40});
  bed_.DrainPending();
  ASSERT_GT(Outer().right, kRight.left + Outer().Width() / 2) << Text(Outer());
  // The box's place while it runs; Enter ends it.
  auto boxRect = [&](ZControl* owner) {
    ZRect box;
    bed_.Script({ZScriptStep::Key(13)});
    auto scripted = bed_.backend->onIdle;
    bed_.backend->onIdle = [&, scripted, done = false]() mutable {
      if (!done)
        if (auto* b = dynamic_cast<ZMessageWindow*>(bed_.ws->ControlOf(bed_.backend->ActiveWindow()))) {
          done = true;
          box = bed_.ws->GetWindowFrameRect(b);
        }
      scripted();
    };
    ZContentRef text;
    ZContentRef::FromText(text, ZString("A box"), 24);
    ShowInformationOk(owner, text, ZString());
    bed_.backend->onIdle = nullptr;
    return box;
  };
  const ZRect owned = boxRect(again.Frame());
  EXPECT_TRUE(Within(owned, kRight)) << Text(owned);
  for (const ZRect& monitor : {kLeft, kRight}) {
    bed_.backend->SetPointer({monitor.left + 200, 300});
    const ZRect alone = boxRect(nullptr);
    EXPECT_TRUE(Within(alone, monitor)) << Text(alone);
    EXPECT_LE(std::abs((alone.left + alone.right) / 2 - (monitor.left + monitor.right) / 2), 1) << Text(alone);
  }
}

}  // namespace
namespace {

// The tab strip's two arrows look alike, one the other's mirror image, at every scale:
// nothing of the window lies over either (the window's blank file information text
// once covered the left one's corner, and at twice the size the whole arrow).
TEST_F(WindowScaleShots, TheTabStripsArrowsAreMirrorImagesAtEveryScale) {
  for (const char* scale : {"1.0", "1.5", "2.0"}) {
    SCOPED_TRACE(scale);
    ManagerWindow& w = OpenAt(scale);
    ZTabSet* set = w.Tabs()->TabSet();
    const ZBitmap shot = Shot();
    ASSERT_FALSE(shot.IsEmpty());
    const ZControl* left = set->LeftButton();
    const ZControl* right = set->RightButton();
    ASSERT_EQ(left->IsEnabled(), right->IsEnabled()) << "the case needs both arrows in one state";
    ASSERT_EQ(left->placement.size, right->placement.size);
    const ZPoint size = left->placement.size, a = left->placement.origin, b = right->placement.origin;
    ASSERT_GT(size.x, 4);
    int32_t differ = 0;
    for (int32_t y = 0; y < size.y; ++y)
      for (int32_t x = 0; x < size.x; ++x) {
        const ZColor p = shot.ColorAt(a.x + x, a.y + y), q = shot.ColorAt(b.x + size.x - 1 - x, b.y + y);
        differ += std::abs(p.R() - q.R()) + std::abs(p.G() - q.G()) + std::abs(p.B() - q.B()) > 60;
      }
    EXPECT_LE(differ, size.x * size.y / 50) << differ << " of " << size.x * size.y << " pixels differ";
    if (getenv("KV_SAVE_SHOTS")) shot.SavePng(ZString::FromUtf8(std::string("/tmp/tab_arrows_") + scale + ".png"));
    w.Frame()->SetStyle(nullptr);
    window_.reset();
  }
}

}  // namespace

namespace {

// A window scaled and made larger by the user opens at that size at every later start:
// the size it was closed at is read at the scale it was closed at, not at the scale
// the start has before the stored one is applied.
TEST_F(WindowScaleOnAChangingScreen, AScaledWindowOpensAtTheSizeItWasClosedAtEveryStart) {
  ZWindowStateFiles files(ZString("kvstate"));
  ZSlot<ZWindowStateSaver>::Override use{g_windowStateSaverSlot, &files};
  ManagerWindow& w = OpenStyledAt("1.0", true);
  const std::string id = w.Frame()->Id().ToUtf8();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(bed_.Click(id + "/ScaleUp"));
    bed_.DrainPending();
  }
  ASSERT_NEAR(w.Scale(), 1.2, 1e-9);
  const ZPoint minimal = w.OpeningSize();
  w.Frame()->SetRect({120, 60, 120 + minimal.x + 99, 60 + minimal.y + 49});
  bed_.DrainPending();
  const ZRect chosen = Outer();
  ASSERT_EQ(chosen.Width(), minimal.x + 100);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    window_.reset();
    // A new run's style, at no extra scale yet.
    onyx_.SetExtraScale(1.0);
    onyx_.Build(nullptr);
    ManagerWindow& again = OpenStyledAt("1.2", true);
    EXPECT_NEAR(again.Scale(), 1.2, 1e-9);
    // The stored size is in whole units of the style: a pixel may go to the rounding.
    EXPECT_EQ(Outer().left, chosen.left);
    EXPECT_EQ(Outer().top, chosen.top);
    EXPECT_NEAR(Outer().Width(), chosen.Width(), 1) << Text(Outer()) << " was " << Text(chosen);
    EXPECT_NEAR(Outer().Height(), chosen.Height(), 1) << Text(Outer()) << " was " << Text(chosen);
    EXPECT_EQ((ZPoint{Outer().Width(), Outer().Height()}), again.Frame()->placement.size) << "laid out at its size";
  }
}

}  // namespace

namespace {

// Two monitors side by side, 1920 x 1080 and 1280 x 1024 at its right: every step of
// "ScaleUp" from the right one keeps the window on it, up to the step it cannot hold,
// which is refused.
class WindowScaleOnTwoMonitors : public WindowScaleShots {
 protected:
  WindowScaleOnTwoMonitors() : WindowScaleShots({0, 0, 3199, 1079}) {
    bed_.backend->SetMonitors(
        {ZBackendMonitor{kWide, kWide, 1.0, true}, ZBackendMonitor{kNarrow, kNarrowWork, 1.0, false}});
  }
  ~WindowScaleOnTwoMonitors() override {
    if (window_) window_->Frame()->SetStyle(nullptr);
  }
  static constexpr ZRect kWide{0, 0, 1919, 1079}, kNarrow{1920, 0, 3199, 1023}, kNarrowWork{1920, 0, 3199, 999};
};

TEST_F(WindowScaleOnTwoMonitors, AScaleStepKeepsTheWindowOnItsMonitor) {
  ManagerWindow& w = OpenStyledAt("1.0");
  ZControl* frame = w.Frame();
  const std::string id = frame->Id().ToUtf8();
  for (const char* button : {"/ScaleUp", "/ScaleDown"}) {
    SCOPED_TRACE(button);
    w.ScaleTo(button[6] == 'U' ? 1.0 : 1.3);
    frame->ResizeTo({0, 0});
    bed_.ws->MoveWindow(frame, {kNarrow.left + 5, 10});
    bed_.DrainPending();
    ASSERT_TRUE(Within(bed_.ws->GetWindowFrameRect(frame), kNarrowWork)) << Text(bed_.ws->GetWindowFrameRect(frame));
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      const double before = w.Scale();
      const size_t logged = Log().size();
      ASSERT_TRUE(bed_.Click(id + button));
      bed_.DrainPending();
      const ZRect r = bed_.ws->GetWindowFrameRect(frame);
      EXPECT_TRUE(Within(r, kNarrowWork)) << Text(r) << " at " << w.Scale();
      if (Log().find("Scale refused", logged) != std::string::npos) EXPECT_DOUBLE_EQ(w.Scale(), before);
    }
  }
  EXPECT_NE(Log().find("Scale refused"), std::string::npos) << "the monitor held every step";
}

}  // namespace

// Windows on the headless backend painted with the built-in style: their frames,
// metrics, cursors and touch distances are the style's.
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/isolated_folders.h"

namespace {

struct StyledWindow : ::testing::Test {
  ZGuiTestBed bed;  // with its own isolated folders
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> onyx = std::make_unique<ZTexturedStyle>();
  ZRecordingWindow* win = nullptr;
  ZRecordingWindow* pad = nullptr;

  void SetUp() override {
    const std::string folder = bed.folders.dir / "styles";
    std::filesystem::create_directories(folder);
    WriteOnyx(folder);
    onyx->SetStyleFolder(ZString::FromUtf8(folder));
    ZDataItem settings("StyleConfiguration");
    onyx->ApplySettings(&settings);
    onyx->Build(nullptr);
    win = bed.NewWindow("styled", {100, 100}, {300, 200});
    win->placement.outerRect = win->placement.visibleRect = {0, 0, 299, 199};
    pad = new ZRecordingWindow(win, ZString("pad"));
    pad->placement.origin = {50, 50};
    pad->placement.size = {100, 100};
    pad->placement.outerRect = pad->placement.visibleRect = {0, 0, 99, 99};
  }
  void TearDown() override { win->SetStyle(nullptr); }
  int64_t Touch(int32_t message, int64_t id, ZPoint p) {
    ZWindowMessage m = ZWindowMessage::Make(message, bed.H(win), id, 1);
    m.x = p.x;
    m.y = p.y;
    return bed.ws->WindowProc(m);
  }
};

}  // namespace

TEST_F(StyledWindow, FrameSizesAndMetricsAreTheStyles) {
  win->SetStyle(onyx.get());
  win->SetControlType(2);
  ZStyleWindowPainter* p = onyx->GetWindowPainter(win);
  ASSERT_EQ(p, onyx.get());
  const ZPoint border = onyx->TypeEntry(2).border;
  EXPECT_EQ(border, (ZPoint{4, 4}));  // the built-in window frame
  EXPECT_EQ(p->AddFrameSize(win, false, 100), 108);
  EXPECT_EQ(p->SubtractFrameSize(win, true, 100), 92);
  EXPECT_EQ(p->ClientRectFor(win, {0, 0, 299, 199}), (ZRect{4, 4, 295, 195}));
  win->SetCaption(ZString("Title"), 2);
  EXPECT_EQ(p->ClientRectFor(win, {0, 0, 299, 199}).top, 24 + onyx->GetCaptionElement(2, 2)->topBorder);
  EXPECT_EQ(p->GetMetric(8), 16);   // DefaultListBoxItemHeight of the built-in style
  EXPECT_EQ(p->GetMetric(50), 0);   // out of range
  EXPECT_EQ(p->GetDrawerStyle()->GetMetric(10), 16);
  win->flags.windowBorder = true;
  EXPECT_EQ(p->AddFrameSize(win, false, 100), 100 + 2 * onyx->GetMetric(24));
}

TEST_F(StyledWindow, CursorsComeFromTheStyle) {
  // The standard kinds show the system's shapes; the style's images are the
  // custom cursors, each made into one backend cursor kept with the image.
  win->SetStyle(onyx.get());
  ZStyleWindowPainter* p = onyx->GetWindowPainter(win);
  for (int32_t kind = 0; kind < 16; ++kind) {
    ZCursorImage* image = p->GetCursor(kind, pad, 1);
    ASSERT_NE(image, nullptr) << kind;
    bed.ws->SetCursorShape(win, image, 16);
    EXPECT_EQ(bed.backend->cursorKind, 16);
    EXPECT_NE(image->systemCursor, nullptr) << kind;
    bed.ws->SetCursorShape(win, image, 16);
  }
  EXPECT_EQ(bed.backend->cursorsMade, 16);
  EXPECT_EQ(p->GetCursor(16, pad, 1), nullptr);

  pad->flags.handCursor = true;
  win->ActivateWindow();
  bed.backend->InjectMouse(bed.H(win), zmsg::kMouseMove, 60, 60);
  bed.ws->ProcessPendingMessages();
  EXPECT_EQ(bed.backend->cursorKind, 4);
}

TEST_F(StyledWindow, TheDoubleTapDistanceIsTheStylesMetric) {
  auto wide = std::make_unique<ZTexturedStyle>();
  wide->SetResources(StyleLibrary(MinimalStyle("MenuBarRightSize=\"12\""),
                                  {{ZString("checkon"), MaskBytes(13, 13, 255)}})
                         .release());
  wide->Build(nullptr);
  pad->answer = [](ZInputEvent&) { return 1; };
  const struct {
    ZTexturedStyle* style;
    bool doubled;
  } cases[] = {{onyx.get(), false}, {wide.get(), true}};
  int64_t id = 1;
  for (const auto& c : cases) {
    win->SetStyle(c.style);
    bed.clock.Advance(1000);
    Touch(zmsg::kTouchDown, id, {60, 60});
    Touch(zmsg::kTouchUp, id++, {60, 60});
    bed.clock.Advance(100);
    Touch(zmsg::kTouchDown, id, {68, 60});  // 8 pixels away
    EXPECT_EQ(pad->events.back().type == zinput::kLeftDoubleClick, c.doubled);
    Touch(zmsg::kTouchUp, id++, {68, 60});
  }
  win->SetStyle(nullptr);
}

// A style can outlive the window system its cursors were shown on (the module
// keeps it longer, a test holds it): the system lets go of the backend cursors
// when it stops, and the style's later end touches no freed backend.
TEST(StyleCursors, AStyleOutlivingTheWindowSystemHoldsNoBackendCursor) {
  auto style = std::make_unique<ZTexturedStyle>();
  ZCursorImage* image = style->GetCursor(1, nullptr, 1);
  ZCursorImage* other = style->GetCursor(2, nullptr, 1);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(other, nullptr);
  {
    ZGuiTestBed bed;
    ZRecordingWindow* w = bed.NewWindow("w");
    bed.ws->SetCursorShape(w, image, 16);
    bed.ws->SetCursorShape(w, other, 16);
    EXPECT_EQ(bed.ws->LiveCursorCount(), 2);
    style->GetCursor(2, nullptr, 1);
    // A cursor the style lets go of while the system runs is freed at once.
    const uint64_t handle = other->systemCursor->handle;
    other->systemCursor.reset();
    EXPECT_TRUE(bed.backend->LogHas("free cursor " + std::to_string(handle)));
    EXPECT_EQ(bed.ws->LiveCursorCount(), 1);
    bed.ws->SetCursorShape(w, image, 16);
    EXPECT_EQ(bed.backend->cursorsMade, 2);
  }
  ASSERT_NE(image->systemCursor, nullptr);
  EXPECT_EQ(image->systemCursor->system, nullptr);
  EXPECT_EQ(image->systemCursor->handle, 0u);
  {
    // The next window system makes its own cursor from the image.
    ZGuiTestBed bed;
    ZRecordingWindow* w = bed.NewWindow("w");
    bed.ws->SetCursorShape(w, image, 16);
    EXPECT_EQ(bed.backend->cursorsMade, 1);
    EXPECT_EQ(image->systemCursor->system, bed.ws);
  }
  style.reset();  // under ASan: no use of a freed backend
}

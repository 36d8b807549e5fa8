// The main window's header buttons as the user meets them: buttons of the caption
// bar of a textured style, clicked by injected input on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/tour.h"
#include "gui/styles/caption_buttons.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_tour.h"
#include "manager/window/manager_window.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

class HeaderButtons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kvtest::ServeDemoCatalogue(files_, server_); }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  HeaderButtons() {
    // The program's own style: its large caption holds the header buttons.
    kvtest::LoadProgramStyle(*style_);
    kvtest::PrepareWindowRun(run_, bed_.folders.dir.str(), kvtest::ServerSettings(*server_));
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    window_->ReplaceScaleStep([this](double step) { steps_.push_back(step); });
    frame_ = kvtest::ShowFrame(bed_, *window_, style_.get(), {1280, 860});
  }
  ~HeaderButtons() override {
    // The windows let go of the style before it goes.
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
  }
  // Header button ids are unique in the window; the bundles panel has a caption bar
  // of its own, so the path does not name the panel.
  std::string Path(const char* button) const { return frame_->Id().ToUtf8() + "/" + button; }
  void ClickWith(const std::string& path, uint8_t modifiers) {
    bed_.Inject({{zmsg::kLeftDown, path, {}, static_cast<uint8_t>(zinput::kLeftButton | modifiers)},
                 {zmsg::kLeftUp, path, {}, modifiers}});
    bed_.DrainPending();
  }
  int32_t OpenWindows() const { return static_cast<int32_t>(bed_.windows->WindowList().size()); }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
  ZStyleWindowsScope styleWindows_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> style_ = std::make_unique<ZTexturedStyle>();
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
  ZControl* frame_ = nullptr;
  std::vector<double> steps_;
};
kvtest::TempDir* HeaderButtons::files_ = nullptr;
kvtest::HttpsServer* HeaderButtons::server_ = nullptr;

TEST_F(HeaderButtons, TheScaleButtonsOnTheCaptionBarStepTheWindowScale) {
  const ZCaptionButtons* bar = ZCaptionButtons::Of(frame_);
  ASSERT_TRUE(bar != nullptr && bar->panel != nullptr);
  for (const char* name : {"ScaleDown", "ScaleUp", "Tour"}) {
    ZControl* button = bed_.Find(Path(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->Parent(), bar->panel) << name << " is not a button of the window's caption bar";
    EXPECT_TRUE(button->IsShowing()) << name;
  }
  ClickWith(Path("ScaleDown"), 0);
  ClickWith(Path("ScaleUp"), 0);
  ClickWith(Path("ScaleUp"), zinput::kCtrl);
  ASSERT_EQ(steps_.size(), 3u);
  EXPECT_DOUBLE_EQ(steps_[0], -0.1);
  EXPECT_DOUBLE_EQ(steps_[1], 0.1);
  EXPECT_DOUBLE_EQ(steps_[2], 0.1);  // Ctrl alone still scales
}

TEST_F(HeaderButtons, ScaleUpWithCtrlShiftAltOpensTheStyleWindowOnceInsteadOfScaling) {
  const int32_t before = OpenWindows();
  const uint8_t all = zinput::kCtrl | zinput::kShift | zinput::kAlt;
  ClickWith(Path("ScaleUp"), all);
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(OpenWindows(), before + 1);
  // A second such click replaces the window rather than adding one.
  ClickWith(Path("ScaleUp"), all);
  EXPECT_EQ(OpenWindows(), before + 1);
  EXPECT_TRUE(steps_.empty());
}

// The scale buttons sit at the caption's right and grow with the scale while the
// window grows: after a step the window moves so that the button clicked keeps its
// centre where it was on the screen. Clicks at one screen point, with the pointer
// still, three on "+" and three on "-": each reaches the same button and steps the
// scale; none lands on Tour.
TEST_F(HeaderButtons, ClicksAtOneSpotKeepMeetingTheScaleButtonTheyStep) {
  window_->ReplaceScaleStep([this](double step) { window_->UpdateScale(step); });
  // At its minimal size, so that it grows with each step, and clear of the work
  // area's edges.
  frame_->ResizeTo({1, 1});
  frame_->RelayoutWindow();
  bed_.ws->MoveWindow(frame_, {400, 200});
  bed_.DrainPending();
  ZCaptionButtons* bar = ZCaptionButtons::Of(frame_);
  ASSERT_NE(bar, nullptr);
  auto screenCentre = [&](const char* name) {
    ZControl* button = bar->panel->FindControlById(ZString(name));
    ZPoint origin;
    EXPECT_TRUE(bed_.ws->GetClientOrigin(frame_, origin));
    const ZPoint c = ZGuiTestBed::CenterOf(button);
    return ZPoint{origin.x + c.x, origin.y + c.y};
  };
  for (const auto& [name, step] : {std::pair<const char*, double>{"ScaleUp", 0.1}, {"ScaleDown", -0.1}}) {
    SCOPED_TRACE(name);
    const ZPoint spot = screenCentre(name);
    for (int32_t click = 1; click <= 3; ++click) {
      SCOPED_TRACE("click " + std::to_string(click));
      const double before = window_->Scale();
      ZPoint origin;
      ASSERT_TRUE(bed_.ws->GetClientOrigin(frame_, origin));
      const ZPoint at{spot.x - origin.x, spot.y - origin.y};
      bed_.backend->InjectMouse(bed_.H(frame_), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
      bed_.backend->InjectMouse(bed_.H(frame_), zmsg::kLeftUp, at.x, at.y, 0);
      bed_.DrainPending();
      EXPECT_NEAR(window_->Scale(), before + step, 1e-9);
      EXPECT_EQ(window_->Tour().Current(), nullptr) << "the click started the tour";
      const ZPoint now = screenCentre(name);
      EXPECT_LE(std::abs(now.x - spot.x), 1) << now.x << " against " << spot.x;
      EXPECT_LE(std::abs(now.y - spot.y), 1) << now.y << " against " << spot.y;
    }
  }
}

}  // namespace

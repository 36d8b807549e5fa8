// The mouse wheel over the main window's scrolled views, by injected input on the
// headless backend with the program's own style: turned without a modifier over a
// child that has no use for it (a caption, a check box, an edit, a tile, a button),
// the view under it scrolls as it does over its own scroll bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/scroller_container.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/gui_settings.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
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

class WheelScroll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    // Enough plug-ins that their grid needs its bar; two addons for the addons page.
    std::string catalogue;
    for (const char* name : {"Ostrix", "Pelcaster", "Brimble", "Quorra", "Zeppa", "Lumo", "Harpo", "Vexa", "Oldie",
                             "Tarvel", "Mirrow", "Gannet"})
      catalogue += std::string("plugin ") + name + "\n";
    catalogue += "binaries 18.01.00\naddon Vintage Kit\naddon Tape Rack\n";
    ASSERT_TRUE(kvtest::WriteCatalogue(catalogue, *files_ / "files", server_->BaseUrl()));
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  WheelScroll() {
    kvtest::LoadProgramStyle(*style_);
    kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(*server_));
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    // At the size it opens at, low enough that every page needs its vertical bar.
    kvtest::ShowFrame(bed_, *window_, style_.get(), {0, 0});
  }
  ~WheelScroll() override {
    // The windows let go of the style before it goes.
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
  }
  // One notch towards the user, no modifier held, with the mouse over the control.
  void WheelOver(ZControl* c) {
    const ZPoint at = ZGuiTestBed::CenterOf(c);
    bed_.backend->InjectMouse(bed_.H(c->Window()), zmsg::kMouseMove, at.x, at.y, 0);
    bed_.backend->modifiers = 0;
    bed_.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed_.H(c->Window()), 0, -120));
    bed_.DrainPending();
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> style_ = std::make_unique<ZTexturedStyle>();
  ZDialogControlsScope controls_;
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
};
kvtest::TempDir* WheelScroll::files_ = nullptr;
kvtest::HttpsServer* WheelScroll::server_ = nullptr;

TEST_F(WheelScroll, AWheelOverAChildThatDoesNotUseItScrollsTheView) {
  ASSERT_FALSE(g_guiSettings.enableScrollingWithoutCtrl);
  struct Row {
    int32_t page;
    const char* view;
    // A control of the view's panel, by id; the first of its name.
    const char* child;
  } rows[] = {
      {0, "AddOns", "Caption"},
      {0, "AddOns", "Ostrix"},
      {1, "AddOnsScroller", "Vintage Kit"},
      {1, "AddOnsScroller", "DownloadInstall"},
      {2, "SettingsScroller", "PluginSettingsPanel"},
      {2, "SettingsScroller", "VST"},
      {2, "SettingsScroller", "FormatsLabel"},
      {2, "SettingsScroller", "path"},
      {2, "SettingsScroller", "ClearPluginPackages"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.view) + " over " + r.child);
    window_->SelectPage(r.page);
    window_->Frame()->RelayoutWindow();
    bed_.DrainPending();
    auto* view = dynamic_cast<ZScrollerContainer*>(window_->Frame()->FindControlById(ZString(r.view)));
    ASSERT_NE(view, nullptr);
    ZScrollBar* bar = view->VerticalBar();
    ASSERT_GT(bar->Maximum() - bar->PageSize(), 0) << "nothing to scroll";
    bar->SetPosition(0, true);
    bed_.DrainPending();
    ZControl* child = view->Panel()->FindControlById(ZString::FromUtf8(r.child));
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->IsShowing());
    WheelOver(child);
    EXPECT_GT(bar->Position(), 0);
    // Over the bar itself it scrolls too (from the top again: a short view may have
    // reached its end).
    bar->SetPosition(0, true);
    bed_.DrainPending();
    WheelOver(bar);
    EXPECT_GT(bar->Position(), 0);
  }
}

}  // namespace

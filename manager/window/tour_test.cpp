// The main window's tour as the user meets it: the automatic start after a first
// start, the Tour header button, and each step's page, scroller and panel, driven by
// injected clicks on the headless backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/dialogs/tour.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/engine/worker.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/run/engine.h"
#include "manager/run/manager_application.h"
#include "manager/run/manager_window.h"
#include "manager/window/manager_tour.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugins_page.h"
#include "manager/window/settings_page.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

std::string TextOf(ZControl* control) {
  auto* button = dynamic_cast<ZButton*>(control);
  const ZContent* content = button != nullptr ? button->GetContentRef()->Get() : nullptr;
  return content != nullptr ? content->Text().ToUtf8() : std::string();
}

class WindowTour : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kvtest::ServeDemoCatalogue(files_, server_); }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  WindowTour() {
    // The program's own style: its caption holds the header buttons.
    kvtest::LoadProgramStyle(*style_);
    kvtest::PrepareWindowRun(run_, bed_.folders.dir.str(), kvtest::ServerSettings(*server_));
  }
  ~WindowTour() override {
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
  }
  // The window of a start: a first one unless the package settings were written before.
  void StartWindow() {
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Tour().automatic = true;
    window_->Start();
    ASSERT_TRUE(window_->IsUpToDate());
    // A run checks (and makes) the VST folder: the test's own, also as root.
    window_->Engine().selection.vstFolder = U(bed_.folders.dir / "home/.vst");
    // Short enough that the settings page scrolls.
    frame_ = kvtest::ShowFrame(bed_, *window_, style_.get(), {1280, 720});
  }
  bool Running() const { return window_->Tour().Current() != nullptr && window_->Tour().Current()->IsRunning(); }
  int32_t TourVersion() {
    ZLockGuard hold(window_->Model().stateLock);
    return window_->PackageSettings().GetAttributeInt(ZHashedKey("TourVersion"), -7);
  }
  void ClickHeader(const char* name) {
    ASSERT_TRUE(bed_.Click(frame_->Id().ToUtf8() + "/" + name));
    bed_.DrainPending();
  }
  // A click on the tab's header, as the user switches pages.
  void ClickTab(int32_t index) {
    ZTabSet* tabs = window_->Tabs()->TabSet();
    const ZRect r = tabs->GetTabRect(index);
    const ZPoint o = tabs->placement.origin;
    const int32_t x = o.x + (r.left + r.right) / 2, y = o.y + (r.top + r.bottom) / 2;
    bed_.backend->InjectMouse(bed_.H(frame_), zmsg::kLeftDown, x, y, zinput::kLeftButton);
    bed_.backend->InjectMouse(bed_.H(frame_), zmsg::kLeftUp, x, y, 0);
    bed_.DrainPending();
  }
  int32_t SelectedTab() const { return window_->Tabs()->TabSet()->Selection(); }
  int32_t SettingsScroll() const { return window_->Settings()->scroller->VerticalBar()->Position(); }
  int32_t BundlesScroll() const {
    for (ZControl* c = window_->Plugins()->bundlesColumn; c != nullptr; c = c->Parent())
      if (auto* s = dynamic_cast<ZScrollerContainer*>(c)) return s->VerticalBar()->Position();
    return -1;
  }
  void Next() {
    ASSERT_TRUE(bed_.Click("Tour/Next"));
    bed_.DrainPending();
    // The tour's own ticks: the layout after the step's preparations.
    bed_.PumpUntil([] { return false; }, 120);
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> style_ = std::make_unique<ZTexturedStyle>();
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
  ZControl* frame_ = nullptr;
};
kvtest::TempDir* WindowTour::files_ = nullptr;
kvtest::HttpsServer* WindowTour::server_ = nullptr;

// A first start: the tour comes by itself 1.5 s after the window stands and walks
// every step, each on its page with its panel open and scrolled into view; at the
// end the page, the panel and the scroller are as the user left them.
TEST_F(WindowTour, AFirstStartWalksEveryStepAndPutsTheWindowBack) {
  StartWindow();
  EXPECT_EQ(TourVersion(), 0);
  // The user is on the addons page, the offline panel collapsed, when the tour comes.
  ClickTab(1);
  ASSERT_EQ(SelectedTab(), 1);
  ASSERT_TRUE(window_->Offline()->offlinePanel->IsCollapsed());
  bed_.PumpUntil([] { return false; }, 1300);
  EXPECT_FALSE(Running()) << "not before 1.5 s";
  ASSERT_TRUE(bed_.PumpUntil([&] { return Running(); }, 400));
  EXPECT_EQ(TourVersion(), 1);

  struct Row {
    const char* title;
    int32_t tab;  // the page shown
    bool offlineOpen;
  };
  const std::vector<Row> rows = {
      {"Welcome to Kiverno", 1, false},  {"Plugins", 0, false},          {"Filter & search", 0, false},
      {"Selection", 0, false},           {"Version mode", 0, false},     {"Install / Change", 0, false},
      {"Addons", 1, false},              {"Filter & install", 1, false}, {"Plugin formats", 2, false},
      {"Updates", 2, false},             {"Application", 2, false},      {"Addon settings", 2, false},
      {"Offline installation", 2, true}, {"Progress & close", 2, false}, {"Size, help & tour", 2, false},
  };
  ZTour* tour = window_->Tour().Current();
  ASSERT_EQ(tour->StepCount(), int32_t(rows.size()));
  int32_t offlineScroll = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].title);
    ASSERT_TRUE(Running());
    ASSERT_EQ(tour->CurrentStep(), int32_t(i)) << "no step is skipped";
    EXPECT_EQ(tour->Step(int32_t(i))->title.ToUtf8(), rows[i].title);
    EXPECT_EQ(TextOf(bed_.Find("Tour/Counter")), std::to_string(i + 1) + " / 15");
    EXPECT_EQ(SelectedTab(), rows[i].tab);
    EXPECT_EQ(!window_->Offline()->offlinePanel->IsCollapsed(), rows[i].offlineOpen);
    if (i > 0) EXPECT_FALSE(tour->Highlights().empty()) << "the step points at its controls";
    if (i == 12) {
      offlineScroll = SettingsScroll();
      // The opened panel is in view of the settings scroller.
      const ZRect panel = window_->Offline()->offlinePanel->placement.visibleRect;
      EXPECT_LE(panel.left, panel.right);
    }
    Next();
  }
  EXPECT_FALSE(Running()) << "Done after the last step ends it";
  EXPECT_GT(offlineScroll, 0) << "the offline panel at the page's end was scrolled to";
  EXPECT_EQ(SelectedTab(), 1) << "the page the user was on";
  EXPECT_TRUE(window_->Offline()->offlinePanel->IsCollapsed());
  EXPECT_EQ(SettingsScroll(), 0);
  EXPECT_EQ(BundlesScroll(), 0);
  EXPECT_FALSE(bed_.Find("Tour")->IsNativeWindowVisible()) << "its window is gone";
}

// A package run started within 1.5 s holds the tour back until the run has ended.
TEST_F(WindowTour, ARunningInstallationDelaysTheAutomaticTour) {
  StartWindow();
  ZPackageEngine& engine = window_->Engine();
  ZTilePanel* tile = window_->Plugins()->pluginTiles.at(0).tile;
  ZControl* caption = tile->FindControlById(ZString("Caption"));
  ASSERT_NE(caption, nullptr);
  bed_.ClickAt(caption);
  bed_.ClickAt(window_->Plugins()->installChangeButton);
  ASSERT_EQ(engine.queue.runKind, ZRunKind::kInstall);
  bed_.PumpUntil([] { return false; }, 5000);
  EXPECT_FALSE(Running());
  EXPECT_TRUE(window_->Tour().pending);
  // The run ends as a failed one does; its report is a box of its own.
  engine.AbortPackageOperation(ZString("Cut short."));
  ASSERT_TRUE(bed_.PumpUntil([&] { return Running(); }, 5000));
  EXPECT_EQ(engine.queue.runKind, ZRunKind::kNone);
  EXPECT_EQ(questions_.asked.size(), 1u);
}

// Without a first start no tour comes by itself, the Tour button starts one; in
// silent mode neither does.
TEST_F(WindowTour, OnlyAFirstStartTourComesByItselfAndNoneInSilentMode) {
  struct Row {
    const char* name;
    bool settingsExisted, silent;
    bool buttonStarts;
  };
  for (const Row& row : {Row{"TourVersion 1", true, false, true}, Row{"silent", false, true, false}}) {
    SCOPED_TRACE(row.name);
    if (row.settingsExisted)
      bed_.folders.dir.Write("user/SettingsPackage.xml",
                             kvtest::PackageSettings(bed_.folders.dir.path(), "TourVersion=\"1\""));
    run_.silentMode = row.silent;
    StartWindow();
    bed_.PumpUntil([] { return false; }, 4000);
    EXPECT_FALSE(Running());
    EXPECT_FALSE(window_->Tour().pending);
    ClickHeader("Tour");
    EXPECT_EQ(Running(), row.buttonStarts);
    if (row.buttonStarts) {
      EXPECT_EQ(window_->Tour().Current()->CurrentStep(), 0);
      ClickHeader("Tour");
      EXPECT_TRUE(Running()) << "a second click starts it again";
      EXPECT_EQ(window_->Tour().Current()->CurrentStep(), 0);
    }
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
    // The next row's start a first one again, in the test's own plug-in folders.
    bed_.folders.dir.Write("user/SettingsPackage.xml",
                           kvtest::PackageSettings(bed_.folders.dir.path(), "TourVersion=\"0\""));
  }
}

// The due tour waits while the window is not ready for it (a box open over it, or
// the window not mapped) and comes once it is.
TEST_F(WindowTour, TheDueTourWaitsUntilTheWindowIsReady) {
  struct Row {
    const char* name;
    std::function<std::function<void()>()> block;  // makes the state; gives its undoing
  };
  const std::vector<Row> rows = {
      {"a box open",
       [&] {
         auto* box = bed_.NewWindow("Box", {200, 200}, {200, 100}, frame_);
         box->modeless = true;
         box->Show();
         bed_.DrainPending();
         EXPECT_TRUE(window_->OwnedWindowOpen());
         return std::function<void()>([this, box] {
           box->Close();
           bed_.Delete(box);
         });
       }},
      {"not mapped",
       [&] {
         bed_.ws->HideNativeWindow(frame_);
         bed_.DrainPending();
         return std::function<void()>([this] { bed_.ws->ShowNativeWindow(frame_); });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartWindow();
    const std::function<void()> undo = row.block();
    bed_.PumpUntil([] { return false; }, 3000);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(window_->Tour().pending);
    undo();
    EXPECT_TRUE(bed_.PumpUntil([&] { return Running(); }, 1000));
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
    // The next row's start a first one again, in the test's own plug-in folders.
    bed_.folders.dir.Write("user/SettingsPackage.xml",
                           kvtest::PackageSettings(bed_.folders.dir.path(), "TourVersion=\"0\""));
  }
}

}  // namespace

namespace {

// A new user's first start of the program itself (its window factory, its run): the
// tour comes by itself, not before 1.5 s, and is not offered again.
TEST(ProgramFirstStart, TheTourComesByItself) {
  kvtest::TempDir files;
  kvtest::HttpsServer server(files / "files");
  ASSERT_TRUE(kvtest::WriteDemoCatalogue(files / "files", server.BaseUrl()));
  ZGuiTestBed bed;
  ZManagerWindowFactory* before = g_managerWindowSlot.Get();
  RegisterManagerWindow();
  // Only where the manager's server is: no settings of the manager yet.
  bed.folders.dir.Write("data/Vantrosk/Downloader/Settings.xml",
                        "<KivernoAddonsSettings " + kvtest::ServerSettings(server) + "/>");
  bool tourShown = false;
  int64_t shownAfterMs = -1;
  int64_t startMs = -1;
  std::vector<ZScriptStep> steps;
  for (int32_t i = 0; i < 400; ++i) steps.push_back(ZScriptStep::Wait(10));
  steps.push_back(ZScriptStep::CloseBox());
  steps.push_back(ZScriptStep::CloseBox());
  bed.Script(steps);
  auto step = bed.backend->onIdle;
  bed.backend->onIdle = [&, step] {
    for (ZControl* w : bed.windows->WindowList()) {
      // The tour's box is shown beside the window, not opened over it.
      if (w->Id() == ZString("Tour") && w->IsNativeWindowVisible() && !tourShown) {
        tourShown = true;
        shownAfterMs = ZNowMs() - startMs;
      }
    }
    step();
  };
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answer(g_questionsSlot, &questions);
  kvtest::RunEngine engine;
  ManagerApplication app;
  startMs = ZNowMs();
  app.SetInstanceSuffix(".tour." + std::to_string(getpid()));
  app.UseEngine(&engine);
  app.Context().cloudLaunch = true;  // keeps the console out of the test's output
  app.Arguments().Add(ZString("kiverno"));
  EXPECT_EQ(app.Run(), 0);
  bed.backend->onIdle = nullptr;
  g_managerWindowSlot.Set(before);
  SetHttpCaBundle(ZString());
  EXPECT_TRUE(tourShown) << "asked: " << questions.asked.size()
                         << (questions.asked.empty() ? std::string() : " " + questions.asked[0]);
  EXPECT_GE(shownAfterMs, 1500);
  const std::string saved = bed.folders.dir.Read("data/Vantrosk/Downloader/SettingsPackage.xml");
  EXPECT_NE(saved.find("TourVersion=\"1\""), std::string::npos) << saved;
}

}  // namespace

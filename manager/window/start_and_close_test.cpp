// The window's start and close as a user meets them: what the window changes survives a
// restart (the closing steps put it into "SettingsPackage.xml", the next window shows it),
// its boxes show their markup laid out, and a start from a plug-in opens the addons.
// Driven by clicks on the headless backend against the HTTPS test server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "core/lock.h"
#include "graphics/core/font_testing.h"
#include "core/path.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/controls/check_box.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/window/control_testing.h"
#include "gui/window/timer.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/http.h"
#include "gui/controls/tab_set.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/version_mode.h"
#include "manager/run/manager_window.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kScroller[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller";
const char kOffline[] =
    "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller/ScrollerContainer/"
    "PluginOfflinePanel";

class StartAndClose : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 17.05.00 18.01.00\n", *files_ / "files",
                                       server_->BaseUrl()));
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  StartAndClose() { kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(*server_)); }
  ~StartAndClose() override {
    window_.reset();
    run_.log.Close();
  }

  ManagerWindow& Open(int32_t page) {
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    kvtest::ShowFrame(bed_, *window_, &style_, {1280, 860}, page);
    return *window_;
  }
  // The run's closing steps for the window: its values into the document, the files saved.
  void Close() {
    std::optional<ZManagerWindowSettings> settings = window_->SettingsToSave();
    ASSERT_TRUE(settings.has_value());
    WriteWindowSettings(window_->PackageSettings(), *settings);
    window_->SaveSettingsFiles(3);
    window_.reset();
  }
  std::string Saved() const { return bed_.folders.dir.Read("user/SettingsPackage.xml"); }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZFlatTestStyle style_;
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
};
kvtest::TempDir* StartAndClose::files_ = nullptr;
kvtest::HttpsServer* StartAndClose::server_ = nullptr;

TEST_F(StartAndClose, TheChosenModeTheInstallerBoxesAndTheInstalledKernelSurviveARestart) {
  bed_.folders.dir.Write("user/SettingsPackage.xml",
                         kvtest::PackageSettings(bed_.folders.dir.path(), "TorvanePluginVersion=\"Latest\""));
  {
    ManagerWindow& w = Open(0);
    // A manual version, chosen in the switcher's popup and confirmed.
    questions_.answers = {1};
    ASSERT_TRUE(bed_.Click("Kiverno/VersionMode"));
    ASSERT_TRUE(bed_.Click("VersionModePopup/17.05.00"));
    ASSERT_EQ(w.Modes().committedIndex, 0);
    bed_.RunFor(500);  // the input pause a closed popup leaves
    // The offline panel's boxes, turned by clicks.
    w.SelectPage(2);
    ZCollapsedState open;
    open.takeValue = true;
    w.Offline()->offlinePanel->SetCollapsed(open);
    w.Frame()->RelayoutWindow();
    bed_.DrainPending();
    auto* scroller = dynamic_cast<ZScrollerContainer*>(bed_.Find(kScroller));
    ASSERT_NE(scroller, nullptr);
    scroller->ScrollControlIntoView(w.Offline()->pcInstallerCheckBox);
    bed_.DrainPending();
    ASSERT_TRUE(bed_.Click(std::string(kOffline) + "/Include/InstallerPC"));
    ASSERT_TRUE(bed_.Click(std::string(kOffline) + "/Include/InstallerMac"));
    ASSERT_EQ(dynamic_cast<ZCheckBox*>(w.Offline()->pcInstallerCheckBox)->GetState(), 0);
    ASSERT_NE(dynamic_cast<ZCheckBox*>(w.Offline()->macInstallerCheckBox)->GetState(), 0);
    // The kernel version the engine recorded for an installation it ran.
    {
      ZLockGuard hold(w.Model().runContext.status.lock);
      w.Engine().installedVersion = ZString("17.05");
    }
    Close();
  }
  const std::string saved = Saved();
  for (const char* attribute : {"TorvanePluginVersion=\"17.05.00\"", "CheckOffInstallerPC=\"0\"",
                                "CheckOffInstallerMac=\"1\"", "InstalledVersion=\"17.05\""})
    EXPECT_NE(saved.find(attribute), std::string::npos) << attribute << " in " << saved;

  ManagerWindow& again = Open(2);
  EXPECT_EQ(again.Modes().committedIndex, 0) << "the manual version is kept";
  EXPECT_EQ(dynamic_cast<ZCheckBox*>(again.Offline()->pcInstallerCheckBox)->GetState(), 0);
  EXPECT_NE(dynamic_cast<ZCheckBox*>(again.Offline()->macInstallerCheckBox)->GetState(), 0);
}

// The clear questions are markup: the box lays them out, no tag shows as text.
TEST_F(StartAndClose, TheClearPackagesQuestionIsShownLaidOut) {
  ManagerWindow& w = Open(2);
  w.AnswerQuestionsWithBoxes();
  ZFile::CreatePathRecursive(JoinPath(run_.userDataFolder, ZString("PKG")));
  bed_.Script({ZScriptStep::Press("No")});
  std::string shown;
  bool rich = false;
  auto step = bed_.backend->onIdle;
  bed_.backend->onIdle = [&, step] {
    for (ZControl* box : bed_.windows->WindowList())
      for (ZControl* child : box->Children())
        if (auto* info = dynamic_cast<ZStatic*>(child); info != nullptr && box->isOpen && shown.empty() &&
                                                         child->Id() == ZString("Info"))
          if (const ZContent* content = info->GetContentRef()->Get()) {
            const ZRichText* document = RichTextOf(*content);
            rich = document != nullptr;
            shown = document != nullptr ? DumpRichText(*document) : content->Text().ToUtf8();
          }
    step();
  };
  ASSERT_TRUE(bed_.Click(std::string(kScroller) + "/ClearPluginPackages"));
  bed_.backend->onIdle = nullptr;
  EXPECT_FALSE(bed_.scriptFailed);
  EXPECT_TRUE(rich) << shown;
  EXPECT_NE(shown.find("Are you sure you want to delete all "), std::string::npos) << shown;
  EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
  EXPECT_TRUE(fs::exists((JoinPath(run_.userDataFolder, ZString("PKG"))).ToUtf8())) << "No keeps the packages";
}

// Started from a plug-in, the window opens on its addons page.
TEST_F(StartAndClose, AStartFromAPluginOpensTheAddonsPage) {
  run_.launchedFromPlugin = true;
  Open(-1);
  auto* tabs = dynamic_cast<ManagerTabbedPanel*>(bed_.Find("Kiverno/RootContainer/ViewHost/KivernoTabs"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->TabSet()->Selection(), 1);
}

// While the start-up waits on the server a notice says so; it is gone before any box
// and once the start-up ended. A server that answers the connection test with headers
// and then nothing keeps it waiting; a good one still shows the notice for the lists.
TEST_F(StartAndClose, TheConnectingNoticeStandsWhileTheStartUpWaitsOnTheServer) {
  struct Case {
    const char* name;
    std::string prefix;
    bool offline;
  };
  const Case cases[] = {
      {"stalling server", "/fault/stall=0,stallmax=3,only=ConnectionTest.pkgm", true},
      {"good server", "", false},
      // The self-update check's boxes close the notice too.
      {"no version list", "/fault/status=404,only=KIVERNODATABASE.xml", false},
      {"damaged version list", "/fault/html,only=KIVERNODATABASE.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRunContext run;
    const fs::path dir = bed_.folders.dir.path() / (c.offline ? "offline" : "online");
    kvtest::PrepareWindowRun(run, dir, "WebAddress=\"" + server_->Url(c.prefix) + "\" CaBundlePath=\"" +
                                            server_->CaFile() + "\"");
    questions_.asked.clear();
    std::string seen;
    bool visible = false;
    std::vector<std::string> boxesOverNotice;
    questions_.onShow = [&](const std::string& text) {
      if (bed_.Find("ConnectingNotice")) boxesOverNotice.push_back(text);
    };
    window_ = std::make_unique<ManagerWindow>(run, &bed_.placeholder);
    window_->SetStartWorker(false);
    // The start-up waits in the window system's loop: its idle moments are the test's.
    bed_.backend->onIdle = [&] {
      ZControl* notice = bed_.Find("ConnectingNotice");
      ZControl* text = bed_.Find("ConnectingNotice/Text");
      if (!notice || !text || !seen.empty()) return;
      visible = bed_.ws->IsNativeWindowVisible(notice);
      auto* content = dynamic_cast<ZContentControl*>(text);
      seen = content && content->GetContentRef()->Get() ? content->GetContentRef()->Get()->Text().ToUtf8() : "?";
    };
    window_->Start();
    bed_.backend->onIdle = nullptr;
    EXPECT_EQ(seen, "Connecting to the Vantrosk servers...");
    EXPECT_TRUE(visible);
    EXPECT_TRUE(boxesOverNotice.empty()) << boxesOverNotice.front();
    EXPECT_EQ(bed_.Find("ConnectingNotice"), nullptr);
    EXPECT_EQ(window_->Model().offlineMode, c.offline);
    bool offlineBox = false;
    for (const std::string& text : questions_.asked) offlineBox = offlineBox || text.find("OFFLINE mode") != std::string::npos;
    EXPECT_EQ(offlineBox, c.offline);
    if (c.prefix.find("KIVERNODATABASE") != std::string::npos) EXPECT_FALSE(questions_.asked.empty());
    window_.reset();
    run.log.Close();
  }
  questions_.onShow = nullptr;
}

// A close of the notice, by the window manager or by a click on its caption's close
// button, ends the program: whichever start-up transfer waits (the connection test,
// the self-update check's version list, a package list), it is abandoned at once, no
// box follows, the server is asked nothing more and no settings file is written.
TEST_F(StartAndClose, ClosingTheConnectingNoticeEndsTheStartUpAtOnce) {
  const struct {
    const char* stalled;
    bool byMouse;
  } cases[] = {{"ConnectionTest.pkgm", false}, {"KIVERNODATABASE.xml", false}, {"PRODUCTSX.xml", false},
               {"ConnectionTest.pkgm", true}, {"PRODUCTSX.xml", true}};
  for (const auto& c : cases) {
    const char* stalled = c.stalled;
    SCOPED_TRACE(std::string(stalled) + (c.byMouse ? ", by the mouse" : ", by the window manager"));
    server_->ClearRequests();
    ZRunContext run;
    const fs::path dir = bed_.folders.dir.path() / (std::string(stalled) + (c.byMouse ? ".mouse" : ""));
    const std::string prefix = std::string("/fault/stall=0,stallmax=20,only=") + stalled;
    kvtest::PrepareWindowRun(run, dir, "WebAddress=\"" + server_->Url(prefix) + "\" CaBundlePath=\"" +
                                           server_->CaFile() + "\"");
    questions_.asked.clear();
    // The caption and its buttons are the program style's.
    ZTexturedStyle* programStyle = nullptr;
    if (c.byMouse) {
      programStyle = new ZTexturedStyle;
      kvtest::LoadProgramStyle(*programStyle);
      bed_.windows->AddStyleUser(programStyle);
    }
    window_ = std::make_unique<ManagerWindow>(run, &bed_.placeholder);
    window_->SetStartWorker(false);
    auto waiting = [&] {
      for (const auto& r : server_->Requests())
        if (r.path.size() >= strlen(stalled) && r.path.compare(r.path.size() - strlen(stalled), strlen(stalled), stalled) == 0)
          return true;
      return false;
    };
    bool closed = false;
    bed_.backend->onIdle = [&] {
      ZControl* notice = bed_.Find("ConnectingNotice");
      if (closed || notice == nullptr || !bed_.ws->IsNativeWindowVisible(notice) || !waiting()) {
        // Looked at again in a moment, as the stalled request may not have come yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bed_.backend->Wake();
        return;
      }
      closed = true;
      if (!c.byMouse) {
        bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(notice), 0));
        return;
      }
      ZControl* close = bed_.Find("ConnectingNotice/CaptionPanel/Close");
      ASSERT_NE(close, nullptr) << "the notice has a close button";
      ASSERT_TRUE(close->IsVisibleInTree(false));
      const ZPoint at = ZGuiTestBed::CenterOf(close);
      bed_.backend->InjectMouse(bed_.H(notice), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
      bed_.backend->InjectMouse(bed_.H(notice), zmsg::kLeftUp, at.x, at.y, 0);
    };
    window_->Start();
    bed_.backend->onIdle = nullptr;
    EXPECT_TRUE(closed);
    EXPECT_TRUE(window_->QuitAtOnce());
    EXPECT_TRUE(questions_.asked.empty()) << questions_.asked.front();
    EXPECT_EQ(bed_.Find("ConnectingNotice"), nullptr);
    EXPECT_EQ(window_->Plugins(), nullptr) << "nothing was built";
    const auto requests = server_->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().path.find(stalled), std::string::npos) << requests.back().path;
    // The run's closing steps write nothing.
    const std::string packageSettings =
        bed_.folders.dir.Read(dir.filename().string() + "/user/SettingsPackage.xml");
    window_->SaveSettingsFiles(3);
    EXPECT_EQ(bed_.folders.dir.Read(dir.filename().string() + "/user/SettingsPackage.xml"), packageSettings);
    EXPECT_FALSE(fs::exists(dir / "user" / "SettingsPlugins.xml"));
    window_.reset();
    if (programStyle != nullptr) bed_.windows->ReleaseStyleUser(programStyle);
    run.log.Close();
  }
}

// The self-update's "Wait please..." report stands while the newer installer trickles in:
// its close abandons the update as the notice's close abandons the start-up: the
// transfer stops, nothing is saved, verified or started, and the program ends.
TEST_F(StartAndClose, ClosingTheSelfUpdatesReportAbandonsTheUpdate) {
  const std::string current = kv::engine_internal::ServeNewerManager(*files_);
  server_->ClearRequests();
  ZRunContext run;
  const fs::path dir = bed_.folders.dir.path() / "update";
  // About a byte a second: the installer takes longer than any test waits.
  kvtest::PrepareWindowRun(run, dir, "WebAddress=\"" + server_->Url("/fault/rate=1,only=_setup.sh") +
                                         "\" CaBundlePath=\"" + server_->CaFile() + "\" MakerCertificatePath=\"" +
                                         (*files_ / "trust.pem") + "\"");
  window_ = std::make_unique<ManagerWindow>(run, &bed_.placeholder);
  window_->SetStartWorker(false);
  window_->AnswerQuestionsWithBoxes();
  auto trickling = [&] {
    for (const auto& r : server_->Requests())
      if (r.path.find("_setup.sh") != std::string::npos && r.path.find(".sig") == std::string::npos) return true;
    return false;
  };
  std::string caption;
  bed_.backend->onIdle = [&] {
    ZControl* report = bed_.Find("Progress");
    if (!caption.empty() || report == nullptr || !bed_.ws->IsNativeWindowVisible(report) || !trickling()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      bed_.backend->Wake();
      return;
    }
    caption = report->Caption().ToUtf8();
    bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(report), 0));
  };
  window_->Start();
  bed_.backend->onIdle = nullptr;
  EXPECT_EQ(caption, "Wait please...");
  EXPECT_TRUE(window_->IsUpToDate()) << "no installer waits to be started";
  EXPECT_TRUE(window_->QuitAtOnce());
  EXPECT_EQ(window_->Plugins(), nullptr) << "nothing was built";
  EXPECT_EQ(bed_.Find("Progress"), nullptr);
  for (const auto& entry : fs::recursive_directory_iterator(bed_.folders.dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("Kiverno_09_50_setup"), std::string::npos) << entry.path();
  for (const auto& r : server_->Requests()) EXPECT_EQ(r.path.find(".sig"), std::string::npos) << r.path;
  window_.reset();
  run.log.Close();
  files_->Write("files/KIVERNODATABASE.xml", current);
}

// A handler that throws while a start-up transfer waits (a timer's, here): the
// exception leaves the start-up only once the transfer has ended, as the transfer runs
// the start-up's own code; the window and the run can go at once after it.
TEST_F(StartAndClose, AHandlerThrowingWhileAStartUpTransferWaitsLeavesAfterIt) {
  server_->ClearRequests();
  ZRunContext run;
  const fs::path dir = bed_.folders.dir.path() / "throwing";
  kvtest::PrepareWindowRun(run, dir, "WebAddress=\"" + server_->Url("/fault/stall=0,stallmax=1,only=ConnectionTest.pkgm") +
                                         "\" CaBundlePath=\"" + server_->CaFile() + "\"");
  struct Throwing : ZTimer {
    void OnTimer() override {
      Stop();
      ZException::Throw(ZString("thrown by a handler"));
    }
  } timer;
  window_ = std::make_unique<ManagerWindow>(run, &bed_.placeholder);
  window_->SetStartWorker(false);
  bool started = false;
  bed_.backend->onIdle = [&] {
    bool waiting = false;
    for (const auto& r : server_->Requests()) waiting = waiting || r.path.find("ConnectionTest.pkgm") != std::string::npos;
    if (started || !waiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      bed_.backend->Wake();
      return;
    }
    started = true;
    timer.Start(1);
  };
  std::string thrown;
  try {
    window_->Start();
  } catch (const ZException& e) {
    thrown = e.message.ToUtf8();
  }
  bed_.backend->onIdle = nullptr;
  EXPECT_EQ(thrown, "thrown by a handler");
  window_.reset();
  run.log.Close();
}

// The display goes while the window stands (a logout, the X server's end): the window
// closes as on a window manager's close, with a line in the log, and the run's closing
// steps save what it holds; no loop waits for a display that is gone.
TEST_F(StartAndClose, ALostDisplayClosesTheWindowAsAWindowManagersClose) {
  ManagerWindow& w = Open(0);
  int32_t idle = 0;
  bed_.backend->onIdle = [&] {
    // Still open: the test ends the window itself rather than hang.
    if (++idle == 300) {
      ADD_FAILURE() << "the window stayed open";
      bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(w.Frame())));
    }
    bed_.backend->Wake();
  };
  bed_.backend->Inject(ZWindowMessage::Make(zmsg::kDisplayLost, 0));
  w.ShowModal();
  bed_.backend->onIdle = nullptr;
  ZWindowMessage msg;
  EXPECT_FALSE(bed_.ws->GetMessage(msg)) << "a loop after the loss waits";
  Close();
  run_.log.Close();
  EXPECT_NE(bed_.folders.dir.Read("user/log.txt").find("The connection to the display was lost, closing Kiverno."),
            std::string::npos);
  EXPECT_NE(Saved().find("InstalledVersion"), std::string::npos) << Saved();
}

}  // namespace

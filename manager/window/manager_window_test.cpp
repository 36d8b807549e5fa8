// The main window on the headless backend: its start-up against the HTTPS test
// server, its caption and offline controls, the worker's questions answered on its
// tick, and the close rules, all driven by injected input on the fake clock. Boxes
// go to a scripted answerer.
#include "gui/controls/button.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugin_operations.h"
#include "manager/window/plugins_page.h"
#include "manager/window/settings_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/path.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/package_engine.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/tab_set.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/window/status_strip.h"
#include "manager/engine/self_update.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/run/engine.h"
#include "manager/run/manager_application.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

const char kOfflineBox[] = "Could not establish a connection to the Vantrosk servers. You might not be connected";
const char kDown[] = "https://127.0.0.1:1";

// One start of the window on the test bed's machine: the run, the answerer and the
// window, which reaches the server named in "Settings.xml".
struct WindowStart {
  WindowStart(ZGuiTestBed& bed, const std::string& web, const std::string& ca) : bed(bed) {
    run.userDataFolder = U(Path("user"));
    run.productDataFolder = U(Path("shared"));
    ZFile::CreatePathRecursive(run.userDataFolder);
    ZFile::CreateInsideFolder(run.log.Stream(), run.userDataFolder, ZString("log.txt"));
    if (!fs::exists(Path("user/SettingsPackage.xml")))
      bed.folders.dir.Write("user/SettingsPackage.xml",
                            kvtest::PackageSettings(bed.folders.dir.path(), "TourVersion=\"0\""));
    // The server of this start replaces the one an earlier start saved.
    std::string settings = std::regex_replace(Read("user/Settings.xml"),
                                              std::regex(" (WebAddress|CaBundlePath)=\"[^\"]*\""), "");
    const std::string server = " WebAddress=\"" + web + "\" CaBundlePath=\"" + ca + "\"";
    if (settings.empty())
      settings = "<KivernoAddonsSettings" + server + "/>";
    else
      settings.insert(settings.find_first_of(" />", settings.find('<', settings.find("?>") + 1) + 1), server);
    bed.folders.dir.Write("user/Settings.xml", settings);
    window = std::make_unique<ManagerWindow>(run, &bed.placeholder);
  }
  ~WindowStart() {
    window.reset();
    run.log.Close();
  }
  std::string Path(const std::string& rel) const { return bed.folders.dir / rel; }
  std::string Read(const std::string& rel) const {
    return fs::exists(Path(rel)) ? bed.folders.dir.Read(rel) : std::string();
  }
  std::string Log() const { return Read("user/log.txt"); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // The caption's document as text.
  std::string CaptionText() const {
    const ZContentRef caption = window->Frame()->GetCaptionContent();
    const ZContent* content = caption.Get();
    const ZRichText* document = content != nullptr ? RichTextOf(*content) : nullptr;
    return document != nullptr ? DumpRichText(*document) : std::string();
  }
  // Shows the window without a modal loop, as the driver's windows are.
  void Show() {
    window->Frame()->modeless = true;
    window->Frame()->Show();
    bed.DrainPending();
  }
  void CloseBox() {
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed.H(window->Frame()), 0));
    bed.DrainPending();
  }
  bool Open() const { return window->Frame()->isOpen; }

  ZGuiTestBed& bed;
  ZRunContext run;
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answer{g_questionsSlot, &questions};
  std::unique_ptr<ManagerWindow> window;
};

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    files_->Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\naddon Vintage Kit\n");
    MakeCatalogue();
    kvtest::WriteManagerList(*files_ / "files");
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }
  static void MakeCatalogue() {
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                                  *files_ / "files", "--server", server_->BaseUrl()}),
              0);
  }
  std::unique_ptr<WindowStart> NewStart(const std::string& web) {
    return std::make_unique<WindowStart>(bed_, web, server_->CaFile());
  }
  // A good start that leaves the local copies, its worker held.
  void GoodStartFirst() {
    auto first = NewStart(server_->BaseUrl());
    first->window->SetStartWorker(false);
    first->window->Start();
    ASSERT_FALSE(first->window->Model().offlineMode) << first->Log();
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
};
kvtest::TempDir* MainWindow::files_ = nullptr;
kvtest::HttpsServer* MainWindow::server_ = nullptr;

// The start-ups of the window: each list online or from its copy, with its
// boxes; the caption carries the offline mark; the worker and the tick start.
TEST_F(MainWindow, StartsOnlineOrOfflineWithItsBoxesAndCaption) {
  const std::string good = server_->BaseUrl();
  struct Row {
    const char* name;
    bool copiesFirst;
    std::string web;
    bool truncateDatabase;
    bool offline;
    std::vector<std::string> boxes;
  } rows[] = {
      {"good lists", false, good, false, false, {}},
      {"server down", true, kDown, false, true, {kOfflineBox}},
      {"HTML instead of XML", true, server_->Url("/fault/html,only=PRODUCTSX.xml"), false, true,
       {"Could not download the list of available addons.\n\nReason: The downloaded file was blocked or modified "
        "(received HTML instead of XML).",
        kOfflineBox}},
      {"a failing database download", true, server_->Url("/fault/status=500,only=ZINSTALLERDATABASE.xml"), false, true,
       {"Could not download the list of available packages (INSTALLERDATABASE.xml).\n\nReason: Connection failed.",
        kOfflineBox}},
      {"offline without a trusted definition", false, kDown, false, true,
       {"Could not load the installation definition in offline mode.\n\nThe installation definition ", kOfflineBox}},
      // Last: it changes what the server serves.
      {"a truncated database", true, good, true, true,
       {"Could not download the list of available packages (INSTALLERDATABASE.xml).\n\nReason: The downloaded file is "
        "corrupted or incomplete.",
        kOfflineBox}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(bed_.folders.dir / "user");
    fs::remove_all(bed_.folders.dir / "shared");
    if (row.copiesFirst) GoodStartFirst();
    if (row.truncateDatabase) {
      const std::string whole = files_->Read("files/ZINSTALLERDATABASE.xml");
      files_->Write("files/ZINSTALLERDATABASE.xml", whole.substr(0, whole.size() / 2));
    }
    auto start = NewStart(row.web);
    start->window->Start();
    EXPECT_TRUE(start->window->IsUpToDate());
    EXPECT_EQ(start->window->Model().offlineMode, row.offline) << start->Log();
    ExpectBoxes(start->questions.asked, row.boxes);
    const std::string caption = start->CaptionText();
    EXPECT_NE(caption.find(row.offline ? "\"Kiverno - OFFLINE MODE\"" : "\"Kiverno\""), std::string::npos) << caption;
    EXPECT_EQ(start->window->Frame()->Caption().ToUtf8(), row.offline ? "Kiverno - OFFLINE MODE" : "Kiverno");
    EXPECT_TRUE(start->window->WorkerStarted());
    EXPECT_TRUE(start->Logged("Download thread started.")) << start->Log();
    EXPECT_TRUE(start->Logged("Kiverno up to date: 1"));
    EXPECT_TRUE(start->Logged("Kiverno GUI created successfully."));
    EXPECT_TRUE(start->window->Ticking());
    if (!row.offline) {
      EXPECT_TRUE(fs::exists(start->Path("shared/ZInstallerDefinition.zbx")));
      EXPECT_TRUE(fs::exists(start->Path("user/ZINSTALLERDATABASE.zbx")));
    }
    // A first start marks the tour as not seen.
    if (!row.copiesFirst)
      EXPECT_EQ(start->window->PackageSettings().GetAttributeInt(ZHashedKey("TourVersion"), -1), 0);
    start->window->StopWorker(-1);
    if (row.truncateDatabase) MakeCatalogue();
  }
}

// A newer manager with automatic updates off asks: No builds the window as the
// up-to-date manager, Yes builds none (no caption, no worker, no tick) and leaves
// the verified installer for the run to start.
TEST_F(MainWindow, ANewerManagerBuildsNoWindowWhenTaken) {
  const std::string current = kv::engine_internal::ServeNewerManager(*files_);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    fs::remove_all(bed_.folders.dir / "user");
    bed_.folders.dir.Write("user/SettingsPackage.xml",
                           kvtest::PackageSettings(bed_.folders.dir.path(), "CheckAutoSelfUpdate=\"0\""));
    auto start = NewStart(server_->BaseUrl());
    // The window reads the maker's certificate from its settings, as a user sets it.
    std::string settings = start->Read("user/Settings.xml");
    settings.insert(settings.find(" WebAddress="), " MakerCertificatePath=\"" + (*files_ / "trust.pem") + "\"");
    bed_.folders.dir.Write("user/Settings.xml", settings);
    start->questions.answers = {yes ? 1 : 0};
    start->window->Start();
    ASSERT_FALSE(start->questions.asked.empty());
    EXPECT_EQ(start->questions.asked[0].rfind("A new version 09.50 of Kiverno is available.", 0), 0u);
    EXPECT_EQ(start->window->IsUpToDate(), !yes) << start->Log();
    EXPECT_EQ(start->window->SelfUpdateInstallerPath().IsEmpty(), !yes);
    EXPECT_EQ(start->window->SelfUpdateVersion().ToUtf8(), "09.50");
    EXPECT_EQ(start->window->WorkerStarted(), !yes);
    EXPECT_EQ(start->Logged("Kiverno up to date: 1"), !yes);
    EXPECT_EQ(start->CaptionText().empty(), yes);
    start->window->StopWorker(-1);
  }
  files_->Write("files/KIVERNODATABASE.xml", current);
}

// The window's factory for the run, on the test bed.
class BedWindows final : public ZManagerWindowFactory {
 public:
  explicit BedWindows(ZControl* root) : root_(root) {}
  void StartGui(ZModule&) override {}
  std::unique_ptr<ZManagerWindow> Create(ZModule&, ZRunContext& run, ZInstallEngine&) override {
    auto window = std::make_unique<ManagerWindow>(run, root_);
    window->Start();
    return window;
  }

 private:
  ZControl* root_;
};

// The whole run: with the newer manager taken the run starts its installer and
// shows no window; refused, the window is shown until its close box.
TEST_F(MainWindow, TheRunStartsTheNewerManagersInstallerOrShowsTheWindow) {
  const std::string current = kv::engine_internal::ServeNewerManager(*files_);
  BedWindows factory(&bed_.placeholder);
  ZSlot<ZManagerWindowFactory>::Override windows(g_managerWindowSlot, &factory);
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    const std::string user = bed_.folders.dir / "data/Vantrosk/Downloader";
    fs::remove_all(user);
    bed_.folders.dir.Write("data/Vantrosk/Downloader/SettingsPackage.xml", "<Settings CheckAutoSelfUpdate=\"0\"/>");
    bed_.folders.dir.Write("data/Vantrosk/Downloader/Settings.xml",
                           "<KivernoAddonsSettings WebAddress=\"" + server_->BaseUrl() + "\" CaBundlePath=\"" +
                               server_->CaFile() + "\" MakerCertificatePath=\"" + (*files_ / "trust.pem") + "\"/>");
    ZScriptedQuestions questions;
    questions.answers = {yes ? 1 : 0};
    ZSlot<ZQuestions>::Override answer(g_questionsSlot, &questions);
    kvtest::RunEngine engine;
    ManagerApplication app;
    app.SetInstanceSuffix(".window." + std::to_string(getpid()));
    app.UseEngine(&engine);
    app.Context().cloudLaunch = true;  // keeps the console out of the test's output
    app.Arguments().Add(ZString("kiverno"));
    app.Arguments().Add(ZString("/rorizar"));
    if (!yes) bed_.Script({ZScriptStep::CloseBox()});
    EXPECT_EQ(app.Run(), 0);
    ASSERT_FALSE(questions.asked.empty());
    EXPECT_EQ(questions.asked[0].rfind("A new version 09.50 of Kiverno is available.", 0), 0u);
    if (yes) {
      ASSERT_EQ(engine.launched.size(), 1u);
      EXPECT_NE(engine.launched[0].find("Kiverno_09_50_setup.sh 09.50"), std::string::npos) << engine.launched[0];
    } else {
      EXPECT_TRUE(engine.launched.empty());
      EXPECT_FALSE(bed_.scriptFailed);
      const std::string log = bed_.folders.dir.Read("data/Vantrosk/Downloader/log.txt");
      EXPECT_NE(log.find("Kiverno GUI created successfully."), std::string::npos) << log;
    }
    bed_.backend->onIdle = nullptr;
  }
  files_->Write("files/KIVERNODATABASE.xml", current);
}

// The offline data start-up of an offline window: the remembered folder loads at
// once, another one is asked about, and an online start leaves the setting alone.
TEST_F(MainWindow, AnOfflineStartContinuesLoadingOfflineData) {
  constexpr int kNone = 9;
  struct Row {
    const char* name;
    bool online;
    const char* remembered;
    int answer;  // 1 Yes, 0 No, -1 the box closed; kNone: no question
    bool loads;
  } rows[] = {
      {"the remembered folder", false, "/offline/data", kNone, true},
      {"another folder, Yes", false, "/elsewhere", 1, true},
      {"another folder, No", false, nullptr, 0, false},
      {"another folder, the box closed", false, nullptr, -1, false},
      {"online", true, "/offline/data", kNone, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(bed_.folders.dir / "user");
    fs::remove_all(bed_.folders.dir / "shared");
    GoodStartFirst();
    bed_.folders.dir.Write(
        "user/SettingsPackage.xml",
        kvtest::PackageSettings(bed_.folders.dir.path(), "OfflineDataStartupPath=\"/offline/data\""));
    if (row.remembered != nullptr) bed_.folders.dir.Write("shared/OfflineDataStartupPath.txt", row.remembered);
    auto start = NewStart(row.online ? server_->BaseUrl() : kDown);
    start->window->SetStartWorker(false);
    std::vector<std::string> loaded;
    start->window->SetOfflineLoad([&](const ZString& folder) { loaded.push_back(folder.ToUtf8()); });
    if (row.answer != kNone) start->questions.answers = {row.answer};
    start->window->Start();
    std::vector<std::string> expected;
    if (!row.online) expected.push_back(kOfflineBox);
    if (row.answer != kNone) expected.push_back("Continue loading the offline installation data from this folder?");
    ExpectBoxes(start->questions.asked, expected);
    EXPECT_EQ(loaded, row.loads ? std::vector<std::string>{"/offline/data"} : std::vector<std::string>{});
    EXPECT_EQ(start->Read("user/SettingsPackage.xml").find("/offline/data") != std::string::npos, row.answer != 0);
  }
}

// Offline mode's states on the controls that exist; a missing one is skipped.
TEST_F(MainWindow, OfflineModeDisablesWhatNeedsTheServer) {
  GoodStartFirst();
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded);
    auto start = NewStart(kDown);
    ManagerWindow& w = *start->window;
    w.SetStartWorker(false);
    w.Start();
    ASSERT_TRUE(w.Model().offlineMode);
    ASSERT_NE(w.Offline(), nullptr);
    ASSERT_NE(w.Plugins(), nullptr);
    // The pages' buttons, each in the state offline mode does not leave it in.
    ZControl* download = w.Offline()->offlineDownloadButton;
    ZControl* load = w.Offline()->loadOfflineButton;
    ZControl* pc = w.Offline()->pcInstallerCheckBox;
    ZControl* install = w.Plugins()->installChangeButton;
    ZControl* repair = w.Plugins()->repairButton;
    for (ZControl* c : {download, pc}) c->SetEnabled(true);
    load->SetEnabled(false);
    for (ZControl* c : {install, repair}) c->SetEnabled(!loaded);
    w.Model().offlinePackagesAvailable = loaded;
    w.UpdateOfflineModeControls();
    EXPECT_FALSE(download->IsEnabled());
    EXPECT_TRUE(load->IsEnabled());
    EXPECT_FALSE(pc->IsEnabled());
    EXPECT_EQ(install->IsEnabled(), loaded);
    EXPECT_EQ(repair->IsEnabled(), loaded);
  }
}

// A question of the worker is shown on the window's tick and its answer reaches the
// worker; while a box of the window is open it waits, so two never stack.
TEST_F(MainWindow, TheTickAnswersTheWorkersQuestionsOneAtATime) {
  auto start = NewStart(kDown);
  ManagerWindow& w = *start->window;
  w.SetStartWorker(false);
  w.Start();
  start->Show();
  start->questions.asked.clear();
  start->questions.answers = {1, 2};
  std::atomic<int32_t> answer{0};
  auto ask = [&](const char* text) {
    return std::thread(
        [&, text] { answer = w.Engine().ShowDialogFromWorker(ZString(text), false, ZString("Retry"), ZString("Skip"),
                                                             ZString(), 2, false, ZString()); });
  };
  std::thread worker = ask("The first question");
  ASSERT_TRUE(bed_.PumpUntil([&] { return answer != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), 1);
  ExpectBoxes(start->questions.asked, {"The first question"});

  // A box of the window is open: the next question waits for it to close.
  ZControl* box = bed_.NewWindow("box", {150, 150}, {100, 60}, w.Frame());
  box->modeless = true;
  box->Show();
  answer = 0;
  worker = ask("The second question");
  EXPECT_FALSE(bed_.PumpUntil([&] { return answer != 0; }, 1000));
  EXPECT_EQ(start->questions.asked.size(), 1u);
  bed_.Delete(box);
  ASSERT_TRUE(bed_.PumpUntil([&] { return answer != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), 2);
  ExpectBoxes(start->questions.asked, {"The first question", "The second question"});
}

// What the worker posts, the tick carries out on the GUI thread: the progress bar
// follows the busy state, and an addon request read on the worker brings the addons
// page forward.
TEST_F(MainWindow, TheTickCarriesOutTheWorkersPosts) {
  auto start = NewStart(server_->BaseUrl());
  ManagerWindow& w = *start->window;
  w.SetStartWorker(false);
  w.Start();
  start->Show();
  ZProgressBar* bar = w.Strip().progressBar;
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->IsEnabled()) << "nothing runs";
  for (const int32_t busy : {1, 0}) {
    std::thread([&] { w.Engine().posts.busyState.exchange(busy); }).join();
    EXPECT_TRUE(bed_.PumpUntil([&] { return bar->IsEnabled() == (busy == 1); }, 2000)) << busy;
  }

  w.SelectPage(0);
  bed_.folders.dir.Write("user/AddonsInstall.xml", "<R Requirements=\"Vintage Kit\"/>");
  std::thread([&] { w.Engine().ProcessAddonsInstallFile(); }).join();
  ZTabSet* tabs = w.Tabs()->TabSet();
  EXPECT_EQ(tabs->Selection(), 0) << "the worker touches no control";
  EXPECT_TRUE(bed_.PumpUntil([&] { return tabs->Selection() == 1; }, 2000));
  EXPECT_TRUE(start->Logged("Requesting install for: Vintage Kit")) << start->Log();
}

// With the framework's boxes: the driver answers the start-up's box and then a
// worker's question by the buttons' captions.
TEST_F(MainWindow, TheDriverAnswersTheBoxesByCaption) {
  GoodStartFirst();
  ZTestFonts fonts{bed_.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  auto start = NewStart(kDown);
  ManagerWindow& w = *start->window;
  w.SetStartWorker(false);
  w.Frame()->SetStyle(&style);
  w.AnswerQuestionsWithBoxes();
  bed_.Script({ZScriptStep::Press("Ok"), ZScriptStep::Press("Skip")});
  w.Start();
  EXPECT_TRUE(w.Model().offlineMode);
  EXPECT_TRUE(start->questions.asked.empty());  // the boxes answered, not the script
  start->Show();
  std::atomic<int32_t> answer{0};
  std::thread worker([&] {
    answer = w.Engine().ShowDialogFromWorker(ZString("Retry the download?"), false, ZString("Retry"),
                                             ZString("Skip"), ZString(), 1, false, ZString());
  });
  const bool answered = bed_.PumpUntil([&] { return answer != 0; });
  if (!answered) w.Engine().StopWorker();  // the worker's wait gives up
  worker.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.load(), 2);
  EXPECT_FALSE(bed_.scriptFailed);
}

// The close rules, by the close box on the fake clock.
TEST_F(MainWindow, CloseRequestsWhileWorkRuns) {
  GoodStartFirst();
  auto start = NewStart(kDown);
  ManagerWindow& w = *start->window;
  w.SetStartWorker(false);
  w.Start();
  start->questions.asked.clear();
  ZPackageEngine& engine = w.Engine();

  // An addon installation never closes at once; "Close when finished" closes on the
  // first tick after it ended, and a second request offers to call that off.
  start->Show();
  w.Model().installing = true;
  start->questions.answers = {1, 2, 1};
  start->CloseBox();
  EXPECT_TRUE(start->Open());
  EXPECT_TRUE(engine.queue.closeAfterAddonInstall);
  start->CloseBox();
  EXPECT_FALSE(engine.queue.closeAfterAddonInstall);
  EXPECT_TRUE(start->Logged("Closing after the installation of An addon called off."));
  start->CloseBox();
  EXPECT_TRUE(engine.queue.closeAfterAddonInstall);
  ExpectBoxes(start->questions.asked,
              {"An addon is being installed, which cannot be interrupted.\n\nThe manager can close as soon as it is "
               "finished.",
               "The manager closes as soon as An addon has been installed.",
               "An addon is being installed, which cannot be interrupted."});
  EXPECT_FALSE(bed_.PumpUntil([&] { return !start->Open(); }, 500));
  w.Model().installing = false;
  ASSERT_TRUE(bed_.PumpUntil([&] { return !start->Open(); }, 500));
  EXPECT_TRUE(start->Logged("The addon installation has finished, closing as requested."));
  EXPECT_EQ(w.ModalResult(), zmodal::kCancel);
  engine.queue.closeAfterAddonInstall = false;

  // The other rules: the first that applies asks, and its answer decides.
  struct Row {
    const char* name;
    bool uninstallAll, packageRun, md5Check;
    int answer;
    const char* asked;  // null: closes without asking
    bool closes;
  } rows[] = {
      {"nothing running", false, false, false, -1, nullptr, true},
      {"an MD5 check, No", false, false, true, 2,
       "The MD5 check of the downloaded file is running. If you close the manager now, it starts again", false},
      {"an MD5 check, Yes", false, false, true, 1, "The MD5 check of ", true},
      {"a package run, No", false, true, false, 0, "Plugin (un)installation is in progress.", false},
      {"a package run, Yes", false, true, false, 1, "Plugin (un)installation is in progress.", true},
      {"uninstall all, No", true, false, false, 0, "An (un)installation is in progress.", false},
      {"uninstall all, Yes", true, true, true, 1, "An (un)installation is in progress.", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    w.Operations().uninstallAllRunning = row.uninstallAll;
    engine.queue.runKind = row.packageRun ? ZRunKind::kInstall : ZRunKind::kNone;
    engine.md5CheckRunning = row.md5Check;
    start->questions.asked.clear();
    // The answerer goes on through its one list.
    if (row.answer >= 0) start->questions.answers.push_back(row.answer);
    start->Show();
    fs::remove(start->Path("user/SettingsPlugins.xml"));
    start->CloseBox();
    ExpectBoxes(start->questions.asked, row.asked != nullptr ? std::vector<std::string>{row.asked}
                                                             : std::vector<std::string>{});
    EXPECT_EQ(start->Open(), !row.closes);
    // A confirmed cancel of a package run saves the settings before it closes.
    if (row.packageRun && !row.uninstallAll) EXPECT_EQ(fs::exists(start->Path("user/SettingsPlugins.xml")), row.closes);
    if (start->Open()) w.Close();
  }
  EXPECT_TRUE(engine.md5CheckRunning);
  engine.md5CheckRunning = false;
  engine.queue.runKind = ZRunKind::kNone;
  w.Operations().uninstallAllRunning = false;
}

// The real program: a run that needs the window and finds no display ends with 5
// and says so; a silent run needs none (it keeps the headless window).
TEST(MainWindowProgram, WithoutADisplayOnlySilentRunsGoOn) {
  kvtest::TempDir home;
  const std::string program = std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable";
  kvtest::EnvList env = kvtest::HomeEnv(home.str(), ".window." + std::to_string(getpid()));
  kvtest::WriteHomePluginFolders(home.str());
  env.emplace_back("KIVERNO_WEB_ADDRESS", kDown);
  env.emplace_back("DISPLAY", "");
  kvtest::ChildResult shown = kvtest::RunProgram(program, {}, env, home / "out.txt");
  EXPECT_EQ(shown.exitCode, 5) << home.Read("out.txt");
  const std::string log = home.Read("data/Vantrosk/Downloader/log.txt");
  EXPECT_NE(log.find("The main window needs a display, and none was found."), std::string::npos) << log;
  kvtest::ChildResult silent = kvtest::RunProgram(program, {"/silent", "/uninstall"}, env, home / "out.txt");
  EXPECT_EQ(silent.exitCode, 0) << home.Read("out.txt");
}

// The window backend is a module beside the program: a copy of the program whose folder
// lacks it, or holds a broken one, ends as without a display and names the module and why.
TEST(MainWindowProgram, AWindowModuleThatDoesNotLoadIsAsNoDisplay) {
  struct Case {
    const char* name;
    const char* module;  // the file's content; null: none
    const char* reason;
  } cases[] = {
      {"missing", nullptr, "kiverno-x11.so: No such file or directory"},
      {"broken", "not an ELF file", "kiverno-x11.so: not opened, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TempDir home;
    fs::create_directories(home / "bin");
    const std::string program = home / "bin/kiverno_testable";
    fs::copy_file(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", program);
    if (c.module) home.Write("bin/kiverno-x11.so", c.module);
    kvtest::EnvList env = kvtest::HomeEnv(home.str(), ".module." + std::to_string(getpid()));
    kvtest::WriteHomePluginFolders(home.str());
    env.emplace_back("KIVERNO_WEB_ADDRESS", kDown);
    // Never connected to: the module is looked for first.
    env.emplace_back("DISPLAY", ":409");
    kvtest::ChildResult shown = kvtest::RunProgram(program, {}, env, home / "out.txt");
    EXPECT_EQ(shown.exitCode, 5) << shown.output;
    EXPECT_NE(shown.output.find("kiverno: the window backend did not load, windows stay off the display: " + home /
                                "bin/" + c.reason),
              std::string::npos)
        << shown.output;
    const std::string log = home.Read("data/Vantrosk/Downloader/log.txt");
    EXPECT_NE(log.find("The main window's module did not load: " + home / "bin/" + c.reason), std::string::npos)
        << log;
  }
}

// The control base's debug check: a control changed on another thread is reported.
TEST_F(MainWindow, AControlChangedOffTheGuiThreadIsReported) {
  bed_.expectOffThreadChanges = true;
  ZControl* window = bed_.NewWindow("checked");
  std::thread([&] { window->SetCaption(ZString("from the worker")); }).join();
  window->SetCaption(ZString("from the GUI thread"));
  ASSERT_EQ(bed_.reporter.debug.size(), 1u);
  EXPECT_EQ(bed_.reporter.debug[0], "A control changed off the GUI thread: SetCaption of \"checked\"");
}

}  // namespace

namespace {

struct CountingGlFactory : ZWindowGlFactory {
  int32_t made = 0;
  std::unique_ptr<ZWindowGlSurface> Create(ZWindowBackend&, ZBackendWindow) override {
    ++made;
    ZException::Throw("no context in this test");
  }
};

// "GPU acceleration" off: the window asks for no GL surface (a context would start the
// driver's threads); on, it asks for one.
TEST(MainWindowGpu, WithGpuAccelerationOffTheWindowAsksForNoGlContext) {
  for (const int32_t gpu : {1, 0}) {
    SCOPED_TRACE(gpu);
    ZGuiTestBed bed;
    CountingGlFactory factory;
    ZSlot<ZWindowGlFactory>::Override use{g_windowGlFactorySlot, &factory};
    ZRunContext run;
    run.gpuEnabled = gpu;
    ZScriptedQuestions questions;
    ZSlot<ZQuestions>::Override answer{g_questionsSlot, &questions};
    {
      ManagerWindow window(run, &bed.placeholder);
      EXPECT_EQ(factory.made, gpu);
    }
    run.log.Close();
    bed.reporter.warnings.clear();
  }
}

}  // namespace

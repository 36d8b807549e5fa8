// The addon settings and offline installation panels of the settings page on the
// headless backend: what they show and write at the start, online and offline, and the
// offline load started by a click.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/dialogs/window_questions.h"
#include "gui/window/control_testing.h"
#include "gui/window/gui_settings.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

const char kSettings[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller";

// The file below the test's folders with that name, or empty.
std::string FindFile(const std::string& top, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (e.path().filename() == name) return e.path().string();
  return std::string();
}

class OfflinePanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(
        kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\n", *files_ / "files", server_->BaseUrl()));
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  OfflinePanelTest() {
    kvtest::OpenRunFolders(run_, bed_.folders.dir);
    g_defaultSampleFolder = U(bed_.folders.dir / "default samples");
  }
  ~OfflinePanelTest() override {
    window_.reset();
    SetSampleRoot(ZString());
    g_defaultSampleFolder = ZString();
    run_.log.Close();
  }

  // online: the window reaches the test server; else it starts in offline mode.
  ManagerWindow& Open(bool online) {
    const std::string server = online ? server_->BaseUrl() : std::string("https://127.0.0.1:9");
    if (!fs::exists(bed_.folders.dir / "user/Settings.xml"))
      bed_.folders.dir.Write("user/Settings.xml", "<KivernoAddonsSettings WebAddress=\"" + server + "\" CaBundlePath=\"" +
                                                      server_->CaFile() + "\"/>");
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    kvtest::ShowFrame(bed_, *window_, &style_, {1280, 860}, 2);
    return *window_;
  }
  std::string Log() const { return bed_.folders.dir.Read("user/log.txt"); }
  std::string Text(ZPathSelector* field) const {
    ZString text;
    field->edit->GetText(text);
    return text.ToUtf8();
  }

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
kvtest::TempDir* OfflinePanelTest::files_ = nullptr;
kvtest::HttpsServer* OfflinePanelTest::server_ = nullptr;

TEST_F(OfflinePanelTest, OnlineTheDefaultsAreShownAndTheSharedFilesWritten) {
  // The live GPU value differs from the one at the start: only the start's reaches
  // the shared file, and the live one is back afterwards.
  g_guiSettings.enable = 0;
  run_.gpuEnabledAtStart = 1;
  ManagerWindow& w = Open(true);
  ASSERT_FALSE(w.Model().offlineMode) << Log();
  ASSERT_NE(w.Offline()->offlinePanel, nullptr);
  EXPECT_EQ(Text(w.Offline()->sampleField), bed_.folders.dir / "default samples");
  EXPECT_TRUE(w.Offline()->offlinePanel->IsCollapsed());
  EXPECT_TRUE(w.Offline()->offlineDownloadButton->IsEnabled());
  EXPECT_FALSE(w.Offline()->loadOfflineButton->IsEnabled());
  EXPECT_TRUE(dynamic_cast<ZCheckBox*>(w.Offline()->pcInstallerCheckBox)->GetState() != 0);
  EXPECT_FALSE(dynamic_cast<ZCheckBox*>(w.Offline()->macInstallerCheckBox)->GetState() != 0);
  EXPECT_EQ(g_guiSettings.enable, 0) << "the live value is restored";
  g_guiSettings.enable = 1;

  const std::string gpu = FindFile(bed_.folders.dir.str(), "GPU.xml");
  ASSERT_FALSE(gpu.empty());
  const std::string written = bed_.folders.dir.Read(fs::relative(gpu, bed_.folders.dir.str()).string());
  EXPECT_EQ(written.find("SampleRoot"), std::string::npos) << "the default is not stored: " << written;
  EXPECT_EQ(written.find("Enable=\"0\""), std::string::npos) << written;
  EXPECT_FALSE(FindFile(bed_.folders.dir.str(), "RabbeckConfig.xml").empty());
}

TEST_F(OfflinePanelTest, StoredValuesAndTheOfflineModeTurnTheControls) {
  bed_.folders.dir.Write("user/SettingsPackage.xml",
                         kvtest::PackageSettings(bed_.folders.dir.path(), "CheckOffInstallerMac=\"1\""));
  ManagerWindow& w = Open(false);
  ASSERT_TRUE(w.Model().offlineMode);
  EXPECT_TRUE(dynamic_cast<ZCheckBox*>(w.Offline()->macInstallerCheckBox)->GetState() != 0);
  EXPECT_TRUE(dynamic_cast<ZCheckBox*>(w.Offline()->pcInstallerCheckBox)->GetState() != 0);
  EXPECT_FALSE(w.Offline()->offlineDownloadButton->IsEnabled());
  EXPECT_TRUE(w.Offline()->loadOfflineButton->IsEnabled());
  EXPECT_FALSE(w.Offline()->offlineAddonsButton->IsEnabled());

  // A load by click from a folder that holds no offline data: the folder window is
  // asked, then the box that says what is missing.
  fs::create_directories(bed_.folders.dir / "not offline");
  questions_.paths = {bed_.folders.dir / "not offline"};
  questions_.asked.clear();
  ZCollapsedState open;
  open.takeValue = true;
  w.Offline()->offlinePanel->SetCollapsed(open);
  w.Frame()->RelayoutWindow();
  bed_.DrainPending();
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/PluginOfflinePanel/OfflineLoad"));
  bed_.DrainPending();
  ASSERT_EQ(questions_.asked.size(), 2u);
  EXPECT_EQ(questions_.asked[0], "Select path with offline installation data");
  EXPECT_EQ(questions_.folderStates, std::vector<std::string>{"LoadOfflineFolder"});
  EXPECT_EQ(questions_.asked[1].find("The folder with offline installation data is incomplete; the file "
                                     "ZINSTALLERDATABASE.zbx is missing."),
            0u);
}

// The program's own folder window by keyboard alone: the name typed finds the home
// folder, Right opens each level and goes down, Enter chooses the folder three levels
// below; it holds no offline data, and the load says so.
TEST_F(OfflinePanelTest, TheFolderIsChosenByKeyboardThreeLevelsDown) {
  ManagerWindow& w = Open(false);
  ASSERT_TRUE(w.Model().offlineMode);
  const fs::path home = bed_.folders.dir / "home";
  fs::create_directories(home / "level one" / "level two" / "level three");
  fs::create_directories(home / "level one" / "other");
  struct Chooser : ZWindowQuestions {
    using ZWindowQuestions::ZWindowQuestions;
    void Show(Notice, const ZString& content, const ZString&) override { shown.push_back(content.ToUtf8()); }
    std::vector<std::string> shown;
  } chooser(w.Frame());
  ZSlot<ZQuestions>::Override real{g_questionsSlot, &chooser};
  ZCollapsedState open;
  open.takeValue = true;
  w.Offline()->offlinePanel->SetCollapsed(open);
  w.Frame()->RelayoutWindow();
  bed_.DrainPending();
  bed_.Script({ZScriptStep::Type(home.filename().string()), ZScriptStep::Wait(1500), ZScriptStep::Key(zkey::kRight),
               ZScriptStep::Type("level"), ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kRight),
               ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kRight),
               ZScriptStep::Key(zkey::kEnter)});
  bed_.clock.Advance(1000);
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/PluginOfflinePanel/OfflineLoad"));
  bed_.DrainPending();
  EXPECT_FALSE(bed_.scriptFailed);
  bed_.Script({});
  const std::string chosen = (home / "level one" / "level two" / "level three").string();
  EXPECT_NE(Log().find("OnLoadOfflineInstallData(), path: " + chosen), std::string::npos) << Log();
  ASSERT_EQ(chooser.shown.size(), 1u);
  EXPECT_EQ(chooser.shown[0].find("The folder with offline installation data is incomplete; the file "
                                  "ZINSTALLERDATABASE.zbx is missing."),
            0u);
}

// The scale operation the two header buttons run (their caption bar is the window
// system's on this backend): twenty steps down stop at 0.4, the cap at 2.0 re-applies
// without a change, every step is logged and stored, and the next start applies it.
TEST_F(OfflinePanelTest, TheWindowScaleStopsAtItsLimitsAndIsAppliedAtTheNextStart) {
  ManagerWindow& w = Open(true);
  for (int i = 0; i < 20; ++i) w.UpdateScale(-0.1);
  EXPECT_DOUBLE_EQ(w.Scale(), 0.4);
  EXPECT_NE(Log().find("Updating scale to : 0.4000"), std::string::npos);
  EXPECT_NE(Log().find("Scale updated to : 0.4000"), std::string::npos);
  EXPECT_EQ(Log().find("0.3000"), std::string::npos) << "never below the limit";
  EXPECT_NE(Log().find("Updating scale to : 0.9000"), std::string::npos);
  EXPECT_DOUBLE_EQ(w.Model().packageSettings.FindAttribute(ZHashedKey("Scale"))->AsDouble(), 0.4);
  for (int i = 0; i < 17; ++i) w.UpdateScale(0.1);
  EXPECT_DOUBLE_EQ(w.Scale(), 2.0);
  EXPECT_NE(Log().find("Scale updated to : 2.0000"), std::string::npos);

  // Stored with the settings at the end of the run, read at the next start.
  w.SaveSettingsFiles(3);
  window_.reset();
  const std::string settings = bed_.folders.dir.Read("user/SettingsPackage.xml");
  EXPECT_NE(settings.find("Scale=\"2"), std::string::npos) << settings;
  ManagerWindow& again = Open(true);
  EXPECT_DOUBLE_EQ(again.Scale(), 2.0);
  EXPECT_NE(Log().rfind("Scale updated to : 2.0000"), std::string::npos);
}

}  // namespace

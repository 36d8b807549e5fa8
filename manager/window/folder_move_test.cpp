// A plug-in folder changed on the settings page while plug-ins are installed: the
// window's own worker moves the installed files in one run against the HTTPS test
// server, and the new folder is stored. Real temporary HOME and plug-in folders; the
// boxes go to a scripted answerer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "manager/window/manager_window.h"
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

const char kSettings[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller";

class FolderMove : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nplugin Pelcaster\nbinaries 18.01.00\n",
                                       *files_ / "files", server_->BaseUrl()));
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  void TearDown() override {
    window_.reset();
    run_.log.Close();
  }
  // The window on the bed's machine with its worker, VST3 alone, into the custom folder.
  void StartWindow() {
    kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(*server_));
    bed_.folders.dir.Write(
        "user/SettingsPackage.xml",
        "<KivernoPackagesSettings CheckVST=\"0\" CheckVST3=\"1\" CheckAAX=\"0\" VST3CustomPath=\"" + custom_ +
            "\" VST64PluginsPath=\"" + (bed_.folders.dir / "vst") + "\" CLAPCustomPath=\"" +
            (bed_.folders.dir / "clap") + "\"/>");
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(true);
    window_->Start();
    ASSERT_FALSE(window_->Model().offlineMode) << Log();
    kvtest::ShowFrame(bed_, *window_, &style_, {1280, 860});
  }
  std::string Log() const {
    return fs::exists(bed_.folders.dir / "user/log.txt") ? bed_.folders.dir.Read("user/log.txt") : std::string();
  }
  std::string StoredSetting(const char* key) const {
    const std::string text = bed_.folders.dir.Read("user/SettingsPackage.xml");
    const std::string start = std::string(key) + "=\"";
    const size_t at = text.find(start);
    if (at == std::string::npos) return "<absent>";
    return text.substr(at + start.size(), text.find('"', at + start.size()) - at - start.size());
  }
  ZPluginRecord& Record(const char* name) {
    for (ZPluginRecord* record : window_->Model().pluginRecords)
      if (record->name == ZString(name)) return *record;
    ADD_FAILURE() << "no record " << name;
    return *window_->Model().pluginRecords[0];
  }
  // The tile's caption, clicked until the record is selected.
  void SelectTile(const char* name) {
    ZPluginRecord& record = Record(name);
    ZTilePanel* tile = window_->Plugins()->pluginTiles[record.pluginIndex].tile;
    ZControl* caption = tile;
    for (ZControl* child : tile->Children())
      if (child->Id() == ZString("Caption")) caption = child;
    if (!record.selected) bed_.ClickAt(caption);
    ASSERT_TRUE(record.selected);
  }
  // The run started by the last click has ended and the window is usable again.
  bool RunEnds() {
    return bed_.PumpUntil(
        [&] {
          return window_->Engine().queue.runKind == ZRunKind::kNone &&
                 window_->Plugins()->installChangeButton->IsEnabled();
        },
        120000);
  }
  size_t RunsLogged() const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find("Beginning installation..."); at != std::string::npos;
         at = log.find("Beginning installation...", at + 1))
      ++n;
    return n;
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZFlatTestStyle style_;
  ZDialogControlsScope controls_;
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
  const std::string custom_ = bed_.folders.dir / "plugins/a";
};
kvtest::TempDir* FolderMove::files_ = nullptr;
kvtest::HttpsServer* FolderMove::server_ = nullptr;

TEST_F(FolderMove, AChosenFolderWithPluginsInstalledMovesThemInOneRunAndStoresIt) {
  if (FolderDriveType(U(bed_.folders.dir.str())) != kDriveFixed) GTEST_SKIP() << "the temporary folder is not on a fixed disk";
  // The plug-ins go from plugins/a to its sibling plugins/b, both in the test's folder.
  const std::string target = bed_.folders.dir / "plugins/b";
  fs::create_directories(custom_);
  fs::create_directories(target);
  StartWindow();
  SelectTile("Ostrix");
  SelectTile("Pelcaster");
  bed_.ClickAt(window_->Plugins()->installChangeButton);
  ASSERT_TRUE(RunEnds()) << Log();
  for (const char* file : {"/Ostrix.vst3", "/Pelcaster.vst3"}) ASSERT_TRUE(fs::exists(custom_ + file)) << file << Log();
  const size_t runsBefore = RunsLogged();

  // The settings page's VST3 "Browse": the folder window opens on plugins/a, Down
  // takes its sibling, Ok; asked, Yes, and the worker moves both.
  window_->SelectPage(2);
  window_->Frame()->RelayoutWindow();
  bed_.DrainPending();
  questions_.asked.clear();
  questions_.answers.push_back(1);
  bed_.Script({ZScriptStep::Key(40), ZScriptStep::Press("Ok")});
  bed_.ClickAt(window_->Settings()->vst3Field->selectButton);
  bed_.backend->onIdle = nullptr;
  EXPECT_FALSE(bed_.scriptFailed);
  ASSERT_FALSE(questions_.asked.empty()) << Log();
  EXPECT_EQ(questions_.asked[0].rfind(
                "Do you want to move the installed VST3 plugins from " + custom_ + " to " + target + "?", 0),
            0u)
      << questions_.asked[0];
  ASSERT_TRUE(RunEnds()) << Log();
  EXPECT_EQ(RunsLogged(), runsBefore + 1) << "one run moves them";
  for (const char* file : {"/Ostrix.vst3", "/Pelcaster.vst3"}) {
    EXPECT_TRUE(fs::exists(target + file)) << file << Log();
    EXPECT_FALSE(fs::exists(custom_ + file)) << file;
  }
  EXPECT_TRUE(Record("Ostrix").installed);
  EXPECT_TRUE(Record("Pelcaster").installed);
  EXPECT_EQ(StoredSetting("VST3CustomPath"), target);
  EXPECT_EQ(window_->Settings()->vst3Field->edit->Text().ToUtf8(), target);

  // The page's run is over: the next change starts a run again (AAX added, Yes).
  questions_.asked.clear();
  questions_.answers.push_back(1);
  bed_.ClickAt(bed_.Find(std::string(kSettings) + "/AAX"));
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], "Do you want to install the AAX version of all installed plugins?");
  ASSERT_TRUE(RunEnds()) << Log();
  EXPECT_EQ(RunsLogged(), runsBefore + 2) << "the change was refused as if a run were still going on";
  EXPECT_TRUE(fs::exists(target + "/Ostrix.vst3"));
}

}  // namespace

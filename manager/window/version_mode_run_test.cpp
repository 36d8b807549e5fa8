// Version-mode changes by clicks on the plug-in page while a plug-in is installed:
// each confirmed change starts an update run on the window's own worker against the
// HTTPS test server, and the window takes the next change once that run has ended,
// also when it failed and put the previous mode back.
// Real temporary HOME and plug-in folders; the questions go to a scripted answerer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "manager/actions/version_mode_control.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "manager/run/manager_window.h"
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

class VersionModeRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(
        kvtest::WriteCatalogue("plugin Ostrix\nplugin Pelcaster\nbinaries 17.05.00 17.08.00 18.01.00\n",
                               *files_ / "files", server_->BaseUrl()));
    // The named versions the selector offers besides the automatic modes.
    std::string database = files_->Read("files/ZINSTALLERDATABASE.xml");
    database.insert(database.find('>', database.find('<', database.find("?>") + 2)) + 1,
                    "<versions><v name=\"17.05.00\"/><v name=\"17.08.00\"/><v name=\"18.01.00\"/></versions>");
    files_->Write("files/ZINSTALLERDATABASE.xml", database);
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  void TearDown() override {
    window_.reset();
    run_.log.Close();
  }
  void StartWindow(bool freshSettings = true) {
    if (freshSettings) {
      kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(*server_));
      bed_.folders.dir.Write(
          "user/SettingsPackage.xml",
          "<KivernoPackagesSettings CheckVST=\"0\" CheckVST3=\"1\" CheckAAX=\"0\" VST3CustomPath=\"" +
              custom_ + "\" CLAPCustomPath=\"" + clap_ + "\" VST64PluginsPath=\"" +
              (bed_.folders.dir / "vst") + "\"/>");
    } else {
      kvtest::OpenRunFolders(run_, bed_.folders.dir);
    }
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(true);
    window_->Start();
    ASSERT_FALSE(window_->Model().offlineMode) << Log();
    kvtest::ShowFrame(bed_, *window_, &style_, {1280, 860});
  }
  std::string Log() const {
    return fs::exists(bed_.folders.dir / "user/log.txt") ? bed_.folders.dir.Read("user/log.txt") : std::string();
  }
  bool RunEnds() {
    return bed_.PumpUntil(
        [&] {
          return window_->Engine().queue.runKind == ZRunKind::kNone &&
                 window_->Plugins()->installChangeButton->IsEnabled();
        },
        120000);
  }
  // The run's closing steps, then the next start on the same files.
  void Restart() {
    ASSERT_TRUE(window_->StopWorker(60000));
    std::optional<ZManagerWindowSettings> settings = window_->SettingsToSave();
    ASSERT_TRUE(settings.has_value());
    WriteWindowSettings(window_->PackageSettings(), *settings);
    window_->SaveSettingsFiles(3);
    window_.reset();
    run_.log.Close();
    StartWindow(false);
  }
  // A rich text's runs, dumped.
  static std::string RichTextOfControl(ZControl* control) {
    auto* text = dynamic_cast<ZStatic*>(control);
    if (text == nullptr) return "<no static>";
    const ZContentRef content = *text->GetContentRef();
    ZRichText* document = content.Get() != nullptr ? RichTextOf(*content.Get()) : nullptr;
    return document != nullptr ? DumpRichText(*document) : "<no rich text>";
  }
  static std::string TextOf(ZControl* control) {
    auto* text = dynamic_cast<ZStatic*>(control);
    if (text == nullptr) return "<no static>";
    const ZContentRef content = *text->GetContentRef();
    return content.Get() != nullptr ? content.Get()->Text().ToUtf8() : std::string();
  }
  std::string VersionLabel() const { return TextOf(window_->Plugins()->pluginVersionLabel); }
  void InstallOstrix() {
    ZPluginRecord* ostrix = nullptr;
    for (ZPluginRecord* record : window_->Model().pluginRecords)
      if (record->name == ZString("Ostrix")) ostrix = record;
    ASSERT_NE(ostrix, nullptr);
    ZControl* caption = window_->Plugins()->pluginTiles[ostrix->pluginIndex].tile;
    for (ZControl* child : caption->Children())
      if (child->Id() == ZString("Caption")) caption = child;
    bed_.ClickAt(caption);
    ASSERT_TRUE(ostrix->selected);
    bed_.ClickAt(window_->Plugins()->installChangeButton);
    ASSERT_TRUE(RunEnds()) << Log();
    ASSERT_TRUE(ostrix->installed) << Log();
  }
  // The CLAP box on the settings page, clicked.
  void ClickClap() {
    window_->SelectPage(2);
    window_->Frame()->RelayoutWindow();
    bed_.DrainPending();
    window_->Settings()->scroller->ScrollControlIntoView(window_->Settings()->formatBoxes[3]);
    bed_.DrainPending();
    bed_.ClickAt(window_->Settings()->formatBoxes[3]);
  }
  bool ClapChecked() const { return window_->Settings()->formatBoxes[3]->GetState() != 0; }
  size_t Count(const std::string& line) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  // The switcher's popup opened by a click, the row chosen, the question answered Yes.
  void ChooseMode(const char* mode) {
    bed_.RunFor(500);  // the input pause after the last popup went
    questions_.asked.clear();
    questions_.answers.push_back(1);
    ASSERT_TRUE(bed_.Click("Kiverno/VersionMode")) << "the switcher takes no click";
    ASSERT_TRUE(window_->Plugins()->versionModePopup != nullptr && window_->Plugins()->versionModePopup->isOpen) << "no popup opened";
    // The row of this popup: the ones before may still be in the window list.
    ZControl* row = nullptr;
    for (ZControl* child : window_->Plugins()->versionModePopup->Children())
      if ((row = child->FindControlById(ZString(mode))) != nullptr) break;
    // A hint hidden as the popup opened pauses input for a moment, as for a person.
    if (bed_.windows->IsInputPaused(ZNowMs())) bed_.clock.Advance(bed_.windows->pauseEnd - ZNowMs());
    bed_.ClickAt(row);
    // The question first; a run that fails at once may have reported already, while the
    // click's events were handled.
    ASSERT_GE(questions_.asked.size(), 1u);
    EXPECT_EQ(questions_.asked[0].rfind(std::string("You are about to change the plugin version to ") + mode + ".", 0),
              0u)
        << questions_.asked[0];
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
  const std::string clap_ = bed_.folders.dir / "plugins/clap";
};
kvtest::TempDir* VersionModeRuns::files_ = nullptr;
kvtest::HttpsServer* VersionModeRuns::server_ = nullptr;

TEST_F(VersionModeRuns, EachChangeInOneSessionStartsItsRun) {
  fs::create_directories(custom_);
  StartWindow();
  ZPluginRecord* ostrix = nullptr;
  for (ZPluginRecord* record : window_->Model().pluginRecords)
    if (record->name == ZString("Ostrix")) ostrix = record;
  ASSERT_NE(ostrix, nullptr);
  ZControl* caption = window_->Plugins()->pluginTiles[ostrix->pluginIndex].tile;
  for (ZControl* child : caption->Children())
    if (child->Id() == ZString("Caption")) caption = child;
  bed_.ClickAt(caption);
  ASSERT_TRUE(ostrix->selected);
  bed_.ClickAt(window_->Plugins()->installChangeButton);
  ASSERT_TRUE(RunEnds()) << Log();
  ASSERT_TRUE(ostrix->installed) << Log();

  ZVersionModes& modes = window_->Modes();
  const ZPackageRun& versionRun = modes.formats.run;
  const char* changes[] = {"17.05.00", "18.01.00", "Latest"};
  for (const char* mode : changes) {
    SCOPED_TRACE(mode);
    const size_t runsBefore = Count("Beginning installation...");
    ChooseMode(mode);
    EXPECT_EQ(modes.list[modes.committedIndex].ToUtf8(), mode);
    ASSERT_TRUE(RunEnds()) << Log();
    EXPECT_EQ(Count("Beginning installation..."), runsBefore + 1) << "the change started no run\n" << Log();
    // The run's end frees the window's run record: the switcher and the
    // operations take input again and no previous mode is left pending.
    EXPECT_EQ(versionRun.kind.load(), ZRunKind::kNone);
    EXPECT_TRUE(window_->Plugins()->versionModeControl->IsEnabled());
    EXPECT_TRUE(modes.pendingPreviousMode.IsEmpty()) << modes.pendingPreviousMode.ToUtf8();
  }
  EXPECT_TRUE(ostrix->installed);
  EXPECT_EQ(Count("Version change not finished"), 0u) << Log();

  // A run that fails (its package is gone from the server) puts the mode back and
  // frees the record too: the change after it starts its run again.
  for (const char* file : {"BINEffects_binx64_17.08.00.pkgm", "BINEffects_binx64_17.08.00.pkgm.md5"})
    fs::remove(fs::path(*files_ / "files/PKG/BINEffects/binx64") / file);
  ChooseMode("17.08.00");
  ASSERT_TRUE(RunEnds()) << Log();
  // The question, then the run's failure: whenever it came, it came once.
  ExpectBoxes(questions_.asked, {"You are about to change the plugin version to 17.08.00.",
                                 "The installation could not be completed.\n\nCannot download security info for "
                                 "BINEffects_binx64"});
  EXPECT_EQ(Count("Version change not finished, the plugin version mode goes back to Latest"), 1u) << Log();
  EXPECT_EQ(modes.list[modes.committedIndex].ToUtf8(), "Latest");
  EXPECT_EQ(versionRun.kind.load(), ZRunKind::kNone);
  EXPECT_TRUE(window_->Plugins()->versionModeControl->IsEnabled());
  const size_t runsBefore = Count("Beginning installation...");
  ChooseMode("18.01.00");
  ASSERT_TRUE(RunEnds()) << Log();
  EXPECT_EQ(Count("Beginning installation..."), runsBefore + 1) << Log();
  EXPECT_EQ(versionRun.kind.load(), ZRunKind::kNone);
}

}  // namespace

namespace {

// The version the engine installed is what the window shows and checks: the bundles
// column's label, the popup's installed line, the CLAP box; a restart keeps it, and a
// saved CLAP choice that the installed kernel cannot serve is taken back at the start.
TEST_F(VersionModeRuns, TheInstalledVersionIsShownCheckedAndKept) {
  fs::create_directories(custom_);
  fs::create_directories(clap_);
  StartWindow();
  EXPECT_EQ(VersionLabel(), "Plugin v18") << "nothing installed: the major version the mode installs";
  // An arrow of the switcher, its question answered No: the switcher stays where it stood.
  {
    VersionModeSwitcher* switcher = window_->Plugins()->versionModeControl;
    const ZPoint size = switcher->placement.size;
    ASSERT_GT(size.x, 0);
    questions_.answers.push_back(0);
    questions_.asked.clear();
    bed_.ClickAt(switcher->BackButton());
    ASSERT_EQ(questions_.asked.size(), 1u);
    bed_.DrainPending();

    EXPECT_EQ(switcher->placement.size.x, size.x);
    EXPECT_EQ(switcher->placement.size.y, size.y);
    EXPECT_TRUE(switcher->IsVisible());
  }
  InstallOstrix();
  EXPECT_EQ(VersionLabel(), "Plugin v18.01");

  // The popup right after the installation.
  bed_.RunFor(500);
  ASSERT_TRUE(bed_.Click("Kiverno/VersionMode"));
  ASSERT_NE(window_->Plugins()->versionModePopup, nullptr);
  ZControl* installed = nullptr;
  for (ZControl* child : window_->Plugins()->versionModePopup->Children())
    if ((installed = child->FindControlById(ZString("Installed"))) != nullptr) break;
  ASSERT_NE(installed, nullptr);
  EXPECT_NE(RichTextOfControl(installed).find("\"v18.01\""), std::string::npos) << RichTextOfControl(installed);
  ZControl* popup = window_->Plugins()->versionModePopup;
  bed_.backend->InjectKey(bed_.H(popup), zmsg::kKeyDown, 27);
  bed_.backend->InjectKey(bed_.H(popup), zmsg::kKeyUp, 27);
  bed_.DrainPending();
  EXPECT_FALSE(window_->Plugins()->versionModePopup != nullptr && window_->Plugins()->versionModePopup->isOpen);
  bed_.RunFor(500);

  // CLAP with the 18.01 kernel: asked to add the format, which a run does.
  questions_.asked.clear();
  questions_.answers.push_back(1);
  ClickClap();
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], "Do you want to install the CLAP version of all installed plugins?");
  ASSERT_TRUE(RunEnds()) << Log();
  EXPECT_TRUE(ClapChecked()) << Log();

  Restart();
  EXPECT_EQ(VersionLabel(), "Plugin v18.01");
  EXPECT_TRUE(ClapChecked());
  EXPECT_EQ(Count("has no CLAP, CLAP unchecked."), 0u);

  // A kernel before CLAP, installed by a manual version.
  window_->SelectPage(0);
  window_->Frame()->RelayoutWindow();
  bed_.DrainPending();
  ChooseMode("17.05.00");
  ASSERT_TRUE(RunEnds()) << Log();
  EXPECT_EQ(VersionLabel(), "Plugin v17.05");
  Restart();
  EXPECT_EQ(VersionLabel(), "Plugin v17.05");
  EXPECT_FALSE(ClapChecked());
  EXPECT_EQ(Count("Kernel 17.05 has no CLAP, CLAP unchecked."), 1u) << Log() << bed_.folders.dir.Read("user/SettingsPackage.xml");
  // Taking the box back is no change of the user's: the start runs nothing.
  bed_.RunFor(1000);
  EXPECT_EQ(Log().find("Plugin format change"), std::string::npos) << Log();
  EXPECT_EQ(window_->Engine().queue.runKind, ZRunKind::kNone);
  EXPECT_TRUE(window_->Plugins()->installChangeButton->IsEnabled());
}

}  // namespace

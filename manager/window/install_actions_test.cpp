// The window's operation handlers, its update check and its status strip, on the
// headless backend against a catalogue served by the HTTPS test server into the test
// bed's temporary HOME. Boxes go to a scripted answerer unless a test shows the real
// ones; the worker runs for real where a run is the point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/clock.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/standard_folders.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/content/rich_text_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/timer.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "manager/actions/tile_grid.h"
#include "manager/engine/outdated_packages.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package.h"
#include "manager/window/addons_page.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/settings_page.h"
#include "manager/window/plugin_operations.h"
#include "manager/actions/version_mode_control.h"
#include "manager/window/plugins_page.h"
#include "manager/window/status_strip.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

std::string TextOf(ZStatic* control) {
  const ZContentRef content = *control->GetContentRef();
  return content.Get() != nullptr ? content.Get()->Text().ToUtf8() : std::string();
}

const char kPage[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Plugin installation";

// The first static below the control: a viewer's text.
ZStatic* FindStatic(ZControl* control) {
  for (ZControl* child : control->Children()) {
    if (auto* text = dynamic_cast<ZStatic*>(child)) return text;
    if (ZStatic* found = FindStatic(child)) return found;
  }
  return nullptr;
}

class InstallActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    // This manager is the newest.
    ASSERT_TRUE(
        kvtest::WriteCatalogue("plugin Ostrix\nplugin Pelcaster\nplugin Quenvar\nbinaries 18.01.00\n"
                               "data Ostrix 1.0.0 1.1.0\naddon Vintage Kit\n",
                               *files_ / "files", server_->BaseUrl()));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
  }

  // A started window on the bed's machine; the worker only when asked.
  void StartWindow(bool worker, std::string web = std::string(), std::function<void(ManagerWindow&)> before = nullptr) {
    kvtest::HttpsServer& serving = serving_ != nullptr ? *serving_ : *server_;
    if (web.empty()) web = serving.BaseUrl();
    kvtest::OpenRunFolders(run_, bed_.folders.dir);
    bed_.folders.dir.Write("user/Settings.xml", "<KivernoAddonsSettings WebAddress=\"" + web +
                                                    "\" CaBundlePath=\"" + serving.CaFile() + "\"/>");
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(worker);
    if (before) before(*window_);
    window_->Start();
    // A run checks (and makes) the VST folder: the test's own, also as root.
    window_->Engine().selection.vstFolder = U(bed_.folders.dir / "home/.vst");
    if (web == serving.BaseUrl()) ASSERT_FALSE(window_->Model().offlineMode) << Log();
    if (!window_->IsUpToDate()) return;
    kvtest::ShowFrame(bed_, *window_, &style_, {1280, 860});
    questions_.asked.clear();
  }
  void TearDown() override {
    StopWindow();
    SetSampleRoot(ZString());
  }
  // Addons need the sampler's sample folder chosen.
  void ChooseSampleRoot() { SetSampleRoot(U(bed_.folders.dir / "samples")); }
  void StopWindow() {
    window_.reset();
    run_.log.Close();
  }
  std::string Log() const {
    return fs::exists(bed_.folders.dir / "user/log.txt") ? bed_.folders.dir.Read("user/log.txt") : std::string();
  }
  ZPluginRecord& Record(const char* name) {
    for (ZPluginRecord* record : window_->Model().pluginRecords)
      if (record->name == ZString(name)) return *record;
    ADD_FAILURE() << "no record " << name;
    return *window_->Model().pluginRecords[0];
  }
  // The tiles clicked until exactly these are selected.
  void Select(const std::vector<const char*>& names) {
    for (ZPluginRecord* record : window_->Model().pluginRecords) {
      bool wanted = false;
      for (const char* name : names) wanted = wanted || record->name == ZString(name);
      ZTilePanel* tile = TileOf(*record);
      ASSERT_NE(tile, nullptr) << record->name.ToUtf8();
      if (tile->selected != wanted) bed_.ClickAt(tile->Children().empty() ? tile : FindCaption(tile));
      EXPECT_EQ(record->selected, wanted) << record->name.ToUtf8();
    }
  }
  static ZControl* FindCaption(ZControl* tile) {
    for (ZControl* child : tile->Children())
      if (child->Id() == ZString("Caption")) return child;
    return tile;
  }
  // Marks the record installed as the end of a run does, tile included.
  void MarkInstalled(const char* name, bool installed) {
    ZPluginRecord& record = Record(name);
    record.installed = installed;
    window_->Engine().updateTile(record);
  }
  // The boxes shown since the last call, which forgets them.
  void ExpectAsked(const std::vector<std::string>& expected) {
    EXPECT_EQ(questions_.asked, expected);
    questions_.asked.clear();
  }
  void ResetRun() {
    ZPackageEngine& engine = window_->Engine();
    ZLockGuard hold(window_->Model().packageListLock);
    engine.queue.runKind = ZRunKind::kNone;
    for (ZPackage* package : window_->Model().packages) package->CancelRequest();
    for (ZPluginRecord* record : window_->Model().pluginRecords) record->installRequested = record->uninstallRequested = false;
    // As the end of a run does.
    window_->EnableControls(true, false);
  }

  // A control clicked at its centre, as a user does.
  // The operation buttons by their part: "InstallChange", "Repair", "UninstallAll".
  void Click(const std::string& button) {
    bed_.ClickAt(button == "InstallChange" ? window_->Plugins()->installChangeButton
                 : button == "Repair"      ? window_->Plugins()->repairButton
                                           : window_->Plugins()->uninstallAllButton);
  }
  ZTilePanel* TileOf(ZPluginRecord& record) {
    const auto& tiles = window_->Plugins()->pluginTiles;
    return record.pluginIndex >= 0 && record.pluginIndex < static_cast<int32_t>(tiles.size())
               ? tiles[record.pluginIndex].tile
               : nullptr;
  }
  // The addon's row on the addons page, by its id path.
  std::string AddonButtonPath(const ZInstallItem& item) const {
    return std::string("Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/QNVRabbeckInstallation/"
                       "AddOnsScroller/") +
           item.GetName().ToUtf8() + "/DownloadInstall";
  }
  ZInstallItem& Addon(const char* name) {
    for (ZInstallItem* item : window_->Model().addonItems)
      if (item->GetName() == ZString(name)) return *item;
    ADD_FAILURE() << "no addon " << name;
    return *window_->Model().addonItems[0];
  }
  // Turns of the window's timer until done holds, while real time passes for the worker.
  bool Until(const std::function<bool()>& done, int32_t seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (bed_.PumpUntil(done, 20, 5)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  // Another server for the next StartWindow (null: the suite's).
  kvtest::HttpsServer* serving_ = nullptr;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZFlatTestStyle style_;
  ZDialogControlsScope controls_;
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
};
kvtest::TempDir* InstallActions::files_ = nullptr;
kvtest::HttpsServer* InstallActions::server_ = nullptr;

// Install / Change's refusals, questions and outcomes over the selection, the
// formats and the plug-in version; the run starts only where the request has work.
TEST_F(InstallActions, InstallOrChangeChecksAsksAndStartsTheRun) {
  StartWindow(false);
  ZPackageEngine& engine = window_->Engine();
  struct Row {
    const char* name;
    std::vector<const char*> selected, installed;
    ZFormatSet formats;
    const char* version;
    std::vector<int32_t> answers;
    std::vector<std::string> asked;  // prefixes
    bool runs;
    std::vector<const char*> selectedAfter;
  } rows[] = {
      {"nothing selected or installed", {}, {}, {false, true, false, false}, "18.01.00", {},
       {"No plugin or instrument is selected for install!\nYou have to select some i.e. by clicking its image or "
        "using some bundle."},
       false, {}},
      {"CLAP alone, 17.50.00", {"Ostrix"}, {}, {false, false, false, true}, "17.50.00", {},
       {"CLAP is the only plugin format checked, but CLAP plugins require version 18.00 or newer, and the plugin "
        "version is 17.50.00. Check another plugin format."},
       false, {"Ostrix"}},
      {"CLAP alone, no version", {"Ostrix"}, {}, {false, false, false, true}, "", {}, {}, true, {"Ostrix"}},
      {"CLAP with VST3 on 17.50.00", {"Ostrix"}, {}, {false, true, false, true}, "17.50.00", {}, {}, true, {"Ostrix"}},
      {"all selected are installed", {"Ostrix"}, {"Ostrix"}, {false, true, false, false}, "18.01.00", {},
       {"Nothing to install or uninstall.\nAll selected plugins are installed correctly."}, false, {"Ostrix"}},
      {"some deselected, No", {"Quenvar"}, {"Ostrix", "Pelcaster"}, {false, true, false, false}, "18.01.00", {0},
       {"These installed plugins are not selected, so they will be uninstalled:\n\nOstrix, Pelcaster\n\nDo you want "
        "to continue?"},
       false, {"Ostrix", "Pelcaster", "Quenvar"}},
      {"all deselected, No", {}, {"Ostrix", "Pelcaster", "Quenvar"}, {false, true, false, false}, "18.01.00", {0},
       {"No plugin is selected, so all 3 installed plugins will be uninstalled.\n\nDo you want to continue?"}, false,
       {"Ostrix", "Pelcaster", "Quenvar"}},
      {"one more selected", {"Ostrix", "Pelcaster"}, {"Ostrix"}, {false, true, false, false}, "18.01.00", {}, {}, true,
       {"Ostrix", "Pelcaster"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetRun();
    for (ZPluginRecord* record : window_->Model().pluginRecords) MarkInstalled(record->name.ToUtf8().c_str(), false);
    for (const char* name : row.installed) MarkInstalled(name, true);
    Select(row.selected);
    engine.checked = row.formats;
    window_->Model().currentPluginVersion = ZString(row.version);
    questions_.asked.clear();
    // The answerer goes on through its one list.
    questions_.answers.insert(questions_.answers.end(), row.answers.begin(), row.answers.end());
    engine.packageRetryCount = 3;
    engine.transfer.abortRequested = false;
    Click("InstallChange");
    ASSERT_EQ(questions_.asked.size(), row.asked.size()) << (questions_.asked.empty() ? "" : questions_.asked[0]);
    // A run starts its retries afresh and stops the addon transfer under way.
    EXPECT_EQ(engine.transfer.abortRequested, row.runs);
    EXPECT_EQ(window_->Plugins()->versionModeControl->IsEnabled(), !row.runs) << "the version mode waits for the run";
    // The run's folders and formats, the clean-ups, the drawer and the offline data wait
    // too; the addons' own requests do not.
    SettingsPage& settings = *window_->Settings();
    for (ZControl* control : {static_cast<ZControl*>(settings.formatBoxes[1]), static_cast<ZControl*>(settings.vst3Field),
                              static_cast<ZControl*>(settings.factoryBox),
                              static_cast<ZControl*>(settings.clearPluginPackagesButton),
                              static_cast<ZControl*>(settings.gpuBox), window_->Offline()->offlineDownloadButton})
      EXPECT_EQ(control->IsEnabled(), !row.runs) << control->Id().ToUtf8();
    EXPECT_TRUE(window_->Addons()->installAllButton->IsEnabled());
    EXPECT_EQ(engine.packageRetryCount.load(), row.runs ? 0 : 3);
    for (size_t i = 0; i < row.asked.size(); ++i) EXPECT_EQ(questions_.asked[i], row.asked[i]);
    EXPECT_EQ(engine.queue.runKind == ZRunKind::kInstall, row.runs);
    std::vector<std::string> after;
    for (ZPluginRecord* record : window_->Model().pluginRecords) {
      if (record->selected) after.push_back(record->name.ToUtf8());
      EXPECT_EQ(TileOf(*record)->selected, record->selected) << record->name.ToUtf8();
    }
    EXPECT_EQ(after, std::vector<std::string>(row.selectedAfter.begin(), row.selectedAfter.end()));
    // Nothing to do leaves no record marked.
    if (!row.runs)
      for (ZPluginRecord* record : window_->Model().pluginRecords) EXPECT_FALSE(record->installRequested);
  }
  EXPECT_NE(Log().find("Install/change: CLAP is the only plugin format checked, kernel 17.50.00 does not support it."),
            std::string::npos);
}

// The sampler's essential pack is offered once per selection; Yes queues it when the
// content folders are set, and stops at their message when not.
TEST_F(InstallActions, SelectingTheSamplerOffersItsEssentialPack) {
  StartWindow(false);
  ASSERT_FALSE(window_->Model().addonItems.IsEmpty());
  ZInstallItem& pack = *window_->Model().addonItems[0];
  pack.definition->SetAttribute(ZHashedKey("essential"), ZVariant(int32_t(1)));
  Select({"Quenvar"});
  questions_.answers.push_back(1);
  Click("InstallChange");
  ASSERT_GE(questions_.asked.size(), 2u);
  EXPECT_EQ(questions_.asked[0], "Quenvar plugin requires pack (" + pack.GetVisualName().ToUtf8() +
                                     ") in order to work properly. Do you want to install it now?");
  // No content folders are set in a fresh HOME: their message, and nothing queued.
  EXPECT_EQ(questions_.asked[1].rfind("Please specify the ", 0), 0u) << questions_.asked[1];
  EXPECT_FALSE(pack.download);
  // With both content folders set, Yes queues the pack for the worker.
  SetSampleRoot(U(bed_.folders.dir / "samples"));
  bed_.folders.dir.Write("data/Vantrosk/RabbeckConfig.xml", "<RabbeckConfig path=\"" + (bed_.folders.dir / "Rabbeck") + "\"/>");
  ResetRun();
  Select({});
  Select({"Quenvar"});
  questions_.asked.clear();
  questions_.answers.push_back(1);
  pack.install = false;  // left by a fetch for the offline data only
  Click("InstallChange");
  ASSERT_FALSE(questions_.asked.empty());
  EXPECT_EQ(questions_.asked[0].rfind("Quenvar plugin requires pack (", 0), 0u);
  EXPECT_TRUE(pack.download);
  EXPECT_TRUE(pack.install);
  SetSampleRoot(ZString());
  // Another plug-in asks nothing.
  ResetRun();
  Select({"Ostrix"});
  questions_.asked.clear();
  Click("InstallChange");
  EXPECT_TRUE(questions_.asked.empty()) << questions_.asked[0];
}

// Repair: nothing installed refuses; with downloaded packages the three-button
// question decides (Cancel nothing, No reuse, Yes fetch again); offline without them
// the error.
TEST_F(InstallActions, RepairAsksWhatItMay) {
  StartWindow(false);
  ZPackageEngine& engine = window_->Engine();
  struct Row {
    const char* name;
    bool installed, packagesFolder, offline;
    int32_t answer;
    const char* asked;
    bool runs;
  } rows[] = {
      {"nothing installed", false, true, false, -1,
       "No plugins or instruments are installed; there is nothing to repair in this installation!", false},
      {"Cancel", true, true, false, 3, "Do you want to re-download all the installation packages?", false},
      {"No", true, true, false, 2, "Do you want to re-download all the installation packages?", true},
      {"Yes", true, true, false, 1, "Do you want to re-download all the installation packages?", true},
      {"offline with packages", true, true, true, -1, nullptr, true},
      {"offline without packages", true, false, true, -1,
       "No installation packages were found, please load the offline installation data again!", false},
      {"online without packages, No", true, false, false, 0,
       "No installation packages were found. All packages must be re-downloaded. Do you want to continue with the "
       "repair?",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetRun();
    MarkInstalled("Ostrix", row.installed);
    Select({"Ostrix"});
    if (row.packagesFolder)
      fs::create_directories(bed_.folders.dir / "user/PKG");
    else
      fs::remove_all(bed_.folders.dir / "user/PKG");
    window_->Model().offlineMode = row.offline;
    // Offline, the button works once offline data was taken in.
    window_->Model().offlinePackagesAvailable = true;
    window_->UpdateOfflineModeControls();
    questions_.asked.clear();
    if (row.answer >= 0) questions_.answers.push_back(row.answer);
    Click("Repair");
    ASSERT_EQ(questions_.asked.size(), row.asked != nullptr ? 1u : 0u);
    if (row.asked != nullptr) EXPECT_EQ(questions_.asked[0], row.asked);
    EXPECT_EQ(engine.queue.runKind == ZRunKind::kInstall, row.runs);
  }
  window_->Model().offlineMode = false;
}

// Uninstall all: No changes nothing, Yes marks every installed package for removal;
// records that claim an installation no package has are reset and saved, unasked.
TEST_F(InstallActions, UninstallAllAsksThenMarks) {
  StartWindow(false);
  ZPackageEngine& engine = window_->Engine();
  ZManagerModel& model = window_->Model();
  for (ZPluginRecord* record : model.pluginRecords) MarkInstalled(record->name.ToUtf8().c_str(), false);
  fs::remove(bed_.folders.dir / "user/SettingsPlugins.xml");
  Click("UninstallAll");
  EXPECT_EQ(questions_.asked, std::vector<std::string>{"Nothing to uninstall, you have to install some plugin first!"});
  EXPECT_FALSE(fs::exists(bed_.folders.dir / "user/SettingsPlugins.xml")) << "nothing was marked installed";

  // No package is installed, but a record says so.
  MarkInstalled("Ostrix", true);
  questions_.asked.clear();
  Click("UninstallAll");
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_FALSE(Record("Ostrix").installed);
  EXPECT_TRUE(fs::exists(bed_.folders.dir / "user/SettingsPlugins.xml"));

  for (ZPackage* package : model.packages)
    if (package->IsPluginBinariesPackage()) package->installed = true;
  for (const int32_t yes : {0, 1}) {
    SCOPED_TRACE(yes);
    questions_.asked.clear();
    questions_.answers.push_back(yes);
    Click("UninstallAll");
    EXPECT_EQ(questions_.asked, std::vector<std::string>{"Do you want to uninstall all plugins?"});
    EXPECT_EQ(engine.queue.runKind == ZRunKind::kUninstall, yes == 1);
    EXPECT_EQ(window_->Operations().uninstallAllRunning.load(), yes == 1);
  }
}

// The notices' name lists: twelve names one per paragraph with their notes, thirteen
// in one paragraph; markup in names is escaped.
TEST(InstallNotices, NameListsSwitchToOneParagraphAtThirteen) {
  ZStringArray names, notes;
  for (int i = 1; i <= 13; ++i) {
    names.Add(ZString::FromUtf8("P" + std::to_string(i) + (i == 1 ? "<b>" : "")));
    notes.Add(ZString(i == 2 ? "beta" : ""));
  }
  ZStringArray twelve = names;
  twelve.RemoveAt(12);
  ZString markup;
  AppendNameListMarkup(markup, ZString("New plugins"), twelve, notes);
  EXPECT_EQ(markup.ToUtf8(),
            "<p><p><b>New plugins (12)</b><p>P1&lt;b&gt;<p>P2 <alpha value=128>beta</alpha><p>P3<p>P4<p>P5<p>P6<p>P7"
            "<p>P8<p>P9<p>P10<p>P11<p>P12");
  markup.Clear();
  AppendNameListMarkup(markup, ZString("New plugins"), names, notes);
  EXPECT_EQ(markup.ToUtf8(),
            "<p><p><b>New plugins (13)</b><p>P1&lt;b&gt;, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13");
  markup.Clear();
  AppendNameListMarkup(markup, ZString("New plugins"), ZStringArray(), notes);
  EXPECT_TRUE(markup.IsEmpty());
  // Quotes and line breaks are escaped too; the notice shows the name as it is.
  ZStringArray quoted;
  quoted.Add(ZString::FromUtf8("Tom's \"EQ\"\n&"));
  AppendNameListMarkup(markup, ZString("New plugins"), quoted, ZStringArray());
  EXPECT_EQ(markup.ToUtf8(), "<p><p><b>New plugins (1)</b><p>Tom&apos;s &quot;EQ&quot;&#10;&amp;");
  ZRichText shown;
  shown.SetText(markup);
  const std::string tree = DumpRichText(shown);
  EXPECT_NE(tree.find("\"Tom's \"EQ\"\n&\""), std::string::npos) << tree;
}

// Outdated package files: only other versions' package files and their lists go, in
// the package's folder and in the MD5 cache; a foreign file, a sub-folder and, for a
// package without a folder of its own, the settings files of the user data folder stay.
TEST_F(InstallActions, OnlyOtherVersionsPackageFilesAreDeleted) {
  StartWindow(false);
  ZManagerModel& model = window_->Model();
  ASSERT_GE(model.packages.Count(), 2);
  ZPackage& own = *model.packages[0];
  ZPackage& bare = *model.packages[1];
  own.version = "1.0";
  bare.version = "1.0";
  bare.path.Clear();
  const std::string name = own.name.ToUtf8(), bareName = bare.name.ToUtf8();
  const std::string folder = "user/" + own.path.ToUtf8() + "/";
  const std::string cache =
      ExtractFilePath(GetMd5ListPath(run_, true, JoinPath(own.path, ZString("x.md5")))).ToUtf8();
  auto& dir = bed_.folders.dir;
  for (const std::string& f : {name + "_1.0.pkgm", name + "_1.0.pkgm.md5", name + "_0.9.pkgm", name + "_0.9.pkgm.md5",
                               std::string("notes.txt"), name + "_A_1.0.pkgm"})
    dir.Write(folder + f, "x");
  fs::create_directories(dir / (folder + name + "_0.8.pkgm"));  // a folder of that name
  fs::create_directories(dir / (folder + "sub"));
  dir.Write(folder + "sub/" + name + "_0.9.pkgm", "x");
  fs::create_directories(cache);
  for (const std::string& f : {name + "_1.0.pkgm.md5", name + "_0.9.pkgm.md5"})
    std::ofstream(cache + "/" + f) << "x";
  for (const std::string& f : {bareName + "_1.0.pkgm", bareName + "_0.9.pkgm", bareName + "_0.9.pkgm.md5"})
    dir.Write("user/" + f, "x");
  window_->DeleteOutdatedPackageFiles();
  auto there = [&](const std::string& path) { return fs::exists(path); };
  EXPECT_TRUE(there(dir / (folder + name + "_1.0.pkgm")));
  EXPECT_TRUE(there(dir / (folder + name + "_1.0.pkgm.md5")));
  EXPECT_FALSE(there(dir / (folder + name + "_0.9.pkgm")));
  EXPECT_FALSE(there(dir / (folder + name + "_0.9.pkgm.md5")));
  EXPECT_TRUE(there(dir / (folder + "notes.txt")));
  EXPECT_TRUE(there(dir / (folder + name + "_A_1.0.pkgm")));
  EXPECT_TRUE(there(dir / (folder + name + "_0.8.pkgm")));
  EXPECT_TRUE(there(dir / (folder + "sub/" + name + "_0.9.pkgm")));
  EXPECT_TRUE(there(cache + "/" + name + "_1.0.pkgm.md5"));
  EXPECT_FALSE(there(cache + "/" + name + "_0.9.pkgm.md5"));
  EXPECT_TRUE(there(dir / ("user/" + bareName + "_1.0.pkgm")));
  EXPECT_FALSE(there(dir / ("user/" + bareName + "_0.9.pkgm")));
  EXPECT_FALSE(there(dir / ("user/" + bareName + "_0.9.pkgm.md5")));
  for (const char* settings : {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml", "log.txt"})
    EXPECT_TRUE(there(dir / (std::string("user/") + settings))) << settings;
}

// The strip: "Waiting..." and a disabled bar first; the transfer's text, the stall
// notice from 3.0 s without data (counting up, reset by data), the plain text at 2.9 s;
// during an installation the status line's texts stay.
TEST_F(InstallActions, TheStripShowsProgressAndAStalledDownload) {
  StartWindow(false);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  ASSERT_NE(w.Strip().statusText, nullptr);
  EXPECT_EQ(TextOf(w.Strip().statusText), "Waiting...");
  EXPECT_FALSE(w.Strip().progressBar->IsEnabled());
  EXPECT_EQ(w.Strip().progressBar->Position(), 0.0);
  EXPECT_EQ(w.Strip().fileInfoText->Id().ToUtf8(), "FileInfo");

  auto post = [&](uint64_t bytes) {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.itemName = "Ostrix_Data";
    engine.transfer.statusText = "Downloading package Ostrix_Data ...";
    engine.transfer.fraction = 0.25;
    engine.transfer.bytesReceived = bytes;
  };
  engine.transferRunning = true;
  post(10);
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Downloading package Ostrix_Data ...");
  EXPECT_EQ(w.Strip().progressBar->Position(), 0.25);
  struct Step {
    int64_t advanceMs;
    uint64_t bytes;
    const char* text;
  } steps[] = {
      {2900, 10, "Downloading package Ostrix_Data ..."},
      {100, 10, "Downloading Ostrix_Data: no data received for 3 s, waiting for the connection..."},
      {1000, 10, "Downloading Ostrix_Data: no data received for 4 s, waiting for the connection..."},
      {100, 11, "Downloading package Ostrix_Data ..."},
      {2999, 11, "Downloading package Ostrix_Data ..."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.advanceMs);
    bed_.clock.Advance(step.advanceMs);
    post(step.bytes);
    w.Strip().UpdateTransferStatus();
    EXPECT_EQ(TextOf(w.Strip().statusText), step.text);
  }
  engine.transferRunning = false;

  // An installation's texts come through the status line from the worker.
  w.Model().installing = true;
  std::thread([&] {
    w.Strip().statusLine.SetTextAndProgress(ZString("Installing a.vst3"), 0.0, 1.0, 0.5, true, 0);
  }).join();
  w.Strip().statusLine.ApplyPendingText();
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Installing a.vst3");
  w.Model().installing = false;
}

// The strip shows the step that runs: a transfer's text belongs to that transfer, so
// the next one (another file of the item) or a newer status text replaces it instead
// of standing behind it until the transfer's next refresh.
TEST_F(InstallActions, TheStripShowsTheStepThatRuns) {
  StartWindow(false);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  auto transfer = [&](double total, uint64_t bytes, const char* text, double fraction) {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.itemName = "Ostrix";
    engine.transfer.totalBytes = total;
    engine.transfer.bytesReceived = bytes;
    engine.transfer.statusText = text;
    engine.transfer.fraction = fraction;
  };
  auto status = [&](const char* text, double progress) {
    ZLockGuard hold(run_.status.lock);
    run_.status.text = text;
    run_.status.progress = progress;
  };
  w.Strip().UpdateTransferStatus();  // a tick before the transfer
  engine.transferRunning = true;
  status("Downloading security info for Ostrix...", 0.0);
  transfer(64, 0, "Downloading security info for Ostrix... 0%", 0.0);
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Downloading security info for Ostrix... 0%");
  // The package's own transfer, before its first refresh: the old text is not its own.
  status("Downloading Ostrix...", 0.45);
  transfer(5000000, 200000, "Downloading security info for Ostrix... 0%", 0.0);
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Downloading Ostrix...");
  EXPECT_EQ(w.Strip().progressBar->Position(), 0.45);
  transfer(5000000, 400000, "Downloading Ostrix... 8%", 0.48);
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Downloading Ostrix... 8%");
  // The worker's closing text comes while the transfer flag is still up.
  status("Install/change of selected plugins finished successfully.", 1.0);
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Install/change of selected plugins finished successfully.");
  EXPECT_EQ(w.Strip().progressBar->Position(), 1.0);

  // A package's bytes before the client's first refresh of its text (one per MiB): the
  // strip follows them in the client's words and share of the bar (here 20 % to 60 %).
  status("Downloading security info for Pelcaster...", 0.2);
  {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.itemName = "Pelcaster";
    engine.transfer.isPackage = true;
    engine.transfer.rangeStart = 0.2f;
    engine.transfer.rangeEnd = 0.6f;
    engine.transfer.totalBytes = 2097152;
    engine.transfer.bytesPresent = 0;
    engine.transfer.lastRefreshBytes = 0;
    engine.transfer.bytesReceived = 0;
  }
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText), "Downloading security info for Pelcaster...");
  bed_.clock.Advance(1000);
  {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.bytesReceived = 524288;
  }
  w.Strip().UpdateTransferStatus();
  EXPECT_EQ(TextOf(w.Strip().statusText).rfind("Downloading package Pelcaster ... 0.50 MB/s, downloaded 0", 0), 0u)
      << TextOf(w.Strip().statusText);
  EXPECT_NEAR(w.Strip().progressBar->Position(), 0.3, 1e-6);
  engine.transferRunning = false;
}

// Within a package run the bar never goes back, whichever step reports from its own
// start: the list fetched before a package, a status text with the run's first value,
// the hand-over to the last package. The rate is the last few seconds', never one
// averaged over a stall, and the time left follows from it.
TEST_F(InstallActions, TheBarNeverRunsBackAndTheRateIsTheLastSeconds) {
  StartWindow(false);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  constexpr double kMiB = 1048576.0;
  auto status = [&](const char* text, double progress) {
    ZLockGuard hold(run_.status.lock);
    run_.status.text = text;
    run_.status.progress = progress;
  };
  auto transfer = [&](const char* item, double total, uint64_t bytes, float start, float end) {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.itemName = item;
    engine.transfer.isPackage = true;
    engine.transfer.totalBytes = total;
    engine.transfer.bytesPresent = 0;
    engine.transfer.rangeStart = start;
    engine.transfer.rangeEnd = end;
    engine.transfer.lastRefreshBytes = 0;
    engine.transfer.bytesReceived = bytes;
  };
  auto tick = [&](int64_t ms) {
    bed_.clock.Advance(ms);
    w.Strip().UpdateTransferStatus();
    return w.Strip().progressBar->Position();
  };
  engine.queue.runKind = ZRunKind::kInstall;
  engine.transferRunning = true;
  status("Beginning installation...", 0.0);
  transfer("BINEffects_binx64", 10 * kMiB, 0, 0.0f, 0.7f);
  EXPECT_EQ(tick(0), 0.0);
  transfer("BINEffects_binx64", 10 * kMiB, static_cast<uint64_t>(6.7 * kMiB), 0.0f, 0.7f);
  EXPECT_NEAR(tick(1000), 0.469, 1e-3);
  status("Downloading security info for Kernel_avx2...", 0.0);
  EXPECT_NEAR(tick(100), 0.469, 1e-3) << "the list's status text took the bar back";
  transfer("Kernel_avx2", 1 * kMiB, 0, 0.37f, 0.9f);
  EXPECT_NEAR(tick(100), 0.469, 1e-3) << "the hand-over took the bar back";
  transfer("Kernel_avx2", 1 * kMiB, static_cast<uint64_t>(0.5 * kMiB), 0.37f, 0.9f);
  EXPECT_NEAR(tick(1000), 0.635, 1e-3);

  // A stall of ten seconds, then 236 KB in the last second.
  transfer("Ostrix", 4 * kMiB, 0, 0.9f, 1.0f);
  tick(100);
  transfer("Ostrix", 4 * kMiB, static_cast<uint64_t>(kMiB), 0.9f, 1.0f);
  tick(1000);
  EXPECT_EQ(TextOf(w.Strip().statusText).rfind("Downloading package Ostrix ... 1.00 MB/s, downloaded 1 MB, remaining 0 min, 3 sec", 0), 0u)
      << TextOf(w.Strip().statusText);
  tick(10000);
  EXPECT_EQ(TextOf(w.Strip().statusText).rfind("Downloading Ostrix: no data received for 10 s", 0), 0u)
      << TextOf(w.Strip().statusText);
  transfer("Ostrix", 4 * kMiB, static_cast<uint64_t>(kMiB) + 236000, 0.9f, 1.0f);
  tick(1000);
  // 236,000 bytes a second: 0.23 MB/s, and the 2.77 MB left take 12 s.
  EXPECT_EQ(TextOf(w.Strip().statusText).rfind("Downloading package Ostrix ... 0.23 MB/s, downloaded 1 MB, remaining 0 min, 12 sec", 0), 0u)
      << TextOf(w.Strip().statusText);

  // Between runs the bar shows what it is given.
  engine.transferRunning = false;
  engine.queue.runKind = ZRunKind::kNone;
  status("Folder 'x' containing offline installation data is successfully created!", 0.0);
  EXPECT_EQ(tick(100), 0.0);
}

// The box at the end of a run comes over the strip's final text, not the one before.
TEST_F(InstallActions, TheResultBoxComesOverTheFinalStrip) {
  StartWindow(true);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  engine.checked = {false, true, false, false};
  engine.selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  std::string stripAtBox;
  questions_.onShow = [&](const std::string&) { stripAtBox = TextOf(w.Strip().statusText); };
  Select({"Ostrix"});
  Click("InstallChange");
  ASSERT_TRUE(Until([&] { return engine.queue.runKind == ZRunKind::kNone && !stripAtBox.empty(); })) << Log();
  ExpectAsked({"Install/change of selected plugins finished successfully."});
  EXPECT_EQ(stripAtBox, "Install/change of selected plugins finished successfully.");
}

// A run killed while its result box is up leaves what is on disk then: the records
// name the plug-in installed, and the next start shows it so, with nothing pending.
TEST_F(InstallActions, TheRecordsAreOnDiskBeforeTheResultBoxWaits) {
  StartWindow(true);
  ZPackageEngine& engine = window_->Engine();
  engine.checked = {false, true, false, false};
  engine.selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  const char* const documents[] = {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml"};
  std::map<std::string, std::string> atBox;
  questions_.onShow = [&](const std::string&) {
    for (const char* name : documents)
      if (atBox.count(name) == 0 && fs::exists(bed_.folders.dir / (std::string("user/") + name)))
        atBox[name] = bed_.folders.dir.Read(std::string("user/") + name);
  };
  Select({"Ostrix"});
  Click("InstallChange");
  ASSERT_TRUE(Until([&] { return engine.queue.runKind == ZRunKind::kNone && !atBox.empty(); })) << Log();
  ExpectAsked({"Install/change of selected plugins finished successfully."});
  StopWindow();
  // What the kill left.
  for (const char* name : documents) {
    fs::remove(bed_.folders.dir / (std::string("user/") + name));
    if (atBox.count(name) > 0) bed_.folders.dir.Write(std::string("user/") + name, atBox[name]);
  }
  StartWindow(false);
  EXPECT_TRUE(Record("Ostrix").installed) << atBox["SettingsPlugins.xml"];
  EXPECT_FALSE(Record("Ostrix").installRequested) << atBox["SettingsPlugins.xml"];
}

// The box comes with the run's end, not with the window's next tick: the window's
// timer is set so far off that no tick comes before the box, and the window only takes
// its messages while the worker runs.
TEST_F(InstallActions, TheResultBoxComesWithTheRunsEnd) {
  StartWindow(true);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  engine.checked = {false, true, false, false};
  engine.selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  Select({"Ostrix"});
  constexpr int32_t kNoTick = std::numeric_limits<int32_t>::max();
  dynamic_cast<ZTimer&>(*w.Frame()).Start(kNoTick);
  Click("InstallChange");
  const int64_t clicked = ZNowMs();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (questions_.asked.empty() && std::chrono::steady_clock::now() < end) {
    bed_.ws->ProcessPendingMessages();
    if (g_mainEventQueue.Count() != 0) g_mainEventQueue.ExecuteAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Sleeps move the fake clock: the timer's first tick would have come at its period.
  EXPECT_LT(ZNowMs() - clicked, kNoTick) << "the box waited for the timer's tick";
  ExpectAsked({"Install/change of selected plugins finished successfully."});
  EXPECT_EQ(engine.queue.runKind, ZRunKind::kNone) << Log();
}

// The repaint of the whole window on every third tick.
TEST_F(InstallActions, TheWholeWindowRepaintsEveryThirdTick) {
  StartWindow(false);
  ManagerWindow& w = *window_;
  std::vector<uint32_t> counts;
  for (int i = 0; i < 6; ++i) {
    w.Strip().UpdateTransferStatus();
    counts.push_back(w.Strip().repaintTickCount);
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 0, 1, 2, 0}));
}

// A failed run: the exact box, the marks cleared, the buttons enabled again and the
// status line's text.
TEST_F(InstallActions, AFailedRunIsReportedAndTheWindowUsableAgain) {
  StartWindow(false);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  ZControl* install = w.Plugins()->installChangeButton;
  for (const char* failure : {"MD5 mismatch detected, gave up after 5 attempts.", ""}) {
    SCOPED_TRACE(failure);
    Select({"Ostrix"});
    Click("InstallChange");
    ASSERT_EQ(engine.queue.runKind, ZRunKind::kInstall);
    EXPECT_FALSE(install->IsEnabled());
    EXPECT_TRUE(Record("Ostrix").installRequested);
    questions_.asked.clear();
    engine.AbortPackageOperation(ZString(failure));
    engine.ApplyWorkerPosts(true);
    const std::string text = *failure != 0 ? failure : "Unknown error.";
    EXPECT_EQ(questions_.asked, std::vector<std::string>{"The installation could not be completed.\n\n" + text +
                                                         "\n\nPlease try again. If it keeps failing, use Repair "
                                                         "installation."});
    EXPECT_TRUE(install->IsEnabled());
    EXPECT_EQ(engine.queue.runKind, ZRunKind::kNone);
    for (ZPluginRecord* record : w.Model().pluginRecords) EXPECT_FALSE(record->installRequested || record->uninstallRequested);
    ZLockGuard hold(run_.status.lock);
    EXPECT_EQ(run_.status.text.ToUtf8(), "Installation failed: " + text);
  }
}

// A whole session on the running worker against the server: Install of two plug-ins
// with the strip's texts and progress, a Change that asks (No reselects, Yes removes and
// installs in one run), Repair that reuses the packages or fetches them again, and
// Uninstall all.
TEST_F(InstallActions, InstallChangeRepairAndUninstallAllRunOnTheWorker) {
  StartWindow(true);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  ZControl* install = w.Plugins()->installChangeButton;
  // The plug-ins go to folders of the test's own, also as root.
  const std::string vst3 = bed_.folders.dir / "home/.vst3";
  engine.checked = {false, true, false, false};
  engine.selection.vst3CustomFolder = U(vst3);
  std::vector<std::string> texts;
  double lastProgress = 0.0;
  auto runEnds = [&] {
    return bed_.PumpUntil(
        [&] {
          const std::string text = TextOf(w.Strip().statusText);
          if (texts.empty() || texts.back() != text) texts.push_back(text);
          // A fast run may pass between two pumps: the bar a finished run leaves counts too.
          lastProgress = std::max(lastProgress, w.Strip().progressBar->Position());
          return engine.queue.runKind == ZRunKind::kNone && install->IsEnabled();
        },
        60000);
  };

  EXPECT_EQ(TextOf(w.Strip().statusText), "Waiting...");
  Select({"Ostrix", "Pelcaster"});
  Click("InstallChange");
  EXPECT_FALSE(install->IsEnabled());
  // The bar follows the worker's busy state, which the worker posts as it takes the run.
  EXPECT_TRUE(bed_.PumpUntil([&] { return w.Strip().progressBar->IsEnabled(); }, 10000));
  EXPECT_NE(Log().find("Beginning installation..."), std::string::npos);
  ASSERT_TRUE(runEnds()) << Log();
  EXPECT_TRUE(Record("Ostrix").installed);
  EXPECT_TRUE(Record("Pelcaster").installed);
  for (const char* name : {"Ostrix", "Pelcaster"}) {
    auto* state = w.Plugins()->pluginTiles[Record(name).pluginIndex].state;
    EXPECT_EQ(state->GetContentRef()->Get()->Text().ToUtf8(), "         Installed") << name;  // the tile's own indent
  }
  EXPECT_TRUE(fs::exists(vst3 + "/Ostrix.vst3")) << Log();
  EXPECT_TRUE(fs::exists(vst3 + "/Pelcaster.vst3"));
  // The binaries package comes first in the list: the data packages fetched after it
  // are installed in the same run.
  ASSERT_TRUE(w.Model().packages[0]->IsPluginBinariesPackage());
  for (const ZPackage* package : w.Model().packages) EXPECT_TRUE(package->installed) << package->name.ToUtf8();
  EXPECT_GT(lastProgress, 0.0);
  auto seen = [&](const std::string& part) {
    for (const std::string& t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(seen("Install/change of selected plugins finished successfully."));
  ExpectAsked({"Install/change of selected plugins finished successfully."});

  // Change: Pelcaster out, Quenvar in.
  Select({"Ostrix", "Quenvar"});
  questions_.answers.push_back(0);
  Click("InstallChange");
  ExpectAsked({"These installed plugins are not selected, so they will be uninstalled:\n\nPelcaster\n\nDo you want to "
               "continue?"});
  EXPECT_TRUE(Record("Pelcaster").selected);
  EXPECT_TRUE(TileOf(Record("Pelcaster"))->selected);
  EXPECT_EQ(engine.queue.runKind, ZRunKind::kNone);
  Select({"Ostrix", "Quenvar"});
  questions_.answers.push_back(1);
  Click("InstallChange");
  ASSERT_TRUE(runEnds()) << Log();
  EXPECT_FALSE(Record("Pelcaster").installed);
  EXPECT_TRUE(Record("Quenvar").installed);
  EXPECT_FALSE(fs::exists(vst3 + "/Pelcaster.vst3"));
  EXPECT_TRUE(fs::exists(vst3 + "/Quenvar.vst3"));
  EXPECT_TRUE(fs::exists(vst3 + "/Ostrix.vst3"));

  // Repair: No reuses the downloaded packages, Yes fetches them again.
  ASSERT_TRUE(fs::exists(bed_.folders.dir / "user/PKG"));
  for (const int32_t answer : {2, 1}) {
    SCOPED_TRACE(answer);
    questions_.asked.clear();
    server_->ClearRequests();
    questions_.answers.push_back(answer);
    Click("Repair");
    ASSERT_TRUE(runEnds()) << Log();
    int packageRequests = 0;
    for (const auto& request : server_->Requests())
      if (request.path.find(".pkgm") != std::string::npos && request.path.find(".md5") == std::string::npos)
        ++packageRequests;
    EXPECT_EQ(packageRequests > 0, answer == 1);
    EXPECT_TRUE(fs::exists(vst3 + "/Ostrix.vst3"));
  }

  // Uninstall all: No changes nothing, Yes removes the files and the marks.
  questions_.asked.clear();
  questions_.answers.push_back(0);
  Click("UninstallAll");
  EXPECT_EQ(engine.queue.runKind, ZRunKind::kNone);
  EXPECT_TRUE(Record("Ostrix").installed);
  {
    // The run ends under the list lock: held here (after the GUI lock, in the
    // window's order), the tiles below are clicked while the run goes, however soon
    // the worker takes it.
    ZLockGuard gui(GuiLock());
    ZLockGuard hold(w.Model().packageListLock);
    questions_.answers.push_back(1);
    Click("UninstallAll");
    EXPECT_EQ(engine.queue.runKind, ZRunKind::kUninstall);
    // Tiles selected while the run goes are deselected with the others at its end,
    // except one whose plug-in the kernel does not support and one that is disabled.
    Select({"Ostrix", "Pelcaster", "Quenvar"});
    Record("Quenvar").definition->SetAttribute(ZHashedKey("minkernel"), ZVariant(ZString("99.00.00")));
    TileOf(Record("Pelcaster"))->SetEnabled(false);
  }
  ASSERT_TRUE(runEnds()) << Log();
  EXPECT_FALSE(w.Operations().uninstallAllRunning);
  for (ZPluginRecord* record : w.Model().pluginRecords) EXPECT_FALSE(record->installed) << record->name.ToUtf8();
  // The end comes after the last package, not after the binaries package that leads.
  for (const ZPackage* package : w.Model().packages) EXPECT_FALSE(package->installed) << package->name.ToUtf8();
  for (ZPluginRecord* record : w.Model().pluginRecords) {
    const bool kept = record->name == ZString("Pelcaster") || record->name == ZString("Quenvar");
    EXPECT_EQ(TileOf(*record)->selected, kept) << record->name.ToUtf8();
    EXPECT_EQ(record->selected, kept) << record->name.ToUtf8();
  }
  TileOf(Record("Pelcaster"))->SetEnabled(true);
  EXPECT_FALSE(fs::exists(vst3 + "/Ostrix.vst3"));
  EXPECT_FALSE(fs::exists(vst3 + "/Quenvar.vst3"));
}

// A keyboard user's run: Install / Change by Enter; the run disables the button, whose
// focus moves on (to Close, the next stop that takes it), and comes back once the run
// lets go, so the next Enter does not close the window. A focus the user moved during
// the run stays where the user put it.
TEST_F(InstallActions, AfterARunTheFocusIsBackWhereTheRunFoundIt) {
  // Each run is asked for before the worker starts: however fast it would be, it is still
  // under way while the button is looked at.
  for (const bool userMovesFocus : {false, true}) {
    SCOPED_TRACE(userMovesFocus ? "the focus moved during the run" : "Enter");
    StopWindow();
    StartWindow(false);
    ManagerWindow& w = *window_;
    ZPackageEngine& engine = w.Engine();
    engine.checked = {false, true, false, false};
    engine.selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
    ZControl* install = w.Plugins()->installChangeButton;
    ZControl* search = w.Plugins()->searchEdit;
    auto key = [&](int32_t code) {
      bed_.Inject({{zmsg::kKeyDown, "Kiverno", {}, 0, code}, {zmsg::kKeyUp, "Kiverno", {}, 0, code}});
    };
    auto runEnds = [&] {
      return Until([&] { return engine.queue.runKind == ZRunKind::kNone && install->IsEnabled(); });
    };
    Select(userMovesFocus ? std::vector<const char*>{"Ostrix", "Pelcaster"} : std::vector<const char*>{"Ostrix"});
    install->SetFocus();
    key(zkey::kEnter);
    ASSERT_FALSE(install->IsEnabled());
    EXPECT_NE(w.Frame()->FocusedControl(), install);
    if (userMovesFocus) search->SetFocus();
    engine.StartWorker();
    ASSERT_TRUE(runEnds()) << Log();
    ExpectAsked({"Install/change of selected plugins finished successfully."});
    EXPECT_EQ(w.Frame()->FocusedControl(), userMovesFocus ? search : install);
    EXPECT_TRUE(w.Frame()->isOpen);
    if (userMovesFocus) continue;
    // The focus is back: the next Enter starts a run, it does not close the window.
    key(zkey::kEnter);
    EXPECT_TRUE(w.Frame()->isOpen);
    ASSERT_TRUE(runEnds()) << Log();
  }
}

// The update offer at the next start, with a newer version on the server: asked with
// automatic updates off ("Later" keeps the version, "Update now" starts the update
// run); announced without a choice with automatic updates on, and offline.
TEST_F(InstallActions, TheNextStartOffersTheNewerVersion) {
  // The installation that the update finds.
  StartWindow(true);
  window_->Engine().checked = {false, true, false, false};
  window_->Engine().selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  Select({"Ostrix"});
  Click("InstallChange");
  ASSERT_TRUE(Until([&] { return window_->Engine().queue.runKind == ZRunKind::kNone; })) << Log();
  ASSERT_TRUE(Record("Ostrix").installed);
  StopWindow();
  const std::string served = files_->Read("catalogue.txt");
  files_->Write("catalogue.txt", std::regex_replace(served, std::regex("data Ostrix 1.0.0 1.1.0"),
                                                    "data Ostrix 1.0.0 1.1.0 1.2.0"));
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                                *files_ / "files", "--server", server_->BaseUrl()}),
            0);

  // The starts below check (and make) the VST folder before the fixture can name it:
  // the settings name the test's own, also as root.
  const std::string settings =
      std::regex_replace(std::regex_replace(bed_.folders.dir.Read("user/SettingsPackage.xml"),
                                            std::regex(" VST64PluginsPath=\"[^\"]*\""), ""),
                         std::regex("<KivernoPackagesSettings"),
                         "<KivernoPackagesSettings VST64PluginsPath=\"" + (bed_.folders.dir / "home/.vst") + "\"");
  struct Row {
    const char* name;
    bool autoUpdates, offline;
    std::vector<ZScriptStep> steps;
    const char* notice;
    bool updates;
    bool ask;
  } rows[] = {
      {"Later", false, false, {ZScriptStep::Press("Later")}, "Would you like to update them now?", false, true},
      {"Update now", false, false, {ZScriptStep::Press("Update now")}, "Would you like to update them now?", true,
       true},
      {"automatic updates", true, false, {ZScriptStep::Press("Later")}, "Updating now!", true, false},
      {"offline", false, true, {ZScriptStep::Press("Ok"), ZScriptStep::Press("Later")}, "Updating now!", true, false},
  };
  // The notice's buttons by caption, with their standard icons (cancel, download).
  using Buttons = std::vector<std::pair<std::string, int32_t>>;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bed_.folders.dir.Write("user/SettingsPackage.xml",
                           std::regex_replace(settings, std::regex("<KivernoPackagesSettings"),
                                              row.autoUpdates ? "<KivernoPackagesSettings CheckAutoPkgUpdate=\"1\""
                                                              : "<KivernoPackagesSettings CheckAutoPkgUpdate=\"0\""));
    bed_.Script(row.steps);
    // What the notice says, read while it is open.
    std::string notice;
    Buttons buttons;
    auto step = bed_.backend->onIdle;
    bed_.backend->onIdle = [&, step] {
      for (ZControl* w : bed_.windows->WindowList())
        if (w->isOpen && w->Id().ToUtf8() == "help" && notice.empty())
          if (ZStatic* text = FindStatic(w))
            if (const ZContent* content = text->GetContentRef()->Get())
              if (const ZRichText* document = RichTextOf(*content)) {
                notice = DumpRichText(*document);
                for (ZControl* child : w->Children())
                  if (auto* button = dynamic_cast<ZButton*>(child))
                    if (const ZContent* caption = button->GetContentRef()->Get())
                      buttons.emplace_back(caption->Text().ToUtf8(),
                                           caption->Icon() == ZContent::kStdIcon ? caption->StdIcon() : -1);
              }
      step();
    };
    StartWindow(false, row.offline ? std::string("https://127.0.0.1:1") : std::string(), [&](ManagerWindow& w) {
      w.Frame()->SetStyle(&style_);
      w.AnswerQuestionsWithBoxes();
    });
    bed_.backend->onIdle = nullptr;
    EXPECT_FALSE(bed_.scriptFailed);
    EXPECT_NE(notice.find("A new version of the installed plugins is available."), std::string::npos) << notice;
    EXPECT_NE(notice.find(row.notice), std::string::npos) << notice;
    std::sort(buttons.begin(), buttons.end());
    const Buttons expected = row.ask ? Buttons{{"Later", 46}, {"Update now", 38}} : Buttons{{"Later", 46}};
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(window_->Engine().queue.runKind == ZRunKind::kUpdate, row.updates) << Log();
    ZPackage* data = nullptr;
    for (ZPackage* package : window_->Model().packages)
      if (package->newestVersion == ZString("1.2.0")) data = package;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version.ToUtf8(), row.updates ? "1.2.0" : "1.1.0");
    EXPECT_EQ(data->install.load(), row.updates);
    StopWindow();
  }
  files_->Write("catalogue.txt", served);
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                                *files_ / "files", "--server", server_->BaseUrl()}),
            0);
}

// A package that stays corrupt on the server: after its retries the exact failure box,
// no tile left pending and INSTALL / CHANGE enabled again.
TEST_F(InstallActions, APackageThatStaysCorruptEndsInTheFailureBox) {
  fs::create_directories(bed_.folders.dir / "tmp");
  kvtest::TempDir served;
  fs::create_directories(served / "files");
  kvtest::HttpsServer corrupting(served / "files");
  ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\n", served / "files",
                                     corrupting.Url("/fault/corrupt=0,only=.pkgm")));
  // The lists come unharmed from the address of the settings.
  run_.userDataFolder = U(bed_.folders.dir / "user");
  ZFile::CreatePathRecursive(run_.userDataFolder);
  bed_.folders.dir.Write("user/Settings.xml", "<KivernoAddonsSettings " + kvtest::ServerSettings(corrupting) + "/>");
  bed_.folders.dir.Write("user/SettingsPackage.xml", kvtest::PackageSettings(bed_.folders.dir.path()));
  window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
  run_.productDataFolder = U(bed_.folders.dir / "shared");
  ZFile::CreateInsideFolder(run_.log.Stream(), run_.userDataFolder, ZString("log.txt"));
  window_->Start();
  ManagerWindow& w = *window_;
  ASSERT_FALSE(w.Model().offlineMode) << Log();
  kvtest::ShowFrame(bed_, w, &style_, {1280, 860});
  questions_.asked.clear();
  w.Engine().checked = {false, true, false, false};
  w.Engine().selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  Select({"Ostrix"});
  Click("InstallChange");
  EXPECT_FALSE(w.Plugins()->installChangeButton->IsEnabled());
  ASSERT_TRUE(Until([&] { return !questions_.asked.empty(); }, 120)) << Log();
  ExpectAsked({"The installation could not be completed.\n\nMD5 mismatch detected after retries.\n\n"
               "Please try again. If it keeps failing, use Repair installation."});
  EXPECT_TRUE(w.Plugins()->installChangeButton->IsEnabled());
  EXPECT_EQ(w.Engine().queue.runKind, ZRunKind::kNone);
  for (ZPluginRecord* record : w.Model().pluginRecords) {
    EXPECT_FALSE(record->installRequested || record->uninstallRequested) << record->name.ToUtf8();
    EXPECT_FALSE(record->installed);
  }
  EXPECT_FALSE(fs::exists(bed_.folders.dir / "home/.vst3/Ostrix.vst3"));
}

// Closing while a real run checks its large package asks once, about the run; No
// keeps the window open and the run goes on to its end.
TEST_F(InstallActions, ClosingDuringTheMd5CheckOfARunAsksOnce) {
  fs::create_directories(bed_.folders.dir / "tmp");
  kvtest::TempDir served;
  fs::create_directories(served / "files");
  kvtest::HttpsServer big(served / "files");
  ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\nbulk Ostrix 96\n",
                                     served / "files", big.BaseUrl()));
  // The big package lies downloaded by an earlier run: this one checks it against its list.
  // (One it downloads itself it checks block by block as they arrive, and not again.)
  bool placed = false;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(served / "files")) {
    if (e.path().filename() != "Data_Ostrix_1.0.0.pkgm") continue;
    const fs::path to = fs::path(bed_.folders.dir / "user/Data/Ostrix") / e.path().filename();
    fs::create_directories(to.parent_path());
    fs::copy_file(e.path(), to);
    placed = true;
  }
  ASSERT_TRUE(placed);
  kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(big));
  window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
  window_->Start();
  ManagerWindow& w = *window_;
  ASSERT_FALSE(w.Model().offlineMode) << Log();
  ZControl* frame = kvtest::ShowFrame(bed_, w, &style_, {1280, 860});
  questions_.asked.clear();
  w.Engine().checked = {false, true, false, false};
  w.Engine().selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  Select({"Ostrix"});
  Click("InstallChange");
  ASSERT_TRUE(bed_.PumpUntil([&] { return w.Engine().md5CheckRunning.load(); }, 120000, 1)) << Log();
  questions_.answers.push_back(0);
  bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(frame), 0));
  bed_.DrainPending();
  // The run's question comes first; the check's own is not asked on top of it.
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], "Plugin (un)installation is in progress. Do you really want to cancel the whole "
                                 "(un)installaion process? ");
  EXPECT_TRUE(frame->isOpen);
  ASSERT_TRUE(Until([&] { return w.Engine().queue.runKind == ZRunKind::kNone; }, 120)) << Log();
  EXPECT_TRUE(Record("Ostrix").installed) << Log();
  EXPECT_TRUE(frame->isOpen);
  const std::string first = questions_.asked[0];
  ExpectAsked({first, "Install/change of selected plugins finished successfully."});
}

// A run that ends while the close question asks whether to cancel it takes the question
// away (answered No): the window shows the run's end, and the saved records agree with
// the installed files.
TEST_F(InstallActions, ARunThatEndsUnderItsCloseQuestionTakesTheQuestionAway) {
  fs::create_directories(bed_.folders.dir / "tmp");
  kvtest::TempDir served;
  fs::create_directories(served / "files");
  kvtest::HttpsServer slow(served / "files");
  ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n", served / "files",
                                     slow.Url("/fault/rate=250000,only=.pkgm")));
  kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(slow));
  window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
  window_->Start();
  ManagerWindow& w = *window_;
  ASSERT_FALSE(w.Model().offlineMode) << Log();
  ZControl* frame = kvtest::ShowFrame(bed_, w, &style_, {1280, 860});
  w.AnswerQuestionsWithBoxes();
  w.Engine().checked = {false, true, false, false};
  w.Engine().selection.vst3CustomFolder = U(bed_.folders.dir / "home/.vst3");
  Select({"Ostrix"});
  Click("InstallChange");
  ASSERT_TRUE(Until([&] { return w.Engine().transferRunning.load(); })) << Log();

  // The boxes as they come: the question is left open; any other box is confirmed.
  std::vector<std::string> shown;
  bool questionOpen = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bed_.backend->onIdle = [&] {
    questionOpen = false;
    for (ZControl* box : bed_.windows->WindowList()) {
      if (!box->isOpen || box == frame || box->modeless) continue;
      const std::string title = box->Caption().ToUtf8();
      if (shown.empty() || shown.back() != title) shown.push_back(title);
      if (title == "Question" && std::chrono::steady_clock::now() < giveUp)
        questionOpen = true;
      else if (box->modalResult == 0)
        bed_.ws->EndModalLoop(box, title == "Question" ? zmodal::kYes : zmodal::kOk);
    }
    bed_.clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    bed_.backend->Wake();
  };
  bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(frame), 0));
  bed_.DrainPending();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Question");
  EXPECT_LT(std::chrono::steady_clock::now(), giveUp) << "the question outlived its run";
  EXPECT_TRUE(frame->isOpen);
  ASSERT_TRUE(Until([&] { return w.Engine().queue.runKind == ZRunKind::kNone && !w.OwnedWindowOpen(); })) << Log();
  bed_.backend->onIdle = nullptr;
  EXPECT_FALSE(questionOpen);
  EXPECT_TRUE(Record("Ostrix").installed) << Log();
  EXPECT_FALSE(Record("Ostrix").installRequested);
  EXPECT_TRUE(fs::exists(bed_.folders.dir / "home/.vst3/Ostrix.vst3"));
  const std::string plugins = bed_.folders.dir.Read("user/SettingsPlugins.xml");
  EXPECT_NE(plugins.find("Installed=\"1\""), std::string::npos) << plugins;
  EXPECT_EQ(plugins.find("Installed=\"0\""), std::string::npos) << plugins;
}

// The tick saves the state of the item the worker is fetching and refreshes an addon's
// row with it: while the server holds the pack, the worker itself saves nothing.
TEST_F(InstallActions, TheTickSavesTheStateOfTheItemBeingFetched) {
  fs::create_directories(bed_.folders.dir / "tmp");
  kvtest::TempDir served;
  fs::create_directories(served / "files");
  kvtest::HttpsServer holding(served / "files");
  ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\naddon Vintage Kit\n",
                                     served / "files", holding.BaseUrl()));
  served.Write("files/PRODUCTSX.xml",
               "<PRODUCTSX server=\"" + holding.BaseUrl() +
                   "\"><item name=\"Vintage Kit\" url=\"/fault/stall=1024,stallmax=30,only=.rabbeckpack/download/"
                   "addons/Vintage_Kit.rabbeckpack\" md5=\"/download/addons/Vintage_Kit.rabbeckpack.md5\"/>"
                   "</PRODUCTSX>");
  serving_ = &holding;
  ChooseSampleRoot();
  StartWindow(true);
  ManagerWindow& w = *window_;
  ZPackageEngine& engine = w.Engine();
  w.SelectPage(1);
  w.Frame()->RelayoutWindow();
  bed_.DrainPending();
  ZInstallItem& kit = Addon("Vintage Kit");
  ASSERT_TRUE(bed_.Click(AddonButtonPath(kit)));
  ASSERT_TRUE(kit.download.load()) << ::testing::PrintToString(questions_.asked);
  ASSERT_TRUE(Until([&] { return engine.transferRunning.load() && kit.requested.load(); })) << Log();
  ASSERT_TRUE(Until([&] { return TextOf(w.Addons()->StatusText(0)) == "Downloading..."; }));

  // Spoil what the tick restores: the state node and the row's text.
  auto stored = [&] {
    ZLockGuard hold(w.Model().stateLock);
    return kit.state->GetAttributeInt(ZHashedKey("Download"), -1);
  };
  ASSERT_EQ(stored(), 1);
  {
    ZLockGuard hold(w.Model().stateLock);
    kit.state->SetAttribute(ZHashedKey("Download"), ZVariant(int32_t(0)));
  }
  kit.row->SetStatusText(ZString("stale"), false);
  ASSERT_TRUE(engine.transferRunning.load());
  EXPECT_TRUE(Until([&] { return stored() == 1; })) << "the held transfer's item was not saved";
  EXPECT_TRUE(Until([&] { return TextOf(w.Addons()->StatusText(0)) == "Downloading..."; }))
      << TextOf(w.Addons()->StatusText(0));
  EXPECT_TRUE(engine.transferRunning.load());

  // Stopped, the item is no longer the worker's: the tick leaves it alone.
  ASSERT_TRUE(bed_.Click(AddonButtonPath(kit)));
  ASSERT_TRUE(Until([&] { return !engine.transferRunning.load() && !kit.requested.load(); }));
  ASSERT_TRUE(Until([&] {
    ZLockGuard hold(engine.transfer.lock);
    return engine.currentDownloadItem == nullptr;
  }));
  kit.row->SetStatusText(ZString("left alone"), false);
  // Two whole ticks, counted by the strip's repaint count (which wraps at 3).
  w.Strip().repaintTickCount = 0;
  ASSERT_TRUE(Until([&] { return w.Strip().repaintTickCount == 2; }));
  EXPECT_EQ(TextOf(w.Addons()->StatusText(0)), "left alone");
}

// Closing while an addon is being installed: "Close when finished" keeps the window
// open until the installation ends, and the first tick after it closes the window. The
// pack is large, so that its installation is still under way when the close lands.
TEST_F(InstallActions, CloseWhenFinishedClosesOnTheFirstTickAfterTheAddon) {
  fs::create_directories(bed_.folders.dir / "tmp");
  kvtest::TempDir served;
  fs::create_directories(served / "files");
  kvtest::HttpsServer big(served / "files");
  ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\naddon Drumkit\nbulk Drumkit 128\n",
                                     served / "files", big.BaseUrl()));
  // The boxes and the log name the addon by its display name.
  served.Write("files/PRODUCTSX.xml", "<PRODUCTSX server=\"" + big.BaseUrl() +
                                          "\"><item name=\"Drumkit\" namevisual=\"Drum Kit &amp; Co\" "
                                          "url=\"/download/addons/Drumkit.rabbeckpack\"/></PRODUCTSX>");
  serving_ = &big;
  ChooseSampleRoot();
  StartWindow(true);
  ManagerWindow& w = *window_;
  ZManagerModel& model = w.Model();
  ZControl* frame = w.Frame();
  const std::string factory = bed_.folders.dir / "factory";
  WriteRabbeckFactoryPath(U(factory));
  w.Addons()->actions.rabbeckFactoryPath = U(factory);
  w.SelectPage(1);
  frame->RelayoutWindow();
  bed_.DrainPending();

  ZInstallItem& kit = Addon("Drumkit");
  ASSERT_TRUE(bed_.Click(AddonButtonPath(kit)));
  ASSERT_TRUE(Until([&] { return model.installing.load() && model.itemBeingInstalled.load() == &kit; }, 120))
      << Log();
  questions_.answers.push_back(1);
  bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(frame), 0));
  bed_.DrainPending();
  ExpectAsked({"Drum Kit & Co is being installed, which cannot be interrupted.\n\nThe manager can close as soon as "
               "it is finished."});
  EXPECT_NE(Log().find("Close requested during the installation of Drum Kit & Co, closing once it is finished."),
            std::string::npos);

  // Open as long as the installation runs; the tick that first finds it over closes, so
  // no tick before it brings the end of the installation to the strip.
  bool openWhileInstalling = true;
  bool endShown = false;
  ASSERT_TRUE(Until(
      [&] {
        if (model.installing.load()) openWhileInstalling = openWhileInstalling && frame->isOpen;
        if (frame->isOpen)
          endShown = endShown || TextOf(w.Strip().statusText).find("addon finished successfully") != std::string::npos;
        return !frame->isOpen;
      },
      120))
      << Log();
  EXPECT_FALSE(endShown);
  EXPECT_TRUE(openWhileInstalling);
  EXPECT_TRUE(kit.installed.load()) << Log();
  EXPECT_TRUE(fs::exists(factory + "/Drumkit/Bulk.bin"));
  const std::string log = Log();
  const size_t success = log.find("  success", log.find("INSTALLING"));
  const size_t closing = log.find("The addon installation has finished, closing as requested.");
  ASSERT_NE(closing, std::string::npos) << log;
  EXPECT_LT(success, closing) << log;
  EXPECT_EQ(log.find("The addon installation has finished", closing + 1), std::string::npos) << log;
  EXPECT_TRUE(questions_.asked.empty());
}

}  // namespace

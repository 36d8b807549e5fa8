// Offline installation data through the window, by clicks on the headless backend: a
// machine with the HTTPS test server prepares the folder, a second machine (another
// HOME, the server stopped) loads it through the folder window and installs from it.
// The window's own boxes are shown and answered by the test bed's script; their texts
// are kept as they are shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/clock.h"
#include "core/lock.h"
#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/window_questions.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/control_testing.h"
#include "gui/window/gui_settings.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/actions/tile_grid.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package.h"
#include "manager/packages/version_mode.h"
#include "manager/window/addon_list_window.h"
#include "manager/window/addons_page.h"
#include "manager/window/manager_window.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugins_page.h"
#include "manager/window/settings_page.h"
#include "manager/window/status_strip.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

const char kPanel[] =
    "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller/PluginOfflinePanel";
const char kLoaded[] = "Offline installation data has been successfully loaded.";

// The window's boxes, each text recorded as it reads (without its data marks) before
// the box is shown.
class RecordedBoxes final : public ZWindowQuestions {
 public:
  using ZWindowQuestions::ZWindowQuestions;
  std::vector<std::string> asked;
  // Each box's text as it came, its data marks kept.
  std::vector<ZString> contents;

  void Show(Notice kind, const ZString& content, const ZString& title) override {
    contents.push_back(content);
    asked.push_back(WithoutLabelMarks(content).ToUtf8());
    ZWindowQuestions::Show(kind, content, title);
  }
  bool AskQuestion(const ZString& content, bool yesGreen, const ZString& title, bool defaultAnswer,
                   bool richText) override {
    contents.push_back(content);
    asked.push_back(WithoutLabelMarks(content).ToUtf8());
    return ZWindowQuestions::AskQuestion(content, yesGreen, title, defaultAnswer, richText);
  }
  int32_t AskChoice(const ZString& content, bool richText, const ZString& button1, const ZString& button2,
                    const ZString& button3, int32_t defaultAnswer) override {
    contents.push_back(content);
    asked.push_back(WithoutLabelMarks(content).ToUtf8());
    return ZWindowQuestions::AskChoice(content, richText, button1, button2, button3, defaultAnswer);
  }
  bool ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) override {
    asked.push_back(title.ToUtf8());
    return ZWindowQuestions::ChooseFolder(title, stateName, path);
  }
  bool Saw(const std::string& start) const {
    for (const std::string& text : asked)
      if (text.rfind(start, 0) == 0) return true;
    return false;
  }
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += "[" + t + "] ";
  return all;
}

std::string TextOf(ZControl* control) {
  auto* content = dynamic_cast<ZContentControl*>(control);
  const ZContent* shown = content ? content->GetContentRef()->Get() : nullptr;
  return shown ? WithoutLabelMarks(shown->Text()).ToUtf8() : std::string();
}

// Every file below the folder, relative, links as links.
std::vector<std::string> FilesBelow(const fs::path& top) {
  std::vector<std::string> names;
  if (!fs::exists(top)) return names;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), top).string());
  return names;
}

class OfflineFlow : public ::testing::Test {
 protected:
  OfflineFlow() {
    fs::create_directories(bed_.folders.dir / "tmp");
    fs::create_directories(files_ / "files");
    server_ = std::make_unique<kvtest::HttpsServer>(files_ / "files");
    // This manager is the newest; its installer is not served.
    EXPECT_TRUE(
        kvtest::WriteCatalogue("plugin Ostrix\nplugin Pelcaster\nbinaries 18.01.00\naddon Vintage Kit\n",
                               files_ / "files", server_->BaseUrl()));
    kv::engine_internal::WriteMakerSigner(pki_, files_.str());
  }
  ~OfflineFlow() override {
    Close();
    SetHttpCaBundle(ZString());
  }

  // A window on the machine whose folders lie below dir; online reaches the server.
  ManagerWindow& Open(const fs::path& dir, bool online, bool worker) {
    Close();
    run_ = std::make_unique<ZRunContext>();
    kvtest::OpenRunFolders(*run_, dir);
    const std::string web = online ? server_->BaseUrl() : std::string("https://127.0.0.1:9");
    WriteFile(dir / "user/Settings.xml", "<KivernoAddonsSettings WebAddress=\"" + web +
                                                             "\" CaBundlePath=\"" + server_->CaFile() +
                                                             "\" MakerCertificatePath=\"" + (files_ / "trust.pem") +
                                                             "\"/>");
    logPath_ = dir / "user/log.txt";
    window_ = std::make_unique<ManagerWindow>(*run_, &bed_.placeholder);
    window_->SetStartWorker(worker);
    window_->Start();
    if (!window_->IsUpToDate() || window_->Frame() == nullptr) return *window_;
    ZControl* frame = kvtest::ShowFrame(bed_, *window_, &style_, {1280, 900}, 2);
    // From here on the window's own boxes answer.
    boxes_.emplace(frame);
    useBoxes_.emplace(g_questionsSlot, &*boxes_);
    return *window_;
  }
  void Close() {
    useBoxes_.reset();
    boxes_.reset();
    if (window_) window_->StopWorker(-1);
    window_.reset();
    if (run_) run_->log.Close();
    run_.reset();
    bed_.backend->onIdle = nullptr;
  }
  std::string Log() const { return fs::exists(logPath_) ? ReadFile(logPath_) : std::string(); }

  // The offline panel opened by its caption, as a user does.
  void OpenPanel() {
    ZControl* panel = bed_.Find(kPanel);
    ASSERT_NE(panel, nullptr);
    if (!panel->IsCollapsed()) return;
    ZCollapsedState open;
    open.takeValue = true;
    panel->SetCollapsed(open);
    window_->Frame()->RelayoutWindow();
    bed_.DrainPending();
  }
  // A closed box pauses input for a moment; a person would not click sooner.
  void WaitForInput() {
    if (bed_.windows->IsInputPaused(ZNowMs())) bed_.clock.Advance(bed_.windows->pauseEnd - ZNowMs());
  }
  void Click(const std::string& below) {
    WaitForInput();
    ASSERT_TRUE(bed_.Click(std::string(kPanel) + "/" + below));
    bed_.DrainPending();
  }
  bool PumpUntil(const std::function<bool()>& done, int64_t ms = 180000) { return bed_.PumpUntil(done, ms); }
  bool RunEnded() {
    return PumpUntil([&] {
      ZPackageEngine& engine = window_->Engine();
      return engine.queue.offlineDataRun == 0 && window_->Offline()->offlineDownloadButton->IsEnabled() &&
             TextOf(window_->Offline()->offlineDownloadButton) == "Download offline installation data";
    });
  }

  // The first machine prepares the folder below its own HOME, by clicks; the addons
  // named are picked in the addon window first. Returns the folder.
  // before, when given, changes the target folder's place once the window is open.
  std::string PrepareByClicks(const std::vector<std::string>& addons, bool pcInstaller,
                              const char* reportButton = "Ok",
                              const std::function<void(const fs::path& folder)>& before = nullptr) {
    ManagerWindow& w = Open(bed_.folders.dir.path(), true, true);
    EXPECT_FALSE(w.Model().offlineMode) << Log();
    // The start's update check runs first.
    EXPECT_TRUE(PumpUntil([&] {
      return w.Engine().queue.runKind == ZRunKind::kNone && w.Offline()->offlineDownloadButton->IsEnabled();
    }));
    OpenPanel();
    if (!addons.empty()) PickAddons(addons);
    if (!pcInstaller) Click("Include/InstallerPC");
    const std::string folder = w.StartUp().offlineFolder.ToUtf8();
    if (before) before(folder);
    bed_.Script({ZScriptStep::Press("Yes"), ZScriptStep::Press(reportButton)});
    Click("OfflineDownload");
    EXPECT_FALSE(boxes_->asked.empty()) << "the button was pressed";
    EXPECT_TRUE(RunEnded()) << Log();
    EXPECT_FALSE(bed_.scriptFailed) << Joined(boxes_->asked);
    return folder;
  }
  // The addon window: each named row's check box clicked, then Ok.
  void PickAddons(const std::vector<std::string>& names, const char* button = "Ok") {
    std::vector<std::string> left = names;
    bool done = false;
    bed_.backend->onIdle = [&, this] {
      ZControl* window = nullptr;
      for (ZControl* c : bed_.windows->WindowList())
        if (c->isOpen && c->Id().ToUtf8() == "AddonsSelection") window = c;
      if (window == nullptr || done) {
        bed_.clock.Advance(10);
        bed_.backend->Wake();
        return;
      }
      auto* list = dynamic_cast<ZListBox*>(bed_.Find("AddonsSelection/List"));
      if (!left.empty()) {
        for (int32_t i = 0; list && i < list->GetCount(); ++i) {
          auto* row = dynamic_cast<AddonListItem*>(list->GetItem(i));
          if (row && row->Text().ToUtf8() == left.back()) {
            const ZRect box = list->GetCheckBoxRect(i);
            const ZPoint at = {list->placement.origin.x + (box.left + box.right) / 2,
                              list->placement.origin.y + (box.top + box.bottom) / 2};
            bed_.backend->InjectMouse(bed_.H(window), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
            bed_.backend->InjectMouse(bed_.H(window), zmsg::kLeftUp, at.x, at.y, 0);
          }
        }
        left.pop_back();
        return;
      }
      done = true;
      ZControl* ok = ZGuiTestBed::FindByCaption(window, ZString(button));
      const ZPoint at = ZGuiTestBed::CenterOf(ok);
      bed_.backend->InjectMouse(bed_.H(window), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
      bed_.backend->InjectMouse(bed_.H(window), zmsg::kLeftUp, at.x, at.y, 0);
    };
    Click("Include/OfflineAddons");
    bed_.backend->onIdle = nullptr;
  }
  // The second machine: a HOME of its own whose offline folder setting names the
  // folder (the drive it was copied to), the server stopped.
  ManagerWindow& OpenAway(const std::string& folder, bool worker = false, const std::string& extra = "",
                          const std::function<void(const fs::path&)>& before = nullptr) {
    Close();
    if (serving_) server_->Stop();
    serving_ = false;
    away_.reset();
    fs::create_directories(bed_.folders.dir / "tmp");
    away_.emplace();
    awayDir_ = away_->dir.path();
    away_->dir.Write(
        "user/SettingsPackage.xml",
        kvtest::PackageSettings(away_->dir.path(), "OfflineFolderPath=\"" + folder + "\"" + extra));
    if (before) before(awayDir_);
    ManagerWindow& w = Open(awayDir_, false, worker);
    EXPECT_TRUE(w.Model().offlineMode) << Log();
    OpenPanel();
    return w;
  }
  // Load pressed, the folder window's Ok and then the answers given.
  void LoadByClicks(std::vector<ZScriptStep> answers) {
    std::vector<ZScriptStep> steps = {ZScriptStep::Press("Ok")};
    steps.insert(steps.end(), answers.begin(), answers.end());
    bed_.Script(steps);
    Click("OfflineLoad");
    bed_.DrainPending();
    EXPECT_FALSE(bed_.scriptFailed) << Joined(boxes_->asked);
    bed_.backend->onIdle = nullptr;
  }
  // A tile clicked as a user does.
  // Install / Change clicked, each of its boxes closed, until the run has ended.
  void InstallByClick(ManagerWindow& w, int32_t boxes) {
    boxes_->asked.clear();
    std::vector<ZScriptStep> closes;
    for (int32_t i = 0; i < boxes; ++i) closes.push_back(ZScriptStep::Press("Close"));
    bed_.Script(closes);
    ClickControl(w.Plugins()->installChangeButton);
    ASSERT_TRUE(PumpUntil([&] {
      return w.Engine().queue.runKind == ZRunKind::kNone && w.Plugins()->installChangeButton->IsEnabled();
    }))
        << Log();
  }
  void ClickTile(const char* name) {
    for (ZPluginRecord* record : window_->Model().pluginRecords) {
      if (record->name != ZString(name)) continue;
      WaitForInput();
      ASSERT_GE(record->pluginIndex, 0);
      ZTilePanel* tile = window_->Plugins()->pluginTiles[record->pluginIndex].tile;
      ZControl* target = tile;
      for (ZControl* child : tile->Children())
        if (child->Id() == ZString("Caption")) target = child;
      const ZPoint at = ZGuiTestBed::CenterOf(target);
      bed_.backend->InjectMouse(bed_.H(target->Window()), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
      bed_.backend->InjectMouse(bed_.H(target->Window()), zmsg::kLeftUp, at.x, at.y, 0);
      bed_.DrainPending();
      return;
    }
    ADD_FAILURE() << "no record " << name;
  }
  void ClickControl(ZControl* c) {
    ASSERT_NE(c, nullptr);
    WaitForInput();
    bed_.ClickAt(c);
  }
  ZInstallItem* Addon(const char* name) {
    for (ZInstallItem* item : window_->Model().addonItems)
      if (item->GetName() == ZString(name)) return item;
    ADD_FAILURE() << "no addon " << name;
    return nullptr;
  }
  // A signed manager installer in the folder: a script that notes its arguments.
  void AddInstaller(const std::string& folder, const std::string& name, const std::string& version) {
    const std::string path = folder + "/" + name;
    WriteFile(path, "#!/bin/sh\necho \"$@\" > '" + (files_ / "ran.txt") + "'\n");
    SignInstallerFile(U(path), U(files_ / "signer.key"), U(files_ / "signer.pem"), ZString(), ZString("Kiverno"),
                      ZString::FromUtf8(version));
  }

  // Made before the bed points TMPDIR into its own folder.
  kvtest::TempDir files_;
  kv::engine_internal::TestPki pki_;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZFlatTestStyle style_;
  ZDialogControlsScope controls_;
  std::unique_ptr<kvtest::HttpsServer> server_;
  // The start's own questions (the offline notice) before the boxes take over.
  ZScriptedQuestions startQuestions_;
  ZSlot<ZQuestions>::Override useStart_{g_questionsSlot, &startQuestions_};
  std::optional<RecordedBoxes> boxes_;
  std::optional<ZSlot<ZQuestions>::Override> useBoxes_;
  std::optional<kvtest::IsolatedFolders> away_;
  fs::path awayDir_;
  bool serving_ = true;
  fs::path logPath_;
  std::unique_ptr<ZRunContext> run_;
  std::unique_ptr<ManagerWindow> window_;
};

// Prepared with the addon picked in the addon window and without the PC installer:
// the success report; then loaded on a machine without the server through the folder
// window, and installed from what it copied.
TEST_F(OfflineFlow, PreparedByClicksThenLoadedAndInstalledWithoutTheServer) {
  const std::string folder = PrepareByClicks({"Vintage Kit"}, false);
  ASSERT_EQ(window_->Offline()->offlineAddonSelection.Count(), 1);
  EXPECT_EQ(window_->Offline()->offlineAddonSelection[0].ToUtf8(), "Vintage Kit");
  ASSERT_GE(boxes_->asked.size(), 2u) << Joined(boxes_->asked);
  EXPECT_EQ(boxes_->asked[0], "This process takes some time. Do you really want to prepare the folder with offline "
                              "installation data for another machine? Once it's done, you will be notified.");
  EXPECT_TRUE(boxes_->Saw("Offline installation data successfully created at: <p><p singleline=1><b>" + folder +
                          "</b><p><p>Copy this folder"))
      << Joined(boxes_->asked);
  EXPECT_EQ(TextOf(window_->Strip().statusText),
            "Folder '" + folder + "' containing offline installation data is successfully created!");
  EXPECT_NE(Log().find("Offline folder successfully created!"), std::string::npos);
  for (const char* name : {"ZINSTALLERDATABASE.zbx", "Vintage_Kit.rabbeckpack", "Vintage_Kit.rabbeckpack.md5"})
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(folder + "/Kiverno_setup.exe")) << "the PC installer was left out";
  const std::vector<std::string> packages = FilesBelow(folder + "/PKG");
  ASSERT_FALSE(packages.empty());
  // The end gives the rows their buttons back.
  for (int32_t i = 0; i < window_->Model().addonItems.Count(); ++i)
    EXPECT_TRUE(window_->Addons()->DownloadButton(i)->IsEnabled()) << i;

  ManagerWindow& w = OpenAway(folder, true);
  EXPECT_FALSE(w.Offline()->offlineDownloadButton->IsEnabled());
  EXPECT_TRUE(w.Offline()->loadOfflineButton->IsEnabled());
  LoadByClicks({ZScriptStep::Press("Close")});
  ASSERT_TRUE(boxes_->Saw(kLoaded)) << Joined(boxes_->asked);
  EXPECT_EQ(boxes_->asked[0], "Select path with offline installation data");
  EXPECT_EQ(ReadFile(awayDir_ / "user/ZINSTALLERDATABASE.zbx"), ReadFile(folder + "/ZINSTALLERDATABASE.zbx"));
  for (const std::string& name : packages)
    EXPECT_EQ(ReadFile(awayDir_ / "user" / name), ReadFile(folder + "/PKG/" + name)) << name;
  const fs::path downloads = run_->downloadFolder.ToUtf8();
  EXPECT_EQ(ReadFile(downloads / "Vintage_Kit.rabbeckpack"), ReadFile(folder + "/Vintage_Kit.rabbeckpack"));
  EXPECT_EQ(ReadFile(awayDir_ / "shared/MD5/Addons/Vintage_Kit.rabbeckpack.md5"),
            ReadFile(folder + "/Vintage_Kit.rabbeckpack.md5"));
  size_t packageLists = 0;
  for (const std::string& name : packages)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".md5") {
      ++packageLists;
      EXPECT_TRUE(fs::exists(awayDir_ / "shared/MD5/Packages" / name)) << name;
    }
  EXPECT_GT(packageLists, 0u);
  EXPECT_TRUE(PumpUntil([&] { return TextOf(w.Strip().statusText) == kLoaded; }, 2000)) << TextOf(w.Strip().statusText);

  // The next start builds the tiles from the loaded data.
  Close();
  Open(awayDir_, false, true);
  // Install / Change installs from the copied packages; nothing is fetched.
  ManagerWindow& again = *window_;
  ASSERT_TRUE(again.Model().offlineMode);
  const fs::path vst3 = awayDir_ / "home/.vst3";
  again.Engine().checked = {false, true, false, false};
  again.Engine().selection.vst3CustomFolder = U(vst3);
  again.SelectPage(0);
  again.Frame()->RelayoutWindow();
  bed_.DrainPending();
  ClickTile("Ostrix");
  ASSERT_NO_FATAL_FAILURE(InstallByClick(again, 1));
  EXPECT_TRUE(fs::exists(vst3 / "Ostrix.vst3")) << Log() << Joined(boxes_->asked);
  EXPECT_EQ(Joined(boxes_->asked), "[Install/change of selected plugins finished successfully.] ");
  EXPECT_FALSE(bed_.scriptFailed);
}

// With the manager's installer missing on the server the report lists what is missing.
TEST_F(OfflineFlow, APreparationWithMissingPartsSaysWhatIsMissing) {
  const std::string folder = PrepareByClicks({}, true, "Close");
  ASSERT_GE(boxes_->asked.size(), 2u) << Joined(boxes_->asked);
  const std::string& report = boxes_->asked.back();
  EXPECT_EQ(report.rfind("Offline installation data created at:\n" + folder + "\n\nSome parts are missing:\n- ", 0), 0u)
      << report;
  EXPECT_NE(report.find("\n\nPlease create the offline installation data again to include them."), std::string::npos);
  EXPECT_EQ(TextOf(window_->Strip().statusText),
            "Folder '" + folder + "' containing offline installation data is created, but some parts are missing.");
  EXPECT_NE(Log().find("Offline folder created, missing:\n- "), std::string::npos);
  // Drawn in the style's capitals, the folder and the installer's file name stay as
  // they are: a user can type them.
  ASSERT_FALSE(boxes_->contents.empty());
  const std::string shown = ZFont::LabelCase(boxes_->contents.back()).ToUtf8();
  EXPECT_EQ(shown.rfind("OFFLINE INSTALLATION DATA CREATED AT:\n" + folder + "\n\nSOME PARTS ARE MISSING:\n- ", 0), 0u)
      << shown;
  const size_t installer = report.find("The installer ");
  ASSERT_NE(installer, std::string::npos) << report;
  const std::string name = report.substr(installer + 14, report.find(' ', installer + 14) - installer - 14);
  EXPECT_NE(name.find("setup"), std::string::npos) << name;
  EXPECT_NE(shown.find("THE INSTALLER " + name + " COULD NOT BE DOWNLOADED."), std::string::npos) << shown;
  auto* status = dynamic_cast<ZContentControl*>(window_->Strip().statusText);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(ZFont::LabelCase(status->GetContentRef()->Get()->Text()).ToUtf8(),
            "FOLDER '" + folder + "' CONTAINING OFFLINE INSTALLATION DATA IS CREATED, BUT SOME PARTS ARE MISSING.");
}

// A file-system error names its path: drawn in the style's capitals, the box shows the
// path as it is where the rest takes the capitals; the log has the text without marks.
TEST_F(OfflineFlow, AFailedFolderShowsItsPathAsItIs) {
  const struct Row {
    const char* what;
    std::function<void(const fs::path& folder)> block;
    std::function<std::string(const std::string& folder)> box;  // as drawn
    std::function<std::string(const std::string& folder)> logged;  // empty: not logged
  } rows[] = {
      {"folder creation",
       [](const fs::path& f) {
         fs::remove_all(f.parent_path());
         WriteFile(f.parent_path(), "a file where the folder goes");
       },
       [](const std::string& f) {
         return "CANNOT CREATE TARGET FOLDER: " + f +
                " PLEASE SET FOLDER WITH OFFLINE INSTALLATION DATA IN DIFFERENT LOCATION.\n Could not create path \"" +
                fs::path(f).parent_path().string() + "\". File exists";
       },
       nullptr},
      {"database file",
       [](const fs::path& f) {
         fs::remove_all(f.parent_path());
         fs::create_directories(f / "ZINSTALLERDATABASE.zbx/kept");
       },
       [](const std::string& f) {
         return "COPYING THE OFFLINE INSTALLATION DATA TO " + f + " FAILED.\n\nCANNOT SAVE " + f +
                "/ZINSTALLERDATABASE.zbx. IS A DIRECTORY";
       },
       [](const std::string& f) {
         return "Copying the offline installation data failed: Cannot save " + f + "/ZINSTALLERDATABASE.zbx. Is a directory";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = PrepareByClicks({}, false, "Close", row.block);
    ASSERT_FALSE(boxes_->contents.empty());
    ZString box;
    for (const ZString& c : boxes_->contents)
      if (WithoutLabelMarks(c).ToUtf8().find(folder) != std::string::npos) box = c;
    EXPECT_EQ(ZFont::LabelCase(box).ToUtf8(), row.box(folder)) << Joined(boxes_->asked);
    const std::string log = Log();
    if (row.logged) EXPECT_NE(log.find(row.logged(folder)), std::string::npos) << log;
    EXPECT_EQ(log.find_first_of("\x02\x03\x10"), std::string::npos) << log;
  }
}

// Refused, the start changes nothing; started without addons it sets the queued addon
// aside and marks every package; cancelled, the addon is queued again and no package
// stays requested.
TEST_F(OfflineFlow, ACancelledPreparationGivesTheQueuedAddonBack) {
  ManagerWindow& w = Open(bed_.folders.dir.path(), true, false);
  OpenPanel();
  ZInstallItem* kit = Addon("Vintage Kit");
  ASSERT_NE(kit, nullptr);
  kit->download = true;  // queued by the user before
  bed_.Script({ZScriptStep::Press("No")});
  Click("OfflineDownload");
  EXPECT_EQ(w.Engine().queue.offlineDataRun.load(), 0);
  EXPECT_EQ(TextOf(w.Offline()->offlineDownloadButton), "Download offline installation data");
  EXPECT_TRUE(kit->download);

  bed_.Script({ZScriptStep::Press("Yes")});
  Click("OfflineDownload");
  EXPECT_EQ(TextOf(w.Offline()->offlineDownloadButton), "Stop download");
  EXPECT_EQ(w.Engine().queue.offlineDataRun.load(), 2);
  EXPECT_TRUE(kit->offlineSetAside);
  EXPECT_FALSE(kit->download);
  ASSERT_FALSE(w.Model().packages.IsEmpty());
  for (ZPackage* package : w.Model().packages) EXPECT_TRUE(package->download) << package->GetName().ToUtf8();
  EXPECT_TRUE(w.Offline()->offlineDownloadButton->IsEnabled()) << "the stop stays within reach";
  EXPECT_FALSE(w.Plugins()->installChangeButton->IsEnabled());

  boxes_->asked.clear();
  bed_.Script({ZScriptStep::Press("Yes")});
  Click("OfflineDownload");
  EXPECT_EQ(Joined(boxes_->asked), "[Do you really want to cancel the download of the offline installation data?] ");
  EXPECT_TRUE(w.Engine().queue.offlineDataCancelled.load());
  EXPECT_TRUE(kit->download);
  EXPECT_FALSE(kit->offlineSetAside);
  for (ZPackage* package : w.Model().packages) EXPECT_FALSE(package->download) << package->GetName().ToUtf8();
  EXPECT_FALSE(bed_.scriptFailed);
}

// Started with an addon picked: the addon is marked for the data alone, the rows'
// buttons wait, the retries start again and the transfer under way is asked to stop;
// cancelled, the buttons are back.
TEST_F(OfflineFlow, AStartWithAddonsHoldsTheRowButtonsAndStopsTheRunningTransfer) {
  ManagerWindow& w = Open(bed_.folders.dir.path(), true, false);
  ZInstallItem* kit = Addon("Vintage Kit");
  ASSERT_NE(kit, nullptr);
  int32_t index = 0;
  while (w.Model().addonItems[index] != kit) ++index;
  ZButton* button = w.Addons()->DownloadButton(index);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->IsEnabled());
  OpenPanel();
  PickAddons({"Vintage Kit"});
  ASSERT_EQ(w.Offline()->offlineAddonSelection.Count(), 1);
  ZPackageEngine& engine = w.Engine();
  engine.packageRetryCount = 3;
  engine.transfer.abortRequested = false;
  bed_.Script({ZScriptStep::Press("Yes")});
  Click("OfflineDownload");
  EXPECT_EQ(engine.queue.offlineDataRun.load(), 1);
  EXPECT_EQ(engine.packageRetryCount.load(), 0);
  EXPECT_TRUE(engine.transfer.abortRequested);
  EXPECT_TRUE(kit->download);
  EXPECT_FALSE(kit->install) << "fetched for the data, not installed";
  for (ZPackage* package : w.Model().packages) EXPECT_FALSE(package->download) << "the packages follow the addon";
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_FALSE(w.Plugins()->installChangeButton->IsEnabled());
  // The preparation's choices and the addon requests wait; its button is the stop, and
  // the plug-in formats are not its business.
  for (ZControl* control : {w.Offline()->pcInstallerCheckBox, w.Offline()->offlineAddonsButton,
                            static_cast<ZControl*>(w.Addons()->installAllButton)})
    EXPECT_FALSE(control->IsEnabled()) << control->Id().ToUtf8();
  EXPECT_TRUE(w.Offline()->offlineDownloadButton->IsEnabled());
  EXPECT_TRUE(w.Settings()->formatBoxes[1]->IsEnabled());

  engine.transfer.abortRequested = false;
  bed_.Script({ZScriptStep::Press("Yes")});
  Click("OfflineDownload");
  EXPECT_TRUE(engine.queue.offlineDataCancelled.load());
  EXPECT_TRUE(engine.transfer.abortRequested) << "the cancel stops the transfer under way";
  EXPECT_FALSE(kit->download);
  EXPECT_TRUE(button->IsEnabled());
  EXPECT_FALSE(bed_.scriptFailed) << Joined(boxes_->asked);
}

// The sample path field: "SampleRoot" of "GPU.xml", or the default when the file or the
// attribute is missing.
TEST_F(OfflineFlow, TheSamplePathComesFromTheGpuFileOrTheDefault) {
  g_defaultSampleFolder = U(bed_.folders.dir / "default samples");
  const struct {
    const char* what;
    const char* file;
    std::string shown;
  } rows[] = {
      {"no file", nullptr, bed_.folders.dir / "default samples"},
      {"no attribute", "<GPU Enable=\"1\"/>", bed_.folders.dir / "default samples"},
      {"stored", "<GPU SampleRoot=\"/srv/samples\"/>", "/srv/samples"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Close();
    const std::string gpu = GuiSettings::FilePath().ToUtf8();
    fs::remove(gpu);
    if (row.file) WriteFile(gpu, row.file);
    ManagerWindow& w = Open(bed_.folders.dir.path(), false, false);
    ASSERT_NE(w.Offline()->sampleField, nullptr);
    ZString shown;
    w.Offline()->sampleField->edit->GetText(shown);
    EXPECT_EQ(shown.ToUtf8(), row.shown);
  }
  Close();
  SetSampleRoot(ZString());
  g_defaultSampleFolder = ZString();
}

// A package cut short in the folder is refused at the load, which names it; the
// window then offers no installation: it has no package to install from.
TEST_F(OfflineFlow, ATruncatedPackageIsRefusedWhenItIsLoaded) {
  const std::string folder = PrepareByClicks({}, false);
  std::string truncated;
  for (const std::string& name : FilesBelow(folder + "/PKG"))
    if (name.find(".md5") == std::string::npos) truncated = name;
  ASSERT_FALSE(truncated.empty()) << Joined(FilesBelow(folder + "/PKG"));
  const std::string whole = ReadFile(folder + "/PKG/" + truncated);
  WriteFile(folder + "/PKG/" + truncated, whole.substr(0, whole.size() / 2));
  OpenAway(folder, true);
  LoadByClicks({ZScriptStep::Press("Close")});
  EXPECT_FALSE(boxes_->Saw(kLoaded)) << Joined(boxes_->asked);
  ASSERT_TRUE(boxes_->Saw("These packages of the offline installation data are damaged"))
      << Joined(boxes_->asked);
  EXPECT_NE(Joined(boxes_->asked).find(truncated), std::string::npos) << Joined(boxes_->asked);
  for (const auto& e : fs::recursive_directory_iterator(awayDir_))
    if (e.path().string().rfind(folder, 0) != 0)
      EXPECT_NE(e.path().filename(), fs::path(truncated).filename())
          << "nothing of it is taken: " << e.path();
  Close();
  ManagerWindow& w = Open(awayDir_, false, true);
  const fs::path vst3 = awayDir_ / "home/.vst3";
  w.Engine().checked = {false, true, false, false};
  w.Engine().selection.vst3CustomFolder = U(vst3);
  w.SelectPage(0);
  w.Frame()->RelayoutWindow();
  bed_.DrainPending();
  ClickTile("Ostrix");
  // The refused package left no folder behind that would pass for loaded packages: there
  // is nothing to install from until the data are loaded again.
  EXPECT_FALSE(fs::exists(awayDir_ / "user/PKG"));
  EXPECT_FALSE(w.Plugins()->installChangeButton->IsEnabled());
  EXPECT_FALSE(fs::exists(vst3 / "Ostrix.vst3"));
  EXPECT_FALSE(w.Model().pluginRecords.IsEmpty());
}

// The addon window: every row starts unmarked; the marked rows are taken whatever
// closes the window, and a new opening starts the selection again.
TEST_F(OfflineFlow, TheAddonWindowTakesTheMarkedRowsWhateverClosesIt) {
  ManagerWindow& w = Open(bed_.folders.dir.path(), true, false);
  OpenPanel();
  const struct {
    std::vector<std::string> marked;
    const char* button;
    std::vector<std::string> taken;
  } rows[] = {{{"Vintage Kit"}, "Ok", {"Vintage Kit"}},
              {{"Vintage Kit"}, "Cancel", {"Vintage Kit"}},
              {{}, "Ok", {}}};
  for (const auto& row : rows) {
    PickAddons(row.marked, row.button);
    std::vector<std::string> taken;
    for (const ZString& name : w.Offline()->offlineAddonSelection) taken.push_back(name.ToUtf8());
    EXPECT_EQ(taken, row.taken) << row.button;
  }
}

// A load is refused while a package run goes on or a package operation is pending.
TEST_F(OfflineFlow, LoadIsRefusedWhileAPackageRunOrOperationIsPending) {
  ManagerWindow& w = OpenAway(bed_.folders.dir.str());
  const struct {
    const char* what;
    ZRunKind kind;
    uint8_t offlineRun;
    const char* text;
  } rows[] = {
      {"a package run", ZRunKind::kInstall, 0, "Please wait until the current addon installation is finished."},
      {"offline data", ZRunKind::kNone, 2,
       "Please wait until the current plugin installation or the download of the offline installation data is "
       "finished."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    w.Engine().queue.runKind = row.kind;
    w.Engine().queue.offlineDataRun = row.offlineRun;
    // The load button is the one control the test wakes; a run disables it.
    w.Offline()->loadOfflineButton->SetEnabled(true);
    boxes_->asked.clear();
    bed_.Script({ZScriptStep::Press("Ok")});
    Click("OfflineLoad");
    EXPECT_FALSE(bed_.scriptFailed);
    EXPECT_EQ(Joined(boxes_->asked), "[" + std::string(row.text) + "] ");
  }
  w.Engine().queue.runKind = ZRunKind::kNone;
  w.Engine().queue.offlineDataRun = 0;
}

// The self-update from the folder: a tampered installer gives the verification text
// and the rest loads; a verified one (automatic) writes the hand-over, starts the
// installer and closes the window; the next start goes on without offering it.
TEST_F(OfflineFlow, ANewerInstallerInTheFolderUpdatesTheManagerFromTheWindow) {
  const std::string folder = PrepareByClicks({}, false);
  const std::string installer = folder + "/Kiverno_99_50_setup.exe";
  AddInstaller(folder, "Kiverno_99_50_setup.exe", "99.50");
  const std::string good = ReadFile(installer);
  WriteFile(installer, good + "\n# changed\n");
  ::chmod(installer.c_str(), 0755);

  OpenAway(folder, false, " CheckAutoSelfUpdate=\"0\"");
  LoadByClicks({ZScriptStep::Press("Yes"), ZScriptStep::Press("Close"), ZScriptStep::Press("Close")});
  ASSERT_GE(boxes_->asked.size(), 4u) << Joined(boxes_->asked);
  EXPECT_EQ(boxes_->asked[1], "A new version 99.50 of Kiverno is available. Would you like to update now?");
  EXPECT_EQ(boxes_->asked[2].rfind("Cannot update Kiverno from the offline installation data, its installer failed "
                                   "verification.\n\n",
                                   0),
            0u)
      << boxes_->asked[2];
  EXPECT_EQ(boxes_->asked.back(), kLoaded);
  EXPECT_FALSE(fs::exists(files_ / "ran.txt"));
  EXPECT_FALSE(fs::exists(awayDir_ / "shared/OfflineDataStartupPath.txt"));

  WriteFile(installer, good);
  OpenAway(folder, false, " CheckAutoSelfUpdate=\"1\"");
  ManagerWindow& w = *window_;
  LoadByClicks({ZScriptStep::Press("Ok")});
  ASSERT_EQ(boxes_->asked.size(), 2u) << Joined(boxes_->asked);
  EXPECT_EQ(boxes_->asked[1], "A new version 99.50 of Kiverno is available. Updating now.");
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(files_ / "ran.txt"); }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return ReadFile(files_ / "ran.txt") == "/silent /run\n"; }, 5000));
  EXPECT_FALSE(w.Frame()->isOpen) << "the window closes for the installer";
  EXPECT_NE(ReadFile(awayDir_ / "shared/OfflineDataStartupPath.txt").find(folder), std::string::npos);
  EXPECT_FALSE(fs::exists(awayDir_ / "user/ZINSTALLERDATABASE.zbx")) << "the load ends with the update";
  w.SaveSettingsFiles(3);

  // The updated manager's start: the load goes on, the installer is not offered.
  fs::remove(files_ / "ran.txt");
  startQuestions_.asked.clear();
  ManagerWindow& next = Open(awayDir_, false, false);
  EXPECT_TRUE(next.Model().offlineMode);
  EXPECT_NE(Joined(startQuestions_.asked).find(kLoaded), std::string::npos) << Joined(startQuestions_.asked);
  EXPECT_EQ(Joined(startQuestions_.asked).find("A new version"), std::string::npos);
  EXPECT_TRUE(fs::exists(awayDir_ / "user/ZINSTALLERDATABASE.zbx"));
  EXPECT_EQ(next.Model().packageSettings.GetAttributeText(ZHashedKey("OfflineDataStartupPath"), ZString()).ToUtf8(),
            "");
  EXPECT_FALSE(fs::exists(files_ / "ran.txt"));
}

// Each stop of a load and the crafted folders, through the window: the box says what
// stopped it or what was refused, and nothing is written outside the user's folders.
TEST_F(OfflineFlow, StopPointsAndCraftedFoldersThroughTheWindow) {
  const std::string prepared = PrepareByClicks({"Vintage Kit"}, false);
  kvtest::TempDir outside;
  outside.Write("secret.pkgm", "secret");
  outside.Write("secret.rabbeckpack", "secret");
  using Mutation = std::function<void(const fs::path& folder)>;
  using Before = std::function<void(const fs::path& away)>;
  const struct Row {
    const char* what;
    Mutation change;
    Before before;
    std::vector<const char*> boxes;  // the start of each box after the folder window
    bool databaseTaken, packagesTaken, loaded;
  } rows[] = {
      {"damaged database", [](const fs::path& f) { WriteFile(f / "ZINSTALLERDATABASE.zbx", "not a database"); },
       nullptr, {"Cannot load file ZINSTALLERDATABASE.zbx, please contact our support"}, false, false, false},
      {"database not copied", nullptr,
       [](const fs::path& a) { fs::create_directories(a / "user/ZINSTALLERDATABASE.zbx/x"); },
       {"Cannot copy file ZINSTALLERDATABASE.zbx to:  "}, false, false, false},
      {"no packages", [](const fs::path& f) { fs::remove_all(f / "PKG"); }, nullptr,
       {"Folder with offline installation data is incomplete: missing folder with packages."}, true, false, false},
      {"addon not copied", nullptr,
       [](const fs::path& a) { fs::create_directories(a / "home/Downloads/Vantrosk/Vintage_Kit.rabbeckpack/x"); },
       {"Cannot copy these addons to: "}, true, true, false},
      {"links and climbing names",
       [&](const fs::path& f) {
         fs::create_directory_symlink(outside.str(), f / "PKG/Linked");
         fs::create_symlink(outside / "secret.rabbeckpack", f / "Linked.rabbeckpack");
         WriteFile(f / "PKG/..\\..\\..\\escaped_1.pkgm", "climbs");
         WriteFile(f / "..\\escaped.rabbeckpack", "climbs");
       },
       nullptr, {"Cannot copy these addons to: ", "These entries of the offline installation data were refused"},
       true, true, false},
      {"a foreign installer",
       [&](const fs::path& f) {
         kv::engine_internal::TestPki other;
         const auto signer = other.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 31);
         kv::engine_internal::TestPki::WriteKey(files_ / "other.key", signer.key);
         kv::engine_internal::TestPki::WriteCert(files_ / "other.pem", signer.cert);
         WriteFile(f / "Kiverno_99_50_setup.exe", "#!/bin/sh\ntouch '" + (files_ / "ran.txt") + "'\n");
         SignInstallerFile(U(f.string() + "/Kiverno_99_50_setup.exe"), U(files_ / "other.key"),
                           U(files_ / "other.pem"), ZString(), ZString("Kiverno"), ZString("99.50"));
       },
       nullptr,
       {"A new version 99.50 of Kiverno is available. Updating now.",
        "Cannot update Kiverno from the offline installation data, its installer failed verification.",
        "Offline installation data has been successfully loaded."},
       true, true, true},
  };
  int copy = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path folder = files_ / ("copy" + std::to_string(++copy));
    fs::copy(prepared, folder, fs::copy_options::recursive);
    if (row.change) row.change(folder);
    OpenAway(folder.string(), false, "", row.before);
    std::vector<ZScriptStep> answers;
    for (size_t i = 0; i < row.boxes.size(); ++i)
      answers.push_back(ZScriptStep::Press(std::string(row.boxes[i]).rfind("A new version", 0) == 0 ? "Ok" : "Close"));
    LoadByClicks(answers);
    ASSERT_EQ(boxes_->asked.size(), row.boxes.size() + 1) << Joined(boxes_->asked);
    for (size_t i = 0; i < row.boxes.size(); ++i)
      EXPECT_EQ(boxes_->asked[i + 1].rfind(row.boxes[i], 0), 0u) << boxes_->asked[i + 1];
    EXPECT_EQ(fs::is_regular_file(awayDir_ / "user/ZINSTALLERDATABASE.zbx"), row.databaseTaken);
    EXPECT_EQ(fs::exists(awayDir_ / "user/PKG"), row.packagesTaken);
    EXPECT_EQ(TextOf(window_->Strip().statusText) == kLoaded, row.loaded);
    // The versions of a database taken are offered, whatever stopped the load after it.
    if (row.databaseTaken) EXPECT_GT(window_->Modes().list.Count(), 1) << "Latest and the versions";
    // Nothing left the user's folders or came from outside the folder.
    for (const std::string& name : FilesBelow(awayDir_)) {
      EXPECT_EQ(name.find("secret"), std::string::npos) << name;
      EXPECT_EQ(name.find("escaped"), std::string::npos) << name;
    }
    for (const std::string& name : FilesBelow(files_.path()))
      if (name.rfind("copy", 0) != 0) EXPECT_EQ(name.find("escaped"), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(files_ / "ran.txt"));
  }
}

}  // namespace

// A new user without the server loads the data from the settings page: the window then
// shows what was loaded, as a start from those data would (the tiles, the version
// modes and the plug-in version), and installs from them without a restart.
TEST_F(OfflineFlow, ALoadFromTheSettingsPageShowsWhatItLoaded) {
  const std::string folder = PrepareByClicks({}, false);
  ManagerWindow& w = OpenAway(folder, true);
  ASSERT_EQ(w.Model().pluginRecords.Count(), 0) << "a new user's start knows no plug-in";
  EXPECT_EQ(TextOf(w.Plugins()->pluginVersionLabel), "") << "no data name a version";
  LoadByClicks({ZScriptStep::Press("Close")});
  ASSERT_TRUE(boxes_->Saw(kLoaded)) << Joined(boxes_->asked);
  ASSERT_EQ(w.Model().pluginRecords.Count(), 2);
  ASSERT_EQ(w.Plugins()->pluginTiles.size(), 2u);
  EXPECT_GT(w.Modes().list.Count(), 0);
  ASSERT_NE(w.Plugins()->versionModeControl, nullptr);
  EXPECT_GE(w.Modes().selectedIndex, 0);
  EXPECT_LT(w.Modes().selectedIndex, w.Modes().list.Count());
  EXPECT_EQ(TextOf(w.Plugins()->pluginVersionLabel), "Plugin v18") << TextOf(w.Plugins()->pluginVersionLabel);

  const fs::path vst3 = awayDir_ / "home/.vst3";
  w.Engine().checked = {false, true, false, false};
  w.Engine().selection.vst3CustomFolder = U(vst3);
  w.SelectPage(0);
  w.Frame()->RelayoutWindow();
  bed_.DrainPending();
  for (const auto& tile : w.Plugins()->pluginTiles) EXPECT_TRUE(tile.tile->IsVisible());
  ClickTile("Ostrix");
  EXPECT_TRUE(w.Model().pluginRecords[0]->selected || w.Model().pluginRecords[1]->selected);
  EXPECT_TRUE(w.Plugins()->installChangeButton->IsEnabled());
  ASSERT_NO_FATAL_FAILURE(InstallByClick(w, 1));
  EXPECT_TRUE(fs::exists(vst3 / "Ostrix.vst3")) << Log() << Joined(boxes_->asked);
  EXPECT_EQ(Joined(boxes_->asked), "[Install/change of selected plugins finished successfully.] ");
}

// The addons page of the main window on the headless backend, against the HTTPS test
// server: a product list with an essential, a beta and an unpriced addon, two types,
// a second name, a cross-type attribute, an unsafe picture name and an up-to-date
// installed addon. Rows, marks and colours as tables; the actions by injected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/hash_map.h"
#include "core/lock.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/image_files.h"
#include "gui/dialogs/control_help.h"
#include "gui/dialogs/documentation.h"
#include "gui/dialogs/help_window.h"
#include "gui/window/control_help.h"
#include "gui/content/rich_text.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/lists/popup_menu.h"
#include "gui/lists/list_item.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/window/control_testing.h"
#include "gui/window/gui_settings.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/http.h"
#include "manager/actions/manager_button.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/actions/tile_grid.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/pack_installer.h"
#include "manager/window/addon_list_window.h"
#include "manager/window/addons_page.h"
#include "manager/window/manager_window.h"
#include "manager/window/settings_page.h"
#include "manager/window/status_strip.h"
#include "manager/window/window_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/selection_windows.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

const char kPage[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/QNVRabbeckInstallation";

// The served pack stalls after its first kilobyte, so a transfer stays under way
// until it is stopped; its MD5 list comes whole.
std::string ProductList(const std::string& server) {
  return "<PRODUCTSX server=\"" + server +
         "\">"
         "<item name=\"Vintage Kit\" type=\"Rabbeck\" essential=\"1\" size=\"120 MB\" www=\"kits/vintage\" "
         "url=\"/fault/stall=1024,stallmax=30,only=.rabbeckpack/download/addons/Vintage_Kit.rabbeckpack\" "
         "md5=\"/download/addons/Vintage_Kit.rabbeckpack.md5\" image=\"/download/pics/kit.png\">"
         "Dry drums.[p]&lt;b&gt;not bold&lt;/b&gt;</item>"
         "<item name=\"Pad Pack\" name2=\"PadPack2\" beta=\"1\" price=\"9 &lt;EUR&gt;\" url=\"/download/x/Pad.zproduct\" "
         "image=\"/download/pics/missing.png\">Pads</item>"
         "<item name=\"Lead Pack\" type=\"Quenvar\" Rabbeck=\"1\" url=\"/download/x/Lead.zproduct\" "
         "image=\"C:evil.png\">Leads</item>"
         "<item name=\"Up To Date\" url=\"/download/x/Old.zproduct\"><update version=\"3\" url=\"/download/x/Old3.zproduct\"/>"
         "</item>"
         "</PRODUCTSX>";
}

class AddonsPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files/pics");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\naddon Vintage Kit\n",
                                       *files_ / "files", server_->BaseUrl()));
    files_->Write("files/PRODUCTSX.xml", ProductList(server_->BaseUrl()));
    ZBitmap picture(40, 20);
    picture.FillRect({0, 0, 39, 19}, ZColor(0xFF3060C0));
    ZFile::WriteFileSafely(U(*files_ / "files/pics/kit.png"), [&](ZFileStream& out) { WritePngImage(picture, out); });
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  AddonsPageTest() {
    kvtest::OpenRunFolders(run_, bed_.folders.dir);
    bed_.folders.dir.Write("user/Settings.xml",
                           "<KivernoAddonsSettings WebAddress=\"" + server_->BaseUrl() + "\" CaBundlePath=\"" +
                               server_->CaFile() +
                               "\"><item name=\"Up To Date\" Installed=\"1\" Version=\"3\" Download=\"1\"/>"
                               "</KivernoAddonsSettings>");
    SetSampleRoot(U(bed_.folders.dir / "samples"));
  }
  ~AddonsPageTest() override {
    window_.reset();
    SetSampleRoot(ZString());
    run_.log.Close();
  }

  ManagerWindow& Open(bool worker = false) {
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(worker);
    window_->Start();
    kvtest::ShowFrame(bed_, *window_, &style_, {1280, 860}, 1);
    // The pictures come on the window's ticks.
    EXPECT_TRUE(Until([this] { return Page().PictureDecoder().Outstanding() == 0; }));
    bed_.DrainPending();
    return *window_;
  }
  AddonsPage& Page() { return *window_->Addons(); }
  ZInstallItem& Item(int32_t i) { return *window_->Model().addonItems[i]; }
  std::string TilePath(int32_t i) {
    return std::string(kPage) + "/AddOnsScroller/" + Item(i).GetName().ToUtf8();
  }
  std::string ButtonPath(int32_t i) { return TilePath(i) + "/DownloadInstall"; }
  static std::string TextOf(ZContentControl* c) {
    const ZContent* content = c->GetContentRef()->Get();
    if (content == nullptr) return std::string();
    if (const ZRichText* rich = RichTextOf(*content)) return DumpRichText(*rich);
    return content->Text().ToUtf8();
  }
  std::string Log() const { return bed_.folders.dir.Read("user/log.txt"); }
  // Ticks of the window's timer until done holds.
  bool Until(const std::function<bool()>& done) {
    // The worker talks to a real server: real time passes while the window's timer
    // runs on the fake clock.
    for (int32_t turn = 0; turn < 1500; ++turn) {
      if (bed_.PumpUntil(done, 100, 20)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
kvtest::TempDir* AddonsPageTest::files_ = nullptr;
kvtest::HttpsServer* AddonsPageTest::server_ = nullptr;

TEST_F(AddonsPageTest, RowsMarksAndColoursOfTheProductList) {
  Open();
  struct Row {
    const char* name;
    bool essential;
    const char* markup;  // the start of the entry's rich text
    bool picture;
    const char* status;  // empty: hidden
    bool buttonShown;
  };
  const Row rows[] = {
      {"Vintage Kit", true, "Vintage Kit", true, "", true},
      {"Pad Pack", false, "Pad Pack", false, "", true},
      {"Lead Pack", false, "Lead Pack", false, "", true},
      {"Up To Date", false, "Up To Date", false, "Installed version 3", false},
  };
  ASSERT_EQ(window_->Model().addonItems.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    auto* tile = dynamic_cast<ZTilePanel*>(bed_.Find(TilePath(i)));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile, Page().Tile(i));
    if (rows[i].essential) {
      EXPECT_EQ(tile->customFill, 0xFF7F0000u);
      EXPECT_EQ(tile->fillAlpha, 40);
      EXPECT_EQ(tile->frameAlpha, 140);
    } else {
      EXPECT_EQ(tile->customFill, 0u);
      EXPECT_EQ(tile->fillAlpha, 16);
      EXPECT_EQ(tile->frameAlpha, 0);
    }
    ZStatic* status = Page().StatusText(i);
    EXPECT_EQ(status->IsVisible(), rows[i].status[0] != 0);
    if (rows[i].status[0] != 0) EXPECT_EQ(TextOf(status), rows[i].status);
    EXPECT_EQ(Page().DownloadButton(i)->IsVisible(), rows[i].buttonShown);
  }
  // The marks: the essential one in green, the beta mark, the escaped price and text.
  EXPECT_EQ(AddonEntryMarkup(Item(0)),
            "<center singleline=1><l1>Vintage Kit</l1><i></i><spacer><spacer><i><cgreen>Essential!</cgreen></i><p>"
            "Dry drums.<p>&lt;b&gt;not bold&lt;/b&gt;");
  EXPECT_EQ(AddonEntryMarkup(Item(1)),
            "<center singleline=1><l1>Pad Pack</l1><i><cblue> (beta) </cblue></i><spacer><spacer><i><cred>9 "
            "&lt;EUR&gt;</cred></i><p>Pads");
  EXPECT_NE(AddonEntryMarkup(Item(2)).ToUtf8().find("<cred>FREE</cred>"), std::string::npos);

  // The installed, up-to-date addon loaded with its Download mark cleared.
  EXPECT_TRUE(Item(3).installed);
  EXPECT_FALSE(Item(3).download);
  // Pictures: the served one loaded, the missing one absent, the unsafe name logged.
  for (int32_t i = 0; i < 4; ++i) {
    auto* picture = dynamic_cast<ZStatic*>(Page().Tile(i)->Children()[0]);
    ASSERT_NE(picture, nullptr);
    const ZContent* content = picture->GetContentRef()->Get();
    const auto* bitmap = content != nullptr ? static_cast<const ZBitmap*>(content->IconBitmap()) : nullptr;
    EXPECT_EQ(bitmap != nullptr, rows[i].picture) << rows[i].name;
    if (bitmap != nullptr) EXPECT_EQ(bitmap->Width(), 40);
  }
  EXPECT_NE(Log().find("Invalid image name of Lead Pack: C:evil.png"), std::string::npos);
  EXPECT_TRUE(fs::exists(AddonPictureCachePath(ZString("/download/pics/kit.png")).ToUtf8()));
}

// The tiles take as many columns as the page's width holds, three to four, and the
// grid scrolls only up and down: no bar covers the tiles' buttons.
TEST_F(AddonsPageTest, TheTilesFillThreeToFourColumnsAndNoSideBarCoversTheirButtons) {
  ZControl* frame = Open().Frame();
  auto* grid = dynamic_cast<ZScrollerContainer*>(bed_.Find(std::string(kPage) + "/AddOnsScroller"));
  ASSERT_NE(grid, nullptr);
  EXPECT_NE(dynamic_cast<ManagerTileGrid*>(grid), nullptr);
  const struct {
    const char* what;
    ZPoint size;
    int32_t columns;
  } cases[] = {
      {"the narrowest window", {0, 860}, 3},
      {"room for four", {1900, 860}, 4},
      {"wider still", {2400, 1000}, 4},
      {"back to three, short", {1100, 560}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame->ResizeTo(c.size);
    frame->RelayoutWindow();
    bed_.DrainPending();
    // Columns: the tiles that share the first tile's row.
    int32_t columns = 0;
    for (int32_t i = 0; i < 4; ++i)
      if (Page().Tile(i)->placement.origin.y == Page().Tile(0)->placement.origin.y) ++columns;
    EXPECT_EQ(columns, c.columns);
    EXPECT_TRUE(grid->HorizontalBar() == nullptr || !grid->HorizontalBar()->IsVisibleInTree(false));
    // The first row's buttons show whole, inside the grid's own area.
    const ZRect area = grid->placement.visibleRect;
    for (int32_t i = 0; i < c.columns; ++i) {
      ZButton* button = Page().DownloadButton(i);
      if (!button->IsVisible()) continue;
      const ZRect shown = button->placement.visibleRect;
      EXPECT_EQ(shown.Width(), button->placement.size.x) << i;
      EXPECT_EQ(shown.Height(), button->placement.size.y) << i;
      EXPECT_TRUE(shown.left >= area.left && shown.right <= area.right && shown.bottom <= area.bottom) << i;
    }
  }
}

TEST_F(AddonsPageTest, FilterBoxesInMapOrderDisableButNeverHide) {
  Open();
  // The map's order: buckets in index order.
  ZHashMap order;
  std::vector<std::pair<int32_t, std::string>> expected;
  for (const char* type : {"Rabbeck", "Quenvar"}) {
    order.Insert(ZString(type), 1);
    expected.emplace_back(order.BucketIndex(ZString(type)), type);
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(Page().filterBoxes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Page().filterBoxes[i]->Id().ToUtf8(), expected[i].second);

  struct Step {
    const char* box;
    std::vector<bool> enabled;  // Vintage Kit, Pad Pack, Lead Pack, Up To Date
  };
  // Lead Pack carries "Rabbeck"="1": it stays under a shown Rabbeck.
  const Step steps[] = {
      {"Quenvar", {true, false, true, false}},
      {"Rabbeck", {false, false, false, false}},
      {"Quenvar", {false, true, true, true}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.box);
    ASSERT_TRUE(bed_.Click(std::string(kPage) + "/" + s.box));
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Page().Tile(i)->IsEnabled(), s.enabled[i]) << i;
      EXPECT_TRUE(Page().Tile(i)->IsVisible()) << i;
    }
  }
}

TEST_F(AddonsPageTest, DownloadAndInstallPausesAndResumesTheTransfer) {
  Open(true);
  ZPackageEngine& engine = window_->Engine();
  ZInstallItem& kit = Item(0);
  ASSERT_TRUE(bed_.Click(ButtonPath(0)));
  EXPECT_TRUE(kit.download);
  // The worker starts the transfer; the server holds it after the first kilobyte.
  ASSERT_TRUE(Until([&] { return engine.transferRunning.load() && kit.requested.load(); })) << Log();
  ASSERT_TRUE(Until([&] { return TextOf(Page().StatusText(0)) == "Downloading..."; }));
  EXPECT_EQ(TextOf(Page().DownloadButton(0)), "Stop download");

  // A second click pauses: the transfer ends and nothing is fetched again.
  ASSERT_TRUE(bed_.Click(ButtonPath(0)));
  EXPECT_FALSE(kit.download);
  ASSERT_TRUE(Until([&] { return !engine.transferRunning.load(); }));
  ASSERT_TRUE(Until([&] { return TextOf(Page().DownloadButton(0)) == "Download & Install"; }));
  size_t before = 0;
  for (const auto& r : server_->Requests()) before += r.path.find("Vintage_Kit.rabbeckpack") != std::string::npos;

  // A third resumes: the pack is asked for again, from where the kept part ends.
  ASSERT_TRUE(bed_.Click(ButtonPath(0)));
  EXPECT_TRUE(kit.download);
  ASSERT_TRUE(Until([&] {
    size_t now = 0;
    for (const auto& r : server_->Requests()) now += r.path.find("Vintage_Kit.rabbeckpack") != std::string::npos;
    return now > before;
  }));
  ASSERT_TRUE(bed_.Click(ButtonPath(0)));
  ASSERT_TRUE(Until([&] { return !engine.transferRunning.load(); }));
}

TEST_F(AddonsPageTest, TheMenuOfEachStateAndMarkNotInstalled) {
  Open();
  // A closed popup pauses input for a moment, as a person would be slower than that.
  auto settle = [&] {
    if (bed_.windows->IsInputPaused(ZNowMs())) bed_.clock.Advance(bed_.windows->pauseEnd - ZNowMs() + 1);
  };
  auto rightClick = [&](int32_t index, std::vector<ZScriptStep> steps) {
    settle();
    bed_.backend->SetPointer({400, 300});
    bed_.Script(std::move(steps));
    bed_.Inject({{zmsg::kRightDown, TilePath(index), {}, zinput::kRightButton}, {zmsg::kRightUp, TilePath(index)}});
    bed_.backend->onIdle = nullptr;
    // The rows by their command ids; the heading row, which cannot be chosen, by its text.
    static const char* const kCaptions[] = {"", "Reinstall addon", "Mark not installed", "Uninstall addon",
                                            "Download & Install", "Stop download", "Web page"};
    std::vector<std::string> shown;
    if (Page().menu != nullptr) {
      EXPECT_EQ(Page().menu->Caption().ToUtf8(), Item(index).GetVisualName().ToUtf8());
      for (int32_t r = 0; r < Page().menu->GetCount(); ++r) {
        ZListItem* row = Page().menu->Item(r);
        if (row->GetEnabled()) {
          shown.push_back(kCaptions[row->UserValue()]);
          continue;
        }
        const ZContentRef content = row->GetContent();
        const ZRichText* rich = content.Get() != nullptr ? RichTextOf(*content.Get()) : nullptr;
        shown.push_back(rich != nullptr && DumpRichText(*rich).find("Addon") != std::string::npos ? "[Addon]" : "[?]");
      }
    }
    return shown;
  };
  const std::vector<std::string> installed = {"[Addon]", "Reinstall addon", "Uninstall addon", "Mark not installed",
                                              "Web page"};
  EXPECT_EQ(rightClick(1, {ZScriptStep::Key(zkey::kEscape)}),
            (std::vector<std::string>{"[Addon]", "Download & Install", "Web page"}));
  EXPECT_EQ(rightClick(3, {ZScriptStep::Key(zkey::kEscape)}), installed);
  EXPECT_TRUE(Item(3).installed) << "Escape chose nothing";

  // "Mark not installed" of the installed addon: it forgets the installation at once.
  rightClick(3, {ZScriptStep::Key(zkey::kDown), ZScriptStep::Key(zkey::kDown), ZScriptStep::Key(zkey::kEnter)});
  EXPECT_EQ(Page().menu->chosenValue, kAddonMarkNotInstalled);
  EXPECT_FALSE(Item(3).installed);
  EXPECT_EQ(Item(3).itemVersion, 1);
  EXPECT_TRUE(Page().DownloadButton(3)->IsVisible());
  EXPECT_NE(bed_.folders.dir.Read("user/Settings.xml").find("Installed=\"0\""), std::string::npos);

  // A queued addon offers only to stop it.
  settle();
  ASSERT_TRUE(bed_.Click(ButtonPath(1)));
  EXPECT_EQ(rightClick(1, {ZScriptStep::Key(zkey::kEscape)}),
            (std::vector<std::string>{"[Addon]", "Stop download", "Web page"}));
}

TEST_F(AddonsPageTest, StatusDoubleClickAndInstallAll) {
  Open();
  // The up-to-date addon's status, double-clicked: asked, then marked not installed.
  questions_.answers = {0, 1};
  const std::string status = TilePath(3);
  ZStatic* label = Page().StatusText(3);
  const ZPoint at = ZGuiTestBed::CenterOf(label);
  for (int32_t turn = 0; turn < 2; ++turn) {
    bed_.backend->InjectMouse(bed_.H(label->Window()), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    bed_.backend->InjectMouse(bed_.H(label->Window()), zmsg::kLeftUp, at.x, at.y, 0);
    bed_.backend->InjectMouse(bed_.H(label->Window()), zmsg::kLeftDoubleClick, at.x, at.y, zinput::kLeftButton);
    bed_.backend->InjectMouse(bed_.H(label->Window()), zmsg::kLeftUp, at.x, at.y, 0);
    bed_.DrainPending();
    EXPECT_EQ(Item(3).installed.load(), turn == 0) << turn;
  }
  ASSERT_EQ(questions_.asked.size(), 2u);
  EXPECT_EQ(questions_.asked[0],
            "Do you want to mark this addon \"not installed\", so that Download & Install installs it again?");

  // Install all: the four are missing now; No changes nothing, Yes marks them.
  questions_.answers.insert(questions_.answers.end(), {0, 1});
  questions_.asked.clear();
  ASSERT_TRUE(bed_.Click(std::string(kPage) + "/InstallAll"));
  ASSERT_TRUE(bed_.Click(std::string(kPage) + "/InstallAll"));
  ASSERT_EQ(questions_.asked.size(), 2u);
  EXPECT_EQ(questions_.asked[0], "Do you really want to download and install all 4 addons that are not installed yet?");
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(Item(i).download) << i;
  EXPECT_EQ(TextOf(Page().StatusText(1)), "Queued");
}

TEST_F(AddonsPageTest, TheFileSelectionQueuesTheChosenFilesAndUninstallListsANameOnce) {
  Open();
  const std::string downloads = run_.downloadFolder.ToUtf8();
  fs::create_directories(downloads);
  for (const char* name : {"a.zproduct", "b.rabbeckpack", "c.txt"}) std::ofstream(downloads + "/" + name) << "x";
  const std::string list = "File_Install addons/fileselector/splitter/FileList";
  bed_.Script({ZScriptStep::Click(list), ZScriptStep::Key('A', zinput::kCtrl), ZScriptStep::Wait(200),
               ZScriptStep::Click("File_Install addons/ok")});
  ASSERT_TRUE(bed_.Click(std::string(kPage) + "/InstallManually"));
  bed_.backend->onIdle = nullptr;
  {
    ZLockGuard hold(window_->Engine().queue.lock);
    std::vector<std::string> queued;
    for (const ZString& p : window_->Engine().queue.addonInstalls) queued.push_back(p.ToUtf8());
    EXPECT_EQ(queued, (std::vector<std::string>{downloads + "/a.zproduct", downloads + "/b.rabbeckpack"}));
  }

  // Two logs of one name give one row; both are flagged and queued.
  const std::string logs = "data/Vantrosk/InstalledProducts/";
  bed_.folders.dir.Write(logs + "kit1.xml", "<Installation name=\"Kit\" type=\"Rabbeck\"/>");
  bed_.folders.dir.Write(logs + "kit2.xml", "<Installation name=\"Kit\" type=\"Rabbeck\"/>");
  if (bed_.windows->IsInputPaused(ZNowMs())) bed_.clock.Advance(bed_.windows->pauseEnd - ZNowMs() + 1);
  // Nothing is marked on its own: the row is selected by the keyboard.
  bed_.Script({ZScriptStep::Click("Uninstall/List"), ZScriptStep::Key(zkey::kHome), ZScriptStep::Wait(200),
               ZScriptStep::Click("Uninstall/Ok")});
  ASSERT_TRUE(bed_.Click(std::string(kPage) + "/UninstallAddons"));
  bed_.backend->onIdle = nullptr;
  ZLockGuard hold(window_->Engine().queue.lock);
  EXPECT_EQ(window_->Engine().queue.addonUninstallItems.Count(), 2);
  EXPECT_TRUE(window_->Engine().queue.addonUninstallPending);
}

// The uninstall window's check boxes: the checked names' logs are queued on Ok, and
// nothing on Cancel.
TEST_F(AddonsPageTest, UninstallQueuesTheLogsOfTheCheckedNamesOnOkOnly) {
  Open();
  const std::string logs = "data/Vantrosk/InstalledProducts/";
  bed_.folders.dir.Write(logs + "kit1.xml", "<Installation name=\"Kit\" type=\"Rabbeck\"/>");
  bed_.folders.dir.Write(logs + "kit2.xml", "<Installation name=\"Kit\" type=\"Rabbeck\"/>");
  bed_.folders.dir.Write(logs + "pads.xml", "<Installation name=\"Pads\" type=\"Rabbeck\"/>");
  bed_.folders.dir.Write(logs + "strings.xml", "<Installation name=\"Strings\" type=\"Quenvar\"/>");
  // Clicks the named rows' check boxes in the open window, then the button.
  auto uninstall = [this](std::vector<std::string> names, const char* button) {
    bool done = false;
    bed_.backend->onIdle = [&, this] {
      ZControl* window = nullptr;
      for (ZControl* c : bed_.windows->WindowList())
        if (c->isOpen && c->Id().ToUtf8() == "Uninstall") window = c;
      if (window == nullptr || done) {
        bed_.clock.Advance(10);
        bed_.backend->Wake();
        return;
      }
      auto* list = dynamic_cast<ZListBox*>(bed_.Find("Uninstall/List"));
      ZPoint at;
      if (!names.empty()) {
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
          auto* row = dynamic_cast<AddonListItem*>(list->GetItem(i));
          if (row == nullptr || row->Text().ToUtf8() != names.back()) continue;
          const ZRect box = list->GetCheckBoxRect(i);
          at = {list->placement.origin.x + (box.left + box.right) / 2,
                list->placement.origin.y + (box.top + box.bottom) / 2};
        }
        names.pop_back();
      } else {
        done = true;
        at = ZGuiTestBed::CenterOf(ZGuiTestBed::FindByCaption(window, ZString(button)));
      }
      bed_.backend->InjectMouse(bed_.H(window), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
      bed_.backend->InjectMouse(bed_.H(window), zmsg::kLeftUp, at.x, at.y, 0);
    };
    if (bed_.windows->IsInputPaused(ZNowMs())) bed_.clock.Advance(bed_.windows->pauseEnd - ZNowMs() + 1);
    EXPECT_TRUE(bed_.Click(std::string(kPage) + "/UninstallAddons"));
    bed_.backend->onIdle = nullptr;
    EXPECT_TRUE(done) << "the window did not open";
  };
  auto queued = [this] {
    ZLockGuard hold(window_->Engine().queue.lock);
    std::vector<std::string> names;
    for (const ZString& name : window_->Engine().queue.addonUninstallNames) names.push_back(name.ToUtf8());
    std::sort(names.begin(), names.end());
    return names;
  };
  uninstall({"Strings"}, "Cancel");
  EXPECT_TRUE(queued().empty());
  uninstall({"Kit", "Strings"}, "Ok");
  EXPECT_EQ(queued(), (std::vector<std::string>{"kit1.xml", "kit2.xml", "strings.xml"}));
  EXPECT_TRUE(window_->Engine().queue.addonUninstallPending);
}

TEST_F(AddonsPageTest, ARequestFileAtTheStartShowsTheAddonsPageAndMarksItsAddons) {
  bed_.folders.dir.Write("user/AddonsInstall.xml", "<Request Requirements=\"padpack2;Up To Date\"/>");
  window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
  window_->SetStartWorker(false);
  window_->Start();
  EXPECT_FALSE(fs::exists(bed_.folders.dir / "user/AddonsInstall.xml"));
  EXPECT_EQ(window_->Tabs()->TabSet()->Selection(), 1);
  EXPECT_TRUE(Item(1).download) << "by its second name";
  EXPECT_TRUE(Item(3).download);
  EXPECT_FALSE(Item(3).installed) << "an installed addon is installed again";
  EXPECT_FALSE(Item(0).download);
}

// F1 over the grid beside the last tile: the entry controls' help comes from the first
// entry alone, each text once; another entry's control still shows its own help.
TEST_F(AddonsPageTest, OnlyTheFirstEntryAddsItsHelpToTheGridsPage) {
  RegisterControlHelp();
  std::vector<std::string> pages;
  g_helpPageWatcher = [&](const ZString& page, bool) { pages.push_back(page.ToUtf8()); };
  struct Restore {
    ~Restore() {
      g_helpPageWatcher = nullptr;
      g_controlHelpSlot.Set(nullptr);
      g_documentationWriterSlot.Set(nullptr);
    }
  } restore;
  Open();
  auto f1 = [&](const std::string& path, ZPoint offset) {
    pages.clear();
    bed_.Script({ZScriptStep::CloseBox()});
    bed_.Inject({{zmsg::kMouseMove, path, offset}, {zmsg::kKeyDown, path, {}, 0, zkey::kF1}});
    bed_.backend->onIdle = nullptr;
    return pages.size() == 1 ? pages[0] : std::string();
  };
  auto count = [](const std::string& page, const std::string& part) {
    size_t n = 0;
    for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) ++n;
    return n;
  };
  const std::string status = "<name>Status</name> shows the installed version";
  const std::string download = "<name>Download & Install</name> button puts the addon";
  const std::string www = "<name><img icon=www> WWW</name> button opens";

  // In three columns the fourth tile stands alone in the second row: one tile's width to
  // its right is the grid.
  window_->Frame()->ResizeTo({1100, 860});
  window_->Frame()->RelayoutWindow();
  bed_.DrainPending();
  ASSERT_EQ(Page().scroller->CurrentColumns(), 3);
  ZTilePanel* last = Page().Tile(3);
  const std::string grid = f1(TilePath(3), {last->placement.size.x + 20, 0});
  for (const std::string& text : {download, www}) EXPECT_EQ(count(grid, text), 1u) << text << "\n" << grid;
  // The first entry's status is hidden (nothing to show); the fourth's, shown, adds nothing.
  ASSERT_TRUE(Page().StatusText(3)->IsVisible());
  EXPECT_EQ(grid.find(status), std::string::npos) << grid;

  // The first entry hidden: nothing else adds them.
  Page().Tile(0)->SetVisible(false);
  window_->Frame()->RelayoutWindow();
  bed_.DrainPending();
  const std::string without = f1(TilePath(3), {last->placement.size.x + 20, 0});
  EXPECT_EQ(without.find(download), std::string::npos) << without;

  const std::string own = f1(ButtonPath(2), {});
  EXPECT_EQ(count(own, download), 1u) << own;
  EXPECT_EQ(own.find(status), std::string::npos);
}

// The simple view stands hidden beside the tab set; shown, its two large buttons open
// the file selection of "Install manually/3rd party addons" and queue what is chosen.
TEST_F(AddonsPageTest, TheSimpleViewsButtonsQueueChosenAddonFiles) {
  Open();
  const std::string panel = "Kiverno/RootContainer/ViewHost/SimpleView";
  ZControl* view = bed_.Find(panel);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsVisible());
  EXPECT_EQ(view, window_->SimpleView());
  struct Expected {
    const char* id;
    const char* caption;
  };
  const Expected buttons[] = {{"Install QNV", "1. Install Quenvar player"},
                              {"Install3rdPartyAddons", "2. Install manually/3rd party addons from your computer"}};
  for (const Expected& b : buttons) {
    auto* button = dynamic_cast<ZButton*>(bed_.Find(panel + "/" + b.id));
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->GetContentRef()->Get()->Text().ToUtf8(), b.caption);
    EXPECT_EQ(button->fontIndex, 6);
    EXPECT_EQ(button->layoutRatio.y, 100);
  }

  view->SetVisible(true);
  window_->Frame()->RelayoutWindow();
  bed_.DrainPending();
  EXPECT_GE(bed_.Find(panel + "/Install QNV")->placement.size.y, 200);
  const std::string downloads = run_.downloadFolder.ToUtf8();
  fs::create_directories(downloads);
  for (const char* name : {"a.zproduct", "b.rabbeckpack"}) std::ofstream(downloads + "/" + name) << "x";
  const std::string list = "File_Install addons/fileselector/splitter/FileList";
  for (const Expected& b : buttons) {
    SCOPED_TRACE(b.id);
    if (bed_.windows->IsInputPaused(ZNowMs())) bed_.clock.Advance(bed_.windows->pauseEnd - ZNowMs() + 1);
    bed_.Script({ZScriptStep::Click(list), ZScriptStep::Key('A', zinput::kCtrl), ZScriptStep::Wait(200),
                 ZScriptStep::Click("File_Install addons/ok")});
    ASSERT_TRUE(bed_.Click(panel + "/" + b.id));
    bed_.backend->onIdle = nullptr;
  }
  ZLockGuard hold(window_->Engine().queue.lock);
  std::vector<std::string> queued;
  for (const ZString& p : window_->Engine().queue.addonInstalls) queued.push_back(p.ToUtf8());
  EXPECT_EQ(queued, (std::vector<std::string>{downloads + "/a.zproduct", downloads + "/b.rabbeckpack",
                                              downloads + "/a.zproduct", downloads + "/b.rabbeckpack"}));
}

// ---- the settings page ---------------------------------------------------------------------------

using SettingsPageTest = AddonsPageTest;

const char kSettings[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller";

TEST_F(SettingsPageTest, SavedStatesAreReadInOrderAndHandedBackForTheSave) {
  bed_.folders.dir.Write(
      "user/SettingsPackage.xml",
      kvtest::PackageSettings(bed_.folders.dir.path(),
                              "CheckVST=\"0\" CheckCLAP=\"1\" CheckAutoClearPkgs=\"0\" "
                              "GPUEnabled=\"0\" CheckQNVInstr=\"x\" InstalledVersion=\"18.01.00\""));
  Open();
  window_->SelectPage(2);
  window_->Frame()->RelayoutWindow();
  SettingsPage& page = *window_->Settings();
  struct Box {
    const char* name;
    bool on;
  };
  // A value that is no number reads as 0.
  const Box boxes[] = {{"VST", false}, {"VST3", true}, {"AAX", true}, {"CLAP", true}, {"QNVInstr", false},
                       {"AutoPkgUpdate", true}, {"AutoSelfUpdate", true}, {"AutoClearPkgs", false}, {"GPU", false}};
  for (const Box& b : boxes) {
    auto* box = dynamic_cast<ZCheckBox*>(bed_.Find(std::string(kSettings) + "/" + b.name));
    ASSERT_NE(box, nullptr) << b.name;
    EXPECT_EQ(box->GetState() != 0, b.on) << b.name;
  }
  EXPECT_EQ(window_->Engine().lastChecked, (ZFormatSet{false, true, true, true})) << "the applied formats";

  // Unchecking all but one, then the last: refused with the message, checked again.
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/AAX"));
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/CLAP"));
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/VST3"));
  EXPECT_EQ(questions_.asked.back(),
            "Invalid plugin interface configuration detected. At least one compatible interface must be selected.");
  EXPECT_EQ(page.formatBoxes[1]->GetState(), 1);
  EXPECT_EQ(page.formats.checked, (ZFormatSet{false, true, false, false}));

  const ZManagerWindowSettings saved = *window_->SettingsToSave();
  EXPECT_EQ(saved.checked, (ZFormatSet{false, true, false, false}));
  EXPECT_EQ(saved.checkAutoClearPkgs, 0);
  EXPECT_EQ(saved.checkAutoPkgUpdate, 1);
  EXPECT_EQ(saved.installedVersion.ToUtf8(), "18.01.00") << "values of other parts are kept";
}

TEST_F(SettingsPageTest, FolderFieldsGpuAndTheClearsByClicks) {
  if (!kvtest::InEmptyMachineFolders()) return;
  fs::remove(bed_.folders.dir / "user/SettingsPackage.xml");
  Open();
  window_->SelectPage(2);
  window_->Frame()->RelayoutWindow();
  SettingsPage& page = *window_->Settings();
  // The VST3 field shows the standard folder; typing into it is not possible.
  EXPECT_EQ(page.vst3Field->edit->Text().ToUtf8(), page.formats.DefaultVst3Folder().ToUtf8());
  page.vst3Field->edit->SetFocus();
  bed_.Type("Kiverno", "x");
  EXPECT_EQ(page.vst3Field->edit->Text().ToUtf8(), page.formats.DefaultVst3Folder().ToUtf8());

  // GPU off, No: stored, no restart.
  questions_.answers = {0};
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/GPU"));
  EXPECT_EQ(window_->Model().packageSettings.GetAttributeInt(ZHashedKey("GPUEnabled"), -1), 0);
  EXPECT_FALSE(run_.restartRequested);
  EXPECT_EQ(page.gpuBox->GetState(), 0);

  questions_.asked.clear();
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/ClearPluginPackages"));
  ASSERT_FALSE(questions_.asked.empty());
  EXPECT_EQ(questions_.asked.back(), "Nothing to delete, plugin installation packages have already been cleared.");
  bed_.folders.dir.Write("user/PKG/a/b.pkgm", "p");
  questions_.answers.push_back(1);
  ASSERT_TRUE(bed_.Click(std::string(kSettings) + "/ClearPluginPackages"));
  EXPECT_EQ(questions_.asked.back(), "All packages have been successfully deleted.");
  EXPECT_FALSE(fs::exists(bed_.folders.dir / "user/PKG"));
}

// Every caption label of the settings panels (plug-in settings, addon settings and the
// offline panel, opened) is as wide as the widest, so all their fields start at one
// line.
TEST_F(SettingsPageTest, TheCaptionLabelsOfAllSettingsPanelsShareOneWidth) {
  Open();
  window_->SelectPage(2);
  ZControl* offline = bed_.Find(std::string(kSettings) + "/PluginOfflinePanel");
  ASSERT_NE(offline, nullptr);
  ZCollapsedState open;
  open.takeValue = true;
  offline->SetCollapsed(open);
  window_->Frame()->RelayoutWindow();
  bed_.DrainPending();
  struct Row {
    const char* panel;
    const char* caption;
  };
  const Row rows[] = {
      {"PluginSettingsPanel", "Audio plugins installation type"},
      {"PluginSettingsPanel", "Additional installation settings"},
      {"PluginSettingsPanel", "Application settings"},
      {"AddonSettingsPanel", "Download to"},
      {"AddonSettingsPanel", "Rabbeck factory path"},
      {"AddonSettingsPanel", "Quenvar sample path"},
      {"PluginOfflinePanel", "Download offline installation data to"},
      {"PluginOfflinePanel", "Include in offline installation data"},
  };
  // The labels of the page by their captions, each with the control to its right.
  std::vector<ZLabel*> labels;
  std::function<void(ZControl*)> collect = [&](ZControl* c) {
    if (auto* label = dynamic_cast<ZLabel*>(c)) labels.push_back(label);
    for (ZControl* child : c->Children()) collect(child);
  };
  collect(bed_.Find(kSettings));
  auto labelOf = [&](const char* caption) -> ZLabel* {
    for (ZLabel* l : labels)
      if (l->GetContentRef()->Get() != nullptr && l->GetContentRef()->Get()->Text().ToUtf8() == caption) return l;
    return nullptr;
  };
  // Where the control to a label's right begins (window pixels).
  auto fieldX = [](ZLabel* label) {
    int32_t x = INT32_MAX;
    const ZControlPlacement& l = label->placement;
    for (ZControl* c : label->Parent()->Children()) {
      const ZControlPlacement& p = c->placement;
      if (c != label && c->IsShowing() && p.origin.x > l.origin.x && p.origin.y < l.origin.y + l.size.y &&
          l.origin.y < p.origin.y + p.size.y)
        x = std::min(x, p.origin.x);
    }
    return x;
  };
  ZLabel* first = labelOf(rows[0].caption);
  ASSERT_NE(first, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    ZLabel* label = labelOf(r.caption);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Parent()->Id().ToUtf8(), r.panel);
    ASSERT_TRUE(label->IsShowing());
    EXPECT_EQ(label->placement.size.x, first->placement.size.x);
    // Its field begins where the first row's does.
    EXPECT_EQ(fieldX(label), fieldX(first));
  }
  // The folder fields' labels too.
  for (ZLabel* l : labels)
    if (l->IsShowing()) EXPECT_EQ(l->placement.size.x, first->placement.size.x) << l->GetPathName(256).ToUtf8();
}

// The status text at the window's bottom keeps the width a long message gave it when a
// short one follows.
TEST_F(AddonsPageTest, TheStatusTextKeepsTheWidthOfItsLongestMessage) {
  ZControl* frame = Open().Frame();
  ZStatic* status = window_->Strip().statusText;
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Id().ToUtf8(), "Status");
  auto show = [&](const std::string& text) {
    window_->Strip().statusLine.SetText(ZString::FromUtf8(text), true);
    window_->Strip().statusLine.ApplyPendingText();
    // Measured again, as the window's next layout after a change of size does.
    status->MeasureChanged();
    status->RequestRelayout();
    frame->RelayoutWindow();
    bed_.DrainPending();
    return status->placement.minimalSize.x;
  };
  const int32_t waiting = show("Waiting...");
  const int32_t longest = show("Installing " + std::string(60, 'x') + "/Ostrix.so");
  EXPECT_GT(longest, waiting);
  EXPECT_EQ(show("Done."), longest);
  EXPECT_EQ(show("Installing " + std::string(30, 'y')), longest);
}

// A documentation run over the window selects each page of the tab set in turn and
// writes it into the window's page, with its picture; the last page stays selected.
TEST_F(AddonsPageTest, ADocumentationRunWritesEveryPageOfTheTabSet) {
  ZControl* frame = Open().Frame();
  window_->SelectPage(0);
  frame->RelayoutWindow();
  bed_.DrainPending();
  const fs::path images = bed_.folders.dir.path() / "images";
  fs::create_directories(images);
  ZDocWriter writer;
  writer.imagesFolder = U(images);
  const int32_t mode = g_guiSettings.doc;
  g_guiSettings.doc = 1;
  writer.DocumentWindow(frame, ZString("#"), 0, false);
  g_guiSettings.doc = mode;
  const std::string& out = writer.output;
  const struct {
    const char* page;     // the page's id, which names its picture
    const char* content;  // what its section says
  } pages[] = {
      {"Plugin installation", "filters the list of available plugins"},
      {"QNVRabbeckInstallation", "button installs all Quenvar and Rabbeck addons shown by"},
      {"Settings", "specifies the folder to download the addons to"},
  };
  size_t last = 0;
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    // Pictures of the page's controls.
    const std::string picture = std::string("KivernoTabsPanel_") + p.page + "_";
    bool pictured = false;
    for (const auto& entry : fs::directory_iterator(images))
      pictured = pictured || entry.path().filename().string().find(picture) != std::string::npos;
    EXPECT_TRUE(pictured) << picture;
    const size_t at = out.find(p.content, last);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(p.content, at + 1), std::string::npos) << "documented twice";
    last = at;
  }
  EXPECT_EQ(window_->Tabs()->TabSet()->Selection(), 2);
}

}  // namespace

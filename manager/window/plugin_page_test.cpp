// The main window's frame and plug-in page on the headless backend, against the
// HTTPS test server: a catalogue whose installation definition is the page's
// fixture (hidden and repeated categories, odd column counts, beta and minimum-kernel
// plug-ins, mixed-case postfixes, "Free effects", bundles 1 and 12, an unreleased
// plug-in). Everything is driven by injected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/image_files.h"
#include "gui/content/name_tables.h"
#include "gui/content/rich_text.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/content_control.h"
#include "gui/lists/dialog_toolkit.h"
#include "gui/controls/edit.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/window/control_testing.h"
#include "gui/window/window_state_file.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/http.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/actions/tile_grid.h"
#include "manager/actions/version_mode_control.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package_testing.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugins_page.h"
#include "manager/window/status_strip.h"
#include "manager/window/tile_picture.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// One line per control below c: its id, what it shows (text, or the rich text's
// runs), and the marks that matter to the page (hidden, disabled, selected tile,
// check box state); the tile grid adds its groups' columns.
void Dump(const ZControl* c, int depth, std::string& out) {
  out.append(2 * depth, ' ').append(c->Id().ToUtf8());
  if (auto* content = dynamic_cast<const ZContentControl*>(c)) {
    const ZContent* shown = const_cast<ZContentControl*>(content)->GetContentRef()->Get();
    if (shown != nullptr) {
      if (const ZRichText* document = RichTextOf(*shown)) {
        std::string runs;
        for (const std::string::value_type ch : DumpRichText(*document))
          if (ch != '\n') runs.push_back(ch);
        out.append(" rich{").append(runs).append("}");
      } else if (!shown->Text().IsEmpty()) {
        out.append(" \"").append(shown->Text().ToUtf8()).append("\"");
      } else if (shown->Icon() == ZContent::kStdIcon) {
        out.append(" icon ").append(std::to_string(shown->StdIcon()));
      }
    }
  }
  if (auto* box = dynamic_cast<const ZCheckBox*>(c)) out.append(" box=").append(std::to_string(box->GetState()));
  if (auto* tile = dynamic_cast<const ZTilePanel*>(c))
    out.append(tile->selected ? " selected" : "").append(tile->flags.pressedLook ? "" : " unselectable");
  if (!c->IsVisible()) out.append(" hidden");
  if (!c->IsEnabled()) out.append(" disabled");
  if (auto* grid = dynamic_cast<const ManagerTileGrid*>(c)) {
    out.append(" groups");
    for (const ManagerTileGrid::Group& g : grid->Groups()) out.append(" ").append(std::to_string(g.maximumColumns));
  }
  out.append("\n");
  for (const ZControl* child : c->Children()) Dump(child, depth + 1, out);
}

const char kPage[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Plugin installation";

// The page's fixture: the categories and bundles of the installation definition.
const char kFixture[] =
    "<category name=\"Effects\" columns=\"4\">"
    "<item name=\"Ostrix\" namevisual=\"Ostrix Delay\" postfix=\"(NEW)\" bundles=\"1;3\"/>"
    "<item name=\"Brimble\" postfix=\"(Beta)\" beta=\"1\" bundles=\"12\"/>"
    "<item name=\"Quorra\" minkernel=\"18.00.00\" bundles=\"12\"/>"
    "<item name=\"Shelved\" released=\"0\" bundles=\"1\"/>"
    "</category>"
    "<category name=\"Free effects\" columns=\"0\">"
    "<item name=\"Zeppa\" postfix=\"(beta)\"/>"
    "<item name=\"Lumo\" postfix=\"Lite\"/>"
    "</category>"
    "<category name=\"Instruments\" columns=\"-1\">"
    "<item name=\"Harpo\" bundles=\"1\"/>"
    "</category>"
    "<category name=\"Effects\" columns=\"1\">"
    "<item name=\"Vexa\" bundles=\"3;12\"/>"
    "</category>"
    "<category name=\"Legacy\" columns=\"4\" hidden=\"0\">"
    "<item name=\"Oldie\" bundles=\"1\"/>"
    "</category>"
    "<bundle id=\"1\" name=\"Essentials\" highlight=\"1\"/>"
    "<bundle id=\"12\" name=\"Experimental\" highlight=\"0\"/>";

class PluginPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nplugin Brimble\nbinaries 17.05.00 18.01.00\n",
                                       *files_ / "files", server_->BaseUrl()));
    // The catalogue's definition with the fixture's categories and bundles instead of its own.
    kvtest::ReplaceDefinitionCategories(*files_ / "files", kFixture);
    // The named versions of the version mode, a beta among them.
    std::string database = files_->Read("files/ZINSTALLERDATABASE.xml");
    database.insert(database.find('>', database.find('<', database.find("?>") + 2)) + 1,
                    "<versions><v name=\"17.05.00\"/><v name=\"18.01.00\"/><v name=\"18.02.00\" beta=\"1\"/>"
                    "</versions>");
    files_->Write("files/ZINSTALLERDATABASE.xml", database);
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  PluginPage() { kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(*server_)); }
  ~PluginPage() override {
    window_.reset();
    run_.log.Close();
  }

  // The window started and shown without a modal loop, laid out at a size.
  ManagerWindow& Open(ZPoint size = {1280, 860}) {
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    kvtest::ShowFrame(bed_, *window_, &style_, size);
    return *window_;
  }
  std::string Log() const { return bed_.folders.dir.Read("user/log.txt"); }
  // Ticks of the window until every picture asked for is decoded and in its tile (the
  // decodes take real time, which a turn of the fake clock hardly gives them).
  bool PicturesTaken() {
    return bed_.PumpUntil([this] { return window_->Plugins()->PictureDecoder().Outstanding() == 0; }, 3600000);
  }
  ZTilePanel* Tile(const char* name) { return dynamic_cast<ZTilePanel*>(bed_.Find(std::string("Kiverno/") + name)); }
  std::string Count() {
    auto* label = dynamic_cast<ZContentControl*>(window_->Plugins()->selectedCountLabel);
    return label->GetContentRef()->Get()->Text().ToUtf8();
  }
  // The names of the selected tiles, in tile order.
  std::string Selected() {
    std::string names;
    for (const PluginsPage::PluginTile& t : window_->Plugins()->pluginTiles)
      if (t.tile->selected) names += (names.empty() ? "" : " ") + t.tile->Id().ToUtf8();
    return names;
  }
  // The names of the tiles the grid shows, in tile order.
  std::string Shown() {
    std::string names;
    for (const PluginsPage::PluginTile& t : window_->Plugins()->pluginTiles)
      if (t.tile->IsShowing()) names += (names.empty() ? "" : " ") + t.tile->Id().ToUtf8();
    return names;
  }
  std::string ShownLabels() {
    std::string names;
    for (ZControl* label : window_->Plugins()->categoryLabels)
      if (label->IsVisible()) names += (names.empty() ? "" : "|") + ContentText(label);
    return names;
  }
  static std::string ContentText(ZControl* c) {
    auto* content = dynamic_cast<ZContentControl*>(c);
    return content && content->GetContentRef()->Get() ? content->GetContentRef()->Get()->Text().ToUtf8() : "";
  }
  void ClickWith(const std::string& path, uint8_t modifiers) {
    bed_.Inject({{zmsg::kLeftDown, path, {}, static_cast<uint8_t>(zinput::kLeftButton | modifiers)},
                 {zmsg::kLeftUp, path, {}, modifiers}});
  }
  void Search(const std::string& text) {
    bed_.Click("Kiverno/Search");
    bed_.Type("Kiverno/Search", text);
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
kvtest::TempDir* PluginPage::files_ = nullptr;
kvtest::HttpsServer* PluginPage::server_ = nullptr;

// The frame: three header buttons (the scale pair before the Tour, which sorts
// last by its order byte), RootContainer > ViewHost > KivernoTabs with the three
// named pages in tab order, the Close button that closes an idle window.
TEST_F(PluginPage, TheFrameHoldsItsHeaderButtonsTabsAndPages) {
  ManagerWindow& w = Open();
  ZControl* frame = w.Frame();
  struct Expected {
    const char* name;
    int32_t icon;  // -1: a text
    uint8_t order;
  } expected[] = {{"ScaleDown", StdIconNames().Find(ZString("zoomout")), 0},
                  {"ScaleUp", StdIconNames().Find(ZString("zoomin")), 0},
                  {"Tour", -1, 20}};
  ASSERT_EQ(frame->HeaderButtons().size(), 3u);
  EXPECT_EQ(expected[0].icon, 83);
  EXPECT_EQ(expected[1].icon, 82);
  for (size_t i = 0; i < 3; ++i) {
    const ZHeaderButton* b = frame->HeaderButtons()[i];
    EXPECT_EQ(b->name.ToUtf8(), expected[i].name);
    EXPECT_EQ(b->kind, expected[i].order);
    EXPECT_EQ(b->owner, frame);
    const ZContent* content = b->icon.Get();
    ASSERT_NE(content, nullptr);
    if (expected[i].icon >= 0)
      EXPECT_EQ(content->StdIcon(), expected[i].icon) << expected[i].name;
    else
      EXPECT_EQ(content->Text().ToUtf8(), "Tour");
  }

  ASSERT_NE(w.Pages(), nullptr);
  EXPECT_EQ(bed_.Find(kPage), w.Pages()->pluginPage);
  EXPECT_EQ(bed_.Find("Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/QNVRabbeckInstallation"),
            w.Pages()->addonsPage);
  EXPECT_EQ(bed_.Find("Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings"),
            w.Pages()->settingsPage);
  ZTabSet* set = w.Tabs()->TabSet();
  ASSERT_EQ(set->Count(), 3);
  const char* captions[] = {"Plugins", "Quenvar & Rabbeck Addons", "Settings"};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(set->TabAt(i)->caption.Get()->Text().ToUtf8(), captions[i]);
  EXPECT_TRUE(w.Pages()->pluginPage->IsShowing());
  EXPECT_FALSE(w.Pages()->settingsPage->IsVisible());
  ASSERT_NE(w.Strip().panel, nullptr);
  // Empty until the status strip fills it, but placed along the bottom.
  EXPECT_TRUE(w.Strip().panel->IsVisible());
  EXPECT_NE(w.Strip().panel->ownerLayout, nullptr);

  w.Engine().transfer.abortRequested = false;
  ASSERT_TRUE(bed_.Click("Kiverno/Close"));
  EXPECT_FALSE(frame->isOpen);
  EXPECT_EQ(w.ModalResult(), 2);
  EXPECT_TRUE(w.Engine().transfer.abortRequested) << "a transfer under way stops";
}

// However an idle window closes, by its Close button or by the window manager's
// close (WM_DELETE_WINDOW), a transfer or MD5 check under way is told to stop, so the
// process does not wait for it after the window has gone.
TEST_F(PluginPage, EveryCloseStopsATransferUnderWay) {
  for (const bool byWindowManager : {false, true}) {
    SCOPED_TRACE(byWindowManager ? "window manager" : "Close button");
    ManagerWindow& w = Open();
    ZControl* frame = w.Frame();
    w.Engine().transfer.abortRequested = false;
    run_.status.abortRequested = false;
    if (byWindowManager) {
      bed_.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed_.H(frame), 0));
      bed_.DrainPending();
    } else {
      ASSERT_TRUE(bed_.Click("Kiverno/Close"));
    }
    EXPECT_FALSE(frame->isOpen);
    EXPECT_TRUE(w.Engine().transfer.abortRequested);
    EXPECT_TRUE(run_.status.abortRequested);
    window_.reset();
  }
}

// Clicks on a tile's picture, caption or state line toggle it and the selected
// count follows; a tile the version cannot take explains why instead, in the words
// for the plug-in's state, and its background click reports it.
TEST_F(PluginPage, TileClicksSelectCountAndExplainRefusals) {
  bed_.folders.dir.Write("user/SettingsPackage.xml",
                         kvtest::PackageSettings(bed_.folders.dir.path(), "TorvanePluginVersion=\"Latest\""));
  ManagerWindow& w = Open();
  w.Model().currentPluginVersion = "17.05.00";
  const std::string beta =
      "The Brimble plugin is currently in beta, and its installation requires the Kiverno version mode to be set "
      "to 'Latest + Beta'!";
  const std::string old =
      "The Quorra plugin is not compatible with current version: 17.05.00. It requires minimum version: 18.00.00."
      "\n\nTo install this plugin, update your plugins to a newer version by setting the version mode to 'Latest' "
      "or 'Latest + beta'.";
  struct Row {
    const char* path;
    const char* selected;
    const char* count;
    std::string box;  // empty: none
  } rows[] = {
      {"Ostrix Delay/Picture", "Ostrix Delay", "1", ""},
      {"Harpo/Caption", "Ostrix Delay Harpo", "2", ""},
      {"Ostrix Delay/State", "Harpo", "1", ""},
      {"Brimble/State", "Harpo", "1", beta},
      {"Quorra/Caption", "Harpo", "1", old},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    questions_.asked.clear();
    ASSERT_TRUE(bed_.Click(std::string("Kiverno/") + row.path));
    EXPECT_EQ(Selected(), row.selected);
    EXPECT_EQ(Count(), row.count);
    if (row.box.empty())
      EXPECT_TRUE(questions_.asked.empty()) << questions_.asked.front();
    else
      EXPECT_EQ(questions_.asked, std::vector<std::string>{row.box});
  }
  // An installed beta speaks of its uninstallation; a refused tile's background
  // reports the incompatibility.
  w.Model().pluginRecords[1]->installed = true;
  questions_.asked.clear();
  bed_.Click("Kiverno/Brimble/Caption");
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_NE(questions_.asked[0].find("its uninstallation requires"), std::string::npos) << questions_.asked[0];
  questions_.asked.clear();
  bed_.Inject({{zmsg::kLeftDown, "Kiverno/Quorra", {4, 4}, zinput::kLeftButton, 0, true},
               {zmsg::kLeftUp, "Kiverno/Quorra", {4, 4}, 0, 0, true}});
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0].rfind("The Quorra plugin is not compatible with the current version: 17.05.00.", 0), 0u);
  EXPECT_EQ(Selected(), "Harpo");
}

// Select all takes only what the filters and the search show and the version
// allows; Select none clears hidden tiles too; Ctrl+Shift+Alt on Select all
// brings out the hidden category and selects nothing.
TEST_F(PluginPage, SelectAllAndNoneFollowFiltersAndSearch) {
  bed_.folders.dir.Write("user/SettingsPackage.xml",
                         kvtest::PackageSettings(bed_.folders.dir.path(), "TorvanePluginVersion=\"Latest\""));
  ManagerWindow& w = Open();
  // The kernel the version mode chose would take Quorra.
  w.Model().currentPluginVersion = "17.05.00";
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa");
  bed_.Click("Kiverno/SelectAll");
  // Brimble is a beta outside the beta mode (Zeppa's "(beta)" is only its tag);
  // Quorra needs 18.00.
  EXPECT_EQ(Selected(), "Ostrix Delay Zeppa Lumo Harpo Vexa");
  EXPECT_EQ(Count(), "5");

  bed_.Click("Kiverno/SelectNone");
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(Count(), "0");

  bed_.Click("Kiverno/Category1");  // "Free effects" off
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Harpo Vexa");
  EXPECT_EQ(ShownLabels(), "Effects|Instruments|Effects");
  Search("ar");
  EXPECT_EQ(Shown(), "Harpo");
  EXPECT_EQ(ShownLabels(), "Instruments");
  bed_.Click("Kiverno/SelectAll");
  EXPECT_EQ(Selected(), "Harpo");

  bed_.Click("Kiverno/Clear");
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Harpo Vexa");
  bed_.Click("Kiverno/Category1");
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa");
  // Hidden by the filter, still cleared by Select none.
  bed_.Click("Kiverno/SelectAll");
  bed_.Click("Kiverno/Category0");  // both "Effects" boxes share one flag
  EXPECT_EQ(Shown(), "Zeppa Lumo Harpo");
  EXPECT_EQ(dynamic_cast<ZCheckBox*>(bed_.Find("Kiverno/Category3"))->GetState(), 0);
  bed_.Click("Kiverno/SelectNone");
  EXPECT_EQ(Selected(), "");

  ClickWith("Kiverno/SelectAll", zinput::kCtrl | zinput::kShift | zinput::kAlt);
  EXPECT_EQ(Shown(), "Zeppa Lumo Harpo Oldie");
  EXPECT_EQ(ShownLabels(), "Free effects|Instruments|Legacy");
  EXPECT_EQ(Selected(), "");
}

// The search ignores accents and case, takes "|" and "&" as the search filter does,
// and blanks at its ends.
TEST_F(PluginPage, TheSearchFoldsAccentsAndCaseAndTheBlanksAtItsEnds) {
  Open();
  struct Row {
    const char* typed;
    const char* shown;
  } rows[] = {
      {"\xC3\xB6strix", "Ostrix Delay"},  // "östrix"
      {"OSTRIX", "Ostrix Delay"},
      {"harpo|vexa", "Harpo Vexa"},
      {"o&r", "Ostrix Delay Quorra Harpo"},
      {" ostrix", "Ostrix Delay"},
      {"ostrix ", "Ostrix Delay"},
      {" ", "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa"},
      {"ostrix delay", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    bed_.Click("Kiverno/Clear");
    Search(row.typed);
    EXPECT_EQ(Shown(), row.shown);
  }
}

// A bundle selects its members by whole ids (bundle 1 is not in "12"), only what is
// shown and allowed, and never deselects.
TEST_F(PluginPage, BundlesSelectTheirWholeIdsOnly) {
  ManagerWindow& w = Open();
  w.Model().currentPluginVersion = "18.01.00";
  ClickWith("Kiverno/SelectAll", zinput::kCtrl | zinput::kShift | zinput::kAlt);  // Oldie in sight
  bed_.Click("Kiverno/SelectEssentials");
  EXPECT_EQ(Selected(), "Ostrix Delay Harpo Oldie");
  bed_.Click("Kiverno/SelectExperimental");
  EXPECT_EQ(Selected(), "Ostrix Delay Brimble Quorra Harpo Vexa Oldie");
  EXPECT_EQ(Count(), "6");
  bed_.Click("Kiverno/SelectNone");
  Search("o");  // Ostrix, Quorra, Zeppa? no: names with "o"
  bed_.Click("Kiverno/SelectExperimental");
  EXPECT_EQ(Selected(), "Quorra");
}

// Each start begins with an empty search, also after a run that left one in a state
// file (as earlier versions stored it): every plug-in shows. Escape in the field takes
// a typed text back and leaves the window open.
TEST_F(PluginPage, AStartBeginsWithAnEmptySearchAndEscapeClearsOne) {
  ZWindowStateFiles files(ZString("kvstate"));
  ZSlot<ZWindowStateSaver>::Override use{g_windowStateSaverSlot, &files};
  const std::string all = "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa";
  Open();
  window_->Plugins()->searchEdit->enableSaveState = true;
  Search("harpo ");
  EXPECT_EQ(Shown(), "Harpo");
  window_.reset();
  Open();
  EXPECT_EQ(window_->Plugins()->searchEdit->Text().ToUtf8(), "");
  EXPECT_EQ(Shown(), all);
  Search("harpo");
  EXPECT_EQ(Shown(), "Harpo");
  EXPECT_EQ(ShownLabels(), "Instruments");
  bed_.Inject({{zmsg::kKeyDown, "Kiverno/Search", {}, 0, zkey::kEscape},
               {zmsg::kKeyUp, "Kiverno/Search", {}, 0, zkey::kEscape}});
  bed_.DrainPending();
  EXPECT_EQ(window_->Plugins()->searchEdit->Text().ToUtf8(), "");
  EXPECT_TRUE(window_->Frame()->isOpen);
  EXPECT_EQ(Shown(), all);
}

// A search that matches no plug-in says so above the empty list, with the search as
// typed and how to clear it; a search that matches, or none, says nothing.
TEST_F(PluginPage, ASearchThatMatchesNothingSaysSoAndHowToClearIt) {
  Open();
  ZControl* notice = bed_.Find("Kiverno/NoMatch");
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->IsVisibleInTree(true));
  Search("Zzq");
  EXPECT_EQ(Shown(), "");
  ASSERT_TRUE(notice->IsVisibleInTree(true));
  EXPECT_GT(notice->EffectiveSize().x, 0);
  EXPECT_GT(notice->EffectiveSize().y, 0);
  auto* content = dynamic_cast<ZContentControl*>(notice);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(ZFont::LabelCase(content->GetContentRef()->Get()->Text()).ToUtf8(),
            "NO PLUGIN MATCHES \"Zzq\". CLICK CLEAR, OR PRESS ESCAPE IN THE SEARCH FIELD, TO SHOW ALL PLUGINS.");
  ZBitmap shot;
  if (bed_.ws->GetWindowScreenshot(window_->Frame(), shot))
    shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/search_matches_nothing.png"));
  bed_.Click("Kiverno/Clear");
  EXPECT_FALSE(notice->IsVisibleInTree(true));
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa");
  Search("vexa");
  EXPECT_EQ(Shown(), "Vexa");
  EXPECT_FALSE(notice->IsVisibleInTree(true));
}

// A tile's web button on a desktop without the opener: the log says why, and the
// address is shown in a text it can be copied from.
TEST_F(PluginPage, AWebPageThatCannotBeOpenedIsShownToCopy) {
  Open();
  const char* was = getenv("PATH");
  const std::string path = was ? was : "";
  setenv("PATH", (bed_.folders.dir / "no-opener").c_str(), 1);
  bed_.Click("Kiverno/Harpo/www");
  bed_.DrainPending();
  setenv("PATH", path.c_str(), 1);
  const std::string address = run_.webAddress.ToUtf8() + (run_.webAddress.ToUtf8().back() == '/' ? "" : "/") + "Harpo";
  ASSERT_EQ(questions_.viewed.size(), 1u);
  EXPECT_EQ(questions_.viewed[0].find("Web address: The web address could not be opened:\n\n" + address + "\n\n"), 0u)
      << questions_.viewed[0];
  EXPECT_NE(questions_.viewed[0].find("\"xdg-open\" that opens it is not installed"), std::string::npos);
  EXPECT_NE(Log().find("Could not open web address " + address + ": "), std::string::npos) << Log();
}

// The hidden category once brought out stays out under the search and after Clear:
// the search narrows what the filter shows and never takes the reveal back.
TEST_F(PluginPage, TheRevealOfTheHiddenCategoryOutlastsTheSearch) {
  Open();
  ClickWith("Kiverno/SelectAll", zinput::kCtrl | zinput::kShift | zinput::kAlt);
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa Oldie");
  Search("ost");
  EXPECT_EQ(Shown(), "Ostrix Delay");
  EXPECT_EQ(ShownLabels(), "Effects");
  bed_.Click("Kiverno/Clear");
  EXPECT_EQ(Shown(), "Ostrix Delay Brimble Quorra Zeppa Lumo Harpo Vexa Oldie");
  EXPECT_EQ(ShownLabels(), "Effects|Free effects|Instruments|Effects|Legacy");
  Search("old");
  EXPECT_EQ(Shown(), "Oldie");
  EXPECT_EQ(ShownLabels(), "Legacy");
}

// The page's one decision over records alone: categories 0 and 2 checked, 1 unchecked,
// 3 hidden; a record without a tile is left out.
TEST(PluginVisibilityDecision, TheFlagsAndTheSearchDecideTilesAndLabels) {
  struct Plugin {
    const char* name;
    int32_t category;
    bool tile;
  };
  const Plugin plugins[] = {{"Ostrix", 0, true}, {"Brimble", 0, true}, {"Zeppa", 1, true},
                            {"Harpo", 2, true},  {"Oldie", 3, true},   {"Ghost", 0, false}};
  ZPtrArray<ZPluginRecord> records;
  for (int32_t i = 0; i < 6; ++i) {
    auto* record = new ZPluginRecord(nullptr);
    record->name = ZString(plugins[i].name);
    record->categoryIndex = plugins[i].category;
    record->pluginIndex = plugins[i].tile ? i : -1;
    record->hasTile = plugins[i].tile;
    record->filterExempt = plugins[i].category == 3;
    records.Add(record);
  }
  struct Row {
    const char* what;
    bool revealed;
    const char* search;
    const char* tiles;   // one digit per plug-in index
    const char* labels;  // one digit per category
  } rows[] = {
      {"the boxes alone", false, "", "11010", "1010"},
      {"the hidden category brought out", true, "", "11011", "1011"},
      {"a search, any case, labels of its matches only", false, "O", "10010", "1010"},
      {"a search the checked categories do not match", false, "zep", "00000", "0000"},
      {"a search over the hidden category brought out", true, "old", "00001", "0001"},
      {"no tile for the record without one", false, "ghost", "00000", "0000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PluginFilter filter;
    filter.categoryChecked = {1, 0, 1, 0};
    filter.categoryHidden = {0, 0, 0, 1};
    filter.hiddenRevealed = row.revealed;
    filter.search = ZString(row.search);
    const PluginVisibility shown = DecidePluginVisibility(records, filter, 5);
    std::string tiles, labels;
    for (uint8_t t : shown.tiles) tiles += char('0' + t);
    for (uint8_t l : shown.labels) labels += char('0' + l);
    EXPECT_EQ(tiles, row.tiles);
    EXPECT_EQ(labels, row.labels);
  }
  records.DeleteAll();
}

// The window's columns over its width (up to 5); a group keeps its own smaller
// maximum; the same width and visibility again rebuild nothing.
TEST_F(PluginPage, TheGridsColumnsFollowTheWidthAndRebuildOnlyOnChange) {
  ManagerWindow& w = Open({900, 800});
  ManagerTileGrid* grid = w.Plugins()->tileGrid;
  struct Row {
    int32_t width;
    int32_t columns;
  } rows[] = {{700, 3}, {2400, 5}, {1600, 5}, {900, 3}};  // the filter row keeps it above 1000
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    w.Frame()->ResizeTo({row.width, 800});
    w.Frame()->RelayoutWindow();
    bed_.DrainPending();
    EXPECT_EQ(grid->CurrentColumns(), row.columns) << w.Frame()->placement.size.x;
      // "Effects" allows 4, "Free effects" 1.
    const int32_t top = w.Plugins()->pluginTiles[0].tile->placement.position.y;
    int32_t inFirstRow = 0;
    for (int i = 0; i < 3; ++i) inFirstRow += w.Plugins()->pluginTiles[i].tile->placement.position.y == top;
    EXPECT_EQ(inFirstRow, std::min(3, std::min(row.columns, 4)));
    EXPECT_NE(w.Plugins()->pluginTiles[3].tile->placement.position.y,
              w.Plugins()->pluginTiles[4].tile->placement.position.y);
  }
  const int32_t rebuilds = grid->RebuildCount();
  w.Frame()->RelayoutWindow();
  bed_.DrainPending();
  EXPECT_EQ(grid->RebuildCount(), rebuilds);
  bed_.Click("Kiverno/Category2");
  EXPECT_EQ(grid->RebuildCount(), rebuilds + 1);
}

// A keystroke decides the filter and the search together: the grid is rebuilt once
// when what shows changes and not at all when it does not (the filter's whole set is
// never laid out in between), and after Clear the labels are the filter's again.
TEST_F(PluginPage, AKeystrokeRebuildsTheGridOnlyWhenWhatShowsChanges) {
  ManagerWindow& w = Open();
  ManagerTileGrid* grid = w.Plugins()->tileGrid;
  bed_.Click("Kiverno/Category1");  // "Free effects" off
  struct Step {
    const char* typed;  // null: Clear
    const char* shown;
    const char* labels;
    int32_t rebuilds;
  } steps[] = {
      {"a", "Quorra Harpo Vexa", "Effects|Instruments|Effects", 1},
      {"r", "Harpo", "Instruments", 1},
      {"p", "Harpo", "Instruments", 0},
      {nullptr, "Ostrix Delay Brimble Quorra Harpo Vexa", "Effects|Instruments|Effects", 1},
  };
  bed_.Click("Kiverno/Search");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed != nullptr ? step.typed : "Clear");
    const int32_t before = grid->RebuildCount();
    if (step.typed != nullptr)
      bed_.Type("Kiverno/Search", step.typed);
    else
      bed_.Click("Kiverno/Clear");
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(ShownLabels(), step.labels);
    EXPECT_EQ(grid->RebuildCount() - before, step.rebuilds);
  }
}

// The version-mode list from the database, the major version of each choice, the
// platform field's three readings, and the switcher as wide as its widest mode.
TEST_F(PluginPage, VersionModesMajorVersionsPlatformAndTheSwitchersWidth) {
  ManagerWindow& w = Open();
  ZVersionModes& modes = w.Modes();
  std::vector<std::string> list;
  for (const ZString& mode : modes.list) list.push_back(mode.ToUtf8());
  ASSERT_EQ(list, (std::vector<std::string>{"17.05.00", "18.01.00", "Latest", "Latest + beta"}));
  EXPECT_EQ(modes.selectedIndex, 3);  // nothing stored: "Latest + beta"
  const char* majors[] = {"17", "18", "18", "18"};
  int32_t widths[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    modes.selectedIndex = i;
    EXPECT_EQ(w.Plugins()->GetSelectedMajorVersion().ToUtf8(), majors[i]) << i;
    w.Plugins()->versionModeControl->UpdateValueText();
    int32_t height = 0;
    w.Plugins()->versionModeControl->GetContentSize(widths[i], height);
  }
  modes.selectedIndex = 3;
  // A run disables the operations and the version mode, its end enables them again.
  w.Formats().enableControls(false);
  EXPECT_FALSE(w.Plugins()->installChangeButton->IsEnabled());
  EXPECT_FALSE(w.Plugins()->versionModeControl->IsEnabled());
  w.Formats().enableControls(true);
  EXPECT_TRUE(w.Plugins()->repairButton->IsEnabled());
  EXPECT_TRUE(w.Plugins()->versionModeControl->IsEnabled());
  EXPECT_GT(widths[0], 0);
  EXPECT_EQ(widths[0], widths[3]);
  EXPECT_EQ(widths[1], widths[3]);

  struct Row {
    const char* name;
    bool arm;
    bool nativeArm;
    const char* kernel;
    bool installed;
    const char* field;
    const char* helpEnd;
  } rows[] = {
      {"x64", false, true, "18.01.00", true, "Linux x64", "kernel optimized for AVX2."},
      {"ARM, nothing installed, old kernel", true, true, "17.06.00", false, "Linux x64 (emulated)",
       " Native ARM64 plugins require version 18.00 or newer."},
      {"ARM, nothing installed, new kernel", true, true, "18.01.00", false, "Linux ARM64 (native)",
       "Pro Tools runs them emulated."},
      {"ARM without native packages", true, false, "18.01.00", false, "Linux x64 (emulated)",
       " Native ARM64 plugins are not available for download yet."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    w.Model().runningOnArm = row.arm;
    w.Model().nativeArmPackagesUsed = row.nativeArm;
    w.Model().currentPluginVersion = row.kernel;
    for (ZPluginRecord* record : w.Model().pluginRecords) record->installed = row.installed;
    w.Plugins()->UpdatePlatformText();
    EXPECT_EQ(ContentText(w.Plugins()->platformLabel), row.field);
    const std::string help = w.Plugins()->platformLabel->help.text.ToUtf8();
    ASSERT_GE(help.size(), strlen(row.helpEnd));
    if (row.arm) EXPECT_EQ(help.substr(help.size() - strlen(row.helpEnd)), row.helpEnd) << help;
    EXPECT_EQ(help.rfind("<name>Platform</name> shows which build", 0), 0u);
    if (std::string(row.field) == "Linux x64 (emulated)")
      EXPECT_NE(help.find("<p>The plugins are x64, they work in hosts for x64, which run emulated on this ARM64 "
                          "computer."),
                std::string::npos)
          << help;
    EXPECT_EQ(help.find("Windows"), std::string::npos) << help;
  }
}

// Enter on the switcher and a click on its value open the popup of all modes
// (grouped, a separator before the automatic column, the current row marked); a
// second opening replaces the first; a choice asks to change the mode.
TEST_F(PluginPage, TheSwitcherOpensThePopupAndAChoiceStartsTheChange) {
  ManagerWindow& w = Open();
  VersionModeSwitcher* control = w.Plugins()->versionModeControl;
  ASSERT_TRUE(bed_.Click("Kiverno/VersionMode"));
  VersionModePopup* first = w.Plugins()->versionModePopup;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Caption().ToUtf8(), "Select plugin version mode");
  std::string dump;
  Dump(first, 0, dump);
  EXPECT_NE(dump.find("Current rich{"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[4 3 255 \"Latest + beta\"] [4 -1 255 \" (automatic)\"]"), std::string::npos) << dump;
  const size_t manual = dump.find("Manual v17"), second = dump.find("Manual v18"), separator = dump.find("Separator"),
               automatic = dump.find("\"Automatic\"");
  ASSERT_NE(manual, std::string::npos) << dump;
  EXPECT_LT(manual, second);
  EXPECT_LT(second, separator);
  EXPECT_LT(separator, automatic);
  ASSERT_EQ(first->Choices().size(), 4u);
  EXPECT_TRUE(dynamic_cast<ZButton*>(first->Choices()[3])->state & ZButton::kMarked);
  EXPECT_FALSE(dynamic_cast<ZButton*>(first->Choices()[0])->state & ZButton::kMarked);
  for (ZControl* label : {bed_.Find("VersionModePopup/Group0/Label"), bed_.Find("VersionModePopup/Group2/Label")})
    ASSERT_NE(label, nullptr);

  // One list: each header right over its rows, a thin line across before "Automatic",
  // and the rows' texts starting at one left edge.
  const auto rectOf = [&](const char* path) {
    ZControl* c = bed_.Find(path);
    EXPECT_NE(c, nullptr) << path;
    if (c == nullptr) return ZRect();
    const ZPoint at = ZGuiTestBed::CenterOf(c), size = c->EffectiveSize();
    return ZRect{at.x - size.x / 2, at.y - size.y / 2, at.x - size.x / 2 + size.x - 1, at.y - size.y / 2 + size.y - 1};
  };
  const ZRect header = rectOf("VersionModePopup/Group0/Label"), firstRow = rectOf("VersionModePopup/17.05.00"),
              line = rectOf("VersionModePopup/Separator"), latest = rectOf("VersionModePopup/Latest"),
              beta = rectOf("VersionModePopup/Latest + beta");
  EXPECT_LE(firstRow.top - header.bottom, 8);
  EXPECT_LE(line.Height(), 12);
  EXPECT_GE(line.Width(), latest.Width());
  EXPECT_EQ(latest.left, beta.left);
  EXPECT_EQ(latest.Width(), beta.Width());
  {
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(first, shot);
    // The first column, from the left, where the row shows more than its background.
    const auto inkStart = [&](const ZRect& r) {
      const int32_t y0 = r.top + 4, y1 = r.bottom - 4, x0 = r.left + 6;
      const uint32_t ground = shot.PixelWord(x0, (y0 + y1) / 2);
      for (int32_t x = x0; x < r.right - 6; ++x)
        for (int32_t y = y0; y <= y1; ++y)
          if (shot.PixelWord(x, y) != ground) return x;
      return -1;
    };
    EXPECT_EQ(inkStart(latest), inkStart(beta));
    EXPECT_GT(inkStart(latest), 0);
  }

  questions_.answers = {0};  // "No": the mode stays
  ASSERT_TRUE(bed_.Click("VersionModePopup/17.05.00"));
  ASSERT_FALSE(questions_.asked.empty());
  EXPECT_EQ(questions_.asked.back().rfind("You are about to change the plugin version to 17.05.00.", 0), 0u)
      << questions_.asked.back();
  EXPECT_EQ(w.Modes().committedIndex, 3);
  EXPECT_TRUE(w.Plugins()->versionModePopup == nullptr || !w.Plugins()->versionModePopup->isOpen);

  // Enter on the focused switcher opens it again; a new opening replaces the open one.
  control->SetFocus();
  bed_.Inject({{zmsg::kKeyDown, "Kiverno/VersionMode", {}, 0, 13}, {zmsg::kKeyUp, "Kiverno/VersionMode", {}, 0, 13}});
  ASSERT_NE(w.Plugins()->versionModePopup, nullptr);
  EXPECT_TRUE(w.Plugins()->versionModePopup->isOpen);
  w.Plugins()->ShowVersionModeDialog();
  int32_t popups = 0;
  for (ZControl* window : bed_.windows->WindowList()) popups += window->Id() == ZString("VersionModePopup");
  EXPECT_EQ(popups, 1);
  questions_.answers = {1};
  bed_.RunFor(500);  // the input pause after the replaced popup went
  ASSERT_TRUE(bed_.Click("VersionModePopup/Latest"));
  EXPECT_EQ(questions_.asked.back().rfind("You are about to change the plugin version to Latest.", 0), 0u)
      << questions_.asked.back();
}

// Pictures come from the server once and stay: a non-image is deleted (and asked
// for again at the next start), a 404 leaves the others, a refused connection stops
// every later one, offline nothing is asked, and a name that is no plain file name
// writes nothing.
TEST_F(PluginPage, PicturesAreFetchedOnceAndOnlyWhatIsSafe) {
  ZBitmap image;
  image.SetSize(40, 20);
  image.Fill(ZColor(0xFF3060A0u));
  fs::create_directories(*files_ / "files/PluginPictures");
  {
    ZFileStream out(U(*files_ / "files/PluginPictures/Ostrix00.png"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    WritePngImage(image, out);
  }
  files_->Write("files/PluginPictures/Brimble00.png", "<html>moved</html>");
  auto asked = [] {
    std::vector<std::string> paths;
    for (const kvtest::HttpsServer::Request& r : server_->Requests())
      if (r.path.find("/PluginPictures/") != std::string::npos)
        paths.push_back(r.path.substr(r.path.rfind('/') + 1) + " " + std::to_string(r.status));
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  server_->ClearRequests();
  ManagerWindow* w = &Open();
  ASSERT_TRUE(PicturesTaken());
  EXPECT_EQ(asked(), (std::vector<std::string>{"Brimble00.png 200", "Harpo00.png 404", "Lumo00.png 404",
                                               "Oldie00.png 404", "Ostrix00.png 200", "Quorra00.png 404",
                                               "Vexa00.png 404", "Zeppa00.png 404"}));
  EXPECT_TRUE(fs::exists(bed_.folders.dir / "user/PluginPictures/Ostrix00.png"));
  EXPECT_FALSE(fs::exists(bed_.folders.dir / "user/PluginPictures/Brimble00.png"));
  auto* picture = dynamic_cast<ZContentControl*>(bed_.Find("Kiverno/Ostrix Delay/Picture"));
  ASSERT_NE(picture->GetContentRef()->Get(), nullptr);
  EXPECT_NE(picture->GetContentRef()->Get()->IconCallback(), nullptr);
  // Kept whole for double resolution, with its half for scales up to 1.
  const auto& forms = w->Plugins()->pluginTiles[0].pictureForms;
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(forms->full.Width(), 40);
  EXPECT_EQ(forms->full.PixelScale(), 2);
  EXPECT_EQ(forms->half.Width(), 20);
  EXPECT_EQ(forms->half.PixelScale(), 1);
  auto* none = dynamic_cast<ZContentControl*>(bed_.Find("Kiverno/Harpo/Picture"));
  EXPECT_TRUE(none->GetContentRef()->Get() == nullptr || !none->GetContentRef()->Get()->Has(ZContent::kIconSet));

  // The next start asks only for what it does not keep.
  window_.reset();
  server_->ClearRequests();
  w = &Open();
  ASSERT_TRUE(PicturesTaken());
  std::vector<std::string> again = asked();
  EXPECT_EQ(std::count(again.begin(), again.end(), "Ostrix00.png 200"), 0);
  EXPECT_EQ(std::count(again.begin(), again.end(), "Brimble00.png 200"), 1);

  ZBitmap fetched;
  server_->ClearRequests();
  for (const char* bad : {"../x", "a/b", "..", ""}) {
    w->Plugins()->FetchPluginPicture(ZString(bad), fetched);
    EXPECT_TRUE(fetched.IsEmpty()) << bad;
  }
  EXPECT_TRUE(asked().empty());
  EXPECT_FALSE(fs::exists(bed_.folders.dir / "user/x00.png"));
  EXPECT_NE(Log().find("The plugin name \"../x\" is no file name: no picture."), std::string::npos);

  // A refused connection: no picture is asked for after it, from any server.
  fs::remove_all(bed_.folders.dir / "user/PluginPictures");
  const ZString good = w->Model().serverAddress;
  w->Model().serverAddress = ZString("https://127.0.0.1:1");
  w->Plugins()->FetchPluginPicture(ZString("Ostrix"), fetched);
  EXPECT_TRUE(fetched.IsEmpty());
  w->Model().serverAddress = good;
  w->Plugins()->FetchPluginPicture(ZString("Ostrix"), fetched);
  EXPECT_TRUE(fetched.IsEmpty());
  EXPECT_TRUE(asked().empty());

  w->Model().picturesUnavailable = false;
  w->Model().offlineMode = true;
  w->Plugins()->FetchPluginPicture(ZString("Ostrix"), fetched);
  EXPECT_TRUE(asked().empty());
  w->Model().offlineMode = false;
  w->Plugins()->FetchPluginPicture(ZString("Ostrix"), fetched);
  EXPECT_EQ(asked(), std::vector<std::string>{"Ostrix00.png 200"});
  EXPECT_EQ(fetched.Width(), 40);
  EXPECT_EQ(fetched.PixelScale(), 2);
  fs::remove_all(*files_ / "files/PluginPictures");
}

// The window does not wait for its pictures: shown with every picture still to be
// fetched (half of them) or decoded, it takes input; the pictures come into their tiles
// on the ticks after. A close while they are being decoded drops them and keeps their
// files.
TEST_F(PluginPage, TheWindowTakesInputBeforeItsPicturesAreDecoded) {
  const char* const tiles[] = {"Ostrix Delay", "Brimble", "Quorra", "Zeppa", "Lumo", "Harpo", "Vexa", "Oldie"};
  const char* const names[] = {"Ostrix", "Brimble", "Quorra", "Zeppa", "Lumo", "Harpo", "Vexa", "Oldie"};
  // Large but allowed, and noise, so that each takes its time to decode.
  ZBitmap image(kMaxTilePictureSide, kMaxTilePictureSide / 2);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      noise = noise * 1664525u + 1013904223u;
      image.PixelWord(x, y) = 0xFF000000u | (noise >> 8);
    }
  fs::create_directories(bed_.folders.dir / "user/PluginPictures");
  {
    ZFileStream out(U(bed_.folders.dir / "noise.png"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    WritePngImage(image, out);
  }
  fs::create_directories(*files_ / "files/PluginPictures");
  for (size_t i = 0; i < std::size(names); ++i)
    fs::copy_file(bed_.folders.dir / "noise.png", i % 2 == 0 ? *files_ / ("files/PluginPictures/" + std::string(names[i]) + "00.png")
                                                              : bed_.folders.dir / ("user/PluginPictures/" + std::string(names[i]) + "00.png"));
  auto fetched = [] {
    size_t count = 0;
    for (const kvtest::HttpsServer::Request& r : server_->Requests())
      count += r.path.find("/PluginPictures/") != std::string::npos && r.status == 200 ? 1 : 0;
    return count;
  };
  server_->ClearRequests();
  auto pictureOf = [this](const char* tile) -> const ZBitmap* {
    for (const PluginsPage::PluginTile& t : window_->Plugins()->pluginTiles)
      if (t.tile->Id().ToUtf8() == tile) {
        const ZContent* content = t.picture->GetContentRef()->Get();
        EXPECT_EQ(content != nullptr && content->Has(ZContent::kIconSet), t.pictureForms != nullptr) << tile;
        return t.pictureForms != nullptr ? &t.pictureForms->full : nullptr;
      }
    ADD_FAILURE() << "no tile " << tile;
    return nullptr;
  };
  struct StartHeld {
    StartHeld() { TilePictureDecoder::startHeld = true; }
    ~StartHeld() { TilePictureDecoder::startHeld = false; }
  } held;

  ManagerWindow& w = Open();
  TilePictureDecoder& decoder = w.Plugins()->PictureDecoder();
  EXPECT_EQ(decoder.Outstanding(), 8);
  EXPECT_EQ(fetched(), 0u);
  EXPECT_TRUE(w.Frame()->IsShowing());
  for (const char* tile : tiles) EXPECT_EQ(pictureOf(tile), nullptr) << tile;
  ASSERT_TRUE(bed_.Click("Kiverno/Ostrix Delay/Caption"));
  EXPECT_EQ(Selected(), "Ostrix Delay");
  EXPECT_EQ(Count(), "1");
  EXPECT_EQ(decoder.Outstanding(), 8);

  decoder.Hold(false);
  ASSERT_TRUE(PicturesTaken());
  EXPECT_EQ(fetched(), 4u);
  for (const char* tile : tiles) {
    SCOPED_TRACE(tile);
    const ZBitmap* picture = pictureOf(tile);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), kMaxTilePictureSide);
    EXPECT_EQ(picture->PixelScale(), 2);
  }
  EXPECT_EQ(Selected(), "Ostrix Delay");

  // Closed with the decodes under way.
  window_.reset();
  Open().Plugins()->PictureDecoder().Hold(false);
  window_.reset();
  for (const char* name : names)
    EXPECT_TRUE(fs::exists(bed_.folders.dir / ("user/PluginPictures/" + std::string(name) + "00.png"))) << name;
  fs::remove_all(*files_ / "files/PluginPictures");
}

// The plug-ins' state items give the tiles their look and state line (installed,
// installing, and installed but to be removed, which is not selected); plug-ins the
// state file does not know yet are noted as new, betas marked.
TEST_F(PluginPage, TheStateItemsDriveTheTilesAndUnknownPluginsAreNew) {
  bed_.folders.dir.Write("user/SettingsPlugins.xml",
                         "<KivernoPluginsSettings><item name=\"Ostrix\" Installed=\"1\"/>"
                         "<item name=\"Harpo\" Install=\"1\"/><item name=\"Vexa\" Installed=\"1\" Uninstall=\"1\"/>"
                         "</KivernoPluginsSettings>");
  // The plug-ins the state file does not know are new: the start-up's notice names
  // them, read while it is open, and "Later" closes it.
  RegisterDialogToolkit();
  bed_.Script({ZScriptStep::Press("Later")});
  std::string notice;
  auto step = bed_.backend->onIdle;
  bed_.backend->onIdle = [&, step] {
    for (ZControl* c : bed_.windows->WindowList())
      if (c->isOpen && c->Id().ToUtf8() == "help" && notice.empty()) {
        std::vector<ZControl*> todo{c};
        while (!todo.empty() && notice.empty()) {
          ZControl* at = todo.back();
          todo.pop_back();
          if (auto* text = dynamic_cast<ZStatic*>(at))
            if (const ZContent* content = text->GetContentRef()->Get())
              if (const ZRichText* document = RichTextOf(*content)) notice = DumpRichText(*document);
          for (ZControl* child : at->Children()) todo.push_back(child);
        }
      }
    if (step) step();
  };
  ManagerWindow& w = Open();
  bed_.backend->onIdle = step;
  EXPECT_FALSE(bed_.scriptFailed);
  size_t at = notice.find("New plugins have been released");
  EXPECT_NE(at, std::string::npos) << notice;
  for (const char* name : {"Brimble (beta)", "Quorra", "Zeppa", "Lumo", "Oldie"}) {
    at = notice.find(name, at);
    EXPECT_NE(at, std::string::npos) << name << " in " << notice;
  }
  EXPECT_TRUE(w.Plugins()->newPluginNames.empty());  // reported once
  EXPECT_EQ(Selected(), "Ostrix Delay Harpo");
  EXPECT_EQ(Count(), "2");
  struct Row {
    const char* tile;
    const char* state;
  } rows[] = {{"Ostrix Delay", "         Installed"}, {"Harpo", "         Installing"},
              {"Vexa", "         Installed"},       {"Lumo", "        "}};
  for (const Row& row : rows) EXPECT_EQ(ContentText(bed_.Find(std::string("Kiverno/") + row.tile + "/State")), row.state);
  // Each record has its state item, written back with its flags.
  const std::string saved = kv::packages_internal::XmlOf(w.Model().pluginSettings);
  EXPECT_NE(saved.find("name=\"Quorra\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("Uninstall=\"1\""), std::string::npos) << saved;
}

// The fixture's page as a reviewed dump of its control tree (KV_UPDATE_GOLDEN=1
// rewrites it): the hidden and repeated categories, the column counts held to 1,
// the postfix tags, the unreleased plug-in left out, the two bundle buttons.
TEST_F(PluginPage, TheFixturesPageMatchesItsReviewedDump) {
  ManagerWindow& w = Open();
  std::string dump;
  Dump(w.Pages()->pluginPage, 0, dump);
  const std::string path = std::string(KV_SOURCE_DIR) + "/tests/golden/manager/plugin_page.txt";
  if (const char* u = std::getenv("KV_UPDATE_GOLDEN"); u && *u == '1') {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << dump;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dump, golden);
  EXPECT_EQ(w.Plugins()->newPluginNames.size(), 0u);  // a first start reports nothing
  ZBitmap shot;
  bed_.ws->GetWindowScreenshot(w.Frame(), shot);
  if (const char* keep = std::getenv("KV_KEEP_SHOT")) {
    ZFileStream out(ZString::FromUtf8(keep), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    WritePngImage(shot, out);
  }
}

}  // namespace

namespace {

// What the window costs while nothing changes, and during a transfer: the window
// presents only what changed, and a transfer repaints the whole window every third
// tick of its 100 ms timer besides the status line's changes.
TEST_F(PluginPage, AnIdleWindowPresentsNothingAndATransferRepaintsItEveryThirdTick) {
  ManagerWindow& w = Open({987, 545});
  EXPECT_FALSE(w.Strip().statusText->flags.upperCase) << "the status names paths as they are";
  const ZBackendWindow h = bed_.H(w.Frame());
  bed_.RunFor(1000);
  int32_t before = bed_.backend->PresentCount(h);
  bed_.RunFor(10000);
  EXPECT_EQ(bed_.backend->PresentCount(h), before) << "presents of an idle window in 10 s";

  // A transfer: the whole window every third tick, and the status line when its text
  // changes.
  ZPackageEngine& engine = w.Engine();
  {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.statusText = ZString("Downloading Ostrix");
    engine.transfer.fraction = 0.25;
  }
  engine.transferRunning = true;
  bed_.RunFor(350);
  auto ticksWithPresents = [&](int32_t ticks) {
    int32_t painted = 0;
    for (int32_t tick = 0; tick < ticks; ++tick) {
      {
        // Data keep coming: no stall message.
        ZLockGuard hold(engine.transfer.lock);
        engine.transfer.bytesReceived += 4096;
      }
      const int32_t presents = bed_.backend->PresentCount(h);
      bed_.RunFor(100);
      if (bed_.backend->PresentCount(h) > presents) ++painted;
    }
    return painted;
  };
  before = bed_.backend->PresentCount(h);
  EXPECT_EQ(ticksWithPresents(30), 10) << "ticks of 30 with a repaint";
  EXPECT_EQ(bed_.backend->PresentCount(h) - before, 10);
  // A new text shows at the next tick, between the whole window's repaints.
  for (int32_t i = 0; i < 3 && ticksWithPresents(1) == 0; ++i) {
  }
  {
    ZLockGuard hold(engine.transfer.lock);
    engine.transfer.statusText = ZString("Downloading Ostrix 2");
  }
  EXPECT_EQ(ticksWithPresents(1), 1);
  EXPECT_EQ(PluginPage::ContentText(w.Strip().statusText), "Downloading Ostrix 2");
  engine.transferRunning = false;
}

}  // namespace

namespace {

// Every tile's parts keep their places through a version-mode choice, answered either
// way: the page's relayout after the choice passes over the tiles that stay as they
// were, so the sizes it took from their captions were never given back (blank names).
TEST_F(PluginPage, TileNamesStayAfterAVersionModeChoice) {
  for (const int32_t answer : {0, 1}) {
    SCOPED_TRACE(answer ? "Yes" : "No");
    // At the size it opens at.
    ManagerWindow& w = Open({0, 0});
    bed_.RunFor(500);
    auto sizes = [&] {
      std::string out;
      for (const PluginsPage::PluginTile& t : w.Plugins()->pluginTiles)
        for (ZControl* part : t.tile->Children())
          out += t.tile->Id().ToUtf8() + "/" + part->Id().ToUtf8() + " " + std::to_string(part->placement.size.x) +
                 "x" + std::to_string(part->placement.size.y) + "\n";
      return out;
    };
    const std::string before = sizes();
    ASSERT_NE(before.find("Brimble/Caption 304x23"), std::string::npos) << before;
    ASSERT_TRUE(bed_.Click("Kiverno/VersionMode"));
    questions_.answers = {answer};
    ASSERT_TRUE(bed_.Click("VersionModePopup/18.01.00"));
    bed_.RunFor(500);
    EXPECT_EQ(sizes(), before);
    window_.reset();
  }
}

}  // namespace

namespace {

// Scrolled down the list, a new search shows its results from the top.
TEST_F(PluginPage, ANewSearchShowsItsResultsFromTheTop) {
  ManagerWindow& w = Open({1280, 1});
  ZScrollBar* bar = w.Plugins()->tileGrid->VerticalBar();
  ASSERT_NE(bar, nullptr);
  for (const char* typed : {"o", "a"}) {
    SCOPED_TRACE(typed);
    bed_.Click("Kiverno/Clear");
    bed_.DrainPending();
    bar->GoToEnd(true);
    bed_.DrainPending();
    ASSERT_GT(bar->Position(), 0) << "the list does not scroll";
    Search(typed);
    bed_.DrainPending();
    EXPECT_EQ(bar->Position(), 0);
  }
}

}  // namespace

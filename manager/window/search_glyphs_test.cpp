// The plug-in page's search with names in letters the interface's font lacks (CJK,
// an emoji) and with accents: the search finds them, and the field and the tiles
// draw them from the faces that have them (a reviewed picture; KV_UPDATE_GOLDEN=1
// rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/lists/dialog_toolkit.h"
#include "gui/window/control_testing.h"
#include "io/http.h"
#include "manager/actions/tile_grid.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugins_page.h"
#include "manager/window/window_testing.h"
#include "platform/font_folders.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// Two CJK characters of three UTF-8 bytes each, U+4E1C and U+4EAC; the font check in the test asks
// for the first of them.
const char kTokyo[] = "\xE4\xB8\x9C\xE4\xBA\xAC";  // 东京
// One character of four UTF-8 bytes, U+1F39B, above U+FFFF, so it also tries text code that must
// handle more than 16 bits per character.
const char kKnobs[] = "\xF0\x9F\x8E\x9B";          // 🎛

class SearchGlyphs : public ::testing::Test {
 protected:
  // The server and its catalogue are built once and shared by the suite's tests, which just read
  // them; the window and its run are made anew per test.
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    server_ = new kvtest::HttpsServer(*files_ / "files");
    ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\n", *files_ / "files", server_->BaseUrl()));
    // The catalogue lists Ostrix alone, so the definition is replaced to add the two other names
    // and an accented display name. The escape \x96 ends before "strix" because s is no hex digit;
    // a letter from a to f there would be taken into it.
    kvtest::ReplaceDefinitionCategories(*files_ / "files", std::string("<category name=\"Effects\" columns=\"4\">"
                                                                       "<item name=\"Ostrix\" namevisual=\"\xC3\x96strix\"/>"
                                                                       "<item name=\"") +
                                                               kTokyo + " Reverb\"/><item name=\"" + kKnobs +
                                                               " Knobs\"/></category>");
  }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  SearchGlyphs() { kvtest::PrepareWindowRun(run_, bed_.folders.dir, kvtest::ServerSettings(*server_)); }
  // The window goes first because it works on run_, whose log must stay open until the window is
  // gone.
  ~SearchGlyphs() override {
    window_.reset();
    run_.log.Close();
  }

  ManagerWindow& Open(ZPoint size = {1000, 600}) {
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    kvtest::ShowFrame(bed_, *window_, &style_, size);
    return *window_;
  }
  // The ids of the showing tiles in plug-in index order, joined by a space, so one comparison
  // checks both what is found and that nothing else is; empty when no tile shows.
  std::string Shown() {
    std::string names;
    for (const PluginsPage::PluginTile& t : window_->Plugins()->pluginTiles)
      if (t.tile->IsShowing()) names += (names.empty() ? "" : " ") + t.tile->Id().ToUtf8();
    return names;
  }
  // Clear comes first, otherwise the text would be added to that of the search before; the click
  // then puts the field in place to be typed into.
  void Search(const std::string& text) {
    bed_.Click("Kiverno/Clear");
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
  // Declared after questions_, so it is destroyed before it and the slot is not left pointing at a
  // dead object.
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
};
kvtest::TempDir* SearchGlyphs::files_ = nullptr;
kvtest::HttpsServer* SearchGlyphs::server_ = nullptr;

TEST_F(SearchGlyphs, NamesInOtherScriptsAreFoundAndDrawn) {
  for (const uint32_t code : {0x4E1Cu, 0x1F39Bu})
    if (kvplatform::FallbackFontFor("DejaVu Sans", code, false, false).file.empty()) {
      // On CI a missing font is a failure, so the test cannot drop out there unnoticed; elsewhere
      // it is a skip.
      if (std::getenv("CI")) FAIL() << "no installed face has U+" << std::hex << code;
      GTEST_SKIP() << "no installed face has U+" << std::hex << code
                   << " (setup.sh installs fonts-noto-cjk and fonts-symbola)";
    }
  ManagerWindow& w = Open();
  struct Row {
    std::string typed, shown;
  } rows[] = {
      {kTokyo, std::string(kTokyo) + " Reverb"},
      {kKnobs, std::string(kKnobs) + " Knobs"},
      {"\xC3\xB6strix", "\xC3\x96strix"},  // östrix finds Ostrix, shown as Östrix
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    Search(row.typed);
    EXPECT_EQ(Shown(), row.shown);
  }
  Search(std::string(kTokyo) + " " + kKnobs);  // no name holds both
  EXPECT_EQ(Shown(), "");
  // The field and the tile draw what they hold.
  for (const char* name : {"Tokyo", "Knobs"}) {
    // The picture's name picks the row by its first letter: "Tokyo" takes row 0, "Knobs" row 1.
    // The name keeps the golden file's path in plain ASCII.
    const Row& row = rows[name[0] == 'T' ? 0 : 1];
    Search(row.typed);
    bed_.RunFor(100);
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(w.Frame(), shot);
    ASSERT_FALSE(shot.IsEmpty());
    ExpectGoldenPng(shot, std::string("manager/search_glyphs_") + name);
  }
}

}  // namespace

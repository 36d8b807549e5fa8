// The "?" buttons of the main window's caption and of its pages' panels, clicked by
// injected input on the headless backend in the program's own style: each opens the
// help window with the help of what it stands for, never "Sorry, no help ...".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "gui/dialogs/control_help.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/help_window.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control_help.h"
#include "io/http.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugins_page.h"
#include "manager/window/window_testing.h"
#include "platform/cpu.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Ends in a slash because a page's path is appended to it directly. The settings prefix below goes
// between this and a panel's name, so "PluginSettingsPanel" is looked up as kTabs, then kSettings,
// then the name.
const char kTabs[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/";
const char kSettings[] = "Settings/SettingsScroller/ScrollerContainer/";

// The catalogue server is shared by the suite, while each test gets its own bed, style and window.
// A click's result comes back by two ways: the page's text through the global watcher into pages_,
// the window's title through the idle hook that Click installs.
class HelpButtons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kvtest::ServeDemoCatalogue(files_, server_); }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }

  HelpButtons() {
    RegisterControlHelp();
    // The watcher is global and captures this fixture, so the destructor has to clear it; a call
    // after that would reach a destroyed pages_.
    g_helpPageWatcher = [this](const ZString& page, bool) { pages_.push_back(page.ToUtf8()); };
    kvtest::LoadProgramStyle(*style_);
    kvtest::PrepareWindowRun(run_, bed_.folders.dir.str(), kvtest::ServerSettings(*server_));
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    frame_ = kvtest::ShowFrame(bed_, *window_, style_.get(), {1280, 860});
  }
  ~HelpButtons() override {
    g_helpPageWatcher = nullptr;
    g_controlHelpSlot.Set(nullptr);
    g_documentationWriterSlot.Set(nullptr);
    // Walks a copy, so the loop does not depend on the window list staying unchanged while styles
    // are taken away. The styles go first, then the window, and only then is the log of the run
    // context it was given closed.
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    run_.log.Close();
  }

  // The "?" of the caption of the control at the path (the window's own for "").
  ZControl* HelpButtonOf(const std::string& path) {
    ZControl* owner = path.empty() ? frame_ : bed_.Find(kTabs + path);
    if (owner == nullptr) return nullptr;
    // Only direct children are tried, so the caption of a panel nested deeper is not taken for the
    // owner's. The first "CaptionPanel" decides: without a "Help" inside it the result is null,
    // which Click reports as a failure.
    for (ZControl* c : owner->Children())
      if (c->Id() == ZString("CaptionPanel")) return c->FindControlById(ZString("Help"));
    return nullptr;
  }
  // Clicks it on its page; the page the help window showed, and its title.
  std::string Click(int32_t page, const std::string& path, std::string& title) {
    // The page is selected and laid out before the button is looked for, since a button on a page
    // that is not showing fails the visibility check below.
    window_->SelectPage(page);
    frame_->RelayoutWindow();
    bed_.DrainPending();
    ZControl* button = HelpButtonOf(path);
    if (button == nullptr || !button->IsVisibleInTree(true)) {
      ADD_FAILURE() << "no \"?\" shows on " << (path.empty() ? "the window" : path);
      return std::string();
    }
    // Emptied right before the click, so that the count checked at the end covers this click
    // alone.
    pages_.clear();
    title.clear();
    // Script installs the idle hook that the next lines wrap, so it has to come first. Both must
    // be in place before ClickAt, because the help window is read and closed while that call runs.
    bed_.Script({ZScriptStep::Press("Close")});
    auto scripted = bed_.backend->onIdle;
    bed_.backend->onIdle = [&, scripted] {
      // The title is read before the scripted step runs, as that step may press Close and leave no
      // help window to ask.
      if (ZControl* help = bed_.Find("help")) title = help->Caption().ToUtf8();
      scripted();
    };
    // A window closed just before holds input back for a moment.
    bed_.clock.Advance(1000);
    bed_.ClickAt(button);
    // The hook holds references to this call's locals and to the caller's title, so it must not
    // outlive the call.
    bed_.backend->onIdle = nullptr;
    EXPECT_FALSE(bed_.scriptFailed);
    // No page, or more than one, gives an empty string. That has no "Sorry" in it, but it fails
    // the caller's search for the expected texts.
    return pages_.size() == 1 ? pages_[0] : std::string();
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  // The order of the members matters: the fonts take a folder from the bed, and the override below
  // takes the address of questions_, so each must be declared after what it uses.
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZDialogControlsScope dialogs_;
  std::unique_ptr<ZTexturedStyle> style_ = std::make_unique<ZTexturedStyle>();
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
  ZControl* frame_ = nullptr;
  std::vector<std::string> pages_;
};
kvtest::TempDir* HelpButtons::files_ = nullptr;
kvtest::HttpsServer* HelpButtons::server_ = nullptr;

TEST_F(HelpButtons, EachQuestionMarkShowsTheHelpOfWhatItStandsFor) {
  struct Case {
    int32_t page;
    std::string panel;  // "" for the window's caption
    // Pieces that must each occur somewhere in the page, tags included; their order is not
    // checked.
    std::vector<std::string> shows;
  };
  const std::string settings = kSettings;
  const Case cases[] = {
      {0,
       "",
       {"<name>Download & Install</name> downloads and installs the Vantrosk plugins",
        "<reference>Settings</reference> tab."}},
      {0,
       "Plugin installation/PluginBundlesPanel",
       {"<name>Selected plugin count</name>", "<name>Select all</name>", "<name>Select none</name>",
        "<name>Plugin version number</name>",
        "<name>Platform</name>", "<name>Kiverno version number</name>",
        "<name>Version mode</name> selects which version"}},
      {2,
       settings + "PluginSettingsPanel",
       {"<name>VST plugins directory (64bit)</name>", "<name>VST3 plugins directory</name>",
        "<name>CLAP plugins directory</name>", "<name>VST</name> installs", "<name>AAX</name> installs",
        "<name>CLAP</name> installs", "<name>Install Quenvar factory instruments</name>",
        "<name>Auto plugin updates</name>", "<name>Auto installer updates</name>", "<name>Auto clear packages</name>",
        "<name>GPU acceleration</name>", "<name>Clear plugin packages</name>", "<name>Clear addon packages</name>"}},
      {2,
       settings + "AddonSettingsPanel",
       {"<name>Download to</name>", "<name>Rabbeck factory path</name>", "<name>Quenvar sample path</name>"}},
      {2,
       settings + "PluginOfflinePanel",
       {"<name>Download offline installation data to</name>", "<name>Download offline installation data</name> button",
        "<name>Load offline installation data</name>", "<name>PC installer</name>", "<name>macOS installer</name>",
        "<name>Addons</name> button"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel.empty() ? std::string("the window") : c.panel);
    std::string title;
    const std::string page = Click(c.page, c.panel, title);
    EXPECT_EQ(title, "Help");
    EXPECT_EQ(page.find("Sorry"), std::string::npos) << page;
    for (const std::string& text : c.shows) EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }
}

// The standard VST3 and CLAP folders in the settings' help show as they are where the
// rest of the help takes the style's capitals.
TEST_F(HelpButtons, TheFoldersInTheSettingsHelpShowAsTheyAre) {
  std::string title;
  const std::string page = Click(2, std::string(kSettings) + "PluginSettingsPanel", title);
  // The same page in two forms: typed has the marks removed and keeps its letters, shown is what
  // the label's capitals make of it. Folders are cut out of the first and looked for in the
  // second.
  const std::string typed = WithoutLabelMarks(ZString::FromUtf8(page)).ToUtf8();
  const std::string shown = ZFont::LabelCase(ZString::FromUtf8(page)).ToUtf8();
  const std::string lead = "keep the default one, ";
  int32_t folders = 0;
  for (size_t at = typed.find(lead); at != std::string::npos; at = typed.find(lead, at + 1)) {
    const size_t start = at + lead.size();
    // The folder is what stands between the lead and ", unless". For a folder /usr/lib/vst3, the
    // shown text must hold "KEEP THE DEFAULT ONE, /usr/lib/vst3, UNLESS".
    const std::string folder = typed.substr(start, typed.find(", unless", start) - start);
    SCOPED_TRACE(folder);
    // A folder without small letters would read the same in capitals, so finding it unchanged
    // would prove nothing.
    ASSERT_NE(folder.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << "a case that shows nothing";
    EXPECT_NE(shown.find("KEEP THE DEFAULT ONE, " + folder + ", UNLESS"), std::string::npos) << shown;
    ++folders;
  }
  // One for VST3 and one for CLAP. Without this count the test would pass if the lead were never
  // found and the loop never ran.
  EXPECT_EQ(folders, 2) << typed;
}

}  // namespace

namespace {

// What the help says of the formats' hosts and of the kernel holds for the demo
// catalogue on this machine.
TEST_F(HelpButtons, TheFormatsAndThePlatformSayWhatHoldsHere) {
  for (const char* format : {"VST", "VST3", "CLAP"}) {
    ZControl* box = bed_.Find(std::string("Kiverno/") + format);
    ASSERT_NE(box, nullptr) << format;
    // The space after the format's name keeps the lead for "VST" from matching the sentence about
    // "VST3".
    const std::string help = box->help.text.ToUtf8(), lead = std::string(format) + " is supported by: ";
    const size_t at = help.find(lead);
    ASSERT_NE(at, std::string::npos) << help;
    // A tag directly after the lead means that the list of hosts is empty.
    EXPECT_NE(help.compare(at + lead.size(), 1, "<"), 0) << "no hosts named: " << help;
  }
  window_->Plugins()->UpdatePlatformText();
  ZControl* platform = bed_.Find("Kiverno/Platform");
  ASSERT_NE(platform, nullptr);
  const std::string help = platform->help.text.ToUtf8();
  // The expected sentence follows the processor the test runs on: level 8 or above expects the
  // AVX2 kernel, level 7 the basic one.
  const bool avx2 = kvplatform::DetectInstructionSetLevel() >= 8;
  EXPECT_NE(help.find(avx2 ? "the kernel optimized for AVX2." : "the basic kernel, as this processor has no AVX2."),
            std::string::npos)
      << help;
}

}  // namespace

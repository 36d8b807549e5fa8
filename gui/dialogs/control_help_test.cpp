// F1 help: the page composed for the control under the mouse, and what the help
// window's buttons lead to, through injected keys on the headless backend.
#include "gui/dialogs/control_help.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/help_window.h"
#include "gui/window/control_help.h"
#include "tests/support/gui_test_bed.h"

namespace {

namespace fs = std::filesystem;
ZString U(const char* s) { return ZString::FromUtf8(s); }

// The markup is spelled out again because the constants in control_help.cpp are private to that
// file. Pages are compared as whole strings, so the two copies have to match to the character.
const std::string kPrologue =
    "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset><tagset "
    "name=\"shortcutnop\"><cgreen></tagset><tagset name=\"control\"><cgreen></tagset><tagset "
    "name=\"value\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset><tagset "
    "name=\"symbol\"><cgreen></tagset><tagset name=\"example\"><i></tagset><tagset "
    "name=\"range\"><cgreen></tagset><tagset name=\"module\"><b><cred></tagset>";
const std::string kHint =
    "<p/><p><i><cgreen>Move mouse cursor on a control and press F1 to get detailed info about it. If the F1 key is "
    "captured by another application, try using Ctrl+F1 or Ctrl+H.</cgreen></i>";
const std::string kMeaning = "<center invert=1 singleline=1><l2>Control meaning</l2></center><left>";
const std::string kUsage = "<center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>";

// Supplies a usage section. The base class goes first, so a text given with SetHelp stays in the
// node and the page gets both sections, as "both" shows below.
struct UsageControl : ZControl {
  using ZControl::ZControl;
  void GetHelpText(ZDataItem& node) override {
    ZControl::GetHelpText(node);
    node.SetAttribute(ZHashedKey("control"), ZVariant(U("Use it.")));
    node.AddSubItem(U("controlitem"))->Value() = ZVariant(U("Click"));
    node.AddSubItem(U("controlitem"))->Value() = ZVariant(U("Drag"));
  }
};

// A window whose tour step the test chooses; -1, the default, stands for no tour. It counts the
// tours started instead of running one.
struct TourWindow : ZRecordingWindow {
  using ZRecordingWindow::ZRecordingWindow;
  int32_t step = -1;
  int32_t tours = 0;
  int32_t GetTourStep() override { return step; }
  void StartTour() override { ++tours; }
};

struct F1Help : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  TourWindow* win = nullptr;
  std::vector<std::pair<std::string, bool>> pages;
  // The slots have to be filled before a key is injected, since F1 finds the help through them.
  F1Help() {
    RegisterControlHelp();
    g_helpPageWatcher = [this](const ZString& p, bool tour) { pages.emplace_back(p.ToUtf8(), tour); };
    win = bed.NewWindow<TourWindow>("win", {100, 100}, {400, 300});
    win->SetStyle(&style);
    new ZStackingTestLayout(win);
  }
  // The watcher and the slots are global. The watcher holds this fixture's address, so it must not
  // outlive the test.
  ~F1Help() override {
    g_helpPageWatcher = nullptr;
    g_controlHelpSlot.Set(nullptr);
    g_documentationWriterSlot.Set(nullptr);
  }
  // Adds the control to its parent's first layout, if there is one; that is why a group gets its
  // layout before its children are made. With no help text given, SetHelp isn't called at all.
  template <class T = ZControl>
  T* Child(ZControl* parent, const char* id, const char* help = "") {
    auto* c = new T(parent, U(id));
    c->minClientSize = {60, 20};
    if (*help) c->SetHelp(U(help));
    if (!parent->Layouts().empty()) parent->Layouts().front()->AddControl(c);
    return c;
  }
  void Show() {
    win->modeless = true;
    win->Show();
    win->RelayoutWindow();
    bed.DrainPending();
  }
  // F1 with the mouse over the control; the script answers the help window.
  void F1(const char* path, std::vector<ZScriptStep> answer = {ZScriptStep::Press("Close")}) {
    // The script comes first because the help window's loop runs inside Inject. The mouse move
    // before the key puts the mouse over the control, as F1 asks for help on what lies beneath it.
    bed.Script(std::move(answer));
    bed.Inject({{zmsg::kMouseMove, path}, {zmsg::kKeyDown, path, {}, 0, zkey::kF1}});
  }
};

TEST_F(F1Help, PagesComposedFromTheControlAndItsAncestors) {
  Child(win, "info", "<name>Gain</name> sets the level.");
  Child<UsageControl>(win, "usage");
  Child<UsageControl>(win, "both", "Both texts.");
  ZControl* group = Child(win, "group", "The panel.");
  group->help.collectsHelp = true;
  new ZStackingTestLayout(group);
  // useParentHelp sends the walk from a or b on to the group, whose "The panel." becomes the
  // page's main text. The children's own words come back through the group's collected help.
  for (const char* id : {"a", "b"}) Child(group, id, "Same words.")->help.useParentHelp = true;
  Show();
  const std::string usage = kUsage + "Use it.<li>Click</li><li>Drag</li></td></tr>";
  const std::pair<const char*, std::string> cases[] = {
      {"win/info", kPrologue + "<p><s/><name>Gain</name> sets the level."},
      {"win/usage", kPrologue + usage},
      {"win/both", kPrologue + kMeaning + "<p><s/>Both texts.<p/>" + usage},
      // Two children of the group offer one text: it is gathered once.
      {"win/group/a", kPrologue + "<p><s/>The panel.<p><s/><left>Same words." + kHint},
  };
  for (const auto& [path, page] : cases) {
    // pages keeps growing over the whole test, so it is emptied for each path to make the count of
    // one meaningful.
    pages.clear();
    F1(path);
    ASSERT_EQ(pages.size(), 1u) << path;
    EXPECT_EQ(pages[0].first, page) << path;
    EXPECT_FALSE(bed.scriptFailed) << path;
  }
}

// A help group's attached values that carry help come first, in slot order; an
// unmarked or empty one adds nothing.
TEST_F(F1Help, AttachedValuesWithHelpJoinTheGroupHelp) {
  ZControl* group = Child(win, "group", "The panel.");
  group->help.collectsHelp = true;
  new ZStackingTestLayout(group);
  Child(group, "a", "Child words.")->help.useParentHelp = true;
  // Only the first value is both marked and non-empty. The other two each miss one of the
  // conditions for joining the page.
  const struct {
    int32_t key;
    const char* help;
    bool marked;
  } values[] = {{ZFourCharCode("VAL1"), "Value help.", true},
                {ZFourCharCode("VAL2"), "Unmarked.", false},
                {ZFourCharCode("VAL3"), "", true}};
  for (const auto& v : values) {
    ZPropertyHandle h = ZPropertyHandle::Number(1);
    group->cacheSlots.Insert(v.key, h);
    // The slot is looked up after the insert, because help and its mark are fields of the slot and
    // not part of the handle that is stored.
    ZHashSet::Slot* slot = group->cacheSlots.Find(v.key);
    slot->help = U(v.help);
    slot->hasHelp = v.marked;
  }
  Show();
  F1("win/group/a");
  ASSERT_EQ(pages.size(), 1u);
  // The value's text comes before the child's, and neither "Unmarked." nor a blank paragraph for
  // the empty third value appears.
  EXPECT_EQ(pages[0].first,
            kPrologue + "<p><s/>The panel.<p><s/><left>Value help.<p><s/><left>Child words." + kHint);
  // A freed slot forgets its help.
  ZHashSet::Slot* slot = group->cacheSlots.Find(ZFourCharCode("VAL1"));
  // Freeing clears both the text and the mark, so the next value to use the slot can't show the
  // old help.
  slot->Free();
  EXPECT_FALSE(slot->hasHelp);
  EXPECT_TRUE(slot->help.IsEmpty());
}

TEST_F(F1Help, AControlWithoutHelpIsSilentUnlessAReportIsAsked) {
  ZControl* bare = Child(win, "bare");
  Show();
  bed.Script({}, 20);
  bed.Inject({{zmsg::kMouseMove, "win/bare"}, {zmsg::kKeyDown, "win/bare", {}, 0, zkey::kF1}});
  // An empty page makes ShowControlHelp return before it tells the watcher, so neither a page nor
  // a help window may turn up.
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(bed.Find("help"), nullptr);

  bed.Script({ZScriptStep::Press("Close")});
  // Called directly because the F1 path passes false; only with true does the apology appear, and
  // without the prologue.
  ShowControlHelp(bare, true);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].first, "Sorry, no help is defined for this control.");
  EXPECT_FALSE(bed.scriptFailed);
}

TEST_F(F1Help, TheTourIsOfferedOnlyWithAStep) {
  Child(win, "k", "Knob.");
  Show();
  // Step 0 already counts as a tour; only a negative step means there is none.
  for (int32_t step : {-1, 0, 2}) {
    win->step = step;
    bool tourButton = false;
    bed.Script({step >= 0 ? ZScriptStep::Press("Interactive tour") : ZScriptStep::Press("Close")});
    // The script's own idle hook is kept and called from a wrapper. The wrapper looks for the Tour
    // button first, because the script may press a button that closes the help window.
    auto scripted = bed.backend->onIdle;
    bed.backend->onIdle = [&, scripted] {
      tourButton = tourButton || bed.Find("help/Tour");
      scripted();
    };
    bed.Inject({{zmsg::kMouseMove, "win/k"}, {zmsg::kKeyDown, "win/k", {}, 0, zkey::kF1}});
    EXPECT_EQ(tourButton, step >= 0) << step;
    EXPECT_FALSE(bed.scriptFailed) << step;
  }
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_FALSE(pages[0].second);
  EXPECT_TRUE(pages[1].second);
  // The tour button was pressed for steps 0 and 2, and each press must have reached StartTour.
  EXPECT_EQ(win->tours, 2);
}

TEST_F(F1Help, DisplayInWebBrowserWritesThePageAndOpensIt) {
  Child(win, "k", "<name>Knob</name> turns.");
  Show();
  const fs::path root = bed.folders.dir.path();
  fs::create_directories(root / "bin");
  const fs::path opened = root / "opened.txt";
  std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = getenv("PATH");
  // Placed before the old path, so this xdg-open is found first while other programs can still be
  // found.
  setenv("PATH", ((root / "bin").string() + ":" + oldPath).c_str(), 1);
  F1("win/k", {ZScriptStep::Press("Display in web browser")});
  // The opener is a process of its own and may finish after F1 returns, so the test waits until
  // the file exists and isn't empty.
  EXPECT_TRUE(bed.PumpUntil([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }, 5000));
  // Restored ahead of the ASSERT below, which would leave the test early and let the changed path
  // reach later tests.
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(bed.scriptFailed);
  std::ifstream in(opened);
  std::string page;
  std::getline(in, page);
  // The first line of opened.txt is the path handed to the opener, and it must name a page that
  // was really written.
  ASSERT_TRUE(fs::exists(page)) << page;
  std::stringstream html;
  html << std::ifstream(page).rdbuf();
  // In the HTML the help text's name tag has become a span of class "name", so the page was
  // converted and not copied as markup.
  EXPECT_NE(html.str().find("<span class=\"name\">Knob</span> turns."), std::string::npos) << html.str();
}

}  // namespace

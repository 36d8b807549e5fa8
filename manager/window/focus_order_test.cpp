// The keyboard focus in the main window, by injected keys on the headless backend in
// the program's own style: on each page Tab walks the controls in the order the page
// reads (the window's first control, the page's controls, Close, the title bar's
// buttons, round again),
// Shift+Tab walks it back, every stop shows that it holds the focus, and Enter on a
// focused button or check box does what a click does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/tab_set.h"
#include "gui/controls/value_controls.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/dialogs/window_questions.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/list_box.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/tour.h"
#include "gui/styles/caption_buttons.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/styles/textured_style.h"
#include "io/http.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_tour.h"
#include "manager/window/manager_window.h"
#include "manager/window/window_testing.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/temp_dir.h"

namespace {

// Each pair a row on grey, the unfocused look on the left, the focused on the right.
ZBitmap SideBySide(const std::vector<std::pair<ZBitmap, ZBitmap>>& crops) {
  int32_t width = 0, height = 0;
  for (const auto& [a, b] : crops) {
    width = std::max(width, a.Width());
    height += a.Height() + 4;
  }
  ZBitmap sheet(2 * width + 12, height + 4);
  sheet.Fill(ZColor(0xFF808080));
  int32_t y = 4;
  for (const auto& [a, b] : crops) {
    sheet.CopyRect({4, y, 4 + a.Width() - 1, y + a.Height() - 1}, a, {0, 0});
    sheet.CopyRect({width + 8, y, width + 8 + b.Width() - 1, y + b.Height() - 1}, b, {0, 0});
    y += a.Height() + 4;
  }
  return sheet;
}

namespace fs = std::filesystem;

const char kTabSet[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabs";
const char kPages[] = "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/";

// The id path of a control from its window down.
std::string PathOf(const ZControl* c) {
  std::string p;
  for (; c != nullptr; c = c->Parent()) p = c->Id().ToUtf8() + (p.empty() ? "" : "/" + p);
  return p;
}

class FocusOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kvtest::ServeDemoCatalogue(files_, server_); }
  static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }
  FocusOrder() {
    kvtest::LoadProgramStyle(*style_);
    kvtest::PrepareWindowRun(run_, bed_.folders.dir.str(), kvtest::ServerSettings(*server_));
  }
  ~FocusOrder() override { Close(); }

  // The window shown on the page; the focus is where showing it put it.
  void Open(int32_t page, ZPoint size = {1280, 860}) {
    Close();
    window_ = std::make_unique<ManagerWindow>(run_, &bed_.placeholder);
    window_->SetStartWorker(false);
    window_->Start();
    frame_ = kvtest::ShowFrame(bed_, *window_, style_.get(), size, page);
  }
  void Close() {
    if (!window_) return;
    for (ZControl* w : std::vector<ZControl*>(bed_.windows->WindowList())) w->SetStyle(nullptr);
    window_.reset();
    frame_ = nullptr;
  }
  void Key(int32_t key, uint8_t modifiers = 0) {
    bed_.Inject({{zmsg::kKeyDown, "Kiverno", {}, modifiers, key}, {zmsg::kKeyUp, "Kiverno", {}, modifiers, key}});
  }
  std::string Focused() const {
    return frame_->FocusedControl() != nullptr ? PathOf(frame_->FocusedControl()) : "(none)";
  }
  ZBitmap Shot() {
    bed_.RunFor(20);
    ZBitmap shot;
    bed_.ws->GetWindowScreenshot(frame_, shot);
    return shot;
  }
  // The control's rectangle in the window's pixels.
  static ZRect RectOf(ZControl* c) {
    const ZRect& v = c->placement.visibleRect;
    const ZPoint o = c->placement.origin;
    return {o.x + v.left, o.y + v.top, o.x + v.right, o.y + v.bottom};
  }
  static bool SameInside(const ZBitmap& a, const ZBitmap& b, const ZRect& r) {
    for (int32_t y = std::max(0, r.top); y <= r.bottom && y < a.Height(); ++y)
      for (int32_t x = std::max(0, r.left); x <= r.right && x < a.Width(); ++x)
        if (a.ColorAt(x, y).value != b.ColorAt(x, y).value) return false;
    return true;
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  ZGuiTestBed bed_;
  ZTestFonts fonts_{bed_.folders.dir / "fonts"};
  ZDialogControlsScope dialogs_;
  std::unique_ptr<ZTexturedStyle> style_ = std::make_unique<ZTexturedStyle>();
  ZRunContext run_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answer_{g_questionsSlot, &questions_};
  std::unique_ptr<ManagerWindow> window_;
  ZControl* frame_ = nullptr;
};
kvtest::TempDir* FocusOrder::files_ = nullptr;
kvtest::HttpsServer* FocusOrder::server_ = nullptr;

struct PageStops {
  int32_t page;
  const char* name;
  std::vector<std::string> stops;  // below the page, in Tab order
  bool offlineOpen = false;        // the offline panel expanded by a click first
};

std::vector<PageStops> Pages() {
  const std::string bundles = "PluginBundlesPanel/BundlesScroller/ScrollerContainer/Bundles/";
  const std::string settings = "SettingsScroller/ScrollerContainer/";
  const std::string pluginRow = settings + "PluginSettingsPanel/IDNotDefined/";
  const std::string addonRow = settings + "AddonSettingsPanel/IDNotDefined/";
  return {
      {0,
       "Plugin installation",
       // As the page reads: the filter row, each tile and its web button, the bundles at
       // the right, the operation buttons.
       {"Category0", "Search", "Clear", "AddOns/ScrollerContainer/Ostrix", "AddOns/ScrollerContainer/Ostrix/www",
        "AddOns/ScrollerContainer/Pelcaster", "AddOns/ScrollerContainer/Pelcaster/www",
        "PluginBundlesPanel/CaptionPanel/Help", bundles + "SelectAll", bundles + "SelectNone",
        bundles + "VersionMode", "INSTALL / CHANGE", "Repair installation",
        "Uninstall all"}},
      {1,
       "QNVRabbeckInstallation",
       {"AddOnsScroller/ScrollerContainer/Vintage Kit/IDNotDefined/DownloadInstall",
        "AddOnsScroller/ScrollerContainer/Vintage Kit/IDNotDefined/Addonwww", "Quenvar", "InstallAll",
        "InstallManually", "UninstallAddons"}},
      {2,
       "Settings",
       {settings + "PluginSettingsPanel/CaptionPanel/Help",
        pluginRow + "path",
        pluginRow + "select",
        pluginRow + "Default",
        pluginRow + "path",
        pluginRow + "select",
        pluginRow + "Default",
        pluginRow + "path",
        pluginRow + "select",
        pluginRow + "Default",
        settings + "PluginSettingsPanel/Formats/VST",
        settings + "PluginSettingsPanel/Formats/VST3",
        settings + "PluginSettingsPanel/Formats/AAX",
        settings + "PluginSettingsPanel/Formats/CLAP",
        settings + "PluginSettingsPanel/Additional/QNVInstr",
        settings + "PluginSettingsPanel/Additional/AutoPkgUpdate",
        settings + "PluginSettingsPanel/Additional/AutoSelfUpdate",
        settings + "PluginSettingsPanel/Additional/AutoClearPkgs",
        settings + "PluginSettingsPanel/Application/GPU",
        settings + "PluginSettingsPanel/ClearPluginPackages",
        settings + "PluginSettingsPanel/ClearAddonPackages",
        settings + "AddonSettingsPanel/CaptionPanel/Help",
        addonRow + "path",
        addonRow + "select",
        addonRow + "path",
        addonRow + "select",
        addonRow + "path",
        addonRow + "select",
        // The offline panel starts collapsed: its caption's buttons are its stops.
        settings + "PluginOfflinePanel/CaptionPanel/Help",
        settings + "PluginOfflinePanel/CaptionPanel/Collapse"}},
  };
}

const char kOfflineCollapse[] =
    "Kiverno/RootContainer/ViewHost/KivernoTabs/KivernoTabsPanel/Settings/SettingsScroller/ScrollerContainer/"
    "PluginOfflinePanel/CaptionPanel/Collapse";

// The settings page with its offline panel expanded: its controls join the ring.
PageStops OfflineOpen() {
  PageStops p = Pages()[2];
  const std::string offline = "SettingsScroller/ScrollerContainer/PluginOfflinePanel/";
  // Its caption's buttons first, then what it opens.
  for (const char* s : {"IDNotDefined/path", "IDNotDefined/select", "OfflineDownload", "Include/InstallerPC",
                        "Include/InstallerMac", "Include/OfflineAddons"})
    p.stops.push_back(offline + s);
  p.offlineOpen = true;
  return p;
}

std::vector<PageStops> AllCases() {
  std::vector<PageStops> all = Pages();
  all.push_back(OfflineOpen());
  return all;
}

// The title bar's stops, left to right: above the page, so the ring comes to them
// after Close and goes on to the tab set.
const char* const kCaptionStops[] = {"Kiverno/CaptionPanel/ScaleDown", "Kiverno/CaptionPanel/ScaleUp",
                                     "Kiverno/CaptionPanel/Tour", "Kiverno/CaptionPanel/Help"};

// The whole ring of a page: the tab set, the page's stops, Close, the title bar's.
std::vector<std::string> Ring(const PageStops& p) {
  std::vector<std::string> ring{kTabSet};
  for (const std::string& s : p.stops) ring.push_back(std::string(kPages) + p.name + "/" + s);
  ring.push_back("Kiverno/Close");
  ring.insert(ring.end(), std::begin(kCaptionStops), std::end(kCaptionStops));
  return ring;
}

// Names the first step at which the walk went elsewhere.
void ExpectWalk(const std::vector<std::string>& walked, const std::vector<std::string>& expected, const char* key) {
  for (size_t i = 0; i < expected.size(); ++i)
    if (i >= walked.size() || walked[i] != expected[i]) {
      ADD_FAILURE() << key << " " << i + 1 << " went to " << (i < walked.size() ? walked[i] : "(nothing)")
                    << " instead of " << expected[i];
      return;
    }
}

// The controls of a window that a click reaches: shown, enabled, of a size, not inside
// a collapsed panel, and of a kind that answers a click. A dialog's frame buttons (its
// close box) belong to the frame, as a window manager's would.
std::vector<ZControl*> ClickTargets(ZControl* window, bool mainWindow) {
  std::vector<ZControl*> out;
  std::function<void(ZControl*)> visit = [&](ZControl* c) {
    if (!c->IsShownInTree()) return;
    for (const ZControl *child = c, *a = c->Parent(); a; child = a, a = a->Parent())
      if (a->IsCollapsed() && !child->flags.overlayControl) return;
    const ZPoint size = c->EffectiveSize();
    const bool clickable = dynamic_cast<ZButtonBase*>(c) || dynamic_cast<ZCheckBox*>(c) || dynamic_cast<ZEdit*>(c) ||
                           dynamic_cast<ZListBase*>(c) || dynamic_cast<ZTilePanel*>(c) ||
                           dynamic_cast<ZTabSet*>(c) || dynamic_cast<ZValueControl*>(c) ||
                           dynamic_cast<ZLinkLabel*>(c);
    // The frame's own buttons, as a window manager's; a dialog's whole caption.
    const bool frame = dynamic_cast<ZCaptionButton*>(c) && c->Parent() && c->Parent()->Parent() == window &&
                       (!mainWindow || c->Id() == "Minimize" || c->Id() == "Maximize" || c->Id() == "Close");
    // A part of a control that is a stop itself and whose keys do what the part does
    // (a selector's arrows).
    const bool part = c->Parent() && dynamic_cast<ZValueControl*>(c->Parent());
    // A tile answers a click only when it toggles or activates.
    auto* tile = dynamic_cast<ZTilePanel*>(c);
    const bool inert = tile && !tile->flags.pressedLook && !tile->activateHandler;
    if (clickable && !frame && !part && !inert && c->IsEnabledInTree() && size.x > 0 && size.y > 0 && c != window)
      out.push_back(c);
    for (ZControl* child : c->Children()) visit(child);
  };
  visit(window);
  return out;
}

// Each control a click reaches is among the stops Tab walked.
void ExpectEveryClickTargetIsAStop(ZControl* window, bool mainWindow, const std::set<std::string>& stops) {
  for (ZControl* c : ClickTargets(window, mainWindow))
    EXPECT_TRUE(stops.count(PathOf(c)) != 0) << PathOf(c) << " takes a click but Tab never reaches it";
}

TEST_F(FocusOrder, TabAndShiftTabWalkEachPageInTreeOrderAndWrapAround) {
  for (const PageStops& p : AllCases()) {
    SCOPED_TRACE(std::string(p.name) + (p.offlineOpen ? ", offline panel open" : ""));
    Open(p.page);
    if (p.offlineOpen) {
      bed_.clock.Advance(1000);  // past the pause that follows a window's closing
      ASSERT_TRUE(bed_.Click(kOfflineCollapse));
    }
    std::vector<std::string> ring = Ring(p);
    // Showing the window gives the focus to its first control; a click, to the button
    // clicked. The walk starts there.
    const auto start = std::find(ring.begin(), ring.end(), Focused());
    ASSERT_NE(start, ring.end()) << Focused();
    EXPECT_TRUE(p.offlineOpen || start == ring.begin()) << Focused();
    std::rotate(ring.begin(), start, ring.end());
    std::vector<std::string> forward, backward;
    for (size_t i = 0; i < ring.size(); ++i) {
      Key(zkey::kTab);
      forward.push_back(Focused());
    }
    std::vector<std::string> expected(ring.begin() + 1, ring.end());
    expected.push_back(ring[0]);  // round to the start again
    ExpectWalk(forward, expected, "Tab");
    for (size_t i = 0; i < ring.size(); ++i) {
      Key(zkey::kTab, zinput::kShift);
      backward.push_back(Focused());
    }
    std::vector<std::string> reversed(ring.rbegin(), ring.rend());  // back past the start
    ExpectWalk(backward, reversed, "Shift+Tab");
    ExpectEveryClickTargetIsAStop(frame_, true, std::set<std::string>(forward.begin(), forward.end()));
  }
}

// The folder chooser of a path field (Settings, its folder button) by keyboard alone:
// Tab walks every control of it, the tree among them showing its focus, and Enter
// is its Ok, whatever holds the focus but a button of its own.
TEST_F(FocusOrder, TheFolderChooserIsWalkedByTabAndEnterIsItsOk) {
  // Plug-in folders of the test's own: the machine's tree and its mounts play no part.
  // The VST folder, alone in its parent, is the one asked.
  const std::string own = bed_.folders.dir / "tree/a/b", other = bed_.folders.dir / "tree/other";
  fs::create_directories(own + "/vst");
  fs::create_directories(other + "/vst3");
  fs::create_directories(other + "/clap");
  bed_.folders.dir.Write("user/SettingsPackage.xml",
                         "<KivernoPackagesSettings VST64PluginsPath=\"" + own + "/vst\" VST3CustomPath=\"" + other +
                             "/vst3\" CLAPCustomPath=\"" + other + "/clap\"/>");
  Open(2);
  // The folder is asked in the program's own chooser.
  ZWindowQuestions windows(frame_);
  ZSlot<ZQuestions>::Override real{g_questionsSlot, &windows};
  const std::string row = std::string(kPages) + "Settings/SettingsScroller/ScrollerContainer/PluginSettingsPanel/IDNotDefined/";
  auto* edit = dynamic_cast<ZEdit*>(bed_.Find(row + "path"));
  ASSERT_NE(edit, nullptr);
  const std::string before = edit->Text().ToUtf8();
  ASSERT_EQ(before, own + "/vst");
  bool shown = false;
  std::vector<std::string> walked;
  std::set<std::string> stops;
  std::vector<std::string> targets;  // paths: the chooser is gone when they are checked
  std::vector<std::string> captionButtons;
  std::string chosen;
  bool treeShowsFocus = false;
  ZBitmap unfocusedTree;
  // Each idle turn of the chooser's loop looks at it before the script's next step.
  auto watch = [&] {
    std::function<void()> step = bed_.backend->onIdle;
    bed_.backend->onIdle = [&, step] {
      // Looked up at each turn: a chooser closed before is gone.
      ZDirectorySelectionWindow* chooser = nullptr;
      for (ZControl* w : bed_.windows->WindowList())
        if (auto* d = dynamic_cast<ZDirectorySelectionWindow*>(w); d && d->isOpen) chooser = d;
      if (chooser) {
        shown = true;
        if (targets.empty()) {
          for (ZControl* c : ClickTargets(chooser, false)) targets.push_back(PathOf(c));
          std::function<void(ZControl*)> visit = [&](ZControl* c) {
            if (dynamic_cast<ZCaptionButton*>(c) != nullptr && c->IsShownInTree())
              captionButtons.push_back(c->Id().ToUtf8());
            for (ZControl* child : c->Children()) visit(child);
          };
          visit(chooser);
        }
        ZControl* f = chooser->FocusedControl();
        const std::string at = f ? PathOf(f) : "(none)";
        if (walked.empty() || walked.back() != at) {
          walked.push_back(at);
          stops.insert(at);
          // The tree's pixels with the focus elsewhere and on it.
          ZBitmap shot;
          bed_.ws->GetWindowScreenshot(chooser, shot);
          ZControl* tree = chooser->tree;
          if (f == tree && !unfocusedTree.IsEmpty())
            treeShowsFocus = !SameInside(unfocusedTree, shot, RectOf(tree));
          else if (f != tree && unfocusedTree.IsEmpty())
            unfocusedTree = shot;
        }
        chosen = chooser->GetChosenPath().ToUtf8();
      }
      step();
    };
  };
  // Round the whole ring and on, then Cancel.
  std::vector<ZScriptStep> script(24, ZScriptStep::Key(zkey::kTab));
  script.push_back(ZScriptStep::Press("Cancel"));
  bed_.Script(script);
  watch();
  bed_.clock.Advance(1000);
  ASSERT_TRUE(bed_.Click(row + "select"));
  bed_.DrainPending();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(bed_.scriptFailed);
  EXPECT_EQ(edit->Text().ToUtf8(), before) << "cancelled";
  ASSERT_FALSE(targets.empty());
  for (const std::string& c : targets)
    EXPECT_TRUE(stops.count(c) != 0) << c << " takes a click but Tab never reaches it";
  for (const std::string id : {"Root", "Home", "Desktop", "Documents", "Downloads", "Drives", "Favourites", "create",
                               "rename", "delete", "Ok", "Cancel"})
    EXPECT_TRUE(std::any_of(stops.begin(), stops.end(),
                            [&](const std::string& s) { return s.size() > id.size() && s.ends_with("/" + id); }))
        << id << " is no stop";
  EXPECT_TRUE(treeShowsFocus) << "the tree shows no focus";
  // In the order the chooser reads: the column at the left, the tree, the row below
  // it, Ok and Cancel; round to the column again.
  const std::vector<std::string> reading{"Root",   "Home",   "Desktop", "Documents", "Downloads", "Drives", "Favourites",
                                         "tree",   "create", "rename",  "delete",    "Ok",        "Cancel"};
  std::vector<std::string> order;
  for (const std::string& at : walked) {
    const std::string id = at.substr(at.rfind('/') + 1);
    if (std::find(reading.begin(), reading.end(), id) != reading.end() && (!order.empty() || id == "tree"))
      order.push_back(id);
  }
  std::vector<std::string> expected(reading.begin() + 7, reading.end());
  expected.insert(expected.end(), reading.begin(), reading.end());
  ASSERT_GE(order.size(), expected.size());
  order.resize(expected.size());
  EXPECT_EQ(order, expected);
  // A question to answer: its caption offers no Minimise or Maximise.
  EXPECT_EQ(std::count(captionButtons.begin(), captionButtons.end(), "Close"), 1);
  EXPECT_EQ(std::count(captionButtons.begin(), captionButtons.end(), "Minimize"), 0);
  EXPECT_EQ(std::count(captionButtons.begin(), captionButtons.end(), "Maximize"), 0);

  // The tree holds the focus when the chooser opens: Up to the folder above, Enter.
  bed_.Script({ZScriptStep::Key(zkey::kUp), ZScriptStep::Key(zkey::kEnter)});
  watch();
  bed_.clock.Advance(1000);
  ASSERT_TRUE(bed_.Click(row + "select"));
  bed_.DrainPending();
  EXPECT_FALSE(bed_.scriptFailed) << "Enter left the chooser open";
  EXPECT_EQ(chosen, own);
  EXPECT_EQ(edit->Text().ToUtf8(), chosen) << "Enter is the chooser's Ok";
  bed_.Script({});  // the watch's locals go with this test
}

// Each stop of each page looks different while it holds the focus: its pixels change
// when Tab brings the focus to it and change back when Tab takes it on.
TEST_F(FocusOrder, EveryStopShowsTheFocus) {
  for (const PageStops& p : AllCases()) {
    SCOPED_TRACE(std::string(p.name) + (p.offlineOpen ? ", offline panel open" : ""));
    Open(p.page);
    if (p.offlineOpen) {
      ASSERT_TRUE(bed_.Click(kOfflineCollapse));
    }
    const size_t stops = Ring(p).size();
    for (size_t i = 0; i < stops; ++i) {
      ZControl* from = frame_->FocusedControl();
      const ZBitmap before = Shot();
      Key(zkey::kTab);
      ZControl* to = frame_->FocusedControl();
      ASSERT_NE(to, nullptr);
      const ZBitmap after = Shot();
      EXPECT_FALSE(SameInside(before, after, RectOf(to))) << PathOf(to) << " shows no focus";
      EXPECT_FALSE(SameInside(before, after, RectOf(from))) << PathOf(from) << " still shows the focus";
    }
  }
}

// In a window too small for the settings page the page scrolls: Tab and Shift+Tab
// bring each stop they reach wholly into view.
TEST_F(FocusOrder, TabScrollsEachStopIntoView) {
  Open(2, {987, 545});
  const size_t stops = Ring(Pages()[2]).size();
  auto inView = [](ZControl* c) {
    const ZRect& v = c->placement.visibleRect;
    const ZPoint s = c->EffectiveSize();
    return v.right - v.left + 1 == s.x && v.bottom - v.top + 1 == s.y;
  };
  for (size_t i = 0; i < stops; ++i) {
    Key(zkey::kTab);
    EXPECT_TRUE(inView(frame_->FocusedControl())) << "Tab " << i + 1 << ": " << Focused() << " is out of view";
  }
  for (size_t i = 0; i < stops; ++i) {
    Key(zkey::kTab, zinput::kShift);
    EXPECT_TRUE(inView(frame_->FocusedControl())) << "Shift+Tab " << i + 1 << ": " << Focused() << " is out of view";
  }
}

// One stop of each kind, without and with the focus, side by side.
TEST_F(FocusOrder, EachKindOfStopPaintsItsFocus) {
  // The picture shows the standard VST folder.
  if (!kvtest::InEmptyMachineFolders()) return;
  fs::remove(bed_.folders.dir / "user/SettingsPackage.xml");
  struct Kind {
    int32_t page;
    std::string path;
  };
  const std::string plugins = std::string(kPages) + "Plugin installation/";
  const std::vector<Kind> kinds = {
      {0, kTabSet},
      {0, plugins + "Category0"},
      {0, plugins + "Search"},
      {0, plugins + "Clear"},
      {0, plugins + "PluginBundlesPanel/BundlesScroller/ScrollerContainer/Bundles/VersionMode"},
      {0, plugins + "AddOns/ScrollerContainer/Ostrix"},
      {0, plugins + "AddOns/ScrollerContainer/Ostrix/www"},
      {1, std::string(kPages) + "QNVRabbeckInstallation/AddOnsScroller/ScrollerContainer/Vintage Kit/IDNotDefined/"
                               "DownloadInstall"},
      {2, std::string(kPages) + "Settings/SettingsScroller/ScrollerContainer/PluginSettingsPanel/IDNotDefined/path"},
      {2, std::string(kPages) + "Settings/SettingsScroller/ScrollerContainer/PluginSettingsPanel/Formats/VST"},
      {0, "Kiverno/Close"},
      {0, "Kiverno/CaptionPanel/ScaleUp"},
      {0, "Kiverno/CaptionPanel/Tour"},
  };
  std::vector<std::pair<ZBitmap, ZBitmap>> crops;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.path);
    Open(k.page);
    for (size_t i = 0; i < 60 && Focused() != k.path; ++i) Key(zkey::kTab);
    ASSERT_EQ(Focused(), k.path);
    ZRect r = RectOf(frame_->FocusedControl());
    r = {r.left - 2, r.top - 2, std::min(r.right + 2, r.left + 320), r.bottom + 2};
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    ZBitmap focused(w, h), unfocused(w, h);
    focused.CopyRect({0, 0, w - 1, h - 1}, Shot(), {r.left, r.top});
    Key(zkey::kTab);
    unfocused.CopyRect({0, 0, w - 1, h - 1}, Shot(), {r.left, r.top});
    crops.emplace_back(unfocused, focused);
  }
  ExpectGoldenPng(SideBySide(crops), "manager/focus_stops");
}

// Enter on a focused button clicks it; on a focused check box or tile it toggles it;
// Escape clears the search field.
TEST_F(FocusOrder, EnterOnTheFocusDoesWhatAClickDoes) {
  Open(0);
  const std::string plugins = std::string(kPages) + "Plugin installation/";
  auto* search = dynamic_cast<ZEdit*>(bed_.Find(plugins + "Search"));
  ASSERT_NE(search, nullptr);
  while (Focused() != plugins + "Search") Key(zkey::kTab);
  // The search field is the one edit whose Escape takes its text back.
  bed_.Type(plugins + "Search", "Ost");
  Key(zkey::kEscape);
  EXPECT_EQ(search->Text().ToUtf8(), "");
  bed_.Type(plugins + "Search", "Ost");
  ASSERT_EQ(search->Text().ToUtf8(), "Ost");
  Key(zkey::kTab);
  ASSERT_EQ(Focused(), plugins + "Clear");
  Key(zkey::kEnter);
  EXPECT_EQ(search->Text().ToUtf8(), "");

  // A plug-in tile is a stop of its own: Space toggles it, as a click does.
  auto* tile = dynamic_cast<ZTilePanel*>(bed_.Find(plugins + "AddOns/ScrollerContainer/Ostrix"));
  ASSERT_NE(tile, nullptr);
  const std::string tilePath = plugins + "AddOns/ScrollerContainer/Ostrix";
  for (int32_t i = 0; i < 40 && Focused() != tilePath; ++i) Key(zkey::kTab);
  ASSERT_EQ(Focused(), tilePath);
  ASSERT_FALSE(tile->selected);
  Key(zkey::kSpace);
  EXPECT_TRUE(tile->selected);
  Key(zkey::kEnter);
  EXPECT_FALSE(tile->selected);
  Key(zkey::kSpace);
  EXPECT_TRUE(tile->selected);
  EXPECT_EQ(Focused(), tilePath);

  auto* box = dynamic_cast<ZCheckBox*>(bed_.Find(plugins + "Category0"));
  ASSERT_NE(box, nullptr);
  while (Focused() != plugins + "Category0") Key(zkey::kTab);
  const int32_t was = box->GetState();
  Key(zkey::kEnter);
  EXPECT_NE(box->GetState(), was);
  Key(zkey::kEnter);
  EXPECT_EQ(box->GetState(), was);
}

// The title bar's buttons answer the keys as the page's do: Space on "+" steps the
// scale as a click does (the focus stays on it, so a second Space steps again), and
// Enter on "Tour" starts the tour.
TEST_F(FocusOrder, SpaceAndEnterOnTheTitleBarsButtonsDoWhatAClickDoes) {
  Open(0);
  for (int32_t i = 0; i < 60 && Focused() != "Kiverno/CaptionPanel/ScaleUp"; ++i) Key(zkey::kTab);
  ASSERT_EQ(Focused(), "Kiverno/CaptionPanel/ScaleUp");
  const double before = window_->Scale();
  Key(zkey::kSpace);
  EXPECT_NEAR(window_->Scale(), before + 0.1, 1e-9);
  EXPECT_EQ(Focused(), "Kiverno/CaptionPanel/ScaleUp");
  Key(zkey::kEnter);
  EXPECT_NEAR(window_->Scale(), before + 0.2, 1e-9);
  {
    ZLockGuard hold(window_->Model().stateLock);
    const ZVariant* stored = window_->PackageSettings().FindAttribute(ZHashedKey("Scale"));
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(stored->AsDouble(), before + 0.2, 1e-9);
  }
  for (int32_t i = 0; i < 60 && Focused() != "Kiverno/CaptionPanel/Tour"; ++i) Key(zkey::kTab);
  ASSERT_EQ(Focused(), "Kiverno/CaptionPanel/Tour");
  ASSERT_EQ(window_->Tour().Current(), nullptr);
  Key(zkey::kEnter);
  bed_.PumpUntil([this] { return window_->Tour().Current() != nullptr && window_->Tour().Current()->IsRunning(); },
                 2000);
  ASSERT_NE(window_->Tour().Current(), nullptr);
  EXPECT_TRUE(window_->Tour().Current()->IsRunning());
  window_->Tour().Delete();
}

// Only the main window's title bar offers its buttons to the keyboard: the framework's
// dialogs keep theirs to the mouse, the styles window (opened from "+" with Ctrl,
// Shift and Alt) with its panels' header switches as well.
TEST_F(FocusOrder, ADialogsCaptionButtonsAreStillNoStops) {
  ZStyleWindowsScope styleWindows;
  Open(0);
  const size_t before = bed_.windows->WindowList().size();
  const uint8_t all = zinput::kCtrl | zinput::kShift | zinput::kAlt;
  bed_.Inject({{zmsg::kLeftDown, "Kiverno/ScaleUp", {}, uint8_t(zinput::kLeftButton | all)},
               {zmsg::kLeftUp, "Kiverno/ScaleUp", {}, all}});
  ASSERT_EQ(bed_.windows->WindowList().size(), before + 1);
  ZControl* dialog = bed_.windows->WindowList().back();
  ASSERT_NE(dialog, frame_);
  int32_t buttons = 0;
  std::function<void(ZControl*)> visit = [&](ZControl* c) {
    if (dynamic_cast<ZCaptionButton*>(c) != nullptr && c->IsShownInTree()) {
      ++buttons;
      EXPECT_FALSE(c->CanTakeFocus()) << PathOf(c) << " is a stop";
    }
    for (ZControl* child : c->Children()) visit(child);
  };
  visit(dialog);
  EXPECT_GE(buttons, 3) << "the styles window shows its caption buttons";
}

}  // namespace

namespace {

// Ctrl+Tab and Ctrl+PageDown show the next tab, Ctrl+Shift+Tab and Ctrl+PageUp the one
// before, round the ends, wherever the focus is (but Ctrl+Tab in an edit, which types a
// tab); the focus stays on a shown control.
TEST_F(FocusOrder, CtrlTabAndCtrlPageDownSwitchTheTabs) {
  Open(0);
  ZTabSet* set = window_->Tabs()->TabSet();
  ASSERT_NE(set, nullptr);
  const int32_t n = set->Count();
  ASSERT_GE(n, 3);
  const std::string search = std::string(kPages) + "Plugin installation/Search";
  const struct {
    const char* what;
    int32_t key;
    uint8_t modifiers;
    int32_t step;
  } keys[] = {{"Ctrl+Tab", zkey::kTab, zinput::kCtrl, 1},
              {"Ctrl+PageDown", zkey::kPageDown, zinput::kCtrl, 1},
              {"Ctrl+PageUp", zkey::kPageUp, zinput::kCtrl, -1},
              {"Ctrl+Shift+Tab", zkey::kTab, zinput::kCtrl | zinput::kShift, -1}};
  for (const bool inSearch : {false, true}) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(k.what) + (inSearch ? " in the search field" : ""));
      set->SetSelection(ZIntSource::Value(0), true);
      bed_.DrainPending();
      if (inSearch)
        while (Focused() != search) Key(zkey::kTab);
      if (inSearch && k.key == zkey::kTab) {
        // An edit keeps Ctrl+Tab for its tab character, as its help says.
        Key(k.key, k.modifiers);
        bed_.DrainPending();
        EXPECT_EQ(set->Selection(), 0);
        EXPECT_EQ(Focused(), search);
        continue;
      }
      int32_t expected = 0;
      for (int32_t i = 0; i < n; ++i) {
        Key(k.key, k.modifiers);
        bed_.DrainPending();
        expected = (expected + k.step + n) % n;
        ASSERT_EQ(set->Selection(), expected) << "after " << i + 1;
        ASSERT_NE(frame_->FocusedControl(), nullptr);
        EXPECT_TRUE(frame_->FocusedControl()->IsVisibleInTree(false)) << Focused();
      }
    }
  }
}

}  // namespace

namespace {

// A box of the main window, in the program's own style, has caption buttons but no
// minimise: it is answered, not put away.
TEST_F(FocusOrder, ABoxOffersNoMinimise) {
  Open(0);
  std::vector<std::string> shown;
  bool seen = false;
  bed_.Script({ZScriptStep::Key(zkey::kEnter)});
  auto scripted = bed_.backend->onIdle;
  bed_.backend->onIdle = [&, scripted] {
    if (!seen)
      if (auto* box = dynamic_cast<ZMessageWindow*>(bed_.ws->ControlOf(bed_.backend->ActiveWindow()))) {
        seen = true;
        std::function<void(ZControl*)> visit = [&](ZControl* c) {
          if (dynamic_cast<ZCaptionButton*>(c) != nullptr && c->IsShownInTree()) shown.push_back(c->Id().ToUtf8());
          for (ZControl* child : c->Children()) visit(child);
        };
        visit(box);
      }
    scripted();
  };
  ZContentRef text;
  ZContentRef::FromText(text, ZString("A box"), 24);
  ShowInformationOk(frame_, text, ZString());
  bed_.backend->onIdle = nullptr;
  ASSERT_TRUE(seen);
  EXPECT_FALSE(shown.empty()) << "the box shows no caption buttons";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Minimize"), 0);
}

}  // namespace

namespace {

// The stops of the folder chooser and of a question box, each without and with the
// focus, side by side: every one shows its focus as plainly as the pages' stops do.
TEST_F(FocusOrder, TheChoosersAndABoxsStopsPaintTheirFocus) {
  const std::string own = bed_.folders.dir / "tree/vst";
  fs::create_directories(own);
  bed_.folders.dir.Write("user/SettingsPackage.xml", "<KivernoPackagesSettings VST64PluginsPath=\"" + own + "\"/>");
  Open(2);
  ZWindowQuestions windows(frame_);
  ZSlot<ZQuestions>::Override real{g_questionsSlot, &windows};
  struct Seen {
    ZBitmap shot;
    std::string focused;
    std::map<std::string, ZRect> rects;  // by the last part of the path
  };
  std::vector<Seen> seen;
  // Each idle turn of a modal window's loop: a picture whenever the focus moved.
  auto watch = [&](auto isIt) {
    std::function<void()> step = bed_.backend->onIdle;
    bed_.backend->onIdle = [&, step, isIt] {
      for (ZControl* w : bed_.windows->WindowList()) {
        if (!isIt(w) || !w->isOpen) continue;
        ZControl* f = w->FocusedControl();
        const std::string at = f ? f->Id().ToUtf8() : "(none)";
        if (seen.empty() || seen.back().focused != at) {
          Seen s;
          bed_.RunFor(20);
          bed_.ws->GetWindowScreenshot(w, s.shot);
          s.focused = at;
          std::function<void(ZControl*)> visit = [&](ZControl* c) {
            if (c->IsShownInTree()) s.rects[c->Id().ToUtf8()] = RectOf(c);
            for (ZControl* child : c->Children()) visit(child);
          };
          visit(w);
          seen.push_back(std::move(s));
        }
      }
      step();
    };
  };
  std::vector<std::pair<ZBitmap, ZBitmap>> crops;
  auto crop = [&](const std::string& id) {
    SCOPED_TRACE(id);
    const Seen* on = nullptr;
    const Seen* off = nullptr;
    for (const Seen& s : seen) {
      if (!s.rects.count(id)) continue;
      if (s.focused == id && !on) on = &s;
      if (s.focused != id && !off) off = &s;
    }
    ASSERT_TRUE(on && off) << "never focused, or never without the focus";
    ZRect r = on->rects.at(id);
    r = {r.left - 2, r.top - 2, std::min(r.right + 2, r.left + 320), r.bottom + 2};
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    ZBitmap a(w, h), b(w, h);
    a.CopyRect({0, 0, w - 1, h - 1}, off->shot, {r.left, r.top});
    b.CopyRect({0, 0, w - 1, h - 1}, on->shot, {r.left, r.top});
    EXPECT_FALSE(SameInside(a, b, {0, 0, w - 1, h - 1})) << "no focus shown";
    crops.emplace_back(a, b);
  };

  std::vector<ZScriptStep> script(14, ZScriptStep::Key(zkey::kTab));
  script.push_back(ZScriptStep::Press("Cancel"));
  bed_.Script(script);
  watch([](ZControl* w) { return dynamic_cast<ZDirectorySelectionWindow*>(w) != nullptr; });
  bed_.clock.Advance(1000);
  ASSERT_TRUE(bed_.Click(std::string(kPages) +
                         "Settings/SettingsScroller/ScrollerContainer/PluginSettingsPanel/IDNotDefined/select"));
  bed_.DrainPending();
  ASSERT_FALSE(bed_.scriptFailed);
  for (const char* id : {"Home", "Drives", "Favourites", "create", "Ok"}) crop(id);

  seen.clear();
  bed_.Script({ZScriptStep::Key(zkey::kTab), ZScriptStep::Key(zkey::kTab), ZScriptStep::Key(zkey::kEscape)});
  watch([](ZControl* w) { return dynamic_cast<ZMessageWindow*>(w) != nullptr; });
  ZContentRef text;
  ZContentRef::FromText(text, ZString("Keep the changes?"), 24);
  AskQuestion(frame_, text, true, ZString(), false);
  bed_.backend->onIdle = nullptr;
  for (const char* id : {"Button0", "Button1"}) crop(id);
  bed_.Script({});

  ExpectGoldenPng(SideBySide(crops), "manager/chooser_and_box_focus");
}

}  // namespace

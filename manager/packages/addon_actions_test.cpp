// The addon row, its menu and the menu's actions over a model of two addons.
#include "manager/packages/addon_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/questions.h"
#include "data/xml_entities.h"
#include "gui/content/name_tables.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package_testing.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

using kv::packages_internal::ReadXmlText;


// Records what UpdateRow does to a row's controls, so the tests can compare texts, visibility and
// layout ratios without a window.
class FakeRow final : public ZAddonRowControls {
 public:
  bool HasStatusLabel() const override { return true; }
  bool HasActionButton() const override { return true; }
  void SetStatusText(const ZString& text, bool isFinished) override {
    status = text.ToUtf8();
    finished = isFinished;
  }
  void ShowStatusLabel(bool shown) override { statusShown = shown; }
  void ShowActionButton(bool shown) override { buttonShown = shown; }
  void SetButtonCaption(const ZString& text) override { caption = text.ToUtf8(); }
  bool BothShownWithSize() const override { return statusShown && buttonShown && laidOut; }
  void SetLayoutRatios(int32_t button, int32_t label) override {
    buttonRatio = button;
    labelRatio = label;
  }

  bool laidOut = true;
  // The caption starts as "?" so that a caption that was never set differs from an empty one.
  std::string status, caption = "?";
  bool finished = false, statusShown = false, buttonShown = false;
  int32_t buttonRatio = 0, labelRatio = 0;
};

// Puts ZAddonActions over a model of two addons with scripted answers, counting saves and
// collecting opened addresses in place of the real settings save and browser. Both content folders
// start set and different, so the folder check passes unless a test changes them.
class AddonActionsTest : public testing::Test {
 protected:
  AddonActionsTest() {
    // Kit has a minimum version, a web page, a flag and an update to version 3; Pad has none of
    // these, which leaves the defaults to be tested on it. The list must be read before the items
    // are created from it.
    ReadXmlText(model_.productList,
                "<list><item name=\"Kit\" namevisual=\"Vintage Kit\" url=\"a/Kit.rabbeckpack\" www=\"kits/vintage\" "
                "minversion=\"18.00\" type=\"Rabbeck\" drums=\"1\"><update version=\"3\" url=\"a/Kit3.rabbeckpack\"/>"
                "</item><item name=\"Pad\" url=\"a/Pad.zproduct\" type=\"Quenvar\"/></list>");
    model_.CreateAddonItems();
    actions_.saveSettings = [this] { ++saves_; };
    actions_.openAddress = [this](const ZString& address) { opened_.push_back(address.ToUtf8()); };
    actions_.rabbeckFactoryPath = "/content/factory";
    SetSampleRoot(ZString("/content/samples"));
  }
  // The sample root is shared beyond the fixture, so it is cleared for the next test.
  ~AddonActionsTest() override { SetSampleRoot(ZString()); }

  ZInstallItem& Kit() { return *model_.addonItems[0]; }
  ZInstallItem& Pad() { return *model_.addonItems[1]; }

  void Set(ZInstallItem& item, bool install, bool installed, bool download, bool requested, int32_t version) {
    item.install = install;
    item.installed = installed;
    item.download = download;
    item.requested = requested;
    item.itemVersion = version;
  }
  // Gives the captions in menu order, and like a right click it leaves the index in menuIndex.
  std::vector<std::string> MenuIds(int32_t index) {
    ZAddonMenu menu;
    EXPECT_TRUE(actions_.ShowAddonMenu(index, menu));
    std::vector<std::string> captions;
    for (const ZAddonMenuEntry& e : menu.entries) captions.push_back(e.caption.ToUtf8());
    return captions;
  }

  // The order of these members matters: the override points to questions_, the model uses
  // runContext and the actions use the model, so each is built after, and destroyed before, what
  // it refers to.
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answerer_{g_questionsSlot, &questions_};
  ZRunContext runContext;
  ZManagerModel model_{runContext};
  ZAddonActions actions_{model_};
  int saves_ = 0;
  std::vector<std::string> opened_;
};

const std::vector<std::string> kInstalledMenu = {"Reinstall addon", "Uninstall addon", "Mark not installed",
                                                 "Web page"};
const std::vector<std::string> kStopMenu = {"Stop download", "Web page"};

// Runs one set of flags after another through UpdateRow, GetAddonState and ShowAddonMenu, then
// checks the layout ratios and a click outside the list.
TEST_F(AddonActionsTest, RowAndMenuFollowTheFlags) {
  // Kit's highest update is version 3.
  struct Case {
    bool install, installed, download, requested, busy;
    int32_t version;
    const char* status;  // "" for none
    bool buttonShown;
    const char* caption;  // "?" unchanged
    ZAddonState state;
    std::vector<std::string> menu;
  };
  // Status text and state are derived apart: GetAddonState does not look at install, so the last
  // case reads "Queued" in the row and is still available.
  const Case cases[] = {
      {true, true, true, false, false, 3, "Installed version 3", false, "?", kAddonInstalled, kInstalledMenu},
      {true, true, true, false, false, 2, "Update queued", false, "?", kAddonPending, kStopMenu},
      {true, true, false, false, false, 2, "Installed version 2", false, "Download & Install", kAddonPending, kInstalledMenu},
      {true, true, false, true, false, 2, "Downloading update...", false, "?", kAddonPending, kStopMenu},
      {true, true, false, false, true, 2, "Installing update...", false, "Download & Install", kAddonBusy, {"Web page"}},
      {true, false, false, false, false, 1, "", true, "Download & Install", kAddonAvailable,
       {"Download & Install", "Web page"}},
      {true, false, true, false, false, 1, "Queued", true, "Stop download", kAddonPending, kStopMenu},
      {true, false, true, true, false, 1, "Downloading...", true, "Stop download", kAddonPending, kStopMenu},
      {true, false, true, false, true, 1, "Installing...", false, "?", kAddonBusy, {"Web page"}},
      {false, false, true, true, false, 1, "Downloading ...", true, "?", kAddonPending, kStopMenu},
      {false, false, false, false, false, 1, "Queued", true, "Download & Install", kAddonAvailable,
       {"Download & Install", "Web page"}},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.status) + "/" + std::to_string(c.version);
    Set(Kit(), c.install, c.installed, c.download, c.requested, c.version);
    // The pointer alone makes the addon busy, before any flag is looked at.
    model_.itemBeingInstalled = c.busy ? &Kit() : nullptr;
    FakeRow row;
    // Without a size the button ratio stays at 80, even where both controls are shown.
    row.laidOut = false;
    Kit().row = &row;
    Kit().UpdateRow();
    EXPECT_EQ(row.statusShown ? row.status : std::string(), c.status) << label;
    EXPECT_EQ(row.finished, std::string(c.status).rfind("Installed version", 0) == 0) << label;
    EXPECT_EQ(row.buttonShown, c.buttonShown) << label;
    EXPECT_EQ(row.caption, c.caption) << label;
    EXPECT_EQ(row.buttonRatio, 80) << label;
    EXPECT_EQ(actions_.GetAddonState(Kit()), c.state) << label;
    EXPECT_EQ(MenuIds(0), c.menu) << label;
    // The row is local to this pass, so the item must not keep its address.
    Kit().row = nullptr;
  }
  model_.itemBeingInstalled = nullptr;
  // Both shown and laid out: the ratios split the row.
  Set(Kit(), true, false, true, false, 1);
  FakeRow row;
  Kit().row = &row;
  Kit().UpdateRow();
  EXPECT_EQ(row.buttonRatio, 50);
  EXPECT_EQ(row.labelRatio, 30);
  Kit().row = nullptr;

  ZAddonMenu menu;
  EXPECT_FALSE(actions_.ShowAddonMenu(2, menu));
  EXPECT_TRUE(actions_.ShowAddonMenu(0, menu));
  EXPECT_EQ(menu.caption.ToUtf8(), "Vintage Kit");
  EXPECT_EQ(menu.heading.ToUtf8(), "Addon");
  EXPECT_EQ(actions_.menuIndex, 0);
}

// Gathers one entry of each kind: four from the installed menu, then the first of the available
// and of the pending menu.
TEST_F(AddonActionsTest, MenuIconsAreTheNamedOnes) {
  Set(Kit(), true, true, false, false, 3);
  ZAddonMenu menu;
  actions_.ShowAddonMenu(0, menu);
  Set(Kit(), true, false, false, false, 1);
  ZAddonMenu other;
  actions_.ShowAddonMenu(0, other);
  Set(Kit(), true, false, true, false, 1);
  ZAddonMenu stop;
  actions_.ShowAddonMenu(0, stop);
  menu.entries.push_back(other.entries[0]);
  menu.entries.push_back(stop.entries[0]);
  std::vector<std::string> icons;
  for (const ZAddonMenuEntry& e : menu.entries) icons.push_back(GetIconName(e.icon).ToUtf8());
  EXPECT_EQ(icons, (std::vector<std::string>{"repeat", "delete", "cancel", "www", "download", "stop"}));
  EXPECT_EQ(GetIconName(137).ToUtf8(), "stepsequencer");
  EXPECT_EQ(GetIconName(138).ToUtf8(), "");
}

TEST_F(AddonActionsTest, PluginVersionRule) {
  struct Case {
    const char* current;
    const char* minimum;  // nullptr: no "minversion"
    bool compatible;
  };
  // By number: 1700 is below 1800; "17.00b" is cut to 1700 and meets 1700; an empty version counts
  // as 1700, so it misses 1701; without a minimum 1500 applies, which 1605 meets and 1499 does
  // not.
  for (Case c : {Case{"17.00.00", "18.00", false}, Case{"18.00.00", "18.00", true}, Case{"17.00b", "17.00", true},
                 Case{"", "17.00", true}, Case{"", "17.01", false}, Case{"16.05", nullptr, true},
                 Case{"14.99", nullptr, false}}) {
    model_.currentPluginVersion = U(c.current);
    if (c.minimum)
      Pad().definition->SetAttribute(ZHashedKey("minversion"), ZVariant(U(c.minimum)));
    else
      Pad().definition->RemoveAttribute(ZHashedKey("minversion"));
    EXPECT_EQ(Pad().IsCompatibleWithPluginVersion(), c.compatible) << c.current << " " << (c.minimum ? c.minimum : "");
  }
  EXPECT_EQ(Pad().GetMinPluginVersionText().ToUtf8(), "15.00");
}

TEST_F(AddonActionsTest, DownloadAndInstallChecksVersionAndFolders) {
  model_.currentPluginVersion = "17.00.00";
  Set(Kit(), true, false, false, false, 1);
  // menuIndex is set by hand in place of opening the menu, and again before each choice because a
  // choice resets it.
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonDownloadAndInstall);
  EXPECT_EQ(questions_.asked.back(),
            "To download and install this addon, you need to install at least version 18.00 of Vantrosk plugins.");
  EXPECT_FALSE(Kit().download);
  EXPECT_EQ(actions_.menuIndex, -1);

  // The same folder for both: no download, the request withdrawn.
  model_.currentPluginVersion = "18.00.00";
  // The trailing slash is the only difference, and the two paths must still count as the same
  // folder.
  SetSampleRoot(ZString("/content/factory/"));
  Kit().requested = false;
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonDownloadAndInstall);
  EXPECT_NE(questions_.asked.back().find("are different"), std::string::npos);
  EXPECT_FALSE(Kit().download);
  EXPECT_TRUE(Kit().install);

  SetSampleRoot(ZString());
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonDownloadAndInstall);
  EXPECT_EQ(questions_.asked.back().substr(0, 41), "Please specify the Quenvar sample path fi");

  SetSampleRoot(ZString("/content/samples"));
  Kit().failedAttempts = 2;
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonDownloadAndInstall);
  EXPECT_TRUE(Kit().download);
  EXPECT_EQ(Kit().failedAttempts, 0);
  // The three refused choices above returned before the settings save, so this is the first.
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(model_.addonSettings.FirstSubItem()->FindAttribute(ZHashedKey("Download"))->AsInt(), 1);

  // Stop while it is being fetched interrupts the transfer.
  Kit().requested = true;
  // A requested item is pending, so stopping fits; the toggle turns download off and, because of
  // requested, asks for the interrupt.
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonStopDownload);
  EXPECT_FALSE(Kit().download);
  EXPECT_TRUE(actions_.interruptTransfer);

  // A choice that does not fit the state does nothing; an index outside the list neither.
  const size_t asked = questions_.asked.size();
  // Pad is available, so there is nothing to stop; index 7 is past the list, where even the web
  // page does nothing.
  actions_.menuIndex = 1;
  actions_.OnAddonMenuChoice(kAddonStopDownload);
  actions_.menuIndex = 7;
  actions_.OnAddonMenuChoice(kAddonWebPage);
  EXPECT_EQ(questions_.asked.size(), asked);
  EXPECT_FALSE(Pad().download);
}

TEST_F(AddonActionsTest, ReinstallAndMarkNotInstalled) {
  model_.currentPluginVersion = "18.00.00";
  // Version 3 is Kit's highest update, so the state is installed, which both choices need.
  Set(Kit(), true, true, false, false, 3);
  Kit().installFailed = true;
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonReinstall);
  EXPECT_FALSE(Kit().installed);
  EXPECT_TRUE(Kit().download);
  EXPECT_TRUE(Kit().install);
  EXPECT_FALSE(Kit().installFailed);
  EXPECT_EQ(Kit().itemVersion, 1);

  // The reinstall left the item pending, so the installed state is set up again.
  Set(Kit(), true, true, false, false, 3);
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonMarkNotInstalled);
  EXPECT_FALSE(Kit().installed);
  EXPECT_FALSE(Kit().download);
  EXPECT_EQ(saves_, 2);
}

TEST_F(AddonActionsTest, WebPageInEveryStateStaysOnTheSite) {
  // The site has no slash at its end and neither page begins with one, so the separator must come
  // from the code.
  runContext.webAddress = "https://www.vantrosk.com";
  // A busy addon still offers its page: that choice is handled before the state is checked.
  model_.itemBeingInstalled = &Kit();
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonWebPage);
  model_.itemBeingInstalled = nullptr;
  Kit().definition->SetAttribute(ZHashedKey("www"), ZVariant(U("@elsewhere.example/")));
  actions_.menuIndex = 0;
  actions_.OnAddonMenuChoice(kAddonWebPage);
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://www.vantrosk.com/kits/vintage",
                                               "https://www.vantrosk.com/@elsewhere.example/"}));
}

TEST_F(AddonActionsTest, FilterHidesTypesThatAreOff) {
  EXPECT_TRUE(actions_.AddonPassesFilter(Kit()));
  // Kit's type is switched off and it has no attribute named "Quenvar", so it is hidden; Pad's own
  // filter is on.
  actions_.filters = {{U("Rabbeck"), false}, {U("Quenvar"), true}};
  EXPECT_FALSE(actions_.AddonPassesFilter(Kit()));
  EXPECT_TRUE(actions_.AddonPassesFilter(Pad()));
  // Kit's drums="1" now matches a filter that is on, which outweighs its own being off.
  actions_.filters.push_back({U("drums"), true});
  EXPECT_TRUE(actions_.AddonPassesFilter(Kit()));
}

}  // namespace

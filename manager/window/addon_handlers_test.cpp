// The addons page's handlers over a model of four addons, real folders and scripted
// answers: what reaches the worker's queues, which flags change, what is asked.
#include "manager/window/addon_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lock.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/addon_actions.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package_testing.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace {

namespace fs = std::filesystem;
using kv::packages_internal::ReadXmlText;
using kvtest::U;

// A row without any controls. The handlers only need a non-null row pointer to treat an addon as
// listed, so one object can serve several items.
class Row final : public ZAddonRowControls {
 public:
  bool HasStatusLabel() const override { return false; }
  bool HasActionButton() const override { return false; }
  void SetStatusText(const ZString&, bool) override {}
  void ShowStatusLabel(bool) override {}
  void ShowActionButton(bool) override {}
  void SetButtonCaption(const ZString&) override {}
  bool BothShownWithSize() const override { return false; }
  void SetLayoutRatios(int32_t, int32_t) override {}
};

// Members are built in the order they are declared and destroyed in reverse: the folders come
// first, the run context precedes the model that refers to it, and the handlers follow the model,
// engine and actions they hold by reference. The question override comes after the object it
// points to, so it is undone first.
class AddonHandlersTest : public ::testing::Test {
 protected:
  AddonHandlersTest() {
    runContext.userDataFolder = U(folders_.dir / "user");
    fs::create_directories(folders_.dir / "user");
    // Kit (Rabbeck, installed), Pad and Lead (Quenvar), Old (needs newer plug-ins),
    // Hidden (no row).
    ReadXmlText(model_.productList,
                "<list><item name=\"Kit\" url=\"a/Kit.rabbeckpack\" type=\"Rabbeck\"/>"
                "<item name=\"Pad\" url=\"a/Pad.zproduct\"/><item name=\"Lead\" url=\"a/Lead.zproduct\"/>"
                "<item name=\"Old\" url=\"a/Old.zproduct\" minversion=\"19.00\"/>"
                "<item name=\"Hidden\" url=\"a/Hidden.zproduct\"/></list>");
    // Creates the items from the product list, so the list has to be filled before. The order
    // gives the indices the tests use: 0 Kit, 1 Pad, 2 Lead, 3 Old, 4 Hidden.
    model_.CreateAddonItems();
    // Stops at 4 so that Hidden, at index 4, keeps a null row.
    for (int32_t i = 0; i < 4; ++i) model_.addonItems[i]->row = &row_;
    model_.addonItems[0]->installed = true;
    // The order matters: tests switch filters[1] to hide the Quenvar addons, which include those
    // without a type in the list.
    actions_.filters = {{ZString("Rabbeck"), true}, {ZString("Quenvar"), true}};
    actions_.rabbeckFactoryPath = U(folders_.dir / "factory");
    // Both content folders are set, so the content-folder check passes unless a test clears one.
    SetSampleRoot(U(folders_.dir / "samples"));
  }
  ~AddonHandlersTest() override {
    // The sample root is set through a free function and outlives the fixture, so it is reset for
    // the next test.
    SetSampleRoot(ZString());
    // row_ is declared last and therefore destroyed first; clearing the pointers here keeps the
    // items from referring to a dead row while the model is torn down.
    for (ZInstallItem* item : model_.addonItems) item->row = nullptr;
  }
  std::vector<std::string> Queued() {
    // Takes the same lock as the handlers and returns copies, so the result can be compared after
    // the lock is released.
    ZLockGuard hold(engine_.queue.lock);
    std::vector<std::string> paths;
    for (const ZString& p : engine_.queue.addonInstalls) paths.push_back(p.ToUtf8());
    return paths;
  }
  std::string In(const std::string& name) const { return folders_.dir / name; }

  kvtest::IsolatedFolders folders_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answerer_{g_questionsSlot, &questions_};
  ZRunContext runContext;
  ZManagerModel model_{runContext};
  ZPackageEngine engine_{runContext, model_};
  ZAddonActions actions_{model_};
  ZAddonHandlers handlers_{model_, actions_, engine_};
  Row row_;
};

TEST_F(AddonHandlersTest, DroppedFilesQueueOnlyRegularAddonFilesAfterTheContentCheck) {
  folders_.dir.Write("in/a.zproduct", "a");
  folders_.dir.Write("in/b.RabbeckPack", "b");
  folders_.dir.Write("in/c.txt", "c");
  // Mixed and upper case extensions prove that the comparison ignores case.
  folders_.dir.Write("in/d.ZPRODUCT", "d");
  fs::create_directories(In("in/folder.zproduct"));
  fs::create_symlink(In("in/a.zproduct"), In("in/link.zproduct"));
  const ZStringArray dropped = [&] {
    // Three of the seven names qualify. The text file fails by its extension; the folder, the link
    // and the missing file have the right extension and fail because they are not regular files.
    ZStringArray paths;
    for (const char* name : {"a.zproduct", "b.RabbeckPack", "c.txt", "folder.zproduct", "link.zproduct",
                             "missing.zproduct", "d.ZPRODUCT"})
      paths.Add(U(In(std::string("in/") + name)));
    return paths;
  }();

  // Without a sample folder nothing is queued, and the check says why.
  SetSampleRoot(ZString());
  handlers_.OnAddonFilesDropped(dropped);
  EXPECT_TRUE(Queued().empty());
  ASSERT_EQ(questions_.asked.size(), 1u);
  // rfind with position 0 can match at the start only, which makes this a prefix test: the rest of
  // the message is left open.
  EXPECT_EQ(questions_.asked[0].rfind("Please specify the Quenvar sample path first.", 0), 0u);

  SetSampleRoot(U(In("samples")));
  handlers_.OnAddonFilesDropped(dropped);
  // The queue keeps the order of the drop, with d last although other names were refused between.
  EXPECT_EQ(Queued(), (std::vector<std::string>{In("in/a.zproduct"), In("in/b.RabbeckPack"), In("in/d.ZPRODUCT")}));
  EXPECT_EQ(questions_.asked.size(), 1u) << "a drop asks nothing";
}

TEST_F(AddonHandlersTest, InstallAllCountsTheShownUsableMissingAddons) {
  // Quenvar hidden by the filter, and the one Rabbeck addon installed.
  actions_.filters[1].second = false;
  // No addon is left: Kit is installed, the filter hides Pad, Lead and Old, and Hidden has no row.
  handlers_.OnInstallAllAddons();
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], "All available addons are installed already.");

  actions_.filters[1].second = true;
  // A count other than 0, so that the reset checked at the end can be seen.
  model_.addonItems[1]->failedAttempts = 3;
  // Used up one per question: 0 is No for the first call, 1 is Yes for the second.
  questions_.answers = {0, 1};
  handlers_.OnInstallAllAddons();
  // The 2 are Pad and Lead. Old asks for version 19.00, Kit is installed and Hidden has no row.
  EXPECT_EQ(questions_.asked.back(), "Do you really want to download and install all 2 addons that are not installed yet?");
  EXPECT_FALSE(model_.addonItems[1]->download) << "No changes nothing";
  handlers_.OnInstallAllAddons();
  const std::vector<bool> expected = {false, true, true, false, false};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(model_.addonItems[i]->download.load(), expected[i]) << i;
  EXPECT_EQ(model_.addonItems[1]->failedAttempts, 0);
  // The flags have to reach the file as well as the items; it lies in the user folder set by the
  // fixture.
  EXPECT_NE(folders_.dir.Read("user/Settings.xml").find("Download=\"1\""), std::string::npos);
}

TEST_F(AddonHandlersTest, StatusDoubleClickMarksAnInstalledAddonNotInstalled) {
  // Pad is listed but not installed, so the handler returns before it asks.
  handlers_.OnAddonStatusDoubleClick(1);
  EXPECT_TRUE(questions_.asked.empty()) << "an addon that is not installed: nothing";
  // The first double-click on Kit is answered No and must leave it installed; the second is
  // answered Yes.
  questions_.answers = {0, 1};
  handlers_.OnAddonStatusDoubleClick(0);
  EXPECT_TRUE(model_.addonItems[0]->installed);
  handlers_.OnAddonStatusDoubleClick(0);
  EXPECT_FALSE(model_.addonItems[0]->installed);
  ASSERT_EQ(questions_.asked.size(), 2u);
  EXPECT_EQ(questions_.asked[0],
            "Do you want to mark this addon \"not installed\", so that Download & Install installs it again?");
}

TEST_F(AddonHandlersTest, UninstallListsANameOnceAndFlagsEveryLogOfIt) {
  // No logs exist yet, so the information message appears. It lands in the same asked list as the
  // questions do.
  handlers_.OnUninstallAddons();
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0].rfind("<b>There are no addons, that could be uninstalled.</b>", 0), 0u);

  const std::string logs = "data/Vantrosk/InstalledProducts/";
  folders_.dir.Write(logs + "kit1.xml", "<Installation name=\"Kit\" type=\"Rabbeck\"/>");
  // A second log with the same addon name: one row in the window, two entries in the queue.
  folders_.dir.Write(logs + "kit2.xml", "<Installation name=\"Kit\" type=\"Rabbeck\"/>");
  folders_.dir.Write(logs + "pad.xml", "<Installation name=\"Pad\" type=\"Quenvar\"/>");
  std::vector<std::string> rows;
  handlers_.chooseAddons = [&](const ZStringArray& offered, std::vector<int32_t>& chosen) {
    rows.clear();
    for (const ZString& row : offered) rows.push_back(row.ToUtf8());
    // Picks Kit by its text, since the test does not rely on the order in which the logs are
    // loaded; the rows are sorted before the comparison for the same reason.
    for (int32_t i = 0; i < offered.Count(); ++i)
      if (offered[i] == ZString("Kit")) chosen.push_back(i);
    return true;
  };
  handlers_.OnUninstallAddons();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Kit", "Pad"}));
  {
    ZLockGuard hold(engine_.queue.lock);
    // One chosen row queues both Kit logs, while Pad's log is not flagged and stays out.
    EXPECT_EQ(engine_.queue.addonUninstallItems.Count(), 2);
    EXPECT_TRUE(engine_.queue.addonUninstallPending);
  }
  questions_.asked.clear();
  // The log files are still there and nothing has emptied the queue, so Kit is offered and flagged
  // again, but both file names are found in the queue and none is added.
  handlers_.OnUninstallAddons();
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], "The selected addons are waiting for their uninstallation already.");

  // Nothing chosen: nothing happens.
  questions_.asked.clear();
  // Ok with an empty selection flags nothing, so the handler returns before the message about
  // waiting addons.
  handlers_.chooseAddons = [](const ZStringArray&, std::vector<int32_t>&) { return true; };
  handlers_.OnUninstallAddons();
  EXPECT_TRUE(questions_.asked.empty());
}

}  // namespace

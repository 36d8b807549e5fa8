// The addon request file a plug-in leaves: read at the worker's idle step, deleted,
// its names marking the listed addons; the failures logged and reported.
#include "manager/engine/addon_requests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package_testing.h"
#include "tests/support/scripted_questions.h"

namespace {

using kv::engine_internal::EngineFolders;
using kv::packages_internal::ReadXmlText;

// A listed addon: the window gave it row controls.
class ListedRow final : public ZAddonRowControls {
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

class AddonRequestTest : public ::testing::Test {
 protected:
  AddonRequestTest() : engine_(runContext, model_) {
    // Kit and Kit Deluxe share the second name "Kit"; Old needs a newer plug-in;
    // Hidden has no row; Pad is installed already.
    ReadXmlText(model_.productList,
                "<list><item name=\"Kit\" url=\"a/Kit.rabbeckpack\" type=\"Rabbeck\"/>"
                "<item name=\"Kit Deluxe\" name2=\"kit\" url=\"a/KitD.rabbeckpack\" type=\"Rabbeck\"/>"
                "<item name=\"Pad\" name2=\"Pàd Two\" url=\"a/Pad.zproduct\"/>"
                "<item name=\"Old\" url=\"a/Old.zproduct\" minversion=\"19.00\"/>"
                "<item name=\"Hidden\" url=\"a/Hidden.zproduct\"/></list>");
    model_.CreateAddonItems();
    for (int32_t i = 0; i < 4; ++i) model_.addonItems[i]->row = &row_;
    ZInstallItem& pad = *model_.addonItems[2];
    pad.installed = true;
    pad.itemVersion = 4;
    pad.install = false;
    pad.failedAttempts = 3;
  }
  ~AddonRequestTest() override {
    for (ZInstallItem* item : model_.addonItems) item->row = nullptr;
  }

  void WriteRequest(const std::string& text) { folders_.dir.Write("user/AddonsInstall.xml", text); }
  bool RequestFileExists() const { return std::filesystem::exists(folders_.dir / "user/AddonsInstall.xml"); }
  std::vector<bool> Marked() const {
    std::vector<bool> marked;
    for (ZInstallItem* item : model_.addonItems) marked.push_back(item->download.load());
    return marked;
  }

  EngineFolders folders_;
  ZRunContext& runContext = folders_.runContext;
  ZManagerModel model_{runContext};
  ZPackageEngine engine_;
  ListedRow row_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answerer_{g_questionsSlot, &questions_};
};

TEST_F(AddonRequestTest, TheIdleStepMarksTheNamedAddonsAndDeletesTheFile) {
  // "KIT" twice: Kit by its name, then Kit Deluxe by its second name; "pad two" finds
  // Pad by its second name, accents ignored; Old and Hidden are passed over.
  WriteRequest("<?xml version=\"1.0\"?><Anything Requirements=\"KIT;pad two;kit;Old;Hidden;\"/>");
  int32_t pageShown = 0;
  engine_.showAddonsPage = [&] { ++pageShown; };
  engine_.WorkerStep();

  EXPECT_FALSE(RequestFileExists());
  EXPECT_EQ(Marked(), (std::vector<bool>{true, true, true, false, false}));
  ZInstallItem& pad = *model_.addonItems[2];
  EXPECT_FALSE(pad.installed) << "a requested installed addon is installed again";
  EXPECT_EQ(pad.itemVersion, 1);
  EXPECT_EQ(pad.failedAttempts, 0);
  EXPECT_TRUE(pad.install);
  EXPECT_TRUE(pad.NeedsDownload());
  EXPECT_TRUE(folders_.Logged("List of addons to install: KIT;pad two;kit;Old;Hidden;"));
  EXPECT_TRUE(folders_.Logged("Requesting install for: Kit Deluxe"));
  EXPECT_FALSE(folders_.Logged("Requesting install for: Old"));
  EXPECT_EQ(pageShown, 1) << "the step ran on the engine's GUI thread";
  EXPECT_TRUE(questions_.asked.empty());
}

TEST_F(AddonRequestTest, AFileThatMarksNothingIsDeletedAllTheSame) {
  struct Case {
    const char* name;
    const char* text;
    bool reported;
    int marks;
  };
  const Case cases[] = {
      {"no Requirements", "<Request Other=\"Kit\"/>", false, 0},
      {"a name given once marks one addon", "<Request Requirements=\"Pad\"/>", false, 1},
      // Bytes of no data form read as an empty tree; markup that breaks off is an error.
      {"not a data file", "\x01\x02 this is not a data file", false, 0},
      {"cut markup", "<Request Requirements=\"Pad", true, 0},
      {"an empty file", "", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ZInstallItem* item : model_.addonItems) item->download = false;
    questions_.asked.clear();
    WriteRequest(c.text);
    engine_.ProcessAddonsInstallFile();
    EXPECT_FALSE(RequestFileExists());
    const std::vector<bool> now = Marked();
    const int marked = static_cast<int>(std::count(now.begin(), now.end(), true));
    EXPECT_EQ(marked, c.marks);
    ASSERT_EQ(questions_.asked.size(), c.reported ? 1u : 0u);
    if (c.reported) EXPECT_EQ(questions_.asked[0].rfind("Cannot load file AddonsInstall.xml ", 0), 0u);
  }
  EXPECT_TRUE(folders_.Logged("Cannot load file AddonsInstall.xml "));
}

TEST_F(AddonRequestTest, SilentRunsLeaveTheFileAndTheWorkerTouchesNoPage) {
  WriteRequest("<R Requirements=\"Kit\"/>");
  runContext.silentMode = true;
  engine_.ProcessAddonsInstallFile();
  EXPECT_TRUE(RequestFileExists());
  EXPECT_EQ(Marked()[0], false);

  runContext.silentMode = false;
  int32_t pageShown = 0;
  engine_.showAddonsPage = [&] { ++pageShown; };
  std::thread worker([this] { engine_.ProcessAddonsInstallFile(); });
  worker.join();
  EXPECT_FALSE(RequestFileExists());
  EXPECT_EQ(Marked()[0], true);
  EXPECT_EQ(pageShown, 0);
  // The GUI side's tick shows the page the worker asked for, once.
  engine_.ApplyWorkerPosts(false);
  engine_.ApplyWorkerPosts(false);
  EXPECT_EQ(pageShown, 1);
}

TEST_F(AddonRequestTest, AFileThatCannotBeDeletedIsReportedAndStillRead) {
  WriteRequest("<R Requirements=\"Kit\"/>");
  kv::engine_internal::Unremovable stuck(folders_.dir / "user/AddonsInstall.xml");
  if (!stuck.ok()) GTEST_SKIP() << "this file system keeps no immutable files";
  engine_.ProcessAddonsInstallFile();
  EXPECT_TRUE(Marked()[0]);
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0].rfind("Cannot delete file AddonsInstall.xml ", 0), 0u);
}

// A FIFO or a link to a device is reported and deleted without being waited for or read;
// a folder that cannot be deleted is reported once, not again at every idle step.
TEST_F(AddonRequestTest, SpecialFilesAreNotReadAndAStuckOneIsReportedOnce) {
  const std::string path = folders_.dir / "user/AddonsInstall.xml";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    questions_.asked.clear();
    c.make();
    engine_.ProcessAddonsInstallFile();
    EXPECT_FALSE(RequestFileExists());
    ASSERT_EQ(questions_.asked.size(), 1u);
    EXPECT_EQ(questions_.asked[0], "Cannot load file AddonsInstall.xml \"" + path + "\" is not a file.");
  }

  questions_.asked.clear();
  folders_.dir.Write("user/AddonsInstall.xml/inner", "x");
  for (int step = 0; step < 3; ++step) engine_.ProcessAddonsInstallFile();
  ASSERT_EQ(questions_.asked.size(), 2u);
  EXPECT_EQ(questions_.asked[0].rfind("Cannot load file AddonsInstall.xml ", 0), 0u);
  EXPECT_EQ(questions_.asked[1].rfind("Cannot delete file AddonsInstall.xml ", 0), 0u);
  EXPECT_TRUE(RequestFileExists());
}

}  // namespace

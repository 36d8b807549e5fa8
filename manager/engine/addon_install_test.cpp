/*
 * Tests the installation and removal of addons on real files in isolated folders, and reads the
 * results from the status line, the log, the item's fields and the disk. The base fixture sets up
 * an engine over a model that the tests fill with hand-made items and updates. Its installation
 * cases all end in a failure, so no pack is unpacked. The uninstall fixture builds on it and adds
 * the standard folders and the root nodes that UninstallAddons takes.
 */
#include "manager/engine/addon_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "manager/engine/addon_uninstall.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "tests/support/isolated_folders.h"

namespace {

using kv::engine_internal::EngineFolders;
namespace fs = std::filesystem;

class AddonInstallTest : public ::testing::Test {
 protected:
  AddonInstallTest() : engine_(runContext, model_) {}
  // The items are cleared while owned_ still holds the definition and state nodes they were given,
  // since members are destroyed only after this body has run.
  ~AddonInstallTest() override { model_.addonItems.Clear(false, true); }

  // The nodes are kept by owned_, while the item goes into the model's list. The file name at the
  // end of url is what the look-up compares.
  ZInstallItem& AddAddon(const char* name, const char* url) {
    auto* definition = new ZDataItem("item");
    definition->SetAttribute(ZHashedKey("name"), ZVariant(ZString(name)));
    definition->SetAttribute(ZHashedKey("url"), ZVariant(ZString(url)));
    owned_.emplace_back(definition);
    auto* state = new ZDataItem("state");
    owned_.emplace_back(state);
    auto* item = new ZInstallItem(&model_, definition, state);
    model_.addonItems.Add(item);
    return *item;
  }
  // A null url leaves the attribute out, which gives the look-up an update it cannot read.
  ZDataItem* AddUpdate(ZInstallItem& item, int version, const char* url) {
    auto* node = new ZDataItem("update");
    node->SetAttribute(ZHashedKey("version"), ZVariant(int32_t(version)));
    if (url) node->SetAttribute(ZHashedKey("url"), ZVariant(ZString(url)));
    owned_.emplace_back(node);
    item.updateNodes.push_back(node);
    return node;
  }
  std::string Status() {
    // The lock is held until the text has been copied into the returned string.
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine_.runContext.status.lock);
    return engine_.runContext.status.text.ToUtf8();
  }

  // The order of these members matters: runContext refers into folders_, model_ takes runContext,
  // and engine_ takes both.
  EngineFolders folders_;

  ZRunContext& runContext = folders_.runContext;
  ZManagerModel model_{runContext};
  ZPackageEngine engine_;
  std::vector<std::unique_ptr<ZDataItem>> owned_;
};

TEST_F(AddonInstallTest, FailuresAreReportedOnTheStatusLineAndMarkTheItem) {
  ZInstallItem& pack = AddAddon("Vintage Kit", "/download/addons/Vintage.rabbeckpack");
  // Vintage_Update2.ZPRODUCT matches this update and not the item's own URL. The status must
  // therefore name the item, Vintage Kit, and not the file.
  ZDataItem* update = AddUpdate(pack, 3, "/download/addons/Vintage_Update2.ZPRODUCT");
  // The two empty files fail at the size check, before their extension is looked at. Other.zip has
  // content, so it gets as far as the unknown type.
  folders_.dir.Write("in/Vintage_Update2.ZPRODUCT", "");
  folders_.dir.Write("in/Other.zip", "zip");
  folders_.dir.Write("in/Loose.rabbeckpack", "");
  struct Case {
    const char* file;
    bool matchesItem;
    std::string status;
  } cases[] = {
      {"Vintage_Update2.ZPRODUCT", true,
       "Installation of Vintage Kit addon failed. Addon installation file is empty. "},
      {"Other.zip", false, "Installation of Other addon failed. Unknown addon type "},
      {"Loose.rabbeckpack", false, "Installation of Loose addon failed. Addon installation file is empty. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The cases share one item. The first sets both fields, and without this reset the next two
    // would see its values.
    pack.installFailed = false;
    pack.currentUpdateNode = nullptr;
    const std::string path = folders_.dir / ("in/" + std::string(c.file));
    engine_.InstallAddon(nullptr, ZString::FromUtf8(path), false);
    EXPECT_EQ(Status(), c.status + path);
    EXPECT_EQ(pack.installFailed.load(), c.matchesItem);
    EXPECT_EQ(pack.currentUpdateNode, c.matchesItem ? update : nullptr) << "the update named by the file is current";
    EXPECT_FALSE(model_.installing.load());
    EXPECT_EQ(model_.itemBeingInstalled.load(), nullptr);
    EXPECT_EQ(engine_.currentDownloadItem, nullptr);
    EXPECT_FALSE(pack.installed);
  }
}

TEST_F(AddonInstallTest, AnUpdateWithoutUrlStopsTheLookUpBeforeAnyFlagIsSet) {
  ZInstallItem& pack = AddAddon("Kit", "/download/addons/Kit.rabbeckpack");
  AddUpdate(pack, 2, nullptr);
  // Else.zproduct differs from the item's own Kit.rabbeckpack, so the look-up goes on to the
  // update and throws at its missing url. The file need not exist, because the disk is not touched
  // before that.
  EXPECT_THROW(engine_.InstallAddon(nullptr, ZString("/nowhere/Else.zproduct"), false), ZException);
  EXPECT_FALSE(model_.installing.load());
  EXPECT_FALSE(pack.installFailed.load());
  EXPECT_EQ(Status(), "");
}

// ---- uninstallation ----

class AddonUninstallTest : public AddonInstallTest {
 protected:
  // The standard folders (devices, logs) resolve below the isolated data folder.
  kvtest::IsolatedFolders isolated_;
  kvtest::TempDir& data() { return isolated_.dir; }
  std::string Devices(const std::string& rel) { return data() / ("data/Vantrosk/QuenvarInstruments/" + rel); }
  // A negative count leaves the attribute out. The node is made with new and handed to the caller.
  ZDataItem* Root(const char* name, int32_t count) {
    auto* root = new ZDataItem("Installation");
    root->SetAttribute(ZHashedKey("name"), ZVariant(ZString(name)));
    root->SetAttribute(ZHashedKey("uninstallflag"), ZVariant(int32_t(1)));
    if (count >= 0) root->SetAttribute(ZHashedKey("count"), ZVariant(int32_t(count)));
    return root;
  }
};

TEST_F(AddonUninstallTest, LoggedFilesAndEmptiedFoldersGoAndProblemsAreReported) {
  // x.dev is the only file below a/b, so its removal empties a/b/c, and a/b is empty once that
  // folder is gone. The folder a still holds mine.dev and has to stay.
  data().Write("data/Vantrosk/QuenvarInstruments/a/b/c/x.dev", "x");
  data().Write("data/Vantrosk/QuenvarInstruments/a/mine.dev", "the user's");
  // This file lies one level above the devices folder, just where the log's entry ../evil.dev
  // points. It must survive, and the entry must be reported as skipped.
  data().Write("data/Vantrosk/evil.dev", "outside");
  // gone.dev is logged but does not exist on disk. The expected errors do not mention it, so a
  // file that is already gone counts as no problem.
  data().Write("data/Vantrosk/InstalledProducts/Strings.zproduct.xml",
                     "<Installation name=\"Strings\" count=\"3\"><Quenvar>"
                     "<dir>a</dir><dir>a/b</dir><dir>a/b/c</dir>"
                     "<file>a/b/c/x.dev</file><file>../evil.dev</file><file>gone.dev</file>"
                     "</Quenvar><Devices><file>a/mine.dev</file></Devices></Installation>");
  ZInstallItem& one = AddAddon("Strings", "/download/addons/Strings.zproduct");
  // This name differs from the first only in case, and a single log covers both items.
  ZInstallItem& two = AddAddon("strings", "/download/addons/Strings2.zproduct");
  one.installed = true;
  two.installed = true;
  ZPtrArray<ZDataItem> roots;
  roots.Add(Root("Strings", 3));
  // No log file is written for this root, and -1 leaves out its count.
  roots.Add(Root("Vanished", -1));
  ZStringArray names;
  names.Add(ZString("Strings.zproduct.xml"));
  names.Add(ZString("Vanished.zproduct.xml"));
  engine_.UninstallAddons(roots, names);
  EXPECT_FALSE(fs::exists(Devices("a/b/c/x.dev")));
  EXPECT_FALSE(fs::exists(Devices("a/b")));
  EXPECT_TRUE(fs::exists(Devices("a")));
  EXPECT_TRUE(fs::exists(Devices("a/mine.dev"))) << "only the Quenvar section is read when both are there";
  EXPECT_EQ(data().Read("data/Vantrosk/evil.dev"), "outside");
  EXPECT_FALSE(fs::exists(data() / "data/Vantrosk/InstalledProducts/Strings.zproduct.xml"));
  EXPECT_FALSE(one.installed);
  EXPECT_FALSE(two.installed) << "every item of the name is marked";
  EXPECT_EQ(engine_.addonUninstallErrors.ToUtf8(),
            "Strings:\nInvalid path ../evil.dev in the installation log, skipped.\n\n");
  EXPECT_TRUE(folders_.Logged("Uninstallation of Strings completed.\r\n"));
  EXPECT_FALSE(folders_.Logged("Vanished")) << "a root whose log is gone says nothing";
  EXPECT_EQ(Status(), "Uninstallation of all items completed successfully.");
  roots.Clear(false, true);
}

// Empty.aaxplugin contains only nested folders and goes as a whole, while a single file deep
// inside keeps Full.aaxplugin. The counter goes up once per bundle: three folders disappear, yet
// removed is 1.
TEST_F(AddonUninstallTest, AnEmptyAaxBundleIsRemovedAndOneWithAFileStays) {
  fs::create_directories(folders_.dir / "aax/Empty.aaxplugin/Contents/Resources");
  folders_.dir.Write("aax/Full.aaxplugin/Contents/x/plugin.bin", "x");
  int32_t removed = 0;
  RemoveEmptyAaxBundle(runContext, &removed, ZString::FromUtf8(folders_.dir / "aax/Empty.aaxplugin"));
  RemoveEmptyAaxBundle(runContext, &removed, ZString::FromUtf8(folders_.dir / "aax/Full.aaxplugin"));
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(fs::exists(folders_.dir / "aax/Empty.aaxplugin"));
  EXPECT_TRUE(fs::exists(folders_.dir / "aax/Full.aaxplugin/Contents/x/plugin.bin"));
}

}  // namespace

/*
 * Checks the uninstall store against XML files written to a temporary folder, through the reader
 * itself and through the installation path lookup that uses it. The fixture points the machine and
 * user data folders into that folder and puts its own reader in the lookup's slot. The last test
 * does without the fixture and checks what registration leaves in the slot.
 */
#include "data/uninstall_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/exception.h"
#include "io/file.h"
#include "platform/folders.h"
#include "tests/support/temp_dir.h"

namespace {

class UninstallStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvplatform::SetMachineDataHome(dir_ / "machine");
    const char* old = getenv("XDG_DATA_HOME");
    // The text is copied before setenv, which may invalidate the pointer from getenv. The flag
    // tells an unset variable from an empty one, so that TearDown can restore either.
    oldDataHome_ = old ? old : "";
    hadDataHome_ = old != nullptr;
    setenv("XDG_DATA_HOME", (dir_ / "user").c_str(), 1);
  }
  void TearDown() override {
    kvplatform::SetMachineDataHome("");
    if (hadDataHome_)
      setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  kvtest::TempDir dir_;
  ZUninstallStoreFile store_;
  // Declared after store_, so it is destroyed before the reader it points to.
  ZSlot<ZUninstallStoreReader>::Override useStore_{g_uninstallStoreSlot, &store_};
  std::string oldDataHome_;
  bool hadDataHome_ = false;
};

TEST_F(UninstallStoreTest, EntriesOfBothStores) {
  dir_.Write("machine/Vantrosk/UninstallStore.xml",
             "<UninstallStore>\n"
             "  <Program name=\"Vantrosk Torvane\" UninstallString=\"" +
                 dir_.str() +
                 "/opt/Torvane/uninstall\"/>\n"
                 "</UninstallStore>\n");
  dir_.Write("user/Vantrosk/UninstallStore.xml",
             "<UninstallStore><Program name=\"Rabbeck\" DisplayVersion=\"2.1\"/></UninstallStore>");
  ZUninstallStoreFile store;
  ZString value;
  // Lower case on purpose: program names match without regard to case.
  EXPECT_TRUE(store.HasEntry("vantrosk torvane"));
  EXPECT_TRUE(store.ReadValue("Vantrosk Torvane", "UninstallString", &value));
  EXPECT_EQ(value.ToUtf8(), dir_.str() + "/opt/Torvane/uninstall");
  EXPECT_TRUE(store.ReadValue("Rabbeck", "DisplayVersion", &value));
  EXPECT_EQ(value.ToUtf8(), "2.1");
  // The entry exists but lacks this attribute.
  EXPECT_FALSE(store.ReadValue("Rabbeck", "UninstallString", &value));
  EXPECT_FALSE(store.HasEntry("Quenvar"));

  // The lookup takes the entry's folder when it holds the installation state file.
  dir_.Write("opt/Torvane/setup.state", "");
  // The expected folder is the UninstallString without its last component.
  EXPECT_EQ(ZFile::GetSoftwareInstallationPath("Vantrosk Torvane").ToUtf8(), dir_.str() + "/opt/Torvane");
}

TEST_F(UninstallStoreTest, DamagedOrMissingStoreHidesOnlyItsEntries) {
  // The XML breaks off inside a tag, so the load fails and the search goes on to the user's store.
  dir_.Write("machine/Vantrosk/UninstallStore.xml", "<UninstallStore><Program name=\"A\"");
  dir_.Write("user/Vantrosk/UninstallStore.xml", "<UninstallStore><Program name=\"B\"/></UninstallStore>");
  ZUninstallStoreFile store;
  EXPECT_FALSE(store.HasEntry("A"));
  EXPECT_TRUE(store.HasEntry("B"));
  try {
    ZFile::GetSoftwareInstallationPath("A");
    FAIL();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(),
              "Software installation has not been found. Please use the newest installer.");
  }
}

TEST(UninstallStoreStartUp, InstallFillsTheLookupSlot) {
  // Starts from a null slot, so the reader found below must come from the registration.
  ZSlot<ZUninstallStoreReader>::Override empty(g_uninstallStoreSlot, nullptr);
  RegisterUninstallStoreReader();
  EXPECT_NE(dynamic_cast<ZUninstallStoreFile*>(g_uninstallStoreSlot.Get()), nullptr);
}

}  // namespace

/*
 * Runs the installation lookup against an in-memory uninstall store and a programs folder inside a
 * temporary folder. The fixture puts both in place of the real ones for each test, so the result
 * depends only on the files and entries the test writes.
 */
#include "io/installed_software.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/exception.h"
#include "io/file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// The uninstall store as the installer side would have written it.
class TestStore : public ZUninstallStoreReader {
 public:
  bool HasEntry(const ZString& program) override { return entries.count(program.ToUtf8()) != 0; }
  bool ReadValue(const ZString& program, const ZString& name, ZString* value) override {
    auto e = entries.find(program.ToUtf8());
    // An empty string stands for an entry without a value: HasEntry finds it, but reading fails.
    if (e == entries.end() || name.ToUtf8() != "UninstallString" || e->second.empty()) return false;
    *value = U(e->second);
    return true;
  }
  std::map<std::string, std::string> entries;
};

class InstalledSoftware : public testing::Test {
 protected:
  void SetUp() override { kv::io_internal::SetProgramsFolderForTesting(dir_ / "programs"); }
  // The folder is a process-wide setting and would otherwise outlast the temporary folder it
  // points into.
  void TearDown() override { kv::io_internal::SetProgramsFolderForTesting(""); }
  std::string Find(const std::string& program) {
    try {
      return ZFile::GetSoftwareInstallationPath(U(program)).ToUtf8();
    } catch (const ZException& e) {
      // The prefix keeps an error text from being mistaken for a path, so both outcomes can be
      // compared as strings.
      return "throws: " + e.message.ToUtf8();
    }
  }

  kvtest::TempDir dir_;
  TestStore store_;
  // Declared after store_ and so destroyed before it; the override never outlives the reader it
  // points to.
  ZSlot<ZUninstallStoreReader>::Override useStore_{g_uninstallStoreSlot, &store_};
};

TEST_F(InstalledSoftware, StoreEntryThenProgramsFolderFallbacks) {
  dir_.Write("elsewhere/Quenvar 2/setup.state", "");
  dir_.Write("programs/Vantrosk/Vantrosk Quenvar/setup.state", "");
  dir_.Write("programs/Vantrosk/Rabbeck/setup.state", "");
  dir_.Write("noinstall/uninstall", "");
  store_.entries["Vantrosk Quenvar"] = dir_ / "elsewhere/Quenvar 2/uninstall";
  store_.entries["Quoted"] = "\"" + (dir_ / "elsewhere/Quenvar 2/uninstall") + "\" /S";
  // This folder exists but has no setup.state, so the entry is passed over. The programs folder
  // holds the program only under its shortened name, which exercises the last fallback.
  store_.entries["Vantrosk Rabbeck"] = dir_ / "noinstall/uninstall";
  store_.entries["NoValue"] = "";
  const std::string notFound =
      "throws: Software installation has not been found. Please use the newest installer.";
  // Installed in both places: the store's entry wins over the programs folder.
  EXPECT_EQ(Find("Vantrosk Quenvar"), dir_ / "elsewhere/Quenvar 2");
  EXPECT_EQ(Find("Vantrosk Rabbeck"), dir_ / "programs/Vantrosk/Rabbeck");
  EXPECT_EQ(Find("Quoted"), notFound);
  EXPECT_EQ(Find("NoValue"), notFound);
  EXPECT_EQ(Find("Unknown"), notFound);
  // Without the store only the programs folder answers.
  ZSlot<ZUninstallStoreReader>::Override noStore(g_uninstallStoreSlot, nullptr);
  // The same program now resolves to the other copy, as the inner override hides the store.
  EXPECT_EQ(Find("Vantrosk Quenvar"), dir_ / "programs/Vantrosk/Vantrosk Quenvar");
}

TEST_F(InstalledSoftware, KeyMessages) {
  store_.entries["Present"] = "";
  ZRegistryKey key;
  try {
    key.Open(U("Absent"));
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Cannot open registry key Absent.");
  }
  EXPECT_FALSE(key.IsOpen());
  // The failed Open did not spoil the key; the same object can open another entry.
  key.Open(U("Present"));
  try {
    key.ReadValue(U("UninstallString"));
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Cannot get registry value UninstallString.");
  }
}

}  // namespace

/*
 * Exercises the module layer: starting and stopping the library state, the registry that hands out
 * modules by name, and the data paths built from a module's data-folder name. The first two tests
 * work on process-wide state and put it back themselves, one by starting the libraries again, the
 * other by clearing the registry. The path test runs on a fixture with its own temporary folder.
 */
#include "app/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/standard_folders.h"
#include "platform/folders.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/temp_dir.h"

namespace {

// Points the folders at a temporary folder.
class ModuleFolders : public ::testing::Test {
 protected:
  kvtest::OneFolderHome home_;
  // Refers into home_, so it has to stay declared after it: members are initialised in declaration
  // order.
  kvtest::TempDir& dir_ = home_.dir;
};

TEST(ModuleTest, StoppingTheLibrariesDeletesWhatTheStateHolds) {
  struct Held final : ZLibraryStateObject {
    // Points at a flag in the test body, which can still be read once this object is deleted.
    bool* gone;
    explicit Held(bool* g) : gone(g) {}
    ~Held() override { *gone = true; }
  };
  bool gone = false;
  StartZLibrarySubSystems();
  EXPECT_TRUE(IsLibraryActive()) << "events posted by other threads need the global lock";
  // Ownership moves into the slot here; the test keeps nothing but the flag.
  FillElementRegistrySlot(std::make_unique<Held>(&gone));
  EXPECT_NE(ElementRegistrySlot(), nullptr);
  StopZLibrarySubSystems();
  EXPECT_FALSE(IsLibraryActive());
  EXPECT_TRUE(gone);
  EXPECT_EQ(ElementRegistrySlot(), nullptr);
  StopZLibrarySubSystems();  // a second stop finds it empty
  // Leaves the libraries started for whatever runs later in the same process.
  StartZLibrarySubSystems();
}

TEST(ModuleTest, RegistryGivesOneModulePerNameInAnyCase) {
  ZModule* a = GetModule(ZString("Tool"));
  EXPECT_EQ(GetModule(ZString("TOOL")), a);
  EXPECT_NE(GetModule(ZString("Other")), a);
  // Initialised on creation: the executable and the data-folder name from it.
  EXPECT_EQ(a->DataFolderName().ToUtf8(), "kiverno_app_test");
  EXPECT_NE(a->ExecutablePath().ToUtf8().find("/app/kiverno_app_test"), std::string::npos);
  EXPECT_EQ(a->DocumentWord().ToUtf8(), "Doc");
  ClearModuleRegistry();
}

TEST_F(ModuleFolders, AModulesOwnDataFolderNameIsKeptAndNamesItsFiles) {
  const kvtest::TempDir& dir = dir_;
  ZModule module;
  module.SetDataFolderName(ZString("Presets"));
  module.Initialize();
  // Repeated on purpose: neither the first nor a second initialisation may replace a name set
  // beforehand.
  module.Initialize();
  EXPECT_EQ(module.DataFolderName().ToUtf8(), "Presets");
  EXPECT_EQ(
      ZModuleDataPaths::GetDataPath_File_UserEx(module.DataFolderName(), ZString("a.xml"), false).ToUtf8(),
      dir / "Vantrosk/Presets/a.xml");
  EXPECT_EQ(ZModuleDataPaths::GetModuleGlobalDataFilePath(module.DataFolderName(), ZString("a.xml")).ToUtf8(),
            dir / "machine/Vantrosk/Presets/a.xml");
}

}  // namespace

/*
 * Checks that a temporary folder can be emptied and used again, that its name is unique, and that
 * its end removes even locked content.
 */
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// A test may leave a read-only folder with files inside; the folder still goes.
TEST(TempFolder, ClearEmptiesAndTheEndRemovesEvenReadOnlyFolders) {
  std::string kept;
  {
    kvplatform::TempFolder folder("kvtemp");
    ASSERT_TRUE(folder.ok());
    kept = folder.path();
    EXPECT_EQ(fs::path(kept).filename().string().rfind("kvtemp.", 0), 0u);
    fs::create_directories(folder / "locked/inner");
    std::ofstream(folder / "locked/inner/file") << "x";
    chmod((folder / "locked/inner").c_str(), 0500);
    // 0500 takes away the write permission an ordinary owner needs to delete names inside.
    chmod((folder / "locked").c_str(), 0500);
    folder.Clear();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    fs::create_directories(folder / "again");
    chmod((folder / "again").c_str(), 0500);
    // Made while the first still exists: one prefix, two names.
    kvplatform::TempFolder other("kvtemp");
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

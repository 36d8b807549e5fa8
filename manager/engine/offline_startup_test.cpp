#include "manager/engine/offline_startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/exception.h"
#include "io/memory_stream.h"
#include "manager/engine/engine_testing.h"

namespace {

using kv::engine_internal::EngineFolders;
namespace fs = std::filesystem;

// Fails as a broken source would.
class FailingStream final : public ZMemoryStream {
 public:
  int64_t Read(void*, int64_t) override { ZException::Throw("The source broke."); }
};

TEST(OfflineStartupTest, TheFolderGoesAcrossAndTheFileOnlyWhileOneIsSaved) {
  EngineFolders f;
  ZRunContext& runContext = f.runContext;
  const std::string folder = "/media/Übertrag/offline data";
  SaveOfflineDataStartupPath(runContext, ZString::FromUtf8(folder));
  EXPECT_EQ(f.dir.Read("shared/OfflineDataStartupPath.txt"), folder + "\r\n");
  EXPECT_EQ(ReadOfflineDataStartupPath(runContext).ToUtf8(), folder);
  f.dir.Write("shared/OfflineDataStartupPath.txt", "  /a/b \r\nsecond line\r\n");
  EXPECT_EQ(ReadOfflineDataStartupPath(runContext).ToUtf8(), "/a/b");
  SaveOfflineDataStartupPath(runContext, ZString());
  EXPECT_FALSE(fs::exists(f.dir / "shared/OfflineDataStartupPath.txt"));
  EXPECT_EQ(ReadOfflineDataStartupPath(runContext).ToUtf8(), "");
  SaveOfflineDataStartupPath(runContext, ZString());  // nothing to delete: nothing logged
  EXPECT_FALSE(f.Logged("Cannot keep"));
}

TEST(OfflineStartupTest, AFailedSaveLeavesTheOldFileWhole) {
  EngineFolders f;
  ZRunContext& runContext = f.runContext;
  f.dir.Write("shared/sub/list.md5", "old contents");
  FailingStream source;
  source.Write("new contents", 12);
  EXPECT_THROW(SaveStreamToFile(ZString::FromUtf8(f.dir / "shared/sub/list.md5"), source), ZException);
  EXPECT_EQ(f.dir.Read("shared/sub/list.md5"), "old contents");
  ZMemoryStream good;
  good.Write("new", 3);  // left at its end: the save starts from the beginning
  SaveStreamToFile(ZString::FromUtf8(f.dir / "shared/made/here/list.md5"), good);
  EXPECT_EQ(f.dir.Read("shared/made/here/list.md5"), "new");
}

}  // namespace

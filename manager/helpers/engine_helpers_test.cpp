/*
 * Checks the helpers against real folders in a temporary directory, in-memory streams and tables
 * of inputs. The run contexts are default ones whose log was not opened, so log lines are dropped
 * and the tests look at return values, messages and what is left on disk. One test runs the write
 * check from several threads at once, since its probe file has a fixed name.
 */
#include "manager/helpers/engine_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "io/memory_stream.h"
#include "manager/helpers/run_context.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// Five spellings must give one address: upper case, another scheme and no scheme at all make no
// difference.
TEST(EngineHelpers, ForceHttpsUrl) {
  for (const char* in : {"http://a.test/x", "HTTP://a.test/x", "https://a.test/x", "a.test/x", "ftp://a.test/x"})
    EXPECT_EQ(ForceHttpsUrl(ZString(in)).ToUtf8(), "https://a.test/x") << in;
}

// The folder "shared" is not created here, as the path is only put together, not opened.
TEST(EngineHelpers, Md5ListPathStaysInTheCache) {
  kvtest::TempDir dir;
  ZRunContext runContext;
  runContext.productDataFolder = U(dir / "shared");
  EXPECT_EQ(GetMd5ListPath(runContext, true, ZString("PKG/B/x.pkgm.md5")).ToUtf8(),
            dir / "shared/MD5/Packages/PKG/B/x.pkgm.md5");
  EXPECT_EQ(GetMd5ListPath(runContext, false, ZString("a\\b.md5")).ToUtf8(),
            dir / "shared/MD5/Addons/a/b.md5");
  // Each name breaks the rule in its own way: empty, absolute with either separator, with a drive
  // letter, or climbing out by "..", also from inside a subfolder.
  for (const char* bad : {"", "/abs.md5", "\\abs.md5", "c:x.md5", "a/../../b.md5", "../b.md5"}) {
    try {
      GetMd5ListPath(runContext, true, ZString(bad));
      ADD_FAILURE() << bad;
    } catch (const ZException& e) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(e.message.ToUtf8().rfind("Invalid path of an MD5 list: ", 0), 0u);
    }
  }
}

TEST(EngineHelpers, PathsAndNames) {
  // The trailing "/" and the "\" both vanish in normalization, leaving "/a/b" on each side.
  EXPECT_TRUE(PathsEqual(ZString("/a/b/"), ZString("/a\\b")));
  EXPECT_FALSE(PathsEqual(ZString("/a/B"), ZString("/a/b")));  // the file system is case-sensitive
  EXPECT_TRUE(PathsEqual(ZString(), ZString()));
  EXPECT_FALSE(PathsEqual(ZString(), ZString("/a")));
  EXPECT_TRUE(IsNormalizedRelativePath(ZString("file.pkgm")));
  // "a/b" is refused here although GetMd5ListPath takes names with subfolders: this check is for a
  // bare file name.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x"}) EXPECT_FALSE(IsNormalizedRelativePath(ZString(bad))) << bad;

  kvtest::TempDir dir;
  ZRunContext runContext;
  dir.Write("real/f", "");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // The two names differ as text, so PathsEqual fails and the answer comes from the device and
  // inode.
  EXPECT_TRUE(AreSameFolders(runContext, U(dir / "real"), U(dir / "link")));
  dir.Write("other/f", "");
  EXPECT_FALSE(AreSameFolders(runContext, U(dir / "real"), U(dir / "other")));
  // Comparing must not write into the folders.
  EXPECT_FALSE(std::filesystem::exists(dir / "real/.kvn_samefolder.tmp"));
  EXPECT_TRUE(TestFolderWriteAccess(runContext, U(dir / "real")));
  // True here means skipped, not writable.
  EXPECT_TRUE(TestFolderWriteAccess(runContext, U(dir / "missing")));
}

// Managers checking one shared plug-in folder at once use the same file name.
TEST(EngineHelpers, ConcurrentWriteChecksOfOneFolderAllPass) {
  kvtest::TempDir dir;
  dir.Write("shared/f", "");
  std::atomic<int32_t> failed{0};
  auto check = [&] {
    // Each thread has its own context, so the folder on disk is the one thing the checks compete
    // for.
    ZRunContext runContext;
    // Four threads make 2000 checks in all, enough for creating and deleting to overlap.
    for (int32_t i = 0; i < 500; ++i)
      if (!TestFolderWriteAccess(runContext, U(dir / "shared"))) ++failed;
  };
  std::vector<std::thread> checkers;
  for (int32_t i = 0; i < 4; ++i) checkers.emplace_back(check);
  for (std::thread& t : checkers) t.join();
  EXPECT_EQ(failed.load(), 0);
  // A passing check ends with the file deleted or found gone, so nothing may remain after the last
  // one.
  EXPECT_FALSE(std::filesystem::exists(dir / "shared/disc_access_test.tmp"));
}

TEST(EngineHelpers, PluginFolderChecks) {
  ZString message;
  EXPECT_FALSE(ValidatePluginFolder(ZString(), &message));
  EXPECT_EQ(message.ToUtf8(), "No folder is specified.");
  EXPECT_FALSE(ValidatePluginFolder(ZString("/a/../b"), &message));
  EXPECT_EQ(message.ToUtf8(), "The folder must not contain \".\" or \"..\".");
  EXPECT_FALSE(ValidatePluginFolder(ZString("/"), &message));
  // A null message must not disturb the refusal.
  EXPECT_FALSE(ValidatePluginFolder(ZString("//server/share"), nullptr));
  EXPECT_TRUE(ValidatePluginFolder(ZString("/home/someone/.vst3"), nullptr));
  // "/etc/" shows that a trailing "/" does not get round the list.
  for (const char* system : {"/usr", "/etc/", "/usr/local/lib", "/proc", "/dev"}) {
    EXPECT_FALSE(ValidatePluginFolder(ZString(system), &message)) << system;
    EXPECT_EQ(message.ToUtf8(), "This system folder cannot be used, please choose or create a subfolder in it.");
  }
  // Its parent "/usr/local/lib" was refused just above; only the listed folder itself is barred.
  EXPECT_TRUE(ValidatePluginFolder(ZString("/usr/local/lib/vst3"), nullptr));
  // Only "/tmp" has to exist; the folders below it are not looked at.
  EXPECT_TRUE(CheckDriveAvailable(ZString("/tmp/x/y"), nullptr));
  EXPECT_FALSE(CheckDriveAvailable(ZString("/no-such-mount-kv/x"), &message));
  EXPECT_EQ(message.ToUtf8(), "The drive /no-such-mount-kv is not available.");
}

TEST(EngineHelpers, LooksLikeHtml) {
  // "<a/>" is well-formed XML but just 4 bytes long, so it falls under the size limit and counts
  // as HTML; "<root/>" behind a byte order mark is 10 bytes and passes as XML.
  const struct {
    std::string body;
    bool html;
  } cases[] = {
      {"<!DOCTYPE html><html></html>", true}, {"  <html><body/></html>", true}, {"", true}, {"<a/>", true},
      {"<?xml version=\"1.0\"?><a/>", false},  {"\xEF\xBB\xBF<root/>", false}, {"\r\n<root a=\"1\"/>", false},
      {"plain words here", true},
  };
  for (const auto& c : cases) {
    ZMemoryStream stream;
    stream.Attach(c.body.data(), static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(LooksLikeHtml(stream), c.html) << c.body;
    // Checked for every case, as the early returns must rewind as well.
    EXPECT_EQ(stream.GetPosition(), 0);
  }
}

}  // namespace

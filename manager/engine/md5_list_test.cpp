/*
 * Tests the MD5 list code from parsing to cache, along with the choice of the default download
 * folder. A list carries a file size and one digest per 1 MiB block. The first tests parse such
 * lists and compare the digest count with the size. The fixture tests then write a patterned file,
 * compute its digests and run the engine's check or a checked stream over it, altering file,
 * digests or status in between. The cache tests work on the folder tree of EngineFolders and judge
 * by which files exist afterwards. The last test changes environment variables of the whole
 * process and puts them back at its end.
 */
#include "manager/engine/md5_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/exception.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/packages/manager_model.h"

namespace {

using kv::engine_internal::EngineFolders;
namespace fs = std::filesystem;

// The block length that one digest stands for; the sizes and offsets in these tests are built from
// it to fall on, just before or just after a block border.
constexpr int64_t kMiB = 1048576;

// Feeds a literal text to the parser through a memory stream and passes its verdict and both
// outputs on untouched, so that a case can check what is filled in even when the list is refused.
bool Parse(const std::string& text, ZStringArray& digests, int64_t& size) {
  ZMemoryStream in;
  in.Attach(text.data(), static_cast<int64_t>(text.size()));
  return ParseMd5List(in, digests, size);
}

// The size stands on the second line and digests start on the fourth; the first and third lines
// carry nothing the cases expect back. "x\n12345678 bytes\ny\nAB\n" therefore gives 12345678 and
// the single digest AB. A valid list needs a size above 0 and at least one digest.
TEST(Md5ListTest, ParsesTheSizeAndTheDigestsAsListsComeFromTheServer) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    // Expected in refused cases too: "-5" comes back as -5 with its digest, while a number too
    // large for int64_t comes back as 0, not as a clamped or wrapped value.
    int64_t size;
    std::vector<std::string> digests;
  } cases[] = {
      {"size with trailing word", "x\n12345678 bytes\ny\nAB\n", true, 12345678, {"AB"}},
      {"two lines only", "x\n100\n", false, 100, {}},
      {"three lines, no digest", "x\n100\ny\n", false, 100, {}},
      {"blanks and CR trimmed", "x\r\n100\r\ny\r\n  ab  \r\ncd\t\r\n", true, 100, {"ab", "cd"}},
      {"blank line ends the list", "x\n100\ny\nab\n\ncd\n", true, 100, {"ab"}},
      {"size 0 is no list", "x\n0\ny\nab\n", false, 0, {"ab"}},
      {"negative size", "x\n-5\ny\nab\n", false, -5, {"ab"}},
      {"no digits", "x\nabc\ny\nab\n", false, 0, {"ab"}},
      {"empty", "", false, 0, {}},
      {"largest size that fits", "x\n9223372036854775807\ny\nab\n", true, INT64_MAX, {"ab"}},
      {"one past the largest", "x\n9223372036854775808\ny\nab\n", false, 0, {"ab"}},
      {"size past any number", "x\n9223372036854725807925807\ny\nab\n", false, 0, {"ab"}},
  };
  for (const Case& c : cases) {
    ZStringArray digests;
    // Starts at a value that no case expects, so a parser that leaves the size unset is noticed,
    // for example with the empty text, where 0 is expected.
    int64_t size = -1;
    EXPECT_EQ(Parse(c.text, digests, size), c.valid) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    // Has to stop the test on a mismatch, because the loop below indexes digests by the expected
    // count.
    ASSERT_EQ(digests.Count(), static_cast<int32_t>(c.digests.size())) << c.name;
    for (size_t i = 0; i < c.digests.size(); ++i) EXPECT_EQ(digests[int32_t(i)].ToUtf8(), c.digests[i]) << c.name;
  }
}

// Only one digest per block covers a file: too few or too many is a damaged list.
TEST(Md5ListTest, AListShortOfDigestsDoesNotCoverItsFile) {
  // Coverage depends on the number of digests alone, so placeholder texts are enough. Two digests
  // fit sizes from 1 MiB + 1 to 2 MiB: at exactly 1 MiB the second is one too many, at 2 MiB + 1 a
  // third is needed.
  ZStringArray two;
  two.Add(ZString("a"));
  two.Add(ZString("b"));
  EXPECT_TRUE(CoversSize(two, 2 * kMiB));
  EXPECT_TRUE(CoversSize(two, kMiB + 1));
  EXPECT_FALSE(CoversSize(two, 2 * kMiB + 1));
  EXPECT_FALSE(CoversSize(two, 0));
  // Guards the block arithmetic at the top of the range: rounding up by first adding a block
  // length less one would overflow int64_t here.
  EXPECT_FALSE(CoversSize(two, INT64_MAX));
  EXPECT_FALSE(CoversSize(two, kMiB)) << "a digest more than the size needs";
  EXPECT_FALSE(CoversSize(two, 1));
}

// ---- VerifyFileMd5 ----

class VerifyTest : public ::testing::Test {
 protected:
  VerifyTest() : engine_(runContext, model_) {}

  // Gives the same bytes for the same seed whatever the length, so a shorter result is a prefix of
  // a longer one. The short tail case relies on it: 1 MiB + 10 and 1 MiB + 100 bytes share their
  // first block and differ only in how far the second one reaches.
  std::string Bytes(int64_t n, char seed) {
    std::string s(static_cast<size_t>(n), 0);
    for (int64_t i = 0; i < n; ++i) s[size_t(i)] = static_cast<char>(seed + i * 31 + (i >> 12));
    return s;
  }
  // Cuts the data as a list does: full blocks, then one digest over whatever is left. 1 MiB + 10
  // bytes give two digests, the second over 10 bytes; empty data gives none.
  ZStringArray Digests(const std::string& data) {
    ZStringArray list;
    for (size_t at = 0; at < data.size(); at += kMiB) {
      const size_t n = std::min<size_t>(kMiB, data.size() - at);
      list.Add(Md5Hex(data.data() + at, static_cast<int64_t>(n)));
    }
    return list;
  }
  // Uses one fixed name, so each call replaces the file of the case before it.
  ZString Write(const std::string& data) {
    folders_.dir.Write("file.bin", data);
    return ZString::FromUtf8(folders_.dir / "file.bin");
  }

  // Members are built in the order of their declaration: the folders own the run context, the
  // reference binds to it, and the model and the engine are built from that reference. Moving one
  // up would hand out something not yet constructed.
  EngineFolders folders_;

  ZRunContext& runContext = folders_.runContext;
  ZManagerModel model_{runContext};
  ZPackageEngine engine_;
};

// The result is a count of bytes from the start of the file, ending at the first block that cannot
// be confirmed. With the second of two digests wrong it is 1 MiB, not 0 and not 2 MiB.
TEST_F(VerifyTest, ConfirmsTheLeadingBlocksThatMatchAndNeverChangesTheFile) {
  const std::string two = Bytes(2 * kMiB, 1);
  ZStringArray wrongSecond = Digests(two);
  wrongSecond[1] = ZString("00000000000000000000000000000000");
  // Ten bytes of a second block. Measured against a list for 1 MiB + 100 bytes that block is
  // incomplete, so 1 MiB is confirmed; against its own list all 1 MiB + 10 bytes are.
  const std::string shortTail = Bytes(kMiB + 10, 2);
  const std::string longer = Bytes(3 * kMiB, 3);
  ZStringArray lower = Digests(two);
  // The same digests in lower case must still match, so the comparison may not depend on the case
  // of the hex letters.
  for (ZString& d : lower) d = ZString::FromUtf8([&] { std::string s = d.ToUtf8(); for (char& c : s) c = char(std::tolower(c)); return s; }());
  struct Case {
    const char* name;
    std::string data;
    ZStringArray digests;
    int64_t expectedSize;
    int64_t verified;
  } cases[] = {
      {"2 MiB, both match", two, Digests(two), 2 * kMiB, 2 * kMiB},
      {"lower-case digests", two, lower, 2 * kMiB, 2 * kMiB},
      {"second digest wrong", two, wrongSecond, 2 * kMiB, kMiB},
      {"short tail not confirmed", shortTail, Digests(Bytes(kMiB + 100, 2)), kMiB + 100, kMiB},
      {"checked up to the expected size", longer, Digests(longer.substr(0, 2 * kMiB)), 2 * kMiB, 2 * kMiB},
      {"fewer digests than blocks", longer, Digests(longer.substr(0, 2 * kMiB)), 3 * kMiB, 2 * kMiB},
      {"tail block at the end", shortTail, Digests(shortTail), kMiB + 10, kMiB + 10},
  };
  for (const Case& c : cases) {
    const ZString path = Write(c.data);
    EXPECT_EQ(engine_.VerifyFileMd5(path, c.digests, c.expectedSize, ZString("pkg"), true), c.verified) << c.name;
    EXPECT_EQ(folders_.dir.Read("file.bin"), c.data) << c.name << ": the check changed the file";
  }
  EXPECT_FALSE(engine_.md5CheckRunning.load());
  ZStatusRecord& status = engine_.runContext.status;
  status.lock.Lock(true);
  // rfind with position 0 tests for a prefix; the rest of the status text is left open.
  EXPECT_EQ(status.text.ToUtf8().rfind("Verifying MD5 of pkg: ", 0), 0u);
  status.lock.Unlock();
}

// A file that cannot be opened counts as 0 confirmed bytes rather than an exception, and the
// summary line must show plain zeros for time and speed.
TEST_F(VerifyTest, AMissingFileConfirmsNothingAndStillLogsItsTiming) {
  const ZString path = ZString::FromUtf8(folders_.dir / "absent.bin");
  EXPECT_EQ(engine_.VerifyFileMd5(path, Digests(Bytes(10, 1)), 10, ZString(), false), 0);
  EXPECT_TRUE(folders_.Logged("  MD5 check of " + path.ToUtf8() + ": 0 MB verified in 0 s (read 0 s, MD5 0 s), 0 MB/s"));
}

TEST_F(VerifyTest, AStopRequestEndsTheCheckOnceAndIsCleared) {
  const std::string two = Bytes(2 * kMiB, 1);
  const ZString path = Write(two);
  ZStatusRecord& status = engine_.runContext.status;
  status.lock.Lock(true);
  // Set before the call, so the check finds the request already waiting and has confirmed nothing
  // when it throws, hence the "0 MB verified" expected in the log.
  status.abortRequested = true;
  status.lock.Unlock();
  try {
    engine_.VerifyFileMd5(path, Digests(two), 2 * kMiB, ZString(), false);
    FAIL() << "not stopped";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Download has been stopped.");
  }
  EXPECT_FALSE(status.abortRequested);
  EXPECT_TRUE(folders_.Logged("  MD5 verification of " + path.ToUtf8() + " stopped."));
  EXPECT_TRUE(folders_.Logged("  MD5 check of " + path.ToUtf8() + ": 0 MB verified"));
  // The request was used up: the next check runs to its end.
  EXPECT_EQ(engine_.VerifyFileMd5(path, Digests(two), 2 * kMiB, ZString(), false), 2 * kMiB);
}

// ---- The cache ----

// ---- ZCheckedPackageStream ----

// The bytes a checked read hands out are the bytes that matched their block's digest:
// a block changed on the disk before it is read fails that read and everything after; one
// changed after it was read and checked is served as it was checked; the blocks no read
// needed are checked by CheckRest.
TEST_F(VerifyTest, ACheckedReadHandsOutOnlyBytesThatMatchedTheirBlock) {
  // Three full blocks and one of 500 bytes, hence four digests; the rows aim their changes at the
  // first, the second and the short last block.
  const std::string data = Bytes(3 * kMiB + 500, 4);
  const ZStringArray digests = Digests(data);
  const ZString path = Write(data);
  const struct {
    const char* what;
    int64_t changeAt;  // -1: untouched
    bool beforeRead;   // changed before the first read of its block, else after
    bool cut;          // the file cut to changeAt instead
    bool whole;        // CheckRest
  } rows[] = {
      {"untouched", -1, false, false, true},
      {"a block changed before it is read", kMiB + 7, true, false, false},
      {"the last, short block changed before it is read", 3 * kMiB + 10, true, false, false},
      {"a block changed after it was read", 7, false, false, true},
      {"cut short before the last block is read", 3 * kMiB, true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Restores the contents, since the row before may have overwritten or cut the file.
    Write(data);
    const int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ZCheckedPackageStream checked(fd, digests, int64_t(data.size()), path);
    // Alters the file by its path while the stream keeps reading through its own descriptor; both
    // reach the same file, so the change is visible to blocks not yet read. A failed ASSERT in
    // here leaves only the lambda, not the test.
    const auto change = [&] {
      if (row.cut) {
        ASSERT_EQ(::truncate(path.ToUtf8().c_str(), row.changeAt), 0);
        return;
      }
      const int w = ::open(path.ToUtf8().c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_EQ(::pwrite(w, "XYZ", 3, row.changeAt), 3);
      ::close(w);
    };
    if (row.changeAt >= 0 && row.beforeRead) change();
    std::string first(100, 0);
    checked.Seek(0, ZStream::kFromStart);
    // Reading 100 bytes is enough to have the whole first block checked. In the row that changes
    // offset 7 afterwards, the second read must still return the original bytes.
    ASSERT_EQ(checked.Read(first.data(), 100), 100);
    if (row.changeAt >= 0 && !row.beforeRead) change();
    std::string all(data.size(), 0);
    checked.Seek(0, ZStream::kFromStart);
    bool threw = false;
    try {
      EXPECT_EQ(checked.Read(all.data(), int64_t(all.size())), int64_t(all.size()));
      EXPECT_TRUE(all == data) << "the bytes handed out are the ones checked";
    } catch (const ZException& e) {
      threw = true;
      EXPECT_NE(e.message.ToUtf8().find("does not match its security info"), std::string::npos) << e.message.ToUtf8();
    }
    EXPECT_EQ(threw, !row.whole);
    // Asked after the big read on purpose: once a block has failed, neither CheckRest nor Damaged
    // may report the file as whole again.
    EXPECT_EQ(checked.CheckRest(), row.whole);
    EXPECT_EQ(checked.Damaged(), !row.whole);
    ::close(fd);
  }
  // A list that does not cover the size confirms nothing.
  const int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  // One block more than the list describes: 4 MiB + 500 bytes need five digests and there are
  // four, so the check fails although the file itself is unchanged.
  ZCheckedPackageStream wrongList(fd, digests, int64_t(data.size()) + kMiB, path);
  EXPECT_FALSE(wrongList.CheckRest());
  ::close(fd);
}

TEST(Md5CacheTest, TakesOverEveryListOnceAndKeepsTheCachedOnes) {
  EngineFolders f;
  ZRunContext& runContext = f.runContext;
  // This list also exists in the cache with other contents, which shows that an existing entry
  // wins. The paths below user and downloads reappear under Packages and Addons, subfolders
  // included, and only names ending in .md5 are taken.
  f.dir.Write("user/Sub/a.pkgm.md5", "new a");
  f.dir.Write("user/b.pkgm.md5", "b");
  f.dir.Write("user/b.pkgm", "not a list");
  f.dir.Write("downloads/Addon/c.zproduct.md5", "c");
  f.dir.Write("shared/MD5/Packages/Sub/a.pkgm.md5", "cached a");
  TakeOverMd5Cache(runContext);
  EXPECT_EQ(f.dir.Read("shared/MD5/Packages/Sub/a.pkgm.md5"), "cached a");
  EXPECT_EQ(f.dir.Read("shared/MD5/Packages/b.pkgm.md5"), "b");
  EXPECT_EQ(f.dir.Read("shared/MD5/Addons/Addon/c.zproduct.md5"), "c");
  EXPECT_FALSE(fs::exists(f.dir / "shared/MD5/Packages/b.pkgm"));
  EXPECT_TRUE(fs::exists(f.dir / "shared/MD5/Migrated"));
  EXPECT_TRUE(f.Logged("MD5 lists cached by the previous version taken over."));
  // With the marker there, nothing more is taken over.
  f.dir.Write("user/d.pkgm.md5", "d");
  TakeOverMd5Cache(runContext);
  EXPECT_FALSE(fs::exists(f.dir / "shared/MD5/Packages/d.pkgm.md5"));
}

TEST(Md5CacheTest, DeletesOnlyTheListsDirectlyInTheUserFolder) {
  EngineFolders f;
  ZRunContext& runContext = f.runContext;
  f.dir.Write("user/a.pkgm.md5", "a");
  f.dir.Write("user/a.pkgm", "package");
  // A list one level down must survive, as must the package beside the deleted list.
  f.dir.Write("user/Sub/b.pkgm.md5", "b");
  DeleteDownloadedMd5Lists(runContext);
  EXPECT_FALSE(fs::exists(f.dir / "user/a.pkgm.md5"));
  EXPECT_TRUE(fs::exists(f.dir / "user/a.pkgm"));
  EXPECT_TRUE(fs::exists(f.dir / "user/Sub/b.pkgm.md5"));
}

TEST(Md5CacheTest, SavesAListIntoTheCacheOnlyUnderASafeName) {
  EngineFolders f;
  ZRunContext& runContext = f.runContext;
  f.dir.Write("downloads/Sub/x.md5", "x");
  // With false as second argument the list lands below Addons, at the same relative path it had in
  // the source folder. A name that climbs out of that folder is refused with an exception.
  SaveMd5ListToCache(runContext, false, runContext.downloadFolder, ZString("Sub/x.md5"));
  EXPECT_EQ(f.dir.Read("shared/MD5/Addons/Sub/x.md5"), "x");
  EXPECT_THROW(SaveMd5ListToCache(runContext, false, runContext.downloadFolder, ZString("../x.md5")), ZException);
}

}  // namespace

namespace {

TEST(DownloadFolderTest, TheDownloadsFolderUnlessOnlyTheOneBesideTheDocumentsExists) {
  kvtest::TempDir home;
  // Copied into strings, because the pointers from getenv need not stay valid once setenv has run.
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  std::string savedConfig = oldConfig ? oldConfig : "";
  ::setenv("HOME", home.str().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // The documents live one level down, so the folder beside them is not ~/Downloads.
  home.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/work/Documents\"\n");
  const std::string a = home / "Downloads/Vantrosk";
  const std::string b = home / "work/Downloads/Vantrosk";
  // Three states in turn: neither folder exists, only the one beside the documents exists, both
  // exist. Only the middle one selects the folder beside the documents.
  EXPECT_EQ(GetDefaultDownloadFolder(ZString("Vantrosk")).ToUtf8(), a);
  std::filesystem::create_directories(b);
  EXPECT_EQ(GetDefaultDownloadFolder(ZString("Vantrosk")).ToUtf8(), b);
  std::filesystem::create_directories(a);
  EXPECT_EQ(GetDefaultDownloadFolder(ZString("Vantrosk")).ToUtf8(), a);
  ::setenv("HOME", oldHome.c_str(), 1);
  // The old pointer serves only to tell whether the variable was set; a variable that was absent
  // is removed again rather than left empty.
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

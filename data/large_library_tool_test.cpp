// kvtool pack and extract end to end, checked by diff -r.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/large_library.h"
#include "data/tool_run_testing.h"
#include "io/file_stream.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare this variable. It is handed on below so that the child
// gets the same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Returns the exit code, or -1 if the program could not be started or was ended by a signal. A
// test for "not 0" therefore accepts those cases too.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The list has to end with a null pointer. The other pointers lead into args, which stays alive
  // for the whole call.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // Searches PATH, so "diff" is found by its bare name. An error is the return value itself and
  // not errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using kvtest::Tool;

// Covers the shapes that are easily lost: nested empty folders, a file of no bytes, a large binary
// file and several small ones. The files f0 to f3 have 0, 100, 200 and 300 bytes, so f0 is empty
// as well.
void MakeTree(const kvtest::TempDir& dir) {
  fs::create_directories(dir / "src/empty/inner");
  dir.Write("src/a.txt", "alpha");
  dir.Write("src/zero", "");
  std::string big(100000, '\0');
  // The cast keeps the low 8 bits: the first bytes are 0, 16, 32 and 49. The pattern repeats every
  // 2048 bytes, so it compresses well without being uniform.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  dir.Write("src/sub/big.bin", big);
  for (int i = 0; i < 4; ++i) dir.Write("src/many/f" + std::to_string(i), std::string(i * 100, 'x'));
}

TEST(LargeLibraryToolTest, PackThenExtractGivesTheSameTree) {
  if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
  kvtest::TempDir dir;
  MakeTree(dir);
  // Parallel packing always compresses the files, so it needs fewer cases.
  for (bool parallel : {false, true}) {
    for (int flags : parallel ? std::vector<int>{3, 51} : std::vector<int>{0, 1, 2, 3, 17, 19, 35, 51}) {
      std::string lib = dir / "lib.lrl", out = dir / "out";
      // Files left from the round before would hide a missing one, or show up as extra ones in the
      // diff.
      fs::remove_all(out);
      std::vector<std::string> pack = {Tool(),    "pack", dir / "src", lib, "--flags", std::to_string(flags),
                                       "--level", "10"};
      if (parallel) pack.push_back("--parallel");
      ASSERT_EQ(Spawn(pack), 0) << flags << " " << parallel;
      ASSERT_EQ(Spawn({Tool(), "extract", lib, out}), 0) << flags << " " << parallel;
      // diff ends with 0 only if both trees agree, and with -r it also reports a folder that
      // exists on one side only.
      EXPECT_EQ(Spawn({"diff", "-r", dir / "src", out}), 0) << flags << " " << parallel;
    }
  }
}

TEST(LargeLibraryToolTest, BadFixturesFailWithNothingWritten) {
  if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
  kvtest::TempDir dir;
  MakeTree(dir);
  ASSERT_EQ(Spawn({Tool(), "pack", dir / "src", dir / "good.lrl", "--flags", "0"}), 0);
  struct Case {
    const char* path;
    int64_t start;
  };
  // Two entries have a bad path with a usable range, and the third has a good path with a start
  // far beyond the data. The good entries stay in front of them, so an early write would be seen.
  for (Case c : {Case{"../x", 0}, Case{"/x", 0}, Case{"ok", 1 << 30}}) {
    ZLargeResourceLibrary lib;
    lib.Open(ZString::FromUtf8(dir / "good.lrl"));
    ZDataItem* bad = lib.AddSubItem(ZString("file"));
    bad->SetAttribute(ZHashedKey("path"), ZVariant(ZString::FromUtf8(c.path)));
    bad->SetAttribute(ZHashedKey("filestart"), ZVariant(c.start));
    bad->SetAttribute(ZHashedKey("filesize"), ZVariant(int64_t(3)));
    std::string data = dir.Read("good.lrl").substr(0, static_cast<size_t>(lib.FileDataEnd()));
    {
      ZFileStream out(ZString::FromUtf8(dir / "bad.lrl"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      out.Write(data.data(), static_cast<int64_t>(data.size()));
      ZLargeResourceLibrary::WriteDefinition(lib, out, 0, 80);
      out.Close();
    }
    fs::remove_all(dir / "out");
    EXPECT_NE(Spawn({Tool(), "extract", dir / "bad.lrl", dir / "out"}), 0) << c.path;
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << c.path;
    // This is where "../x" would lead from the output folder.
    EXPECT_FALSE(fs::exists(dir / "x"));
  }
}

// An entry that cannot be written whole fails with its own cause and leaves the
// file that was at its place as it was.
TEST(LargeLibraryToolTest, AFailedEntryKeepsTheFileThatWasThere) {
  if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
  kvtest::TempDir dir;
  MakeTree(dir);
  ASSERT_EQ(Spawn({Tool(), "pack", dir / "src", dir / "good.lrl", "--flags", "1"}), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* size;  // stored as text, as a definition written by hand holds it
    int64_t shift;     // added to the start of a.txt's bytes
    const char* cause;
  };
  // The content of a.txt is "alpha", 5 bytes, so a size of 1000 promises too much. A shift of 3
  // starts reading inside the compressed frame instead of at its beginning. A name of 300
  // characters is over the 255 bytes that common file systems allow.
  const Case cases[] = {
      {"short entry", "keep.txt", "1000", 0, ""},
      {"damaged entry", "keep.txt", "5", 3, ""},
      {"size that is no number", "keep.txt", "yy", 0, "Resource library file is corrupt."},
      {"name \".\"", ".", "5", 0, "Invalid relative path"},
      {"name of 300 characters", std::string(300, 'n'), "5", 0, "too long"},
      {"control characters", "a\x1b[31mb.txt", "5", 0, "Invalid path a\\x1B[31mb.txt in the library"},
  };
  for (const Case& c : cases) {
    ZLargeResourceLibrary lib;
    lib.Open(ZString::FromUtf8(dir / "good.lrl"));
    int64_t start = -1;
    for (ZDataItem* p = lib.FirstSubItem(); p != nullptr; p = p->Next())
      if (p->GetAttributeText(ZHashedKey("path"), ZString()) == ZString("a.txt"))
        start = p->FindAttribute(ZHashedKey("filestart"))->AsInt64();
    ASSERT_GE(start, 0);
    // The start of a.txt has to be known by now, as its entry goes too. The bad entry is left
    // alone, so no other file can appear in the output folder.
    lib.RemoveAllSubItems();
    ZDataItem* bad = lib.AddSubItem(ZString("file"));
    bad->SetAttribute(ZHashedKey("path"), ZVariant(ZString::FromUtf8(c.path)));
    bad->SetAttribute(ZHashedKey("filestart"), ZVariant(start + c.shift));
    bad->SetAttribute(ZHashedKey("filesize"), ZVariant(ZString(c.size)));
    std::string data = dir.Read("good.lrl").substr(0, static_cast<size_t>(lib.FileDataEnd()));
    {
      ZFileStream out(ZString::FromUtf8(dir / "bad.lrl"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      out.Write(data.data(), static_cast<int64_t>(data.size()));
      ZLargeResourceLibrary::WriteDefinition(lib, out, kLibraryFilesCompressed, 80);
      out.Close();
    }
    fs::remove_all(dir / "out");
    // The first three cases aim at this very file, which must survive them.
    dir.Write("out/keep.txt", "the good file");
    // The output goes to a file beside the output folder, so it does not disturb the listing
    // checked below.
    kvtest::ToolRun run = kvtest::RunTool({"extract", dir / "bad.lrl", dir / "out"}, dir / "output.txt");
    const std::string output = dir.Read("output.txt");
    EXPECT_GT(run.exitCode, 0) << c.what << ": " << output;
    EXPECT_LT(kvtest::PeakGrowthKb(run), 284 * 1024) << c.what;
    EXPECT_EQ(dir.Read("out/keep.txt"), "the good file") << c.what;
    EXPECT_NE(output.find(c.cause), std::string::npos) << c.what << ": " << output;
    EXPECT_EQ(output.find("delet"), std::string::npos) << c.what << ": " << output;
    // The path is shown with the escape byte spelled out as \x1B; the raw byte must not reach the
    // terminal.
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << c.what;
    // No half-written or temporary file may remain next to the one that was there.
    for (const auto& e : fs::directory_iterator(dir / "out"))
      EXPECT_EQ(e.path().filename(), "keep.txt") << c.what;
  }
}

TEST(LargeLibraryToolTest, TreeFormsConvertBothWays) {
  if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
  kvtest::TempDir dir;
  // The escaped ampersand and the tabs and line breaks around the text must all survive, as the
  // result is compared byte for byte.
  dir.Write("in.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings Version=\"3\">\n\t<A>\n\t\tx &amp; "
            "y\n\t</A>\n</Settings>\n");
  ASSERT_EQ(Spawn({Tool(), "xml2zbx", dir / "in.xml", dir / "t.zbx"}), 0);
  ASSERT_EQ(Spawn({Tool(), "zbx2xml", dir / "t.zbx", dir / "out.xml"}), 0);
  EXPECT_EQ(dir.Read("out.xml"), dir.Read("in.xml"));
  // A zlib stream usually begins with the byte 0x78, so this form is the compressed one.
  EXPECT_EQ(dir.Read("t.zbx").substr(0, 1), "\x78");
  ASSERT_EQ(Spawn({Tool(), "xml2zbx", dir / "in.xml", dir / "p.zbx", "--plain"}), 0);
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(dir.Read("p.zbx").substr(0, 4), std::string("\0ZBX", 4));
  EXPECT_EQ(Spawn({Tool(), "load", dir / "p.zbx"}), 0);
  EXPECT_NE(Spawn({Tool(), "load", dir / "missing"}), 0);
}

}  // namespace

#include "core/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

using kvtest::Utf8;

struct OneArg {
  ZString (*fn)(const ZString&);
  const char* name;
  const char* path;
  const char* expected;
};

TEST(Path, TakesPathsApartAtEitherSeparator) {
  const OneArg cases[] = {
      {ExtractFileName, "name", "/home/u/file.txt", "file.txt"},
      {ExtractFileName, "name", "dir\\sub\\file.txt", "file.txt"},
      {ExtractFileName, "name", "dir/", ""},
      {ExtractFileName, "name", "C:file", "C:file"},
      {ExtractFilePath, "path", "a\\b/c", "a\\b"},
      {ExtractFilePath, "path", "/file", ""},
      {ExtractFilePath, "path", "file", ""},
      {ExtractFileExtension, "ext", "dir/file.tar.gz", "gz"},
      {ExtractFileExtension, "ext", "dir.d/file", ""},
      {ExtractFileExtension, "ext", "file.", ""},
      {ExtractFileExtension, "ext", ".bashrc", "bashrc"},
      {ExtractFileBaseName, "base", "dir/file.tar.gz", "file.tar"},
      {ExtractFileBaseName, "base", ".bashrc", ""},
      {ExtractFileBaseName, "base", "file.", "file"},
      {ExtractFileBaseName, "base", "dir/", ""},
      {RemoveFileExtension, "remove", "dir/file.txt", "dir/file"},
      {RemoveFileExtension, "remove", "file.", "file."},
      {RemoveFileExtension, "remove", "dir/.bashrc", "dir/"},
      {RemoveFileExtension, "remove", "dir.d/file", "dir.d/file"},
  };
  for (const OneArg& c : cases) EXPECT_EQ(Utf8(c.fn(U(c.path))), c.expected) << c.name << " " << c.path;
}

TEST(Path, ChangesExtensionsOfTheFileNameOnly) {
  const char* cases[][3] = {
      {"dir/file.txt", "xml", "dir/file.xml"},
      {"dir.d/file", "xml", "dir.d/file.xml"},
      {"dir.d\\file", "xml", "dir.d\\file.xml"},
      {"file.txt", "", "file."},
      {"", "xml", ".xml"},
      {".bashrc", "xml", ".xml"},
      {"/etc/.d/x", "conf", "/etc/.d/x.conf"},
  };
  for (auto& c : cases) EXPECT_EQ(Utf8(ChangeFileExtension(U(c[0]), U(c[1]))), c[2]) << c[0];
}

TEST(Path, JoinsAndClimbsLeadingParentSteps) {
  const char* cases[][3] = {
      {"/", "usr", "/usr"},
      {"/", "/usr", "/usr"},
      {"/", "", "/"},
      {"", "x", "x"},
      {"\\", "x", "x"},
      {"dir", "\\", "dir"},
      {"dir", "", "dir"},
      {"dir", "x", "dir/x"},
      {"dir/", "/x", "dir/x"},
      {"dir/", "//x", "dir//x"},
      {"dir\\", "x", "dir\\/x"},
      {"a/b/c", "../x", "a/b/x"},
      {"a/b", "../../x", "x"},
      {"a", "../../x", "../x"},
      {"..", "../x", "../../x"},
      {"a/b", "..", "a/"},
      {"C:/", "../x", "x"},
      {"a", "x/../y", "a/x/../y"},
      {"/usr/lib", "../bin", "/usr/bin"},
      {"/home/u", "./x", "/home/u/./x"},
  };
  for (auto& c : cases) EXPECT_EQ(Utf8(JoinPath(U(c[0]), U(c[1]))), c[2]) << c[0] << " + " << c[1];
}

class FixedFolder : public ZCurrentFolderSource {
 public:
  explicit FixedFolder(const char* folder) : folder_(folder) {}
  ZString ReadCurrentFolder() override { return ZString(folder_); }

 private:
  const char* folder_;
};

TEST(CurrentFolder, MakesRelativePathsAbsolute) {
  FixedFolder work("/work/dir");
  ZSlot<ZCurrentFolderSource>::Override use(g_currentFolderSlot, &work);
  const char* cases[][2] = {
      {"", ""},
      {"/x", "/x"},
      {"/", "/"},
      {"/dir/", "/dir"},
      {"rel\\x", "/work/dir/rel/x"},
      {"x//", "/work/dir/x/"},
      {"\\\\server\\share\\x", "/work/dir///server/share/x"},
      {"C:\\dir\\", "/work/dir/C:/dir"},
      {"./a/../b", "/work/dir/./a/../b"},
  };
  for (auto& c : cases) EXPECT_EQ(Utf8(MakeAbsolutePath(U(c[0]))), c[1]) << c[0];
}

TEST(CurrentFolder, AnUnreadableOrOddFolderGivesTheRoot) {
  for (const char* folder : {"", "relative/dir", "/"}) {
    FixedFolder odd(folder);
    ZSlot<ZCurrentFolderSource>::Override use(g_currentFolderSlot, &odd);
    EXPECT_EQ(Utf8(MakeAbsolutePath(U("x"))), "/x") << folder;
  }
}

TEST(Path, TheProcessFolderIsReadWhenNotReplaced) {
  EXPECT_EQ(Utf8(ReadCurrentFolder()), std::filesystem::current_path().string());
  EXPECT_EQ(Utf8(MakeAbsolutePath(U("a/b/"))), (std::filesystem::current_path() / "a/b").string());
}

TEST(Path, ExpressesPathsRelativeToABaseExactly) {
  const char* cases[][3] = {
      {"/a/b/c", "/a", "b/c"},
      {"/a/x", "/a/b/c", "../../x"},
      {"/a/x", "/A/b/c", "../../../a/x"},  // names differ in case: only the root is shared
      {"/a", "/a/b/c", "../.."},
      {"/x", "/a", "../x"},
      {"x/y", "a/b", "x/y"},
      {"/a", "/a/", ""},
      {"/a", "/a", ""},
      {"/a/b", "", "/a/b"},
      {"a\\b", "a", "a\\b"},  // a backslash path shares no "/" component
  };
  for (auto& c : cases) EXPECT_EQ(Utf8(MakeRelativePath(U(c[0]), U(c[1]))), c[2]) << c[0] << " from " << c[1];
}

TEST(Path, SafeRelativePathsRefuseEveryWayOut) {
  for (const char* p : {"", "a/./b", "a//b", "a/ /b", "a/..b", "a/b..", ".hidden", "./x", "a/ ", "x.y/z"})
    EXPECT_TRUE(IsSafeRelativePath(U(p))) << p;
  for (const char* p : {"\\a", "/a", "a:b", "a/../b", "..", "a/. ./b", "...", "a\\..\\b", ". .", " .. ",
                        "a/..", "C:\\x", "x/..\\"})
    EXPECT_FALSE(IsSafeRelativePath(U(p))) << p;
  const char16_t withZero[] = {u'a', u'/', u'.', u'.', 0, u'x'};
  EXPECT_FALSE(IsSafeRelativePath(ZString::FromUtf16(withZero, 6)));
}

// Whatever the check accepts, joined to a folder (with "\" taken as "/", as the
// project takes paths in), resolves to that folder or a place below it.
TEST(Path, AcceptedNamesStayBelowTheirFolder) {
  const char* atoms[] = {"a", "b", ".", "..", "...", " ", "/", "\\", ":", ". .", "x.", ".y", "//"};
  const std::filesystem::path base = "/base/dir";
  std::mt19937 rng(12345);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    int parts = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < parts; ++k) name += atoms[rng() % std::size(atoms)];
    if (!IsSafeRelativePath(U(name.c_str()))) continue;
    ++accepted;
    std::string joined = Utf8(JoinPath(ZString::FromUtf8(base.string()), U(name.c_str())));
    for (char& c : joined)
      if (c == '\\') c = '/';
    std::string normal = std::filesystem::path(joined).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    EXPECT_TRUE(normal == base.string() || normal.rfind(base.string() + "/", 0) == 0)
        << "name \"" << name << "\" resolves to " << normal;
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace

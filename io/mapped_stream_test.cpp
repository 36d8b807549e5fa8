/*
 * Runs the mapped stream over real files in a temporary folder: seeks, reads up to the end, opens
 * that fail, a refused write, and a file that shrinks while it is mapped. The tests write a file,
 * open it by path and compare positions, byte counts and the text and code of what is thrown.
 * Message texts pass through WithoutLabelMarks first, so the comparison is of the plain wording.
 */
#include "io/mapped_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/exception.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// Seven is odd, so i * 7 + 1 taken modulo 256 gives 256 different values before it repeats; a read
// from a slightly wrong offset therefore cannot match by luck.
std::string Bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i * 7 + 1);
  return s;
}

TEST(MappedFileStream, SeeksClampToTheFile) {
  kvtest::TempDir dir;
  dir.Write("f.bin", Bytes(100));
  ZMappedFileStream s;
  s.Open(U(dir / "f.bin"));
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(s.GetSize(), 100);
  struct Case {
    int64_t offset;
    int32_t origin;
    int64_t expected;
  } cases[] = {{-5, 0, 0},  {110, 0, 100}, {-1, 2, 99},         {-50, 1, 49},        {1000, 1, 100},
               {5, 2, 100}, {40, 0, 40},   {INT64_MAX, 1, 100}, {INT64_MAX, 2, 100}, {INT64_MIN, 1, 0}};
  // The cases share one stream and depend on their order, since origin 1 counts from where the
  // case before it ended: -50 from 99 gives 49, then 1000 more is cut to 100. The INT64_MAX case
  // after position 40 has a sum that does not fit in 64 bits and must still end at 100.
  for (const Case& c : cases) {
    s.Seek(c.offset, c.origin);
    EXPECT_EQ(s.GetPosition(), c.expected) << c.offset << " " << c.origin;
  }
  try {
    s.Seek(0, 3);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Invalid seek origin.");
    EXPECT_EQ(e.code, 2);
  }
}

TEST(MappedFileStream, ReadsAreCutAtTheEnd) {
  kvtest::TempDir dir;
  std::string data = Bytes(300);
  dir.Write("f.bin", data);
  ZMappedFileStream s;
  s.Open(U(dir / "f.bin"));
  // Ten before the end of 300 bytes is 290, so a request for 100 can deliver just 10.
  s.Seek(-10, 2);
  char buf[100];
  EXPECT_EQ(s.Read(buf, 100), 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(290));
  EXPECT_EQ(s.Read(buf, 100), 0);
  EXPECT_TRUE(s.IsEnd());
  EXPECT_THROW(s.Read(buf, -1), ZException);
  // Lines are read byte by byte through Read.
  dir.Write("t.txt", "ab\r\ncd\n");
  // The same stream is opened again without a Close between, and must then serve the second file.
  s.Open(U(dir / "t.txt"));
  s.Seek(0, 0);
  ZString line;
  ASSERT_TRUE(s.ReadLine(line, false));
  EXPECT_EQ(line.ToUtf8(), "ab");
  // Closed: position and size survive, the view does not.
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  // Seven counts the line ends too: "ab", CR, LF, "cd", LF.
  EXPECT_EQ(s.GetSize(), 7);
  EXPECT_EQ(s.Read(buf, 3), 0);
}

TEST(MappedFileStream, OpenFailuresAndUnsupportedServices) {
  kvtest::TempDir dir;
  dir.Write("empty.bin", "");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir / "missing.bin",
       "Could not open file " + (dir / "missing.bin") + " for mapping. Error: No such file or directory"},
      // Nothing of an empty file can be mapped.
      {dir / "empty.bin",
       "Could not create file mapping for " + (dir / "empty.bin") + ". Error: Invalid argument"},
  };
  // A new stream for each case, so that IsOpen tells of this failed open and not of an earlier
  // one.
  for (const Case& c : cases) {
    ZMappedFileStream s;
    try {
      s.Open(U(c.path));
      ADD_FAILURE() << c.path;
    } catch (const ZException& e) {
      EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), c.message);
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_FALSE(s.IsOpen());
  }
  dir.Write("f.bin", "abc");
  ZMappedFileStream s;
  s.Open(U(dir / "f.bin"));
  // The mapped stream has no Write of its own, so the call lands in ZStream::Write, which refuses
  // it.
  try {
    s.Write("x", 1);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Service \"write to stream\" is not implemented.");
    EXPECT_EQ(e.code, 1);
  }
}

TEST(MappedFileStream, FileShrunkUnderTheMappingIsAReadErrorNotACrash) {
  kvtest::TempDir dir;
  const int size = 256 * 1024;
  dir.Write("f.bin", Bytes(size));
  ZMappedFileStream s;
  s.Open(U(dir / "f.bin"));
  ASSERT_EQ(truncate((dir / "f.bin").c_str(), 4096), 0);
  std::string buf(8192, '\0');
  EXPECT_EQ(s.Read(buf.data(), 4096), 4096);  // the page that is still there
  // Offset 102400 is inside the 262144 bytes mapped at opening but beyond the 4096 left on disk,
  // so the read is not cut by the size and really touches a vanished page.
  s.Seek(100 * 1024, 0);
  try {
    s.Read(buf.data(), 8192);
    ADD_FAILURE() << "read of a vanished page succeeded";
  } catch (const ZException& e) {
    EXPECT_EQ(e.code, 256);
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Could not read the required data from stream.");
  }
  // A failed read must leave the position where the seek put it.
  EXPECT_EQ(s.GetPosition(), 100 * 1024);
  // Any other SIGBUS still ends the process: only reads of a view recover.
  EXPECT_DEATH(raise(SIGBUS), "");
}

}  // namespace

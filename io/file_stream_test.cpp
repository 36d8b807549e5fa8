/*
 * Exercises ZFileStream against real files in temporary folders, and the console stream in forked
 * children whose standard input or output is a pipe. Thrown turns an expected ZException into a
 * value, so a case can compare its text and code and then look at the stream's state after the
 * failure. Where a block closes before a file is read back, the closing stream has to hand its
 * buffered bytes to the system first. Tests that need /dev/full, a mountable tmpfs or a user other
 * than root skip themselves when the machine offers none.
 */
#include "io/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/exception.h"
#include "io/file_testing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// Runs fn and returns the ZException it throws (fails the test when none).
template <typename Fn>
ZException Thrown(Fn&& fn) {
  try {
    fn();
  } catch (const ZException& e) {
    return e;
  }
  // ADD_FAILURE records the failure and goes on, which a function returning a value needs, since
  // the fatal gtest forms return void. The code -1 below differs from each code compared in this
  // file.
  ADD_FAILURE() << "no ZException thrown";
  return ZException(ZString(), ZString(), -1);
}

TEST(FileStreamOpen, EmptyNameIsAnInternalError) {
  ZFileStream s;
  // A fresh stream has no last name to reopen, so the empty path ends in code 0 rather than the
  // 257 of an opening that the system refused.
  ZException e = Thrown([&] { s.Open(ZString(), ZFileStream::ModeRead); });
  EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Empty filename cannot be created. This is an internal error.");
  EXPECT_EQ(e.code, 0);
  EXPECT_FALSE(s.IsOpen());
}

TEST(FileStreamAttach, FullDiskQuotesTheAttachedName) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ZFileStream s;
  // The stream owns the descriptor from here on, so the test does not close it. Writes to
  // /dev/full fail with ENOSPC, which gives a full disk without root.
  s.AttachHandle(open("/dev/full", O_RDWR | O_CLOEXEC), U("/lib/entry.bin"));
  EXPECT_EQ(s.GetName().ToUtf8(), "/lib/entry.bin");
  ZException e = Thrown([&] {
    // Four bytes fit into the C library's buffer, so the error may show only at the flush; both
    // calls stand in the lambda for that reason.
    s.Write("data", 4);
    s.Flush();
  });
  EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Error writing to file \"/lib/entry.bin\", error \"No space left on device\".");
  // The name is for messages only: it is not reopened by path.
  s.Close();
  EXPECT_EQ(Thrown([&] { s.Open(ZString(), ZFileStream::ModeRead); }).message.ToUtf8(),
            "Empty filename cannot be created. This is an internal error.");
}

TEST(FileStreamOpen, FailuresQuoteNameAndSystemText) {
  kvtest::TempDir dir;
  std::string missing = dir / "missing.bin";
  // ModeWrite alone does not create: the missing path gets the opening text, and the creating text
  // needs ModeCreate too. In that case the missing parent folder causes the ENOENT.
  struct Case {
    uint8_t flags;
    std::string path;
    std::string message;
  } cases[] = {
      {ZFileStream::ModeRead, missing,
       "File \"" + missing +
           "\" could not be opened. Make sure that it exists.\nError: \"No such file or directory\"."},
      {ZFileStream::ModeWrite, missing,
       "File \"" + missing +
           "\" could not be opened. Make sure that it exists.\nError: \"No such file or directory\"."},
      {ZFileStream::ModeWrite | ZFileStream::ModeCreate, dir / "no/such/folder.bin",
       "File \"" + (dir / "no/such/folder.bin") +
           "\" could not be created. Make sure there is no write-protected file already existing.\nError: "
           "\"No such "
           "file or directory\"."},
      // Folders open as files only on Linux; here they are refused like elsewhere.
      {ZFileStream::ModeRead, dir.str(),
       "File \"" + dir.str() +
           "\" could not be opened. Make sure that it exists.\nError: \"Is a directory\"."},
  };
  for (const Case& c : cases) {
    ZFileStream s;
    ZException e = Thrown([&] { s.Open(U(c.path), c.flags); });
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), c.message);
    EXPECT_EQ(e.code, 257);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.GetName().ToUtf8(), c.path);  // the failed name is kept
  }
  dir.Write("present.bin", "x");
  ZFileStream s;
  // The file exists, so the refusal can only come from the flags, which ask for neither reading
  // nor writing.
  ZException e = Thrown([&] { s.Open(U(dir / "present.bin"), 0); });
  EXPECT_NE(WithoutLabelMarks(e.message).ToUtf8().find("could not be opened"), std::string::npos);
  EXPECT_EQ(e.code, 257);
}

TEST(FileStreamOpen, ConstructorThrowsAndEmptyPathReopensLastName) {
  kvtest::TempDir dir;
  EXPECT_THROW(ZFileStream(U(dir / "nope"), ZFileStream::ModeRead), ZException);
  dir.Write("a.bin", "hello");
  ZFileStream s(U(dir / "a.bin"), ZFileStream::ModeRead);
  s.Close();
  // The returned size, 5 for "hello", shows that a.bin was reopened through the name that outlived
  // Close().
  EXPECT_EQ(s.Open(ZString(), ZFileStream::ModeRead), 5);
}

TEST(FileStreamOpen, CreateReplacesExistingFileAndLinkNotItsTarget) {
  kvtest::TempDir dir;
  dir.Write("old.bin", std::string(100, 'o'));
  dir.Write("target.bin", "keep");
  ASSERT_EQ(symlink((dir / "target.bin").c_str(), (dir / "link.bin").c_str()), 0);
  {
    ZFileStream s;
    // The size is 0 although old.bin held 100 bytes, because the old file is gone before the new
    // one is opened.
    EXPECT_EQ(s.Open(U(dir / "old.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate), 0);
    // Plain write mode would follow the link into target.bin. Create mode removes the link first,
    // so the three bytes land in a new file of that name.
    ZFileStream l(U(dir / "link.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    l.Write("new", 3);
  }
  EXPECT_EQ(dir.Read("old.bin"), "");
  EXPECT_EQ(dir.Read("target.bin"), "keep");
  EXPECT_EQ(dir.Read("link.bin"), "new");
}

TEST(FileStreamOpen, CreateInReadOnlyFolderFailsWithCreateMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
  kvtest::TempDir dir;
  dir.Write("ro/f.bin", "x");
  // Adding an entry needs write permission on the folder, which 0555 takes away.
  chmod((dir / "ro").c_str(), 0555);
  ZFileStream s;
  ZException e =
      Thrown([&] { s.Open(U(dir / "ro/new.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate); });
  EXPECT_NE(WithoutLabelMarks(e.message).ToUtf8().find("could not be created"), std::string::npos);
  EXPECT_EQ(e.code, 257);
}

TEST(FileStreamAppend, CreatesMissingFileAndWritesAtEnd) {
  kvtest::TempDir dir;
  {
    ZFileStream s;
    s.OpenAppend(U(dir / "new.log"));
    s.Write("abc", 3);
  }
  EXPECT_EQ(dir.Read("new.log"), "abc");
  dir.Write("old.log", std::string(100, 'x'));
  {
    ZFileStream s;
    s.OpenAppend(U(dir / "old.log"));
    // The position is the old size before anything is written, so the next byte becomes number
    // 101.
    EXPECT_EQ(s.GetPosition(), 100);
    s.Write("!", 1);
  }
  EXPECT_EQ(dir.Read("old.log"), std::string(100, 'x') + "!");
}

TEST(FileStreamAppend, ExistingFileThatRefusesUpdateIsKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
  kvtest::TempDir dir;
  dir.Write("locked.log", "history");
  // The folder stays writable while the file refuses update. Falling back to creation here would
  // delete the file and succeed, losing the history; a file that exists must therefore end in an
  // exception.
  chmod((dir / "locked.log").c_str(), 0444);
  ZFileStream s;
  EXPECT_THROW(s.OpenAppend(U(dir / "locked.log")), ZException);
  EXPECT_EQ(dir.Read("locked.log"), "history");
}

TEST(FileStreamIo, SizeEndAndReadAtEnd) {
  kvtest::TempDir dir;
  ZFileStream s(U(dir / "f.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  s.Write("0123456789", 10);
  EXPECT_TRUE(s.IsEnd());  // measured at opening: 0
  // The size includes bytes that were never flushed explicitly, and asking for it leaves the
  // position at 10, as the next check shows.
  EXPECT_EQ(s.GetSize(), 10);
  EXPECT_EQ(s.GetPosition(), 10);
  char buf[8];
  EXPECT_EQ(s.Read(buf, 8), 0);
  // Origin 2 counts from the end: 10 - 4 = 6, so a request for 8 bytes yields the 4 from offset 6
  // on.
  s.Seek(-4, 2);
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  s.Seek(1000, 0);  // beyond the end is no error
  EXPECT_EQ(s.GetPosition(), 1000);
  ZException e = Thrown([&] { s.Seek(-1, 0); });
  EXPECT_EQ(e.code, 256);
  EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(),
            "Error performing seek \"" + (dir / "f.bin") + "\", error \"Invalid argument\".");
}

TEST(FileStreamIo, TruncateCutsAtPositionIncludingUnflushedBytes) {
  kvtest::TempDir dir;
  {
    ZFileStream s(U(dir / "f.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    s.Write(std::string(100, 'a').data(), 100);  // still in the buffer
    s.Seek(10, 0);
    s.Truncate();
    EXPECT_EQ(s.GetSize(), 10);
  }
  EXPECT_EQ(dir.Read("f.bin"), std::string(10, 'a'));
  {
    // Without ModeCreate the ten old bytes stay. Eight new ones cover offsets 0 to 7, and the cut
    // at 8 drops the last two.
    ZFileStream s(U(dir / "f.bin"), ZFileStream::ModeWrite);
    s.Write("bbbbbbbb", 8);  // unflushed bytes before the cut must be in the file
    s.Truncate();
    // The stream is still open here, so Truncate() itself must have written the buffer out.
    EXPECT_EQ(dir.Read("f.bin"), "bbbbbbbb");
  }
  EXPECT_EQ(dir.Read("f.bin"), "bbbbbbbb");
}

TEST(FileStreamIo, TruncateOfReadOnlyStreamReportsFailure) {
  kvtest::TempDir dir;
  dir.Write("f.bin", "abcdef");
  ZFileStream s(U(dir / "f.bin"), ZFileStream::ModeRead);
  s.Seek(2, 0);
  // The system refuses to cut a file through a descriptor opened only for reading, and that
  // refusal has to reach the caller.
  EXPECT_THROW(s.Truncate(), ZException);
  EXPECT_EQ(dir.Read("f.bin"), "abcdef");
}

TEST(FileStreamIo, SwitchingBetweenReadAndWriteKeepsPositions) {
  kvtest::TempDir dir;
  dir.Write("f.bin", "0123456789");
  {
    ZFileStream s(U(dir / "f.bin"), ZFileStream::ModeWrite);
    char buf[16] = {};
    // The C library may fetch the whole file into its buffer for these 3 bytes, leaving the
    // system's offset at 10. Without a seek at the change of direction the next write could land
    // there instead of at 3.
    ASSERT_EQ(s.Read(buf, 3), 3);
    s.Write("AB", 2);  // lands at 3
    ASSERT_EQ(s.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "56");
    s.Write("C", 1);  // lands at 7
    // Reading ends at 3, AB fills 3 and 4, the next read takes 5 and 6, and C fills 7, which
    // leaves 8.
    EXPECT_EQ(s.GetPosition(), 8);
  }
  EXPECT_EQ(dir.Read("f.bin"), "012AB56C89");
}

TEST(FileStreamIo, ClosedStreamIsNotInitialized) {
  ZFileStream s;
  // Closing a stream that was never opened counts as success, however often it is repeated.
  EXPECT_TRUE(s.Close());
  EXPECT_TRUE(s.Close());
  EXPECT_FALSE(s.IsOpen());
  char b;
  // The unary plus turns each lambda into a plain function pointer, giving the braced list one
  // element type to deduce.
  for (auto op : {+[](ZFileStream& f) { f.GetPosition(); }, +[](ZFileStream& f) { f.Flush(); },
                  +[](ZFileStream& f) { f.Seek(0, 0); }, +[](ZFileStream& f) { f.Truncate(); },
                  +[](ZFileStream& f) { f.GetSize(); }, +[](ZFileStream& f) { f.Write("x", 1); }}) {
    ZException e = Thrown([&] { op(s); });
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "File stream is not initialized.");
    EXPECT_EQ(e.code, 258);
  }
  // Read stands apart because it uses the local b, which a lambda without captures cannot reach.
  EXPECT_THROW(s.Read(&b, 1), ZException);
}

TEST(FileStreamIo, NonAsciiNamesReachTheFileSystemAsUtf8) {
  kvtest::TempDir dir;
  std::string name = dir / "R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.txt";
  {
    ZFileStream s(U(name), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    s.Write("x", 1);
  }
  struct stat st;
  EXPECT_EQ(stat(name.c_str(), &st), 0);
  // An embedded zero would silently name another file.
  std::string withZero = dir / "a";
  // Appended as a char, the zero becomes part of the string; inside a literal it would end the
  // text there.
  withZero += '\0';
  withZero += "b";
  EXPECT_THROW(ZFileStream(U(withZero), ZFileStream::ModeWrite | ZFileStream::ModeCreate), ZException);
  // A C call would stop at the zero and create "a", so its absence shows that the name was refused
  // before any file was made.
  EXPECT_NE(stat((dir / "a").c_str(), &st), 0);
}

TEST(FileStreamDiskFull, WriteAndFlushReportFailure) {
  kvtest::TempDir dir;
  std::string mnt = dir / "small";
  SmallTmpfs disk(mnt, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a mountable tmpfs";
  std::string big(1 << 20, 'z');
  bool failed = false;
  try {
    ZFileStream s(U(mnt + "/f.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    // 1 MiB is sixteen times what the disk holds. Either this call or the flush may report it, so
    // both stand in the try block.
    s.Write(big.data(), static_cast<int64_t>(big.size()));
    s.Flush();
  } catch (const ZException& e) {
    failed = true;
    EXPECT_EQ(e.code, 256);
    EXPECT_NE(WithoutLabelMarks(e.message).ToUtf8().find("No space left on device"), std::string::npos) << WithoutLabelMarks(e.message).ToUtf8();
  }
  EXPECT_TRUE(failed);
}

// The C library drops its buffer when a flush fails; the bytes written after it land in
// the emptied buffer, so only the short write itself tells that data was lost.
TEST(FileStreamDiskFull, AShortWriteThrowsAtOnceNotOnlyAtTheFlush) {
  kvtest::TempDir dir;
  std::string mnt = dir / "small";
  SmallTmpfs disk(mnt, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a mountable tmpfs";
  // Chunks larger than the buffer: the C library writes them itself and returns short.
  std::string chunk(5000, 'z');
  ZFileStream s(U(mnt + "/f.bin"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  int64_t written = 0;
  ZException e = Thrown([&] {
    // The count grows only after a Write that returned, so it holds the bytes accepted before the
    // failure.
    for (; written < (1 << 20); written += static_cast<int64_t>(chunk.size()))
      s.Write(chunk.data(), static_cast<int64_t>(chunk.size()));
  });
  EXPECT_EQ(e.code, 256);
  EXPECT_NE(WithoutLabelMarks(e.message).ToUtf8().find("No space left on device"), std::string::npos) << WithoutLabelMarks(e.message).ToUtf8();
  // The disk holds 65536 bytes and the bound is 131072, which leaves room for buffering yet lies
  // far below the 1 MiB where the loop would end without an exception.
  EXPECT_LT(written, 128 << 10);
}

TEST(CrtErrorText, IsTheSystemTextOfErrno) {
  errno = ENOENT;
  EXPECT_EQ(GetCrtErrorText().ToUtf8(), "No such file or directory");
}

// The console stream runs in a child whose standard output is a pipe.
TEST(TextFileStream, WritesLinesWithLineFeedAndLeavesStdoutOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    // The child keeps its copy of the writing end in fds[1] until it exits; only then can the
    // parent see the end of the output.
    close(fds[0]);
    {
      ZTextFileStream console;
      console.WriteLine(ZString::FromUtf8("caf\xC3\xA9"), false);
      console.Write("ab", 2);
      console.WriteString(ZString("c"));
    }
    // This reaches the pipe only if the console stream's destructor left stdout open.
    std::fputs("|after", stdout);
    std::fflush(stdout);
    // _exit keeps the child from running the rest of the tests and skips the C library's own
    // flushing, hence the explicit fflush before it.
    _exit(0);
  }
  // The parent's copy must go, or read() would wait for ever for a writer that is the parent
  // itself.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(out, "caf\xC3\xA9\nabc|after");
}

TEST(TextFileStream, ReadsLinesFromStdin) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[0], 0);
    // With this copy left open the child would never see the end of its input, and the last two
    // reads would hang.
    close(fds[1]);
    ZTextFileStream console;
    char line[64];
    // The return value is 0 for a line and 2 at the end of the input. Both "\r\n" and "\n" are
    // taken off the text.
    bool ok = console.ReadLineRaw(line, sizeof line) == 0 && std::string(line) == "one";
    ok = ok && console.ReadLineRaw(line, sizeof line) == 0 && std::string(line) == "two";
    char rest[8];
    ok = ok && console.Read(rest, 8) == 3 && std::string(rest, 3) == "xyz";
    ok = ok && console.ReadLineRaw(line, sizeof line) == 2;
    // A failed gtest check in the child would be lost with it, so the result travels as the exit
    // code.
    _exit(ok ? 0 : 1);
  }
  close(fds[0]);
  const char input[] = "one\r\ntwo\nxyz";
  // The length leaves out the literal's closing zero. So few bytes fit into the pipe's buffer, so
  // the write need not wait for the child.
  ASSERT_EQ(write(fds[1], input, sizeof input - 1), static_cast<ssize_t>(sizeof input - 1));
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

// Starting real programs, and the desktop opener replaced by stand-in scripts
// on PATH that record their arguments.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/array.h"
#include "core/exception.h"
#include "io/file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


class Execute : public testing::Test {
 protected:
  void SetUp() override {
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    // Each stand-in writes its arguments, one per line, then renames the file
    // into place so a reader never sees half of it.
    for (const char* name : {"xdg-open", "xdg-email"}) {
      // The exit code 7 is there to be recognised: a result of 7 from Execute means that the
      // opener ran and was waited for.
      std::string script = "#!/bin/sh\nout='" + (dir_ / "opened.") + name + "'\n: > \"$out.part\"\n" +
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n" +
                           "mv \"$out.part\" \"$out\"\nexit 7\n";
      WriteExecutable("bin/" + std::string(name), script);
    }
    setenv("PATH", (dir_ / "bin" + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  // The execute bit decides the way through Execute: without it the direct start fails and the
  // target goes to the opener as a document.
  void WriteExecutable(const std::string& rel, const std::string& text) {
    dir_.Write(rel, text);
    chmod((dir_ / rel).c_str(), 0755);
  }
  // What a stand-in received; waits for openers started without waiting.
  std::string Opened(const char* name, bool expectCall = true) {
    std::string path = dir_ / (std::string("opened.") + name);
    // Polls up to 500 times 10 ms, about five seconds. With expectCall false it looks once, which
    // is enough only where no opener can still be on its way.
    for (int i = 0; i < 500 && expectCall && access(path.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string got = dir_.Read(std::string("opened.") + name);
    // Removed, so that the next call reports the next opener and not this one again.
    unlink(path.c_str());
    return got;
  }

  kvtest::TempDir dir_;
  std::string oldPath_;
};

// A normal end gives the exit code, an end by signal 128 plus the signal's number: the shell that
// kills itself with signal 9 gives 137. The arguments leave out the program's name, which Execute
// puts in front.
TEST_F(Execute, ReturnsTheExitCode) {
  ZStringArray args;
  args.Add(U("-c"));
  args.Add(U("exit 3"));
  EXPECT_EQ(ZFile::Execute(U("/bin/sh"), &args, ZString(), true, false), 3);
  args[1] = U("kill -9 $$");
  EXPECT_EQ(ZFile::Execute(U("/bin/sh"), &args, ZString(), true, false), 128 + 9);
  EXPECT_EQ(ZFile::Execute(U("/bin/true"), nullptr, ZString(), true, false), 0);
}

TEST_F(Execute, KeepsBlanksInArgumentsAndChangesFolderOnlyInTheChild) {
  std::string out = dir_ / "args.txt";
  // The output path is absolute because the script runs in another folder. The brackets make the
  // empty argument visible as [].
  WriteExecutable(
      "my tools/show args.sh",
      "#!/bin/sh\npwd > '" + out + "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + out + "'; done\n");
  mkdir((dir_ / "work dir").c_str(), 0755);
  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  ZStringArray args;
  // No shell parses these: the program gets them as an argument vector, so $HOME stays unexpanded
  // and the text after the semicolon is not run.
  for (const char* a : {"a b", "", "c\"d", "$HOME;rm -rf /"}) args.Add(U(a));
  EXPECT_EQ(ZFile::Execute(U(dir_ / "my tools/show args.sh"), &args, U(dir_ / "work dir"), true, false), 0);
  EXPECT_EQ(dir_.Read("args.txt"), (dir_ / "work dir") + "\n[a b]\n[]\n[c\"d]\n[$HOME;rm -rf /]\n");
  char after[4096];
  ASSERT_TRUE(getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
}

// A direct start is tried first and fails, and then the opener gets the absolute path. The result
// is the opener's 7 when waited for and 0 otherwise, not a process id.
TEST_F(Execute, DocumentsGoToTheOpener) {
  dir_.Write("notes.txt", "not a program");
  EXPECT_EQ(ZFile::Execute(U(dir_ / "notes.txt"), nullptr, ZString(), true, false), 7);
  EXPECT_EQ(Opened("xdg-open"), (dir_ / "notes.txt") + "\n");
  EXPECT_EQ(ZFile::Execute(U(dir_.str()), nullptr, ZString(), false, false), 0);
  EXPECT_EQ(Opened("xdg-open"), dir_.str() + "\n");
  // A relative document is looked for in the working folder, as a program is.
  dir_.Write("docs/readme.txt", "text");
  EXPECT_EQ(ZFile::Execute(U("readme.txt"), nullptr, U(dir_ / "docs"), true, false), 7);
  EXPECT_EQ(Opened("xdg-open"), (dir_ / "docs/readme.txt") + "\n");
}

TEST_F(Execute, Failures) {
  std::string missing = dir_ / "missing.bin";
  try {
    ZFile::Execute(U(missing), nullptr, ZString(), true, false);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Could not execute file \"" + missing + "\". No such file or directory");
  }
  // Refused by scheme alone: http, https and mailto have an opener, and a file address is turned
  // down whether or not its file exists.
  EXPECT_THROW(ZFile::Execute(U("smb://server/share"), nullptr, ZString(), true, false), ZException);
  EXPECT_THROW(ZFile::Execute(U("file:///etc/passwd"), nullptr, ZString(), true, false), ZException);
  // A program of no format this system runs is reported as such, never handed to the opener.
  WriteExecutable("no-hash-bang", "echo ran\n");
  try {
    ZFile::Execute(U(dir_ / "no-hash-bang"), nullptr, ZString(), true, false);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Could not execute file \"" + (dir_ / "no-hash-bang") + "\". Exec format error");
  }
  // Execute was told to wait, so an opener would have finished by now and one look is enough.
  EXPECT_EQ(Opened("xdg-open", false), "");
  // Without a desktop opener the message names the program that is missing.
  dir_.Write("notes.txt", "x");
  // With nothing to search, starting xdg-open fails with ENOENT, which Execute reports as a
  // missing opener and not as a missing target.
  setenv("PATH", (dir_ / "nothing-here").c_str(), 1);
  try {
    ZFile::Execute(U(dir_ / "notes.txt"), nullptr, ZString(), true, false);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Could not execute file \"" + (dir_ / "notes.txt") +
                                      "\". The program \"xdg-open\" that opens it is not installed.");
  }
}

TEST_F(Execute, WebAddressesReachTheOpenerAsOneArgumentAndNeverRunAsPrograms) {
  // A program lying where the address would be read as a relative path.
  WriteExecutable("https:/evil", "#!/bin/sh\ntouch '" + (dir_ / "ran") + "'\n");
  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  ASSERT_EQ(chdir(dir_.str().c_str()), 0);
  EXPECT_TRUE(ZFile::ExecuteWWW(U("https://evil")));
  EXPECT_EQ(Opened("xdg-open"), "https://evil\n");
  // The direct start is allowed in this call, yet the scheme alone keeps the address from being
  // run; the 7 comes from the opener.
  EXPECT_EQ(ZFile::Execute(U("https://evil"), nullptr, ZString(), true, false), 7);
  EXPECT_EQ(Opened("xdg-open"), "https://evil\n");
  ASSERT_EQ(chdir(before), 0);
  EXPECT_NE(access((dir_ / "ran").c_str(), F_OK), 0);

  ZFile::ExecuteWWW(U("http://example.com/a b?x=1&y=$(id)"));
  EXPECT_EQ(Opened("xdg-open"), "http://example.com/a b?x=1&y=$(id)\n");
  // Each is refused before a program is started, hence the look without waiting. /bin/true and
  // --help fail because they have no scheme.
  for (const char* refused : {"", "file:///etc/passwd", "javascript:alert(1)", "/bin/true", "--help"}) {
    ZString why;
    EXPECT_FALSE(ZFile::ExecuteWWW(U(refused), &why)) << refused;
    EXPECT_FALSE(why.IsEmpty()) << refused;
    EXPECT_EQ(Opened("xdg-open", false), "") << refused;
  }
  // Without the opener the caller learns it, and why.
  setenv("PATH", (dir_ / "nothing-here").c_str(), 1);
  ZString why;
  EXPECT_FALSE(ZFile::ExecuteWWW(U("https://example.com"), &why));
  EXPECT_NE(WithoutLabelMarks(why).ToUtf8().find("\"xdg-open\" that opens it is not installed"), std::string::npos) << why.ToUtf8();
}

TEST_F(Execute, MailIsComposedAndEncoded) {
  struct Case {
    const char* address;
    const char* subject;
    const char* uri;
  } cases[] = {
      {"a@b.c", "", "mailto:a@b.c"},
      {"a@b.c", "Hi & bye?", "mailto:a@b.c?subject=Hi%20%26%20bye%3F"},
      {"a@b.c?attach=/etc/passwd", "", "mailto:a@b.c%3Fattach%3D%2Fetc%2Fpasswd"},
      {"x+y@b.c", "Caf\xC3\xA9", "mailto:x+y@b.c?subject=Caf%C3%A9"},
  };
  for (const Case& c : cases) {
    ZFile::ExecuteMail(U(c.address), U(c.subject));
    EXPECT_EQ(Opened("xdg-email"), std::string(c.uri) + "\n");
  }
}

}  // namespace

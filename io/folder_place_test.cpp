// Places below a folder and the crash-safe replace inside an open folder: contents
// and times, links in the leaf's place and on the way, names that would leave the
// folder, and writers or writes that fail.
#include "io/folder_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/exception.h"
#include "io/file.h"
#include "io/file_testing.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "io/unique_fd.h"
#include "tests/support/dates.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// Looks at the entry itself with lstat, so a link whose target is gone still counts as present. A
// lstat that fails for another reason than a missing entry also reads as absent.
bool Present(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The writer keeps its own copy of the bytes, so it may be built from a temporary string and
// called later or more than once. It hands them over in a single Write.
std::function<void(ZStream&)> Bytes(const std::string& bytes) {
  return [bytes](ZStream& out) { out.Write(bytes.data(), static_cast<int64_t>(bytes.size())); };
}

// Returns the message as plain text without its label marks, so that tests can compare it whole.
// Only a ZException is caught; another exception type leaves the helper. The fixed text at the end
// turns a missing exception into a readable mismatch.
std::string ThrownMessage(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ZException& e) {
    return WithoutLabelMarks(e.message).ToUtf8();
  }
  return "(nothing thrown)";
}

// Gives each test a fresh data folder with one old file, and a file outside it that must stay
// untouched. The constructor does not check the open, so a test that depends on the descriptor
// asserts it first.
class ReplaceInsideFolder : public testing::Test {
 protected:
  ReplaceInsideFolder() {
    dir_.Write("data/old.bin", "the old file");
    dir_.Write("outside/secret.txt", "secret");
    // O_PATH only names the folder: such a descriptor serves the *at calls but can be neither read
    // nor synced itself. The calls under test have to cope with that.
    folder_.reset(::open((dir_ / "data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  std::string In(const std::string& name) const { return dir_ / ("data/" + name); }

  // Members are destroyed in reverse order, so the descriptor is closed before the temporary
  // folder goes. Keep folder_ declared after dir_.
  kvtest::TempDir dir_;
  ZUniqueFd folder_;
};

TEST_F(ReplaceInsideFolder, ReplacesOrCreatesTheLeafWithItsTimeAndNoTemporaryLeft) {
  ASSERT_GE(folder_.get(), 0);
  const ZDateTime time = kvtest::MakeDate(2021, 3, 4, 5, 6, 7, 250000);
  // The fixture made old.bin but not new.bin, so the two passes cover replacing an entry and
  // creating one.
  for (const char* leaf : {"old.bin", "new.bin"}) {
    SCOPED_TRACE(leaf);
    ZFile::ReplaceInsideFolder(folder_.get(), U(leaf), Bytes(std::string(70000, 'n')), time, U(In(leaf)));
    EXPECT_EQ(dir_.Read(std::string("data/") + leaf), std::string(70000, 'n'));
    struct stat st;
    ASSERT_EQ(lstat(In(leaf).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The expected time goes through DateTimeToFileTime, and the nanoseconds must match exactly,
    // so the test needs a file system that stores times that finely.
    int64_t seconds = 0, nanoseconds = 0;
    ASSERT_TRUE(DateTimeToFileTime(time, &seconds, &nanoseconds));
    EXPECT_EQ(st.st_mtim.tv_sec, seconds);
    EXPECT_EQ(st.st_mtim.tv_nsec, nanoseconds);
    EXPECT_FALSE(Present(In(std::string(leaf) + ".kiverno.kvnnew")));
  }
}

// Every entry below the folder: its kind and bytes (a link's target), never followed.
std::map<std::string, std::string> Tree(const kvtest::TempDir& dir) {
  // Keys are relative to the root of the temporary folder, such as "data/old.bin". The outside
  // folder is in the map too, so a write that went through a link to it shows up as a difference.
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string rel = e.path().lexically_relative(dir.path()).string();
    // The link test comes first because is_directory and is_fifo follow links: a link to a folder
    // would otherwise be noted as a folder. FIFOs are told apart before the last branch because
    // reading one that has no writer would block.
    if (e.is_symlink())
      tree[rel] = "link " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_directory())
      tree[rel] = "folder";
    else if (e.is_fifo())
      tree[rel] = "fifo";
    else
      tree[rel] = dir.Read(rel);
  }
  return tree;
}

// Names of the user's that look like the replace's temporaries are the user's: every
// way of replacing leaves them as they were, writes the leaf and leaves no temporary.
TEST_F(ReplaceInsideFolder, TheUsersEntriesUnderTemporaryNamesAreNeverTouched) {
  ASSERT_GE(folder_.get(), 0);
  const ZDateTime time = kvtest::MakeDate(2022, 2, 3, 4, 5, 6);
  // One arrangement of the user's entries, planted after the data folder has been made anew. The
  // description only serves the failure output.
  struct Planted {
    const char* name;
    const char* description;
    std::function<void(kvtest::TempDir&)> plant;
  };
  const Planted planted[] = {
      {"first name", "a file", [](kvtest::TempDir& d) { d.Write("data/old.bin.kiverno.kvnnew", "the user's notes"); }},
      {"two names", "two files",
       [](kvtest::TempDir& d) {
         d.Write("data/old.bin.kiverno.kvnnew", "the user's notes");
         d.Write("data/old.bin.kiverno.kvnnew2", "the user's second notes");
       }},
      {"second name only", "a file", [](kvtest::TempDir& d) { d.Write("data/old.bin.kiverno.kvnnew2", "later notes"); }},
      {"a folder", "a folder", [](kvtest::TempDir& d) { d.Write("data/old.bin.kiverno.kvnnew/photo.jpg", "photo"); }},
      {"a link", "a link",
       [](kvtest::TempDir& d) {
         ASSERT_EQ(symlink((d / "outside/secret.txt").c_str(), (d / "data/old.bin.kiverno.kvnnew").c_str()), 0);
       }},
  };
  // One way of writing old.bin, given the open folder and the path for messages. The loop below
  // reads the expected outcome from the words in name, so renaming a way can change what is
  // checked.
  struct Way {
    const char* name;
    std::function<void(int folder, const std::string& path)> replace;
  };
  // Does nothing, but setting it as made has the run report its temporaries. The ways that use it
  // show that reporting leaves the same entries on the disk.
  auto noted = [](int, const std::string&, const struct stat&, ZReplaceRun::Stage, int) {};
  const Way ways[] = {
      {"replace", [&](int folder, const std::string& path) {
         ZFile::ReplaceInsideFolder(folder, U("old.bin"), Bytes("new bytes"), time, U(path));
       }},
      {"run", [&](int folder, const std::string& path) {
         ZReplaceRun run;
         run.Add(folder, U("old.bin"), Bytes("new bytes"), time, U(path));
         EXPECT_TRUE(run.Finish().empty());
       }},
      {"run told of its temporaries, the leaf written twice", [&](int folder, const std::string& path) {
         ZReplaceRun run;
         run.made = noted;
         run.Add(folder, U("old.bin"), Bytes("earlier bytes"), time, U(path));
         // The leaf is pending already, so this Add rewrites that entry instead of adding one: the
         // count stays 1 and the later bytes are the ones that reach old.bin.
         run.Add(folder, U("old.bin"), Bytes("new bytes"), time, U(path));
         EXPECT_EQ(run.Count(), 1);
         EXPECT_TRUE(run.Finish().empty());
       }},
      {"run whose first write of the leaf is refused", [&](int folder, const std::string& path) {
         ZReplaceRun run;
         run.made = noted;
         EXPECT_THROW(run.Add(folder, U("old.bin"), [](ZStream&) { ZException::Throw(ZString("damaged")); }, time,
                              U(path)),
                      ZException);
         // The refused Add must leave no trace, or the next Add would be taken for a rewrite of a
         // pending entry whose temporary is gone.
         EXPECT_FALSE(run.Holds(folder, "old.bin"));
         run.Add(folder, U("old.bin"), Bytes("new bytes"), time, U(path));
         EXPECT_TRUE(run.Finish().empty());
       }},
      {"run discarded", [&](int folder, const std::string& path) {
         ZReplaceRun run;
         run.made = noted;
         run.Add(folder, U("old.bin"), Bytes("dropped"), time, U(path));
         // Discard has to remove the run's own temporary and nothing else, although the user's
         // entries bear names of the same pattern.
         run.Discard();
       }},
      {"writer that fails", [&](int folder, const std::string& path) {
         // Four bytes are already written when the exception comes, so a partly filled temporary
         // has to be cleared away. The run after it fails before writing anything, and its Finish
         // then has nothing to report.
         EXPECT_THROW(ZFile::ReplaceInsideFolder(folder, U("old.bin"), [](ZStream& out) {
           out.Write("part", 4);
           ZException::Throw(ZString("damaged"));
         }, time, U(path)), ZException);
         ZReplaceRun run;
         run.made = noted;
         EXPECT_THROW(run.Add(folder, U("old.bin"), [](ZStream&) { ZException::Throw(ZString("damaged")); }, time,
                              U(path)),
                      ZException);
         EXPECT_TRUE(run.Finish().empty());
       }},
  };
  for (const Planted& p : planted) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(p.name) + ", " + way.name);
      // The data folder is built anew for each of the 5 x 6 pairs, so nothing carries over from
      // one way to the next.
      std::filesystem::remove_all(dir_ / "data");
      dir_.Write("data/old.bin", "the old file");
      p.plant(dir_);
      // folder_ still refers to the data folder that was just removed, in which no entry can be
      // created any more. The new folder therefore needs a descriptor of its own.
      ZUniqueFd folder(::open((dir_ / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_GE(folder.get(), 0);
      // Taken after planting and before the replace. Comparing whole trees finds a changed entry
      // of the user's as well as a temporary left under whatever name.
      std::map<std::string, std::string> before = Tree(dir_);
      way.replace(folder.get(), In("old.bin"));
      // A discarded run and a failing writer must keep the old file. The way whose first write is
      // refused has neither phrase in its name, and rightly counts as replaced, since its second
      // Add succeeds.
      const bool replaced = std::string(way.name).find("run discarded") == std::string::npos &&
                            std::string(way.name).find("fails") == std::string::npos;
      if (replaced) before["data/old.bin"] = "new bytes";
      EXPECT_EQ(Tree(dir_), before) << p.description;
    }
  }
  // With every numbered name taken (the user's files, folders and FIFOs) the replace
  // still goes in, under a name of its own, and leaves them all as they were.
  std::filesystem::remove_all(dir_ / "data");
  dir_.Write("data/old.bin", "the old file");
  for (int32_t n = 1; n <= ZFile::kTemporaryNames; ++n) {
    const std::string name = "data/" + ZFile::TemporaryName("old.bin", n);
    // The kinds take turns: n = 1 gives a folder with a photo in it, n = 2 a file reading "mine
    // 2", n = 3 a FIFO, and so on up to and including kTemporaryNames.
    if (n % 3 == 0)
      ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0);
    else if (n % 3 == 1)
      dir_.Write(name + "/photo.jpg", "photo " + std::to_string(n));
    else
      dir_.Write(name, "mine " + std::to_string(n));
  }
  ZUniqueFd folder(::open((dir_ / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::map<std::string, std::string> expected = Tree(dir_);
  expected["data/old.bin"] = "new";
  ZFile::ReplaceInsideFolder(folder.get(), U("old.bin"), Bytes("new"), time, U(In("old.bin")));
  EXPECT_EQ(Tree(dir_), expected);
  // The same again through a run, with the names still taken. Only old.bin may differ from the
  // tree before.
  ZReplaceRun run;
  run.made = noted;
  run.Add(folder.get(), U("old.bin"), Bytes("newer"), time, U(In("old.bin")));
  EXPECT_TRUE(run.Finish().empty());
  expected["data/old.bin"] = "newer";
  EXPECT_EQ(Tree(dir_), expected);
}

// Files of several megabytes, written in pieces that straddle the megabyte steps at
// which the disk writes start, arrive whole; so do those whose folder the caller syncs.
TEST_F(ReplaceInsideFolder, LargeFilesWrittenInPiecesArriveWhole) {
  ASSERT_GE(folder_.get(), 0);
  std::string content(3 * 1048576 + 12345, '\0');
  // Each byte depends on its position, so a piece that is lost, repeated or misplaced changes the
  // content; a constant fill would hide that.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 2654435761u) >> 13);
  auto pieces = [&](ZStream& out) {
    // The content has 3158073 bytes, so this makes four full pieces and a last one of 358069. The
    // second, third and fifth each cross a multiple of 1048576.
    for (size_t at = 0; at < content.size(); at += 700001)
      out.Write(content.data() + at, int64_t(std::min<size_t>(700001, content.size() - at)));
  };
  for (bool syncFolder : {true, false}) {
    SCOPED_TRACE(syncFolder);
    ZFile::ReplaceInsideFolder(folder_.get(), U("old.bin"), pieces, kvtest::MakeDate(2020, 1, 1), U(In("old.bin")),
                               syncFolder);
    // With false passed above, syncing the folder is left to the caller, which does it here
    // through the O_PATH descriptor.
    if (!syncFolder) ZFile::SyncFolder(folder_.get());
    EXPECT_EQ(dir_.Read("data/old.bin"), content);
    EXPECT_FALSE(Present(In("old.bin.kiverno.kvnnew")));
  }
}

TEST_F(ReplaceInsideFolder, ALinkInTheLeafsPlaceIsReplacedNotFollowed) {
  ASSERT_EQ(symlink((dir_ / "outside/secret.txt").c_str(), In("link.bin").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), In("linkdir").c_str()), 0);
  ZFile::ReplaceInsideFolder(folder_.get(), U("link.bin"), Bytes("mine"), kvtest::MakeDate(2020, 1, 1),
                             U(In("link.bin")));
  struct stat st;
  // stat would follow a link that survived and report the regular file behind it, so only lstat
  // can tell that the link itself was replaced.
  ASSERT_EQ(lstat(In("link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir_.Read("data/link.bin"), "mine");
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
  // A temporary name taken by a link to elsewhere is not written through either.
  ASSERT_EQ(symlink((dir_ / "outside/secret.txt").c_str(), In("t.bin.kiverno.kvnnew").c_str()), 0);
  ZFile::ReplaceInsideFolder(folder_.get(), U("t.bin"), Bytes("t"), kvtest::MakeDate(2020, 1, 1), U(In("t.bin")));
  EXPECT_EQ(dir_.Read("data/t.bin"), "t");
  // Had the temporary been opened through the planted link, the new byte would have landed in this
  // file.
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
}

TEST_F(ReplaceInsideFolder, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsWritten) {
  // Neither "a" nor "linkdir" exists in this test's folder, so the refusal rests on the text of
  // the name alone. A backslash is an ordinary character in a Linux file name, yet it is refused
  // here as a separator is.
  for (const char* leaf : {"", ".", "..", "../outside/secret.txt", "linkdir/secret.txt", "a/b", "a\\b"}) {
    SCOPED_TRACE(leaf);
    bool called = false;
    // The message quotes the leaf and not the name for messages, "x". The flag stays false only if
    // the name is checked before the writer is called.
    EXPECT_EQ(ThrownMessage([&] {
                ZFile::ReplaceInsideFolder(
                    folder_.get(), U(leaf), [&](ZStream&) { called = true; }, kvtest::MakeDate(2020, 1, 1), U("x"));
              }),
              std::string("Invalid file name \"") + leaf + "\".");
    EXPECT_FALSE(called);
  }
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
}

TEST_F(ReplaceInsideFolder, AFailedWriterOrWriteKeepsTheOldFile) {
  // The writer's own exception passes through unchanged.
  EXPECT_EQ(ThrownMessage([&] {
              ZFile::ReplaceInsideFolder(
                  folder_.get(), U("old.bin"),
                  [](ZStream& out) {
                    out.Write("half", 4);
                    ZException::Throw(ZString("The package is damaged."));
                  },
                  kvtest::MakeDate(2020, 1, 1), U(In("old.bin")));
            }),
            "The package is damaged.");
  EXPECT_EQ(dir_.Read("data/old.bin"), "the old file");
  EXPECT_FALSE(Present(In("old.bin.kiverno.kvnnew")));

  // A write the system refuses names the target; a child takes the size limit.
  EXPECT_EQ(ExitCodeUnderFileSizeLimit(100000, [&] {
              const std::string message = ThrownMessage([&] {
                // The shown path differs from the real one on purpose: the message must use the
                // name passed for messages.
                ZFile::ReplaceInsideFolder(folder_.get(), U("old.bin"), Bytes(std::string(300000, 'w')),
                                           kvtest::MakeDate(2020, 1, 1), U("shown/old.bin"));
              });
              return message == "Could not write file \"shown/old.bin\". File too large" ? 0 : 1;
            }),
            0);
  EXPECT_EQ(dir_.Read("data/old.bin"), "the old file");
  EXPECT_FALSE(Present(In("old.bin.kiverno.kvnnew")));
}

TEST_F(ReplaceInsideFolder, ARunRenamesOnlyAtItsFinishAndAFailedEntryKeepsItsOldOne) {
  dir_.Write("data/sub/keep.bin", "kept");
  dir_.Write("data/blocked/inside", "a folder in the place of a file");
  ZUniqueFd sub(::open((dir_ / "data/sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const ZDateTime time = kvtest::MakeDate(2022, 2, 3, 4, 5, 6);
  ZReplaceRun run;
  run.Add(folder_.get(), U("old.bin"), Bytes("new one"), time, U(In("old.bin")));
  // The Add succeeds, because the temporary is written beside the entry. Only the rename at the
  // finish fails, since a file cannot be renamed over a folder.
  run.Add(folder_.get(), U("blocked"), Bytes("never"), time, U(In("blocked")));
  run.Add(sub.get(), U("keep.bin"), Bytes("replaced"), time, U(In("sub/keep.bin")));
  // A writer that fails leaves nothing pending of its own.
  EXPECT_THROW(run.Add(folder_.get(), U("fresh.bin"), [](ZStream&) { ZException::Throw(ZString("damaged")); },
                       time, U(In("fresh.bin"))),
               ZException);
  // The failed Add is not counted, which leaves old.bin as index 0, blocked as 1 and keep.bin as
  // 2.
  EXPECT_EQ(run.Count(), 3);
  EXPECT_TRUE(run.Holds(folder_.get(), "old.bin"));
  // A pending entry is known by folder and name together, so the same name in another folder is
  // not held.
  EXPECT_FALSE(run.Holds(sub.get(), "old.bin"));
  // Until the finish the old entries stand, the new files beside them whole.
  EXPECT_EQ(dir_.Read("data/old.bin"), "the old file");
  // The bytes are whole under the temporary name before the finish, while the writer that threw
  // has left no such file.
  EXPECT_EQ(dir_.Read("data/old.bin.kiverno.kvnnew"), "new one");
  EXPECT_FALSE(Present(In("fresh.bin.kiverno.kvnnew")));

  const std::vector<ZReplaceRun::Failure> failures = run.Finish();
  ASSERT_EQ(failures.size(), 1u);
  // Index 1 is blocked. The entry after it, keep.bin, must be in place all the same: one failed
  // rename does not stop the others.
  EXPECT_EQ(failures[0].index, 1);
  EXPECT_TRUE(failures[0].error == EISDIR || failures[0].error == ENOTEMPTY) << failures[0].error;
  EXPECT_EQ(run.Count(), 0);
  EXPECT_EQ(dir_.Read("data/old.bin"), "new one");
  EXPECT_EQ(dir_.Read("data/sub/keep.bin"), "replaced");
  EXPECT_EQ(dir_.Read("data/blocked/inside"), "a folder in the place of a file");
  for (const char* left : {"old.bin.kiverno.kvnnew", "blocked.kiverno.kvnnew", "sub/keep.bin.kiverno.kvnnew"})
    EXPECT_FALSE(Present(In(left))) << left;
  struct stat st;
  ASSERT_EQ(::stat(In("sub/keep.bin").c_str(), &st), 0);
  int64_t seconds = 0, nanoseconds = 0;
  DateTimeToFileTime(time, &seconds, &nanoseconds);
  EXPECT_EQ(st.st_mtim.tv_sec, seconds);

  // A run left without its finish still puts its files in place.
  {
    ZReplaceRun last;
    last.Add(folder_.get(), U("old.bin"), Bytes("newest"), time, U(In("old.bin")));
  }
  EXPECT_EQ(dir_.Read("data/old.bin"), "newest");
}

// Runs finished together: the files of the first go in, a refused later run keeps
// every old entry and leaves no temporary; files saved under a Gather wait for their
// run (the later save of a path wins, one entry); a discarded run changes nothing; an
// unsynced save is in place at once.
TEST_F(ReplaceInsideFolder, RunsFinishedTogetherGoInTheirOrderOrNotAtAll) {
  dir_.Write("data/records.xml", "old records");
  dir_.Write("data/other.xml", "old other");
  const ZDateTime time = kvtest::MakeDate(2022, 2, 3, 4, 5, 6);
  // The order matters: the refused pass starts from what the accepted one left, so records.xml
  // then reads "second" and no longer "old records". The files run is let through in both passes,
  // even when its bytes read "refused file".
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    ZReplaceRun files, documents;
    files.Add(folder_.get(), U("old.bin"), Bytes(accept ? "new file" : "refused file"), time, U(In("old.bin")));
    {
      // Saves on this thread go to documents until the block ends. The block has to close before
      // FinishTogether, as the checks in between expect exactly what was gathered in it.
      ZReplaceRun::Gather gather(&documents);
      ZMemoryStream first, second;
      const std::string later = accept ? "second" : "refused records";
      first.Write("first", 5);
      second.Write(later.data(), int64_t(later.size()));
      // Writing leaves the position at the end, so the streams are rewound before they are saved.
      first.Seek(0, 0);
      second.Seek(0, 0);
      ZFile::SaveStreamSafely(U(In("records.xml")), first);
      ZFile::SaveStreamSafely(U(In("records.xml")), second);
      {
        // The inner null Gather suspends the outer one, so other.xml is replaced right away and is
        // not counted in documents.
        ZReplaceRun::Gather direct(nullptr);
        ZMemoryStream now;
        now.Write("at once", 7);
        now.Seek(0, 0);
        ZFile::SaveStreamSafely(U(In("other.xml")), now);
      }
    }
    EXPECT_EQ(documents.Count(), 1);
    EXPECT_EQ(dir_.Read("data/records.xml"), accept ? "old records" : "second");
    EXPECT_EQ(dir_.Read("data/other.xml"), "at once");
    std::vector<int32_t> seen;
    // Called before the renames of each run. At index 0 there is no earlier run, and at index 1
    // the files run has had no failure, so before is empty both times. Returning false at index 1
    // cancels documents alone.
    const auto failures = ZReplaceRun::FinishTogether({&files, &documents}, [&](size_t run, const auto& before) {
      seen.push_back(int32_t(run));
      EXPECT_TRUE(before.empty());
      if (run == 0) return true;  // before the first run's renames
      EXPECT_EQ(dir_.Read("data/old.bin"), accept ? "new file" : "refused file");  // the first run is in
      return accept;
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    // There is one list for each run in the order given, even for a run without failures, so the
    // index of a run finds its list.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[0].empty());
    if (accept) {
      EXPECT_TRUE(failures[1].empty());
    } else {
      ASSERT_EQ(failures[1].size(), 1u);
      EXPECT_EQ(failures[1][0].error, ECANCELED);
    }
    // Holds in both passes: the accepted one puts "second" in place, and the refused one must
    // leave it there instead of "refused records".
    EXPECT_EQ(dir_.Read("data/records.xml"), "second");  // the refused run's stay out
    EXPECT_FALSE(Present(In("records.xml.kiverno.kvnnew")));
    EXPECT_FALSE(Present(In("old.bin.kiverno.kvnnew")));
  }
  ZReplaceRun dropped;
  dropped.Add(folder_.get(), U("old.bin"), Bytes("dropped"), time, U(In("old.bin")));
  dropped.Discard();
  EXPECT_EQ(dropped.Count(), 0);
  EXPECT_EQ(dir_.Read("data/old.bin"), "refused file");
  EXPECT_FALSE(Present(In("old.bin.kiverno.kvnnew")));
  {
    // No Gather is alive at this point. One that named a run would take precedence and keep
    // list.md5 waiting for that run's finish.
    ZUnsyncedSaves unsynced;
    ZMemoryStream list;
    list.Write("list", 4);
    list.Seek(0, 0);
    ZFile::SaveStreamSafely(U(In("list.md5")), list);
  }
  EXPECT_EQ(dir_.Read("data/list.md5"), "list");
  EXPECT_FALSE(Present(In("list.md5.kiverno.~tmp")));
}

// The run tells folders apart by the identity the cache took when it opened them: a
// folder reached again through another descriptor (the number of a closed one, here)
// is the same folder, and a run of many files holds no descriptor for each.
TEST_F(ReplaceInsideFolder, ARunOfPlacesKnowsTheirFoldersByIdentityAndHoldsNoDescriptorPerFile) {
  dir_.Write("data/sub/keep.bin", "kept");
  const ZString base = U(dir_ / "data");
  const ZDateTime time = kvtest::MakeDate(2022, 2, 3, 4, 5, 6);
  ZReplaceRun run;
  ZFolderPlace place;
  {
    // The cache closes its descriptor at the end of this block, so place.dir is stale from then
    // on. The run can still rename into the folder because it holds a descriptor of its own.
    ZFolderCache folders;
    ASSERT_TRUE(folders.Locate(base, U("sub/keep.bin"), place));
    run.Add(place, Bytes("replaced"), time);
    EXPECT_TRUE(run.Holds(place));
  }
  ZFolderCache again, top;
  ZFolderPlace same, other;
  // Must come before the next Locate, so that the base folder gets the first chance at the freed
  // number. A run that compared descriptor numbers could then take this place for sub, where a
  // keep.bin is indeed pending, and the last check would fail.
  ASSERT_TRUE(top.Locate(base, U("keep.bin"), other));  // may take the closed folder's number
  ASSERT_TRUE(again.Locate(base, U("sub/keep.bin"), same));
  EXPECT_TRUE(run.Holds(same));
  EXPECT_FALSE(run.Holds(other));

  // More files than the descriptor limit would allow open at once.
  struct Limit {
    // Lowers only the soft limit, and never raises it, so the destructor may restore the saved
    // value without privileges. The object lives to the end of the test, which puts Finish under
    // the low limit as well.
    struct rlimit saved;
    Limit() {
      getrlimit(RLIMIT_NOFILE, &saved);
      struct rlimit low = saved;
      low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
      setrlimit(RLIMIT_NOFILE, &low);
    }
    ~Limit() { setrlimit(RLIMIT_NOFILE, &saved); }
  } limit;
  // 300 files against at most 256 descriptors: a run that kept one open for each file would fail
  // before the loop ends.
  const int files = 300;
  for (int i = 0; i < files; ++i) {
    ZFolderPlace p;
    // The places share the one descriptor of top for the base folder, so locating them does not
    // use up the limit either.
    ASSERT_TRUE(top.Locate(base, U("many" + std::to_string(i)), p));
    run.Add(p, Bytes(std::to_string(i)), time);
  }
  EXPECT_TRUE(run.Finish().empty());
  EXPECT_EQ(dir_.Read("data/sub/keep.bin"), "replaced");
  for (int i : {0, files - 1}) EXPECT_EQ(dir_.Read("data/many" + std::to_string(i)), std::to_string(i));
  EXPECT_FALSE(Present(In("many0.kiverno.kvnnew")));
}

TEST(FolderCache, LocatesConfinedPlacesAndSharesTheFolderOfNeighbours) {
  kvtest::TempDir dir;
  dir.Write("base/a.txt", "a");
  dir.Write("base/sub/b.txt", "b");
  dir.Write("outside/secret.txt", "secret");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "base/linkdir").c_str()), 0);
  const ZString base = U(dir / "base");
  ZFolderCache cache;
  ZFolderPlace first, second;
  ASSERT_TRUE(cache.Locate(base, U("sub/b.txt"), first));
  EXPECT_EQ(first.leaf, "b.txt");
  EXPECT_EQ(first.path.ToUtf8(), dir / "base/sub/b.txt");
  EXPECT_TRUE(first.Exists());
  // path is the base as given with the relative part joined on, while FinalPath is the resolved
  // location of the opened folder. The expected value is made canonical because the temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(first.FinalPath().ToUtf8(), (std::filesystem::canonical(dir.path()) / "base/sub/b.txt").string());
  // The backslash separates like a slash, so the folder is sub again and its descriptor is reused.
  // A missing last entry still gives true; only Exists tells that it is not there.
  ASSERT_TRUE(cache.Locate(base, U("sub\\missing.txt"), second));
  EXPECT_EQ(second.dir, first.dir);
  EXPECT_FALSE(second.Exists());
  ZFolderPlace top;
  // With no folder part, the place lies in the base itself. The cache now holds that folder, and
  // the descriptors in first and second are no longer good.
  ASSERT_TRUE(cache.Locate(base, U("a.txt"), top));
  EXPECT_TRUE(top.Exists());

  // A missing folder, be it on the way or the base itself, is an ordinary false. Exceptions are
  // kept for places that would lead out of the base.
  EXPECT_FALSE(cache.Locate(base, U("nowhere/c.txt"), top));
  EXPECT_FALSE(cache.Locate(U(dir / "missing"), U("c.txt"), top));
  // For "../outside/secret.txt" the message quotes only the folder part, "../outside", because the
  // last component is split off before the folders are checked. A bad last component, as in
  // "sub/..", quotes the whole path.
  struct Refusal {
    const char* relative;
    std::string message;
  } refusals[] = {
      {"sub/..", "Invalid relative path \"sub/..\"."},
      {"sub/", "Invalid relative path \"sub/\"."},
      {"../outside/secret.txt", "Invalid relative path \"../outside\"."},
      // The link as the folder that would hold the entry, and as a folder on the way.
      {"linkdir/secret.txt", "Could not open \"" + (dir / "base/linkdir") + "\". Not a directory"},
      {"linkdir/x/secret.txt", "\"" + (dir / "base/linkdir/x") + "\" is not in \"" + (dir / "base") +
                                   "\", a link leads elsewhere. Left as it is."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.relative);
    // A Locate that merely returned false would yield "(nothing thrown)" and fail here. That
    // matters for linkdir/x: no x exists behind the link, yet it must be refused as leading
    // elsewhere and not pass for a missing folder.
    EXPECT_EQ(ThrownMessage([&] { cache.Locate(base, U(r.relative), top); }), r.message);
  }
}

}  // namespace

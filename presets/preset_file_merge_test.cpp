/*
 * Runs the presets file merge against real files in temporary folders and checks the returned
 * number, the report text, the user file's contents, its backup and, where they matter, file times
 * and inodes. The calls go straight to MergePresetFile or through the fixture's Merge, except one
 * test that reaches the merge through the library extraction. Table tests give each row its own
 * folder, so nothing one row writes can affect the next. Later tests hold the merge inside a
 * ZReplaceRun, whose Finish or Discard decides what reaches the user's path. Others fill a small
 * disk or kill the merging process, to show that the user's file stays whole.
 */
#include "presets/preset_file_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "app/questions.h"
#include "core/clock.h"
#include "core/exception.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "data/library_progress_testing.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/file_testing.h"
#include "io/folder_place.h"
#include "presets/presets_testing.h"
#include "tests/support/crash_harness.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

using presets_test::Children;
using presets_test::Parse;

namespace {

using kvtest::U;

// Month and day are fixed, so two values differ by year and hour alone. The tests use 2020 for a
// user's file and 2024 for the package, which keeps the two far apart.
ZDateTime Time(int year, int hour) {
  ZDateTime t;
  t.year = static_cast<int16_t>(year);
  t.month = 5;
  t.day = 1;
  t.hour = static_cast<uint8_t>(hour);
  return t;
}

// Lets the tables write XML without escapes. It changes every apostrophe, including one inside a
// value, so whatever is compared with a file written through it must pass through it too.
std::string Quoted(std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  return xml;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would find a match for
// ever.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Gives the file's structure as text, so a comparison doesn't depend on how the writer lays out
// the XML. Siblings are joined by semicolons and a folder's children stand in braces, as the
// expected strings below show.
std::string TreeOf(const std::string& path) {
  ZDataItem tree;
  LoadDataTreeFromFile(tree, U(path));
  return Children(tree);
}

// "Lead" here and "lead" in the package differ only by case, so a merge of the two also shows that
// names are matched without regard to case.
const char kUser[] = "<u><preset name='Mine' v='1'/><preset name='Lead' v='old'/></u>";
const char kPackage[] = "<p><preset name='lead' v='new'/><preset name='Fresh' v='2'/></p>";
// The preset element is never closed, so this is not well-formed XML and cannot be loaded as a
// tree.
const char kCorrupt[] = "<u><preset name='Mine'></u>";
// The report's opening when no file exists at the target path. The table uses it alone for a plain
// copy and as the first part of the report when a legacy file is the base.
const std::string kNoTarget =
    "COMPARISON ERROR: File \"{T}\" could not be opened. Make sure that it exists.\nError: \"No such file or "
    "directory\".";

// One row of the table below: the files present before the merge, the scripted answers, and what
// must be found afterwards. A null user or legacy text means that the file is not created.
struct FileCase {
  const char* what;
  const char* file;     // the user's presets file name
  const char* user;     // its XML, or null when absent
  const char* legacy;   // the legacy file's XML, or null
  const char* package;  // the package's presets file
  bool sameTime;        // the user file carries the package's time
  // What the questions object answers: 1 rewrites a damaged file and 3 ignores it. An empty list
  // ends the same way as 3.
  std::vector<int32_t> answers;
  // The number of presets brought in, 0 when nothing was written, -1 when the merge failed with a
  // message in the report, or kPresetFileCopied when the package was taken whole.
  int32_t result;
  std::string report;  // {T}: the target path
  std::string tree;    // the user file afterwards; "=package": the package's bytes
  // Whether the user's original bytes must be found beside the file under its name plus "backup".
  // The legacy row expects none although its report says "Saving backup", because no file stood at
  // the target.
  bool backup;
};

// In the ordinary merge the package's "lead" replaces "Lead" and "Fresh" is added, which makes the
// count 2, while "Mine" stays untouched; the two that came in carry ExchangeIndex 0. Style
// settings turn this round: the package's Dark and Light stand first, and only the user's "Mine",
// which the package lacks, is counted and marked. Once "Mine" is marked and the package has
// nothing new, the same merge counts 0 and writes nothing.
const FileCase kFileCases[] = {
    {"no file yet: the package is copied", "Synth.presets", nullptr, nullptr, kPackage, false, {},
     kPresetFileCopied, kNoTarget, "=package", false},
    {"an ordinary merge replaces by name and adds", "Synth.presets", kUser, nullptr, kPackage, false, {}, 2,
     "Merging.\nReturned count: 2\nSaving backup\nSaving new file {T}\nAdded presets : 2",
     "preset[name=\"Mine\"][v=\"1\"];preset[name=\"lead\"][v=\"new\"][ExchangeIndex=\"0\"];preset[name=\"Fresh\"]"
     "[v=\"2\"][ExchangeIndex=\"0\"]",
     true},
    {"the package's time on the user's file is no reason to skip the merge", "Synth.presets", kUser, nullptr,
     kPackage, true, {}, 2, "Merging.\nReturned count: 2\nSaving backup\nSaving new file {T}\nAdded presets : 2",
     "preset[name=\"Mine\"][v=\"1\"];preset[name=\"lead\"][v=\"new\"][ExchangeIndex=\"0\"];preset[name=\"Fresh\"]"
     "[v=\"2\"][ExchangeIndex=\"0\"]",
     true},
    {"the same bytes are unchanged whatever the time", "Synth.presets", kPackage, nullptr, kPackage, false, {},
     0, "Omitting because unchanged.", "=package", false},
    {"a legacy file is the base of a new presets file", "Synth.presets", nullptr, kUser, kPackage, false, {}, 2,
     kNoTarget + "\n\nMerging.\nReturned count: 2\nSaving backup\nSaving new file {T}\nAdded presets : 2",
     "preset[name=\"Mine\"][v=\"1\"];preset[name=\"lead\"][v=\"new\"][ExchangeIndex=\"0\"];preset[name=\"Fresh\"]"
     "[v=\"2\"][ExchangeIndex=\"0\"]",
     false},
    {"nothing to add writes nothing", "Synth.presets", kUser, nullptr, "<p/>", false, {}, 0,
     "Merging.\nReturned count: 0", "preset[name=\"Mine\"][v=\"1\"];preset[name=\"Lead\"][v=\"old\"]", false},
    {"a failing merge keeps the file", "Synth.presets", kUser, nullptr, "<p><preset><s/></preset></p>", false,
     {}, -1, "Merging.\nCannot merge: Cannot merge presets without names.",
     "preset[name=\"Mine\"][v=\"1\"];preset[name=\"Lead\"][v=\"old\"]", false},
    {"style settings keep the package first and add only what the user adds", "StyleSettings_Big.presets",
     "<u><preset name='Dark' c='1'/><preset name='Mine' c='9'/></u>",
     nullptr, "<p><preset name='Dark' c='1'/><preset name='Light' c='2'/></p>", false, {}, 1,
     "Merging.\nStyle settings -> inverted merging\nReturned count: 1\nSaving backup\nSaving new file "
     "{T}\nAdded presets : 1",
     "preset[name=\"Dark\"][c=\"1\"];preset[name=\"Light\"][c=\"2\"];preset[name=\"Mine\"][c=\"9\"]["
     "ExchangeIndex=\"0\"]",
     true},
    {"style settings that bring nothing new write nothing", "StyleSettings_Big.presets",
     "<u><preset name='Dark' c='1'/><preset name='Light' c='2'/><preset name='Mine' c='9' ExchangeIndex='0'/></u>",
     nullptr, "<p><preset name='Dark' c='1'/><preset name='Light' c='2'/></p>", false, {}, 0,
     "Merging.\nStyle settings -> inverted merging\nReturned count: 0",
     "preset[name=\"Dark\"][c=\"1\"];preset[name=\"Light\"][c=\"2\"];preset[name=\"Mine\"][c=\"9\"]["
     "ExchangeIndex=\"0\"]",
     false},
    {"a damaged file rewritten on Yes", "Synth.presets", kCorrupt, nullptr, kPackage, false, {1},
     kPresetFileCopied, "Couldn't load existing presets. Rewriting.", "=package", false},
    {"a damaged file ignored", "Synth.presets", kCorrupt, nullptr, kPackage, false, {3}, 0,
     "Couldn't load existing presets. Ignoring.", "", false},
    {"a damaged file in a silent run is kept", "Synth.presets", kCorrupt, nullptr, kPackage, false, {}, 0,
     "Couldn't load existing presets. Ignoring.", "", false},
};

class PresetFileMerge : public testing::Test {
 protected:
  std::string Target(const char* file) const { return dir / file; }
  // Each call wraps the XML in a new memory stream, so a test can merge the same package
  // repeatedly without rewinding anything.
  int32_t Merge(const std::string& target, const std::string& packageXml, const ZDateTime& time,
                ZString& report) {
    kvtest::MemoryOf source(Quoted(packageXml));
    return MergePresetFile(nullptr, U(target), source, time, report);
  }
  // Lives as long as the fixture object, which gtest creates anew for each test, so tests don't
  // see each other's files.
  kvtest::TempDir dir;
};

TEST_F(PresetFileMerge, CasesGiveTheReportAndTheFile) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.what);
    // A folder per row instead of the fixture's: a backup or ".corrupt" file left by one row would
    // otherwise be found by the next row with the same file name.
    kvtest::TempDir here;
    const std::string target = here / c.file;
    const std::string legacy = here / "Synthpresets.xml";
    const ZDateTime time = Time(2024, 12);
    if (c.user) {
      here.Write(c.file, Quoted(c.user));
      ZDateTime old = Time(2020, 3);
      // The middle of the three times is the modification time, which later tests read back as
      // st_mtim. Most rows set it years before the package's time; sameTime makes the two equal.
      ZFile::SetFileTime(U(target), nullptr, c.sameTime ? &time : &old, nullptr);
    }
    if (c.legacy) here.Write("Synthpresets.xml", Quoted(c.legacy));
    ZScriptedQuestions questions;
    questions.answers = c.answers;
    // Declared after the questions object and so destroyed before it, which keeps the slot from
    // pointing at an object that is already gone.
    ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
    ZString report;
    EXPECT_EQ(Merge(target, c.package, time, report), c.result);
    EXPECT_EQ(WithoutLabelMarks(report).ToUtf8(), Replace(c.report, "{T}", target));
    // The order of the branches matters: a damaged file rewritten on Yes must equal the package,
    // so "=package" is tested first. A damaged file that was kept can't be parsed and is compared
    // by bytes; the remaining rows compare trees.
    if (c.tree == "=package")
      EXPECT_EQ(here.Read(c.file), Quoted(c.package));
    else if (c.user && std::string(c.user) == kCorrupt)
      EXPECT_EQ(here.Read(c.file), Quoted(kCorrupt));
    else
      EXPECT_EQ(TreeOf(target), c.tree);
    // Rows without a backup expect an empty read here.
    EXPECT_EQ(here.Read(std::string(c.file) + "backup"), c.backup ? Quoted(c.user) : "");
    if (c.legacy) {
      // A legacy file serves as the base only; the merged result goes to the new name and the
      // legacy file keeps its bytes.
      EXPECT_EQ(here.Read("Synthpresets.xml"), Quoted(c.legacy));
    }
    if (c.user && std::string(c.user) == kCorrupt) {
      // The question is put once in each of these rows, also in the one that has no answer ready.
      ASSERT_EQ(questions.asked.size(), 1u);
      // A search backwards from position 0 can match only at the start, so this checks the
      // beginning of the question and leaves the rest of its text open.
      EXPECT_EQ(questions.asked[0].rfind("<b>Preset file seems to be corrupt<b><p><p>" + target + "<p><p>", 0), 0u);
      // Rewriting keeps the damaged file aside first.
      EXPECT_EQ(here.Read(std::string(c.file) + ".corrupt"), c.answers == std::vector<int32_t>{1} ? Quoted(kCorrupt) : "");
    }
  }
}

TEST_F(PresetFileMerge, NoOnADamagedFileAbortsAndKeepsIt) {
  const std::string target = Target("Synth.presets");
  dir.Write("Synth.presets", Quoted(kCorrupt));
  ZScriptedQuestions questions;
  // Answer 2 is the one the table can't hold, since it ends in an exception instead of a result.
  questions.answers = {2};
  ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
  ZString report;
  try {
    Merge(target, kPackage, Time(2024, 12), report);
    // Reached only if the merge returns, which would mean that the refusal was taken for one of
    // the other answers.
    ADD_FAILURE() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8().rfind("Couldn't load existing presets. Terminating. Invalid file contents.", 0), 0u)
        << WithoutLabelMarks(e.message).ToUtf8();
  }
  // The abort must come before anything is written over the damaged file.
  EXPECT_EQ(dir.Read("Synth.presets"), Quoted(kCorrupt));
}

// A new presets file that a full disk cannot take is a failed write for the caller, not a
// damaged file: no question offers to rewrite it.
TEST_F(PresetFileMerge, AFullDiskIsAWriteErrorNotADamagedFile) {
  const std::string folder = dir / "disk";
  SmallTmpfs disk(folder, "64k");
  // Mounting needs rights that an ordinary test run lacks, so the test is skipped there and not
  // failed.
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string chunk(4096, 'f');
    // The flush belongs to the condition: without it the stream's buffer could accept a chunk that
    // the disk has no room for. With 64k of space and chunks of 4096 bytes, at most 16 fit before
    // the loop ends.
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
    }
  }
  ZScriptedQuestions questions;
  // If the merge did ask, this answer would make it ignore the file and return, so the mistake
  // would show as a missing exception and as an entry in the list of questions.
  questions.answers = {3};
  ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
  ZString report;
  try {
    Merge(folder + "/Synth.presets", kPackage, Time(2024, 12), report);
    ADD_FAILURE() << "no exception";
  } catch (const ZException& e) {
    EXPECT_NE(WithoutLabelMarks(e.message).ToUtf8().find("No space left on device"), std::string::npos) << WithoutLabelMarks(e.message).ToUtf8();
  }
  // The streamed text is evaluated only when the check fails, so reading the first question is no
  // problem while the list is empty.
  EXPECT_TRUE(questions.asked.empty()) << questions.asked[0];
  // The failed write must not leave a partial file at the target, which a later merge would take
  // for the user's.
  EXPECT_FALSE(std::filesystem::exists(folder + "/Synth.presets"));
}

TEST_F(PresetFileMerge, SecondMergeOfTheSamePackageChangesNothing) {
  const std::string target = Target("Synth.presets");
  dir.Write("Synth.presets", Quoted(kUser));
  ZDateTime old = Time(2020, 3);
  ZFile::SetFileTime(U(target), nullptr, &old, nullptr);
  ZString first, second;
  ASSERT_EQ(Merge(target, kPackage, Time(2024, 12), first), 2);
  const std::string merged = dir.Read("Synth.presets");
  const std::string backup = dir.Read("Synth.presetsbackup");
  // The first merge brought in 2 presets; the same package must now bring 0. The report lacks even
  // the "Merging." line, so the skip is decided before merging begins.
  EXPECT_EQ(Merge(target, kPackage, Time(2024, 12), second), 0);
  EXPECT_EQ(second.ToUtf8(), "Omitting because unchanged.");
  EXPECT_EQ(dir.Read("Synth.presets"), merged);
  // The backup is compared too, because a needless second write could replace the copy of the
  // user's original file with a copy of the merged one.
  EXPECT_EQ(dir.Read("Synth.presetsbackup"), backup);
}

// Uses lstat, so a symbolic link would be described itself and not its target. The word struct is
// needed in the return type because stat is also the name of a function.
struct stat StatOf(const std::string& path) {
  struct stat st = {};
  ::lstat(path.c_str(), &st);
  return st;
}

// Uses the library's own conversion, so the result can be compared with a file's st_mtim.tv_sec.
// The part below a second is dropped.
int64_t SecondsOf(const ZDateTime& t) {
  int64_t seconds = 0, nanoseconds = 0;
  DateTimeToFileTime(t, &seconds, &nanoseconds);
  return seconds;
}

// Inside an installation's run the merge writes temporaries only: the user's file (and a
// link kept to it, as a transaction keeps one) keeps its bytes and times until the
// commit's renames, which bring the new file with the package's time and the backup with
// the user's; a run taken back leaves everything as it was, and the same merge later
// still writes.
TEST_F(PresetFileMerge, InsideARunOnlyTheRunsTemporariesGetTimes) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "taken back");
    kvtest::TempDir here;
    const std::string target = here / "Synth.presets";
    here.Write("Synth.presets", Quoted(kUser));
    ZDateTime old = Time(2020, 3);
    ZFile::SetFileTime(U(target), nullptr, &old, nullptr);
    // A second hard link to the same inode. If the merge wrote into the file in place, the change
    // would show through this name as well; a rename over the target leaves it alone.
    ASSERT_EQ(::link(target.c_str(), (here / "kept").c_str()), 0);
    const struct stat before = StatOf(target);
    {
      ZReplaceRun run;
      {
        // The merge's replacements are gathered in the run only while this object lives, so the
        // merge has to happen inside this block.
        ZReplaceRun::Gather gather(&run);
        ZString report;
        kvtest::MemoryOf source(Quoted(kPackage));
        ASSERT_EQ(MergePresetFile(nullptr, U(target), source, Time(2024, 12), report), 2) << report.ToUtf8();
      }
      const struct stat during = StatOf(target);
      // An unchanged inode shows that nothing was renamed over the file, and the unchanged times
      // and bytes show that nothing was written into it.
      EXPECT_EQ(during.st_ino, before.st_ino);
      EXPECT_EQ(during.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(during.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(here.Read("Synth.presets"), Quoted(kUser));
      EXPECT_FALSE(std::filesystem::exists(here / "Synth.presetsbackup"));
      // Finish carries out the waiting renames and returns the ones that failed, so an empty list
      // means that all went through. Discard drops them.
      if (commit)
        EXPECT_TRUE(run.Finish().empty());
      else
        run.Discard();
    }
    // The old inode survives under this name after either outcome, with the user's bytes and time.
    const struct stat kept = StatOf(here / "kept");
    EXPECT_EQ(kept.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(here.Read("kept"), Quoted(kUser));
    if (commit) {
      // After the commit the new file carries the package's time, while the backup below carries
      // the time the user's file had.
      EXPECT_EQ(StatOf(target).st_mtim.tv_sec, SecondsOf(Time(2024, 12)));
      EXPECT_EQ(here.Read("Synth.presetsbackup"), Quoted(kUser));
      EXPECT_EQ(StatOf(here / "Synth.presetsbackup").st_mtim.tv_sec, SecondsOf(old));
    } else {
      EXPECT_EQ(StatOf(target).st_ino, before.st_ino);
      EXPECT_EQ(StatOf(target).st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_FALSE(std::filesystem::exists(here / "Synth.presetsbackup"));
      ZString report;
      kvtest::MemoryOf source(Quoted(kPackage));
      // Merging again outside any run still brings in 2 presets, so the discarded run left nothing
      // behind that makes the package look merged already.
      EXPECT_EQ(MergePresetFile(nullptr, U(target), source, Time(2024, 12), report), 2) << report.ToUtf8();
    }
  }
}

// Inside a run the new file replaces the user's only if the file at the path is still the
// one the merge read: a save of the user's program before the run's renames (a new file
// moved over it, the same file written again, a file where there was none) is kept and
// the entry fails as replaced meanwhile; the backup of what was read still goes in.
TEST_F(PresetFileMerge, InsideARunTheUsersSaveBeforeTheRenamesWins) {
  // "Saved" occurs neither in the user's first file nor in the package, so these bytes can only
  // come from the simulated save.
  const std::string saved = "<u><preset name='Mine' v='1'/><preset name='Saved' v='3'/></u>";
  // Each row changes the target in a different way between the merge and the renames: another
  // inode, the same inode with another size, the same inode and size, or a file where none
  // existed.
  const struct {
    const char* what;
    bool exists;  // the user's file before the merge
    std::function<void(kvtest::TempDir&)> save;
  } rows[] = {
      {"a new file moved over it", true,
       [&](kvtest::TempDir& here) {
         here.Write("saving", Quoted(saved));
         std::filesystem::rename(here / "saving", here / "Synth.presets");
       }},
      {"the same file written again", true,
       [&](kvtest::TempDir& here) {
         // The temporary stream is closed at the end of the statement, so the bytes are in the
         // file before the run finishes. Truncating keeps the inode.
         std::ofstream(here / "Synth.presets", std::ios::binary | std::ios::trunc) << Quoted(saved);
       }},
      {"the same file written again at its size", true,
       [&](kvtest::TempDir& here) {
         std::string same = Quoted(kUser);
         // Turns v="old" into v="Old": one byte differs and the length stays, so neither the size
         // nor the inode tells that the file was saved again.
         same[same.find("old")] = 'O';
         std::ofstream(here / "Synth.presets", std::ios::binary | std::ios::trunc) << same;
       }},
      {"a file made where there was none", false,
       [&](kvtest::TempDir& here) { here.Write("Synth.presets", Quoted(saved)); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    kvtest::TempDir here;
    const std::string target = here / "Synth.presets";
    if (row.exists) here.Write("Synth.presets", Quoted(kUser));
    ZReplaceRun run;
    {
      ZReplaceRun::Gather gather(&run);
      ZString report;
      kvtest::MemoryOf source(Quoted(kPackage));
      // Only a positive result is asked for, because the rows with a file merge 2 presets while
      // the row without one copies the package and returns another value.
      EXPECT_GT(MergePresetFile(nullptr, U(target), source, Time(2024, 12), report), 0) << report.ToUtf8();
    }
    // Must run after the gathering block and before Finish, since that is the gap in which a save
    // by the user's program could be lost.
    row.save(here);
    const std::string users = here.Read("Synth.presets");
    const std::vector<ZReplaceRun::Failure> failures = run.Finish();
    // Exactly one entry fails, the presets file itself. The backup is a separate entry and still
    // succeeds, as its contents below show.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error, ZReplaceRun::kReplacedMeanwhile);
    EXPECT_EQ(failures[0].name.ToUtf8(), target);
    EXPECT_EQ(here.Read("Synth.presets"), users);
    EXPECT_EQ(here.Read("Synth.presetsbackup"), row.exists ? Quoted(kUser) : "");
    // A refused replacement must also remove its temporary file, whose name would contain
    // ".kvnnew".
    for (const auto& e : std::filesystem::directory_iterator(here.str()))
      EXPECT_EQ(e.path().filename().string().find(".kvnnew"), std::string::npos) << e.path();
  }
}

// A file that cannot be read is the system's error, never a damaged one: nothing is asked
// or written. Damaged bytes in a silent run (no answerer) are kept without a question.
TEST_F(PresetFileMerge, AnUnreadableFileIsAnErrorAndADamagedOneIsNotAskedInASilentRun) {
  {
    kvtest::TempDir here;
    const std::string target = here / "Synth.presets";
    // A FIFO exists at the path but isn't a regular file. Permission bits would not do for this
    // case, since root reads a file regardless of them.
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    ZString report;
    kvtest::MemoryOf source(Quoted(kPackage));
    EXPECT_THROW(MergePresetFile(nullptr, U(target), source, Time(2024, 12), report), ZPresetFileUnreadable);
    EXPECT_FALSE(std::filesystem::exists(here / "Synth.presetsbackup"));
    // The path must not have become a regular file, which would mean that the merge had written
    // its own file over it.
    EXPECT_FALSE(std::filesystem::is_regular_file(target));
  }
  kvtest::TempDir here;
  const std::string target = here / "Synth.presets";
  here.Write("Synth.presets", Quoted(kCorrupt));
  ZString report;
  kvtest::MemoryOf source(Quoted(kPackage));
  // No scripted questions are installed here that could count what is asked, so the check is that
  // nothing about a corrupt file is printed. Capturing ends before the expectations, so their
  // messages reach the real output.
  testing::internal::CaptureStdout();
  const int32_t result = MergePresetFile(nullptr, U(target), source, Time(2024, 12), report);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(report.ToUtf8(), "Couldn't load existing presets. Ignoring.");
  EXPECT_EQ(printed.find("corrupt"), std::string::npos) << printed;
  EXPECT_EQ(here.Read("Synth.presets"), Quoted(kCorrupt));
  EXPECT_FALSE(std::filesystem::exists(here / "Synth.presets.corrupt"));
}

// A backup that cannot be written keeps the user's file from being replaced: the merge
// fails, naming the file and why.
TEST_F(PresetFileMerge, AFailedBackupFailsTheMergeAndKeepsTheFile) {
  const std::string folder = dir / "disk";
  SmallTmpfs disk(folder, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string target = folder + "/Synth.presets";
  {
    // Written before the filler takes the remaining space. The block closes the stream, so no
    // later write changes the time set next.
    std::ofstream user(target, std::ios::binary);
    user << Quoted(kUser);
  }
  ZDateTime old = Time(2020, 3);
  ZFile::SetFileTime(U(target), nullptr, &old, nullptr);
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string chunk(4096, 'f');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
    }
  }
  ZString report;
  try {
    Merge(target, kPackage, Time(2024, 12), report);
    ADD_FAILURE() << "no exception: " << report.ToUtf8();
  } catch (const ZException& e) {
    const std::string message = WithoutLabelMarks(e.message).ToUtf8();
    EXPECT_NE(message.find("The backup of the presets file " + target + " cannot be saved"), std::string::npos)
        << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  }
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Quoted(kUser));
  // The time is checked besides the bytes, so rewriting the file with the same contents would be
  // noticed as well.
  EXPECT_EQ(StatOf(target).st_mtim.tv_sec, SecondsOf(old));
  // A backup that was only partly written must not stay under the backup's name, where it could be
  // taken for a whole one.
  EXPECT_FALSE(std::filesystem::exists(folder + "/Synth.presetsbackup"));
}

// The backup beside the user's file when a merge writes it: an older backup that holds a
// preset the file lacks (by name, content or folder) is never replaced by one without it,
// a file at its name that holds no presets tree (damaged, random bytes, the user's notes)
// is kept under a number, and a merge that changes nothing writes nothing.
TEST_F(PresetFileMerge, ABackupNeverLosesAPresetTheUsersFileLacks) {
  const std::string userPresets = "preset[name=\"Mine\"][v=\"1\"];preset[name=\"Lead\"][v=\"old\"]";
  std::string noise(3000, '\0');
  // A fixed seed gives the same 3000 bytes on every run, so a failure can be repeated.
  std::mt19937 random(136);
  for (char& c : noise) c = static_cast<char>(random());
  // When the older backup has Lead with v "mine" and the user's file has it with "old", the
  // contents differ, so the new backup lists both. "Mine" with v "1" is the same in both and
  // appears once. In the folder row, Pads comes after the user's own presets with only "Warm" in
  // it. Backups that hold no presets tree move to the numbered name byte for byte.
  const struct {
    const char* what;
    const char* user;
    std::optional<std::string> olderBackup;
    int32_t result;
    std::string backup;    // the backup's presets; "=user": the user's file's bytes
    std::string numbered;  // "Synth.presetsbackup1"'s bytes ("=user" as above, "=older": the older backup's)
  } rows[] = {
      {"no older backup: a copy of the file", kUser, std::nullopt, 2, "=user", ""},
      {"an older backup that holds nothing more is replaced", kUser, "<u><preset name='Mine' v='1'/></u>", 2,
       "=user", ""},
      {"an older backup's own version of a preset is kept", kUser, "<u><preset name='Lead' v='mine'/></u>", 2,
       userPresets + ";preset[name=\"Lead\"][v=\"mine\"]", ""},
      {"a preset of a folder the file lacks is kept in its folder", kUser,
       "<u><Directory Name='Pads'><preset name='Warm' v='1'/></Directory><preset name='Mine' v='1'/></u>", 2,
       userPresets + ";Directory[Name=\"Pads\"]{preset[name=\"Warm\"][v=\"1\"]}", ""},
      {"a damaged older backup is kept under a number", kUser, "<u><preset name='Mine'></u>", 2, "=user",
       "=older"},
      {"random bytes at the backup's name are kept under a number", kUser, noise, 2, "=user", "=older"},
      {"the user's notes at the backup's name are kept under a number", kUser,
       std::string("Call the studio on Monday.\nThe warm pad is in the second bank.\n"), 2, "=user", "=older"},
      {"a tree of something else at the backup's name is kept under a number", kUser,
       "<notes><line>keep me</line></notes>", 2, "=user", "=older"},
      {"presets replaced by equal ones write nothing", "<u><preset name='lead' v='new' ExchangeIndex='0'/></u>",
       "<u><preset name='Gone' v='1'/></u>", 0, "<u><preset name='Gone' v='1'/></u>", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    kvtest::TempDir here;
    const std::string target = here / "Synth.presets";
    here.Write("Synth.presets", Quoted(row.user));
    ZDateTime old = Time(2020, 3);
    ZFile::SetFileTime(U(target), nullptr, &old, nullptr);
    // The random bytes skip the quote conversion, which would alter any apostrophe among them and
    // break the comparison with the numbered file.
    const std::string older = !row.olderBackup ? std::string()
                              : *row.olderBackup == noise ? noise
                                                          : Quoted(*row.olderBackup);
    if (row.olderBackup) here.Write("Synth.presetsbackup", older);
    ZString report;
    // In the row that expects 0, the package's "lead" equals the user's apart from the mark that a
    // merge adds and the user's file already has, so replacing it changes nothing.
    kvtest::MemoryOf source(Quoted(row.result == 0 ? "<p><preset name='lead' v='new'/></p>" : kPackage));
    EXPECT_EQ(MergePresetFile(nullptr, U(target), source, Time(2024, 12), report), row.result) << report.ToUtf8();
    if (row.result == 0) EXPECT_EQ(here.Read("Synth.presets"), Quoted(row.user));
    if (row.backup == "=user")
      EXPECT_EQ(here.Read("Synth.presetsbackup"), Quoted(row.user));
    else if (row.backup[0] == '<')
      EXPECT_EQ(here.Read("Synth.presetsbackup"), Quoted(row.backup));
    else
      EXPECT_EQ(TreeOf(here / "Synth.presetsbackup"), row.backup);
    // An empty expectation means that no backup was moved to the numbered name.
    EXPECT_EQ(here.Read("Synth.presetsbackup1"), row.numbered == "=user"    ? Quoted(row.user)
                                                 : row.numbered == "=older" ? older
                                                                            : row.numbered);
  }
}

TEST_F(PresetFileMerge, StyleSettingsDoNotPileUpOverUpdates) {
  const std::string target = Target("StyleSettings_Big.presets");
  dir.Write("StyleSettings_Big.presets", Quoted("<u><preset name='Mine' c='9'/></u>"));
  // The last two versions have the same contents but different times, which covers an update that
  // changes nothing after one that adds "Light".
  const char* versions[] = {"<p><preset name='Dark' c='1'/></p>", "<p><preset name='Dark' c='1'/><preset name='Light' c='2'/></p>",
                            "<p><preset name='Dark' c='1'/><preset name='Light' c='2'/></p>"};
  int hour = 1;
  for (const char* v : versions) {
    ZString report;
    // The later hour makes each package newer than the one before. After three merges each preset
    // must still appear once, and "Mine" must keep the index 0.
    Merge(target, v, Time(2024, hour++), report);
  }
  EXPECT_EQ(TreeOf(target),
            "preset[name=\"Dark\"][c=\"1\"];preset[name=\"Light\"][c=\"2\"];preset[name=\"Mine\"][c=\"9\"]["
            "ExchangeIndex=\"0\"]");
}

// The merge as the resource-library extraction runs it, through the registration.
TEST_F(PresetFileMerge, RegisteredAsTheExtractionsPresetsMerger) {
  dir.Write("src/Synth.presets", Quoted(kPackage));
  dir.Write("out/Synth.presets", Quoted(kUser));
  // The extraction gives the merge the time of now, and a user's file written in the
  // same second at a whole second would count as unchanged: written long before.
  ZDateTime old = Time(2020, 3);
  ZFile::SetFileTime(U(dir / "out/Synth.presets"), nullptr, &old, nullptr);
  ZDataItem root("library");
  root.AddSubItem(ZString("file"))->SetAttribute(ZHashedKey("path"), ZVariant(ZString("Synth.presets")));
  {
    // The block closes the library file before it is opened again for the extraction below.
    ZFileStream out(U(dir / "lib.lrl"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    OpenLibrarySourceFile opener;
    ZLargeResourceLibrary::WriteFiles(U(dir / "src"), root, out, opener, nullptr, 0, 0);
  }
  RegisterPresetMerger();
  ZQuietLibraryProgress progress;
  ZLargeResourceLibrary lib;
  lib.Open(U(dir / "lib.lrl"));
  lib.Extract(U(dir / "out"), &progress, nullptr, nullptr, true);
  // The slot is global to the process, so it is emptied to keep later tests from running with this
  // merger.
  g_presetMergerSlot.Set(nullptr);
  EXPECT_EQ(TreeOf(dir / "out/Synth.presets"),
            "preset[name=\"Mine\"][v=\"1\"];preset[name=\"lead\"][v=\"new\"][ExchangeIndex=\"0\"];preset[name=\"Fresh\"]"
            "[v=\"2\"][ExchangeIndex=\"0\"]");
  EXPECT_EQ(dir.Read("out/Synth.presetsbackup"), Quoted(kUser));
}

// Presets big enough that a write takes a while.
std::string BigPackage(const char* value) {
  // Both packages use the names P0 to P1499, so merging one after the other replaces all of its
  // presets. The filler alone makes 1500 times 200, or 300,000 characters.
  std::string xml = "<p>";
  for (int i = 0; i < 1500; ++i)
    xml += "<preset name='P" + std::to_string(i) + "' v='" + value + std::string(200, 'x') + "'/>";
  return xml + "</p>";
}

TEST_F(PresetFileMerge, KilledMergeLeavesTheUserFileOldOrNewAndWhole) {
  const std::string target = Target("Synth.presets");
  const std::string packages[] = {BigPackage("a"), BigPackage("b")};
  dir.Write("Synth.presets", Quoted("<u><preset name='Mine' v='1'/></u>"));
  ZDateTime old = Time(2020, 3);
  ZFile::SetFileTime(U(target), nullptr, &old, nullptr);

  // Every whole state the file can be in: before, after a, after b. The kills
  // fall anywhere in the first two merges after the child's first.
  int64_t cycleMs = 1;
  // Starts with the tree before any merge; the dry run adds the tree after each package.
  std::set<std::string> states{TreeOf(target)};
  {
    kvtest::TempDir dry;
    dry.Write("Synth.presets", dir.Read("Synth.presets"));
    ZFile::SetFileTime(U(dry / "Synth.presets"), nullptr, &old, nullptr);
    const int64_t start = ZNowMs();
    // Merges a, b and then a again. The third result must equal the first, which is why 3 states
    // are expected below and not 4.
    for (int i = 0; i < 3; ++i) {
      ZString report;
      kvtest::MemoryOf source(Quoted(packages[i % 2]));
      ASSERT_GT(MergePresetFile(nullptr, U(dry / "Synth.presets"), source, Time(2024, 1 + i), report), 0);
      states.insert(TreeOf(dry / "Synth.presets"));
    }
    // The average time of one merge, kept at 1 or more because it is a factor of the divisor for
    // the random delay, which must not be 0.
    cycleMs = std::max<int64_t>((ZNowMs() - start) / 3, 1);
  }
  ASSERT_EQ(states.size(), 3u);

  std::mt19937 random(2024);
  for (int round = 0; round < 20; ++round) {
    // The range covers two average merges: with cycleMs at 5 the delay lies between 0 and 9999.
    // The hour runs from 1 to 20 and so stays valid however often the child repeats its work. The
    // file is not reset, so a round starts from whatever the last kill left.
    ASSERT_TRUE(kvtest::KillDuringRepeatedWork(
        [&](int i) {
          ZString report;
          kvtest::MemoryOf source(Quoted(packages[i % 2]));
          MergePresetFile(nullptr, U(target), source, Time(2024, 1 + i % 20), report);
        },
        static_cast<uint32_t>(random() % static_cast<uint32_t>(cycleMs * 2000))))
        << "merge failed on its own in round " << round;
    std::string now;
    // A half-written file would fail to load here; one that loads but mixes two states would fail
    // the next check.
    ASSERT_NO_THROW(now = TreeOf(target)) << "round " << round;
    ASSERT_EQ(states.count(now), 1u) << "round " << round;
  }
}

}  // namespace

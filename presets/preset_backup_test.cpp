/*
 * Runs backup and restore on real files in an isolated user data folder, with scripted answers in
 * place of the dialogs. Backups come either from the real writer or from Craft, which builds
 * libraries with paths, contents or sizes that a normal backup would not have. The tests then
 * compare the files on disk, the error lines and the counts. Several expectations depend on
 * whether a file was copied byte for byte or rewritten by a merge, so quotes and XML headers
 * matter in them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_testing.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

std::string JoinedForTest(const ZStringArray& paths) {
  std::string out;
  for (int32_t i = 0; i < paths.Count(); ++i) out += (i > 0 ? "|" : "") + paths[i].ToUtf8();
  return out;
}

// Each test gets its own folders and its own question script. The order of the members matters:
// answering holds the address of questions, so it is declared after it and destroyed before it.
class BackupTest : public testing::Test {
 protected:
  std::string Root() const { return GetStandardFolder(kFolderUserData).ToUtf8(); }
  void Put(const std::string& relative, const std::string& xml) {
    // Single quotes become double ones here but not in Craft. A file from Put therefore reads back
    // with double quotes and one restored from a crafted entry with single quotes, which shows
    // where the bytes came from.
    std::string quoted = xml;
    for (char& c : quoted)
      if (c == '\'') c = '"';
    folders.dir.Write("data/Vantrosk/" + relative, quoted);
  }
  std::string Get(const std::string& relative) const { return folders.dir.Read("data/Vantrosk/" + relative); }
  std::string Out(const char* name) const { return folders.dir / name; }

  // A library like a backup whose entries are the given paths, each with the bytes
  // of a source file; filesizeShift adds to the stored "filesize" of every entry.
  std::string Craft(const std::vector<std::pair<std::string, std::string>>& entries, int64_t filesizeShift = 0) {
    ZDataItem definition(ZString("PresetBackup"));
    for (size_t i = 0; i < entries.size(); ++i) {
      // Sources are named by index, so an entry path such as "../x.presets" is only stored in the
      // library and never used to write a source file.
      const std::string source = "src/" + std::to_string(i);
      folders.dir.Write(source, entries[i].second);
      ZDataItem* item = definition.AddSubItem(ZString("file"));
      item->SetAttribute(ZHashedKey("path"), ZVariant(U(entries[i].first)));
      // Lets the stored path differ from the place the bytes are read from.
      item->SetAttribute(ZHashedKey("srcpath"), ZVariant(U(source)));
    }
    ZMemoryStream library;
    OpenLibrarySourceFile opener;
    // Writing also puts "filesize" into the definition, which the shift below relies on. The flags
    // are the ones a real backup carries, as the first test checks.
    ZLargeResourceLibrary::WriteFiles(U(folders.dir.str()), definition, library, opener, nullptr, 0x23, 80);
    if (filesizeShift != 0) {
      // Same blocks, a definition that claims more bytes.
      ZLargeResourceLibrary reader;
      // The library was just written, so its position is at the end.
      library.Seek(0, ZStream::kFromStart);
      reader.ReadHeader(library);
      // The blocks end here and the old definition follows, so copying this many bytes keeps the
      // data and drops the definition.
      const int64_t dataEnd = reader.FileDataEnd();
      for (ZDataItem* item = definition.FirstSubItem(); item; item = item->Next()) {
        const ZHashedKey size("filesize");
        // Added to the true size: 25 bytes with a shift of 5 are claimed as 30.
        item->SetAttribute(size, ZVariant(int64_t(item->GetRequiredAttribute(size).AsInt64() + filesizeShift)));
      }
      ZMemoryStream again;
      again.Write(library.Data(), dataEnd);
      ZLargeResourceLibrary::WriteDefinition(definition, again, 0x23, 80);
      library.Clear();
      library.Write(again.Data(), again.GetSize());
    }
    folders.dir.Write("crafted.presetbackup", std::string(reinterpret_cast<const char*>(library.Data()),
                                                          static_cast<size_t>(library.GetSize())));
    return Out("crafted.presetbackup");
  }

  presets_test::IsolatedFolders folders;
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answering{g_questionsSlot, &questions};
};

TEST_F(BackupTest, BackupListsEveryPresetsFileButSafetyCopiesAndLinkedFolders) {
  Put("Alpha/alpha.presets", "<a><preset name='A1'/></a>");
  // The upper case extension and the nested folder must both be found.
  Put("Beta/Inner/beta.PRESETS", "<b><preset name='B1'/></b>");
  // A name that is nothing but the extension, directly in the root.
  Put(".presets", "<c/>");
  Put("Alpha/readme.txt", "not a preset file");
  // An earlier safety copy, which must not get into the new backup.
  Put("PRESETBACKUP/Alpha/alpha.presets", "<old/>");
  folders.dir.Write("elsewhere/far.presets", "<far/>");
  // The link leads to a folder with a presets file, so following it would add a fourth path.
  std::filesystem::create_symlink(folders.dir / "elsewhere", Root() + "/Linked");
  // Given without an extension; the backup is read below as "all.presetbackup".
  questions.paths = {Out("all")};

  BackupAllPresets();

  ASSERT_EQ(questions.fileChoices.size(), 1u);
  EXPECT_EQ(questions.fileChoices[0].stateName.ToUtf8(), "BackupPresets");
  EXPECT_TRUE(questions.fileChoices[0].forSaving);
  // If the backup failed, the last message shown tells why.
  ASSERT_EQ(questions.viewed.size(), 1u) << (questions.asked.empty() ? "" : questions.asked.back());
  EXPECT_EQ(questions.viewed[0],
            "Backup: Backup has been successful, processed 3 preset files:\n\n"
            ".presets, Alpha/alpha.presets, Beta/Inner/beta.PRESETS");

  const std::string bytes = folders.dir.Read("all.presetbackup");
  ASSERT_GT(bytes.size(), 28u);
  uint32_t flags = 0;
  // The flags are the last four bytes of the file, behind the digest and the length of the
  // definition.
  std::memcpy(&flags, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(flags, 0x23u);
  // The temporary file must be gone once the backup stands under its final name.
  EXPECT_FALSE(std::filesystem::exists(Out("all.presetbackup.kiverno.~tmp")));

  ZLargeResourceLibrary library;
  library.Open(U(Out("all.presetbackup")));
  EXPECT_EQ(library.Name().ToUtf8(), "PresetBackup");
  EXPECT_EQ(library.Attributes().Count(), 0);
  std::vector<std::string> paths;
  for (ZDataItem* item = library.FirstSubItem(); item; item = item->Next()) {
    const std::string path = item->GetAttributeText(ZHashedKey("path"), ZString()).ToUtf8();
    paths.push_back(path);
    EXPECT_EQ(item->Attributes().First()->key.text.ToUtf8(), "path");
    auto stream = library.OpenEntry(*item);
    std::string content(static_cast<size_t>(stream->GetSize()), '\0');
    EXPECT_EQ(stream->Read(content.data(), stream->GetSize()), stream->GetSize());
    // Compares the unpacked bytes with the file itself, so a wrong block or size shows up under
    // its path.
    EXPECT_EQ(content, Get(path)) << path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{".presets", "Alpha/alpha.presets", "Beta/Inner/beta.PRESETS"}));
}

TEST_F(BackupTest, AnEmptyRootGivesAnEmptyBackupAndAFailureKeepsTheOldOne) {
  ZPresetBackupResult empty = WritePresetBackup(U(Root()), U(Out("empty.presetbackup")));
  EXPECT_EQ(empty.processed, 0);
  ZLargeResourceLibrary library;
  library.Open(U(Out("empty.presetbackup")));
  EXPECT_EQ(library.SubItemCount(), 0);

  // A presets file that cannot be read fails the backup; the old file stands whole.
  const std::string old = folders.dir.Read("empty.presetbackup");
  folders.dir.Write("data/Vantrosk/keep.txt", "x");
  // A link to a missing file passes the folder filter, which looks only at folders, and is listed
  // by its extension; reading it then fails.
  std::filesystem::create_symlink(folders.dir / "missing", Root() + "/gone.presets");
  questions.paths = {Out("empty.presetbackup")};
  BackupAllPresets();
  // No success text may appear; the failure shows up among the questions asked.
  EXPECT_TRUE(questions.viewed.empty());
  ASSERT_FALSE(questions.asked.empty());
  EXPECT_EQ(folders.dir.Read("empty.presetbackup"), old);
  EXPECT_FALSE(std::filesystem::exists(Out("empty.presetbackup.kiverno.~tmp")));
}

TEST_F(BackupTest, RestoreMergesIntoChangedFilesAndKeepsSafetyCopies) {
  Put("Alpha/alpha.presets", "<a><preset name='A1' v='backup'/><preset name='A2'/></a>");
  Put("Beta/beta.presets", "<b><preset name='B1'/></b>");
  Put("Same/same.presets", "<s/>");
  WritePresetBackup(U(Root()), U(Out("b.presetbackup")));
  // The backup holds an empty tree for this file, so the merge has nothing to bring and must leave
  // it alone.
  Put("Same/same.presets", "<s><preset name='S1' v='1'/></s>");

  // Three cases in one file: A1 differs from the backup, A2 is missing and Mine exists only here.
  Put("Alpha/alpha.presets", "<a><preset name='A1' v='now'/><preset name='Mine'/></a>");
  // A file that is gone takes the other way: it is created from the entry without a merge.
  std::filesystem::remove(Root() + "/Beta/beta.presets");
  const std::string sameBefore = Get("Same/same.presets");
  const std::string alphaBefore = Get("Alpha/alpha.presets");

  ZPresetManager manager;
  manager.SetSource(nullptr, ZString(), nullptr, U(Root() + "/Beta/beta.presets"));
  int rebuilt = 0;
  questions.paths = {Out("b.presetbackup")};
  // 1 agrees to the confirmation; the second run below declines with 0.
  questions.answers = {1};
  RestoreAllPresets(manager, [&] { ++rebuilt; });

  ASSERT_EQ(questions.viewed.size(), 1u) << (questions.asked.empty() ? "" : questions.asked.back());
  // Two processed but three listed: Alpha was merged and Beta created, while Same was read and
  // left unchanged.
  EXPECT_EQ(questions.viewed[0],
            "Restore from backup: Restore has been successful, processed 2 preset files:\n\n"
            "Alpha/alpha.presets, Beta/beta.presets, Same/same.presets");
  // Index 1, because the choice of the file is recorded before it.
  EXPECT_EQ(questions.asked[1],
            "Are you sure you want to replace all preset files for every Vantrosk software with the contents of "
            "the backup?");
  EXPECT_EQ(rebuilt, 1);
  ZDataItem beta;
  LoadDataTreeFromFile(beta, U(Root() + "/Beta/beta.presets"));
  EXPECT_NE(presets_test::Children(beta).find("[name=\"B1\"]"), std::string::npos) << presets_test::Children(beta);
  // The safety copy holds the file as it was just before the restore, not the version from the
  // backup.
  EXPECT_EQ(Get("PRESETBACKUP/Alpha/alpha.presets"), alphaBefore);
  EXPECT_EQ(Get("Same/same.presets"), sameBefore);  // nothing new: left as it was
  // The copy is made before the merge is tried, so an unchanged file has one too.
  EXPECT_EQ(Get("PRESETBACKUP/Same/same.presets"), sameBefore);
  ZDataItem alpha;
  LoadDataTreeFromFile(alpha, U(Root() + "/Alpha/alpha.presets"));
  // The backup's value wins for a preset of the same name, while presets found only in the file
  // stay.
  EXPECT_EQ(presets_test::Children(alpha).find("v=\"now\""), std::string::npos) << presets_test::Children(alpha);
  EXPECT_NE(presets_test::Children(alpha).find("name=\"Mine\""), std::string::npos);
  EXPECT_NE(presets_test::Children(alpha).find("name=\"A2\""), std::string::npos);
  // The source had no XML header, so its presence shows that the merged tree was written out anew.
  EXPECT_EQ(Get("Alpha/alpha.presets").rfind("<?xml", 0), 0u);  // rewritten as XML
  EXPECT_NE(manager.Tree().SubItemCount(), 0);                  // reread

  // No: nothing changes.
  questions.paths = {Out("b.presetbackup")};
  questions.answers = {0};
  std::filesystem::remove(Root() + "/Beta/beta.presets");
  RestoreAllPresets(manager, [&] { ++rebuilt; });
  // The file was removed before the second run, so a restore despite the refusal would bring it
  // back.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/Beta/beta.presets"));
}

TEST_F(BackupTest, LegacyNamesAreMappedAndUnsafeOrOtherPathsSkipped) {
  // The first two names are mapped and restored. "presets.xml" has nothing before it to keep, the
  // next three leave the root or are absolute, "notes.txt" has another extension, and the last
  // holds control characters.
  const std::string path = Craft({{"Prod/zenvelopepresets.xml", "<p><preset name='L'/></p>"},
                                  {"Sub/presets.xml", "<p/>"},
                                  {"presets.xml", "<p/>"},
                                  {"../x.presets", "<p/>"},
                                  {"/x.presets", "<p/>"},
                                  {"a/../../x.presets", "<p/>"},
                                  {"Prod/notes.txt", "text"},
                                  {"Prod/\x1b]0;owned\x07\x7f.presets", "<p/>"}});
  ZPresetBackupResult result;
  try {
    RestorePresetBackup(U(Root()), U(path), result);
  } catch (const ZException& e) {
    FAIL() << WithoutLabelMarks(e.message).ToUtf8();
  }
  EXPECT_EQ(result.processed, 2);
  EXPECT_EQ(JoinedForTest(result.paths), "Prod/zenvelope.presets|Sub/.presets");
  // The single quotes survive because a file that did not exist gets the entry's bytes unchanged.
  EXPECT_EQ(Get("Prod/zenvelope.presets"), "<p><preset name='L'/></p>");
  EXPECT_EQ(result.errors.ToUtf8(),
            "Invalid path \"presets.xml\" in the backup, the entry was skipped.\n"
            "Invalid path \"../x.presets\" in the backup, the entry was skipped.\n"
            "Invalid path \"/x.presets\" in the backup, the entry was skipped.\n"
            "Invalid path \"a/../../x.presets\" in the backup, the entry was skipped.\n"
            "Invalid path \"Prod/notes.txt\" in the backup, the entry was skipped.\n"
            "Invalid path \"Prod/\\x1B]0;owned\\x07\\x7F.presets\" in the backup, the entry was skipped.\n");
  // Control characters reach the report only in escaped form, as in \x1B, so the text shown to the
  // user holds none.
  EXPECT_EQ(PresetRestoreReport(result).ToUtf8().find_first_of("\x1b\x07\x7f"), std::string::npos);
  // This is where "../x.presets" would have landed, one level above the root.
  EXPECT_FALSE(std::filesystem::exists(folders.dir / "data/x.presets"));
  EXPECT_FALSE(std::filesystem::exists("/x.presets"));
  EXPECT_NE(PresetRestoreReport(result).ToUtf8().rfind("There have been errors:\n\nInvalid path", 0), std::string::npos);
}

TEST_F(BackupTest, ATargetThatIsNoPlainFileFailsOnlyItsEntry) {
  // A folder bears the name of the file to be restored.
  std::filesystem::create_directories(Root() + "/Odd/odd.presets");
  folders.dir.Write("outside.presets", "<p/>");
  std::filesystem::create_directories(Root() + "/Link");
  // The target of the link lies outside the root, so writing through it would change a foreign
  // file.
  std::filesystem::create_symlink(folders.dir / "outside.presets", Root() + "/Link/l.presets");
  const std::string path = Craft({{"Odd/odd.presets", "<p><preset name='O'/></p>"},
                                  {"Link/l.presets", "<p><preset name='L'/></p>"},
                                  {"Fine/f.presets", "<p><preset name='F'/></p>"}});
  ZPresetBackupResult result;
  RestorePresetBackup(U(Root()), U(path), result);
  // The two messages come from different steps: the folder opens and fails the type check, while
  // the link already fails to open.
  EXPECT_EQ(WithoutLabelMarks(result.errors).ToUtf8(), "\"" + Root() + "/Odd/odd.presets\" is not a file.\nCould not open \"" + Root() +
                                        "/Link/l.presets\". Too many levels of symbolic links\n");
  // Refused targets are listed as well; only the count tells them from the restored one.
  EXPECT_EQ(JoinedForTest(result.paths), "Odd/odd.presets|Link/l.presets|Fine/f.presets");
  EXPECT_EQ(result.processed, 1);
  // A link is refused, never written through.
  EXPECT_EQ(folders.dir.Read("outside.presets"), "<p/>");
  EXPECT_TRUE(std::filesystem::is_symlink(Root() + "/Link/l.presets"));
  // The entry after the two failures is still restored.
  EXPECT_EQ(Get("Fine/f.presets"), "<p><preset name='F'/></p>");
}

// A damaged file is restored over, named, and kept as its safety copy; a damaged entry
// is named and leaves the file as it was.
TEST_F(BackupTest, DamagedFilesAreRestoredOverAndDamagedEntriesNamed) {
  // The second entry is cut off in the middle of a tag, so it unpacks well but cannot be parsed.
  const std::string path = Craft({{"A/a.presets", "<p><preset name='A'/></p>"}, {"B/b.presets", "<p><preset"}});
  // Here the file on disk is the damaged one, while its entry is whole.
  Put("A/a.presets", "<p><preset name='cut");
  Put("B/b.presets", "<p><preset name='B'/></p>");
  ZPresetBackupResult result;
  RestorePresetBackup(U(Root()), U(path), result);
  EXPECT_EQ(result.errors.ToUtf8(), "\"" + Root() +
                                        "/A/a.presets\" was damaged: it was restored from the backup, its old "
                                        "contents are kept in the safety folder.\n"
                                        "The backup entry \"B/b.presets\" is damaged, it was skipped.\n");
  // Replacing a damaged file counts as processed although it also adds an error line; the damaged
  // entry does not count.
  EXPECT_EQ(result.processed, 1);
  EXPECT_EQ(Get("A/a.presets"), "<p><preset name='A'/></p>");
  // The old bytes are kept just as they were, cut off and with the double quotes from Put.
  EXPECT_EQ(Get("PRESETBACKUP/A/a.presets"), "<p><preset name=\"cut");
  EXPECT_EQ(Get("B/b.presets"), "<p><preset name=\"B\"/></p>");
}

TEST_F(BackupTest, DamagedBackupsWriteNothing) {
  // An entry that claims more bytes than it holds.
  std::string shortEntry = Craft({{"A/a.presets", "<p><preset name='A'/></p>"}}, 5);
  ZPresetBackupResult result;
  // The entry claims 30 bytes and yields 25, so it is dropped before the target is looked at.
  RestorePresetBackup(U(Root()), U(shortEntry), result);
  EXPECT_EQ(result.processed, 0);
  EXPECT_EQ(result.errors.ToUtf8(), "The backup entry \"A/a.presets\" is damaged, it was skipped.\n");
  EXPECT_FALSE(std::filesystem::exists(Root() + "/A/a.presets"));

  // A changed digest in the trailer fails the MD5 check; a huge definition is refused by size.
  Craft({{"A/a.presets", "<p/>"}});
  std::string bytes = folders.dir.Read("crafted.presetbackup");
  // The trailer takes 28 bytes: 16 of digest, 8 of length and 4 of flags. This changes the first
  // byte of the digest, and the exclusive or with a value other than 0 makes sure that it differs.
  bytes[bytes.size() - 28] ^= 0x55;
  folders.dir.Write("md5.presetbackup", bytes);
  // 0x200001 is 2097153, the size named in the expected message. The file really is that long, so
  // the definition is refused for its size and not because the file is too short.
  std::string huge(0x200001 + 28, '\0');
  const uint64_t length = 0x200001;
  // The length lies 12 bytes before the end, just ahead of the four bytes of flags.
  std::memcpy(&huge[huge.size() - 12], &length, 8);
  huge[huge.size() - 4] = 0x23;
  folders.dir.Write("huge.presetbackup", huge);
  struct Case {
    const char* file;
    const char* shown;
  };
  for (const Case& c : {Case{"md5.presetbackup", "Resource library file is corrupt."},
                        Case{"huge.presetbackup",
                             "Invalid large resource library format (incorrect definition size 2097153)."}}) {
    ZScriptedQuestions fresh;
    // Covers the fixture's script for one round, so the answers and messages of the two cases do
    // not mix.
    ZSlot<ZQuestions>::Override answeringCase(g_questionsSlot, &fresh);
    fresh.paths = {Out(c.file)};
    fresh.answers = {1};
    ZPresetManager manager;
    int rebuilt = 0;
    RestoreAllPresets(manager, [&] { ++rebuilt; });
    // The choice of the file, the confirmation and then the error.
    ASSERT_EQ(fresh.asked.size(), 3u) << fresh.asked.back();
    EXPECT_EQ(fresh.asked[2], c.shown);
    EXPECT_TRUE(fresh.viewed.empty());
    // The tree is rebuilt after a failed restore too, since some files might already have been
    // replaced.
    EXPECT_EQ(rebuilt, 1);
  }
  // Neither the short entry nor the two refused libraries may leave even an empty folder behind.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/A"));
}

}  // namespace

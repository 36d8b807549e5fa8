/*
 * Runs the export and import commands against a real preset manager whose file lies in a temporary
 * folder, with scripted answers standing in for the file windows and questions. Each test starts
 * from the same small tree of three presets at three depths, saved to disk and loaded back. The
 * helpers queue the paths, texts and answers first and then call the command, since the command
 * takes them while it runs. Results are checked on the tree in memory, on the file, on the
 * messages shown and on a count of folder tree rebuilds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/questions.h"
#include "data/data_file.h"
#include "io/file.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "presets/presets_testing.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

using presets_test::Children;
using presets_test::Parse;

namespace {

using kvtest::U;

class DirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    manager.SetSource(nullptr, ZString(), nullptr, U(folders.dir / "own.presets"));
    ZDataItem tree;
    Parse(tree,
          "<t><preset name='Top'/><Directory Name='Bass'><preset name='Sub' info='deep'/>"
          "<Directory Name='Inner'><preset name='Low'/></Directory></Directory></t>");
    // The tree goes through the file so that disk and memory agree from the start; the failed
    // import below relies on it, as it expects the reload to bring this very tree back.
    tree.SaveXmlToFile(manager.GetPresetFilePath(false), false);
    manager.LoadPresetTree();
  }
  // Looked up on each call and not kept, so it follows whatever the manager's tree holds at that
  // moment.
  ZDataItem* Bass() { return FindPresetDirectory(manager.Tree(), ZString("Bass")); }
  std::string Export(ZDataItem* folder, const char* name) {
    // The queued path has no extension while the returned one has, so the tests also depend on the
    // extension being added on the way.
    questions.paths.push_back(folders.dir / name);
    ExportPresetDirectory(folder);
    return folders.dir / (std::string(name) + ".zpresets");
  }
  void Import(ZDataItem* folder, const std::string& path, int32_t answer, const char* info = nullptr) {
    questions.paths.push_back(path);
    if (info) questions.infos.push_back(info);
    questions.answers.push_back(answer);
    ImportPresetDirectory(manager, folder, [&] { ++rebuilt; });
  }
  // The names and infos of the presets below item, unpacked.
  static std::string Presets(const ZDataItem& item) {
    std::string out;
    ZTreeIterator it;
    it.Begin(const_cast<ZDataItem&>(item));
    while (it.Next()) {
      ZDataItem* c = it.Current();
      if (!IsPresetItem(*c)) continue;
      out += c->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8();
      const ZVariant* info = c->FindAttribute(ZHashedKey("info"));
      // An info attribute that is present but empty shows as "Low()", a missing one as "Low", so
      // the tests can tell the two apart.
      if (info) out += "(" + info->AsString().ToUtf8() + ")";
      out += ' ';
    }
    return out;
  }

  // The order matters: members are destroyed from the last to the first, so the manager goes while
  // the scripted questions and the temporary folders still exist.
  presets_test::IsolatedFolders folders;
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answering{g_questionsSlot, &questions};
  ZPresetManager manager;
  int rebuilt = 0;
};

TEST_F(DirectoryTest, ExportThenAddDoublesAndReplaceKeepsTheFolder) {
  const std::string file = Export(Bass(), "bass");
  ASSERT_EQ(questions.fileChoices.size(), 1u);
  EXPECT_EQ(questions.fileChoices[0].stateName.ToUtf8(), "ExportPresets");
  EXPECT_TRUE(questions.fileChoices[0].forSaving);
  ZDataItem saved;
  LoadDataTreeFromFile(saved, U(file));
  EXPECT_EQ(Presets(saved), "Sub(deep) Low ");

  Import(Bass(), file, 1);
  EXPECT_EQ(questions.fileChoices.back().infoLabel.ToUtf8(), "Add text to information");
  EXPECT_EQ(questions.asked.back(), "2 new presets have been added.");
  EXPECT_EQ(Presets(*Bass()), "Sub(deep) Low Low Sub(deep) ");
  EXPECT_EQ(rebuilt, 1);
  // Written at once.
  ZDataItem onDisk;
  LoadDataTreeFromFile(onDisk, manager.GetPresetFilePath(false));
  EXPECT_EQ(FindPresetDirectory(onDisk, ZString("Bass"))->CountSubItemsRecursive(ZString("preset")), 4);

  ZDataItem* bass = Bass();
  // The folder holds four presets by now. Replacing leaves the file's two, under the same folder
  // item with its name.
  Import(bass, file, 2);
  EXPECT_EQ(questions.asked.back(), "The contents have been replaced with 2 new presets.");
  EXPECT_EQ(Bass(), bass);
  EXPECT_EQ(bass->GetAttributeText(ZHashedKey("Name"), ZString()).ToUtf8(), "Bass");
  EXPECT_EQ(Presets(*bass), "Sub(deep) Low ");
}

TEST_F(DirectoryTest, TheRootRoundTripsIntoAFolder) {
  const std::string file = Export(&manager.Tree(), "all");
  ZDataItem* bass = Bass();
  Import(bass, file, 2);
  // Top, Sub and Low make 3. The exported root holds the folder Bass, so a second Bass now lies
  // inside the first.
  EXPECT_EQ(questions.asked.back(), "The contents have been replaced with 3 new presets.");
  EXPECT_NE(FindPresetDirectory(*bass, ZString("Bass")), nullptr);
  EXPECT_EQ(Presets(*bass), "Top Sub(deep) Low ");
}

TEST_F(DirectoryTest, InformationTextRules) {
  const std::string file = Export(Bass(), "bass");
  struct Case {
    const char* info;
    const char* expected;
  };
  const Case cases[] = {
      {"From Ann\n", "Sub(From Ann\ndeep) Low(From Ann) "},
      {"From Ann", "Sub(From Anndeep) Low(From Ann) "},
      {"   ", "Sub(deep) Low() "},
  };
  // Each round replaces the contents from the same file, so the texts of earlier rounds do not
  // pile up in the infos.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    ZDataItem* bass = Bass();
    Import(bass, file, 2, c.info);
    EXPECT_EQ(Presets(*bass), c.expected);
  }
}

TEST_F(DirectoryTest, CancelAndNoFolderChangeNothing) {
  const std::string file = Export(Bass(), "bass");
  const std::string before = Children(manager.Tree());
  Import(Bass(), file, 3);
  Import(Bass(), "", 1);  // the file window cancelled
  ImportPresetDirectory(manager, nullptr, {});
  EXPECT_EQ(Children(manager.Tree()), before);
  EXPECT_EQ(rebuilt, 0);

  // A file that cannot be read: the error, then the file's tree again.
  folders.dir.Write("bad.zpresets", "<broken");
  // Loading fails before the add or replace question, so the queued answer stays unused. The
  // rebuild is still counted once, as it also follows a failed import.
  Import(Bass(), folders.dir / "bad.zpresets", 1);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(Children(manager.Tree()), before);
}

TEST_F(DirectoryTest, ImportAllAppendsEveryFileBelowTheFolder) {
  folders.dir.Write("many/a.zpresets", "<x><preset name='One'/></x>");
  folders.dir.Write("many/deep/b.ZPRESETS", "<x><preset name='Two'/><preset name='Three'/></x>");
  folders.dir.Write("many/skip.txt", "<x><preset name='No'/></x>");
  folders.dir.Write("many/bad.zpresets", "<x");
  // Links back up are entered once; a FIFO under the name is reported, not waited for.
  std::filesystem::create_directory_symlink(".", folders.dir / "many/self");
  std::filesystem::create_directory_symlink("..", folders.dir / "many/deep/up");
  ASSERT_EQ(::mkfifo((folders.dir / "many/fifo.zpresets").c_str(), 0600), 0);
  questions.paths = {folders.dir / "many", folders.dir / "none"};
  ZDataItem* bass = Bass();
  ImportAllPresetDirectories(manager, bass, [&] { ++rebuilt; });
  // One preset from a.zpresets and two from the nested b.ZPRESETS make 3; the broken file and the
  // FIFO add nothing and do not stop the run.
  EXPECT_EQ(questions.asked.back(), "3 new presets have been added.");
  EXPECT_EQ(Presets(*bass).find("One") != std::string::npos && Presets(*bass).find("Three") != std::string::npos,
            true)
      << Presets(*bass);
  EXPECT_EQ(Presets(*bass).find("No "), std::string::npos);
  EXPECT_EQ(rebuilt, 1);

  std::filesystem::create_directories(folders.dir / "none");
  // A folder without matching files still runs to the end: a count of 0 is shown and the tree is
  // rebuilt again.
  ImportAllPresetDirectories(manager, bass, [&] { ++rebuilt; });
  EXPECT_EQ(questions.asked.back(), "0 new presets have been added.");
  EXPECT_EQ(rebuilt, 2);
}

}  // namespace

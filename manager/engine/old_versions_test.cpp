// Earlier major versions in real folders, found through a stand-in uninstall store and
// the programs folder; their uninstallers are real child processes.
#include "manager/engine/old_versions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/installed_software.h"
#include "manager/engine/engine_testing.h"
#include "manager/packages/manager_model.h"
#include "io/file_stream.h"
#include "io/installed_software.h"
#include "io/memory_stream.h"
#include "manager/engine/engine_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "tests/support/https_server.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"

namespace kv::engine_internal {
namespace {

namespace fs = std::filesystem;

// Serves uninstall entries from a map. The keys are program names in UTF-8 and the values are the
// text of "UninstallString"; asking for another value name, or for a program that is not in the
// map, returns false and leaves *value as it was.
class TestStore : public ZUninstallStoreReader {
 public:
  bool HasEntry(const ZString& program) override { return entries.count(program.ToUtf8()) != 0; }
  bool ReadValue(const ZString& program, const ZString& name, ZString* value) override {
    auto e = entries.find(program.ToUtf8());
    if (e == entries.end() || name.ToUtf8() != "UninstallString") return false;
    *value = ZString::FromUtf8(e->second);
    return true;
  }
  std::map<std::string, std::string> entries;
};

// Gives each test two installations on disk and one name with nothing behind it. Members are built
// in declaration order and destroyed in reverse, so runContext must come after folders_, model_
// after runContext, and each Override after the object it points at: the overrides then end before
// store_ and questions_ are destroyed.
class OldVersionsTest : public ::testing::Test {
 protected:
  OldVersionsTest() {
    kv::io_internal::SetProgramsFolderForTesting(isolated_.dir / "Audio Plugins");
    // Found in the programs folder, below "Audio Plugins".
    Install(isolated_.dir / "Audio Plugins/Vantrosk/Ostrix 16");
    // Found through the store, somewhere else.
    Install(isolated_.dir / "opt/Pelcaster 16");
    // The entry names a file "uninstall" that Install does not create. The first test expects
    // "setup.exe" from the same folder to run, so what counts here is the folder of this path.
    store_.entries["Pelcaster 16"] = isolated_.dir / "opt/Pelcaster 16/uninstall";
    // "Never Installed" has neither a store entry nor a folder. The exact question text and the
    // counts expected below therefore also show that a name in the database alone is not reported.
    for (const char* name : {"Ostrix 16", "Pelcaster 16", "Never Installed"})
      model_.installerDatabase.AddSubItem(ZString("uninstall"))->Value() = ZVariant(ZString(name));
  }
  ~OldVersionsTest() override {
    // The programs folder is set outside this object and would outlast it: without this call a
    // later test would still look below this test's folder.
    kv::io_internal::SetProgramsFolderForTesting("");
    runContext.silentMode = false;
  }

  // An installation folder whose uninstaller records how it was called.
  void Install(const std::string& folder) {
    // Write takes a path relative to isolated_.dir while folder is absolute, hence the conversion,
    // here and for the script.
    isolated_.dir.Write(fs::path(folder).lexically_relative(isolated_.dir.str()).string() + "/setup.state", "");
    const std::string setup = folder + "/setup.exe";
    // The script appends its own path and arguments as one line to "ran.txt", for example
    // ".../Ostrix 16/setup.exe /uninstall". Appending keeps the lines of several uninstallers in
    // the order they ran. Without the mode set next, the file could not be started as a program.
    isolated_.dir.Write(fs::path(setup).lexically_relative(isolated_.dir.str()).string(),
                        "#!/bin/sh\necho \"$0 $*\" >> \"" + (isolated_.dir / "ran.txt") + "\"\n");
    ::chmod(setup.c_str(), 0755);
  }
  std::string Ran() const { return isolated_.dir.Read("ran.txt"); }

  EngineFolders folders_;

  ZRunContext& runContext = folders_.runContext;
  kvtest::IsolatedFolders isolated_;
  TestStore store_;
  ZSlot<ZUninstallStoreReader>::Override useStore_{g_uninstallStoreSlot, &store_};
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override useQuestions_{g_questionsSlot, &questions_};
  ZManagerModel model_{runContext};
  ZStringArray toNote_;
};

TEST_F(OldVersionsTest, InteractivelyOneQuestionListsBothAndYesRunsTheUninstallers) {
  const std::string question =
      "Kiverno needs to uninstall the following software from your computer.\n\nOstrix 16\nPelcaster 16\n\nDo you "
      "want to proceed?";
  // The first call takes the 0 and counts as declined, the second takes the 1 and goes ahead.
  questions_.answers = {0, 1};
  bool repair = false;
  EXPECT_TRUE(CleanUpOldMajorVersions(model_, toNote_, repair));
  // repair reports that installations were found, whatever the answer was: it is true here
  // although the user declined.
  EXPECT_TRUE(repair);
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], question);
  EXPECT_EQ(Ran(), "");

  // repair is an input as well. Left true from the first call, it would make the second one a
  // repair, which deletes the font caches.
  repair = false;
  EXPECT_FALSE(CleanUpOldMajorVersions(model_, toNote_, repair));
  // The lines must come in the order of the database's names, Ostrix before Pelcaster, and each
  // uninstaller gets "/uninstall" as its one argument.
  EXPECT_EQ(Ran(), isolated_.dir / "Audio Plugins/Vantrosk/Ostrix 16/setup.exe /uninstall\n" +
                       isolated_.dir / "opt/Pelcaster 16/setup.exe /uninstall\n");
  EXPECT_TRUE(toNote_.IsEmpty());
  EXPECT_TRUE(folders_.Logged("\nPrevious <v17 installation have been found, uninstalling ...\n"));
}

TEST_F(OldVersionsTest, SilentlyTheStandardOneIsRemovedAndTheOtherRecordedOnce) {
  runContext.silentMode = true;
  bool repair = false;
  EXPECT_FALSE(CleanUpOldMajorVersions(model_, toNote_, repair));
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_FALSE(fs::exists(isolated_.dir / "Audio Plugins/Vantrosk/Ostrix 16"));
  EXPECT_TRUE(fs::exists(isolated_.dir / "opt/Pelcaster 16/setup.state"));
  EXPECT_TRUE(folders_.Logged(isolated_.dir / "Audio Plugins/Vantrosk/Ostrix 16 folder deleted successfully."));
  EXPECT_EQ(Ran(), "") << "nothing is started silently";
  // Ostrix was removed and "Never Installed" was not found, which leaves one name. The assertion
  // ends the test on another count, so that index 0 below is valid.
  ASSERT_EQ(toNote_.Count(), 1);
  EXPECT_EQ(toNote_[0].ToUtf8(), "Pelcaster 16");

  NoteOldInstallationsCleaned(runContext, toNote_);
  EXPECT_TRUE(toNote_.IsEmpty());
  // Noting it again adds no second child.
  toNote_.Add(ZString("Pelcaster 16"));
  NoteOldInstallationsCleaned(runContext, toNote_);
  // Equal first and last positions mean that the name does not stand in the file twice. That it is
  // there at all is shown by the next silent run, which passes over Pelcaster because of it.
  EXPECT_EQ(folders_.dir.Read("shared/OldInstallationsCleanedUp.xml").find("Pelcaster 16"),
            folders_.dir.Read("shared/OldInstallationsCleanedUp.xml").rfind("Pelcaster 16"));
  EXPECT_TRUE(folders_.Logged("Noted the old installations cleaned up after: Pelcaster 16"));

  // Ostrix is gone from the disk and Pelcaster is on record, so this run counts neither as found:
  // repair stays false and the log says that there is no previous version.
  repair = false;
  EXPECT_FALSE(CleanUpOldMajorVersions(model_, toNote_, repair));
  EXPECT_FALSE(repair);
  EXPECT_TRUE(toNote_.IsEmpty());
  EXPECT_TRUE(folders_.Logged("Old installation Pelcaster 16 found, a silent installation has already cleaned up after it."));
  EXPECT_TRUE(folders_.Logged(" No previous version <v17 of installation found.\n"));

  // Interactive runs ignore the record.
  runContext.silentMode = false;
  questions_.answers = {0};
  EXPECT_TRUE(CleanUpOldMajorVersions(model_, toNote_, repair));
  // The blank lines on both sides show that Pelcaster is now the only name listed. With Ostrix
  // still there the text would read "\n\nOstrix 16\nPelcaster 16\n\n", as in the first test.
  EXPECT_NE(questions_.asked.back().find("\n\nPelcaster 16\n\n"), std::string::npos);
}

TEST_F(OldVersionsTest, TheOldSharedDataGoesButTheUsersPresetsAreKept) {
  const std::string base = GetStandardFolder(kFolderGlobalData).ToUtf8();
  const std::string rel = fs::path(base).lexically_relative(isolated_.dir.str()).string() + "/";
  // Each file holds its own relative path as content, so a file that was moved can still be told
  // from one that was there before.
  for (const char* file : {"Bass.presets", "PRESETBACKUP/Bass.presets", "old.devices", "t.KVTemplate", "keep.txt",
                           "SynthDevices/x", "Devices/x", "data/x", "Menu/x", "Other/x", "LIB/Kiverno.exe",
                           "LIB/KivernoData/Settings.xml", "LIB/junk/x", "LIB/junk.dll"})
    isolated_.dir.Write(rel + file, file);
  CleanUpOldSharedDataFolder();
  // The rule differs by folder. At the top, names that are not recognised stay ("keep.txt",
  // "Other/x"); inside "LIB" it is the reverse, where "Kiverno.exe" and the settings stay and the
  // unknown "junk" and "junk.dll" go.
  struct Expect {
    const char* path;
    bool exists;
  } expect[] = {{"Bass.presets", false},      {"PRESETBACKUP/Bass.presets", true}, {"PRESETBACKUP/Bass (2).presets", true},
                {"old.devices", false},       {"t.KVTemplate", false},             {"keep.txt", true},
                {"SynthDevices", false},      {"Devices", false},                  {"data", false},
                {"Menu", false},              {"Other/x", true},                   {"LIB/Kiverno.exe", true},
                {"LIB/KivernoData/Settings.xml", true}, {"LIB/junk", false},       {"LIB/junk.dll", false}};
  for (const Expect& e : expect) EXPECT_EQ(fs::exists(base + "/" + e.path), e.exists) << e.path;
  // The backup folder already had a "Bass.presets", so the moved one took the name with "(2)". Its
  // content proves that it is the file from the top folder and that the earlier backup was not
  // overwritten.
  EXPECT_EQ(isolated_.dir.Read(rel + "PRESETBACKUP/Bass (2).presets"), "Bass.presets");
}

TEST_F(OldVersionsTest, NothingFoundStillClearsTheFontCachesOnRepair) {
  // Both installations are still on the disk. Without their names in the database nothing looks
  // for them, so the calls below take the path where nothing is found.
  model_.installerDatabase.RemoveSubItems(ZString("uninstall"));
  const std::string user = GetStandardFolder(kFolderUserData).ToUtf8();
  const std::string rel = fs::path(user).lexically_relative(isolated_.dir.str()).string() + "/";
  isolated_.dir.Write(rel + "SystemFonts11.cache", "x");
  isolated_.dir.Write(rel + "SystemFonts11all.cache", "x");
  bool repair = false;
  EXPECT_FALSE(CleanUpOldMajorVersions(model_, toNote_, repair));
  EXPECT_TRUE(fs::exists(user + "/SystemFonts11.cache")) << "not a repair";
  repair = true;
  EXPECT_FALSE(CleanUpOldMajorVersions(model_, toNote_, repair));
  EXPECT_FALSE(fs::exists(user + "/SystemFonts11.cache"));
  EXPECT_FALSE(fs::exists(user + "/SystemFonts11all.cache"));
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_TRUE(folders_.Logged(" No previous version <v17 of installation found.\n"));
}

// The real program's silent run: what it finds before its packages, and what it records
// once the run has ended well.
TEST(OldVersionsSilentRun, TheStandardInstallationGoesAndTheOtherIsRecordedForTheNextRun) {
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  dir.Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\n");
  // The tool writes the server's files from the catalogue, so the database can be edited only
  // after it has ended well.
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", dir / "catalogue.txt",
                                dir / "server", "--server", server.BaseUrl()}),
            0);
  // The served database names the earlier versions to clean up after.
  std::string database = dir.Read("server/ZINSTALLERDATABASE.xml");
  const std::string root = "<ZInstallerDatabase>";
  // Without this check a missing root would make the position below npos + 20, which wraps round
  // to 19, and the entries would land in the middle of other text.
  ASSERT_NE(database.find(root), std::string::npos) << database;
  database.insert(database.find(root) + root.size(),
                  "<uninstall>Kvtest Ostrix 16</uninstall><uninstall>Kvtest Pelcaster 16</uninstall>");
  dir.Write("server/ZINSTALLERDATABASE.xml", database);
  // The folders hold no "setup.exe", although the store entries name one: a silent run starts no
  // uninstaller.
  dir.Write("Audio Plugins/Ostrix 16/setup.state", "");
  dir.Write("elsewhere/Pelcaster 16/setup.state", "");
  // Slot overrides in this process do not reach a child process, so the program gets its store as
  // a file below XDG_DATA_HOME. Both programs have an entry; what separates them is that only
  // Ostrix lies below an "Audio Plugins" folder.
  dir.Write("data/Vantrosk/UninstallStore.xml",
            "<Store><Program name=\"Kvtest Ostrix 16\" UninstallString=\"" + dir / "Audio Plugins/Ostrix 16/setup.exe" +
                "\"/><Program name=\"Kvtest Pelcaster 16\" UninstallString=\"" + dir / "elsewhere/Pelcaster 16/setup.exe" +
                "\"/></Store>");
  for (const char* sub : {"config", "cache", "tmp"}) fs::create_directories(dir / sub);
  // The plug-in folders inside the test's folder, also when the tests run as root.
  dir.Write("data/Vantrosk/Downloader/SettingsPackage.xml",
            "<Settings VST64PluginsPath=\"" + (dir / "vst") + "\" VST3CustomPath=\"" + (dir / "vst3") +
                "\" CLAPCustomPath=\"" + (dir / "clap") + "\"/>");
  // These variables point the program's folders into the temporary directory, and both runs share
  // them, so the second finds what the first recorded. The process id keeps the suffix different
  // between test processes running at the same time.
  const kvtest::EnvList env{{"HOME", dir.str()},
                            {"XDG_DATA_HOME", dir / "data"},
                            {"XDG_CONFIG_HOME", dir / "config"},
                            {"XDG_CACHE_HOME", dir / "cache"},
                            {"TMPDIR", dir / "tmp"},
                            {"KIVERNO_MACHINE_ROOT", dir / "machine"},
                            {"KIVERNO_TEST_INSTANCE_SUFFIX", ".oldversions." + std::to_string(getpid())},
                            {"KIVERNO_WEB_ADDRESS", server.BaseUrl()},
                            {"KIVERNO_CA_BUNDLE", server.CaFile()}};
  const std::string program = std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable";
  kvtest::ChildResult first = kvtest::RunProgram(program, {"/silent"}, env, dir / "out1.txt");
  // The old installations are recorded only after a run that ended with 0, so the checks of the
  // record below depend on this.
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_TRUE(fs::exists(dir / "vst3/Ostrix.vst3"));
  EXPECT_FALSE(fs::exists(dir / "Audio Plugins/Ostrix 16"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/Pelcaster 16/setup.state"));
  const std::string noted = dir.Read("machine/Vantrosk/LIB/KivernoData/OldInstallationsCleanedUp.xml");
  EXPECT_NE(noted.find("Kvtest Pelcaster 16"), std::string::npos) << noted;
  EXPECT_EQ(noted.find("Kvtest Ostrix 16"), std::string::npos) << noted;

  kvtest::ChildResult second = kvtest::RunProgram(program, {"/silent"}, env, dir / "out2.txt");
  EXPECT_EQ(second.exitCode, 0) << second.output;
  // The first run started without a record and could not have written this line, so finding it in
  // the log shows that the second run read the record.
  const std::string log = dir.Read("data/Vantrosk/Downloader/log.txt");
  EXPECT_NE(log.find("Old installation Kvtest Pelcaster 16 found, a silent installation has already cleaned up after it."),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace kv::engine_internal

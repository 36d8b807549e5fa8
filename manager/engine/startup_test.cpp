// The start-up sequence in the process, as the window runs it (boxes go to a
// scripted answerer): the package lists against the HTTPS test server, the settings
// and their folders, the placeholder table, the write-access check, the AAX
// clean-up and the migration of uninstall definitions, in real temporary folders.
#include "manager/engine/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/elevation.h"
#include "core/path.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/plugin_formats.h"
#include "platform/folders.h"
#include "tests/support/https_server.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// A machine: its standard folders, the manager's user data and the shared data.
struct Machine {
  // Every relative path handed to Path, Write and Read lies under this object's folder, so two
  // Machines share no files, and whatever one Start writes stays for the next Start on the same
  // Machine. "user" and "shared" become data folders only through the Start constructor.
  kvtest::IsolatedFolders isolated;
  std::string Path(const std::string& rel) const { return isolated.dir / rel; }
  void Write(const std::string& rel, const std::string& bytes) const { isolated.dir.Write(rel, bytes); }
  std::string Read(const std::string& rel) const { return isolated.dir.Read(rel); }
  // Package settings naming plug-in folders of the machine's own (as root the defaults
  // are the system's, which no test may change), with the attributes given.
  std::string PackageSettings(const std::string& attributes = std::string()) const {
    // The paths and the attributes go into the XML as they are, with no escaping, so none of them
    // may hold a quote or an ampersand. The argument has to be complete name="value" pairs, as in
    // CheckAutoSelfUpdate="0".
    return "<Settings VST64PluginsPath=\"" + Path("vst") + "\" VST3CustomPath=\"" + Path("vst3") +
           "\" CLAPCustomPath=\"" + Path("clap") + "\" " + attributes + "/>";
  }
};

// One start on a machine, with its own run, model, engine and answerer.
struct Start {
  // The members are built before this body runs, so the model, the engine and the start-up object
  // come into being while the run's folders and addresses are still unset. The body fills them in,
  // and a test changes further flags of the run between construction and Run().
  Start(const Machine& m, const std::string& web, bool silent = false) : machine(m) {
    run.userDataFolder = U(m.Path("user"));
    run.productDataFolder = U(m.Path("shared"));
    // The folder has to exist before the log file can be created inside it. Log() later reads that
    // same file back as "user/log.txt".
    ZFile::CreatePathRecursive(run.userDataFolder);
    ZFile::CreateInsideFolder(run.log.Stream(), run.userDataFolder, ZString("log.txt"));
    // Both addresses begin equal. A product list that loads well then replaces serverAddress,
    // which the list test checks against the server's base address.
    run.webAddress = run.serverAddress = U(web);
    run.silentMode = silent;
  }
  // The file is read again on each call, so a check made after Finish() also sees the lines added
  // since Run().
  std::string Log() const { return machine.Read("user/log.txt"); }
  // A plain substring search: part of a line is enough, and neither the order nor the number of
  // matches is checked.
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // Only a reference, so the Machine must outlive the Start; the tests declare the Machine first.
  const Machine& machine;
  // The order of these members matters: the model is handed the run, the engine both of them, and
  // the start-up object the engine. Destruction goes the other way round, so none of them outlives
  // what it was built on.
  ZRunContext run;
  ZScriptedQuestions questions;
  // Declared after the answerer whose address it is given, so that it is destroyed first and the
  // global slot is not left pointing at a dead object.
  ZSlot<ZQuestions>::Override answer{g_questionsSlot, &questions};
  ZManagerModel model{run};
  ZPackageEngine engine{run, model};
  ZManagerStartUp startUp{engine};
};

// One server and one folder of served files are shared by all tests of this suite. A test that
// alters a served file therefore has to put it back, as the truncated database row and the newer
// manager test do, or the next start would see the altered list.
class StartUpLists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order counts: the folder must be there before the server is given it, and the server
    // before the catalogue tool runs, because the server's base address is written into the lists.
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    files_->Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\naddon Vintage Kit\n");
    // A failing tool ends the set-up here, before the manager's own list is written and the
    // certificate bundle is set.
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                                  *files_ / "files", "--server", server_->BaseUrl()}),
              0);
    // The running manager is the newest: the self-update check finds nothing to do.
    files_->Write("files/KIVERNODATABASE.xml", std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\">"
                                                           "<kiverno version=\"") +
                                                   kManagerVersion +
                                                   "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
    // The setting holds for the whole process, not for one Start, so it is made once here and
    // taken back in TearDownTestSuite.
    SetHttpCaBundle(U(server_->CaFile()));
  }
  // The bundle setting is cleared before the server that supplied the file goes, and the server
  // goes before the folder it serves from.
  static void TearDownTestSuite() {
    SetHttpCaBundle(ZString());
    delete server_;
    delete files_;
  }
  // Counts the requests since the last ClearRequests() whose path ends with the name. Comparing
  // the end lets a fault address match too, since it puts more segments in front. The size test
  // comes first because the subtraction is unsigned: a path shorter than the name would wrap round
  // to a huge offset.
  static int Fetched(const std::string& file) {
    int n = 0;
    for (const kvtest::HttpsServer::Request& r : server_->Requests())
      n += r.path.size() >= file.size() && r.path.compare(r.path.size() - file.size(), file.size(), file) == 0;
    return n;
  }
  // Static, because the suite's set-up and tear-down are static functions and run outside any
  // single test object.
  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
};
kvtest::TempDir* StartUpLists::files_ = nullptr;
kvtest::HttpsServer* StartUpLists::server_ = nullptr;

// In each offline row below this box comes last, after the box, if there is one, that says which
// list failed.
const char kOfflineBox[] = "Could not establish a connection to the Vantrosk servers. You might not be connected";

TEST_F(StartUpLists, EachListOnlineOrFromItsCopyWithThePartsReasons) {
  // Port 1 of the loopback address stands for a server that cannot be reached: the attempt stays
  // on this computer and needs no outside network.
  const std::string good = server_->BaseUrl(), down = "https://127.0.0.1:1";
  struct Row {
    const char* name;
    bool copiesFirst;    // a good start before, which leaves the local copies
    std::string web;     // the maker's address of this start
    // The cut is made after the first start, so the local copies come from the whole file and only
    // the second start meets the damaged one.
    bool truncateDatabase;
    bool offline;
    // The boxes this start must show, in order. Only the second Start's answerer is checked, so
    // boxes of the first good start would not count here.
    std::vector<std::string> boxes;
    std::vector<std::string> logged;
    const char* notFetched;  // a list this start must not download
  } rows[] = {
      {"good lists", false, good, false, false, {}, {"Kiverno is in ONLINE mode."}, nullptr},
      {"server down", true, down, false, true, {kOfflineBox},
       {"The server cannot be used, working offline: ", "Kiverno is in OFFLINE mode."}, nullptr},
      {"HTML instead of XML", true, server_->Url("/fault/html,only=PRODUCTSX.xml"), false, true,
       {"Could not download the list of available addons.\n\nReason: The downloaded file was blocked or modified "
        "(received HTML instead of XML).",
        kOfflineBox},
       {"Could not download the list of available addons (Downloaded file is not a valid XML / HTML proxy response "
        "received).\n\n",
        "Switching to offline mode...", "OFFLINE mode: The list of available addons is corrupted."},
       "ZINSTALLERDATABASE.xml"},
      {"a failing database download", true, server_->Url("/fault/status=500,only=ZINSTALLERDATABASE.xml"), false, true,
       {"Could not download the list of available packages (INSTALLERDATABASE.xml).\n\nReason: Connection failed.",
        kOfflineBox},
       {"Could not download the list of available packages (INSTALLERDATABASE.xml) (Network error: The server "
        "returned HTTP error 500.)."},
       nullptr},
      {"offline without a trusted definition", false, down, false, true,
       {"Could not load the installation definition in offline mode.\n\nThe installation definition ", kOfflineBox},
       {"Could not load the installation definition in offline mode: The installation definition "}, nullptr},
      // Last: it changes what the server serves.
      {"a truncated database", true, good, true, true,
       {"Could not download the list of available packages (INSTALLERDATABASE.xml).\n\nReason: The downloaded file is "
        "corrupted or incomplete.",
        kOfflineBox},
       {"(Downloaded stream is corrupted or unparseable)."}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh Machine for each row keeps the copies left by one row from helping the next one,
    // which matters most for the row that must find no definition.
    Machine machine;
    machine.Write("user/SettingsPackage.xml", machine.PackageSettings());
    if (row.copiesFirst) {
      // The scope ends this start before the row's own start is built, so its answerer has left
      // the global slot by then, while its files stay on the Machine.
      Start first(machine, good);
      first.startUp.Run();
      // Without this check a failed first start would leave no copies, and the row would go wrong
      // later for a reason that has nothing to do with its own case.
      ASSERT_FALSE(first.model.offlineMode) << first.Log();
      ASSERT_GT(first.model.packages.Count(), 0);
    }
    if (row.truncateDatabase) {
      const std::string whole = files_->Read("files/ZINSTALLERDATABASE.xml");
      // Half of the bytes leaves the XML without its closing tags, so the download itself succeeds
      // and the failure shows only when the file is parsed.
      files_->Write("files/ZINSTALLERDATABASE.xml", whole.substr(0, whole.size() / 2));
    }
    // Forgets the downloads of the first start, which did fetch the database; otherwise Fetched()
    // could not be 0 for the second one.
    server_->ClearRequests();
    Start start(machine, row.web);
    start.startUp.Run();
    EXPECT_EQ(start.model.offlineMode, row.offline) << start.Log();
    ExpectBoxes(start.questions.asked, row.boxes);
    for (const std::string& line : row.logged) EXPECT_TRUE(start.Logged(line)) << line << "\n" << start.Log();
    // In the HTML row the product list is already bad, so the start must give up on the server and
    // not go on to ask for the database.
    if (row.notFetched != nullptr) {
      EXPECT_EQ(Fetched(row.notFetched), 0);
    }
    // Online or from the copies of the first start, the records are there; without
    // any copy there are none.
    const bool copies = row.copiesFirst || !row.offline;
    // For example, "server down" has copiesFirst true, so records are expected although the start
    // is offline. "Offline without a trusted definition" has copiesFirst false and offline true,
    // so copies is false: no packages, no plug-in records, and definitionMissing set.
    EXPECT_EQ(start.model.packages.Count() > 0, copies);
    EXPECT_EQ(start.model.pluginRecords.Count() > 0, copies);
    EXPECT_EQ(start.startUp.definitionMissing, !copies);
    if (!row.offline) {
      // The two copies lie in different places: the definition in the shared product data, the
      // installer database in the user's own folder. Later offline starts read them from there.
      EXPECT_TRUE(fs::exists(machine.Path("shared/ZInstallerDefinition.zbx")));
      EXPECT_TRUE(fs::exists(machine.Path("user/ZINSTALLERDATABASE.zbx")));
      // The product list names the download server for the rest of the run.
      EXPECT_EQ(start.run.serverAddress.ToUtf8(), server_->BaseUrl());
      // The catalogue written in the suite's set-up has a single addon line, so a change there
      // changes this number.
      EXPECT_EQ(start.model.addonItems.Count(), 1);
    }
    if (row.truncateDatabase) {
      // Runs the same command as the set-up, so that the tests after this one are served a whole
      // database again.
      kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                          *files_ / "files", "--server", server_->BaseUrl()});
    }
  }
}

// A newer manager with automatic updates off asks: No goes on as the up-to-date
// manager, Yes leaves its verified installer waiting and the start up-to-date false.
TEST_F(StartUpLists, ANewerManagerIsOfferedWhenAutomaticUpdatesAreOff) {
  // The text handed back is written into the served list after both rounds, so that later tests
  // find the running manager to be the newest again.
  const std::string current = kv::engine_internal::ServeNewerManager(*files_);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    Machine machine;
    machine.Write("user/SettingsPackage.xml", machine.PackageSettings("CheckAutoSelfUpdate=\"0\""));
    Start start(machine, server_->BaseUrl());
    // The installer left waiting after Yes has to pass verification first, so the run is pointed
    // at the certificate in the test's own folder.
    start.run.makerCertificatePath = U(*files_ / "trust.pem");
    // The scripted answer is 1 for Yes and 0 for No.
    start.questions.answers = {yes ? 1 : 0};
    start.startUp.Run();
    // An ASSERT, because the next check reads element 0 and must not do so on an empty list.
    ASSERT_FALSE(start.questions.asked.empty());
    // rfind with position 0 can match only at the very start, so this reads as "begins with" and
    // leaves the rest of the box's text open.
    EXPECT_EQ(start.questions.asked[0].rfind("A new version 09.50 of Kiverno is available.", 0), 0u);
    EXPECT_EQ(start.startUp.upToDate, !yes) << start.Log();
    // The path is the sign that an installer is waiting: empty after No, filled after Yes, always
    // the opposite of what a glance at upToDate suggests.
    EXPECT_EQ(start.startUp.selfUpdate.selfUpdateInstallerPath.IsEmpty(), !yes);
    // The lists and records are there either way; what follows is the run's choice.
    EXPECT_GT(start.model.packages.Count(), 0);
  }
  files_->Write("files/KIVERNODATABASE.xml", current);
}

// Offline in a silent run: the lines instead of the boxes, and exit code 2 unless
// the run uninstalls.
TEST_F(StartUpLists, ASilentOfflineStartEndsWithTwoUnlessItUninstalls) {
  for (const bool uninstall : {false, true}) {
    SCOPED_TRACE(uninstall);
    Machine machine;
    machine.Write("user/SettingsPackage.xml", machine.PackageSettings());
    {
      // An online start first, so that the offline one has local copies to work from and only the
      // lost connection can decide the exit code.
      Start first(machine, server_->BaseUrl(), true);
      first.startUp.Run();
    }
    Start start(machine, "https://127.0.0.1:1", true);
    // Set before Run(); both rounds are otherwise the same, so the different exit code comes from
    // this flag alone.
    start.run.uninstallMode = uninstall;
    start.run.cloudLaunch = true;  // keeps the console line out of the test's output
    start.startUp.Run();
    start.startUp.Finish();
    EXPECT_TRUE(start.questions.asked.empty());
    EXPECT_TRUE(start.Logged("Error: Could not establish a connection to the company servers.")) << start.Log();
    // Read after Finish(), when the whole sequence is over. The uninstalling round ends with 0
    // although it logs the same connection error.
    EXPECT_EQ(start.run.exitCode.load(), uninstall ? 0 : 2);
    EXPECT_TRUE(start.Logged("All Kiverno controls were created successfully."));
    // Comparing the two truth values checks both rounds at once: the closing line must be there
    // without uninstall and must be absent with it.
    EXPECT_EQ(start.Logged("Closing Kiverno, error code: 2"), !uninstall);
  }
}

// The offline data start-up at the end of an offline start: the folder remembered
// across a self-update loads at once, another one is asked about (No forgets the
// setting in the file, a box closed without an answer keeps it), and an online start
// leaves the setting alone.
TEST_F(StartUpLists, AnOfflineStartGoesOnLoadingTheRememberedOfflineData) {
  // Any number other than -1, 0 and 1 would do, since those are real answers.
  constexpr int kNone = 9;
  struct Row {
    const char* name;
    bool online;
    // The setting names "/offline/data" in each row and only this file varies. The same folder in
    // it means loading without a question; another folder, or no file at all, leads to the
    // question.
    const char* remembered;  // "OfflineDataStartupPath.txt", null: none
    int answer;              // to the question: 1 Yes, 0 No, -1 closed; kNone: none asked
    bool loads;
  } rows[] = {
      {"the remembered folder", false, "/offline/data", kNone, true},
      {"another folder, Yes", false, "/elsewhere", 1, true},
      {"another folder, No", false, nullptr, 0, false},
      {"another folder, the box closed", false, "/elsewhere", -1, false},
      {"online", true, "/offline/data", kNone, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine machine;
    machine.Write("user/SettingsPackage.xml", machine.PackageSettings("OfflineDataStartupPath=\"/offline/data\""));
    if (row.remembered != nullptr) machine.Write("shared/OfflineDataStartupPath.txt", row.remembered);
    Start start(machine, row.online ? server_->BaseUrl() : "https://127.0.0.1:1");
    std::vector<std::string> loaded;
    // Records the folder instead of loading anything, so "/offline/data" need not exist. An empty
    // list afterwards means that the callback was not called.
    start.startUp.loadOfflineData = [&](const ZString& folder) { loaded.push_back(folder.ToUtf8()); };
    if (row.answer != kNone) start.questions.answers = {row.answer};
    start.startUp.Run();
    // Run() shows boxes of its own when it goes offline. The count taken here separates them from
    // what Finish() asks, which is all that this test compares.
    const size_t before = start.questions.asked.size();
    start.startUp.Finish();
    const std::vector<std::string> asked(start.questions.asked.begin() + before, start.questions.asked.end());
    ExpectBoxes(asked, row.answer != kNone ? std::vector<std::string>{"Continue loading the offline installation data "
                                                                      "from this folder?\n\n/offline/data"}
                                           : std::vector<std::string>{});
    EXPECT_EQ(loaded, row.loads ? std::vector<std::string>{"/offline/data"} : std::vector<std::string>{});
    // An offline start uses the remembered folder up: the file is gone afterwards whatever the
    // answer was. The online start has not used it and leaves it in place.
    EXPECT_EQ(fs::exists(machine.Path("shared/OfflineDataStartupPath.txt")), row.online);
    const std::string settings = machine.Read("user/SettingsPackage.xml");
    // Only the answer 0 removes the setting. With 1, -1 and kNone the comparison gives true, so
    // the folder must still be in the saved file.
    EXPECT_EQ(settings.find("/offline/data") != std::string::npos, row.answer != 0) << settings;
  }
}

// Damaged local copies in an offline start: each is moved aside (never read as an
// empty list, never overwritten), its failure reported, and the start goes on.
TEST_F(StartUpLists, DamagedCopiesAreMovedAsideAndTheStartGoesOn) {
  Machine machine;
  machine.Write("user/SettingsPackage.xml", machine.PackageSettings());
  // Written by hand instead of by a first start, so each of the three copies is damaged in its own
  // way: this one is not packed data, the other two are XML cut off in the middle.
  machine.Write("shared/ZInstallerDefinition.zbx", "not packed data");
  machine.Write("user/PRODUCTSX.xml", "<PRODUCTS server=");
  machine.Write("user/ZINSTALLERDATABASE.zbx", "<ZInstallerDatabase><packages");
  Start start(machine, "https://127.0.0.1:1");
  start.startUp.Run();
  start.startUp.Finish();
  EXPECT_TRUE(start.model.offlineMode);
  // A definition that cannot be read counts the same as one that is not there.
  EXPECT_TRUE(start.startUp.definitionMissing);
  EXPECT_EQ(start.model.packages.Count(), 0);
  // Compared byte for byte: moving a file aside must keep its content, so that it can still be
  // examined.
  EXPECT_EQ(machine.Read("shared/ZInstallerDefinition.zbx.corrupt"), "not packed data");
  EXPECT_EQ(machine.Read("user/PRODUCTSX.xml.corrupt"), "<PRODUCTS server=");
  EXPECT_EQ(machine.Read("user/ZINSTALLERDATABASE.zbx.corrupt"), "<ZInstallerDatabase><packages");
  // The old names must be free again, or the next offline start would stumble over the same
  // damaged files.
  for (const char* gone : {"shared/ZInstallerDefinition.zbx", "user/PRODUCTSX.xml", "user/ZINSTALLERDATABASE.zbx"})
    EXPECT_FALSE(fs::exists(machine.Path(gone))) << gone;
  // The definition and the database each get a box, then the connection. The damaged product list
  // is moved aside as well but has no box in this list.
  ExpectBoxes(start.questions.asked,
              {"Could not load the installation definition in offline mode.\n\nThe installation definition ",
               "The installer database ", kOfflineBox});
  EXPECT_TRUE(start.Logged("Kiverno GUI created successfully.")) << start.Log();
}

// ---- settings and folders -----------------------------------------------------------

TEST(StartUpSettings, FoldersFromThePackageSettings) {
  // Asked from the platform instead of being written out, because the standard folder differs
  // between systems and users.
  const std::string vstStandard = kvplatform::PluginFolder("VST");
  struct Row {
    const char* name;
    const char* settings;      // "SettingsPackage.xml", null: none
    // Counts only when the package settings have no VST folder attribute. With "<S/>" the result
    // is "/d/vst"; with VST64PluginsPath="" the empty value counts as stored, the default paths
    // are passed over, and the platform's standard folder is used.
    const char* defaultPaths;  // "DefaultPaths.xml", null: none
    // Sets the run's cloudLaunch flag. The VST folder is then empty even though the settings of
    // that row name "/v".
    bool rorizar;
    // The download folder gains the maker's name only when it does not end with it: "/x/Data"
    // becomes "/x/Data/Vantrosk", while "/x/Vantrosk" stays as it is.
    std::string download, vst, vst3, offline;  // "~" : the machine's folder; "=" : the download folder
  } rows[] = {
      {"no files", nullptr, nullptr, false, "~home/Downloads/Vantrosk", "VST", "", "="},
      {"a download folder without the maker's name", "<S DownloadPath=\"/x/Data\"/>", nullptr, false,
       "/x/Data/Vantrosk", "VST", "", "="},
      {"a download folder ending with it", "<S DownloadPath=\"/x/Vantrosk\" OfflineFolderPath=\"/off\"/>", nullptr,
       false, "/x/Vantrosk", "VST", "", "/off"},
      {"the default paths' VST folder", "<S/>",
       "<Paths><Path id=\"other\">/o</Path><Path id=\"vstplugins64\">/d/vst</Path></Paths>", false,
       "~home/Downloads/Vantrosk", "/d/vst", "", "="},
      {"an empty stored VST folder", "<S VST64PluginsPath=\"\"/>",
       "<Paths><Path id=\"vstplugins64\">/d/vst</Path></Paths>", false, "~home/Downloads/Vantrosk", "VST", "", "="},
      {"a relative VST3 folder", "<S VST3CustomPath=\"plugins/vst3\"/>", nullptr, false, "~home/Downloads/Vantrosk",
       "VST", "./plugins/vst3", "="},
      {"/rorizar", "<S VST64PluginsPath=\"/v\"/>", nullptr, true, "~home/Downloads/Vantrosk", "", "", "="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine machine;
    if (row.settings != nullptr) machine.Write("user/SettingsPackage.xml", row.settings);
    if (row.defaultPaths != nullptr) machine.Write("data/Vantrosk/DefaultPaths.xml", row.defaultPaths);
    Start start(machine, "https://127.0.0.1:1", true);
    start.run.cloudLaunch = row.rorizar;
    start.startUp.ReadSettingsAndFolders();
    // Must be called after ReadSettingsAndFolders(), because "=" reads the folder that call has
    // set. The substr(1) drops the mark only: "~home/Downloads" gives Path("home/Downloads"), and
    // "./plugins/vst3" gives the current folder followed by "/plugins/vst3".
    auto resolve = [&](const std::string& v) {
      if (v == "VST") return vstStandard;
      if (v == "=") return start.run.downloadFolder.ToUtf8();
      if (v.rfind("~", 0) == 0) return machine.Path(v.substr(1));
      if (v.rfind("./", 0) == 0) return fs::current_path().string() + v.substr(1);
      return v;
    };
    EXPECT_EQ(start.run.downloadFolder.ToUtf8(), resolve(row.download));
    EXPECT_EQ(start.startUp.vstFolder.ToUtf8(), resolve(row.vst));
    // Both fields hold the same folder at this point; the second one keeps the starting value.
    EXPECT_EQ(start.startUp.vstFolderAtStart.ToUtf8(), resolve(row.vst));
    EXPECT_EQ(start.startUp.vst3CustomFolder.ToUtf8(), resolve(row.vst3));
    EXPECT_EQ(start.startUp.clapCustomFolder.ToUtf8(), "");
    EXPECT_EQ(start.startUp.offlineFolder.ToUtf8(), resolve(row.offline));
    // The engine's selection must have received the same folder, not only the start-up object.
    EXPECT_EQ(start.engine.selection.vstFolder.ToUtf8(), resolve(row.vst));
    // Tells whether the file was there, not whether it said anything: "<S/>" counts as existing.
    EXPECT_EQ(start.startUp.packageSettingsExisted, row.settings != nullptr);
    // The root names are set whatever was read: the rows' package settings have the root "S" or no
    // file at all, and the addon and plug-in settings have no file in any row.
    EXPECT_EQ(start.model.addonSettings.Name().ToUtf8(), "KivernoAddonsSettings");
    EXPECT_EQ(start.model.packageSettings.Name().ToUtf8(), "KivernoPackagesSettings");
    EXPECT_EQ(start.model.pluginSettings.Name().ToUtf8(), "KivernoPluginsSettings");
  }
}

// A damaged settings file is moved aside and the start goes on; a save that fails is
// logged, the other files are still written and the values stay in memory.
TEST(StartUpSettings, DamagedFilesAreKeptAsideAndFailedSavesLogged) {
  Machine machine;
  machine.Write("user/SettingsPackage.xml", "<Settings VST3CustomPath=\"/v3\"");
  // A whole file beside the damaged one, to show that one failure does not cost the other
  // settings.
  machine.Write("user/SettingsPlugins.xml", "<Settings><item name=\"Ostrix\" Installed=\"1\"/></Settings>");
  Start start(machine, "https://127.0.0.1:1", true);
  start.run.cloudLaunch = true;  // keeps the console line out of the test's output
  start.startUp.Run();
  // Done between Run() and Finish(), so only the save meets it. A folder in the file's place stops
  // the write even for root, whom missing permissions would not stop.
  fs::create_directories(machine.Path("user/Settings.xml"));  // not a file: its save fails
  EXPECT_EQ(machine.Read("user/SettingsPackage.xml.corrupt"), "<Settings VST3CustomPath=\"/v3\"");
  EXPECT_EQ(start.model.pluginSettings.SubItemCount(), 1);
  start.startUp.Finish();
  EXPECT_TRUE(start.Logged("Cannot save the settings file " + machine.Path("user/Settings.xml") + ": ")) << start.Log();
  // Finish() has written a new package settings file under the old name, while the damaged one
  // stays aside unchanged, as the check of its content below shows again.
  EXPECT_NE(machine.Read("user/SettingsPackage.xml").find("KivernoPackagesSettings"), std::string::npos);
  EXPECT_NE(machine.Read("user/SettingsPlugins.xml").find("Ostrix"), std::string::npos);
  EXPECT_EQ(machine.Read("user/SettingsPackage.xml.corrupt"), "<Settings VST3CustomPath=\"/v3\"");
  // A silent first start counts as seen the tour.
  EXPECT_EQ(start.model.packageSettings.GetAttributeInt(ZHashedKey("TourVersion"), -1), 1);
}

// ---- placeholders ------------------------------------------------------------------------

TEST(StartUpPlaceholders, TheTableOfAFixtureDefinition) {
  Machine machine;
  Start start(machine, "https://127.0.0.1:1");
  // Filled directly, so the table can be checked without a download: CreatePathMacros() reads the
  // definition from the model and must be called after it is parsed.
  ZDataItem& definition = start.model.installationDefinition;
  ZMemoryStream in;
  std::string xml =
      "<ZInstallerDefinition>"
      "<directory id='presets' default='{userdocuments}/Vantrosk/Presets' defaultprefix='{userdocuments}'/>"
      "<directory id='hidden' windows='0' default='/h' defaultprefix=''/>"
      "<directory id='broken' default='/b'/>"
      "<directory id='destination' default='/elsewhere' defaultprefix=''/>"
      "<directory id='loop' default='{loop}/x' defaultprefix='{loop}'/>"
      "<directory id='after' default='{DATA}/after' defaultprefix='{data}'/>"
      "</ZInstallerDefinition>";
  // The single quotes only keep the literal readable; they become double quotes before parsing, so
  // no value in the fixture may contain an apostrophe.
  for (char& c : xml)
    if (c == '\'') c = '"';
  in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  definition.ReadXml(in, false);
  start.startUp.CreatePathMacros();
  // Names and values are two lists joined by their index. "(none)" means there is no such
  // placeholder, which differs from a placeholder whose value is empty, like {.exe} below.
  auto value = [&](const char* name) {
    const int32_t at = start.model.placeholderNames.IndexOfNoCase(U(name));
    return at < 0 ? std::string("(none)") : start.model.placeholderValues[at].ToUtf8();
  };
  const std::string documents = GetStandardFolder(kFolderDocuments).ToUtf8();
  EXPECT_EQ(value("{presets}"), documents + "/Vantrosk/Presets");
  // This item is left out because of its windows='0', although its other attributes are complete.
  EXPECT_EQ(value("{hidden}"), "(none)");
  // It has no defaultprefix, so it is reported in a box and skipped, while the items after it are
  // still handled.
  EXPECT_EQ(value("{broken}"), "(none)");
  // The definition's own "/elsewhere" does not win: the destination stays the maker's folder under
  // the programs folder.
  EXPECT_EQ(value("{destination}"), GetStandardFolder(kFolderPrograms).ToUtf8() + "/Vantrosk");
  // A value holding its own key ends, the key left standing.
  EXPECT_EQ(value("{loop}"), "{loop}/x");
  EXPECT_EQ(ExpandPlaceholders(start.model, U("{loop}")), U("{loop}/x"));
  // Found ignoring case, replaced by the expanded prefix: the item after the broken one.
  EXPECT_EQ(value("{after}"), GetStandardFolder(kFolderGlobalData).ToUtf8() + "/after");
  EXPECT_EQ(value("{userdocuments32}"), documents);
  EXPECT_EQ(value("{userdocuments64}"), documents);
  EXPECT_EQ(value("{.exe}"), "");
  // The plug-in folders the definition does not name are the system's.
  EXPECT_EQ(value("{clapplugins64}"), kvplatform::PluginFolder("CLAP"));
  // One box for the whole table, caused by the item 'broken'; none of the other items may ask
  // anything.
  ExpectBoxes(start.questions.asked, {"Could not find required attribute"});
}

// ---- write access, AAX bundles, migration ------------------------------------------------

TEST(StartUpChecks, TheWriteAccessBoxListsEachFolder) {
  for (const bool clapFails : {false, true}) {
    SCOPED_TRACE(clapFails);
    Machine machine;
    // The folders must really exist, because the check also passes over folders that do not, and
    // the good round would then prove nothing.
    for (const char* f : {"vst", "vst3", "clap"}) fs::create_directories(machine.Path(f));
    // A folder in the probe's place: its file cannot be made, also for root.
    if (clapFails) fs::create_directories(machine.Path("clap/disc_access_test.tmp"));
    machine.Write("user/SettingsPackage.xml", "<S VST64PluginsPath=\"" + machine.Path("vst") + "\" VST3CustomPath=\"" +
                                                  machine.Path("vst3") + "\" CLAPCustomPath=\"" + machine.Path("clap") +
                                                  "\"/>");
    Start start(machine, "https://127.0.0.1:1");
    start.startUp.ReadSettingsAndFolders();
    start.startUp.TestDiscWriteAccess();
    // With nothing to complain about there is a log line and no box.
    if (!clapFails) {
      EXPECT_TRUE(start.questions.asked.empty());
      EXPECT_TRUE(start.Logged("TestDiscWriteAccess(): All target paths OK or non-existent"));
      continue;
    }
    const std::string global = GetStandardFolder(kFolderGlobalData).ToUtf8();
    // One failure brings up the full list, including the folders that passed. The fourth line,
    // Global, is not from the settings: it is the system's global data folder.
    ExpectBoxes(start.questions.asked,
                {"Installer write access check:\n\nVST2: " + machine.Path("vst") + " OK\nVST3: " + machine.Path("vst3") +
                 " OK\nCLAP: " + machine.Path("clap") + " FAILED\nGlobal: " + global +
                 " OK\n\nInstallation may still succeed depending on system permissions.\n\nIf issues occur, please run the "
                 "installer as Administrator."});
    // Each folder is data in the box's words: marked, so that a label in capitals
    // draws it as given ("my plugins" stays so).
    ASSERT_FALSE(start.questions.contents.empty());
    // The answerer keeps two forms of each box: "asked" has the plain words compared above,
    // "contents" still has the marks around the data.
    const std::string raw = start.questions.contents.back().ToUtf8();
    for (const std::string& folder : {machine.Path("vst"), machine.Path("vst3"), machine.Path("clap"), global})
      EXPECT_NE(raw.find(MarkLabelData(U(folder)).ToUtf8()), std::string::npos) << folder;
  }
}

TEST(StartUpChecks, EmptyAaxBundlesGoOthersStay) {
  Machine machine;
  const std::string aax = kvplatform::PluginFolder("AAX");
  // Empty means without any file at any depth: the subfolders Contents and x64 do not keep this
  // bundle.
  fs::create_directories(aax + "/Empty.aaxplugin/Contents/x64");
  // Lies one folder further down, so the search has to go below the top of the plug-in folder.
  fs::create_directories(aax + "/Maker/Deeper.aaxplugin/Contents");
  fs::create_directories(aax + "/Full.aaxplugin/Contents/x64");
  // A single file deep inside is enough to keep the whole bundle.
  std::ofstream(aax + "/Full.aaxplugin/Contents/x64/Full.aaxplugin") << "binary";
  fs::create_directories(machine.Path("elsewhere/Linked.aaxplugin"));
  // The link's target is itself an empty bundle, so following the link would delete a folder
  // outside the plug-in folder.
  fs::create_directory_symlink(machine.Path("elsewhere/Linked.aaxplugin"), aax + "/Linked.aaxplugin");
  Start start(machine, "https://127.0.0.1:1");
  // The clean-up finds the AAX folder through the placeholder table, so the table has to be built
  // first.
  start.startUp.CreatePathMacros();
  start.startUp.RemoveEmptyAaxBundles();
  EXPECT_FALSE(fs::exists(aax + "/Empty.aaxplugin"));
  EXPECT_FALSE(fs::exists(aax + "/Maker/Deeper.aaxplugin"));
  EXPECT_TRUE(fs::exists(aax + "/Full.aaxplugin/Contents/x64/Full.aaxplugin"));
  EXPECT_TRUE(fs::exists(machine.Path("elsewhere/Linked.aaxplugin"))) << "a link is not followed";
  // The two are Empty and Deeper; the full bundle and the link are not counted.
  EXPECT_TRUE(start.Logged("Removed 2 empty AAX bundles left by earlier uninstallations.")) << start.Log();

  // A folder that is not the maker's is never cleaned.
  fs::create_directories(machine.Path("foreign/Empty.aaxplugin"));
  // Both lists are emptied together because they are matched by index. The entry added next is
  // then the only one, and the clean-up sees the foreign folder as its AAX folder.
  start.model.placeholderNames.Free();
  start.model.placeholderValues.Free();
  start.model.AddPathPlaceholder(ZString("aaxplugins64"), U(machine.Path("foreign")));
  start.startUp.RemoveEmptyAaxBundles();
  EXPECT_TRUE(fs::exists(machine.Path("foreign/Empty.aaxplugin")));
}

// Lets a test choose whether the process counts as elevated, whatever rights it really has.
class ElevatedForTest final : public ZElevator {
 public:
  bool IsElevated() override { return elevated; }
  // Refuses each request, so that no elevated process is started from a test.
  int32_t RunElevated(const ZString&, const ZStringArray&) override { return kRefused; }
  bool elevated = true;
};

TEST(StartUpChecks, MigrationMovesPlainDefinitionsOnly) {
  for (const bool elevated : {false, true}) {
    SCOPED_TRACE(elevated);
    Machine machine;
    ElevatedForTest elevator;
    elevator.elevated = elevated;
    // Declared after the elevator it points to, so the slot is given back before that object goes.
    ZSlot<ZElevator>::Override useElevator(g_elevatorSlot, &elevator);
    machine.Write("user/Uninstall/Plain.state", "plain");
    machine.Write("user/Uninstall/Differs.state", "mine");
    machine.Write("shared/Uninstall/Differs.state", "theirs");
    machine.Write("user/Uninstall/Same.state", "same");
    machine.Write("shared/Uninstall/Same.state", "same");
    machine.Write("user/Uninstall/notes.txt", "not a definition");
    machine.Write("outside/Secret.state", "secret");
    // Has the right ending and would pass by its name alone; being a link is what must keep it
    // from being moved.
    fs::create_symlink(machine.Path("outside/Secret.state"), machine.Path("user/Uninstall/Linked.state"));
    Start start(machine, "https://127.0.0.1:1");
    // Set by hand because this test calls the migration alone. The target side follows from the
    // run's shared product folder.
    start.startUp.userUninstallFolder = U(machine.Path("user/Uninstall"));
    start.startUp.MigrateUninstallDefinitions();
    // Without elevation nothing may move, and the "Migrated" mark must not appear either, so a
    // later elevated start still has the work to do.
    if (!elevated) {
      EXPECT_TRUE(fs::exists(machine.Path("user/Uninstall/Plain.state")));
      EXPECT_FALSE(fs::exists(machine.Path("shared/Uninstall/Migrated")));
      continue;
    }
    EXPECT_EQ(machine.Read("shared/Uninstall/Plain.state"), "plain");
    EXPECT_FALSE(fs::exists(machine.Path("user/Uninstall/Plain.state")));
    // The shared folder already holds the same bytes, so only the user's duplicate is removed.
    EXPECT_FALSE(fs::exists(machine.Path("user/Uninstall/Same.state")));
    // With different contents neither side wins: both files stay as they were and the log names
    // the conflict.
    EXPECT_EQ(machine.Read("user/Uninstall/Differs.state"), "mine");
    EXPECT_EQ(machine.Read("shared/Uninstall/Differs.state"), "theirs");
    EXPECT_TRUE(start.Logged("The uninstall definition Differs.state differs from the one in ")) << start.Log();
    EXPECT_TRUE(fs::is_symlink(machine.Path("user/Uninstall/Linked.state")));
    EXPECT_FALSE(fs::exists(machine.Path("shared/Uninstall/Linked.state")));
    EXPECT_EQ(machine.Read("outside/Secret.state"), "secret");
    EXPECT_TRUE(fs::exists(machine.Path("user/Uninstall/notes.txt")));
    // The mark is set although Differs.state and the link stay behind; leftovers of this kind do
    // not hold it back.
    EXPECT_TRUE(fs::exists(machine.Path("shared/Uninstall/Migrated")));
    // The number is made of Plain.state, which was moved, and Same.state, whose duplicate was
    // removed.
    EXPECT_TRUE(start.Logged("2 uninstall definitions moved to " + machine.Path("shared/Uninstall") + "."));
  }
}

}  // namespace

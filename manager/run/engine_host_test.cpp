// The engine in the real program: a silent run against the test server, pointed at
// it the two ways the README gives (the settings file and the environment).
#include "manager/run/engine_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process against a local HTTPS server and judges it from
// outside, by its exit code, its log, the files it leaves and the requests the server saw. The
// server and its catalogue are shared by the whole suite, while each test has a folder of its own
// that serves as the child's home. Run starts the child and returns its result; Log and
// AskedForTheConnectionTest are then read for what it did. Runs within one test share the folder,
// so a later run finds the lists an earlier one stored, which the offline tests build on.
class EngineHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    // Started before the catalogue is built, because the tool below is given this server's
    // address.
    server_ = new kvtest::HttpsServer(*files_ / "files");
    // A real catalogue: a bare silent run asks for every plug-in, and fails without lists.
    files_->Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\n");
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                                  *files_ / "files", "--server", server_->BaseUrl()}),
              0);
  }
  static void TearDownTestSuite() {
    // The server goes first, since it serves out of the folder that files_ owns.
    delete server_;
    delete files_;
  }
  EngineHostTest() {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter the fixtures
    // within one process: process 4321 gets ".engine.4321.0", then ".engine.4321.1".
    suffix_ = ".engine." + std::to_string(getpid()) + "." + std::to_string(counter++);
    for (const char* sub : {"data", "config", "cache", "tmp", "machine"}) fs::create_directories(dir_ / sub);
    // The plug-in folders inside the test's folder, also when the tests run as root.
    dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml",
               "<Settings VST64PluginsPath=\"" + (dir_ / "vst") + "\" VST3CustomPath=\"" + (dir_ / "vst3") +
                   "\" CLAPCustomPath=\"" + (dir_ / "clap") + "\"/>");
    // The request record belongs to the shared server. Without this, a request made by an earlier
    // test could satisfy AskedForTheConnectionTest here.
    server_->ClearRequests();
  }

  // Passing args replaces the default list, so a caller that names plug-ins has to repeat
  // "/silent" itself.
  kvtest::ChildResult Run(kvtest::EnvList extra, std::vector<std::string> args = {"/silent"}) {
    kvtest::EnvList env = kvtest::HomeEnv(dir_.str(), suffix_);
    env.insert(env.end(), extra.begin(), extra.end());
    // Ours never leak in; the test's own values replace these.
    for (const char* name : {"KIVERNO_WEB_ADDRESS", "KIVERNO_CA_BUNDLE"}) {
      // Looks at each of the two variables separately. With only KIVERNO_WEB_ADDRESS in extra,
      // that one is kept as given and just KIVERNO_CA_BUNDLE is added empty; with no extra, both
      // are added empty.
      bool given = false;
      for (const auto& [key, value] : extra) given |= key == name;
      if (!given) env.emplace_back(name, "");
    }
    return kvtest::RunProgram(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", args, env,
                              dir_ / "out.txt");
  }
  std::string Log() const { return dir_.Read("data/Vantrosk/Downloader/log.txt"); }
  // Counts only a request answered with 200, so one that reached the server but failed does not
  // pass. It sees the requests since the last ClearRequests, whichever run of the test made them.
  bool AskedForTheConnectionTest() const {
    for (const kvtest::HttpsServer::Request& r : server_->Requests())
      if (r.path == "/download/ConnectionTest.pkgm" && r.status == 200) return true;
    return false;
  }

  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  kvtest::TempDir dir_;
  std::string suffix_;
};
kvtest::TempDir* EngineHostTest::files_ = nullptr;
kvtest::HttpsServer* EngineHostTest::server_ = nullptr;

TEST_F(EngineHostTest, ASilentRunReachesTheServerNamedInTheEnvironment) {
  kvtest::ChildResult r =
      Run({{"KIVERNO_WEB_ADDRESS", server_->BaseUrl()}, {"KIVERNO_CA_BUNDLE", server_->CaFile()}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(AskedForTheConnectionTest());
  // The vst3 folder is the one the constructor wrote into SettingsPackage.xml, so this also shows
  // that the installation followed that setting.
  EXPECT_TRUE(fs::exists(dir_ / "vst3/Ostrix.vst3")) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("Downloading file /download/ConnectionTest.pkgm\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  success\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Download thread started."), std::string::npos) << log;
}

TEST_F(EngineHostTest, ASilentRunReachesTheServerNamedInTheSettings) {
  dir_.Write("data/Vantrosk/Downloader/Settings.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings WebAddress=\"" + server_->BaseUrl() +
                 "\" CaBundlePath=\"" + server_->CaFile() + "\"/>\n");
  // No variables are passed, so the address and the authority are named in the settings file
  // alone.
  kvtest::ChildResult r = Run({});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(AskedForTheConnectionTest());
  EXPECT_NE(Log().find("  success\r\n"), std::string::npos);
}

// The run installs from what it has, and still fails: the server was refused.
TEST_F(EngineHostTest, WithoutTheServersAuthorityTheRunWorksOfflineAndEndsWith2) {
  // The lists of an earlier run with the authority are what the offline run works from.
  ASSERT_EQ(Run({{"KIVERNO_WEB_ADDRESS", server_->BaseUrl()}, {"KIVERNO_CA_BUNDLE", server_->CaFile()}}).exitCode, 0);
  // The log and the request record of the first run go, so that the checks below speak of the
  // second run alone. The first run did ask for the connection test, and its requests would fail
  // the two checks on the server.
  fs::remove(dir_ / "data/Vantrosk/Downloader/log.txt");
  server_->ClearRequests();
  // The address is the same but the authority is left out, so the certificate cannot be verified
  // and the run falls back on the lists in this folder.
  kvtest::ChildResult r = Run({{"KIVERNO_WEB_ADDRESS", server_->BaseUrl()}});
  // The host holds a refused certificate back as a late failure and notes it when the run ends, so
  // the run does its work and still reports the offline code.
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_FALSE(AskedForTheConnectionTest());
  EXPECT_TRUE(server_->Requests().empty()) << "nothing is asked of a server that did not verify";
  EXPECT_TRUE(fs::exists(dir_ / "vst3/Ostrix.vst3"));
  const std::string log = Log();
  EXPECT_NE(log.find("The server cannot be used, working offline: The server's certificate did not verify"),
            std::string::npos)
      << log;
}

// The package data of a silent run, packed as the server gives it.
void WritePackedTree(const std::string& path, const std::string& xml) {
  ZDataItem tree;
  ZMemoryStream in;
  in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  tree.ReadXml(in, false);
  // The fixture makes only the top folders such as "machine"; the deeper ones on the way to the
  // file have to exist before the stream creates it.
  fs::create_directories(fs::path(path).parent_path());
  ZFileStream out(ZString::FromUtf8(path), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  tree.WriteZbx(out, false);
}

TEST_F(EngineHostTest, ASilentRunMarksThePackagesOfTheNamedPlugins) {
  // Two plug-ins are defined so that naming one can be told from taking both. The "Plugins" entry
  // is flagged global and belongs to neither by name, yet its package is expected below along with
  // Ostrix's own.
  WritePackedTree(dir_ / "machine/Vantrosk/LIB/KivernoData/ZInstallerDefinition.zbx",
                  "<ZInstallerDefinition version=\"1\">"
                  "<files name=\"Plugins\" path=\"BINEffects/binx64\" flags=\"global\"/>"
                  "<files name=\"Data\" path=\"Data/Ostrix\"/>"
                  "<files name=\"Data\" path=\"Data/Pelcaster\"/>"
                  "<category name=\"Effects\"><item name=\"Ostrix\"/><item name=\"Pelcaster\"/></category>"
                  "</ZInstallerDefinition>");
  // Package names follow the paths of the definition with the slash turned into an underscore:
  // "Data/Ostrix" becomes "Data_Ostrix". The two trees must agree on this for the packages to be
  // found.
  WritePackedTree(
      dir_ / "data/Vantrosk/Downloader/ZINSTALLERDATABASE.zbx",
      "<ZInstallerDatabase>"
      "<packages name=\"BINEffects_binx64\"><package version=\"18.01.00\" size=\"10\"/></packages>"
      "<packages name=\"Data_Ostrix\"><package version=\"1.0\" size=\"5\"/></packages>"
      "<packages name=\"Data_Pelcaster\"><package version=\"1.0\" size=\"5\"/></packages>"
      "</ZInstallerDatabase>");
  // Offline installation data taken in: an offline run works from it.
  fs::create_directories(dir_ / "data/Vantrosk/Downloader/PKG");
  kvtest::ChildResult r = Run({{"KIVERNO_WEB_ADDRESS", "https://127.0.0.1:1"}}, {"/silent", "Ostrix"});
  const std::string log = Log();
  EXPECT_NE(log.find("Request install for package BINEffects_binx64\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Request install for package Data_Ostrix\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Request install for package Data_Pelcaster"), std::string::npos) << log;
  // The run ends by itself; without a download the packages fail and the exit code
  // says so.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
}

// The start-ups of silent runs: online, or offline from the copies of an earlier run
// (its downloaded packages gone), with the reasons in the log and the exit codes.
TEST_F(EngineHostTest, SilentStartUpsOnlineOrOfflineFromTheCopies) {
  const std::string down = "https://127.0.0.1:1";
  const std::string offlineLine =
      "Error: Could not establish a connection to the company servers. Please ensure you have an active internet "
      "connection or configure your firewall/VPN to allow HTTPS traffic on port 443 (TCP).";
  // One start-up per row. copiesFirst makes a good online run beforehand to leave lists behind,
  // web is the address for the run under test, truncateDatabase damages the served database for
  // that run only, and each text in logged must occur somewhere in the log, in no particular
  // order.
  struct Row {
    const char* name;
    bool copiesFirst;
    std::string web;
    std::vector<std::string> args;
    bool truncateDatabase;
    int exitCode;
    std::vector<std::string> logged;
  } rows[] = {
      {"good lists", false, server_->BaseUrl(), {"/silent"}, false, 0, {"Kiverno is in ONLINE mode."}},
      {"server down", true, down, {"/silent"}, false, 2,
       {"Kiverno is in OFFLINE mode.", offlineLine, "All Kiverno controls were created successfully.",
        "Closing Kiverno, error code: 2"}},
      {"server down, uninstalling", true, down, {"/silent", "/uninstall"}, false, 0, {"Kiverno is in OFFLINE mode."}},
      {"HTML instead of XML", true, server_->Url("/fault/html,only=PRODUCTSX.xml"), {"/silent"}, false, 2,
       {"Could not download the list of available addons (Downloaded file is not a valid XML / HTML proxy response "
        "received).",
        "Kiverno is in OFFLINE mode."}},
      {"a truncated database", true, server_->BaseUrl(), {"/silent"}, true, 2,
       {"Could not download the list of available packages (INSTALLERDATABASE.xml) (Downloaded stream is corrupted "
        "or unparseable).",
        "Kiverno is in OFFLINE mode."}},
      {"offline without a trusted definition", false, down, {"/silent", "Ostrix"}, false, 1,
       {"Could not load the installation definition in offline mode: The installation definition ",
        "No installation definition: there are no packages to install.", "Kiverno is in OFFLINE mode."}},
  };
  // Given to every run, so that an unverified certificate is never what takes a row offline; the
  // row's own address or damage is.
  const kvtest::EnvList authority = {{"KIVERNO_CA_BUNDLE", server_->CaFile()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share one fixture, so the lists and definition of the row before are removed.
    // Otherwise the last row, which needs a missing definition, would find one.
    for (const char* kept : {"data/Vantrosk/Downloader", "machine/Vantrosk"}) fs::remove_all(dir_ / kept);
    // The removal above took this file as well. It is written again before any run so that the
    // plug-in folders stay inside the test's folder.
    dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml",
               "<Settings VST64PluginsPath=\"" + (dir_ / "vst") + "\" VST3CustomPath=\"" + (dir_ / "vst3") +
                   "\" CLAPCustomPath=\"" + (dir_ / "clap") + "\"/>");
    if (row.copiesFirst) {
      ASSERT_EQ(Run({{"KIVERNO_WEB_ADDRESS", server_->BaseUrl()}, authority[0]}).exitCode, 0) << Log();
      // The packages it downloaded would be offline data to install from.
      fs::remove_all(dir_ / "data/Vantrosk/Downloader/PKG");
    }
    // The database is served to the whole suite, so its text is kept here and put back right after
    // the run, ahead of the checks. The earlier run for copiesFirst has already fetched it whole;
    // the run under test gets the first half, 500 of 1001 bytes for instance.
    const std::string whole = files_->Read("files/ZINSTALLERDATABASE.xml");
    if (row.truncateDatabase) files_->Write("files/ZINSTALLERDATABASE.xml", whole.substr(0, whole.size() / 2));
    kvtest::ChildResult r = Run({{"KIVERNO_WEB_ADDRESS", row.web}, authority[0]}, row.args);
    if (row.truncateDatabase) files_->Write("files/ZINSTALLERDATABASE.xml", whole);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output << Log();
    const std::string log = Log();
    for (const std::string& line : row.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The connection error must reach the console exactly when the row is kept offline: by another
    // address than the server's plain one, or by the damaged database. Only "good lists" has
    // neither, and there the text must be absent.
    EXPECT_EQ(r.output.find(offlineLine) != std::string::npos, row.web != server_->BaseUrl() || row.truncateDatabase)
        << r.output;
    // Holds for "good lists" alone. The uninstalling row also ends with 0, but its copies come
    // from the run before it and would prove nothing about this one.
    if (row.exitCode == 0 && !row.copiesFirst) {
      EXPECT_TRUE(fs::exists(dir_ / "machine/Vantrosk/LIB/KivernoData/ZInstallerDefinition.zbx"));
      EXPECT_TRUE(fs::exists(dir_ / "data/Vantrosk/Downloader/ZINSTALLERDATABASE.zbx"));
    }
    // An offline start that ended starts no worker.
    if (row.exitCode == 2) EXPECT_EQ(log.find("Download thread started."), std::string::npos) << log;
  }
}

}  // namespace

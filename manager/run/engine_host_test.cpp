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

class EngineHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new kvtest::TempDir();
    fs::create_directories(*files_ / "files");
    server_ = new kvtest::HttpsServer(*files_ / "files");
    // A real catalogue: a bare silent run asks for every plug-in, and fails without lists.
    files_->Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\n");
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", *files_ / "catalogue.txt",
                                  *files_ / "files", "--server", server_->BaseUrl()}),
              0);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
  }
  EngineHostTest() {
    static std::atomic<int> counter{0};
    suffix_ = ".engine." + std::to_string(getpid()) + "." + std::to_string(counter++);
    for (const char* sub : {"data", "config", "cache", "tmp", "machine"}) fs::create_directories(dir_ / sub);
    // The plug-in folders inside the test's folder, also when the tests run as root.
    dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml",
               "<Settings VST64PluginsPath=\"" + (dir_ / "vst") + "\" VST3CustomPath=\"" + (dir_ / "vst3") +
                   "\" CLAPCustomPath=\"" + (dir_ / "clap") + "\"/>");
    server_->ClearRequests();
  }

  kvtest::ChildResult Run(kvtest::EnvList extra, std::vector<std::string> args = {"/silent"}) {
    kvtest::EnvList env = kvtest::HomeEnv(dir_.str(), suffix_);
    env.insert(env.end(), extra.begin(), extra.end());
    // Ours never leak in; the test's own values replace these.
    for (const char* name : {"KIVERNO_WEB_ADDRESS", "KIVERNO_CA_BUNDLE"}) {
      bool given = false;
      for (const auto& [key, value] : extra) given |= key == name;
      if (!given) env.emplace_back(name, "");
    }
    return kvtest::RunProgram(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", args, env,
                              dir_ / "out.txt");
  }
  std::string Log() const { return dir_.Read("data/Vantrosk/Downloader/log.txt"); }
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
  kvtest::ChildResult r = Run({});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(AskedForTheConnectionTest());
  EXPECT_NE(Log().find("  success\r\n"), std::string::npos);
}

TEST_F(EngineHostTest, WithoutTheServersAuthorityTheRunWorksOffline) {
  // The lists of an earlier run with the authority are what the offline run works from.
  ASSERT_EQ(Run({{"KIVERNO_WEB_ADDRESS", server_->BaseUrl()}, {"KIVERNO_CA_BUNDLE", server_->CaFile()}}).exitCode, 0);
  fs::remove(dir_ / "data/Vantrosk/Downloader/log.txt");
  server_->ClearRequests();
  kvtest::ChildResult r = Run({{"KIVERNO_WEB_ADDRESS", server_->BaseUrl()}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(AskedForTheConnectionTest());
  EXPECT_TRUE(server_->Requests().empty()) << "nothing is asked of a server that did not verify";
  EXPECT_TRUE(fs::exists(dir_ / "vst3/Ostrix.vst3"));
  const std::string log = Log();
  EXPECT_NE(log.find("The server cannot be used, working offline."), std::string::npos) << log;
}

// The package data of a silent run, packed as the server gives it.
void WritePackedTree(const std::string& path, const std::string& xml) {
  ZDataItem tree;
  ZMemoryStream in;
  in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  tree.ReadXml(in, false);
  fs::create_directories(fs::path(path).parent_path());
  ZFileStream out(ZString::FromUtf8(path), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  tree.WriteZbx(out, false);
}

TEST_F(EngineHostTest, ASilentRunMarksThePackagesOfTheNamedPlugins) {
  WritePackedTree(dir_ / "machine/Vantrosk/LIB/KivernoData/ZInstallerDefinition.zbx",
                  "<ZInstallerDefinition version=\"1\">"
                  "<files name=\"Plugins\" path=\"BINEffects/binx64\" flags=\"global\"/>"
                  "<files name=\"Data\" path=\"Data/Ostrix\"/>"
                  "<files name=\"Data\" path=\"Data/Pelcaster\"/>"
                  "<category name=\"Effects\"><item name=\"Ostrix\"/><item name=\"Pelcaster\"/></category>"
                  "</ZInstallerDefinition>");
  WritePackedTree(
      dir_ / "data/Vantrosk/Downloader/ZINSTALLERDATABASE.zbx",
      "<ZInstallerDatabase>"
      "<packages name=\"BINEffects_binx64\"><package version=\"18.01.00\" size=\"10\"/></packages>"
      "<packages name=\"Data_Ostrix\"><package version=\"1.0\" size=\"5\"/></packages>"
      "<packages name=\"Data_Pelcaster\"><package version=\"1.0\" size=\"5\"/></packages>"
      "</ZInstallerDatabase>");
  kvtest::ChildResult r = Run({{"KIVERNO_WEB_ADDRESS", "https://127.0.0.1:1"}}, {"/silent", "Ostrix"});
  const std::string log = Log();
  EXPECT_NE(log.find("Request install for package BINEffects_binx64\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Request install for package Data_Ostrix\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Request install for package Data_Pelcaster"), std::string::npos) << log;
  // The run ends by itself; without a download the packages fail and the exit code
  // says so.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
}

}  // namespace

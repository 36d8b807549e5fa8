// The start-up self-update against the HTTPS test server: the version list, the
// decision, the download into the Downloads folder (or the second place) and the
// verification of the saved installer.
#include "manager/engine/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/questions.h"
#include "core/exception.h"
#include "io/memory_stream.h"
#include "manager/engine/download_file.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/run_context.h"
#include "tests/support/https_suite.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/scripted_questions.h"

namespace kv::engine_internal {
namespace {

const char kStandIn[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
const char kSetup[] = "Kiverno_03_06_setup.sh";

std::string VersionList(const std::string& version, const std::string& setup, const std::string& tail = "") {
  return "<?xml version=\"1.0\"?>\n<root>"
         "<kiverno_installers name=\"AVAILABLE_VERSIONS_MAC\"><kiverno version=\"09.00\" setupname=\"x.zip\"/>"
         "</kiverno_installers>"
         "<kiverno_installers name=\"available_versions_pc\">"
         "<kiverno version=\"03.04\" setupname=\"old.exe\"/>"
         "<kiverno version=\"" +
         version + "\" setupname=\"" + setup + "\"/>" + tail + "</kiverno_installers></root>\n";
}

class SelfUpdateTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { suite_ = new kvtest::HttpsSuite(std::map<std::string, std::string>{{"ConnectionTest.pkgm", "OK"}}); }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }

  SelfUpdateTest() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config) savedConfig_ = config;
    setenv("XDG_CONFIG_HOME", (isolated_.dir / "config").c_str(), 1);
    ResetStandardFoldersForTesting();
    suite_->Server().ClearRequests();
    runContext.webAddress = ZString::FromUtf8(suite_->Server().BaseUrl());
    runContext.serverAddress = runContext.webAddress;
    const std::string trust = folders_.dir / "trust.pem";
    TestPki::WriteCert(trust, pki_.Ca().cert);
    runContext.makerCertificatePath = ZString::FromUtf8(trust);
    Serve(pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 20), "03.06");
    suite_->Folder().Write("files/KIVERNODATABASE.xml", VersionList("03.06", kSetup));
  }
  ~SelfUpdateTest() override {
    runContext.makerCertificatePath.Clear();
    if (savedConfig_)
      setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    ResetStandardFoldersForTesting();
  }

  // The served installer, signed by the identity as the version.
  void Serve(const TestPki::Identity& id, const std::string& version) {
    const std::string key = folders_.dir / "signer.key";
    const std::string cert = folders_.dir / "signer.pem";
    TestPki::WriteKey(key, id.key);
    TestPki::WriteCert(cert, id.cert);
    suite_->Folder().Write(std::string("files/kiverno/") + kSetup, kStandIn);
    SignInstallerFile(ZString::FromUtf8(suite_->Folder() / (std::string("files/kiverno/") + kSetup)),
                      ZString::FromUtf8(key), ZString::FromUtf8(cert), ZString(), ZString("Kiverno"),
                      ZString::FromUtf8(version));
  }
  bool Requested(const std::string& path) const {
    for (const auto& r : suite_->Server().Requests())
      if (r.path == path) return true;
    return false;
  }
  std::string Downloads() const { return isolated_.dir / "home/Downloads"; }

  static kvtest::HttpsSuite* suite_;
  EngineFolders folders_;
  ZRunContext& runContext = folders_.runContext;
  kvtest::IsolatedFolders isolated_;
  TestPki pki_;
  ZDataItem settings_{"Settings"};
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override useQuestions_{g_questionsSlot, &questions_};
  std::optional<std::string> savedConfig_;
};
kvtest::HttpsSuite* SelfUpdateTest::suite_ = nullptr;

TEST(SelfUpdateVersions, OnlyTheCommonPartsDecideWhetherAVersionIsNewer) {
  struct Case {
    const char* server;
    bool newer;
  } cases[] = {{"03.05", false}, {"3.5", false},  {"03.04", false},  {"03.06", true},
               {"04.00", true},  {"03.05.1", false}, {"03.10", true}, {"02.99", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerManagerVersion(ZString(c.server), ZString(kManagerVersion)), c.newer) << c.server;
}

TEST(SelfUpdateVersions, InstallerDataIsCheckedByTheNamesExtension) {
  struct Case {
    const char* data;
    const char* name;
    bool valid;
  } cases[] = {{"MZxx", "a.exe", true},  {"PKxx", "a.EXE", false}, {"PKxx", "a.zip", true},
               {"MZxx", "a.zip", false}, {"??", "a.sh", true},      {"M", "a.sh", false},
               {"#!/bin/sh", "a.exe", true}, {"\x7f" "ELF", "a.exe", true}, {"<html>", "a.exe", false}};
  for (const Case& c : cases) {
    ZMemoryStream s;
    s.Write(c.data, static_cast<int64_t>(std::char_traits<char>::length(c.data)));
    EXPECT_EQ(IsValidInstallerData(s, ZString(c.name)), c.valid) << c.data << " " << c.name;
  }
}

TEST_F(SelfUpdateTest, ANewerSignedVersionIsSavedVerifiedAndStarts) {
  ZSelfUpdate update(runContext, settings_);
  update.CheckForSelfUpdate();
  ASSERT_FALSE(update.upToDate);
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_EQ(update.newestManagerVersion.ToUtf8(), "03.06");
  EXPECT_EQ(update.selfUpdateInstallerPath.ToUtf8(), Downloads() + "/" + kSetup);
  EXPECT_TRUE(folders_.Logged("Self update setup verified: " + Downloads() + "/" + kSetup));
  EXPECT_TRUE(folders_.Logged("Kiverno update check, is this version up to date? : 0"));

  LaunchSelfUpdateInstaller(runContext, update.selfUpdateInstallerPath, update.newestManagerVersion);
  const std::string record = update.selfUpdateInstallerPath.ToUtf8() + ".args";
  for (int i = 0; i < 500 && !std::ifstream(record).good(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(record);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "/silent\n/run\n");
}

// The server names its installer "….exe"; on this system a "#!" script by that name is
// saved, verified, made executable by its owner only and started.
TEST_F(SelfUpdateTest, AnExeNamedScriptInstallerStartsWithItsArguments) {
  const std::string exe = "Kiverno_03_06_setup.exe";
  const std::string served = suite_->Folder() / ("files/kiverno/" + exe);
  std::filesystem::copy_file(suite_->Folder() / (std::string("files/kiverno/") + kSetup), served,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(suite_->Folder() / (std::string("files/kiverno/") + kSetup + ".p7s"), served + ".p7s",
                             std::filesystem::copy_options::overwrite_existing);
  suite_->Folder().Write("files/KIVERNODATABASE.xml", VersionList("03.06", exe));
  ZSelfUpdate update(runContext, settings_);
  update.CheckForSelfUpdate();
  ASSERT_FALSE(update.upToDate);
  ASSERT_EQ(update.selfUpdateInstallerPath.ToUtf8(), Downloads() + "/" + exe);
  LaunchSelfUpdateInstaller(runContext, update.selfUpdateInstallerPath, update.newestManagerVersion);
  const std::string record = update.selfUpdateInstallerPath.ToUtf8() + ".args";
  for (int i = 0; i < 500 && !std::ifstream(record).good(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(record);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "/silent\n/run\n");
  struct stat info {};
  ASSERT_EQ(stat(update.selfUpdateInstallerPath.ToUtf8().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0100u) << "executable by its owner only";
}

TEST_F(SelfUpdateTest, ABadInstallerIsRefusedDeletedAndTheManagerStaysAsItIs) {
  struct Case {
    const char* what;
    std::function<void(SelfUpdateTest&)> serve;
    std::string reason;
  } cases[] = {
      {"tampered",
       [](SelfUpdateTest&) { suite_->Folder().Write(std::string("files/kiverno/") + kSetup, std::string(kStandIn) + " "); },
       " has no valid signature (error 0x"},
      {"wrong signer",
       [](SelfUpdateTest& t) { t.Serve(t.pki_.Signer("Someone Else Ltd", "GB", 21), "03.06"); },
       " is signed by \"Someone Else Ltd, GB\", not by Vantrosk Audio Limited, GB."},
      {"wrong version", [](SelfUpdateTest& t) { t.Serve(t.pki_.Signer(kExpectedSignerOrganisation, "GB", 22), "03.07"); },
       " is \"Kiverno Setup\" version 03.07, not the Kiverno Setup version 03.06."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 23), "03.06");
    c.serve(*this);
    questions_.asked.clear();
    ZSelfUpdate update(runContext, settings_);
    update.CheckForSelfUpdate();
    EXPECT_TRUE(update.upToDate);
    const std::string path = Downloads() + "/" + kSetup;
    ASSERT_EQ(questions_.asked.size(), 1u);
    const std::string box = questions_.asked[0];
    EXPECT_EQ(box.find("Cannot perform Kiverno self update, the downloaded installer failed verification.\n\n"
                       "The installer " + path + c.reason),
              0u)
        << box;
    EXPECT_NE(box.find("\n\nPlease download and install Kiverno manually from: " + suite_->Server().BaseUrl() +
                       "/downloads"),
              std::string::npos)
        << box;
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(folders_.Logged("Self update cancelled: The installer " + path));
  }
}

TEST_F(SelfUpdateTest, AnUnwritableDownloadsFolderSendsTheInstallerToTheSecondPlace) {
  // A file where the folder should be: not even root can write below it.
  isolated_.dir.Write("home/Downloads", "not a folder");
  ZSelfUpdate update(runContext, settings_);
  update.CheckForSelfUpdate();
  EXPECT_FALSE(update.upToDate);
  const std::string second = isolated_.dir / "home/AppData/Local/Temp/Kiverno/" + kSetup;
  EXPECT_EQ(update.selfUpdateInstallerPath.ToUtf8(), second);
  EXPECT_TRUE(folders_.Logged("Cannot perform Kiverno self update, error: "));
  EXPECT_TRUE(folders_.Logged("Kiverno  installer sucesfully copied to: " + second));
  EXPECT_TRUE(folders_.Logged("Self update setup verified: " + second));
}

TEST_F(SelfUpdateTest, TheSettingsTurnTheUpdateIntoAQuestion) {
  struct Case {
    const char* key;
    const char* value;
    int32_t answer;
    bool updated;
    const char* logged;
  } cases[] = {{"CheckAutoSelfUpdate", "0", 0, false, nullptr},
               {"CheckAutoSelfUpdate", "0", 1, true, nullptr},
               {"SelfUpdateFailedVersion", "03.06", 0, false,
                "Self update to 03.06 failed last time, asking instead of updating automatically."},
               {"SelfUpdateFailedVersion", "03.05", 0, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    ZDataItem settings("Settings");
    settings.SetAttribute(ZHashedKey(c.key), ZVariant(ZString(c.value)));
    ZScriptedQuestions questions;
    questions.answers = {c.answer};
    ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
    suite_->Server().ClearRequests();
    ZSelfUpdate update(runContext, settings);
    update.CheckForSelfUpdate();
    EXPECT_EQ(!update.upToDate, c.updated);
    const bool asked = std::string(c.key) == "CheckAutoSelfUpdate" || c.logged != nullptr;
    EXPECT_EQ(questions.asked.size(), asked ? 1u : 0u);
    if (asked)
      EXPECT_EQ(questions.asked[0], "A new version 03.06 of Kiverno is available. Would you like to update now ? ");
    EXPECT_EQ(Requested(std::string("/download/kiverno/") + kSetup), c.updated);
    if (c.logged) EXPECT_TRUE(folders_.Logged(c.logged));
  }
}

TEST_F(SelfUpdateTest, ACorruptOrUnsafeVersionListLeavesTheManagerUpToDate) {
  struct Case {
    std::string list;
    std::string error;
  } cases[] = {
      {VersionList("03.06", kSetup, "<other/>"), "No corresponding Kiverno version found in KIVERNODATABASE! XML is corrupted."},
      {VersionList("03.06", "../evil.sh"), "Invalid Kiverno setup name or version in KIVERNODATABASE: ../evil.sh, 03.06"},
      {VersionList("03.06", "/tmp/evil.sh"), "Invalid Kiverno setup name or version in KIVERNODATABASE: /tmp/evil.sh, 03.06"},
      {VersionList("..", kSetup), std::string("Invalid Kiverno setup name or version in KIVERNODATABASE: ") + kSetup + ", .."},
      {"<root><kiverno_installers/></root>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    suite_->Folder().Write("files/KIVERNODATABASE.xml", c.list);
    suite_->Server().ClearRequests();
    questions_.asked.clear();
    ZSelfUpdate update(runContext, settings_);
    update.CheckForSelfUpdate();
    EXPECT_TRUE(update.upToDate);
    EXPECT_FALSE(Requested(std::string("/download/kiverno/") + kSetup));
    ASSERT_EQ(questions_.asked.size(), 1u);
    EXPECT_EQ(questions_.asked[0].find("Downloaded list of available Kiverno versions is corrupt, self update will not "
                                       "work. It is recommended to reinstall this app and send this message to our "
                                       "support. Error: " + c.error),
              0u)
        << questions_.asked[0];
    EXPECT_TRUE(folders_.Logged("Downloaded list of available Kiverno versions is corrupt, self update will not work. "
                                "Error: " + c.error));
  }
}

TEST_F(SelfUpdateTest, AnExeWhoseDataIsNoExeIsNotSaved) {
  suite_->Folder().Write("files/KIVERNODATABASE.xml", VersionList("03.06", "Kiverno_03_06_setup.exe"));
  suite_->Folder().Write("files/kiverno/Kiverno_03_06_setup.exe", "PK\x03\x04 zip data");
  ZSelfUpdate update(runContext, settings_);
  update.CheckForSelfUpdate();
  EXPECT_TRUE(update.upToDate);
  EXPECT_TRUE(folders_.Logged("Download error: The downloaded file is not a valid installer."));
  EXPECT_FALSE(std::ifstream(Downloads() + "/Kiverno_03_06_setup.exe").good());
}

TEST_F(SelfUpdateTest, OfflineModeAsksNothing) {
  ZSelfUpdate update(runContext, settings_);
  update.offlineMode = true;
  update.CheckForSelfUpdate();
  EXPECT_TRUE(update.upToDate);
  EXPECT_TRUE(suite_->Server().Requests().empty());
  EXPECT_FALSE(folders_.Logged("Kiverno update check"));
}

}  // namespace
}  // namespace kv::engine_internal

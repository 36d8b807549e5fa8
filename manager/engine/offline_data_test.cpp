// Offline installation data end to end: downloaded from a real HTTPS server into an
// offline folder, then, with the server stopped, loaded on a "second machine" and
// installed from there; and the run's refusals and stops.
#include "manager/engine/offline_data.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/http.h"
#include "manager/engine/download_file.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"

namespace kv::engine_internal {
namespace {

namespace fs = std::filesystem;

std::string Md5List(const std::string& bytes) {
  constexpr size_t kMiB = 1048576;
  std::string text = "md5\n" + std::to_string(bytes.size()) + "\nblocks\n";
  for (size_t at = 0; at < bytes.size(); at += kMiB)
    text += Md5Hex(bytes.data() + at, static_cast<int64_t>(std::min(kMiB, bytes.size() - at))).ToUtf8() + "\n";
  return text;
}

// Every entry below root by its relative path: a file by its bytes' digest, anything
// else by its kind.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    if (e.is_symlink())
      tree[rel] = "link";
    else if (e.is_directory())
      tree[rel] = "folder";
    else if (!e.is_regular_file())
      tree[rel] = "special";
    else {
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      tree[rel] = Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())).ToUtf8();
    }
  }
  return tree;
}

std::vector<std::string> Temporaries(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& [rel, kind] : Tree(root))
    if (rel.size() > 5 && (rel.compare(rel.size() - 5, 5, ".~tmp") == 0 || rel.find(".kvnnew") != std::string::npos))
      found.push_back(rel);
  return found;
}

// One machine: its folders, model and engine, with the catalogue's records.
struct Machine {
  EngineFolders folders;
  ZRunContext& runContext = folders.runContext;
  ZManagerModel model{runContext};
  ZPackageEngine engine{runContext, model};
  std::vector<std::unique_ptr<ZDataItem>> owned;

  // Installations go to the machine's VST3 folder.
  Machine() {
    model.instructionSetLevel = 7;
    model.runningOnArm = false;
    model.packageSettings.SetName(ZString("Settings"));
    model.AddPathPlaceholder(ZString("vst3plugins64"), ZString::FromUtf8(folders.dir / "vst3"));
    engine.selection.formats.vst3 = true;
  }

  ~Machine() {
    engine.StopWorker();
    model.packages.Clear(false, true);
    model.addonItems.Clear(false, true);
  }
  ZPackage& AddPackage(const char* name, const char* path) {
    auto* definition = new ZDataItem("files");
    auto* state = new ZDataItem("item");
    state->SetAttribute(ZHashedKey("Version"), ZVariant(ZString("1")));
    state->SetAttribute(ZHashedKey("Download"), ZVariant(int32_t(1)));
    state->SetAttribute(ZHashedKey("Install"), ZVariant(int32_t(1)));
    owned.emplace_back(definition);
    owned.emplace_back(state);
    auto* p = new ZPackage(&model, definition, state, nullptr, ZString(name), ZString(path), ZString());
    model.packages.Add(p);
    engine.runPackageCount = static_cast<float>(model.packages.Count());
    return *p;
  }
  ZInstallItem& AddAddon(const char* name, const char* url) {
    auto* definition = new ZDataItem("item");
    definition->SetAttribute(ZHashedKey("name"), ZVariant(ZString(name)));
    definition->SetAttribute(ZHashedKey("url"), ZVariant(ZString(url)));
    auto* state = new ZDataItem("state");
    owned.emplace_back(definition);
    owned.emplace_back(state);
    auto* item = new ZInstallItem(&model, definition, state);
    item->download = true;
    model.addonItems.Add(item);
    return *item;
  }
  // The four packages of the catalogue: a plain one, the binaries and a kernel below
  // "PKG/" and a path with neither.
  void AddCatalogue() {
    AddPackage("Alpha", "Data");
    AddPackage("BINEffects_binx64", "PKG/BINEffects/binx64");
    AddPackage("Kernel_avx2", "PKG/Kernel");
    AddPackage("Presets_Common", "Presets/Common");
  }
  void DownloadAll() {
    for (int round = 0; round < 3; ++round) {
      for (ZInstallItem* item : model.addonItems)
        if (item->NeedsDownload()) engine.DownloadItem(*item);
      for (ZPackage* p : model.packages)
        if (p->NeedsDownload()) engine.DownloadItem(*p);
    }
  }
  // What the engine installed, in order, from the log: "install " + package name,
  // "addon " + the addon's name.
  std::vector<std::string> Installed() const {
    std::vector<std::string> done;
    for (std::string line : folders.LogTexts()) {
      if (!line.empty() && line[0] == '\n') line.erase(0, 1);
      if (line.rfind("  INSTALLING package ", 0) == 0) {
        const std::string file = fs::path(line.substr(21)).filename().string();
        done.push_back("install " + file.substr(0, file.rfind("_1.pkgm")));
      } else if (line.rfind("  name ", 0) == 0) {
        done.push_back("addon " + line.substr(7));
      }
    }
    return done;
  }
};

// Real packages, each installing one plug-in file into the VST3 folder.
const std::string& Alpha() {
  static const std::string bytes = PackedPlugin("Alpha", std::string(1500000, 'a'));
  return bytes;
}
const std::string& Binaries() {
  static const std::string bytes = PackedPlugin("Effects", std::string(300000, 'b'));
  return bytes;
}
const std::string& Kernel() {
  static const std::string bytes = PackedPlugin("Kernel", std::string(40000, 'k'));
  return bytes;
}
const std::string& Presets() {
  static const std::string bytes = PackedPlugin("Presets", std::string(20000, 'p'));
  return bytes;
}
const std::string kPack(70000, 'k');

class OfflineDataTest : public ::testing::Test {
 protected:
  OfflineDataTest() {
    InitHttpLibrary();
    auto serve = [&](const std::string& path, const std::string& bytes) {
      files_.Write("files/" + path, bytes);
      files_.Write("files/" + path + ".md5", Md5List(bytes));
    };
    serve("Data/Alpha_1.pkgm", Alpha());
    serve("PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm", Binaries());
    serve("PKG/Kernel/Kernel_avx2_1.pkgm", Kernel());
    serve("Presets/Common/Presets_Common_1.pkgm", Presets());
    serve("addons/Pack.rabbeckpack", kPack);
    // The two installers, each signed for its version.
    files_.Write("trust.pem", "");
    TestPki::WriteCert(files_ / "trust.pem", pki_.Ca().cert);
    const TestPki::Identity signer = pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 30);
    TestPki::WriteKey(files_ / "signer.key", signer.key);
    TestPki::WriteCert(files_ / "signer.pem", signer.cert);
    SignedInstaller("Kiverno_03_06_setup.exe", "MZ pc installer", "03.06");
    SignedInstaller("Kiverno_03_05_setupmac.zip", "PK mac installer", "03.05");
    server_ = std::make_unique<kvtest::HttpsServer>(files_ / "files");
    SetHttpCaBundle(ZString::FromUtf8(server_->CaFile()));
  }
  ~OfflineDataTest() override {
    SetHttpCaBundle(ZString());
  }

  void SignedInstaller(const std::string& name, const std::string& bytes, const std::string& version) {
    files_.Write("files/kiverno/" + name, bytes);
    SignInstallerFile(ZString::FromUtf8(files_ / ("files/kiverno/" + name)), ZString::FromUtf8(files_ / "signer.key"),
                      ZString::FromUtf8(files_ / "signer.pem"), ZString(), ZString("Kiverno"),
                      ZString::FromUtf8(version));
  }
  // Points the machine's run state at the server and trusts the test CA.
  void Connect(Machine& m) {
    m.runContext.webAddress = ZString::FromUtf8(server_->BaseUrl());
    m.runContext.serverAddress = m.runContext.webAddress;
    m.runContext.makerCertificatePath = ZString::FromUtf8(files_ / "trust.pem");
  }
  // An offline-data run's downloads: the catalogue and the addon "Pack", fetched only.
  void Fetch(Machine& m) {
    Connect(m);
    m.AddCatalogue();
    m.AddAddon("Pack", "/download/addons/Pack.rabbeckpack").install = false;
    m.engine.offlineAddonNames.Add(ZString("Pack"));
    m.DownloadAll();
  }
  // The folder of data made by a real creation run of another machine.
  void CreateWithTheServer(ZOfflineData& data) {
    Machine online;
    Fetch(online);
    online.engine.offlineData = &data;
    ASSERT_TRUE(online.engine.CreateOfflineData());
  }
  ZOfflineData Data() const {
    ZOfflineData data;
    data.offlineTargetFolder = ZString::FromUtf8(offline_.str());
    data.newestManagerVersion = ZString("03.06");
    data.newestMacManagerVersion = ZString("03.05");
    data.installerPc = true;
    data.installerMac = true;
    data.targetVersion = ZString("Latest");
    return data;
  }
  std::string Offline(const std::string& name) const { return offline_.Read(name); }

  kvtest::TempDir files_;
  kvtest::TempDir offline_;
  TestPki pki_;
  std::unique_ptr<kvtest::HttpsServer> server_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override useQuestions_{g_questionsSlot, &questions_};
};

TEST_F(OfflineDataTest, AFolderBuiltFromTheServerInstallsWithTheServerStopped) {
  ZOfflineData data = Data();
  {
    Machine online;
    Fetch(online);
    offline_.Write("Kiverno_03_04_setup.exe", "old");
    offline_.Write("Kiverno_03_04_setup.exe.p7s", "old");
    offline_.Write("notes.txt", "mine");
    online.model.installationDefinition.AddSubItem(ZString("category"))
        ->SetAttribute(ZHashedKey("name"), ZVariant(ZString("Effects")));
    online.engine.offlineData = &data;
    EXPECT_TRUE(online.engine.CreateOfflineData());
    EXPECT_DOUBLE_EQ(GetStatusProgress(online.engine.runContext), 0.95);
  }
  EXPECT_TRUE(data.offlineDataMessages.IsEmpty());
  struct Entry {
    const char* path;
    const std::string* bytes;
  } layout[] = {{"Pack.rabbeckpack", &kPack},
                {"PKG/Data/Alpha_1.pkgm", &Alpha()},
                {"PKG/PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm", &Binaries()},
                {"PKG/PKG/Kernel/Kernel_avx2_1.pkgm", &Kernel()},
                {"PKG/Presets/Common/Presets_Common_1.pkgm", &Presets()}};
  for (const Entry& e : layout) {
    EXPECT_TRUE(Offline(e.path) == *e.bytes) << e.path;
    EXPECT_EQ(Offline(std::string(e.path) + ".md5"), Md5List(*e.bytes)) << e.path;
  }
  EXPECT_EQ(Offline("Kiverno_03_06_setup.exe"), "MZ pc installer");
  EXPECT_FALSE(Offline("Kiverno_03_06_setup.exe.p7s").empty());
  EXPECT_EQ(Offline("Kiverno_03_05_setupmac.zip"), "PK mac installer") << "named after the macOS list";
  EXPECT_FALSE(fs::exists(offline_ / "Kiverno_03_04_setup.exe"));
  EXPECT_FALSE(fs::exists(offline_ / "Kiverno_03_04_setup.exe.p7s"));
  EXPECT_EQ(Offline("notes.txt"), "mine");
  {
    ZDataItem database;
    ZFileStream in(ZString::FromUtf8(offline_ / "ZINSTALLERDATABASE.zbx"), ZFileStream::ModeRead);
    database.Load(in);
    EXPECT_EQ(database.GetAttributeText(ZHashedKey("TargetVersion"), ZString()).ToUtf8(), "Latest");
  }

  server_->Stop();
  Machine away;
  Connect(away);
  away.model.offlineMode = true;
  // The loader replaces the database, and with it the records: they are made after it.
  ASSERT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str())), ZOfflineLoadResult::kLoaded)
      << ::testing::PrintToString(questions_.asked);
  // This machine never reached the server: the definition comes from the folder.
  EXPECT_TRUE(fs::exists(away.folders.dir / "shared/ZInstallerDefinition.zbx"));
  ASSERT_NE(away.model.installationDefinition.FirstSubItem(), nullptr);
  EXPECT_EQ(away.model.installationDefinition.FirstSubItem()->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8(),
            "Effects");
  EXPECT_FALSE(fs::exists(away.folders.dir / "downloads/ZInstallerDefinition.zbx")) << "not taken for an addon";
  EXPECT_FALSE(fs::exists(away.folders.dir / "downloads/notes.txt")) << "not an addon's kind";
  away.AddCatalogue();
  ZInstallItem& pack = away.AddAddon("Pack", "/download/addons/Pack.rabbeckpack");
  away.DownloadAll();
  ASSERT_EQ(away.model.packages.Count(), 4);
  for (ZPackage* p : away.model.packages) EXPECT_TRUE(p->downloaded) << p->GetName().ToUtf8();
  EXPECT_TRUE(pack.downloaded);
  const std::vector<std::string> installed = {"addon Pack", "install Alpha", "install BINEffects_binx64",
                                              "install Kernel_avx2", "install Presets_Common"};
  EXPECT_EQ(away.Installed(), installed) << away.folders.dir.Read("user/log.txt");
  for (const char* file : {"vst3/Alpha.vst3", "vst3/Effects.vst3", "vst3/Kernel.vst3", "vst3/Presets.vst3"})
    EXPECT_TRUE(fs::exists(away.folders.dir / file)) << file;
  EXPECT_EQ(away.folders.dir.Read("user/Presets/Common/Presets_Common_1.pkgm"), Presets());
  EXPECT_EQ(away.folders.dir.Read("user/PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm"), Binaries());
  EXPECT_EQ(away.folders.dir.Read("user/PKG/Kernel/Kernel_avx2_1.pkgm"), Kernel());
}

TEST_F(OfflineDataTest, AnExistingInstallerIsKeptOnlyWhenItVerifies) {
  Machine online;
  Connect(online);
  ZOfflineData data = Data();
  struct Case {
    const char* what;
    std::string present;
    bool sameSignature;
    bool fetched;
  } cases[] = {{"whole", "MZ pc installer", true, false}, {"truncated", "MZ pc", true, true}, {"unsigned", "MZ pc installer", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    offline_.Write("Kiverno_03_06_setup.exe", c.present);
    if (c.sameSignature)
      offline_.Write("Kiverno_03_06_setup.exe.p7s", files_.Read("files/kiverno/Kiverno_03_06_setup.exe.p7s"));
    else
      fs::remove(offline_ / "Kiverno_03_06_setup.exe.p7s");
    server_->ClearRequests();
    EXPECT_EQ(DownloadManagerInstaller(online.engine, data, ZString("Kiverno_03_06_setup.exe"), ZString("03.06")).ToUtf8(), "");
    bool asked = false;
    for (const auto& r : server_->Requests()) asked |= r.path == "/download/kiverno/Kiverno_03_06_setup.exe";
    EXPECT_EQ(asked, c.fetched);
    EXPECT_EQ(Offline("Kiverno_03_06_setup.exe"), "MZ pc installer");
    EXPECT_EQ(VerifyInstallerFile(online.runContext, ZString::FromUtf8(offline_ / "Kiverno_03_06_setup.exe"),
                                  ZString("03.06"))
                  .ToUtf8(),
              "");
  }
  // The name is marked as data: a box in capitals shows it as it is.
  EXPECT_EQ(DownloadManagerInstaller(online.engine, data, ZString("../evil.exe"), ZString("03.06")),
            ZString("Invalid name of the installer: ").Append(MarkLabelData(ZString("../evil.exe"))));
}

TEST_F(OfflineDataTest, MissingPartsAreReportedAndStopTheRunBeforeTheDatabase) {
  Machine online;
  Fetch(online);
  ZOfflineData data = Data();
  online.engine.offlineData = &data;

  // The addon given up by the download loop, one package without its list.
  online.engine.offlineLeftOutFiles.Add(ZString("pack.RABBECKPACK"));
  fs::remove(online.folders.dir / "user/Data/Alpha_1.pkgm.md5");
  EXPECT_FALSE(online.engine.CreateOfflineData());
  ASSERT_EQ(questions_.asked.size(), 1u) << "the total is 0: nothing of the addon phase is copied";
  EXPECT_EQ(questions_.asked[0], "No downloded addon available, user deleted? Please download offline installation data again.");
  ASSERT_EQ(data.offlineDataMessages.Count(), 1);
  EXPECT_EQ(data.offlineDataMessages[0].ToUtf8(), "The addon Pack could not be downloaded.");

  online.engine.offlineAddonNames.Free();
  questions_.asked.clear();
  EXPECT_FALSE(online.engine.CreateOfflineData());
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0],
            "1 installation package(s) could not be downloaded and are missing in the offline installation "
            "data.\nPlease create the offline installation data again.");
  EXPECT_TRUE(online.folders.Logged("Package Alpha (" + online.folders.dir / "user/Data/Alpha_1.pkgm" +
                                    ") was not downloaded, not copied."));
  EXPECT_TRUE(fs::exists(offline_ / "PKG/PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm")) << "the others are copied";
  EXPECT_FALSE(fs::exists(offline_ / "ZINSTALLERDATABASE.zbx"));
  EXPECT_FALSE(fs::exists(offline_ / "Kiverno_03_06_setup.exe"));

  // A stop between packages ends the run at once, without a dialog.
  questions_.asked.clear();
  online.engine.SetStopOfflineDataDownload(true);
  EXPECT_EQ(online.engine.queue.offlineDataRun.load(), 2);
  EXPECT_FALSE(online.engine.CreateOfflineData());
  EXPECT_TRUE(questions_.asked.empty());
  online.engine.SetStopOfflineDataDownload(false);
  EXPECT_FALSE(online.engine.queue.offlineStopRequested.load());
}

TEST_F(OfflineDataTest, UnsafeNamesInTheDataNameNoFileOutsideTheFolders) {
  Machine online;
  Connect(online);
  // An update URL whose last part climbs out is refused before anything is copied.
  ZInstallItem& pack = online.AddAddon("Pack", "/download/addons/Pack.rabbeckpack");
  auto* update = new ZDataItem("update");
  update->SetAttribute(ZHashedKey("url"), ZVariant(ZString("/download/addons/..")));
  online.owned.emplace_back(update);
  pack.updateNodes.push_back(update);
  online.engine.offlineAddonNames.Add(ZString("Pack"));
  ZOfflineData data = Data();
  online.engine.offlineData = &data;
  EXPECT_FALSE(online.engine.CreateOfflineData());
  EXPECT_TRUE(online.folders.Logged("Copying the offline installation data failed: Invalid name of an offline data "
                                    "file: /download/addons/.."));
  EXPECT_THROW(OfflinePackageFolder(ZString("../up")), ZException);
  EXPECT_EQ(OfflinePackageFolder(ZString("Presets\\Common")).ToUtf8(), "PKG/Presets/Common");
  EXPECT_EQ(OfflinePackageFolder(ZString("PKG/BINEffects")).ToUtf8(), "PKG/PKG/BINEffects");

  // A folder without a database is no offline data.
  Machine away;
  questions_.asked.clear();
  EXPECT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(files_ / "files")), ZOfflineLoadResult::kStopped);
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0].find("The folder with offline installation data is incomplete; the file "
                                     "ZINSTALLERDATABASE.zbx is missing."),
            0u);
}

// A folder made by a real creation run, then loaded on another machine with the
// server stopped: the self-update from it, and the copies it must not make.
TEST_F(OfflineDataTest, ANewerInstallerInTheFolderIsVerifiedBeforeItReplacesTheManager) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  const std::string good = Offline("Kiverno_03_06_setup.exe");

  // Tampered: the verification's text, and the rest of the folder still loads.
  offline_.Write("Kiverno_03_06_setup.exe", good + " ");
  {
    Machine away;
    Connect(away);
    questions_.asked.clear();
    questions_.answers = {1};
    ZOfflineLoadOptions options;
    options.managerVersion = ZString("03.05");
    EXPECT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str()), options),
              ZOfflineLoadResult::kLoaded);
    ASSERT_GE(questions_.asked.size(), 3u);
    EXPECT_EQ(questions_.asked[0], "A new version 03.06 of Kiverno is available. Would you like to update now?");
    EXPECT_EQ(questions_.asked[1].find("Cannot update Kiverno from the offline installation data, its installer "
                                       "failed verification.\n\n"),
              0u);
    EXPECT_EQ(questions_.asked.back(), "Offline installation data has been successfully loaded.");
    EXPECT_TRUE(fs::exists(away.folders.dir / "user/ZINSTALLERDATABASE.zbx"));
    EXPECT_FALSE(fs::exists(away.folders.dir / "shared/OfflineDataStartupPath.txt"));
  }

  // Verified and automatic: the information box, the hand-over, the installer's start;
  // the next start goes on with the folder and offers nothing again.
  offline_.Write("Kiverno_03_06_setup.exe", good);
  Machine away;
  Connect(away);
  questions_.asked.clear();
  ZOfflineLoadOptions options;
  options.autoSelfUpdate = true;
  options.managerVersion = ZString("03.05");
  // The stand-in is no program this system runs: the start throws, as a failed start
  // does, after the hand-over is written.
  EXPECT_THROW(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str()), options), ZException);
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_EQ(questions_.asked[0], "A new version 03.06 of Kiverno is available. Updating now.");
  EXPECT_EQ(ReadOfflineDataStartupPath(away.runContext).ToUtf8(), offline_.str());
  EXPECT_EQ(away.model.packageSettings.GetAttributeText(ZHashedKey("OfflineDataStartupPath"), ZString()).ToUtf8(),
            offline_.str());
  EXPECT_TRUE(away.folders.Logged("Launching new Kiverno setup for update."));
  EXPECT_FALSE(fs::exists(away.folders.dir / "user/ZINSTALLERDATABASE.zbx")) << "the load ends with the update";

  questions_.asked.clear();
  EXPECT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str()), options),
            ZOfflineLoadResult::kLoaded);
  ASSERT_EQ(questions_.asked.size(), 1u) << "not offered a second time";
  EXPECT_EQ(away.model.packageSettings.GetAttributeText(ZHashedKey("OfflineDataStartupPath"), ZString()).ToUtf8(), "");
}

TEST_F(OfflineDataTest, CopiesFromTheFolderFollowNoLinkAndReplaceADisagreeingAddon) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  kvtest::TempDir outside;
  outside.Write("secret.pkgm", "secret");
  outside.Write("secret.rabbeckpack", "secret");
  fs::create_directory_symlink(outside.str(), offline_ / "PKG/Linked");
  fs::create_symlink(outside / "secret.pkgm", offline_ / "PKG/Presets/Common/Linked_1.pkgm");
  fs::create_symlink(outside / "secret.rabbeckpack", offline_ / "Linked.rabbeckpack");

  Machine away;
  Connect(away);
  // A same-sized copy that is not the file: the folder's list tells, it is taken again.
  std::string damaged = kPack;
  damaged[0] = damaged[0] == 'x' ? 'y' : 'x';
  away.folders.dir.Write("downloads/Pack.rabbeckpack", damaged);
  questions_.asked.clear();
  EXPECT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str())),
            ZOfflineLoadResult::kLoadedWithFailures);
  EXPECT_EQ(away.folders.dir.Read("downloads/Pack.rabbeckpack"), kPack);
  for (const auto& e : fs::recursive_directory_iterator(away.folders.dir.str()))
    EXPECT_EQ(e.path().filename().string().find("ecret"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(away.folders.dir / "user/Presets/Common/Linked_1.pkgm"));
  EXPECT_FALSE(fs::exists(away.folders.dir / "downloads/Linked.rabbeckpack"));
  EXPECT_EQ(away.folders.dir.Read("user/Presets/Common/Presets_Common_1.pkgm"), Presets()) << "the rest is taken";
  bool named = false;
  for (const std::string& text : questions_.asked)
    named |= text.find("Linked_1.pkgm") != std::string::npos || text.find("Linked.rabbeckpack") != std::string::npos;
  EXPECT_TRUE(named) << "what was refused is said";
  EXPECT_FALSE(away.model.offlinePackagesAvailable) << "an addon file was not taken";
}

// Damaged offline data beside the user's good copies: a file is taken only with a list it
// matches, a list only with such a file or when it confirms the user's copy; the rest is
// named, and the user's files and trusted lists stay as they were.
TEST_F(OfflineDataTest, DamagedFilesOrListsNeverReplaceTheUsersGoodOnes) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  const std::string pristine = (files_ / "pristine");
  fs::copy(offline_.str(), pristine, fs::copy_options::recursive);
  const std::string pack = "Pack.rabbeckpack";
  const std::string binaries = "PKG/PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm";
  auto cut = [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); };
  auto flip = [](const std::string& path) {
    // Inside the last digest of a list, early in a package.
    const std::streamoff at = std::min<std::streamoff>(100, static_cast<std::streamoff>(fs::file_size(path)) - 5);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    const char c = static_cast<char>(f.get());
    f.seekp(at);
    f.put(static_cast<char>(c ^ 1));
  };
  auto grow = [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary) << "more"; };
  struct Case {
    const char* what;
    std::string file;  // in the offline folder
    std::function<void(const std::string&)> damage;
    bool userHasCopy;
  } cases[] = {
      {"an addon's list cut in half", pack + ".md5", cut, true},
      {"an addon one byte longer", pack, grow, true},
      {"an addon cut in half, no copy yet", pack, cut, false},
      {"an addon's list with a wrong digest", pack + ".md5", flip, true},
      {"a package's list cut in half", std::string(binaries) + ".md5", cut, true},
      {"a package with a wrong byte", binaries, flip, true},
      {"a package cut in half, no copy yet", binaries, cut, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(offline_.str());
    fs::copy(pristine, offline_.str(), fs::copy_options::recursive);
    c.damage(offline_ / c.file);
    Machine away;
    Connect(away);
    away.model.offlineMode = true;
    const bool isPack = c.file.rfind(pack, 0) == 0;
    const std::string mine = isPack ? "downloads/" + pack : "user/PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm";
    const std::string good = isPack ? kPack : Binaries();
    const std::string listName =
        isPack ? pack + ".md5" : std::string("PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm.md5");
    const ZString cached = GetMd5ListPath(away.runContext, !isPack, ZString::FromUtf8(listName));
    if (c.userHasCopy) {
      away.folders.dir.Write(mine, good);
      away.folders.dir.Write(mine + ".md5", Md5List(good));
      fs::create_directories(fs::path(cached.ToUtf8()).parent_path());
      std::ofstream(cached.ToUtf8()) << Md5List(good);
    }
    questions_.asked.clear();
    EXPECT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str())),
              ZOfflineLoadResult::kLoadedWithFailures);
    bool named = false;
    for (const std::string& text : questions_.asked)
      named |= text.find("damaged") != std::string::npos && text.find(isPack ? pack : binaries) != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(questions_.asked);
    if (c.userHasCopy) {
      EXPECT_TRUE(away.folders.dir.Read(mine) == good) << "the user's copy was replaced";
      EXPECT_EQ(away.folders.dir.Read(mine + ".md5"), Md5List(good)) << "the user's list was replaced";
      EXPECT_EQ(away.folders.dir.Read(fs::relative(cached.ToUtf8(), away.folders.dir.str())), Md5List(good))
          << "the trusted list was replaced";
    } else {
      EXPECT_FALSE(fs::exists(away.folders.dir / mine));
      EXPECT_FALSE(fs::exists(away.folders.dir / (mine + ".md5")));
      EXPECT_FALSE(fs::exists(cached.ToUtf8()));
    }
    // The rest of the data is taken.
    EXPECT_EQ(away.folders.dir.Read("user/Presets/Common/Presets_Common_1.pkgm"), Presets());
    for (const auto& e : fs::recursive_directory_iterator(away.folders.dir.str()))
      EXPECT_NE(e.path().extension(), ".~tmp") << e.path();
  }
}

// A package of ten blocks (the last one half), each block unlike the others.
const std::string& LargePackage() {
  static const std::string bytes = [] {
    std::string b(9 * 1048576 + 524288, 0);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131 + i / 1048576 * 7 + (i >> 12)) & 0xff);
    return b;
  }();
  return bytes;
}

// A home of its own for a child program (kvtool, the manager), with its folders.
struct ChildHome {
  kvtest::TempDir dir;
  kvtest::EnvList env = kvtest::HomeEnv(dir.str(), ".offline." + std::to_string(getpid()));
  std::string User() const { return dir / "data/Vantrosk/Downloader"; }
};

const std::string kKvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";

// Whether the child has not ended yet; it is left to be reaped by its Wait.
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return !(waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid);
}

// A wrong byte anywhere in a package of many blocks -- the first, the middle, the last,
// the first block each of the copying threads takes -- refuses the package: the user's
// older copy and its list stay, and the rest of the user's tree is what a load of the
// good package makes.
TEST_F(OfflineDataTest, AWrongByteInAnyBlockOfALargePackageKeepsTheUsersCopy) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  const std::string& large = LargePackage();
  const std::string older(300000, 'o');
  const std::string file = "PKG/Data/Large_1.pkgm";
  constexpr size_t kMiB = 1048576;
  const std::string listCopy = "shared/MD5/Packages/Data/Large_1.pkgm.md5";
  std::map<std::string, std::string> good;
  struct Row {
    std::string what;
    size_t at;  // the byte changed; npos: none
  };
  std::vector<Row> rows = {{"no wrong byte", std::string::npos}, {"the first byte", 0}};
  for (size_t thread = 1; thread < 8; ++thread)
    rows.push_back({"in block " + std::to_string(thread), thread * kMiB + thread * 4099});
  rows.push_back({"the middle byte", large.size() / 2});
  rows.push_back({"the first byte of the last block", 9 * kMiB});
  rows.push_back({"the last byte", large.size() - 1});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string shipped = large;
    if (row.at != std::string::npos) shipped[row.at] = static_cast<char>(shipped[row.at] ^ 0x20);
    offline_.Write(file, shipped);
    offline_.Write(file + ".md5", Md5List(large));
    Machine away;
    away.folders.dir.Write("user/Data/Large_1.pkgm", older);
    away.folders.dir.Write("user/Data/Large_1.pkgm.md5", Md5List(older));
    questions_.asked.clear();
    const ZOfflineLoadResult result = OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str()));
    std::map<std::string, std::string> tree = Tree(away.folders.dir.str());
    tree.erase("user/log.txt");
    if (row.at == std::string::npos) {
      EXPECT_EQ(result, ZOfflineLoadResult::kLoaded) << ::testing::PrintToString(questions_.asked);
      EXPECT_TRUE(away.folders.dir.Read("user/Data/Large_1.pkgm") == large);
      good = tree;
      continue;
    }
    EXPECT_EQ(result, ZOfflineLoadResult::kLoadedWithFailures);
    bool named = false;
    for (const std::string& text : questions_.asked)
      named |= text.find("damaged") != std::string::npos && text.find(file) != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(questions_.asked);
    std::map<std::string, std::string> expected = good;
    expected["user/Data/Large_1.pkgm"] = Md5Hex(older.data(), int64_t(older.size())).ToUtf8();
    const std::string olderList = Md5List(older);
    expected["user/Data/Large_1.pkgm.md5"] = Md5Hex(olderList.data(), int64_t(olderList.size())).ToUtf8();
    expected.erase(listCopy);
    EXPECT_EQ(tree, expected);
  }
}

// A folder in the offline data where a package file belongs is refused and named, and
// leaves nothing in the user's folders: a later run with the server downloads the
// package as if the load had never been.
TEST_F(OfflineDataTest, AFolderInThePlaceOfAPackageIsRefusedAndLeavesNothing) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  const std::string pristine = files_ / "pristine";
  fs::copy(offline_.str(), pristine, fs::copy_options::recursive);
  for (const bool holdsThePackage : {false, true}) {
    SCOPED_TRACE(holdsThePackage ? "a folder holding the package" : "an empty folder");
    fs::remove_all(offline_.str());
    fs::copy(pristine, offline_.str(), fs::copy_options::recursive);
    fs::remove(offline_ / "PKG/Data/Alpha_1.pkgm");
    fs::create_directory(offline_ / "PKG/Data/Alpha_1.pkgm");
    if (holdsThePackage) offline_.Write("PKG/Data/Alpha_1.pkgm/Alpha_1.pkgm", Alpha());
    Machine away;
    Connect(away);
    away.folders.dir.Write("user/Data/notes.txt", "mine");
    questions_.asked.clear();
    EXPECT_EQ(OnLoadOfflineInstallData(away.model, ZString::FromUtf8(offline_.str())),
              ZOfflineLoadResult::kLoadedWithFailures);
    bool named = false;
    for (const std::string& text : questions_.asked) named |= text.find("PKG/Data/Alpha_1.pkgm") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(questions_.asked);
    std::map<std::string, std::string> expected = {{"notes.txt", Md5Hex("mine", 4).ToUtf8()}};
    EXPECT_EQ(Tree(away.folders.dir / "user/Data"), expected);
    EXPECT_EQ(Temporaries(away.folders.dir.str()), std::vector<std::string>());
    away.AddPackage("Alpha", "Data");
    away.DownloadAll();
    EXPECT_TRUE(away.folders.dir.Read("user/Data/Alpha_1.pkgm") == Alpha()) << away.folders.dir.Read("user/log.txt");
  }
}

// What stands in the place of a file a download writes: an empty folder (as an older
// load left) holds nothing and goes, the log says so; a folder with the user's files in
// it is named and kept as it is.
TEST_F(OfflineDataTest, ADownloadClearsAnEmptyFolderInItsPlaceAndNamesAFullOne) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool downloads;
    const char* logged;
  } cases[] = {
      {"an empty folder", [](const std::string& at) { fs::create_directories(at); }, true,
       "an empty folder was in the place of the file, removed: "},
      {"a folder holding a file",
       [](const std::string& at) {
         fs::create_directories(at);
         std::ofstream(at + "/keep.txt") << "mine";
       },
       false, "A folder is in the place of the file \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Connect(m);
    const std::string place = m.folders.dir / "user/Data/Alpha_1.pkgm";
    fs::create_directories(m.folders.dir / "user/Data");
    c.make(place);
    ZPackage& alpha = m.AddPackage("Alpha", "Data");
    m.DownloadAll();
    const std::string log = m.folders.dir.Read("user/log.txt");
    EXPECT_NE(log.find(c.logged + place), std::string::npos) << log;
    if (c.downloads) {
      EXPECT_TRUE(alpha.downloaded);
      EXPECT_TRUE(m.folders.dir.Read("user/Data/Alpha_1.pkgm") == Alpha());
    } else {
      EXPECT_FALSE(alpha.downloaded);
      EXPECT_EQ(m.folders.dir.Read("user/Data/Alpha_1.pkgm/keep.txt"), "mine");
    }
  }
}

// Whether a thread of the process is stuck in a FIFO's open or read (the kernel's wait
// for the other end): a refusal's own open without waiting is no such wait.
bool WaitsOnAFifo(pid_t pid) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "wchan");
    std::string where;
    std::getline(in, where);
    if (where == "wait_for_partner" || where == "pipe_read") return true;
  }
  return false;
}

// FIFOs where the folder has files an addon, a list or a package could be: each is named
// and refused, and none is ever opened in a way that waits for a writer (while the load
// waits on a FIFO, the test opens each for writing without waiting, which succeeds only
// where a reader is, and so releases the load).
TEST_F(OfflineDataTest, SpecialFilesInTheFolderAreRefusedWithoutWaitingForThem) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  const std::vector<std::string> fifos = {"Trap.rabbeckpack", "Trap.zproduct", "Trap.md5", "PKG/Data/Trap_1.pkgm",
                                          "PKG/Presets/Common/Trap_1.pkgm.md5"};
  for (const std::string& name : fifos) ASSERT_EQ(mkfifo((offline_ / name).c_str(), 0600), 0) << name;
  ChildHome home;
  home.dir.Write("data/Vantrosk/Downloader/notes.txt", "mine");
  kvtest::ProgramChild child(kKvtool, {"offline-load", offline_.str()}, home.env, home.dir / "load.txt");
  std::vector<std::string> waitedOn;
  while (StillRunning(child.Pid())) {
    if (!WaitsOnAFifo(child.Pid())) {
      ::usleep(500);
      continue;
    }
    for (const std::string& name : fifos) {
      const int fd = ::open((offline_ / name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      waitedOn.push_back(name);
      ::close(fd);
    }
    ::usleep(500);
  }
  const kvtest::ChildResult r = child.Wait();
  EXPECT_TRUE(r.exited) << r.output;
  EXPECT_EQ(waitedOn, std::vector<std::string>()) << "the load waited on these";
  for (const std::string& name : fifos) EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
  for (const auto& [rel, kind] : Tree(home.dir.str())) EXPECT_EQ(rel.find("Trap"), std::string::npos) << rel;
  EXPECT_EQ(home.dir.Read("data/Vantrosk/Downloader/PKG/BINEffects/binx64/BINEffects_binx64_1.pkgm"), Binaries())
      << "the rest is taken";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With the address space a little larger than the load needs or a little smaller, at
// every step: the load ends with a code (no thread's failure ends the program), leaves
// no temporary file, and the package is there whole or not at all.
TEST_F(OfflineDataTest, TooLittleMemoryEndsTheLoadCleanly) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  const std::string& large = LargePackage();
  offline_.Write("PKG/Data/Large_1.pkgm", large);
  offline_.Write("PKG/Data/Large_1.pkgm.md5", Md5List(large));
  ChildHome home;
  const std::string taken = home.User() + "/Data/Large_1.pkgm";
  // One load with the address space limited to kib KiB, into a fresh user folder.
  const auto load = [&](long kib) {
    fs::remove_all(home.dir / "data");
    fs::remove_all(home.dir / "machine");
    kvtest::HomeEnv(home.dir.str(), "");
    return kvtest::RunProgram("/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", kKvtool,
                                          "offline-load", offline_.str()},
                              home.env, home.dir / "load.txt");
  };
  const auto whole = [&] { return fs::exists(taken) && home.dir.Read(fs::relative(taken, home.dir.str())) == large; };
  long high = 4L << 20;
  ASSERT_TRUE(load(high).exitCode == 0 && whole()) << "the load needs more than 4 GiB here";
  long low = 8L << 10;
  while (high - low > 1024) {
    const long mid = (low + high) / 2;
    const kvtest::ChildResult r = load(mid);
    (r.exited && whole() ? high : low) = mid;
  }
  // From just below what one thread needs to what eight need (a stack and a block each).
  for (long kib = high - (2L << 10); kib <= high + (80L << 10); kib += 512) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    const kvtest::ChildResult r = load(kib);
    // A program that cannot even start is no load that failed.
    if (!fs::exists(home.User() + "/ZINSTALLERDATABASE.zbx")) continue;
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(Temporaries(home.dir.str()), std::vector<std::string>());
    EXPECT_TRUE(!fs::exists(taken) || whole());
  }
}
#endif

// A load killed while it writes a package leaves its temporary file; the next start of
// the manager removes it, and only it: the user's files of the same endings ("notes.~tmp",
// "x.kvnnew", the marks of other programs), names that merely look alike and links stay,
// in the data folder's subfolders, the MD5 cache and the download folder. A start while
// a load is running (stopped at its temporary) removes nothing of it and refuses, as the
// load holds the user folder's lock; the load then ends whole.
TEST_F(OfflineDataTest, TheNextStartRemovesOnlyTheTemporaryFilesOfAKilledLoad) {
  ZOfflineData data = Data();
  ASSERT_NO_FATAL_FAILURE(CreateWithTheServer(data));
  server_->Stop();
  // Long enough to be caught while it is written: a sparse file of zero blocks.
  constexpr int64_t kHuge = int64_t(512) << 20;
  {
    std::ofstream(offline_ / "PKG/Data/Huge_1.pkgm").close();
    fs::resize_file(offline_ / "PKG/Data/Huge_1.pkgm", kHuge);
    const std::string zeros(1048576, 0);
    const std::string digest = Md5Hex(zeros.data(), int64_t(zeros.size())).ToUtf8();
    std::string list = "md5\n" + std::to_string(kHuge) + "\nblocks\n";
    for (int64_t at = 0; at < kHuge; at += 1048576) list += digest + "\n";
    offline_.Write("PKG/Data/Huge_1.pkgm.md5", list);
  }
  kvtest::EnvList env;
  const auto start = [&](ChildHome& home) {
    env = home.env;
    env.emplace_back("KIVERNO_WEB_ADDRESS", "https://127.0.0.1:9");
    return kvtest::RunProgram(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {"/silent"}, env,
                              home.dir / "out.txt");
  };
  // Runs the load until its temporary has bytes, then stops it there (SIGSTOP: its lock
  // stays held) or kills it.
  const auto loadUntilTemporary = [&](ChildHome& home, kvtest::ProgramChild& child, const std::string& temporary,
                                      int signal) {
    while (StillRunning(child.Pid())) {
      std::error_code ec;
      if (fs::file_size(temporary, ec) > 0 && !ec) {
        ::kill(child.Pid(), signal);
        return true;
      }
      ::usleep(200);
    }
    return false;
  };

  {
    SCOPED_TRACE("a start while a load runs");
    ChildHome home;
    const std::string temporary = home.User() + "/Data/Huge_1.pkgm.kiverno.~tmp";
    kvtest::ProgramChild child(kKvtool, {"offline-load", offline_.str()}, home.env, home.dir / "load.txt");
    ASSERT_TRUE(loadUntilTemporary(home, child, temporary, SIGSTOP)) << home.dir.Read("load.txt");
    ASSERT_TRUE(kv::engine_internal::StopChild(child.Pid()));
    const std::map<std::string, std::string> during = Tree(home.dir.str());
    const kvtest::ChildResult second = start(home);
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("is already running with the data folder"), std::string::npos) << second.output;
    std::map<std::string, std::string> after = Tree(home.dir.str());
    // The refused run writes its own log only.
    after.erase("data/Vantrosk/Downloader/log.secondinstance.txt");
    after.erase("out.txt");
    EXPECT_EQ(after, during);
    ::kill(child.Pid(), SIGCONT);
    const kvtest::ChildResult load = child.Wait();
    EXPECT_EQ(load.exitCode, 0) << load.output;
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(fs::file_size(home.User() + "/Data/Huge_1.pkgm"), uint64_t(kHuge));
  }

  ChildHome home;
  const std::string temporary = home.User() + "/Data/Huge_1.pkgm.kiverno.~tmp";
  {
    kvtest::ProgramChild child(kKvtool, {"offline-load", offline_.str()}, home.env, home.dir / "load.txt");
    ASSERT_TRUE(loadUntilTemporary(home, child, temporary, SIGKILL));
    ASSERT_FALSE(child.Wait().exited) << "the load ended before it was killed";
  }
  ASSERT_TRUE(fs::exists(temporary));
  // What is not ours to remove, wherever a sweep looks.
  const char* const users[] = {"notes.~tmp", "Ostrix.presets.kvnnew", "Song.wav.~tmp", "x.kiverno.~tmp.txt"};
  const char* const folders[] = {"data/Vantrosk/Downloader", "data/Vantrosk/Downloader/Data",
                                 "machine/Vantrosk/LIB/KivernoData/MD5", "Downloads/Vantrosk"};
  for (const char* folder : folders)
    for (const char* name : users) home.dir.Write(std::string(folder) + "/" + name, "mine");
  home.dir.Write("elsewhere/Kept.pkgm.kiverno.~tmp", "not the manager's folder");
  fs::create_symlink(home.dir / "elsewhere/Kept.pkgm.kiverno.~tmp", home.User() + "/Data/Linked.pkgm.kiverno.~tmp");
  std::map<std::string, std::string> expected = Tree(home.User() + "/Data");
  expected.erase("Huge_1.pkgm.kiverno.~tmp");

  const kvtest::ChildResult r = start(home);
  EXPECT_EQ(Tree(home.User() + "/Data"), expected) << r.output;
  for (const char* folder : folders)
    for (const char* name : users) EXPECT_EQ(home.dir.Read(std::string(folder) + "/" + name), "mine") << folder << name;
  EXPECT_EQ(home.dir.Read("elsewhere/Kept.pkgm.kiverno.~tmp"), "not the manager's folder");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(OfflineInstallerVersion, IsCutFromTheNameAndMustBeDigitsAndDots) {
  const struct {
    const char* name;
    const char* version;
  } cases[] = {{"Kiverno_03_06_setup.exe", "03.06"}, {"Kiverno_3a_06_setup.exe", ""},
               {"Kiverno_03_06_setupmac.zip", ""},  {"Kiverno_setup.exe", ""},
               {"Other_03_06_setup.exe", ""},      {"Kiverno_../x_setup.exe", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(OfflineInstallerVersion(ZString("Kiverno"), ZString(c.name)).ToUtf8(), c.version) << c.name;
}

TEST(OfflineTargetFolder, ARelativeFolderIsMadeAbsoluteAndCreated) {
  EngineFolders folders;
  ZRunContext& runContext = folders.runContext;
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  ZString empty;
  EXPECT_FALSE(EnsureOfflineTargetFolder(empty));
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0], "No target folder for offline installation data is set. Please set correct folder first!");
  const fs::path previous = fs::current_path();
  fs::current_path(folders.dir.str());
  ZString relative("offline/data");
  EXPECT_TRUE(EnsureOfflineTargetFolder(relative));
  fs::current_path(previous);
  EXPECT_EQ(relative.ToUtf8(), (fs::path(folders.dir.str()) / "offline/data").string());
  EXPECT_TRUE(fs::is_directory(folders.dir / "offline/data"));
  folders.dir.Write("blocked", "a file");
  ZString blocked = ZString::FromUtf8(folders.dir / "blocked/sub");
  EXPECT_FALSE(EnsureOfflineTargetFolder(blocked));
  EXPECT_EQ(questions.asked.back().find("Cannot create target folder: " + folders.dir / "blocked/sub" +
                                        " Please set folder with offline installation data in different location.\n "),
            0u);
}

}  // namespace
}  // namespace kv::engine_internal

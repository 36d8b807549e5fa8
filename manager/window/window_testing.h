// Pieces the window tests share: the demo catalogue served by the HTTPS test server,
// the program's built-in style, and a run context inside a test's folders.
//
//   kvtest::TempDir files;
//   kvtest::HttpsServer server(files / "files");
//   ASSERT_TRUE(kvtest::WriteDemoCatalogue(files / "files", server.BaseUrl()));
//   kvtest::LoadProgramStyle(style);
//   kvtest::PrepareWindowRun(run, folders.dir, kvtest::ServerSettings(server));
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "graphics/core/bitmap.h"
#include "gui/styles/style_file.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/engine/self_update.h"
#include "manager/packages/package_testing.h"
#include "manager/run/engine.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_window.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace kvtest {

// The program's run needs an engine of its own: this one installs nothing and records
// the installer it is asked to start.
class RunEngine final : public ZInstallEngine {
 public:
  bool TryLockStatus() override { return status_.Lock(false); }
  void LockStatus() override { status_.Lock(true); }
  void UnlockStatus() override { status_.Unlock(); }
  int64_t ReceivedBytes() override { return 0; }
  double Progress() override { return 0.0; }
  void Start(const ZEngineRequest&, std::function<void()>) override {}
  bool WaitForEnd(int64_t) override { return true; }
  void LaunchSelfUpdateInstaller(const ZString& installerPath, const ZString& version) override {
    launched.push_back(installerPath.ToUtf8() + " " + version.ToUtf8());
  }
  void DeleteDownloadedMd5Lists() override {}
  std::vector<std::string> launched;

 private:
  ZLock status_;
};

// The manager list of a server folder, naming this manager: no self-update is offered.
inline void WriteManagerList(const std::string& folder) {
  std::ofstream(std::filesystem::path(folder) / "KIVERNODATABASE.xml")
      << "<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"" << kManagerVersion
      << "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>";
}

// The catalogue file made by kvtool into folder for the server at address, with that
// manager list. False when kvtool failed.
inline bool WriteCatalogueFile(const std::string& catalogueFile, const std::string& folder,
                               const std::string& address) {
  std::filesystem::create_directories(folder);
  if (RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", catalogueFile, folder,
                  "--server", address}) != 0)
    return false;
  WriteManagerList(folder);
  return true;
}

// The same for catalogue text ("plugin Ostrix\nbinaries 18.01.00\n" and so on), kept as
// "catalogue.txt" beside folder.
inline bool WriteCatalogue(const std::string& catalogue, const std::string& folder,
                           const std::string& address) {
  const std::filesystem::path file = std::filesystem::path(folder).parent_path() / "catalogue.txt";
  std::ofstream(file) << catalogue;
  return WriteCatalogueFile(file.string(), folder, address);
}

// The served installation definition in folder with these categories and bundles
// (XML) in place of the catalogue's own categories.
inline void ReplaceDefinitionCategories(const std::string& folder, const std::string& categories) {
  const ZString path = U(std::filesystem::path(folder) / "ZInstallerDefinition.zbx");
  ZDataItem definition;
  {
    ZFileStream in;
    in.Open(path, ZFileStream::ModeRead);
    Load(definition, in);
  }
  std::string xml = std::regex_replace(kv::packages_internal::XmlOf(definition),
                                       std::regex("<category[^]*?</category>"), "");
  xml.insert(xml.rfind("</"), categories);
  ZDataItem replaced;
  kv::packages_internal::ReadXmlText(replaced, xml);
  SaveToFile(replaced, path, true);
}

// The demo catalogue (tools/demo/catalogue.txt).
inline bool WriteDemoCatalogue(const std::string& folder, const std::string& address) {
  return WriteCatalogueFile(std::string(KV_SOURCE_DIR) + "/tools/demo/catalogue.txt", folder, address);
}

// A test suite's server of the demo catalogue, in a folder of its own:
//   static void SetUpTestSuite() { kvtest::ServeDemoCatalogue(files_, server_); }
//   static void TearDownTestSuite() { kvtest::StopServing(files_, server_); }
inline void ServeDemoCatalogue(TempDir*& files, HttpsServer*& server) {
  files = new TempDir();
  std::filesystem::create_directories(*files / "files");
  server = new HttpsServer(*files / "files");
  ASSERT_TRUE(WriteDemoCatalogue(*files / "files", server->BaseUrl()));
}

// The suite's server stopped and its folder gone; the windows' HTTPS back on the system's
// certificates.
inline void StopServing(TempDir*& files, HttpsServer*& server) {
  SetHttpCaBundle(ZString());
  delete server;
  delete files;
  server = nullptr;
  files = nullptr;
}

// The program's own style (program/zstyle), loaded and built.
inline void LoadProgramStyle(ZTexturedStyle& style) {
  ZMemoryStream packed;
  PackStyleFolder(std::string(KV_SOURCE_DIR) + "/program/zstyle", packed);
  ZMemoryStream in;
  in.Attach(packed.Data(), packed.GetSize());
  style.LoadResources(in);
  style.Build(nullptr);
}

// The settings attributes that send the window to the test server.
inline std::string ServerSettings(const HttpsServer& server) {
  return "WebAddress=\"" + server.BaseUrl() + "\" CaBundlePath=\"" + server.CaFile() + "\"";
}

// The user's "SettingsPackage.xml" text with these attributes, naming plug-in folders
// inside dir: as root the standard ones are the machine's, which no test may change.
inline std::string PackageSettings(const std::filesystem::path& dir, const std::string& attributes = "") {
  return "<KivernoPackagesSettings VST64PluginsPath=\"" + (dir / "vst").string() + "\" VST3CustomPath=\"" +
         (dir / "vst3").string() + "\" CLAPCustomPath=\"" + (dir / "clap").string() + "\" " + attributes +
         "/>";
}

// The run's user ("user") and product ("shared") folders inside dir, its log open, and
// its package settings naming plug-in folders inside dir, the tour not yet seen as on a
// first start (which has no such file).
inline void OpenRunFolders(ZRunContext& run, const std::filesystem::path& dir) {
  run.userDataFolder = U((dir / "user").string());
  run.productDataFolder = U((dir / "shared").string());
  ZFile::CreatePathRecursive(run.userDataFolder);
  ZFile::CreateInsideFolder(run.log.Stream(), run.userDataFolder, ZString("log.txt"));
  if (!std::filesystem::exists(dir / "user" / "SettingsPackage.xml"))
    std::ofstream(dir / "user" / "SettingsPackage.xml") << PackageSettings(dir, "TourVersion=\"0\"");
}
inline void OpenRunFolders(ZRunContext& run, const TempDir& dir) { OpenRunFolders(run, dir.path()); }

// OpenRunFolders, and the user's "Settings.xml" with these attributes.
inline void PrepareWindowRun(ZRunContext& run, const std::filesystem::path& dir, const std::string& settings) {
  OpenRunFolders(run, dir);
  std::ofstream(dir / "user" / "Settings.xml") << "<KivernoAddonsSettings " << settings << "/>";
}
inline void PrepareWindowRun(ZRunContext& run, const TempDir& dir, const std::string& settings) {
  PrepareWindowRun(run, dir.path(), settings);
}

// The started window's frame in style, shown without a modal loop at size (on page
// when it is not -1) and laid out; the frame.
inline ZControl* ShowFrame(ZGuiTestBed& bed, ManagerWindow& window, ZStyle* style, ZPoint size,
                           int32_t page = -1) {
  ZControl* frame = window.Frame();
  frame->SetStyle(style);
  frame->modeless = true;
  frame->Show();
  frame->ResizeTo(size);
  if (page >= 0) window.SelectPage(page);
  frame->RelayoutWindow();
  bed.DrainPending();
  return frame;
}

// For a test whose subject is the standard plug-in folders: as root they are the
// machine's, so the test runs again in a child with a mount namespace of its own and
// empty folders of the test's (on its disk) over /usr/local/lib and /opt, where what
// stands on the machine neither changes what it sees nor is changed. True where the
// caller goes on (it is that child, or not root); false once the child has run and its
// result is checked.
//   if (!kvtest::InEmptyMachineFolders()) return;
inline bool InEmptyMachineFolders() {
  static const char kChild[] = "KV_EMPTY_MACHINE_FOLDERS";
  if (geteuid() != 0 || std::getenv(kChild) != nullptr) return true;
  if (RunProgram({"unshare", "-m", "true"}) != 0) {
    GTEST_MESSAGE_(
        "as root the standard plug-in folders are the machine's, and no mount namespace keeps them apart",
        ::testing::TestPartResult::kSkip);
    return false;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const TempDir dir;
  std::filesystem::create_directories(dir / "lib");
  std::filesystem::create_directories(dir / "opt");
  const ChildResult child =
      RunProgram("/usr/bin/unshare",
                 {"-m", "--propagation", "private", "sh", "-c",
                  "mount --bind \"$0\"/lib /usr/local/lib && mount --bind \"$0\"/opt /opt && exec \"$@\"",
                  dir.str(), std::filesystem::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name()},
                 {{kChild, "1"}}, dir / "out.txt");
  EXPECT_TRUE(child.exited && child.exitCode == 0) << child.output;
  if (child.output.find("[  SKIPPED ] 1 test") != std::string::npos)
    GTEST_MESSAGE_(child.output.c_str(), ::testing::TestPartResult::kSkip);
  else
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  return false;
}

// Compares a shot of a real X window with tests/golden/<folder>/<name>.png within the
// x11 tests' tolerance (the fonts' edges may round differently); KV_UPDATE_GOLDEN=1
// rewrites the picture.
inline void ExpectNearGolden(const ZBitmap& shot, const std::string& folder, const std::string& name) {
  const std::string file = std::string(KV_SOURCE_DIR) + "/tests/golden/" + folder + "/" + name + ".png";
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    shot.SavePng(ZString::FromUtf8(file));
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "no golden " << file << " (run with KV_UPDATE_GOLDEN=1)";
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(file));
  ASSERT_EQ(golden.Width(), shot.Width());
  ASSERT_EQ(golden.Height(), shot.Height());
  int64_t far = 0;
  for (int32_t y = 0; y < shot.Height(); ++y)
    for (int32_t x = 0; x < shot.Width(); ++x) {
      const uint32_t a = golden.ColorAt(x, y).value, b = shot.ColorAt(x, y).value;
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 48) {
          ++far;
          break;
        }
    }
  const double share = double(far) / (double(shot.Width()) * shot.Height());
  if (share > 0.002) shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/" + name + ".actual.png"));
  EXPECT_LE(share, 0.002) << name << ": " << far << " pixels differ";
}

// The program's main window started against the demo catalogue (its worker not
// started, its boxes answered by the script) and shown modeless in the program's own
// style, its run's folders in dir; everything given back when it goes.
//   kvtest::ShownMainWindow opened;
//   ASSERT_NO_FATAL_FAILURE(opened.Open(bed.folders.dir.str(), [](ManagerWindow& w) { w.Tour().automatic = true; }));
class ShownMainWindow {
 public:
  ShownMainWindow() = default;
  ShownMainWindow(const ShownMainWindow&) = delete;
  ShownMainWindow& operator=(const ShownMainWindow&) = delete;
  ~ShownMainWindow() {
    if (frame != nullptr) frame->SetStyle(nullptr);
    window.reset();
    run.log.Close();
    SetHttpCaBundle(ZString());
  }
  // beforeStart: what the start needs set first.
  void Open(const std::filesystem::path& dir, const std::function<void(ManagerWindow&)>& beforeStart = {}) {
    std::filesystem::create_directories(files / "files");
    server = std::make_unique<HttpsServer>(files / "files");
    ASSERT_TRUE(WriteDemoCatalogue(files / "files", server->BaseUrl()));
    LoadProgramStyle(style);
    PrepareWindowRun(run, dir, ServerSettings(*server));
    answer.emplace(g_questionsSlot, &questions);
    window = std::make_unique<ManagerWindow>(run, &placeholder);
    window->SetStartWorker(false);
    if (beforeStart) beforeStart(*window);
    window->Start();
    frame = window->Frame();
    frame->SetStyle(&style);
    frame->flags.autoSaveState = false;
    frame->modeless = true;
    frame->Show();
  }
  TempDir files;
  std::unique_ptr<HttpsServer> server;
  ZTexturedStyle style;
  ZRunContext run;
  ZScriptedQuestions questions;
  std::optional<ZSlot<ZQuestions>::Override> answer;
  ZControl placeholder{ZControl::kPlaceholder};
  std::unique_ptr<ManagerWindow> window;
  ZControl* frame = nullptr;
};

}  // namespace kvtest

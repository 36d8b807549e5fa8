// Silent runs of the real program into a temporary HOME, against the HTTPS test
// server serving a catalogue made by `kvtool catalogue`: installation of plug-ins,
// data and an addon, the update run before the install, moved plug-in folders, and
// files that cannot be removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "io/file_stream.h"
#include "io/file_testing.h"
#include "io/hash_stream.h"
#include "io/unique_fd.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/install_transaction.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using kvtest::U;

namespace fs = std::filesystem;
using kv::engine_internal::Unremovable;

// ASAN_OPTIONS of a child as this test's, with more: a run killed or failed on purpose
// leaves what it held, which is no leak of the program's.
void AddAsanOptions(kvtest::EnvList& env, const std::string& more) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + more);
}

// A call of an `strace -f` log: its name, its number among its thread's calls of that
// name (what inject=CALL:when=N counts) and its line.
struct TracedCall {
  std::string call;
  int nth = 0;
  std::string line;
};

std::vector<TracedCall> TracedCalls(const std::string& log) {
  std::vector<TracedCall> calls;
  std::istringstream trace(log);
  std::map<std::pair<std::string, std::string>, int> seen;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    call = call.substr(0, call.find('('));
    if (call.empty() || call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
      continue;
    const int nth = ++seen[{pid, call}];
    calls.push_back({call, nth, line});
  }
  return calls;
}

class SilentRunTest : public ::testing::Test {
 protected:
  SilentRunTest() : server_(dir_ / "server") {
    static std::atomic<int> counter{0};
    suffix_ = ".silent." + std::to_string(getpid()) + "." + std::to_string(counter++);
    vst_ = dir_ / "plugins/vst";
    vst3_ = dir_ / "plugins/vst3";
    // The run's folders, and the drum packs' folder, inside the temporary HOME.
    PluginFolderSettings();
    dir_.Write("data/Vantrosk/RabbeckConfig.xml", "<RabbeckConfig path=\"" + (dir_ / "Rabbeck") + "\"/>");
  }

  // `kvtool catalogue` into the server's folder.
  // `faults` routes the package downloads through the server's fault rules.
  void Catalogue(const std::string& description, const std::string& faults = std::string()) {
    dir_.Write("catalogue.txt", description);
    const std::string server = faults.empty() ? server_.BaseUrl() : server_.Url("/fault/" + faults);
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", dir_ / "catalogue.txt",
                                  dir_ / "server", "--server", server}),
              0);
  }

  // Sets one root attribute of "SettingsPackage.xml", keeping what the program wrote.
  // The plug-in folders inside the temporary HOME: as root the defaults are the machine's.
  void PluginFolderSettings() {
    PackageSettings("VST64PluginsPath", vst_);
    PackageSettings("VST3CustomPath", vst3_);
    PackageSettings("CLAPCustomPath", dir_ / "plugins/clap");
  }
  void PackageSettings(const char* key, const std::string& value) {
    const std::string path = dir_ / "data/Vantrosk/Downloader/SettingsPackage.xml";
    ZDataItem settings("Settings");
    if (fs::exists(path)) LoadDataTreeFromFile(settings, U(path));
    settings.SetAttribute(ZHashedKey(key), ZVariant(U(value)));
    fs::create_directories(fs::path(path).parent_path());
    SaveXmlToFile(settings, U(path), false);
  }

  kvtest::ChildResult Run(std::vector<std::string> args, const std::string& webAddress = "",
                          const std::string& caFile = "") {
    return kvtest::RunProgram(kProgram, args, RunEnv(webAddress, caFile), dir_ / "out.txt");
  }

  // The environment of this user's run, with the server.
  kvtest::EnvList RunEnv(const std::string& webAddress = "", const std::string& caFile = "") const {
    kvtest::EnvList env = kvtest::HomeEnv(dir_.str(), suffix_);
    env.emplace_back("KIVERNO_WEB_ADDRESS", webAddress.empty() ? server_.BaseUrl() : webAddress);
    env.emplace_back("KIVERNO_CA_BUNDLE", caFile.empty() ? server_.CaFile() : caFile);
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
    return env;
  }
  const std::string kProgram = std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable";

  // The environment of this user's kvtool, with the server.
  kvtest::EnvList ToolEnv() const {
    kvtest::EnvList env = kvtest::HomeEnv(dir_.str(), suffix_);
    env.emplace_back("KIVERNO_WEB_ADDRESS", server_.BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
    return env;
  }

  // Offline data of what this user has (and what `more` names, an addon say), made by
  // kvtool in "offline"; its folder.
  std::string CreateOfflineData(const std::vector<std::string>& more = {}) {
    const std::string offline = dir_ / "offline";
    std::vector<std::string> args = {"offline-create", offline};
    args.insert(args.end(), more.begin(), more.end());
    const kvtest::ChildResult made =
        kvtest::RunProgram(std::string(KV_BINARY_DIR) + "/tools/kvtool", args, ToolEnv(), dir_ / "create.txt");
    EXPECT_EQ(made.exitCode, 0) << dir_.Read("create.txt");
    return offline;
  }

  // The attributes of a package's record in "SettingsPackage.xml".
  std::string PackageRecord(const std::string& package) const {
    const std::string settings = dir_.Read("data/Vantrosk/Downloader/SettingsPackage.xml");
    const size_t item = settings.find("<item name=\"" + package + "\"");
    if (item == std::string::npos) return "(no record of " + package + ")";
    std::string record = settings.substr(item, settings.find('>', item) - item);
    // The transaction that last changed it is new with every run.
    const size_t at = record.find(" Transaction=\"");
    if (at != std::string::npos) record.erase(at, record.find('"', at + 14) + 1 - at);
    return record;
  }

  // The folders an installation of Ostrix writes, whose trees the install tests compare.
  const std::vector<std::string> kInstallRoots = {"plugins", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix",
                                                  "machine/Vantrosk/LIB/KivernoData/Uninstall"};

  // Every folder a run wrote gone, the plug-in folders named again: as before a first run.
  void ClearRunFolders() {
    for (const char* kept : {"data/Vantrosk/Downloader", "machine/Vantrosk", "plugins", "data/Vantrosk/AAX",
                             "data/Vantrosk/Ostrix"})
      fs::remove_all(dir_ / kept);
    PluginFolderSettings();
  }

  std::string Log() const { return dir_.Read("data/Vantrosk/Downloader/log.txt"); }

  // The newest version of a served package: the greatest of its file names.
  std::string NewestServed(const std::string& folder) const {
    std::string newest;
    if (fs::is_directory(dir_ / folder))
      for (const auto& e : fs::directory_iterator(dir_ / folder))
        if (e.path().extension() == ".pkgm" && e.path().string() > newest) newest = e.path().string();
    return newest;
  }

  // The MD5 of an entry of a served package, by its source path.
  std::string ServedMd5(const std::string& package, const std::string& entry) const {
    if (package.empty()) return "(no such package served)";
    ZLargeResourceLibrary library;
    library.Open(U(package));
    std::vector<ZDataItem*> items{&library};
    while (!items.empty()) {
      ZDataItem* item = items.back();
      items.pop_back();
      for (ZDataItem* sub = item->FirstSubItem(); sub != nullptr; sub = sub->Next()) {
        items.push_back(sub);
        if (sub->GetAttributeText(ZHashedKey("srcpath"), ZString()).ToUtf8() != entry) continue;
        std::unique_ptr<ZLibraryEntryStream> in = library.OpenEntry(*sub);
        std::string bytes(static_cast<size_t>(in->GetSize()), 0);
        in->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        return Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())).ToUtf8();
      }
    }
    return "(no entry " + entry + " in " + package + ")";
  }

  // Every file the runs installed (plug-in folders, the AAX folder, the data folders)
  // is a file of the served catalogue, byte for byte, and they are exactly `expected`
  // (paths below the test's folder).
  void ExpectInstalledAsServed(std::vector<std::string> expected) const {
    std::vector<std::string> found;
    for (const char* root : {"plugins", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix", "data/Vantrosk/Pelcaster"}) {
      if (!fs::exists(dir_ / root)) continue;
      for (const auto& e : fs::recursive_directory_iterator(dir_ / root))
        if (e.is_regular_file()) found.push_back(fs::relative(e.path(), dir_.str()).string());
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    for (const std::string& rel : found) {
      std::string package, entry;
      const std::string name = fs::path(rel).filename().string();
      if (rel.rfind("data/Vantrosk/", 0) == 0 && rel.rfind("data/Vantrosk/AAX/", 0) != 0) {
        const std::string inData = rel.substr(std::string("data/Vantrosk/").size());
        package = NewestServed("server/Data/" + inData.substr(0, inData.find('/')));
        entry = inData;
      } else {
        // A plug-in in any format is the binaries package's NAME.so.
        const bool presets = name.size() > 8 && name.compare(name.size() - 8, 8, ".presets") == 0;
        package = NewestServed("server/PKG/BINEffects/binx64");
        entry = name.substr(0, name.find('.')) + (presets ? ".presets" : ".so");
      }
      const std::string bytes = dir_.Read(rel);
      EXPECT_EQ(Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())).ToUtf8(), ServedMd5(package, entry)) << rel;
    }
  }

  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  std::string State() const { return dir_.Read("machine/Vantrosk/LIB/KivernoData/Uninstall/BINEffects_binx64.state"); }
  int Fetched(const std::string& file) const {
    int n = 0;
    for (const kvtest::HttpsServer::Request& r : server_.Requests())
      n += r.path.size() >= file.size() && r.path.compare(r.path.size() - file.size(), file.size(), file) == 0 &&
           (r.status == 200 || r.status == 206);
    return n;
  }

  kvtest::TempDir dir_;
  kvtest::HttpsServer server_;
  std::string suffix_, vst_, vst3_;
  kvtest::EnvList extraEnv_;
};

// The console's lines that are not empty, the prompt left out.
std::vector<std::string> ConsoleLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() != '>') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The console's last line before the closing "All finished.".
std::string LastLine(const std::string& output) {
  const std::vector<std::string> lines = ConsoleLines(output);
  if (lines.size() < 2 || lines.back() != "All finished.") return "(no \"All finished.\" at the end)";
  return lines[lines.size() - 2];
}

// What the plug-in Ostrix of kCatalogue installs in the formats a new user has on
// (CLAP is not among them), with its presets beside it and its data.
const std::vector<std::string> kOstrixFiles = {
    "plugins/vst/Ostrix.so", "plugins/vst/Ostrix.presets", "plugins/vst3/Ostrix.vst3", "plugins/vst3/Ostrix.presets",
    "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin", "data/Vantrosk/AAX/Ostrix.presets",
    "data/Vantrosk/Ostrix/Version.txt", "data/Vantrosk/Ostrix/Impulses.bin"};

const char kCatalogue[] =
    "plugin Ostrix\nplugin Pelcaster\nbinaries 18.01.00\npresets Ostrix\n"
    "data Ostrix 1.0.0 1.1.0\ndata Pelcaster 1.0.0\naddon Vintage Kit\n";

TEST_F(SilentRunTest, InstallsTheNamedPluginsPackagesAndTheQueuedAddon) {
  Catalogue(kCatalogue);
  // An addon queued for download before the run, and the folder it is downloaded to
  // (the maker's folder is put below it).
  dir_.Write("data/Vantrosk/Downloader/Settings.xml",
             "<Settings><item name=\"Vintage Kit\" Download=\"1\"/></Settings>");
  PackageSettings("DownloadPath", dir_ / "fetched");
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();

  // The binaries package: the named plug-in only, in the folders of the settings.
  EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.so"));
  EXPECT_TRUE(fs::exists(vst3_ + "/Ostrix.vst3"));
  EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.presets"));
  EXPECT_FALSE(fs::exists(vst_ + "/Pelcaster.so"));
  EXPECT_FALSE(fs::exists(dir_ / ".vst3"));
  EXPECT_NE(State().find(vst3_), std::string::npos);
  // The data package of the plug-in, in its newest version; not the other's.
  EXPECT_EQ(dir_.Read("data/Vantrosk/Ostrix/Version.txt"), "1.1.0\n");
  EXPECT_FALSE(fs::exists(dir_ / "data/Vantrosk/Pelcaster"));
  EXPECT_EQ(Fetched("Data_Ostrix_1.0.0.pkgm"), 0);
  EXPECT_EQ(Fetched("Data_Pelcaster_1.0.0.pkgm"), 0);
  // The addon.
  EXPECT_TRUE(fs::exists(dir_ / "Rabbeck/Vintage Kit/Kick.wav")) << Log();
  EXPECT_TRUE(fs::exists(dir_ / "fetched/Vantrosk/Vintage_Kit.rabbeckpack"));
  EXPECT_TRUE(Logged("Installation of Vintage Kit addon finished successfully."));
  EXPECT_TRUE(Logged("Kiverno is in ONLINE mode."));
  ExpectInstalledAsServed(kOstrixFiles);
}

// A run that installs a plug-in with its kernel and data from scratch syncs the disk at
// the packages' commit points only (two syncs of the file system each): no file,
// record, list or cache is synced by itself.
TEST_F(SilentRunTest, AFreshInstallSyncsTheDiskAtItsCommitPointsOnly) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  Catalogue(kCatalogue);
  kvtest::EnvList env = RunEnv();
  // LeakSanitizer stops the threads with ptrace, which the tracer holds already.
  AddAsanOptions(env, ":detect_leaks=0");
  const std::string trace = dir_ / "syncs.txt";
  kvtest::ChildResult r = kvtest::RunProgram(
      strace, {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs", kProgram, "/silent", "Ostrix"}, env,
      dir_ / "out.txt");
  if (r.exitCode != 0 && !fs::exists(trace)) GTEST_SKIP() << "strace cannot trace here: " << r.output;
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  ExpectInstalledAsServed(kOstrixFiles);
  std::vector<std::string> syncs;
  std::istringstream lines(dir_.Read("syncs.txt"));
  for (std::string line; std::getline(lines, line);)
    if (line.find("sync") != std::string::npos) syncs.push_back(line);
  EXPECT_LE(syncs.size(), 6u) << dir_.Read("syncs.txt");
}

// The syncs of a fresh run do not grow with its packages: 30 plug-ins with their data
// (32 packages) sync the disk as often as one with its data (3), each package installed
// and recorded; so does their uninstallation, each plug-in and its data gone and
// recorded as not installed.
TEST_F(SilentRunTest, AFreshRunAndItsUninstallSyncAsOftenAtThirtyPluginsAsAtOne) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  std::map<int, size_t> syncs, uninstallSyncs;
  for (const int n : {1, 30}) {
    SCOPED_TRACE(n);
    std::string text = "binaries 18.01.00\nkernel avx2\n";
    for (int i = 1; i <= n; ++i)
      text += "plugin Grow" + std::to_string(i) + "\ndata Grow" + std::to_string(i) + " 1.0.0\n";
    Catalogue(text);
    const std::string home = dir_ / ("home" + std::to_string(n));
    kvtest::EnvList env = kvtest::HomeEnv(home, suffix_ + std::to_string(n));
    env.emplace_back("KIVERNO_WEB_ADDRESS", server_.BaseUrl());
    env.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
    AddAsanOptions(env, ":detect_leaks=0");
    {
      ZDataItem settings("Settings");
      settings.SetAttribute(ZHashedKey("VST64PluginsPath"), ZVariant(U(home + "/plugins/vst")));
      settings.SetAttribute(ZHashedKey("VST3CustomPath"), ZVariant(U(home + "/plugins/vst3")));
      settings.SetAttribute(ZHashedKey("CLAPCustomPath"), ZVariant(U(home + "/plugins/clap")));
      fs::create_directories(home + "/data/Vantrosk/Downloader");
      SaveXmlToFile(settings, U(home + "/data/Vantrosk/Downloader/SettingsPackage.xml"), false);
    }
    const std::string trace = dir_ / "syncs.txt";
    fs::remove(trace);
    const kvtest::ChildResult r = kvtest::RunProgram(
        strace, {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs,sync", kProgram, "/silent"}, env,
        dir_ / "out.txt");
    if (r.exitCode != 0 && !fs::exists(trace)) GTEST_SKIP() << "strace cannot trace here: " << r.output;
    const std::string rel = "home" + std::to_string(n);
    const std::string log = dir_.Read(rel + "/data/Vantrosk/Downloader/log.txt");
    ASSERT_EQ(r.exitCode, 0) << r.output << log;
    const std::string records = dir_.Read(rel + "/data/Vantrosk/Downloader/SettingsPackage.xml");
    for (int i = 1; i <= n; ++i) {
      const std::string name = "Grow" + std::to_string(i);
      EXPECT_TRUE(fs::exists(home + "/plugins/vst/" + name + ".so")) << name;
      EXPECT_NE(log.find("Package Data_" + name + " installed successfully."), std::string::npos) << name;
      EXPECT_NE(records.find("\"Data_" + name + "\""), std::string::npos) << name;
    }
    std::istringstream lines(dir_.Read("syncs.txt"));
    for (std::string line; std::getline(lines, line);) syncs[n] += line.find("sync") != std::string::npos;
    EXPECT_LE(syncs[n], 6u) << dir_.Read("syncs.txt");

    std::vector<std::string> uninstall = {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs,sync",
                                          kProgram, "/silent", "/uninstall"};
    for (int i = 1; i <= n; ++i) uninstall.push_back("Grow" + std::to_string(i));
    fs::remove(trace);
    const kvtest::ChildResult u = kvtest::RunProgram(strace, uninstall, env, dir_ / "out.txt");
    ASSERT_EQ(u.exitCode, 0) << u.output << dir_.Read(rel + "/data/Vantrosk/Downloader/log.txt");
    const std::string after = dir_.Read(rel + "/data/Vantrosk/Downloader/SettingsPackage.xml");
    for (int i = 1; i <= n; ++i) {
      const std::string name = "Grow" + std::to_string(i);
      EXPECT_FALSE(fs::exists(home + "/plugins/vst/" + name + ".so")) << name;
      EXPECT_FALSE(fs::exists(home + "/plugins/vst3/" + name + ".vst3")) << name;
      EXPECT_FALSE(fs::exists(home + "/data/Vantrosk/AAX/" + name + ".aaxplugin")) << name;
    }
    for (const auto& e : fs::recursive_directory_iterator(home))
      EXPECT_EQ(e.path().filename().string().find(".kvn"), std::string::npos) << e.path();
    std::istringstream uninstallLines(dir_.Read("syncs.txt"));
    for (std::string line; std::getline(uninstallLines, line);)
      uninstallSyncs[n] += line.find("sync") != std::string::npos;
    EXPECT_LE(uninstallSyncs[n], 6u) << dir_.Read("syncs.txt");
  }
  EXPECT_EQ(syncs[30], syncs[1]);
  EXPECT_EQ(uninstallSyncs[30], uninstallSyncs[1]) << uninstallSyncs[1];
}

// Offline data made from a user's downloads and taken into another user's folders sync
// the disk as often for 30 plug-ins with their data as for one: per phase, not per file;
// every package is taken, and its list trusted.
TEST_F(SilentRunTest, OfflineDataSyncAsOftenAtThirtyPluginsAsAtOne) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  std::map<int, size_t> created, loaded;
  for (const int n : {1, 30}) {
    SCOPED_TRACE(n);
    std::string text = "binaries 18.01.00\nkernel avx2\n";
    for (int i = 1; i <= n; ++i)
      text += "plugin Grow" + std::to_string(i) + "\ndata Grow" + std::to_string(i) + " 1.0.0\n";
    Catalogue(text);
    const std::string home = dir_ / ("home" + std::to_string(n)), away = dir_ / ("away" + std::to_string(n));
    const std::string offline = dir_ / ("offline" + std::to_string(n));
    const auto envOf = [&](const std::string& h, const std::string& suffix) {
      kvtest::EnvList env = kvtest::HomeEnv(h, suffix);
      env.emplace_back("KIVERNO_WEB_ADDRESS", server_.BaseUrl());
      env.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
      AddAsanOptions(env, ":detect_leaks=0");
      return env;
    };
    const kvtest::EnvList env = envOf(home, suffix_ + "h" + std::to_string(n));
    // Plug-in folders of their own in both homes: as root the machine's would be taken.
    kvtest::WriteHomePluginFolders(home);
    kvtest::WriteHomePluginFolders(away);
    ASSERT_EQ(kvtest::RunProgram(kProgram, {"/silent"}, env, dir_ / "out.txt").exitCode, 0) << dir_.Read("out.txt");
    const std::string trace = dir_ / "syncs.txt";
    const auto syncs = [&](const std::vector<std::string>& command, const kvtest::EnvList& with) {
      std::vector<std::string> args = {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,syncfs,sync", kvtool};
      args.insert(args.end(), command.begin(), command.end());
      fs::remove(trace);
      const kvtest::ChildResult r = kvtest::RunProgram(strace, args, with, dir_ / "out.txt");
      EXPECT_EQ(r.exitCode, 0) << r.output;
      size_t count = 0;
      std::istringstream lines(dir_.Read("syncs.txt"));
      for (std::string line; std::getline(lines, line);) count += line.find("sync") != std::string::npos;
      return count;
    };
    created[n] = syncs({"offline-create", offline}, env);
    if (!fs::exists(trace)) GTEST_SKIP() << "strace cannot trace here";
    loaded[n] = syncs({"offline-load", offline}, envOf(away, suffix_ + "a" + std::to_string(n)));
    std::set<std::string> taken, trusted;
    for (const auto& e : fs::recursive_directory_iterator(away + "/data/Vantrosk/Downloader"))
      taken.insert(e.path().filename().string());
    for (const auto& e : fs::recursive_directory_iterator(away + "/machine/Vantrosk/LIB/KivernoData/MD5"))
      trusted.insert(e.path().filename().string());
    for (int i = 1; i <= n; ++i) {
      const std::string package = "Data_Grow" + std::to_string(i) + "_1.0.0.pkgm";
      EXPECT_EQ(taken.count(package), 1u) << package;
      EXPECT_EQ(taken.count(package + ".md5"), 1u) << package;
      EXPECT_EQ(trusted.count(package + ".md5"), 1u) << package;
    }
  }
  EXPECT_EQ(created[30], created[1]);
  EXPECT_EQ(loaded[30], loaded[1]);
  EXPECT_LE(loaded[1], 6u);
}

// A load whose sync at the end of its packages the disk refuses (EIO) ends 1 in the
// disk's words and trusts none of the lists it took: no package of it counts as loaded.
TEST_F(SilentRunTest, AnOfflineLoadWhoseSyncFailsTrustsNoneOfItsLists) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string offline = CreateOfflineData();
  ASSERT_FALSE(HasFailure());
  const std::string away = dir_ / "away";
  const kvtest::ChildResult r = kvtest::RunProgram(
      strace,
      {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", "trace=syncfs", "-e", "inject=syncfs:error=EIO",
       std::string(KV_BINARY_DIR) + "/tools/kvtool", "offline-load", offline},
      kvtest::HomeEnv(away, suffix_ + "away"), dir_ / "load.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
  ASSERT_NE(dir_.Read("trace.txt").find("(INJECTED)"), std::string::npos) << dir_.Read("trace.txt");
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Input/output error"), std::string::npos) << r.output;
  std::vector<std::string> trusted;
  if (fs::exists(away + "/machine/Vantrosk/LIB/KivernoData/MD5"))
    for (const auto& e : fs::recursive_directory_iterator(away + "/machine/Vantrosk/LIB/KivernoData/MD5"))
      if (e.path().extension() == ".md5") trusted.push_back(e.path().string());
  EXPECT_TRUE(trusted.empty()) << trusted.front();
}

// Of the packages committed together, one whose files cannot be renamed into place (the
// disk says EIO there) is put back alone: the user's file beside them stays, nothing of
// it is left or recorded, and the others are installed and recorded.
TEST_F(SilentRunTest, APackageThatCannotBePutInPlaceIsPutBackAloneAmongOthers) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  std::string text = "binaries 18.01.00\nkernel avx2\n";
  for (int i = 1; i <= 3; ++i)
    text += "plugin Grow" + std::to_string(i) + "\ndata Grow" + std::to_string(i) + " 1.0.0\n";
  Catalogue(text);
  const std::string failing = dir_ / "data/Vantrosk/Grow2";
  dir_.Write("data/Vantrosk/Grow2/mine.txt", "the user's\n");
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  const kvtest::ChildResult r = kvtest::RunProgram(
      strace,
      {"-f", "-qq", "-o", dir_ / "trace.txt", "-P", failing, "-e", "trace=rename,renameat,renameat2", "-e",
       "inject=rename,renameat,renameat2:error=EIO", kProgram, "/silent"},
      env, dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
  ASSERT_NE(dir_.Read("trace.txt").find("EIO"), std::string::npos) << dir_.Read("trace.txt");
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  std::vector<std::string> inGrow2;
  std::error_code listed;
  for (const auto& e : fs::directory_iterator(failing, listed)) inGrow2.push_back(e.path().filename().string());
  EXPECT_EQ(inGrow2, std::vector<std::string>{"mine.txt"}) << listed.message() << Log();
  EXPECT_EQ(dir_.Read("data/Vantrosk/Grow2/mine.txt"), "the user's\n");
  EXPECT_EQ(PackageRecord("Data_Grow2").find(" Installed=\"1\""), std::string::npos) << PackageRecord("Data_Grow2");
  for (const char* other : {"Grow1", "Grow3"}) {
    SCOPED_TRACE(other);
    std::error_code listed;
    EXPECT_FALSE(fs::is_empty(dir_ / ("data/Vantrosk/" + std::string(other)), listed)) << listed.message();
    EXPECT_NE(PackageRecord("Data_" + std::string(other)).find(" Installed=\"1\""), std::string::npos) << Log();
    EXPECT_TRUE(Logged("Package Data_" + std::string(other) + " installed successfully."));
  }
  EXPECT_TRUE(fs::exists(vst_ + "/Grow2.so"));
  EXPECT_NE(PackageRecord("BINEffects_binx64").find(" Installed=\"1\""), std::string::npos);
  std::vector<std::string> journals;
  for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk/Downloader"))
    if (e.path().extension() == ".kvntxn") journals.push_back(e.path().filename().string());
  EXPECT_TRUE(journals.empty()) << journals.front();
}

// Every file below the folder but the run's logs and console, by what a write, a rename
// or a new file changes: inode, change time and bytes; folders by their names.
std::map<std::string, std::string> EntriesAsWritten(const std::string& base) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const std::string rel = fs::relative(e.path(), base).string();
    const std::string name = e.path().filename().string();
    if (rel.rfind("server", 0) == 0 || (name.rfind("log.", 0) == 0 && e.path().extension() == ".txt") ||
        rel == "out.txt" || rel == "syncs.txt")
      continue;
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      entries[rel] = "folder";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    entries[rel] = std::to_string(st.st_ino) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                   std::to_string(st.st_ctim.tv_nsec) + " " +
                   std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return entries;
}

// With everything installed and current, a run asked for it again says what it installs
// and that it succeeded, and writes, renames and syncs nothing; so does an uninstallation
// of a name that is no plug-in. A file the user changed or removed is installed again.
TEST_F(SilentRunTest, ARunWithNothingToDoWritesAndSyncsNothing) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    bool installs;  // says it installs Ostrix
  } rows[] = {
      {"the installed plug-in again", {"/silent", "Ostrix"}, 0, true},
      {"and once more", {"/silent", "Ostrix"}, 0, true},
      {"the uninstallation of a name that is no plug-in", {"/silent", "/uninstall", "Ostrixx"}, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::map<std::string, std::string> before = EntriesAsWritten(dir_.str());
    std::vector<std::string> args = {"-f", "-qq", "-o", dir_ / "syncs.txt", "-e", "trace=fsync,fdatasync,syncfs,sync", "-y",
                                     kProgram};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const kvtest::ChildResult r = kvtest::RunProgram(strace, args, env, dir_ / "out.txt");
    ASSERT_EQ(r.exitCode, row.exitCode) << r.output << Log();
    EXPECT_EQ(r.output.find("Plugins to be installed:") != std::string::npos &&
                  r.output.find("  - Ostrix") != std::string::npos,
              row.installs)
        << r.output;
    EXPECT_EQ(dir_.Read("syncs.txt"), "");
    const std::map<std::string, std::string> after = EntriesAsWritten(dir_.str());
    for (const auto& [rel, entry] : after) {
      const auto was = before.find(rel);
      EXPECT_TRUE(was != before.end() && was->second == entry) << rel << " is new or was written";
    }
    EXPECT_EQ(after.size(), before.size());
  }
  ExpectInstalledAsServed(kOstrixFiles);

  // What the user changed: one plug-in file removed, one data file written over.
  fs::remove(vst3_ + "/Ostrix.vst3");
  { std::ofstream(dir_ / "data/Vantrosk/Ostrix/Version.txt", std::ios::app) << "mine\n"; }
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  ExpectInstalledAsServed(kOstrixFiles);
}

// A run with nothing to do checks its downloaded packages side by side (the files read
// on several threads) and logs each check in its package's turn, once, with its times.
TEST_F(SilentRunTest, ARunWithNothingToDoChecksItsPackagesSideBySideEachLoggedInItsTurn) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  std::string text = "binaries 18.01.00\nkernel avx2\n";
  for (int i = 1; i <= 12; ++i)
    text += "plugin Grow" + std::to_string(i) + "\ndata Grow" + std::to_string(i) + " 1.0.0\n";
  Catalogue(text);
  ASSERT_EQ(Run({"/silent"}).exitCode, 0) << Log();
  fs::remove(dir_ / "data/Vantrosk/Downloader/log.txt");
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  const kvtest::ChildResult r = kvtest::RunProgram(
      strace, {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", "trace=openat", kProgram, "/silent"}, env,
      dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  // Each package's turn, from its start line to the next one's: its own check alone.
  std::vector<std::pair<std::string, std::vector<std::string>>> turns;
  std::istringstream lines(Log());
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find("STARTING DOWNLOAD FOR ITEM ");
    if (start != std::string::npos) {
      std::string package = line.substr(start + 27);
      while (!package.empty() && std::isspace(static_cast<unsigned char>(package.back()))) package.pop_back();
      turns.push_back({package, {}});
    }
    if (line.find("  MD5 check of ") != std::string::npos && line.find(" MB verified in ") != std::string::npos &&
        line.find(" MB/s") != std::string::npos && !turns.empty())
      turns.back().second.push_back(line);
  }
  ASSERT_GE(turns.size(), 13u) << Log();  // the binaries, the kernel the machine runs, 12 data
  for (const auto& [package, checks] : turns) {
    ASSERT_EQ(checks.size(), 1u) << package << "\n" << Log();
    EXPECT_NE(checks.front().find("/" + package + "_"), std::string::npos) << "[" << package << "] " << checks.front();
  }
  std::set<std::string> readers;
  std::istringstream calls(dir_.Read("trace.txt"));
  for (std::string call; std::getline(calls, call);)
    if (call.find(".pkgm\"") != std::string::npos && call.find("O_RDONLY") != std::string::npos)
      readers.insert(call.substr(0, call.find(' ')));
  if (std::thread::hardware_concurrency() > 1) EXPECT_GT(readers.size(), 1u) << dir_.Read("trace.txt");
}

// Copies that are not served here, to destinations that lead out of the user's
// folders: the run installs the rest and makes none of their folders.
TEST_F(SilentRunTest, ACopyNotServedHereMakesNoFolder) {
  Catalogue(std::string(kCatalogue) + "copy {userdata}/../../made-up\ncopy " + (dir_ / "absolute") + "\n");
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_FALSE(fs::exists(dir_ / "made-up"));
  EXPECT_FALSE(fs::exists(dir_ / "absolute"));
  ExpectInstalledAsServed(kOstrixFiles);
}

// A new user's plug-ins go to the folders Linux hosts scan, none below the programs
// folder.
TEST_F(SilentRunTest, ANewUsersPluginsGoToTheHostsFolders) {
  if (geteuid() == 0) GTEST_SKIP() << "as root the host folders are the system's, outside the test's folder";
  fs::remove(dir_ / "data/Vantrosk/Downloader/SettingsPackage.xml");
  Catalogue(kCatalogue);
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  for (const char* installed : {".vst/Ostrix.so", ".vst3/Ostrix.vst3",
                                "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin"}) {
    const std::string bytes = dir_.Read(installed);
    EXPECT_EQ(Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())).ToUtf8(),
              ServedMd5(NewestServed("server/PKG/BINEffects/binx64"), "Ostrix.so"))
        << installed;
  }
  EXPECT_FALSE(fs::exists(dir_ / ".local/opt"));
}

// The sampler's product, queued before the run, goes below the sample root the
// window's settings ("GPU.xml") name: a silent run asks nobody for it.
TEST_F(SilentRunTest, AQueuedSamplerProductInstallsBelowTheSampleRootOfTheSettings) {
  Catalogue(std::string(kCatalogue) + "product Strings\n");
  dir_.Write("data/Vantrosk/Downloader/Settings.xml", "<Settings><item name=\"Strings\" Download=\"1\"/></Settings>");
  fs::create_directories(dir_ / "samples");  // a root that is gone falls back to the default
  dir_.Write("data/Vantrosk/GPU.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GPU SampleRoot=\"" + (dir_ / "samples") + "\"/>\n");
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_TRUE(Logged("Installation of Strings addon finished successfully.")) << Log();
  const std::string sample = dir_.Read("samples/Strings/Cello.wav");
  EXPECT_EQ(Md5Hex(sample.data(), static_cast<int64_t>(sample.size())).ToUtf8(),
            ServedMd5(dir_ / "server/addons/Strings.zproduct", "smp/Cello.wav"));
  EXPECT_TRUE(fs::exists(dir_ / "data/Vantrosk/QuenvarInstruments/Strings/Init.dev"));
  ExpectInstalledAsServed(kOstrixFiles);
}

// Offline data made in this HOME, taken in by a HOME with a machine folder of its own
// that never reached the server: it installs what the first run installed, byte for byte.
TEST_F(SilentRunTest, OfflineDataInstallsOnAMachineThatNeverReachedTheServer) {
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = dir_ / "offline";
  kvtest::EnvList env = kvtest::HomeEnv(dir_.str(), suffix_);
  env.emplace_back("KIVERNO_WEB_ADDRESS", server_.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
  ASSERT_EQ(kvtest::RunProgram(kvtool, {"offline-create", offline}, env, dir_ / "create.txt").exitCode, 0)
      << dir_.Read("create.txt");
  EXPECT_TRUE(fs::exists(offline + "/ZInstallerDefinition.zbx"));
  EXPECT_TRUE(fs::exists(offline + "/PKG/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm"));
  server_.Stop();

  kvtest::TempDir away;
  kvtest::EnvList awayEnv = kvtest::HomeEnv(away.str(), suffix_ + ".away");
  awayEnv.emplace_back("KIVERNO_WEB_ADDRESS", server_.BaseUrl());
  awayEnv.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
  ZDataItem settings("Settings");
  settings.SetAttribute(ZHashedKey("VST64PluginsPath"), ZVariant(U(away / "vst")));
  settings.SetAttribute(ZHashedKey("VST3CustomPath"), ZVariant(U(away / "vst3")));
  settings.SetAttribute(ZHashedKey("CLAPCustomPath"), ZVariant(U(away / "clap")));
  fs::create_directories(away / "data/Vantrosk/Downloader");
  SaveXmlToFile(settings, U(away / "data/Vantrosk/Downloader/SettingsPackage.xml"), false);
  const std::string program = std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable";

  // Nothing loaded yet: no definition, nothing to install, and the run says so.
  kvtest::ChildResult before = kvtest::RunProgram(program, {"/silent", "Ostrix"}, awayEnv, away / "out.txt");
  EXPECT_EQ(before.exitCode, 1) << before.output;
  EXPECT_NE(away.Read("data/Vantrosk/Downloader/log.txt").find("No installation definition"), std::string::npos);
  EXPECT_NE(away.Read("data/Vantrosk/Downloader/SettingsPackage.xml").find(away / "vst3"), std::string::npos)
      << "the user's folders are kept";

  ASSERT_EQ(kvtest::RunProgram(kvtool, {"offline-load", offline}, awayEnv, away / "load.txt").exitCode, 0)
      << away.Read("load.txt");
  kvtest::ChildResult r = kvtest::RunProgram(program, {"/silent", "Ostrix"}, awayEnv, away / "out.txt");
  ASSERT_EQ(r.exitCode, 0) << r.output << away.Read("data/Vantrosk/Downloader/log.txt");
  EXPECT_EQ(away.Read("data/Vantrosk/Downloader/log.txt").find("  Exception  "), std::string::npos);
  const std::pair<std::string, std::string> files[] = {{vst_ + "/Ostrix.so", away / "vst/Ostrix.so"},
                                                       {vst3_ + "/Ostrix.vst3", away / "vst3/Ostrix.vst3"},
                                                       {dir_ / "data/Vantrosk/Ostrix/Version.txt",
                                                        away / "data/Vantrosk/Ostrix/Version.txt"}};
  for (const auto& [served, installed] : files) {
    ASSERT_TRUE(fs::exists(installed)) << installed;
    const std::string a = dir_.Read(served), b = away.Read(installed);
    EXPECT_EQ(Md5Hex(a.data(), static_cast<int64_t>(a.size())).ToUtf8(),
              Md5Hex(b.data(), static_cast<int64_t>(b.size())).ToUtf8())
        << installed;
  }
}

TEST_F(SilentRunTest, AnUpdateOfAnInstalledPackageRunsBeforeTheInstallation) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  ASSERT_EQ(dir_.Read("data/Vantrosk/Ostrix/Version.txt"), "1.0.0\n");

  Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0 1.1.0\n");
  server_.ClearRequests();
  kvtest::ChildResult r = Run({"/silent"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_EQ(dir_.Read("data/Vantrosk/Ostrix/Version.txt"), "1.1.0\n");
  EXPECT_TRUE(Logged("Package Data_Ostrix has update available."));
  EXPECT_EQ(Fetched("Data_Ostrix_1.1.0.pkgm"), 1);
  EXPECT_EQ(Fetched("BINEffects_binx64_18.01.00.pkgm"), 0);
  // The install/change of all plug-ins follows the update run, taking the files the
  // update verified.
  const std::string log = Log();
  const size_t update = log.find("INSTALLING package " + (dir_ / "data/Vantrosk/Downloader/Data/Ostrix/Data_Ostrix_1.1.0.pkgm"));
  const size_t chained = log.find("InitializePkgsProgress()", log.find("Some packages can be updated."));
  ASSERT_NE(update, std::string::npos) << log;
  EXPECT_LT(update, log.find("InitializePkgsProgress()", chained + 1));
  EXPECT_NE(log.find("Install/change of selected plugins finished successfully."), std::string::npos) << log;
}

TEST_F(SilentRunTest, AMovedVst3FolderIsEmptiedUnlessAFileThereCannotGo) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  ASSERT_TRUE(fs::exists(vst3_ + "/Ostrix.vst3"));

  const std::string moved = dir_ / "plugins/vst3-moved";
  PackageSettings("VST3CustomPath", moved);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  EXPECT_TRUE(fs::exists(moved + "/Ostrix.vst3"));
  EXPECT_FALSE(fs::exists(vst3_ + "/Ostrix.vst3"));
  EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.so"));
  EXPECT_NE(State().find(moved), std::string::npos);

  // Moved again while the old file is held: the definition still names the old folder,
  // so that the next installation removes it.
  const std::string again = dir_ / "plugins/vst3-again";
  PackageSettings("VST3CustomPath", again);
  {
    Unremovable held(moved + "/Ostrix.vst3");
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    Run({"/silent", "Ostrix"});
  }
  EXPECT_TRUE(fs::exists(again + "/Ostrix.vst3"));
  EXPECT_TRUE(fs::exists(moved + "/Ostrix.vst3"));
  EXPECT_TRUE(Logged("The plugins are not removed from all their old folders yet")) << Log();
  EXPECT_NE(State().find(moved), std::string::npos);
  EXPECT_EQ(State().find(again), std::string::npos);

  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  EXPECT_FALSE(fs::exists(moved + "/Ostrix.vst3"));
  EXPECT_NE(State().find(again), std::string::npos);
}

TEST_F(SilentRunTest, AFormatASilentRunLeavesOutKeepsItsPluginsAndItsPlaceInTheState) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  // "/rorizar" installs VST3 only: VST is merely left out, not removed.
  ASSERT_EQ(Run({"/silent", "/rorizar", "Ostrix"}).exitCode, 0) << Log();
  EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.so"));
  EXPECT_TRUE(fs::exists(vst3_ + "/Ostrix.vst3"));
  EXPECT_TRUE(Logged("  The plugins stay in " + vst_ + ", the uninstall definition keeps it.")) << Log();
  const std::string state = State();
  EXPECT_NE(state.find("currentpath=\"" + vst_ + "\""), std::string::npos) << state;
  const size_t root = state.find("<pkg ");
  ASSERT_NE(root, std::string::npos) << state;
  EXPECT_NE(state.substr(root, state.find('>', root) - root).find("enabled=\"1\""), std::string::npos) << state;
}

// Servers that keep handing out the same bytes of the binaries package, and lists that
// cannot confirm it: the run gives up, ends with 1, names the cause, and installs
// nothing.
TEST_F(SilentRunTest, ARunAgainstAServerThatBringsNothingNewEnds) {
  enum List { kServed, kLarger, kHuge, kExtraDigest };
  struct Case {
    const char* name;
    const char* faults;  // on the binaries package only
    List list;
    int attempts;  // requests for the package file
    const char* abort;
  } cases[] = {
      {"cut at 1.5 MB, Range ignored", "drop=1500000,norange,only=binx64_18.01.00.pkgm", kServed, 5,
       "Package operation aborted: "},
      {"a huge Content-Length, Range ignored", "length=1000000000000000,norange,only=binx64_18.01.00.pkgm",
       kServed, 5, "Package operation aborted: "},
      {"a web page instead of the package", "html,only=binx64_18.01.00.pkgm", kServed, 5,
       "Package operation aborted: The server answered with a web page instead of the file."},
      // A package is XML too: a damaged first block is no web page.
      {"the first block damaged", "corrupt=0,only=binx64_18.01.00.pkgm", kServed, 5,
       "Package operation aborted: MD5 mismatch detected, gave up after 5 attempts."},
      {"a redirect to plain http", "tohttp,only=binx64_18.01.00.pkgm", kServed, 0,
       "Package operation aborted: The server redirected to an unencrypted address (http://127.0.0.1:"},
      {"a size line larger than the file", "", kLarger, 5,
       "Package operation aborted: MD5 mismatch detected after retries."},
      {"a size line of 10^15", "", kHuge, 0, "is damaged: 3 digests for 1000000000000000 bytes."},
      {"a digest more than the size needs", "", kExtraDigest, 0, "is damaged: 4 digests for "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts on a machine that has downloaded nothing.
    for (const char* kept : {"data/Vantrosk/Downloader/PKG", "data/Vantrosk/Downloader/Data", "machine/Vantrosk"})
      fs::remove_all(dir_ / kept);
    fs::remove(dir_ / "data/Vantrosk/Downloader/log.txt");
    Catalogue("plugin Ostrix\nplugin Pelcaster\nplugin Quillon\nbinaries 18.01.00\n", c.faults);
    const std::string package = dir_ / "server/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm";
    const int64_t size = static_cast<int64_t>(fs::file_size(package));
    ASSERT_GT(size, 2 << 20) << "a package of more than two blocks";
    std::string list = dir_.Read("server/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm.md5");
    const size_t sizeLine = list.find('\n') + 1;
    const size_t sizeEnd = list.find('\n', sizeLine);
    if (c.list == kLarger)  // one block more than the file, with its digest
      list = list.substr(0, sizeLine) + std::to_string(size + (1 << 20)) + list.substr(sizeEnd) +
             "00000000000000000000000000000000\n";
    if (c.list == kHuge) list = list.substr(0, sizeLine) + "1000000000000000" + list.substr(sizeEnd);
    if (c.list == kExtraDigest) list += "00000000000000000000000000000000\n";
    dir_.Write("server/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm.md5", list);
    server_.ClearRequests();
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    EXPECT_TRUE(Logged(c.abort)) << Log();
    EXPECT_EQ(LastLine(r.output).rfind("Package operation aborted: ", 0), 0u) << r.output;
    EXPECT_EQ(Fetched("BINEffects_binx64_18.01.00.pkgm"), c.attempts);
    ExpectInstalledAsServed({});
  }
}

TEST_F(SilentRunTest, UninstallationEndsWithOneWhenAFileCannotBeRemoved) {
  Catalogue("plugin Ostrix\nplugin Pelcaster\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix", "Pelcaster"}).exitCode, 0) << Log();
  ASSERT_TRUE(fs::exists(vst_ + "/Pelcaster.so"));
  {
    Unremovable held(vst_ + "/Ostrix.so");
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    kvtest::ChildResult r = Run({"/silent", "/uninstall", "Ostrix", "Pelcaster"});
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  }
  EXPECT_TRUE(Logged("Some files could not be removed")) << Log();
  EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.so"));
  EXPECT_FALSE(fs::exists(vst_ + "/Pelcaster.so"));
  EXPECT_FALSE(fs::exists(vst3_ + "/Pelcaster.vst3"));

  // Free again, the same uninstallation succeeds.
  kvtest::ChildResult r = Run({"/silent", "/uninstall", "Ostrix", "Pelcaster"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_FALSE(fs::exists(vst_ + "/Ostrix.so"));
}

// Runs in which nothing that was asked for gets installed end with a failure code,
// and the console says why: named plug-ins, or all of them (a bare run).
TEST_F(SilentRunTest, FailuresEndTheRunWithACodeAndTheirCause) {
  Catalogue(kCatalogue);
  kvtest::TempDir other;
  kvtest::HttpsServer otherServer(other.str());  // its CA signed nothing this server shows
  const std::vector<std::string> named{"/silent", "Ostrix"}, bare{"/silent"};
  const std::string unreachable =
      "Nothing was installed. The server cannot be used: Cannot download the file. No response from the server, "
      "please check your internet connection.";
  const std::string untrusted =
      "Nothing was installed. The server cannot be used: The server's certificate did not verify (unable to get "
      "local issuer certificate).";
  const std::string listFails =
      "Nothing was installed. Could not download the list of available packages (INSTALLERDATABASE.xml) "
      "(Network error: The server returned HTTP error 404.).";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string webAddress, caFile;
    const char* removed;  // a server file taken away before the run
    std::string lastLine;
  } rows[] = {
      {"unreachable", named, "https://127.0.0.1:1", "", nullptr, unreachable},
      {"unreachable, bare run", bare, "https://127.0.0.1:1", "", nullptr, unreachable},
      {"wrong CA", named, "", otherServer.CaFile(), nullptr, untrusted},
      {"wrong CA, bare run", bare, "", otherServer.CaFile(), nullptr, untrusted},
      {"connection test fails", named, server_.Url("/fault/status=500"), "", nullptr,
       "Nothing was installed. The server cannot be used: The server returned HTTP error 500."},
      // A list answer larger than any list is refused before it is kept.
      {"package list too large", named, server_.Url("/fault/length=1500000000,only=ZINSTALLERDATABASE.xml"), "",
       nullptr,
       "Nothing was installed. Could not download the list of available packages (INSTALLERDATABASE.xml) "
       "(Network error: The HTTP response exceeds the allowed size.)."},
      // Last: the definition it fetched stays for later runs.
      {"package list fails", named, "", "", "ZINSTALLERDATABASE.xml", listFails},
      {"package list fails, bare run", bare, "", "", "ZINSTALLERDATABASE.xml", listFails},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.removed != nullptr) fs::remove(dir_ / ("server/" + std::string(row.removed)));
    kvtest::ChildResult r = Run(row.args, row.webAddress, row.caFile);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(LastLine(r.output), row.lastLine) << r.output;
    ExpectInstalledAsServed({});
  }
}

// A served package with an entry that must be refused (an unsafe name, a folder that
// is a link to elsewhere): its operation ends with an error, the run with 1, and
// nothing is written outside the destination.
TEST_F(SilentRunTest, ARefusedEntryEndsThePackageOperationWithAnError) {
  const std::string outside = dir_ / "outside";
  struct Row {
    const char* name;
    std::string entry;  // a raw entry of the data package; empty: none
    bool linked;        // the data package's folder is a link to the outside
    const char* refusal;
  } rows[] = {
      {"a name that climbs out", "../../outside/climbed.txt", false, "Invalid file name ../../outside/climbed.txt"},
      {"an absolute name", outside + "/absolute.txt", false, "Invalid file name /"},
      {"a folder that is a link to elsewhere", "", true, "a link leads elsewhere"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* kept : {"data/Vantrosk/Downloader/PKG", "data/Vantrosk/Downloader/Data", "machine/Vantrosk",
                             "plugins", "data/Vantrosk/AAX"})
      fs::remove_all(dir_ / kept);
    fs::remove(dir_ / "data/Vantrosk/Ostrix");
    fs::remove(dir_ / "data/Vantrosk/Downloader/log.txt");
    fs::remove_all(outside);
    fs::create_directories(outside);
    if (row.linked) fs::create_directory_symlink(outside, dir_ / "data/Vantrosk/Ostrix");
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n" +
              (row.entry.empty() ? std::string() : "entry Ostrix " + row.entry + "\n"));
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    const std::string last = LastLine(r.output);
    EXPECT_EQ(last.rfind("Package operation aborted: ", 0), 0u) << r.output;
    EXPECT_NE(last.find(row.refusal), std::string::npos) << last;
    EXPECT_FALSE(Logged("Package Data_Ostrix installed successfully.")) << Log();
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing outside the destination";
    EXPECT_FALSE(fs::exists(dir_ / "climbed.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "data/outside"));
    const std::string settings = dir_.Read("data/Vantrosk/Downloader/SettingsPackage.xml");
    const size_t item = settings.find("<item name=\"Data_Ostrix\"");
    ASSERT_NE(item, std::string::npos) << settings;
    EXPECT_NE(settings.substr(item, settings.find('>', item) - item).find(" Installed=\"0\""), std::string::npos)
        << "the package is not taken as installed: " << settings;
    if (row.linked) fs::remove(dir_ / "data/Vantrosk/Ostrix");
    // The binaries package went in before, as served.
    ExpectInstalledAsServed({"plugins/vst/Ostrix.so", "plugins/vst3/Ostrix.vst3",
                             "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin"});
  }
}

TEST_F(SilentRunTest, AQueuedAddonThatCannotBeInstalledEndsTheRunWithOne) {
  Catalogue(kCatalogue);
  dir_.Write("data/Vantrosk/Downloader/Settings.xml",
             "<Settings><item name=\"Vintage Kit\" Download=\"1\"/></Settings>");
  PackageSettings("DownloadPath", dir_ / "fetched");
  dir_.Write("Rabbeck", "a file where the packs' folder should be");
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_NE(r.output.find("\nInstallation of Vintage Kit addon failed. Error installing pack"), std::string::npos)
      << r.output;
  EXPECT_EQ(LastLine(r.output), "Could not create path \"" + (dir_ / "Rabbeck") + "\". File exists") << r.output;
  // The plug-ins went in all the same.
  ExpectInstalledAsServed(kOstrixFiles);
}

// An addon that the server never hands out (an error every time, or cut every time) is
// given up after its attempts: the console names it, the plug-ins go in, the run ends with 1.
TEST_F(SilentRunTest, AnAddonThatIsNeverServedIsNamedAndEndsTheRunWithOne) {
  for (const char* faults : {"status=404", "status=500", "drop=100000"}) {
    SCOPED_TRACE(faults);
    fs::remove_all(dir_ / "plugins");
    Catalogue(kCatalogue, std::string(faults) + ",only=Vintage_Kit.rabbeckpack");
    dir_.Write("data/Vantrosk/Downloader/Settings.xml",
               "<Settings><item name=\"Vintage Kit\" Download=\"1\"/></Settings>");
    PackageSettings("DownloadPath", dir_ / "fetched");
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    EXPECT_EQ(LastLine(r.output).rfind("Addon Vintage Kit failed 3 times, giving up.", 0), 0u) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "Rabbeck/Vintage Kit/Kick.wav"));
    ExpectInstalledAsServed(kOstrixFiles);
  }
}

// Names that match no plug-in are named, with the plug-ins there are; the named ones that
// exist are installed all the same, and the run ends with 1.
TEST_F(SilentRunTest, NamesThatMatchNoPluginAreNamedAndEndTheRunWithOne) {
  Catalogue(kCatalogue);
  std::string many;
  for (int i = 0; i < 10000; ++i) many += (i == 0 ? "" : ";") + std::string("Unknown") + std::to_string(i);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> unknown;
    bool ostrix;  // Ostrix installed
  } rows[] = {
      {"one unknown name", {"/silent", "Ostrixx"}, {"Ostrixx"}, false},
      {"an unknown name beside a known one", {"/silent", "Ostrixx", "Ostrix"}, {"Ostrixx"}, true},
      {"names that look like switches", {"/silent", "--help", "-x"}, {"--help", "-x"}, false},
      {"bytes that are not UTF-8", {"/silent", "Os\xff\xfetrix"}, {"Os\xef\xbf\xbd\xef\xbf\xbdtrix"}, false},
      {"10,000 unknown names", {"/silent", many, "Ostrix"}, {"Unknown0", "Unknown9999"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir_ / "plugins");
    fs::remove_all(dir_ / "machine/Vantrosk");
    kvtest::ChildResult r = Run(row.args);
    EXPECT_EQ(r.exitCode, 1) << r.output.substr(0, 2000);
    for (const std::string& name : row.unknown)
      EXPECT_NE(r.output.find("\nNo plug-in is named \"" + name + "\".\n"), std::string::npos) << name;
    EXPECT_EQ(LastLine(r.output), "The plug-ins are: Ostrix, Pelcaster.") << r.output.substr(0, 2000);
    EXPECT_EQ(fs::exists(vst3_ + "/Ostrix.vst3"), row.ostrix);
    EXPECT_FALSE(fs::exists(vst3_ + "/Pelcaster.vst3"));
  }
}

// The user's folder with no inode left: the settings files cannot be saved, and the run
// says so instead of ending well.
TEST_F(SilentRunTest, SettingsThatCannotBeSavedAreNamedAndEndTheRunWithOne) {
  Catalogue(kCatalogue);
  const std::string folder = dir_ / "data/Vantrosk/Downloader";
  const std::string settings = dir_.Read("data/Vantrosk/Downloader/SettingsPackage.xml");
  fs::remove_all(folder);
  fs::create_directories(folder);
  SmallTmpfs disk(folder, "64m,nr_inodes=200");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml", settings);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  // A value the next run puts back, so that it has a save to make.
  std::string written = dir_.Read("data/Vantrosk/Downloader/SettingsPackage.xml");
  const size_t tour = written.find(" TourVersion=\"1\"");
  ASSERT_NE(tour, std::string::npos) << written;
  dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml", written.erase(tour, 16));
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::open((folder + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("\nCannot save the settings file " + folder + "/SettingsPackage.xml: "), std::string::npos)
      << r.output;
  // The file layer's message names the file: the console and the log get it without the
  // marks a window draws it by.
  EXPECT_NE(r.output.find("\"" + folder + "/SettingsPackage.xml"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find_first_of("\x02\x03\x10"), std::string::npos) << r.output;
  EXPECT_EQ(Log().find_first_of("\x02\x03\x10"), std::string::npos) << Log();
}

// Plug-in folders that run out of inodes part-way through the binaries package: what the
// failed package wrote is taken back (no record names it), and a run with room installs it.
TEST_F(SilentRunTest, APackageThatFailsPartWayLeavesNothingUnrecorded) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  const std::string plugins = dir_ / "plugins";
  int failed = 0;
  for (int inodes = 3; inodes < 16; ++inodes) {
    SCOPED_TRACE(inodes);
    fs::remove_all(plugins);
    fs::remove_all(dir_ / "data/Vantrosk/AAX");
    fs::create_directories(plugins);
    kvtest::ChildResult r;
    std::vector<std::string> left;
    {
      SmallTmpfs disk(plugins, ("64m,nr_inodes=" + std::to_string(inodes)).c_str());
      if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
      r = Run({"/silent", "Ostrix"});
      for (const char* root : {"plugins", "data/Vantrosk/AAX"})
        if (fs::exists(dir_ / root))
          for (const auto& e : fs::recursive_directory_iterator(dir_ / root))
            if (e.is_regular_file()) left.push_back(e.path().string());
    }
    if (r.exitCode == 0) break;
    ++failed;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(LastLine(r.output).rfind("Package operation aborted: ", 0), 0u) << r.output;
    EXPECT_EQ(left, std::vector<std::string>{}) << Log();
    EXPECT_EQ(PackageRecord("BINEffects_binx64").find(" Installed=\"1\""), std::string::npos)
        << PackageRecord("BINEffects_binx64");
  }
  EXPECT_GT(failed, 0) << "no disk was small enough to fail";
  fs::remove_all(plugins);
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_NE(PackageRecord("BINEffects_binx64").find(" Installed=\"1\""), std::string::npos);
  ExpectInstalledAsServed({"plugins/vst/Ostrix.so", "plugins/vst3/Ostrix.vst3",
                           "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin"});
}

// Every entry below the roots: its kind and bytes ("F" a file, "D" a folder, "L" a link).
std::map<std::string, std::string> Tree(const std::string& base, const std::vector<std::string>& roots) {
  std::map<std::string, std::string> tree;
  for (const std::string& root : roots) {
    const fs::path top = fs::path(base) / root;
    if (!fs::exists(fs::symlink_status(top))) continue;
    std::vector<fs::path> paths{top};
    if (fs::is_directory(fs::symlink_status(top)))
      for (const auto& e : fs::recursive_directory_iterator(top)) paths.push_back(e.path());
    for (const fs::path& path : paths) {
      const std::string rel = fs::relative(path, base).string();
      const fs::file_status st = fs::symlink_status(path);
      if (fs::is_symlink(st)) {
        tree[rel] = "L" + fs::read_symlink(path).string();
      } else if (fs::is_directory(st)) {
        tree[rel] = "D";
      } else {
        std::ifstream in(path, std::ios::binary);
        tree[rel] = "F" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
    }
  }
  return tree;
}

// A run killed at its first package's commit point, before the renames and after them
// (strace kills it at that call): the next run leaves the trees and records that a run
// without the kill leaves, byte for byte, and nothing of the killed run's.
TEST_F(SilentRunTest, ARunKilledAtACommitPointIsCompletedByTheNext) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  const char* const packages[] = {"BINEffects_binx64", "Kernel_avx2", "Data_Ostrix"};
  Catalogue(kCatalogue);
  ClearRunFolders();
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const auto reference = Tree(dir_.str(), kInstallRoots);
  std::map<std::string, std::string> records;
  for (const char* p : packages) records[p] = PackageRecord(p);

  const std::string journal = dir_ / "data/Vantrosk/Downloader/BINEffects_binx64.kvntxn";
  struct Row {
    const char* when;
    std::vector<std::string> trace;
    bool inPlace;  // the killed run's first package
  };
  const Row rows[] = {
      // The first rename of the run is the first commit point's first.
      {"before the renames", {"-e", "trace=renameat", "-e", "inject=renameat:error=EINTR:signal=SIGKILL:when=1"},
       false},
      // The journal goes once the package's files and records are in place.
      {"after the renames", {"-P", journal, "-e", "trace=unlink", "-e", "inject=unlink:error=EINTR:signal=SIGKILL"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when);
    ClearRunFolders();
    kvtest::EnvList env = RunEnv();
    AddAsanOptions(env, ":detect_leaks=0");
    std::vector<std::string> args = {"-f", "-qq", "-o", dir_ / "trace.txt"};
    args.insert(args.end(), row.trace.begin(), row.trace.end());
    args.insert(args.end(), {kProgram, "/silent", "Ostrix"});
    kvtest::ChildResult killed = kvtest::RunProgram(strace, args, env, dir_ / "out.txt");
    if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << killed.output;
    ASSERT_NE(killed.exitCode, 0) << "not killed: " << killed.output;
    ASSERT_EQ(killed.output.find("All finished."), std::string::npos) << killed.output;
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(fs::exists(vst_ + "/Ostrix.so"), row.inPlace);
    EXPECT_EQ(PackageRecord("BINEffects_binx64").find(" Installed=\"1\"") != std::string::npos, row.inPlace)
        << PackageRecord("BINEffects_binx64");

    kvtest::ChildResult next = Run({"/silent", "Ostrix"});
    EXPECT_EQ(next.exitCode, 0) << next.output << Log();
    const auto after = Tree(dir_.str(), kInstallRoots);
    EXPECT_TRUE(after == reference);
    for (const auto& [rel, what] : reference)
      EXPECT_TRUE(after.count(rel) && after.at(rel) == what) << rel << (after.count(rel) ? " differs" : " is gone");
    for (const auto& [rel, what] : after) EXPECT_EQ(reference.count(rel), 1u) << rel << " is left";
    for (const char* p : packages) EXPECT_EQ(PackageRecord(p), records[p]);
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "data/Vantrosk/Downloader")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find(".kvn") == std::string::npos && name.find(".~tmp") == std::string::npos) << e.path();
    }
  }
}

// A fresh run of several packages committed together, killed at its syncs, renames,
// links and unlinks spread over the run: a start that only recovers leaves each package
// whole or gone, its record saying which, and the user's file beside them as it was.
TEST_F(SilentRunTest, AKilledRunOfSeveralPackagesLeavesEachWholeOrGone) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  std::string text = "binaries 18.01.00\n";
  for (int i = 1; i <= 3; ++i)
    text += "plugin Grow" + std::to_string(i) + "\ndata Grow" + std::to_string(i) + " 1.0.0\n";
  Catalogue(text);
  const std::vector<std::string> roots = {"plugins", "data/Vantrosk/AAX", "data/Vantrosk/Grow1",
                                          "data/Vantrosk/Grow2", "data/Vantrosk/Grow3"};
  const char* const packages[] = {"BINEffects_binx64", "Data_Grow1", "Data_Grow2", "Data_Grow3"};
  // The package a file below the roots belongs to.
  const auto owner = [](const std::string& rel) {
    for (int i = 1; i <= 3; ++i)
      if (rel.rfind("data/Vantrosk/Grow" + std::to_string(i), 0) == 0) return i;
    return 0;
  };
  const auto fresh = [&] {
    ClearRunFolders();
    for (int i = 1; i <= 3; ++i) fs::remove_all(dir_ / ("data/Vantrosk/Grow" + std::to_string(i)));
    dir_.Write("plugins/vst/Mine.so", "the user's own plug-in");
  };
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  fresh();
  const char kCalls[] = "fsync,fdatasync,syncfs,rename,renameat,renameat2,link,linkat,unlink,unlinkat";
  const kvtest::ChildResult whole = kvtest::RunProgram(
      strace, {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", std::string("trace=") + kCalls, kProgram, "/silent"}, env,
      dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << whole.output;
  ASSERT_EQ(whole.exitCode, 0) << whole.output << Log();
  const auto reference = Tree(dir_.str(), roots);
  std::vector<std::pair<std::string, int>> points;
  for (const TracedCall& c : TracedCalls(dir_.Read("trace.txt"))) points.emplace_back(c.call, c.nth);
  ASSERT_FALSE(points.empty());
  std::vector<size_t> chosen;
  const size_t wanted = std::min<size_t>(points.size(), 24);
  for (size_t i = 0; i < wanted; ++i) chosen.push_back(wanted == 1 ? 0 : i * (points.size() - 1) / (wanted - 1));
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  int killedBetween = 0;  // kills that left some packages in and some not
  for (const size_t at : chosen) {
    const auto& [call, nth] = points[at];
    SCOPED_TRACE("killed at " + call + " #" + std::to_string(nth));
    fresh();
    const kvtest::ChildResult killed = kvtest::RunProgram(
        strace,
        {"-f", "-qq", "-o", dir_ / "cut-trace.txt", "-e", "trace=" + call, "-e",
         "inject=" + call + ":signal=KILL:when=" + std::to_string(nth), kProgram, "/silent"},
        env, dir_ / "out.txt");
    (void)killed;
    // A start that recovers and goes no further: the server cannot be reached (the run's
    // downloads are there), and it is asked for no plug-in's installation.
    kvtest::EnvList offline = env;
    for (auto& [key, value] : offline)
      if (key == "KIVERNO_WEB_ADDRESS") value = server_.Url("/fault/status=404");
    kvtest::RunProgram(kProgram, {"/silent", "/uninstall", "NoSuchPlugin"}, offline, dir_ / "out.txt");
    const auto now = Tree(dir_.str(), roots);
    EXPECT_EQ(dir_.Read("plugins/vst/Mine.so"), "the user's own plug-in");
    int in[4] = {-1, -1, -1, -1};  // each package: 1 whole, 0 gone, 2 neither
    for (const auto& [rel, what] : reference) {
      if (what == "D" || rel == "plugins/vst/Mine.so") continue;
      const auto it = now.find(rel);
      const int here = it == now.end() ? 0 : it->second == what ? 1 : 2;
      int& p = in[owner(rel)];
      p = p < 0 ? here : p == here ? p : 2;
    }
    for (const auto& [rel, what] : now)
      if (reference.count(rel) == 0) ADD_FAILURE() << rel << " is left";
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(packages[p]);
      EXPECT_NE(in[p], 2) << "half installed" << Log();
      EXPECT_EQ(PackageRecord(packages[p]).find(" Installed=\"1\"") != std::string::npos, in[p] == 1)
          << PackageRecord(packages[p]);
    }
    killedBetween += std::count(in, in + 4, 1) != 0 && std::count(in, in + 4, 1) != 4;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "data/Vantrosk/Downloader")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find(".kvn") == std::string::npos && name.find(".~tmp") == std::string::npos) << e.path();
    }
  }
  // The packages are all in or all out at every kill: they are recorded together.
  EXPECT_EQ(killedBetween, 0);
}

// The user's own files under the names of the install's temporaries, beside the
// plug-ins, the data and the records: an install leaves them byte for byte and
// otherwise the trees of an install without them.
TEST_F(SilentRunTest, TheUsersFilesUnderTemporaryNamesOutliveAnInstall) {
  const char* const packages[] = {"BINEffects_binx64", "Kernel_avx2", "Data_Ostrix"};
  Catalogue(kCatalogue);
  ClearRunFolders();
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const auto reference = Tree(dir_.str(), kInstallRoots);
  std::map<std::string, std::string> records;
  for (const char* p : packages) records[p] = PackageRecord(p);

  ClearRunFolders();
  const std::map<std::string, std::string> users = {
      {"plugins/vst/Ostrix.so.kvnnew", "the user's own build"},
      {"plugins/vst/Ostrix.so.kvnnew2", "the user's second build"},
      {"plugins/vst3/Ostrix.vst3.kvnnew", "the user's VST3 build"},
      {"data/Vantrosk/Ostrix/Version.txt.kvnnew", "the user's notes"},
      {"data/Vantrosk/Downloader/SettingsPackage.xml.kvnnew", "the user's copy of the records"},
  };
  std::vector<std::string> all = kInstallRoots;
  std::map<std::string, std::string> expected = reference;
  for (const auto& [rel, bytes] : users) {
    dir_.Write(rel, bytes);
    expected[rel] = "F" + bytes;
    if (rel.rfind("plugins", 0) != 0 && rel.rfind("data/Vantrosk/Ostrix", 0) != 0) all.push_back(rel);
  }
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  ASSERT_EQ(r.exitCode, 0) << r.output << Log();
  const auto after = Tree(dir_.str(), all);
  for (const auto& [rel, what] : expected)
    EXPECT_TRUE(after.count(rel) && after.at(rel) == what) << rel << (after.count(rel) ? " differs" : " is gone");
  for (const auto& [rel, what] : after) EXPECT_EQ(expected.count(rel), 1u) << rel << " is left";
  for (const char* p : packages) EXPECT_EQ(PackageRecord(p), records[p]);
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "data/Vantrosk/Downloader")) {
    const std::string rel = fs::relative(e.path(), dir_.path()).string();
    if (users.count(rel) == 0)
      EXPECT_TRUE(rel.find(".kvn") == std::string::npos && rel.find(".~tmp") == std::string::npos) << rel;
  }
}

// A first installation killed at its first sync, after which the user puts builds of
// their own where the plug-ins would go: the next start undoes the killed run and leaves
// the user's files alone, also when the data folder could not be written at a start
// between.
TEST_F(SilentRunTest, AStaleJournalMeetingTheUsersNewFilesLeavesThem) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  Catalogue(kCatalogue);
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  kvtest::ChildResult killed = kvtest::RunProgram(
      strace,
      {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", "trace=syncfs", "-e",
       "inject=syncfs:error=EINTR:signal=SIGKILL:when=1", kProgram, "/silent", "Ostrix"},
      env, dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << killed.output;
  ASSERT_NE(killed.exitCode, 0) << killed.output;
  bool journal = false;
  for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk/Downloader"))
    journal = journal || e.path().extension() == ".kvntxn";
  ASSERT_TRUE(journal) << "the kill left no journal";
  dir_.Write("plugins/vst/Ostrix.so", "the user's own build");
  dir_.Write("plugins/vst3/Ostrix.vst3", "the user's own VST3 build");
  dir_.Write("data/Vantrosk/Downloader/Notes.kvntxn", "the user's notes");
  auto before = Tree(dir_.str(), {"plugins", "data/Vantrosk/Downloader/Notes.kvntxn"});
  for (auto it = before.begin(); it != before.end();)  // the killed run's temporaries
    it = it->first.find(".kvnnew") != std::string::npos ? before.erase(it) : std::next(it);
  // A start that recovers and installs nothing: the names match no plug-in.
  kvtest::ChildResult next = Run({"/silent", "NoSuchPlugin"});
  EXPECT_EQ(next.exitCode, 1) << next.output << Log();
  auto after = Tree(dir_.str(), {"plugins", "data/Vantrosk/Downloader/Notes.kvntxn"});
  // The killed run's own temporaries go; nothing of the user's.
  for (auto it = after.begin(); it != after.end();)
    it = before.count(it->first) ? std::next(it) : after.erase(it);
  for (const auto& [rel, what] : before)
    EXPECT_TRUE(after.count(rel) && after.at(rel) == what) << rel << (after.count(rel) ? " differs" : " is gone");
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "plugins"))
    EXPECT_EQ(e.path().string().find(".kvn"), std::string::npos) << e.path();
  for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk/Downloader"))
    if (e.path().filename() != "Notes.kvntxn") EXPECT_NE(e.path().extension(), ".kvntxn") << e.path();
  EXPECT_TRUE(Logged("is not what the installation made, left as it is.")) << Log();
}

// A run whose journal cannot be put on the disk (the disk answers EIO to its first sync):
// an uninstall and an update end 1 in the disk's own words before anything is removed or
// renamed, the trees and the records stay as they were, and the next run goes through.
TEST_F(SilentRunTest, AJournalThatCannotBeSyncedEndsTheStepBeforeAnythingGoes) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string catalogue;  // served to the faulty run and the next
  } rows[] = {
      {"an uninstall", {"/silent", "/uninstall", "Ostrix"}, "plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n"},
      {"an update", {"/silent"}, "plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0 1.1.0\n"},
  };
  const char* const packages[] = {"BINEffects_binx64", "Data_Ostrix"};
  // What a record says is installed (a failed update may still drop its download).
  const auto installed = [&](const char* package) {
    const std::string record = PackageRecord(package);
    std::string said;
    for (const char* key : {" Installed=\"", " InstalledPackageVersion=\""}) {
      const size_t at = record.find(key);
      said += at == std::string::npos ? std::string("-") : record.substr(at, record.find('"', at + std::strlen(key)) - at);
    }
    return said;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearRunFolders();
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    dir_.Write("plugins/vst/Mine.txt", "the user's own notes");
    Catalogue(row.catalogue);
    const auto before = Tree(dir_.str(), kInstallRoots);
    std::map<std::string, std::string> records;
    for (const char* p : packages) records[p] = installed(p);
    kvtest::EnvList env = RunEnv();
    AddAsanOptions(env, ":detect_leaks=0");
    std::vector<std::string> args = {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", "trace=fdatasync,syncfs",
                                     "-e", "inject=fdatasync,syncfs:error=EIO:when=1"};
    args.push_back(kProgram);
    args.insert(args.end(), row.args.begin(), row.args.end());
    kvtest::ChildResult r = kvtest::RunProgram(strace, args, env, dir_ / "out.txt");
    if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    EXPECT_NE(r.output.find("Input/output error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("in use"), std::string::npos) << r.output;
    const auto after = Tree(dir_.str(), kInstallRoots);
    for (const auto& [rel, what] : before)
      EXPECT_TRUE(after.count(rel) && after.at(rel) == what) << rel << (after.count(rel) ? " differs" : " is gone");
    for (const auto& [rel, what] : after) EXPECT_EQ(before.count(rel), 1u) << rel << " is left";
    for (const char* p : packages) EXPECT_EQ(installed(p), records[p]) << p;
    kvtest::ChildResult next = Run(row.args);
    EXPECT_EQ(next.exitCode, 0) << next.output << Log();
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "data/Vantrosk/Downloader"))
      EXPECT_EQ(e.path().filename().string().find(".kvn"), std::string::npos) << e.path();
  }
}

// A bundle folder of an uninstall that the disk refuses to move aside (EIO) stays whole:
// no later step of the run takes it for one the run kept aside, and the run ends 1
// naming the disk's error.
TEST_F(SilentRunTest, ABundleTheDiskRefusesToMoveAsideStaysWhole) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  Catalogue(kCatalogue);
  ClearRunFolders();
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string bundle = "data/Vantrosk/AAX/Ostrix.aaxplugin";
  ASSERT_TRUE(fs::is_directory(dir_ / bundle));
  const auto before = Tree(dir_.str(), {bundle});
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  kvtest::ChildResult r = kvtest::RunProgram(
      strace,
      // Each thread's first: the log's own at the start, and the worker's, the bundle's.
      {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", "trace=renameat2", "-e", "inject=renameat2:error=EIO:when=1",
       kProgram, "/silent", "/uninstall", "Ostrix"},
      env, dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
  ASSERT_NE(dir_.Read("trace.txt").find("Ostrix.aaxplugin.") , std::string::npos) << dir_.Read("trace.txt");
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_TRUE(Logged("Could not delete file \"" + (dir_ / bundle) + "\". Input/output error")) << Log();
  EXPECT_EQ(Tree(dir_.str(), {bundle}), before);
}

// An uninstall whose removal of a plug-in the system refuses: "in use" only where the
// system said busy, any other error in its own words, each file named once; the run ends
// 1, the refused entry stays whole and nothing the run kept aside is left.
TEST_F(SilentRunTest, AFileNotRemovedIsSaidInUseOnlyWhenTheSystemSaidBusy) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  const struct {
    const char* leaf;  // below the test's folder
    const char* call;
    const char* error;
    const char* words;  // null: said to be in use
  } rows[] = {
      {"plugins/vst/Ostrix.so", "unlinkat", "EIO", "Input/output error"},
      {"plugins/vst/Ostrix.so", "unlinkat", "EROFS", "Read-only file system"},
      {"data/Vantrosk/AAX/Ostrix.aaxplugin", "renameat2", "EIO", "Input/output error"},
      {"plugins/vst/Ostrix.so", "unlinkat", "ETXTBSY", nullptr},
      {"plugins/vst/Ostrix.so", "unlinkat", "EBUSY", nullptr},
  };
  Catalogue(kCatalogue);
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.leaf) + " " + row.call + " " + row.error);
    ClearRunFolders();
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    dir_.Write("plugins/vst/Mine.txt", "the user's own notes");
    const std::string path = dir_ / row.leaf;
    const auto kept = Tree(dir_.str(), {row.leaf, "plugins/vst/Mine.txt"});
    const std::string name = fs::path(path).filename().string();
    kvtest::ChildResult r = kvtest::RunProgram(
        strace,
        {"-f", "-qq", "-o", dir_ / "trace.txt", "-P", name, "-e", std::string("trace=") + row.call, "-e",
         std::string("inject=") + row.call + ":error=" + row.error, kProgram, "/silent", "/uninstall", "Ostrix"},
        env, dir_ / "out.txt");
    if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
    ASSERT_NE(dir_.Read("trace.txt").find("(INJECTED)"), std::string::npos) << dir_.Read("trace.txt");
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    const bool inUse = r.output.find("most likely because they are in use") != std::string::npos;
    EXPECT_EQ(inUse, row.words == nullptr) << r.output;
    if (row.words != nullptr)
      EXPECT_NE(r.output.find("Could not delete file \"" + path + "\". " + row.words), std::string::npos)
          << r.output;
    // Named once in the report, which is the console's account of the failure.
    size_t times = 0;
    for (size_t at = r.output.find(path); at != std::string::npos; at = r.output.find(path, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << r.output;
    EXPECT_EQ(Tree(dir_.str(), {row.leaf, "plugins/vst/Mine.txt"}), kept);
    for (const char* gone : {"plugins/vst3/Ostrix.vst3", "plugins/vst/Ostrix.so", "data/Vantrosk/AAX/Ostrix.aaxplugin"})
      if (gone != std::string(row.leaf)) EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
    for (const char* folder : {"plugins/vst", "plugins/vst3", "data/Vantrosk/AAX"})
      for (const auto& e : fs::directory_iterator(dir_ / folder))
        EXPECT_EQ(e.path().filename().string().find(".kvn"), std::string::npos) << e.path();
  }
}

// An uninstallation of many plug-ins, whose kept-aside files go on several threads after
// the commit, where the system fails the removal of one plug-in's file: the run says so
// as the program says it and ends 1; that file (its bundle whole, under its kept name)
// and the journal stay, everything else of the plug-ins is gone and the user's files
// are as they were; the next start finishes it.
TEST_F(SilentRunTest, AFailedRemovalAmongManyAfterAnUninstallsCommitKeepsItsJournalForTheNextStart) {
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_call_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  constexpr int kPlugins = 16;
  std::string text = "binaries 18.01.00\n";
  std::vector<std::string> args = {"/silent", "/uninstall"};
  for (int i = 1; i <= kPlugins; ++i) {
    text += "plugin Grow" + std::to_string(i) + "\n";
    args.push_back("Grow" + std::to_string(i));
  }
  Catalogue(text);
  ASSERT_EQ(Run({"/silent"}).exitCode, 0) << Log();
  dir_.Write("plugins/vst/Mine.so", "the user's own plug-in");
  dir_.Write("data/Vantrosk/AAX/Mine.txt", "the user's notes");
  const std::vector<std::string> roots = {"plugins", "data/Vantrosk/AAX"};
  const auto before = Tree(dir_.str(), roots);
  const std::string bundle = "data/Vantrosk/AAX/Grow7.aaxplugin";
  const std::string inBundle = "/Contents/x64/Grow7.aaxplugin";
  ASSERT_EQ(before.count(bundle + inBundle), 1u);
  // The files a run leaves: the user's, and what is named.
  const auto files = [&](const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> found;
    for (const auto& [rel, what] : tree)
      if (what != "D") found[rel] = what;
    return found;
  };
  const std::map<std::string, std::string> users = {{"plugins/vst/Mine.so", "Fthe user's own plug-in"},
                                                    {"data/Vantrosk/AAX/Mine.txt", "Fthe user's notes"}};

  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
  env.emplace_back("LD_PRELOAD", shim);
  // The bundle's file is first removed by name inside the bundle as it was kept aside.
  env.emplace_back("KV_CALL_FAULT", "unlinkat:EIO:1:Grow7.aaxplugin");
  env.emplace_back("KV_CALL_FAULT_ARMED", "1");
  const kvtest::ChildResult r = kvtest::RunProgram(kProgram, args, env, dir_ / "out.txt");
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  const std::string said = "The change of BINEffects_binx64 is recorded, but its kept-aside files could not all be "
                           "removed: Cannot remove \"" + (dir_ / bundle) + ".";
  const size_t at = r.output.find(said);
  ASSERT_NE(at, std::string::npos) << r.output;
  const size_t keptEnd = r.output.find('"', at + said.size());
  const std::string kept = bundle + "." + r.output.substr(at + said.size(), keptEnd - at - said.size());
  EXPECT_TRUE(kept.ends_with(".kvnkeep")) << kept;
  const std::string tail = "\". Input/output error This is tried again at the next start.";
  EXPECT_EQ(r.output.substr(keptEnd, tail.size()), tail) << r.output;
  EXPECT_EQ(r.output.find("could not all be removed", keptEnd), std::string::npos) << r.output;
  EXPECT_TRUE(Logged(r.output.substr(at, keptEnd + tail.size() - at))) << Log();
  std::map<std::string, std::string> left = users;
  left[kept + inBundle] = before.at(bundle + inBundle);
  EXPECT_EQ(files(Tree(dir_.str(), roots)), left);
  EXPECT_TRUE(fs::exists(dir_ / "data/Vantrosk/Downloader/BINEffects_binx64.kvntxn"));

  // A start that recovers and goes no further.
  kvtest::EnvList offline = RunEnv(server_.Url("/fault/status=404"));
  AddAsanOptions(offline, ":detect_leaks=0");
  kvtest::RunProgram(kProgram, {"/silent", "/uninstall", "NoSuchPlugin"}, offline, dir_ / "out.txt");
  EXPECT_EQ(files(Tree(dir_.str(), roots)), users) << Log();
  for (const auto& e : fs::recursive_directory_iterator(dir_.str()))
    EXPECT_EQ(e.path().filename().string().find(".kvn"), std::string::npos) << e.path();
}

// A folder of the user's where an update's presets backup goes: the update of the
// presets fails in the system's words for it, never as a file in use, and the folder
// stays whole.
TEST_F(SilentRunTest, AFolderAtThePresetsBackupsNameIsSaidAsAFolder) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  dir_.Write("plugins/vst/Ostrix.presetsbackup/Mine/notes.txt", "the user's notes");
  const auto before = Tree(dir_.str(), {"plugins/vst/Ostrix.presetsbackup"});
  Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\n");
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_NE(r.output.find("Cannot keep the old file aside \"" + vst_ + "/Ostrix.presetsbackup\". Is a directory"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("in use"), std::string::npos) << r.output;
  EXPECT_EQ(Tree(dir_.str(), {"plugins/vst/Ostrix.presetsbackup"}), before);
}

// A journal with a good checksum of a package that nothing of the manager's names
// ("Evil"), saying the user's own plug-in in the VST folder is a file its run put there:
// the start changes nothing it names, leaves the journal for a later start, says so and
// goes on with the run; a killed first install is finished by the next start all the same
// (ARunKilledAtACommitPointIsCompletedByTheNext).
TEST_F(SilentRunTest, AJournalOfAPackageNothingNamesActsNowhere) {
  Catalogue(kCatalogue);
  ClearRunFolders();
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  dir_.Write("plugins/vst/Mine.so", std::string(300000, 'u'));
  {
    ZInstallTransaction t(nullptr);
    t.Begin(U(dir_ / "data/Vantrosk/Downloader"), U("Evil"), U("1"));
    ZUniqueFd folder(::open(vst_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    ASSERT_EQ(::fstatat(folder.get(), "Mine.so", &st, AT_SYMLINK_NOFOLLOW), 0);
    t.Made(folder.get(), "Mine.so", st, ZReplaceRun::kPlaced);
  }
  const std::string journal = "data/Vantrosk/Downloader/Evil.kvntxn";
  ASSERT_TRUE(fs::exists(dir_ / journal));
  const auto before = Tree(dir_.str(), {"plugins", journal});
  kvtest::ChildResult r = Run({"/silent", "Pelcaster"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  const std::string said = "The installation journal " + (dir_ / journal) +
                           " is of a package that nothing of this manager names (Evil): nothing it names was changed, "
                           "and it stays as it is.";
  EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
  EXPECT_TRUE(Logged(said)) << Log();
  const auto after = Tree(dir_.str(), {"plugins", journal});
  for (const auto& [rel, what] : before)
    EXPECT_TRUE(after.count(rel) && after.at(rel) == what) << rel << (after.count(rel) ? " differs" : " is gone");
  EXPECT_TRUE(fs::exists(vst_ + "/Pelcaster.so")) << Log();
}

// A journal with a good checksum of a package the records know, the data package
// Data_Ostrix, saying the user's own file in a plug-in folder is one its run put there:
// a data package installs into no plug-in folder, also not the AAX folder below the
// maker's data folder that it does install into. The journal is left as it is and said
// once, the run goes on, and nothing is touched.
TEST_F(SilentRunTest, AJournalOfADataPackageActsInNoPluginFolder) {
  Catalogue(kCatalogue);
  for (const std::string folder : {"plugins/vst", "data/Vantrosk/AAX"}) {
    SCOPED_TRACE(folder);
    ClearRunFolders();
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    ASSERT_NE(PackageRecord("Data_Ostrix").find(" InstalledPackageVersion=\"1.1.0\""), std::string::npos)
        << PackageRecord("Data_Ostrix");
    dir_.Write(folder + "/Mine.so", std::string(300000, 'u'));
    const std::string records = "data/Vantrosk/Downloader";
    {
      ZInstallTransaction t(nullptr);
      t.Begin(U(dir_ / records), U("Data_Ostrix"), U("1.1.0"));
      ZUniqueFd at(::open((dir_ / folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat st;
      ASSERT_EQ(::fstatat(at.get(), "Mine.so", &st, AT_SYMLINK_NOFOLLOW), 0);
      t.Made(at.get(), "Mine.so", st, ZReplaceRun::kPlaced);
    }
    const std::string journal = records + "/Data_Ostrix.kvntxn";
    ASSERT_TRUE(fs::exists(dir_ / journal));
    const std::string journalBytes = dir_.Read(journal);
    const std::vector<std::string> watched = {"plugins", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix",
                                              records + "/SettingsPackage.xml", "machine/Vantrosk/LIB/KivernoData/Uninstall"};
    const auto before = Tree(dir_.str(), watched);
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 0) << r.output << Log();
    const std::string said = "The installation journal " + (dir_ / journal) +
                             " cannot act there (it names the folder " + (dir_ / folder) +
                             ", which is none of the package's): nothing it names was changed, and it stays as it is.";
    const size_t at = r.output.find(said);
    EXPECT_NE(at, std::string::npos) << r.output;
    if (at != std::string::npos) {
      EXPECT_EQ(r.output.find(said, at + 1), std::string::npos) << r.output;
    }
    EXPECT_TRUE(Logged(said)) << Log();
    EXPECT_EQ(dir_.Read(journal), journalBytes);
    EXPECT_EQ(Tree(dir_.str(), watched), before);
    fs::remove(dir_ / (folder + "/Mine.so"));
    fs::remove(dir_ / journal);
  }
}

// Journals in the program's own form (good checksums, the true identity of the file
// they say their run made) beside files the program did not write: an MD5 list or a
// definition at a look-alike name or place makes no package known and names no folder,
// and a known package's journal acts only in its kind's folders. Each is left as it is,
// said once, and the run goes on; the user's files, the installed packages and their
// records stay as they were. A first installation killed before its records name the
// package is still taken back by the next run, which then installs it whole.
TEST_F(SilentRunTest, OnlyWhatTheProgramWroteGivesAJournalItsPackageAndFolders) {
  const std::string records = "data/Vantrosk/Downloader";
  const std::string cache = "machine/Vantrosk/LIB/KivernoData/MD5/Packages";
  const std::string home = dir_.str();
  // A package file in the download folder and its MD5 list in the download folder and
  // the cache, below sub ("" or "x/y/"); list "" writes a valid list of the file.
  const auto fetched = [&](const std::string& file, const std::string& sub, const std::string* list) {
    const std::string bytes(5000, 'p');
    dir_.Write(records + "/" + file, bytes);
    const std::string valid = "list\n" + std::to_string(bytes.size()) + "\n-\n" +
                              Md5Hex(bytes.data(), int64_t(bytes.size())).ToUtf8() + "\n";
    for (const std::string& at : {records + "/" + sub, cache + "/" + sub})
      dir_.Write(at + file + ".md5", list != nullptr ? *list : valid);
  };
  const std::string empty, garbage = "garbage\n";
  // Beside the installed packages' definitions.
  const auto definition = [&](const std::string& name, const std::string& text) {
    for (const std::string& uninstall : {records + "/Uninstall", std::string("machine/Vantrosk/LIB/KivernoData/Uninstall")})
      if (fs::exists(dir_ / (uninstall + "/Data_Ostrix.state"))) dir_.Write(uninstall + "/" + name, text);
  };
  struct Row {
    const char* name;
    // The journal's head and the one file it says its run made: root (relative to HOME)
    // and leaf.
    std::string package, version, packageFile, root, leaf;
    std::function<void()> plant;
  };
  const Row rows[] = {
      {"an empty MD5 list", "BINEffects_binarm64x", "1", "BINEffects_binarm64x_1.pkgm", "plugins/vst", "Ostrix.so",
       [&] { fetched("BINEffects_binarm64x_1.pkgm", "", &empty); }},
      {"a garbage MD5 list", "Data_Evil", "1", "Data_Evil_1.pkgm", "data/Vantrosk", "my-notes.txt",
       [&] { fetched("Data_Evil_1.pkgm", "", &garbage); }},
      {"a valid MD5 list in another folder", "BINEffects_binarm64x", "1", "BINEffects_binarm64x_1.pkgm",
       "plugins/vst", "Ostrix.so", [&] { fetched("BINEffects_binarm64x_1.pkgm", "x/y/", nullptr); }},
      {"a definition of an unknown package naming HOME", "Data_Evil", "1", "", "", "victim.txt",
       [&] { definition("Data_Evil.state", "<pkg name=\"x\" currentpath=\"" + home + "\"><file name=\"victim.txt\"/></pkg>"); }},
      {"a kept-looking definition naming HOME", "Data_Ostrix", "1.1.0", "", "", "victim.txt",
       [&] {
         definition("Data_Ostrix.state.old",
                    "<pkg name=\"x\" currentpath=\"" + home + "\"><file name=\"victim.txt\"/></pkg>");
       }},
      {"a look-alike definition naming a folder of the user's", "BINEffects_binx64", "18.01.00", "", "victim",
       "thesis.txt",
       [&] {
         definition("BINEffects_binx64.state.x",
                    "<pkg name=\"Effects Plugins\" enabled=\"1\" currentpath=\"" + (dir_ / "victim") + "\"/>");
       }},
      {"the binaries in a data package's folder", "BINEffects_binx64", "18.01.00", "", "data/Vantrosk/Ostrix",
       "Impulses.bin", [] {}},
      {"the binaries in a format folder they do not install into", "BINEffects_binx64", "18.01.00", "",
       "plugins/clap", "Mine.clap", [] {}},
      {"a data package in the data folder's parent", "Data_Ostrix", "1.1.0", "", "data/Vantrosk", "my-notes.txt",
       [] {}},
  };
  Catalogue(kCatalogue);
  // The user's own files, and the program's own places compared whole.
  const auto watched = [&] {
    std::vector<std::string> roots = {records + "/Uninstall", "machine/Vantrosk/LIB/KivernoData"};
    for (const auto& e : fs::directory_iterator(dir_.str())) {
      const std::string name = e.path().filename().string();
      if (name != "data" && name != "machine" && name != "server" && name.find(".txt") == std::string::npos)
        roots.push_back(name);
    }
    roots.insert(roots.end(), {"victim.txt"});
    for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk"))
      if (e.path().filename() != "Downloader") roots.push_back(fs::relative(e.path(), dir_.str()).string());
    // Beside the records: the journals and package files (the logs, the records compared
    // by their entries, and the downloaded lists the run's end deletes left out).
    for (const auto& e : fs::directory_iterator(dir_ / records)) {
      const std::string extension = e.path().extension().string();
      if (e.is_regular_file() && extension != ".txt" && extension != ".xml" && extension != ".md5")
        roots.push_back(fs::relative(e.path(), dir_.str()).string());
    }
    return Tree(dir_.str(), roots);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearRunFolders();
    fs::remove_all(dir_ / "victim");
    fs::remove(dir_ / "victim.txt");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    dir_.Write("victim/thesis.txt", "the user's thesis");
    dir_.Write("victim.txt", "the user's victim");
    dir_.Write("data/Vantrosk/my-notes.txt", "the user's notes");
    dir_.Write("plugins/clap/Mine.clap", "the user's own CLAP");
    row.plant();
    std::map<std::string, std::string> recordsBefore;
    for (const char* p : {"BINEffects_binx64", "Data_Ostrix", "Kernel_avx2"}) recordsBefore[p] = PackageRecord(p);
    std::string journal;
    {
      ZInstallTransaction t(nullptr);
      t.Begin(U(dir_ / records), U(row.package), U(row.version), U(row.packageFile));
      journal = records + "/" + row.package + ".kvntxn";
      const std::string folder = row.root.empty() ? dir_.str() : dir_ / row.root;
      ZUniqueFd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat st;
      ASSERT_EQ(::fstatat(at.get(), row.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << row.leaf;
      t.Creating(U(folder + "/" + row.leaf));
      t.Made(at.get(), row.leaf, st, ZReplaceRun::kPlaced);
    }
    ASSERT_TRUE(fs::exists(dir_ / journal));
    const auto before = watched();
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 0) << r.output << Log();
    const std::string said = "The installation journal " + (dir_ / journal);
    const size_t at = r.output.find(said);
    ASSERT_NE(at, std::string::npos) << r.output << Log();
    EXPECT_NE(r.output.find("it stays as it is.", at), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(said, at + 1), std::string::npos) << "said twice: " << r.output;
    const auto after = watched();
    for (const auto& [rel, what] : before)
      EXPECT_TRUE(after.count(rel) && after.at(rel) == what) << rel << (after.count(rel) ? " differs" : " is gone");
    for (const auto& [rel, what] : after) EXPECT_EQ(before.count(rel), 1u) << rel << " is new";
    for (const auto& [p, record] : recordsBefore) EXPECT_EQ(PackageRecord(p), record);
    fs::remove(dir_ / "plugins/clap/Mine.clap");
    ExpectInstalledAsServed(kOstrixFiles);
  }

  // A first installation killed after its files were written, before its records name
  // the package: the next run knows it by the package file its journal's head names.
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  SCOPED_TRACE("a killed first installation");
  ClearRunFolders();
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const auto reference = Tree(dir_.str(), kInstallRoots);
  ClearRunFolders();
  dir_.Write("plugins/vst/Mine.txt", "the user's own file");
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  kvtest::ChildResult killed = kvtest::RunProgram(
      strace, {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", "trace=renameat", "-e",
               "inject=renameat:error=EINTR:signal=SIGKILL:when=1", kProgram, "/silent", "Ostrix"},
      env, dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << killed.output;
  ASSERT_NE(killed.exitCode, 0) << killed.output;
  const std::string journal = records + "/BINEffects_binx64.kvntxn";
  ASSERT_TRUE(fs::exists(dir_ / journal));
  // Known by their heads alone: the records as a run that never saw the packages left
  // them (the binaries, and a data package, whose folders its package file's definition
  // names).
  std::string text = dir_.Read(records + "/SettingsPackage.xml");
  for (const char* p : {"BINEffects_binx64", "Data_Ostrix"}) {
    const size_t item = text.find("<item name=\"" + std::string(p) + "\"");
    if (item != std::string::npos) text.erase(item, text.find("/>", item) + 2 - item);
  }
  dir_.Write(records + "/SettingsPackage.xml", text);
  for (const char* p : {"BINEffects_binx64", "Data_Ostrix"})
    EXPECT_TRUE(fs::exists(dir_ / (records + "/" + p + ".kvntxn"))) << p;
  // The next start alone takes it back: nothing of the killed run is left.
  kvtest::ChildResult next = Run({"/silent", "Ostrix"});
  EXPECT_EQ(next.exitCode, 0) << next.output << Log();
  for (const char* p : {"BINEffects_binx64 18.01.00", "Data_Ostrix 1.1.0"})
    EXPECT_TRUE(Logged("The interrupted installation of " + std::string(p) + " was not committed")) << p << Log();
  EXPECT_EQ(Tree(dir_.str(), kInstallRoots), [&] {
    auto expected = reference;
    expected["plugins/vst/Mine.txt"] = "Fthe user's own file";
    return expected;
  }());
  fs::remove(dir_ / "plugins/vst/Mine.txt");
  ExpectInstalledAsServed(kOstrixFiles);
  for (const auto& e : fs::recursive_directory_iterator(dir_ / records))
    EXPECT_EQ(e.path().filename().string().find(".kvn"), std::string::npos) << e.path();
}

// The program's own names taken: 32 leftover temporaries of the records' saves, and a
// socket at a journal's name. The run sweeps the temporaries, leaves the socket, names it
// and installs; the user's look-alike names stay.
TEST_F(SilentRunTest, LeftoverTemporariesAndASocketAtAJournalsNameStopNoRun) {
  Catalogue(kCatalogue);
  ClearRunFolders();
  const std::string records = "data/Vantrosk/Downloader";
  fs::create_directories(dir_ / records);
  for (int n = 1; n <= ZFile::kTemporaryNames; ++n)
    for (const char* leaf : {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml"})
      dir_.Write(records + "/" + ZFile::TemporaryName(leaf, n), "left by a killed run");
  dir_.Write(records + "/SettingsPackage.xml.kvnnew", "the user's copy of the records");
  const std::string socketPath = dir_ / (records + "/BINEffects_binx64.kvntxn");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  ExpectInstalledAsServed(kOstrixFiles);
  struct stat st;
  ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_TRUE(Logged("BINEffects_binx64.kvntxn is no plain file, no installation journal, left as it is."));
  EXPECT_EQ(dir_.Read(records + "/SettingsPackage.xml.kvnnew"), "the user's copy of the records");
  for (const auto& e : fs::directory_iterator(dir_ / records))
    EXPECT_FALSE(ZFile::IsOwnTemporaryName(e.path().filename().string())) << e.path();
  // One that cannot be removed is a failed step, said.
  const std::string stuck = records + "/" + ZFile::TemporaryName("Settings.xml", 1);
  dir_.Write(stuck, "left by a killed run");
  {
    kv::engine_internal::Unremovable held(dir_ / stuck);
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    kvtest::ChildResult again = Run({"/silent", "Ostrix"});
    EXPECT_EQ(again.exitCode, 1) << again.output << Log();
    EXPECT_TRUE(Logged("Cannot remove the temporary file of an earlier run \"" + (dir_ / stuck) + "\"")) << Log();
  }
  EXPECT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  EXPECT_FALSE(fs::exists(dir_ / stuck));
}

// A records file that cannot be read at a start (EIO on the opening by which the start
// reads the records; the two before it are the window's) is no damaged one: the run
// ends 1 naming the error, nothing is kept as ".corrupt", nothing is recorded as not
// installed, and the next start reads them.
TEST_F(SilentRunTest, ARecordsFileThatCannotBeOpenedIsNoDamagedOne) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  Catalogue(kCatalogue);
  ClearRunFolders();
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string records = "data/Vantrosk/Downloader/SettingsPackage.xml";
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  kvtest::ChildResult r = kvtest::RunProgram(
      strace,
      {"-f", "-qq", "-o", dir_ / "trace.txt", "-P", dir_ / records, "-e", "trace=openat", "-e",
       "inject=openat:error=EIO:when=3", kProgram, "/silent", "Ostrix"},
      env, dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_NE((r.output + Log()).find("Input/output error"), std::string::npos) << r.output << Log();
  EXPECT_FALSE(fs::exists(dir_ / (records + ".corrupt")));
  for (const char* p : {"BINEffects_binx64", "Data_Ostrix"})
    EXPECT_NE(PackageRecord(p).find(" Installed=\"1\""), std::string::npos) << PackageRecord(p);
  kvtest::ChildResult next = Run({"/silent", "Ostrix"});
  EXPECT_EQ(next.exitCode, 0) << next.output << Log();
  EXPECT_NE(PackageRecord("BINEffects_binx64").find(" Installed=\"1\""), std::string::npos);
}

// A commit that cannot write all of its records puts its packages back: what it wrote of
// them is dropped then, not left for the run's end to rename, and a kill at any rename of
// "SettingsPackage.xml" leaves records that say what the files are.
TEST_F(SilentRunTest, RecordsOfACommitThatCouldNotWriteThemAllNeverGoInPlace) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  Catalogue(kCatalogue);
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
  env.emplace_back("LD_PRELOAD", shim);
  env.emplace_back("KV_WRITE_FAULT", "EIO:SettingsPlugins.xml");
  const char kCalls[] = "trace=rename,renameat,renameat2";
  ClearRunFolders();
  const kvtest::ChildResult traced = kvtest::RunProgram(
      strace, {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", kCalls, kProgram, "/silent", "Ostrix"}, env,
      dir_ / "out.txt");
  if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << traced.output;
  ASSERT_EQ(traced.exitCode, 1) << traced.output << Log();
  ASSERT_FALSE(fs::exists(vst_ + "/Ostrix.so"));
  // What was written of them is dropped with the packages, not left for the run's end.
  EXPECT_EQ(Log().find("could not all be saved"), std::string::npos) << Log();
  // Each rename into "SettingsPackage.xml", as the call and its count in its thread.
  std::vector<std::pair<std::string, int>> points;
  for (const TracedCall& c : TracedCalls(dir_.Read("trace.txt"))) {
    // The new name is the call's last quoted argument.
    const size_t last = c.line.rfind(", \"");
    if (last == std::string::npos) continue;
    const std::string name = c.line.substr(last + 3, c.line.find('"', last + 3) - (last + 3));
    if (name == "SettingsPackage.xml" || name.ends_with("/SettingsPackage.xml")) points.emplace_back(c.call, c.nth);
  }
  ASSERT_FALSE(points.empty()) << dir_.Read("trace.txt");
  for (const auto& [call, nth] : points) {
    SCOPED_TRACE("killed at " + call + " #" + std::to_string(nth));
    ClearRunFolders();
    kvtest::RunProgram(strace,
                       {"-f", "-qq", "-o", dir_ / "cut-trace.txt", "-e", "trace=" + call, "-e",
                        "inject=" + call + ":signal=KILL:when=" + std::to_string(nth), kProgram, "/silent",
                        "Ostrix"},
                       env, dir_ / "out.txt");
    const bool installed = fs::exists(vst_ + "/Ostrix.so");
    for (const char* p : {"BINEffects_binx64", "Data_Ostrix"})
      EXPECT_EQ(PackageRecord(p).find(" Installed=\"1\"") != std::string::npos, installed)
          << p << ": " << PackageRecord(p);
  }
}

// An update that meets a failing disk (folder and file-system syncs answer EIO, then
// its take-back's renames too) or refused hard links: it ends as the old version or the
// new one, byte for byte with the records saying which, every failure is said and ends
// the run with 1, and the next start finishes what was left.
TEST_F(SilentRunTest, AnUpdateMeetingAFailingDiskOrRefusedLinksEndsWholeAndSaysSo) {
  const std::string strace = "/usr/bin/strace";
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so";
  const auto fresh = [&] {
    ClearRunFolders();
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0 1.1.0\n");
  };
  fresh();
  const auto old = Tree(dir_.str(), kInstallRoots);
  // Installed, and which version.
  const auto installed = [&] {
    const std::string record = PackageRecord("Data_Ostrix");
    if (record.find(" Installed=\"1\"") == std::string::npos) return std::string("not installed");
    const size_t at = record.find(" InstalledPackageVersion=\"");
    return at == std::string::npos ? std::string("?") : record.substr(at, record.find('"', at + 26) - at);
  };
  const std::string oldRecord = installed();
  ASSERT_EQ(Run({"/silent"}).exitCode, 0) << Log();
  const auto updated = Tree(dir_.str(), kInstallRoots);
  const std::string newRecord = installed();
  ASSERT_NE(old, updated);

  struct Row {
    const char* name;
    const char* fault;             // KV_SYNC_FAULT with the shim, or null for strace's row
    std::vector<std::string> trace;
    bool updates;                  // the faulty run ends with the new version
    const char* said;              // in the console when the run fails
  } rows[] = {
      // The journal goes to the disk with the file system's first sync: when that fails
      // the step ends before anything is renamed, and the take-back has nothing to rename.
      {"syncs fail", "dirs", {}, false, "Cannot write the installation journal"},
      {"syncs fail, then the take-back's renames", "then-renames", {}, false,
       "Cannot write the installation journal"},
      {"links refused", nullptr, {"-e", "trace=linkat", "-e", "inject=linkat:error=EPERM"}, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    kvtest::EnvList env = RunEnv();
    AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
    kvtest::ChildResult r;
    if (row.fault != nullptr) {
      ASSERT_TRUE(fs::exists(shim)) << shim;
      env.emplace_back("LD_PRELOAD", shim);
      env.emplace_back("KV_SYNC_FAULT", row.fault);
      r = kvtest::RunProgram(kProgram, {"/silent"}, env, dir_ / "out.txt");
    } else {
      if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
      std::vector<std::string> args = {"-f", "-qq", "-o", dir_ / "trace.txt"};
      args.insert(args.end(), row.trace.begin(), row.trace.end());
      args.insert(args.end(), {kProgram, "/silent"});
      r = kvtest::RunProgram(strace, args, env, dir_ / "out.txt");
      if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << r.output;
    }
    const auto after = Tree(dir_.str(), kInstallRoots);
    std::vector<std::string> kvn;
    for (const auto& [rel, what] : after)
      if (rel.find(".kvn") != std::string::npos) kvn.push_back(rel);
    if (row.updates) {
      EXPECT_EQ(r.exitCode, 0) << r.output << Log();
      EXPECT_TRUE(after == updated);
      EXPECT_EQ(installed(), newRecord);
      EXPECT_EQ(kvn, std::vector<std::string>{});
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.output << Log();
      EXPECT_NE(r.output.find(row.said), std::string::npos) << r.output << Log();
      EXPECT_EQ(installed(), oldRecord);
      if (std::string(row.fault) == "dirs") {
        EXPECT_TRUE(after == old);
        EXPECT_EQ(kvn, std::vector<std::string>{});
      }
    }
    // The next start finishes what was left, and the update goes in.
    kvtest::ChildResult next = Run({"/silent"});
    EXPECT_EQ(next.exitCode, 0) << next.output << Log();
    const auto finished = Tree(dir_.str(), kInstallRoots);
    EXPECT_TRUE(finished == updated);
    for (const auto& [rel, what] : updated)
      EXPECT_TRUE(finished.count(rel) && finished.at(rel) == what) << rel;
    for (const auto& [rel, what] : finished) EXPECT_EQ(updated.count(rel), 1u) << rel << " is left";
    EXPECT_EQ(installed(), newRecord);
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "data/Vantrosk/Downloader"))
      EXPECT_EQ(e.path().filename().string().find(".kvn"), std::string::npos) << e.path();
  }
}

// A package that fails part-way, started from folders that hold the user's files of
// every kind the walk treats apart, over an earlier version, and after a plug-in folder
// moved: everything the run touched is put back byte for byte, and the records say
// what they said; a run that fails nowhere leaves every file of the user's it did not
// replace as it was.
TEST_F(SilentRunTest, AFailedPackageLeavesTheUserFilesAndTheRecordsAsTheyWere) {
  const std::string uninstall = "machine/Vantrosk/LIB/KivernoData/Uninstall";
  const std::vector<std::string> roots = {"plugins", "plugins-moved", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix",
                                          uninstall};
  const char* const packages[] = {"BINEffects_binx64", "Data_Ostrix"};
  // The package writes over the user's files of each kind, then comes to a refused entry.
  const std::string collisions =
      "entry Ostrix Ostrix/Rig.zRig\nentry Ostrix Ostrix/Box.zBox\nentry Ostrix Ostrix/Device.zDevice\n"
      "entry Ostrix Ostrix/Now.zActivePreset\nentry Ostrix Ostrix/Notes.txt\nentry Ostrix Ostrix/New.txt\n";
  enum State { kUserFiles, kEarlierVersion, kMovedFolder };
  enum Failure { kNone, kRefusedEntry, kPluginFolderFull, kRecordsFolderFull };
  struct Row {
    State state;
    Failure failure;
  };
  std::vector<Row> rows;
  for (State state : {kUserFiles, kEarlierVersion, kMovedFolder})
    for (Failure failure : {kNone, kRefusedEntry, kPluginFolderFull, kRecordsFolderFull})
      rows.push_back(Row{state, failure});
  for (const Row& row : rows) {
    const char* const stateNames[] = {"user files", "an earlier version", "a moved folder"};
    const char* const failureNames[] = {"none", "a refused entry", "the plug-in folder full", "the records' folder full"};
    SCOPED_TRACE(std::string(stateNames[row.state]) + ", failure: " + failureNames[row.failure]);
    for (const char* kept : {"data/Vantrosk/Downloader", "machine/Vantrosk", "plugins", "data/Vantrosk/AAX",
                             "data/Vantrosk/Ostrix", "plugins-moved"})
      fs::remove_all(dir_ / kept);
    PluginFolderSettings();
    if (row.state != kUserFiles) {
      Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\ndata Ostrix 1.0.0\n" + collisions);
      ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    }
    if (row.state == kMovedFolder) PackageSettings("VST3CustomPath", dir_ / "plugins-moved/vst3");
    // The user's own files, of every kind, where the package writes.
    for (const char* name : {"Rig.zRig", "Box.zBox", "Device.zDevice", "Now.zActivePreset", "Notes.txt", "Mine.presets",
                             "Mine.zRig"})
      dir_.Write(std::string("data/Vantrosk/Ostrix/") + name, std::string("the user's ") + name);
    dir_.Write("plugins/vst/Mine.so", "the user's plug-in");
    if (row.state == kUserFiles) dir_.Write("plugins/vst/Ostrix.presets", "the user's presets");
    Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\ndata Ostrix 1.0.0 1.1.0\n" + collisions +
              (row.failure == kRefusedEntry ? "entry Ostrix ../../outside/climbed.txt\n" : ""));

    // A full folder is a small disk that holds what the folder held.
    std::unique_ptr<SmallTmpfs> disk;
    if (row.failure == kPluginFolderFull || row.failure == kRecordsFolderFull) {
      const std::string folder = dir_ / (row.failure == kPluginFolderFull ? "plugins/vst" : uninstall);
      const std::string held = dir_ / "held";
      fs::remove_all(held);
      fs::create_directories(folder);
      fs::copy(folder, held, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      int64_t entries = 0;
      for (auto e = fs::recursive_directory_iterator(held); e != fs::recursive_directory_iterator(); ++e) ++entries;
      fs::remove_all(folder);
      disk = std::make_unique<SmallTmpfs>(folder, ("4m,nr_inodes=" + std::to_string(entries + 1)).c_str());
      if (!disk->mounted()) GTEST_SKIP() << "mounting a small disk needs root";
      fs::copy(held, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::remove_all(held);
    }
    std::map<std::string, std::string> records;
    for (const char* p : packages) records[p] = PackageRecord(p);
    const auto before = Tree(dir_.str(), roots);

    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    const auto after = Tree(dir_.str(), roots);
    disk.reset();
    if (row.failure == kNone) {
      EXPECT_EQ(r.exitCode, 0) << r.output << Log();
      for (const char* p : packages)
        EXPECT_NE(PackageRecord(p).find(" Installed=\"1\""), std::string::npos) << PackageRecord(p);
      // The user's files the package has no entry for, as they were.
      for (const char* name : {"data/Vantrosk/Ostrix/Mine.presets", "data/Vantrosk/Ostrix/Mine.zRig",
                               "plugins/vst/Mine.so"})
        EXPECT_EQ(after.count(name) ? after.at(name) : "(gone)", before.at(name)) << name;
      if (row.state == kMovedFolder) {
        EXPECT_EQ(after.count("plugins/vst3/Ostrix.vst3"), 0u) << "the old copy goes";
        EXPECT_EQ(after.count("plugins-moved/vst3/Ostrix.vst3"), 1u) << "the new one is in place";
        // The old folder's presets may be the user's: they stay, and the run names them.
        EXPECT_EQ(after.count("plugins/vst3/Ostrix.presets"), 1u);
        EXPECT_NE(r.output.find("These presets files stay in the plugins' old folders, since they may hold "
                                "presets of your own:\n\n" + vst3_ + "/Ostrix.presets\n"),
                  std::string::npos)
            << r.output;
      }
      for (const auto& [rel, what] : after)
        EXPECT_TRUE(rel.find(".kvnkeep") == std::string::npos && rel.find(".kvnnew") == std::string::npos) << rel;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    EXPECT_NE(r.output.find("Package operation aborted: "), std::string::npos) << r.output;
    // What the failed package owns: the data package's folder and definition for its
    // refused entry, the plug-in folders and the binaries' definition for a full plug-in
    // folder (each package is whole or not at all: another may have gone in before),
    // everything when no definition can be saved. The records' folder counts by its
    // definitions.
    const char* const owner = row.failure == kRefusedEntry      ? "Data_Ostrix"
                              : row.failure == kPluginFolderFull ? "BINEffects_binx64"
                                                                 : "";
    const auto compared = [&](const std::string& rel) {
      if (rel.rfind(uninstall, 0) == 0)
        return rel.find(".state") != std::string::npos && rel.find(owner) != std::string::npos;
      if (std::string(owner) == "Data_Ostrix") return rel.rfind("data/Vantrosk/Ostrix", 0) == 0;
      if (std::string(owner) == "BINEffects_binx64") return rel.rfind("data/Vantrosk/Ostrix", 0) != 0;
      return true;
    };
    std::vector<std::string> changed;
    for (const auto& [rel, what] : before) {
      const auto now = after.find(rel);
      if (compared(rel) && (now == after.end() || now->second != what))
        changed.push_back(rel + (now == after.end() ? " (gone)" : ""));
    }
    for (const auto& [rel, what] : after)
      if (compared(rel) && before.count(rel) == 0) changed.push_back(rel + " (new)");
    EXPECT_EQ(changed, std::vector<std::string>{}) << Log();
    // Installed, and which version, as before.
    const auto installed = [](const std::string& record) {
      if (record.find(" Installed=\"1\"") == std::string::npos) return std::string("not installed");
      const size_t at = record.find(" InstalledPackageVersion=\"");
      return at == std::string::npos ? std::string("?") : record.substr(at, record.find('"', at + 26) - at);
    };
    for (const char* p : packages)
      if (std::string(owner).empty() || std::string(p) == owner)
        EXPECT_EQ(installed(PackageRecord(p)), installed(records[p])) << p;
  }
}

// A server whose certificate names another host: a new user is told why nothing came,
// and a user with plug-ins installed is told too, and the run fails, also when it went on
// from the packages already on the computer.
TEST_F(SilentRunTest, AServerCertificateForAnotherHostIsNamedAndFailsTheRun) {
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  kvtest::HttpsServer impostor(dir_ / "server", "other.example");
  const std::string refused =
      "The server cannot be used: The server's certificate did not verify (SSL: no alternative certificate "
      "subject name matches target host name '127.0.0.1').";
  kvtest::ChildResult installed = Run({"/silent", "Ostrix"}, impostor.BaseUrl(), impostor.CaFile());
  EXPECT_EQ(installed.exitCode, 2) << installed.output << Log();
  EXPECT_NE(installed.output.find("(TCP).\n" + refused + "\n"), std::string::npos) << installed.output;
  EXPECT_EQ(LastLine(installed.output), refused + " Only the data already on this computer were used.")
      << installed.output;
  EXPECT_TRUE(Logged("The server cannot be used, working offline: The server's certificate did not verify"));

  for (const char* kept :
       {"data/Vantrosk/Downloader", "machine/Vantrosk", "plugins", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix"})
    fs::remove_all(dir_ / kept);
  PluginFolderSettings();
  kvtest::ChildResult fresh = Run({"/silent", "Ostrix"}, impostor.BaseUrl(), impostor.CaFile());
  EXPECT_EQ(fresh.exitCode, 1) << fresh.output;
  EXPECT_NE(fresh.output.find("(TCP).\n" + refused + "\n"), std::string::npos) << fresh.output;
  EXPECT_EQ(LastLine(fresh.output), "Nothing was installed. " + refused) << fresh.output;
  ExpectInstalledAsServed({});
}

// With "Auto clear packages" on, a silent run deletes the other versions' package files
// and their lists; the current ones and foreign files stay.
TEST_F(SilentRunTest, AutoClearDeletesOnlyOtherVersionsPackageFiles) {
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const fs::path folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
  std::string current;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".pkgm") current = e.path().filename().string();
  ASSERT_FALSE(current.empty()) << Log();
  const std::string prefix = current.substr(0, current.rfind('_'));
  for (const std::string& name : {prefix + "_17.00.00.pkgm", prefix + "_17.00.00.pkgm.md5", std::string("notes.txt")})
    dir_.Write((folder / name).string().substr(dir_.str().size() + 1), "old");
  PackageSettings("CheckAutoClearPkgs", "1");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  EXPECT_FALSE(fs::exists(folder / (prefix + "_17.00.00.pkgm")));
  EXPECT_FALSE(fs::exists(folder / (prefix + "_17.00.00.pkgm.md5")));
  EXPECT_TRUE(fs::exists(folder / current));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "data/Vantrosk/Downloader/SettingsPackage.xml"));
}

// An update that cannot replace every file of the package is not recorded as installed:
// the record keeps the installed version and the update is offered again, until a run
// that can write the folder installs it.
TEST_F(SilentRunTest, AnUpdateThatCouldNotReplaceAFileIsOfferedAgain) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string oldVst3 = dir_.Read("plugins/vst3/Ostrix.vst3");
  Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\n");
  ASSERT_NE(ServedMd5(NewestServed("server/PKG/BINEffects/binx64"), "Ostrix.so"),
            Md5Hex(oldVst3.data(), static_cast<int64_t>(oldVst3.size())).ToUtf8())
      << "the versions differ";
  {
    Unremovable held(vst3_ + "/Ostrix.vst3");
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 1) << r.output << Log();
    EXPECT_EQ(LastLine(r.output).rfind(
                  "Package operation aborted: Could not rewrite file " + vst3_ + "/Ostrix.vst3.", 0),
              0u)
        << r.output;
    EXPECT_TRUE(dir_.Read("plugins/vst3/Ostrix.vst3") == oldVst3);
  }
  const std::string record = PackageRecord("BINEffects_binx64");
  EXPECT_NE(record.find(" Installed=\"1\""), std::string::npos) << record;
  EXPECT_NE(record.find(" InstalledPackageVersion=\"18.01.00\""), std::string::npos) << record;
  EXPECT_EQ(record.find("18.02.00"), std::string::npos) << record;

  fs::remove(dir_ / "data/Vantrosk/Downloader/log.txt");
  kvtest::ChildResult again = Run({"/silent", "Ostrix"});
  EXPECT_EQ(again.exitCode, 0) << again.output << Log();
  EXPECT_TRUE(Logged("Package BINEffects_binx64 has update available.")) << Log();
  EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.02.00\""),
            std::string::npos)
      << PackageRecord("BINEffects_binx64");
  ExpectInstalledAsServed({"plugins/vst/Ostrix.so", "plugins/vst3/Ostrix.vst3",
                           "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin"});
}

// The user's presets file across an update and the reinstalls of the installed version
// that each "/silent Ostrix" makes: the update keeps the user's own version of a factory
// preset in the backup; a reinstall that changes nothing writes nothing; a reinstall that
// replaces a preset the user changed again keeps both of the user's versions in the backup.
TEST_F(SilentRunTest, PresetsBackupsKeepEveryVersionOfTheUsersPresets) {
  const auto presets = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presets>" + body + "</presets>\n";
  };
  // Every preset of a file (or of several), as the text of its item.
  const auto presetsIn = [&](std::initializer_list<std::string> paths) {
    std::set<std::string> found;
    for (const std::string& path : paths) {
      if (!fs::exists(path)) continue;
      ZDataItem tree;
      LoadDataTreeFromFile(tree, U(path));
      for (ZDataItem* p = tree.FirstSubItem(); p != nullptr; p = p->Next()) {
        std::string text = p->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8() + "|" +
                           p->GetAttributeText(ZHashedKey("version"), ZString()).ToUtf8() + "|" +
                           p->GetAttributeText(ZHashedKey("mine"), ZString()).ToUtf8();
        found.insert(text);
      }
    }
    return found;
  };
  const std::string file = vst_ + "/Ostrix.presets";
  const std::string backup = file + "backup";
  const auto backups = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(vst_))
      if (e.path().filename().string().rfind("Ostrix.presetsbackup", 0) == 0) all.push_back(e.path().string());
    return all;
  };
  const auto inSomeBackup = [&](const std::string& preset) {
    for (const std::string& b : backups())
      if (presetsIn({b}).count(preset) != 0) return true;
    return false;
  };

  Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  // The user's own version of the factory preset, and a preset of the user's.
  dir_.Write("plugins/vst/Ostrix.presets",
             presets("<preset name=\"Ostrix Init\" version=\"18.01.00\" mine=\"1\"/><preset name=\"Mine\" mine=\"2\"/>"));
  const std::string first = "Ostrix Init|18.01.00|1";

  Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  ASSERT_NE(PackageRecord("BINEffects_binx64").find("18.02.00"), std::string::npos);
  EXPECT_EQ(presetsIn({file}), (std::set<std::string>{"Ostrix Init|18.02.00|", "Mine||2"}));
  EXPECT_TRUE(inSomeBackup(first));

  // Reinstalls of the installed version, the file as the update left it.
  const std::string afterUpdate = dir_.Read("plugins/vst/Ostrix.presets");
  const std::string backupAfterUpdate = dir_.Read("plugins/vst/Ostrix.presetsbackup");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    EXPECT_EQ(dir_.Read("plugins/vst/Ostrix.presets"), afterUpdate);
    EXPECT_EQ(dir_.Read("plugins/vst/Ostrix.presetsbackup"), backupAfterUpdate);
    EXPECT_EQ(backups(), std::vector<std::string>{backup});
  }

  // The user changes the factory preset again: the next reinstall puts the factory's
  // back, and both of the user's versions are in a backup.
  dir_.Write("plugins/vst/Ostrix.presets",
             presets("<preset name=\"Ostrix Init\" version=\"18.02.00\" mine=\"3\"/><preset name=\"Mine\" mine=\"2\"/>"));
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  EXPECT_EQ(presetsIn({file}), (std::set<std::string>{"Ostrix Init|18.02.00|", "Mine||2"}));
  EXPECT_TRUE(inSomeBackup(first));
  EXPECT_TRUE(inSomeBackup("Ostrix Init|18.02.00|3"));
  EXPECT_TRUE(inSomeBackup("Mine||2"));
}

// An update's presets step that fails or is killed at a rename, a time stamp or a write
// of the user's presets file or of its backup, in any of the three folders: the run ends
// 1 (or is killed) and the user's presets are as they were, byte for byte and with their
// times; the same update again installs the new version's presets, with the user's own
// version of a factory preset in the backup beside each.
TEST_F(SilentRunTest, AFailedOrKilledPresetsStepLosesNothingAndTheSameUpdateAgainInstallsIt) {
  if (kvtest::RunProgram({"/usr/bin/strace", "-qq", "-o", "/dev/null", "true"}) != 0) GTEST_SKIP() << "no strace";
  const std::vector<std::string> folders = {"plugins/vst", "plugins/vst3", "data/Vantrosk/AAX"};
  const std::string user =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presets><preset name=\"Ostrix Init\" version=\"18.01.00\" "
      "mine=\"1\"/><preset name=\"Mine\" mine=\"2\"/></presets>\n";
  struct Presets {
    std::string bytes;
    int64_t seconds = -1, nanoseconds = -1;
    bool operator==(const Presets& o) const {
      return bytes == o.bytes && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
  };
  // Every presets file and backup of the three folders, with its modification time.
  const auto presetsFiles = [&] {
    std::map<std::string, Presets> all;
    for (const std::string& folder : folders) {
      if (!fs::exists(dir_ / folder)) continue;
      for (const auto& e : fs::directory_iterator(dir_ / folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Ostrix.presets", 0) != 0) continue;
        struct stat st;
        ::lstat(e.path().c_str(), &st);
        all[folder + "/" + name] = Presets{dir_.Read(folder + "/" + name), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
      }
    }
    return all;
  };
  const auto presetsIn = [&](const std::string& path) {
    std::set<std::string> found;
    ZDataItem tree;
    LoadDataTreeFromFile(tree, U(dir_ / path));
    for (ZDataItem* p = tree.FirstSubItem(); p != nullptr; p = p->Next())
      found.insert(p->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8() + "|" +
                   p->GetAttributeText(ZHashedKey("version"), ZString()).ToUtf8() + "|" +
                   p->GetAttributeText(ZHashedKey("mine"), ZString()).ToUtf8());
    return found;
  };
  // The temporaries are made without a name and linked in: their calls are found by their
  // place among the thread's calls of that kind in a run traced alike.
  const struct {
    const char* what;
    std::vector<std::string> strace;  // the fault: strace's path and injection
    const char* counted;              // else: the call of the temporary of this leaf
    const char* inject;
    bool killed;
    const char* full = nullptr;  // the VST3 folder full ("bytes" or "inodes") until the retry
  } rows[] = {
      {"the backup's rename fails", {"-P", "Ostrix.presetsbackup", "-e", "inject=renameat,renameat2:error=EIO"},
       nullptr, nullptr, false},
      {"the presets file's rename fails", {"-P", "Ostrix.presets", "-e", "inject=renameat,renameat2:error=EIO"},
       nullptr, nullptr, false},
      {"the backup's time stamp fails", {}, "Ostrix.presetsbackup.kiverno.kvnnew", "utimensat:error=EIO", false},
      {"the presets file's write fails", {}, "Ostrix.presets.kiverno.kvnnew", "write:error=EIO", false},
      {"the presets file's write finds the disk full", {}, "Ostrix.presets.kiverno.kvnnew", "write:error=ENOSPC", false},
      {"a kill at the backup's rename", {"-P", "Ostrix.presetsbackup", "-e", "inject=renameat,renameat2:signal=KILL"},
       nullptr, nullptr, true},
      {"a kill at the presets file's rename", {"-P", "Ostrix.presets", "-e", "inject=renameat,renameat2:signal=KILL"},
       nullptr, nullptr, true},
      {"a kill at the backup's time stamp", {}, "Ostrix.presetsbackup.kiverno.kvnnew", "utimensat:signal=KILL", true},
      {"a full VST3 folder", {}, nullptr, nullptr, false, "bytes"},
      {"a VST3 folder out of inodes", {}, nullptr, nullptr, false, "inodes"},
  };
  // The VST3 folder on a small disk of its own, made after the folders are cleared.
  std::unique_ptr<SmallTmpfs> disk;
  // A traced run: the leak check of the sanitizer builds cannot work under a tracer.
  kvtest::EnvList traced = RunEnv();
  AddAsanOptions(traced, ":detect_leaks=0");
  // 18.01.00 installed, the user's presets in its three folders, 18.02.00 served.
  const auto setUp = [&](bool small) {
    disk.reset();
    ClearRunFolders();
    if (small) {
      fs::create_directories(vst3_);
      disk = std::make_unique<SmallTmpfs>(vst3_, "16m,nr_inodes=64");
      ASSERT_TRUE(disk->mounted());
    }
    Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    for (const std::string& folder : folders) {
      dir_.Write(folder + "/Ostrix.presets", user);
      const std::string path = dir_ / (folder + "/Ostrix.presets");
      const struct timespec times[2] = {{1500000000, 250000000}, {1500000000, 250000000}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\n");
  };
  // Which of its thread's calls of that kind the first on the temporary of leaf is, in an
  // update traced alike; written to "when.txt".
  const auto place = [&](const std::string& call, const std::string& leaf) {
    ASSERT_NO_FATAL_FAILURE(setUp(false));
    const std::string trace = dir_ / "trace.txt";
    ASSERT_EQ(kvtest::RunProgram("/usr/bin/strace",
                                 {"-f", "-qq", "-o", trace, "-e", "trace=linkat," + call, kProgram, "/silent", "Ostrix"},
                                 traced, dir_ / "out.txt")
                  .exitCode,
              0);
    std::istringstream lines(dir_.Read("trace.txt"));
    std::string thread, fd;
    std::map<std::string, int> count;
    for (std::string line; std::getline(lines, line);) {
      const std::string tid = line.substr(0, line.find(' '));
      // The thread's number is padded to a width.
      const std::string what = line.substr(std::min(line.find_first_not_of(' ', line.find(' ')), line.size()));
      if (fd.empty() && what.rfind("linkat(", 0) == 0 && what.find("\"" + leaf + "\"") != std::string::npos) {
        const size_t at = what.find("/proc/self/fd/") + 14;
        fd = what.substr(at, what.find('"', at) - at);
        thread = tid;
        continue;
      }
      if (what.rfind(call + "(", 0) != 0) continue;
      ++count[tid];
      if (!fd.empty() && tid == thread && what.rfind(call + "(" + fd + ",", 0) == 0) {
        dir_.Write("when.txt", std::to_string(count[tid]));
        return;
      }
    }
    std::string seen;
    std::istringstream again(dir_.Read("trace.txt"));
    for (std::string line; std::getline(again, line) && seen.size() < 4000;)
      if (line.find("SIG") == std::string::npos) seen += line + "\n";
    FAIL() << "no " << call << " of " << leaf << "\n" << seen;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> fault = row.strace;
    if (row.counted != nullptr) {
      const std::string inject = row.inject;
      const std::string call = inject.substr(0, inject.find(':'));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      // The sanitizer's own writes on other threads reach the same count.
      if (call == "write") continue;
#endif
      ASSERT_NO_FATAL_FAILURE(place(call, row.counted));
      fault = {"-e", "trace=" + call, "-e", "inject=" + inject + ":when=" + dir_.Read("when.txt")};
    }
    if (row.full != nullptr && geteuid() != 0) continue;  // mounting a small disk needs root
    ASSERT_NO_FATAL_FAILURE(setUp(row.full != nullptr));
    const auto before = presetsFiles();
    ASSERT_EQ(before.size(), folders.size());
    std::vector<std::string> fillers;
    if (row.full != nullptr) {
      const bool bytes = std::string(row.full) == "bytes";
      for (int n = 0;; ++n) {
        const std::string filler = vst3_ + "/filler" + std::to_string(n);
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) break;
        fillers.push_back(filler);
        bool room = !bytes;
        if (bytes) {
          const std::string chunk(65536, 'f');
          while (::write(fd, chunk.data(), chunk.size()) > 0) {
          }
        }
        ::close(fd);
        if (!room) break;
      }
    }

    std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null"};
    args.insert(args.end(), fault.begin(), fault.end());
    args.insert(args.end(), {kProgram, "/silent", "Ostrix"});
    const kvtest::ChildResult failed = kvtest::RunProgram("/usr/bin/strace", args, traced, dir_ / "out.txt");
    if (row.killed) {
      EXPECT_NE(failed.exitCode, 0) << failed.output;
    } else {
      EXPECT_EQ(failed.exitCode, 1) << failed.output << Log();
      EXPECT_EQ(presetsFiles(), before) << failed.output;
      EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.01.00\""), std::string::npos)
          << PackageRecord("BINEffects_binx64");
    }

    for (const std::string& filler : fillers) fs::remove(filler);
    const kvtest::ChildResult again = Run({"/silent", "Ostrix"});
    ASSERT_EQ(again.exitCode, 0) << again.output << Log();
    EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.02.00\""), std::string::npos)
        << PackageRecord("BINEffects_binx64");
    const auto after = presetsFiles();
    for (const std::string& folder : folders) {
      SCOPED_TRACE(folder);
      const std::string file = folder + "/Ostrix.presets";
      EXPECT_EQ(presetsIn(file), (std::set<std::string>{"Ostrix Init|18.02.00|", "Mine||2"}));
      ASSERT_EQ(after.count(file + "backup"), 1u);
      // The backup is the user's file as it was, its time included.
      EXPECT_EQ(after.at(file + "backup").bytes, before.at(file).bytes);
      // File times are written to the second.
      EXPECT_EQ(after.at(file + "backup").seconds, before.at(file).seconds);
    }
  }
}

// The user's presets through an update that cannot read them, a save of the user's own
// while the run holds its commit, and a file of something else at the backup's name. A
// read that fails (at the open or a read, of the check or of the merge) ends the run 1 in
// the system's words with every presets file of the three folders as it was, and the
// installed version stays; a save during the commit is kept and said; the same update
// again merges. A backup name holding no presets is kept under a number.
TEST_F(SilentRunTest, AnUnreadablePresetsFileOrAUsersSaveFailsTheUpdateAndTheNextMerges) {
  const std::string strace = "/usr/bin/strace";
  if (kvtest::RunProgram({strace, "-qq", "-o", "/dev/null", "true"}) != 0) GTEST_SKIP() << "no strace";
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  const std::vector<std::string> folders = {"plugins/vst", "plugins/vst3", "data/Vantrosk/AAX"};
  const std::string user =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presets><preset name=\"Ostrix Init\" version=\"18.01.00\" "
      "mine=\"1\"/><preset name=\"My Own\" mine=\"2\"/></presets>\n";
  const std::string saved =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presets><preset name=\"Ostrix Init\" version=\"18.01.00\" "
      "mine=\"1\"/><preset name=\"My Own\" mine=\"2\"/><preset name=\"Saved During Update\" mine=\"3\"/></presets>\n";
  std::string noise(3000, '\0');
  std::mt19937 random(136);
  for (char& c : noise) c = static_cast<char>(random());
  const std::string notes = "Call the studio on Monday.\nThe warm pad is in the second bank.\n";
  // Every file of the three folders whose name starts with "Ostrix.presets", with its
  // modification time.
  const auto presetsFiles = [&] {
    std::map<std::string, std::pair<std::string, std::pair<int64_t, int64_t>>> all;
    for (const std::string& folder : folders)
      for (const auto& e : fs::directory_iterator(dir_ / folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Ostrix.presets", 0) != 0) continue;
        struct stat st;
        ::lstat(e.path().c_str(), &st);
        all[folder + "/" + name] = {dir_.Read(folder + "/" + name), {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
      }
    return all;
  };
  const auto presetsIn = [&](const std::string& path) {
    std::set<std::string> found;
    ZDataItem tree;
    LoadDataTreeFromFile(tree, U(dir_ / path));
    for (ZDataItem* p = tree.FirstSubItem(); p != nullptr; p = p->Next())
      found.insert(p->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8() + "|" +
                   p->GetAttributeText(ZHashedKey("version"), ZString()).ToUtf8());
    return found;
  };
  const std::set<std::string> merged = {"Ostrix Init|18.02.00", "My Own|"};
  const auto binaries = [&] {
    std::map<std::string, std::string> all;
    for (const char* rel : {"plugins/vst/Ostrix.so", "plugins/vst3/Ostrix.vst3",
                            "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin"})
      all[rel] = dir_.Read(rel);
    return all;
  };
  const struct {
    const char* what;
    const char* inject;   // strace's fault on the three presets files
    const char* said;     // the system's words
    bool saveDuringCommit = false;
    const std::string* backup = nullptr;  // what the backup's name holds before the update
  } rows[] = {
      {"the check's open fails (EIO)", "openat:error=EIO:when=1", "Input/output error"},
      {"the check's open finds no descriptor free", "openat:error=EMFILE:when=1", "Too many open files"},
      {"the check's open is refused", "openat:error=EACCES:when=1", "Permission denied"},
      {"the merge's open fails", "openat:error=EIO:when=2", "Input/output error"},
      {"the check's read fails", "read:error=EIO:when=1", "Input/output error"},
      {"the merge's read fails", "read:error=EIO:when=3", "Input/output error"},
      {"the user saves a preset while the commit is held", nullptr, "was changed by another program", true},
      {"random bytes at the backup's name", nullptr, nullptr, false, &noise},
      {"the user's notes at the backup's name", nullptr, nullptr, false, &notes},
  };
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // 18.01.00 installed, the user's presets (and what the backup's name holds) in its
    // three folders at a time of their own, 18.02.00 served.
    ClearRunFolders();
    Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    for (const std::string& folder : folders)
      for (const char* leaf : {"Ostrix.presets", "Ostrix.presetsbackup"}) {
        const bool backup = std::string(leaf) != "Ostrix.presets";
        const std::string path = dir_ / (folder + "/" + leaf);
        if (backup && row.backup == nullptr) {
          fs::remove(path);
          continue;
        }
        dir_.Write(folder + "/" + leaf, backup ? *row.backup : user);
        const struct timespec times[2] = {{1500000000, 250000000}, {1500000000 + backup, 250000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
    Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\n");
    const auto before = presetsFiles();
    ASSERT_EQ(before.size(), folders.size() * (row.backup != nullptr ? 2 : 1));
    const auto installed = binaries();

    kvtest::ChildResult first;
    if (row.inject != nullptr) {
      std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null"};
      for (const std::string& folder : folders)
        args.insert(args.end(), {"-P", fs::canonical(dir_ / (folder + "/Ostrix.presets")).string()});
      const std::string call = std::string(row.inject).substr(0, std::string(row.inject).find(':'));
      args.insert(args.end(), {"-e", "trace=" + call, "-e", std::string("inject=") + row.inject, kProgram, "/silent",
                               "Ostrix"});
      first = kvtest::RunProgram(strace, args, env, dir_ / "out.txt");
    } else if (row.saveDuringCommit) {
      const std::string fifo = dir_ / "hold";
      fs::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      kvtest::EnvList held = env;
      held.insert(held.end(), {{"LD_PRELOAD", shim},
                               {"KV_SYNC_FAULT", "off"},
                               {"KV_SYNCFS_HOLD", fifo},
                               {"KV_SYNCFS_HOLD_AFTER", vst_ + "/Ostrix.presets.kiverno.kvnnew"}});
      kvtest::ProgramChild child(kProgram, {"/silent", "Ostrix"}, held, dir_ / "out.txt");
      // The run is held at the commit's first sync once it has opened the FIFO.
      int hold = -1;
      while ((hold = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        ASSERT_EQ(errno, ENXIO);
        siginfo_t info{};
        ASSERT_FALSE(waitid(P_PID, child.Pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.Pid())
            << dir_.Read("out.txt");
        ::usleep(200);
      }
      // The user's program saves as programs do: a new file moved over the old one.
      dir_.Write("plugins/vst/Ostrix.presets.saving", saved);
      fs::rename(dir_ / "plugins/vst/Ostrix.presets.saving", vst_ + "/Ostrix.presets");
      ::close(hold);
      first = child.Wait();
    } else {
      first = Run({"/silent", "Ostrix"});
    }
    auto expected = before;
    if (row.saveDuringCommit) {
      struct stat st;
      ::lstat((vst_ + "/Ostrix.presets").c_str(), &st);
      expected["plugins/vst/Ostrix.presets"] = {saved, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
    }
    EXPECT_EQ(first.output.find("Do you want to rewrite it?"), std::string::npos) << first.output;
    if (row.said != nullptr) {
      EXPECT_EQ(first.exitCode, 1) << first.output << Log();
      // The file is named with the system's words for it, on the console and in the log.
      bool named = false;
      for (const std::string& folder : folders) {
        const std::string path = fs::canonical(dir_ / (folder + "/Ostrix.presets")).string();
        const std::string said = row.saveDuringCommit ? path + " " + row.said : "presets file " + path + ". " + row.said;
        named = named || (first.output.find(said) != std::string::npos && Logged(said));
      }
      EXPECT_TRUE(named) << first.output << Log();
      // Every presets file as it was (the user's save kept), and the installed version stays.
      // Nothing of the program's is left beside them: the copy it kept of the file the user
      // replaced went with the take-back, which left the user's save in place.
      const auto now = presetsFiles();
      EXPECT_EQ(now, expected) << first.output;
      EXPECT_EQ(binaries(), installed);
      EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.01.00\""), std::string::npos)
          << PackageRecord("BINEffects_binx64");
      const kvtest::ChildResult again = Run({"/silent", "Ostrix"});
      ASSERT_EQ(again.exitCode, 0) << again.output << Log();
    } else {
      ASSERT_EQ(first.exitCode, 0) << first.output << Log();
    }
    EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.02.00\""), std::string::npos)
        << PackageRecord("BINEffects_binx64");
    for (const auto& [rel, bytes] : binaries())
      EXPECT_EQ(Md5Hex(bytes.data(), int64_t(bytes.size())).ToUtf8(),
                ServedMd5(NewestServed("server/PKG/BINEffects/binx64"), "Ostrix.so"))
          << rel;
    const auto after = presetsFiles();
    for (const std::string& folder : folders) {
      SCOPED_TRACE(folder);
      const std::string file = folder + "/Ostrix.presets";
      const bool mine = row.saveDuringCommit && folder == "plugins/vst";
      auto want = merged;
      if (mine) want.insert("Saved During Update|");
      EXPECT_EQ(presetsIn(file), want);
      // The backup is the user's file as it was when merged, to the second.
      ASSERT_EQ(after.count(file + "backup"), 1u);
      EXPECT_EQ(after.at(file + "backup").first, expected.at(file).first);
      EXPECT_EQ(after.at(file + "backup").second.first, expected.at(file).second.first);
      if (row.backup != nullptr) {
        // What the backup's name held is kept whole, with its time, under a number.
        ASSERT_EQ(after.count(file + "backup1"), 1u);
        EXPECT_EQ(after.at(file + "backup1").first, *row.backup);
        EXPECT_EQ(after.at(file + "backup1").second.first, before.at(file + "backup").second.first);
      }
    }
  }
}

// Two runs over one HOME whose single-instance sockets cannot see each other (two network
// namespaces, as two containers have): the second refuses while the first holds the data
// folder, and changes nothing; the first then ends as if alone.
TEST_F(SilentRunTest, ARunInAnotherNetworkNamespaceOverTheSameHomeIsRefused) {
  if (kvtest::RunProgram({"unshare", "-n", "true"}) != 0) GTEST_SKIP() << "no network namespaces here";
  Catalogue(kCatalogue);
  kvtest::ProgramChild first(kProgram, {"/silent", "Ostrix"}, RunEnv(), dir_ / "first.txt");
  // Stopped once it asked the server anything: it holds the data folder since before its log.
  while (server_.Requests().empty()) {
    siginfo_t info{};
    ASSERT_FALSE(waitid(P_PID, first.Pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == first.Pid())
        << dir_.Read("first.txt");
    ::usleep(200);
  }
  ASSERT_TRUE(kv::engine_internal::StopChild(first.Pid())) << dir_.Read("first.txt");
  const std::map<std::string, std::string> during = Tree(dir_.str(), {"data", "plugins"});
  const kvtest::ChildResult second = kvtest::RunProgram("/usr/bin/unshare", {"-n", kProgram, "/silent", "Ostrix"},
                                                        RunEnv(), dir_ / "second.txt");
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_NE(second.output.find("Another instance of Kiverno is already running with the data folder " +
                               (dir_ / "data/Vantrosk/Downloader") + "!"),
            std::string::npos)
      << second.output;
  std::map<std::string, std::string> after = Tree(dir_.str(), {"data", "plugins"});
  after.erase("data/Vantrosk/Downloader/log.secondinstance.txt");
  EXPECT_EQ(after, during);
  ::kill(first.Pid(), SIGCONT);
  const kvtest::ChildResult r = first.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  ExpectInstalledAsServed(kOstrixFiles);
}

// An update taken back whole because one of its files could not be written says so: not
// a file skipped but the update not installed, and which version stays; no file is said
// to be in use where the system did not say busy.
TEST_F(SilentRunTest, AnUpdateTakenBackIsReportedAsNotInstalled) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  // The user keeps the presets as a link: nothing is merged into it.
  fs::rename(vst3_ + "/Ostrix.presets", dir_ / "Mine.presets");
  fs::create_symlink(dir_ / "Mine.presets", vst3_ + "/Ostrix.presets");
  Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\n");
  const kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_EQ(r.output.find("were skipped"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Some files could not be installed, so these updates were not installed:\n"
                          "BINEffects_binx64 18.02.00: the installed version 18.01.00 stays.\n\n"
                          "The files that could not be installed:\n\n" +
                          vst3_ +
                          "/Ostrix.presets is no plain file, the presets are not merged.\n\nPlease install "
                          "the update again."),
            std::string::npos)
      << r.output;
  EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.01.00\""),
            std::string::npos)
      << PackageRecord("BINEffects_binx64");
  EXPECT_TRUE(fs::is_symlink(vst3_ + "/Ostrix.presets"));
}

// The presets files of an installation and of an update that cannot be written: only a
// file the system called busy is said to be in use, with the advice to close the
// applications; any other is named once in the system's words, with the advice without
// it. The update is taken back whole; the installation goes on without them.
TEST_F(SilentRunTest, FilesNotInstalledAreSaidInTheSystemsWords) {
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  const std::vector<std::string> presets = {vst_ + "/Ostrix.presets", vst3_ + "/Ostrix.presets",
                                            dir_ / "data/Vantrosk/AAX/Ostrix.presets"};
  struct Row {
    const char* error;
    const char* words;  // the system's, null for a busy file
  } rows[] = {{"EIO", "Input/output error"}, {"ENOSPC", "No space left on device"}, {"ETXTBSY", nullptr}};
  for (const bool update : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(update ? "update, " : "installation, ") + row.error);
      ClearRunFolders();
      if (update) {
        Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
        ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
        Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\n");
      } else {
        Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\n");
      }
      const auto before = Tree(dir_.str(), kInstallRoots);
      kvtest::EnvList env = RunEnv();
      AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
      env.emplace_back("LD_PRELOAD", shim);
      env.emplace_back("KV_SYNC_FAULT", "off");
      env.emplace_back("KV_WRITE_FAULT", std::string(row.error) + ":Ostrix.presets");
      const kvtest::ChildResult r = kvtest::RunProgram(kProgram, {"/silent", "Ostrix"}, env, dir_ / "out.txt");
      EXPECT_EQ(r.exitCode, 1) << r.output << Log();
      const std::string heading =
          update ? "Some files could not be installed, so these updates were not installed:\n"
                   "BINEffects_binx64 18.02.00: the installed version 18.01.00 stays.\n\n"
                   "The files that could not be installed:\n"
                 : "Some files could not be installed and were skipped:\n";
      const size_t at = r.output.find(heading);
      ASSERT_NE(at, std::string::npos) << r.output;
      const std::string report = r.output.substr(at, r.output.find("\n\nPlease", at) - at);
      const std::string advice = r.output.substr(at + report.size(), r.output.find('\n', at + report.size() + 2) -
                                                                         at - report.size());
      for (const std::string& path : presets) {
        SCOPED_TRACE(path);
        size_t times = 0;
        for (size_t p = report.find(path); p != std::string::npos; p = report.find(path, p + 1)) ++times;
        EXPECT_EQ(times, 1u) << report;
        const std::string line = row.words == nullptr ? "\n" + path + "\n"
                                                      : "\nCould not write file \"" + path + "\". " + row.words;
        EXPECT_NE((report + "\n").find(line), std::string::npos) << report;
      }
      const bool inUse = advice.find("Please close the applications using them") != std::string::npos;
      EXPECT_EQ(inUse, row.words == nullptr) << advice;
      EXPECT_NE(advice.find(update ? "install the update again." : "use the repair installation function."),
                std::string::npos)
          << advice;
      EXPECT_EQ(r.output.find("in use"), std::string::npos) << r.output;
      const auto after = Tree(dir_.str(), kInstallRoots);
      if (update) {
        // Taken back whole: the old version and the user's presets files as they were.
        EXPECT_EQ(after, before);
        EXPECT_NE(PackageRecord("BINEffects_binx64").find(" InstalledPackageVersion=\"18.01.00\""),
                  std::string::npos);
      } else {
        EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.so"));
        for (const std::string& path : presets) EXPECT_FALSE(fs::exists(path)) << path;
      }
      for (const auto& [rel, what] : after) EXPECT_EQ(rel.find(".kvn"), std::string::npos) << rel;
    }
  }
}

// Threads the system refuses never end a run by a signal. With none at all to be had the
// run ends with 1 and says why; where the run's own two threads start but the further
// ones are refused (each thread may start one), the callers do the work themselves. Neither
// leaves a temporary file behind.
TEST_F(SilentRunTest, RefusedThreadsNeverEndTheRunBySignal) {
  if (!kvtest::HaveProgram("strace")) GTEST_SKIP() << "no strace to refuse the threads";
  Catalogue(kCatalogue);
#if defined(__SANITIZE_THREAD__)
  const char* const some = "3+";  // the sanitizer's own thread is the first the program starts
#else
  const char* const some = "2+";
#endif
  // The leak check at the end would need a thread of its own.
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0");
  for (const char* from : {"1+", some}) {
    SCOPED_TRACE(std::string("refused from each thread's creation ") + from);
    fs::remove_all(dir_ / "plugins");
    const std::string inject = std::string("inject=clone,clone3:error=EAGAIN:when=") + from;
    const std::vector<std::string> refused = {
        "-f", "-qq",  "-o",     "/dev/null", "-e",    "trace=clone,clone3",
        "-e", inject, kProgram, "/silent",   "Ostrix"};
    const kvtest::ChildResult r = kvtest::RunProgram("/usr/bin/strace", refused, env, dir_ / "out.txt");
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.output.find("terminate called"), std::string::npos) << r.output;
    if (from != some) {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_EQ(
          LastLine(r.output).rfind("Package operation aborted: No thread could be started for the run: ", 0),
          0u)
          << r.output;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.output << Log();
      for (const std::string& file : kOstrixFiles) EXPECT_TRUE(fs::exists(dir_ / file)) << file;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir_.str())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find(".kvnnew") == std::string::npos && name.find(".~tmp") == std::string::npos)
          << e.path();
    }
  }
}

// A package larger than the free space is refused before its download: nothing is
// fetched or left on the disk, and the run says how much room it needs and where.
TEST_F(SilentRunTest, APackageLargerThanTheFreeSpaceIsNotBegun) {
  Catalogue("plugin Ostrix\nplugin Pelcaster\nplugin Quillon\nbinaries 18.01.00\n");
  ASSERT_GT(fs::file_size(dir_ / "server/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm"), 2u << 20);
  const std::string folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
  fs::create_directories(folder);
  SmallTmpfs disk(folder, "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  const std::string last = LastLine(r.output);
  EXPECT_EQ(last.rfind("Package operation aborted: Not enough free space to download BINEffects_binx64: ", 0),
            0u)
      << r.output;
  EXPECT_NE(last.find(" MB are needed, but only 1 MB are free in " + folder + "."), std::string::npos)
      << last;
  EXPECT_EQ(Fetched("BINEffects_binx64_18.01.00.pkgm"), 0);
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_NE(e.path().extension(), ".pkgm") << e.path() << " left behind";
  ExpectInstalledAsServed({});
}

// A file system that counts no blocks at all (a tmpfs without a limit, some FUSE mounts)
// says nothing about its room: the download is not refused for it.
TEST_F(SilentRunTest, AFileSystemThatCountsNoBlocksTakesTheDownload) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  const std::string folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
  fs::create_directories(folder);
  SmallTmpfs disk(folder, "0");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a disk needs root";
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_TRUE(fs::exists(folder + "/BINEffects_binx64_18.01.00.pkgm"));
}

// Without the server, a package whose earlier partial file has no room for the rest is
// refused before that file is touched: its verified part and what follows stay as they
// were, for a later run with room.
TEST_F(SilentRunTest, AnEarlierPartialFileStaysAsItWasWhenTheRestHasNoRoom) {
  Catalogue("plugin Ostrix\nplugin Pelcaster\nplugin Quillon\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
  const std::string name = "BINEffects_binx64_18.01.00.pkgm";
  const std::string served = dir_.Read("server/PKG/BINEffects/binx64/" + name);
  ASSERT_GT(served.size(), 2u << 20);
  const std::string list = dir_.Read("data/Vantrosk/Downloader/PKG/BINEffects/binx64/" + name + ".md5");
  server_.Stop();
  const struct {
    const char* what;
    std::string partial;
  } cases[] = {{"a verified block and a bad rest", served.substr(0, 1 << 20) + std::string(1 << 19, 'x')},
               {"nothing verified", std::string(3 << 19, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "plugins");
    SmallTmpfs disk(folder, "2m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    std::ofstream(folder + "/" + name + ".md5", std::ios::binary) << list;
    std::ofstream(folder + "/" + name, std::ios::binary) << c.partial;
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_NE(r.exitCode, 0) << r.output << Log();
    EXPECT_NE(r.output.find("Not enough free space to download BINEffects_binx64: "), std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << "the partial file was deleted";
    if (fs::exists(folder + "/" + name))
      EXPECT_TRUE(dir_.Read(fs::relative(folder + "/" + name, dir_.str())) == c.partial)
          << "the partial file was changed";
  }
}

// A disk that fills up while the package arrives: what the transfer wrote is deleted,
// and the run ends saying how much room the package needs.
TEST_F(SilentRunTest, ADiskThatFillsDuringTheDownloadKeepsNothingOfIt) {
  Catalogue("plugin Ostrix\nplugin Pelcaster\nplugin Quillon\nbinaries 18.01.00\n",
            "rate=600000,only=binx64_18.01.00.pkgm");
  const std::string folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
  fs::create_directories(folder);
  SmallTmpfs disk(folder, "8m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  kvtest::EnvList env = ToolEnv();
  kvtest::ProgramChild child(std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", {"/silent", "Ostrix"},
                             env, dir_ / "out.txt");
  // Filled once the server is sending the package.
  for (int i = 0; i < 3000 && Fetched("BINEffects_binx64_18.01.00.pkgm") == 0; ++i) usleep(10000);
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string chunk(65536, 'f');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
    }
  }
  kvtest::ChildResult r = child.Wait();
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_EQ(LastLine(r.output).rfind(
                "Package operation aborted: Not enough free space to download BINEffects_binx64: ", 0),
            0u)
      << r.output;
  EXPECT_TRUE(Logged(" is full, the partial download is deleted.")) << Log();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

// A server that trickles the package just above curl's own floor: each attempt ends
// after the low-speed window, the retry rule gives up, and the run ends with 1.
TEST_F(SilentRunTest, ATricklingServerEndsTheRunWithItsFailure) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n", "rate=150,only=binx64_18.01.00.pkgm");
  // The settings' low-speed window: one second instead of 15.
  dir_.Write("data/Vantrosk/Downloader/Settings.xml", "<Settings LowSpeedSeconds=\"1\"/>");
  kvtest::EnvList env = ToolEnv();
  env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
  // Bounded from outside: a run that never ends is killed and fails here.
  kvtest::ChildResult r = kvtest::RunProgram(
      "/usr/bin/timeout",
      {"-s", "KILL", "120", std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable", "/silent", "Ostrix"},
      env, dir_ / "out.txt");
  EXPECT_EQ(r.exitCode, 1) << r.output << Log();
  EXPECT_EQ(
      LastLine(r.output),
      "Package operation aborted: Download of BINEffects_binx64 was interrupted, please check your internet "
      "connection.")
      << r.output;
  EXPECT_TRUE(Logged("  Package BINEffects_binx64 failed, retrying (attempt 5 of 5).")) << Log();
  ExpectInstalledAsServed({});
}

// Offline data whose package or MD5 list was damaged on the way replace nothing: the load
// names the package, the user's good copy and its lists stay, and the next installation
// without the server works.
TEST_F(SilentRunTest, ADamagedOfflinePackageOrListKeepsTheUsersCopy) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData();
  ASSERT_FALSE(HasFailure());
  const std::string shipped = offline + "/PKG/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm";
  const std::string mine = "data/Vantrosk/Downloader/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm";
  const std::string trusted = "machine/Vantrosk/LIB/KivernoData/MD5/Packages/PKG/BINEffects/binx64/"
                              "BINEffects_binx64_18.01.00.pkgm.md5";
  const std::string good = dir_.Read(mine);
  const std::string goodList = dir_.Read(mine + ".md5");
  ASSERT_EQ(dir_.Read(trusted), goodList);
  fs::copy_file(shipped, dir_ / "shipped");
  fs::copy_file(shipped + ".md5", dir_ / "shipped.md5");
  server_.Stop();

  for (const std::string& damaged : {shipped, shipped + ".md5"}) {
    SCOPED_TRACE(damaged);
    fs::copy_file(dir_ / "shipped", shipped, fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ / "shipped.md5", shipped + ".md5", fs::copy_options::overwrite_existing);
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    kvtest::ChildResult load =
        kvtest::RunProgram(kvtool, {"offline-load", offline}, ToolEnv(), dir_ / "load.txt");
    EXPECT_EQ(load.output.find("Offline installation data has been successfully loaded."), std::string::npos)
        << load.output;
    EXPECT_NE(load.output.find("These packages of the offline installation data are damaged"),
              std::string::npos)
        << load.output;
    EXPECT_EQ(load.exitCode, 1) << load.output;
    EXPECT_NE(load.output.find("PKG/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm"), std::string::npos)
        << load.output;
    EXPECT_TRUE(dir_.Read(mine) == good) << "the user's package was replaced";
    EXPECT_EQ(dir_.Read(mine + ".md5"), goodList) << "the user's list was replaced";
    EXPECT_EQ(dir_.Read(trusted), goodList) << "the trusted list was replaced";
    for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64"))
      EXPECT_NE(e.path().extension(), ".~tmp") << e.path();

    fs::remove_all(dir_ / "plugins");
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 0) << r.output << Log();
    ExpectInstalledAsServed({"plugins/vst/Ostrix.so", "plugins/vst3/Ostrix.vst3",
                             "data/Vantrosk/AAX/Ostrix.aaxplugin/Contents/x64/Ostrix.aaxplugin"});
  }
}

// A full disk is said as such: an offline installation names the write that failed (a
// new presets file is no damaged one to rewrite), and an offline load into a full folder
// says the disk is full instead of advising to delete the manager's data folder.
TEST_F(SilentRunTest, AFullDiskIsSaidAsSuch) {
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData();
  ASSERT_FALSE(HasFailure());
  server_.Stop();
  auto fill = [](const std::string& folder) {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string chunk(4096, 'f');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
    }
  };
  {
    fs::remove_all(dir_ / "plugins");
    fs::create_directories(vst_);
    SmallTmpfs disk(vst_, "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    fill(vst_);
    kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("Preset file seems to be corrupt"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("File: " + vst_ + "/Ostrix.presets\nDetails: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
  }
  {
    const std::string folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
    SmallTmpfs disk(folder, "1m");
    fill(folder);
    kvtest::ChildResult load = kvtest::RunProgram(kvtool, {"offline-load", offline}, ToolEnv(), dir_ / "load.txt");
    EXPECT_NE(load.exitCode, 0) << load.output;
    EXPECT_EQ(load.output.find("Try to delete the target folder"), std::string::npos) << load.output;
    EXPECT_NE(load.output.find("The disk is full: please make room on it and then try again."), std::string::npos)
        << load.output;
  }
}

// An addon travels in the offline data: made by the maker's tool, loaded with the server
// stopped (checked against its list), and installed by the next run from there.
TEST_F(SilentRunTest, AnAddonOfTheOfflineDataInstallsWithoutTheServer) {
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData({"--addon", "Vintage Kit"});
  ASSERT_FALSE(HasFailure());
  const std::string pack = dir_.Read("server/addons/Vintage_Kit.rabbeckpack");
  ASSERT_FALSE(pack.empty());
  EXPECT_TRUE(dir_.Read("offline/Vintage_Kit.rabbeckpack") == pack);
  EXPECT_FALSE(dir_.Read("offline/Vintage_Kit.rabbeckpack.md5").empty());
  // This machine forgets the addon: what it has then comes from the offline data.
  std::vector<fs::path> mine;
  for (const auto& e : fs::recursive_directory_iterator(dir_.str())) {
    const std::string rel = fs::relative(e.path(), dir_.str()).string();
    if (rel.rfind("server", 0) != 0 && rel.rfind("offline", 0) != 0 &&
        e.path().filename().string().rfind("Vintage_Kit.rabbeckpack", 0) == 0)
      mine.push_back(e.path());
  }
  ASSERT_FALSE(mine.empty());
  for (const fs::path& path : mine) fs::remove(path);
  server_.Stop();
  kvtest::ChildResult load = kvtest::RunProgram(kvtool, {"offline-load", offline}, ToolEnv(), dir_ / "load.txt");
  EXPECT_EQ(load.exitCode, 0) << load.output;
  EXPECT_NE(load.output.find("Offline installation data has been successfully loaded."), std::string::npos)
      << load.output;
  for (const fs::path& path : mine) EXPECT_TRUE(fs::exists(path)) << path;

  // The list of addons that an offline run reads, as a machine that once had it keeps it.
  dir_.Write("data/Vantrosk/Downloader/PRODUCTSX.xml", dir_.Read("server/PRODUCTSX.xml"));
  dir_.Write("data/Vantrosk/Downloader/Settings.xml",
             "<Settings><item name=\"Vintage Kit\" Download=\"1\"/></Settings>");
  kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_TRUE(fs::exists(dir_ / "Rabbeck/Vintage Kit/Kick.wav")) << r.output << Log();
}

// Two loads of offline data into one user at the same time both succeed: the second
// waits for the first instead of sharing its temporary files.
TEST_F(SilentRunTest, TwoOfflineLoadsAtOnceBothSucceed) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData();
  ASSERT_FALSE(HasFailure());
  server_.Stop();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    kvtest::ProgramChild first(kvtool, {"offline-load", offline}, ToolEnv(), dir_ / "load1.txt");
    kvtest::ProgramChild second(kvtool, {"offline-load", offline}, ToolEnv(), dir_ / "load2.txt");
    for (kvtest::ProgramChild* child : {&first, &second}) {
      kvtest::ChildResult r = child->Wait();
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(r.output.find("Offline installation data has been successfully loaded."), std::string::npos)
          << r.output;
    }
  }
}

// A load that cannot write, or cannot read its source, says what the error says, never
// that the disk is full (each folder is a small disk with room for no package) nor that
// the data are damaged. As root each row runs in a mount namespace of its own.
TEST_F(SilentRunTest, AnOfflineLoadThatCannotWriteOrReadSaysWhy) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData();
  ASSERT_FALSE(HasFailure());
  server_.Stop();
  const std::string folder = dir_ / "data/Vantrosk/Downloader/PKG/BINEffects/binx64";
  const std::string shipped = offline + "/PKG/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm";
  // A file of the system that answers every read with EIO (a disk's read error).
  const std::string failing = "/sys/devices/system/cpu/power/autosuspend_delay_ms";
  const bool root = geteuid() == 0;
  const char* unreadable = "The offline installation data could not be read from its disk (a read error)";
  const struct {
    const char* name;
    bool needsRoot;
    bool readError;
    std::string mount;  // run before the load, in its own mount namespace
    const char* said;
  } rows[] = {
      {"read-only", true, false, "mount -t tmpfs -o ro,size=4k none '" + folder + "'",
       "The disk is read-only: please make it writable and then try again."},
      {"no permission", false, false, "mount -t tmpfs -o size=4k,mode=0555 none '" + folder + "'",
       "There is no permission to write there: please allow it and then try again."},
      {"a read error of the package", true, true, "mount --bind " + failing + " '" + shipped + "'", unreadable},
      {"a read error of its list", true, true, "mount --bind " + failing + " '" + shipped + ".md5'", unreadable},
  };
  const std::string list = dir_.Read(offline.substr(dir_.str().size() + 1) + "/PKG/PKG/BINEffects/binx64/"
                                                                           "BINEffects_binx64_18.01.00.pkgm.md5");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !root) {
      std::printf("[  SKIPPED ] %s: mounts need root\n", row.name);
      continue;
    }
    std::vector<std::string> args{kvtool, "offline-load", offline};
    std::string program = kvtool;
    std::string listed = list;
    if (row.readError) {
      int fd = ::open(failing.c_str(), O_RDONLY);
      char byte;
      const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EIO;
      if (fd >= 0) ::close(fd);
      if (!fails) {
        std::printf("[  SKIPPED ] %s: no file of the system answers reads with EIO\n", row.name);
        continue;
      }
      // The list of a file of that size, so that the read is what fails.
      std::vector<std::string> lines;
      for (size_t at = 0; at < list.size();) {
        const size_t end = list.find('\n', at);
        lines.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? list.size() : end + 1;
      }
      ASSERT_GE(lines.size(), 4u) << list;
      listed = lines[0] + "\n" + std::to_string(fs::file_size(failing)) + "\n" + lines[2] + "\n" +
               std::string(32, '0') + "\n";
    }
    std::ofstream(shipped + ".md5", std::ios::binary | std::ios::trunc) << listed;
    if (root) {
      // Without the capabilities that let root write anywhere, as a user is.
      std::string load = "exec \"$@\"";
      if (std::string(row.name) == "no permission")
        load = "exec setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search "
               "-- \"$@\"";
      args.insert(args.begin(), {"-m", "sh", "-c", row.mount + " && " + load, "load"});
      program = "/usr/bin/unshare";
    } else {
      fs::remove_all(folder);
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const kvtest::ChildResult r = kvtest::RunProgram(program, args, ToolEnv(), dir_ / "load.txt");
    if (!root) fs::permissions(folder, fs::perms::owner_all);
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(row.said), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("The disk is full"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("damaged"), std::string::npos) << r.output;
  }
  std::ofstream(shipped + ".md5", std::ios::binary | std::ios::trunc) << list;
}

// An addon of the offline data without its list is said to have none, as an addon: it
// is no damaged package.
TEST_F(SilentRunTest, AnOfflineAddonWithoutItsListIsSaidToMissIt) {
  Catalogue(kCatalogue);
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData({"--addon", "Vintage Kit"});
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(fs::remove(offline + "/Vintage_Kit.rabbeckpack.md5"));
  server_.Stop();
  const kvtest::ChildResult load = kvtest::RunProgram(kvtool, {"offline-load", offline}, ToolEnv(), dir_ / "load.txt");
  EXPECT_EQ(load.exitCode, 1) << load.output;
  EXPECT_NE(load.output.find("These addons of the offline installation data have no MD5 list beside them (it is "
                             "missing) and were not loaded;"),
            std::string::npos)
      << load.output;
  EXPECT_NE(load.output.find("\n\nVintage_Kit.rabbeckpack"), std::string::npos) << load.output;
  EXPECT_EQ(load.output.find("damaged"), std::string::npos) << load.output;
  EXPECT_EQ(load.output.find("These packages"), std::string::npos) << load.output;
}

// `kvtool offline-load` with a folder named by bytes that are not UTF-8 wrote into a
// sibling named with U+FFFD and said it had loaded: it now stops before it writes.
TEST_F(SilentRunTest, KvtoolOfflineLoadRefusesAFolderNotNamedInUtf8) {
  Catalogue("plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
  const std::string kvtool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
  const std::string offline = CreateOfflineData();
  ASSERT_FALSE(HasFailure());
  server_.Stop();
  const std::string bad = "bad\xFF\xFE" "bytes";
  const std::string replaced = "bad\xEF\xBF\xBD\xEF\xBF\xBD" "bytes";
  for (const char* variable : {"HOME", "XDG_DATA_HOME"}) {
    SCOPED_TRACE(variable);
    const std::string base = dir_ / variable;
    fs::create_directories(base + "/" + bad);
    kvtest::EnvList env = ToolEnv();
    for (auto& entry : env)
      if (entry.first == variable) entry.second = base + "/" + bad;
    const kvtest::ChildResult r = kvtest::RunProgram(kvtool, {"offline-load", offline}, env, dir_ / "load.txt");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("is named by bytes that are not UTF-8 text"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(base + "/" + replaced)) << r.output;
    EXPECT_TRUE(fs::is_empty(base + "/" + bad)) << r.output;
  }
}

}  // namespace

namespace {

// A disk image file attached to loop devices and mounted at one folder; every mount and
// every loop device is let go however the test ends.
class LoopDisk {
 public:
  explicit LoopDisk(std::string at) : at_(std::move(at)) {}
  ~LoopDisk() {
    Unmount();
    for (const std::string& device : devices_) kvtest::RunProgram({"losetup", "-d", device});
  }
  // Attaches the image to a free loop device; "" when none.
  std::string Attach(const std::string& image, const std::string& scratch) {
    if (kvtest::RunProgram({"losetup", "-f", "--show", image}, scratch) != 0) return "";
    std::ifstream in(scratch);
    std::string device;
    in >> device;
    if (device.empty()) return "";
    devices_.push_back(device);
    return Show(device, image) ? device : "";
  }
  // Writes the image through the device (unmounted), so that a mount reads the image and
  // nothing else: the device's own cache may keep blocks of what it showed before, which a
  // write to the backing file beside it leaves.
  static bool Show(const std::string& device, const std::string& image) {
    ZUniqueFd from(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    ZUniqueFd to(::open(device.c_str(), O_WRONLY | O_EXCL | O_CLOEXEC));
    if (from.get() < 0 || to.get() < 0) return false;
    std::vector<char> block(1 << 20);
    for (;;) {
      const ssize_t n = ::read(from.get(), block.data(), block.size());
      if (n < 0) return false;
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to.get(), block.data() + done, size_t(n - done));
        if (w <= 0) return false;
        done += w;
      }
    }
    return ::fsync(to.get()) == 0;
  }
  bool Mount(const std::string& device) {
    Unmount();
    mounted_ = kvtest::RunProgram({"mount", device, at_}) == 0;
    if (mounted_) device_ = device;
    return mounted_;
  }
  // Unmounted, and let go by every mount namespace: one that another test made meanwhile
  // keeps the file system alive, writing into its image as it pleases, so that a copy of
  // the image would be torn and a mount of the device would take up that same file system.
  void Unmount() {
    if (mounted_) {
      kvtest::RunProgram({"umount", at_});
      for (int waited = 0; waited < 6000; ++waited) {
        ZUniqueFd held(::open(device_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
        if (held.get() >= 0 || errno != EBUSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    mounted_ = false;
  }
  void DetachAllBut(const std::string& kept) {
    for (auto it = devices_.begin(); it != devices_.end();)
      if (*it != kept) {
        kvtest::RunProgram({"losetup", "-d", *it});
        it = devices_.erase(it);
      } else {
        ++it;
      }
  }

 private:
  std::string at_;
  std::vector<std::string> devices_;
  std::string device_;  // the one mounted
  bool mounted_ = false;
};

// Copies a loop device's backing file while the device writes nothing, as a power cut
// sees the disk at one instant: the file system's timed commit may write at any moment,
// and a copy it lands in the middle of holds a disk no power cut could leave. Retried
// until the device's count of writes and its requests in flight stood still across it.
bool CopyAtOneInstant(const std::string& device, const std::string& image, const std::string& copy) {
  const std::string block = "/sys/block/" + fs::path(device).filename().string();
  const auto writes = [&] {
    std::ifstream stat(block + "/stat"), inflight(block + "/inflight");
    std::vector<unsigned long long> fields;
    for (unsigned long long v; stat >> v;) fields.push_back(v);
    unsigned long long reading = 0, writing = 0;
    inflight >> reading >> writing;
    // Writes done, sectors written, and whether any request is under way.
    return fields.size() > 6 ? std::array<unsigned long long, 3>{fields[4], fields[6], reading + writing}
                             : std::array<unsigned long long, 3>{~0ull, ~0ull, ~0ull};
  };
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const auto first = writes();
    if (first[2] == ~0ull) return false;
    if (first[2] == 0) {
      fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
      if (writes() == first) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

// A power cut at every sync, rename, link and unlink of an update and of an uninstall,
// with HOME on an ext4 disk: the disk as it stood comes back (checked), once under another
// device number and once under the same, and each time the next start leaves every
// package all old or all new, the records saying which, none of the program's temporaries,
// and the user's own files as they were.
TEST_F(SilentRunTest, APowerCutAtAnyStepLeavesTheOldStateOrTheNewOnADiskBackUnderAnyDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  for (const char* tool : {"mkfs.ext4", "e2fsck", "tune2fs", "losetup", "mount", "umount", "strace"})
    if (!kvtest::HaveProgram(tool)) GTEST_SKIP() << "no " << tool;
  const std::string home = dir_ / "disk";
  fs::create_directories(home);
  const std::string base = dir_ / "base.img", work = dir_ / "work.img", cut = dir_ / "cut.img";
  { std::ofstream(base) << ""; }
  fs::resize_file(base, uintmax_t(48) << 20);
  if (kvtest::RunProgram({"mkfs.ext4", "-q", "-F", base}) != 0) GTEST_SKIP() << "mkfs.ext4 failed";
  LoopDisk disk(home);
  const std::string scratch = dir_ / "loop.txt";
  const std::string first = disk.Attach(base, scratch);
  if (first.empty() || !disk.Mount(first)) GTEST_SKIP() << "no loop device to mount the image on";

  kvtest::EnvList env = kvtest::HomeEnv(home, suffix_);
  env.emplace_back("KIVERNO_WEB_ADDRESS", server_.BaseUrl());
  env.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
  AddAsanOptions(env, ":detect_leaks=0");
  const std::string out = dir_ / "out.txt";
  const auto run = [&](const std::vector<std::string>& args) { return kvtest::RunProgram(kProgram, args, env, out); };
  const std::string records = home + "/data/Vantrosk/Downloader/SettingsPackage.xml";
  {
    ZDataItem settings("Settings");
    settings.SetAttribute(ZHashedKey("VST64PluginsPath"), ZVariant(U(home + "/plugins/vst")));
    settings.SetAttribute(ZHashedKey("VST3CustomPath"), ZVariant(U(home + "/plugins/vst3")));
    settings.SetAttribute(ZHashedKey("CLAPCustomPath"), ZVariant(U(home + "/plugins/clap")));
    fs::create_directories(fs::path(records).parent_path());
    SaveXmlToFile(settings, U(records), false);
  }
  // The user's own files beside the plug-ins: a plug-in of theirs, notes, and names that
  // look like the program's own.
  const std::map<std::string, std::string> users = {
      {"plugins/vst/Mine.so", "the user's own plug-in"},
      {"plugins/vst/notes.txt", "the user's notes"},
      {"plugins/vst/Ostrix.so.mine.kvnkeep", "a look-alike of the user's"},
      {"plugins/vst3/Ostrix.vst3.kvnnew", "the user's VST3 build"},
  };
  Catalogue("plugin Ostrix\nbinaries 18.01.00\npresets Ostrix\ndata Ostrix 1.0.0\n");
  ASSERT_EQ(run({"/silent", "Ostrix"}).exitCode, 0) << "the first install failed";
  for (const auto& [rel, bytes] : users) {
    std::ofstream(home + "/" + rel, std::ios::binary) << bytes;
  }
  Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\npresets Ostrix\ndata Ostrix 1.0.0 1.1.0\n");
  disk.Unmount();
  disk.DetachAllBut("");

  const std::vector<std::string> roots = {"plugins", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix"};
  const char* const packages[] = {"BINEffects_binx64", "Data_Ostrix"};
  const auto record = [&](const char* package) {
    std::ifstream in(records, std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t item = settings.find("<item name=\"" + std::string(package) + "\"");
    if (item == std::string::npos) return std::string("(no record)");
    // What it says is installed; the served version beside it is the catalogue's.
    const std::string r = settings.substr(item, settings.find('>', item) - item);
    std::string said;
    for (const char* key : {" Installed=\"", " InstalledPackageVersion=\""}) {
      const size_t at = r.find(key);
      said += at == std::string::npos ? std::string("-") : r.substr(at, r.find('"', at + strlen(key)) + 1 - at);
    }
    return said;
  };
  // The package a file below the roots belongs to.
  const auto owner = [](const std::string& rel) {
    return rel.rfind("data/Vantrosk/Ostrix", 0) == 0 ? 1 : 0;
  };
  struct Operation {
    const char* name;
    std::vector<std::string> args;
  };
  const Operation operations[] = {
      {"update", {"/silent"}},
      {"uninstall", {"/silent", "/uninstall", "Ostrix"}},
  };
  const char kCalls[] = "fsync,fdatasync,syncfs,rename,renameat,renameat2,link,linkat,unlink,unlinkat";
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    // The state before and after a run that is not cut, and its calls.
    std::map<std::string, std::string> before, after;
    std::map<std::string, std::string> recordsBefore, recordsAfter;
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(disk.Mount(disk.Attach(work, scratch)));
    before = Tree(home, roots);
    for (const char* p : packages) recordsBefore[p] = record(p);
    std::vector<std::string> args = {"-f", "-qq", "-o", dir_ / "trace.txt", "-e", std::string("trace=") + kCalls,
                                     kProgram};
    args.insert(args.end(), op.args.begin(), op.args.end());
    kvtest::ChildResult whole = kvtest::RunProgram("/usr/bin/strace", args, env, out);
    if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << whole.output;
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    after = Tree(home, roots);
    for (const char* p : packages) recordsAfter[p] = record(p);
    ASSERT_NE(before, after) << "the operation changed nothing";
    // Each call of the run as (call name, its number among that thread's calls of that name).
    std::vector<std::pair<std::string, int>> points;
    for (const TracedCall& c : TracedCalls(dir_.Read("trace.txt"))) points.emplace_back(c.call, c.nth);
    disk.Unmount();
    disk.DetachAllBut("");
    ASSERT_FALSE(points.empty());
    // At most 30 points per operation (each recovered twice), spread over the run, the first and last
    // included.
    std::vector<size_t> chosen;
    const size_t wanted = std::min<size_t>(points.size(), 30);
    for (size_t i = 0; i < wanted; ++i)
      chosen.push_back(wanted == 1 ? 0 : i * (points.size() - 1) / (wanted - 1));
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());

    size_t cuts = 0;  // points where the run was stopped (the threads may order their calls otherwise)
    for (const size_t& at : chosen) {
      const auto& [call, nth] = points[at];
      SCOPED_TRACE("cut at " + call + " #" + std::to_string(nth) + " (call " + std::to_string(at + 1) + " of " +
                   std::to_string(points.size()) + ")");
      fs::copy_file(base, work, fs::copy_options::overwrite_existing);
      const std::string workDevice = disk.Attach(work, scratch);
      ASSERT_TRUE(disk.Mount(workDevice));
      struct stat ran;
      ASSERT_EQ(::stat(home.c_str(), &ran), 0);
      std::vector<std::string> cutArgs = {"-f", "-qq", "-o", dir_ / "cut-trace.txt", "-e", "trace=" + call, "-e",
                                          "inject=" + call + ":signal=KILL:when=" + std::to_string(nth), kProgram};
      cutArgs.insert(cutArgs.end(), op.args.begin(), op.args.end());
      const kvtest::ChildResult killed = kvtest::RunProgram("/usr/bin/strace", cutArgs, env, out);
      // The power cut: what the file system handed to the disk is in the backing file
      // (the loop device writes into it); what sits unsynced in the mounted file
      // system's own cache is not, and is lost, as it is when the power goes. Nothing
      // is flushed before the copy, and the loop device is not read (its cache holds
      // the file system's unwritten metadata).
      // A run that was not cut (its threads ordered their calls otherwise) has all it did on
      // the disk by its own syncs, unsynced file system cache or not.
      const bool finished = killed.output.find("All finished.") != std::string::npos;
      ASSERT_TRUE(CopyAtOneInstant(workDevice, work, cut)) << "the disk never stood still for a copy";
      const int checked = kvtest::RunProgram({"e2fsck", "-fy", cut});
      ASSERT_LE(checked, 2) << "e2fsck could not repair the disk: " << checked;
      cuts += !finished;

      // A start that recovers and goes no further (the server cannot be reached, so no
      // update finishes what recovery left), and what it leaves.
      const auto recover = [&] {
        kvtest::EnvList offline = env;
        for (auto& [key, value] : offline)
          if (key == "KIVERNO_WEB_ADDRESS") value = server_.Url("/fault/status=404");
        const kvtest::ChildResult next = kvtest::RunProgram(kProgram, {"/silent", "Ostrix"}, offline, out);
        const auto now = Tree(home, roots);
        // Every package all old or all new, and its record saying which.
        int state[2] = {-1, -1};
        std::set<std::string> names;
        for (const auto& m : {before, after, now})
          for (const auto& [rel, what] : m) names.insert(rel);
        for (const std::string& rel : names) {
          if (users.count(rel)) continue;
          const auto get = [&](const std::map<std::string, std::string>& m) {
            const auto it = m.find(rel);
            return it == m.end() ? std::string("(none)") : it->second;
          };
          const std::string b = get(before), a = get(after), n = get(now);
          if (b == a) {
            EXPECT_EQ(n, b) << rel << " changed though the operation leaves it";
            continue;
          }
          const int which = n == b ? 0 : n == a ? 1 : 2;
          EXPECT_NE(which, 2) << rel << " is neither the old file nor the new";
          int& s = state[owner(rel)];
          if (s == -1) s = which;
          EXPECT_EQ(s, which) << rel << " is of the other version than the rest of its package";
        }
        for (int p = 0; p < 2; ++p) {
          if (state[p] == -1) continue;
          EXPECT_EQ(record(packages[p]), state[p] == 0 ? recordsBefore[packages[p]] : recordsAfter[packages[p]])
              << packages[p] << " has its files " << (state[p] == 0 ? "old" : "new");
        }
        if (finished) EXPECT_EQ(now, after);
        // The user's files as they were; none of the program's temporaries.
        for (const auto& [rel, bytes] : users)
          EXPECT_EQ(now.count(rel) ? now.at(rel) : "(gone)", "F" + bytes) << rel;
        for (const auto& e : fs::recursive_directory_iterator(home)) {
          const std::string rel = fs::relative(e.path(), home).string();
          if (users.count(rel) || rel.rfind("lost+found", 0) == 0) continue;
          const std::string name = e.path().filename().string();
          EXPECT_TRUE(name.find(".kvnkeep") == std::string::npos && name.find(".kvnnew") == std::string::npos &&
                      name.find(".kvntxn") == std::string::npos)
              << rel << " is left";
        }
        if (testing::Test::HasFailure()) ADD_FAILURE() << "stopping at the first failing point: " << next.output;
      };
      {
        SCOPED_TRACE("back under the same device number");
        // The cut disk written over the run's own image through its loop device, which
        // stays attached (so no other can take it): the same device number.
        disk.Unmount();
        ASSERT_TRUE(LoopDisk::Show(workDevice, cut)) << "the device stays taken: " << std::strerror(errno);
        ASSERT_TRUE(disk.Mount(workDevice));
        struct stat back;
        ASSERT_EQ(::stat(home.c_str(), &back), 0);
        ASSERT_EQ(back.st_dev, ran.st_dev) << "the disk came back under another device number";
        recover();
        if (testing::Test::HasFailure()) return;
        disk.Unmount();
      }
      {
        // Every other point the disk comes back with a new UUID too, as a cloned image
        // does: ext4's file system id changes with it.
        const bool newUuid = (&at - chosen.data()) % 2 == 1;
        SCOPED_TRACE(newUuid ? "back under another device number, with a new UUID" : "back under another device number");
        if (newUuid) {
          std::ifstream said;
          const int changed = kvtest::RunProgram({"sh", "-c", "exec tune2fs -f -U random \"$0\" 2>&1", cut}, scratch);
          said.open(scratch);
          ASSERT_EQ(changed, 0) << std::string(std::istreambuf_iterator<char>(said), {});
        }
        // Attached while the run's device is still taken: another device number.
        const std::string cutDevice = disk.Attach(cut, scratch);
        ASSERT_FALSE(cutDevice.empty());
        disk.DetachAllBut(cutDevice);
        ASSERT_TRUE(disk.Mount(cutDevice));
        struct stat back;
        ASSERT_EQ(::stat(home.c_str(), &back), 0);
        ASSERT_NE(back.st_dev, ran.st_dev) << "the disk came back under the same device number";
        recover();
        if (testing::Test::HasFailure()) return;
        disk.Unmount();
        disk.DetachAllBut("");
      }
    }
    EXPECT_GE(cuts * 2, chosen.size()) << "most runs were not stopped";
  }
}

// Each sync of an update of two packages committed together, and of a fresh install of
// several, fails in its turn (EIO, as a failing disk answers): the run ends 1 with the
// disk's words on the console and in the log, the records say what the files are, and
// the next start and the run again reach the new version with nothing of the program's
// left beside the user's own file. So it ends where the sync of the take-back's own
// renames fails as well, and its journal stays for the next start.
TEST_F(SilentRunTest, EverySyncThatFailsEndsTheRunSaidAndTheNextStartFinishes) {
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  const std::vector<std::string> roots = {"plugins", "data/Vantrosk/AAX", "data/Vantrosk/Ostrix",
                                          "data/Vantrosk/Pelcaster", "machine/Vantrosk/LIB/KivernoData/Uninstall"};
  // Each package and a file that tells its version.
  const std::map<std::string, std::string> packages = {{"BINEffects_binx64", "plugins/vst/Ostrix.so"},
                                                       {"Data_Ostrix", "data/Vantrosk/Ostrix/Version.txt"},
                                                       {"Data_Pelcaster", "data/Vantrosk/Pelcaster/Version.txt"}};
  // The version a package's record says is installed.
  const auto installed = [&](const std::string& package) {
    const std::string record = PackageRecord(package);
    if (record.find(" Installed=\"1\"") == std::string::npos) return std::string("not installed");
    const size_t at = record.find(" InstalledPackageVersion=\"");
    return at == std::string::npos ? std::string("?") : record.substr(at, record.find('"', at + 26) - at);
  };
  struct Row {
    const char* name;
    std::string before;  // the catalogue the run starts from ("" for a fresh install)
    std::string after;
    std::vector<std::string> first, args;  // the arguments of the first run and of the run
  } rows[] = {
      {"an update", "plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n",
       "plugin Ostrix\nbinaries 18.01.00 18.02.00\ndata Ostrix 1.0.0 1.1.0\n", {"/silent", "Ostrix"}, {"/silent"}},
      {"a batched install", "",
       "plugin Ostrix\nplugin Pelcaster\nbinaries 18.01.00\ndata Ostrix 1.0.0\ndata Pelcaster 1.0.0\n", {},
       {"/silent", "Ostrix", "Pelcaster"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto fresh = [&] {
      ClearRunFolders();
      fs::remove_all(dir_ / "data/Vantrosk/Pelcaster");
      dir_.Write("plugins/vst/Mine.so", "the user's own plug-in");
      if (!row.before.empty()) {
        Catalogue(row.before);
        ASSERT_EQ(Run(row.first).exitCode, 0) << Log();
      }
      Catalogue(row.after);
    };
    kvtest::EnvList env = RunEnv();
    AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
    env.emplace_back("LD_PRELOAD", shim);
    ASSERT_NO_FATAL_FAILURE(fresh());
    const auto old = Tree(dir_.str(), roots);
    std::map<std::string, std::string> oldRecords, newRecords;
    for (const auto& [p, file] : packages) oldRecords[p] = installed(p);
    // The calls a run makes, counted by the shim as it will count them to fail one.
    kvtest::EnvList counting = env;
    counting.emplace_back("KV_SYNC_FAULT", "nth:0");
    counting.emplace_back("KV_SYNC_LOG", dir_ / "syncs.txt");
    fs::remove(dir_ / "syncs.txt");
    ASSERT_EQ(kvtest::RunProgram(kProgram, row.args, counting, dir_ / "out.txt").exitCode, 0) << Log();
    const auto updated = Tree(dir_.str(), roots);
    for (const auto& [p, file] : packages) newRecords[p] = installed(p);
    ASSERT_NE(old, updated);
    std::vector<std::string> syncs;
    {
      std::istringstream in(dir_.Read("syncs.txt"));
      for (std::string line; std::getline(in, line);)
        if (line.rfind("journal-write", 0) != 0) syncs.push_back(line);
    }
    ASSERT_FALSE(syncs.empty());
    // Each sync fails alone, then with the one after it: where the run took its renames
    // back, that is the sync of the take-back's own, and the journal must stay for them.
    for (size_t n = 1; n <= syncs.size(); ++n) {
      bool tookBack = false;
      for (const bool twice : {false, true}) {
        SCOPED_TRACE("sync #" + std::to_string(n) + ": " + syncs[n - 1] + (twice ? " and the one after it" : ""));
        ASSERT_NO_FATAL_FAILURE(fresh());
        kvtest::EnvList faulty = env;
        faulty.emplace_back("KV_SYNC_FAULT",
                            "nth:" + std::to_string(n) + (twice ? "," + std::to_string(n + 1) : std::string()));
        const kvtest::ChildResult r = kvtest::RunProgram(kProgram, row.args, faulty, dir_ / "out.txt");
        EXPECT_EQ(r.exitCode, 1) << r.output << Log();
        EXPECT_NE(r.output.find("Input/output error"), std::string::npos) << r.output;
        EXPECT_TRUE(Logged("Input/output error")) << Log();
        if (!twice) tookBack = Logged("its files were put back as they were");
        if (twice && tookBack) {
          EXPECT_NE(r.output.find("on the disk. Input/output error This is tried again at the next start."),
                    std::string::npos)
              << r.output;
          bool journal = false;
          for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk/Downloader"))
            journal = journal || e.path().extension() == ".kvntxn";
          EXPECT_TRUE(journal) << "the take-back's changes are not on the disk, and no journal names them";
        }
        // Whole: each package's files are the version its record names.
        const auto after = Tree(dir_.str(), roots);
        EXPECT_EQ(dir_.Read("plugins/vst/Mine.so"), "the user's own plug-in");
        for (const auto& [p, file] : packages) {
          const auto& expected = installed(p) == newRecords[p] ? updated : old;
          EXPECT_EQ(after.count(file), expected.count(file)) << p << " is " << installed(p);
          if (after.count(file) && expected.count(file)) EXPECT_TRUE(after.at(file) == expected.at(file)) << p;
        }
        // The next start finishes what the journal names, and the run again installs.
        const kvtest::ChildResult next = Run(row.args);
        EXPECT_EQ(next.exitCode, 0) << next.output << Log();
        const auto finished = Tree(dir_.str(), roots);
        EXPECT_TRUE(finished == updated);
        for (const auto& [rel, what] : updated)
          EXPECT_TRUE(finished.count(rel) && finished.at(rel) == what) << rel;
        for (const auto& [rel, what] : finished) EXPECT_EQ(updated.count(rel), 1u) << rel << " is left";
        for (const auto& [p, file] : packages) EXPECT_EQ(installed(p), newRecords[p]) << p;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "data/Vantrosk/Downloader"))
          EXPECT_FALSE(e.path().filename().string().find(".kvn") != std::string::npos ||
                       ZFile::IsOwnTemporaryName(e.path().filename().string()))
              << e.path();
      }
    }
  }
}

// A line of the journal written in part, at each line of an update: where the disk
// filled, the journal is cut back to its last whole line, the run ends 1 with the
// system's words and each package is the version its record says; where the run died
// after the part, the next start reads the journal up to it and puts the kept files
// back. Either way the next start and the run again reach the new version, with the
// user's file as it was and nothing of the program's left.
TEST_F(SilentRunTest, AJournalLineWrittenInPartIsCutBackOrReadUpToIt) {
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  const std::string records = "data/Vantrosk/Downloader";
  const auto installed = [&](const std::string& package) {
    const std::string record = PackageRecord(package);
    if (record.find(" Installed=\"1\"") == std::string::npos) return std::string("not installed");
    const size_t at = record.find(" InstalledPackageVersion=\"");
    return at == std::string::npos ? std::string("?") : record.substr(at, record.find('"', at + 26) - at);
  };
  const std::map<std::string, std::string> packages = {{"BINEffects_binx64", "plugins/vst/Ostrix.so"},
                                                       {"Data_Ostrix", "data/Vantrosk/Ostrix/Version.txt"}};
  const auto fresh = [&] {
    ClearRunFolders();
    dir_.Write("plugins/vst/Mine.so", "the user's own plug-in");
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    Catalogue("plugin Ostrix\nbinaries 18.01.00 18.02.00\ndata Ostrix 1.0.0 1.1.0\n");
  };
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
  env.emplace_back("LD_PRELOAD", shim);
  env.emplace_back("KV_SYNC_FAULT", "off");
  ASSERT_NO_FATAL_FAILURE(fresh());
  const auto old = Tree(dir_.str(), kInstallRoots);
  std::map<std::string, std::string> oldRecords, newRecords;
  for (const auto& [p, file] : packages) oldRecords[p] = installed(p);
  kvtest::EnvList counting = env;
  counting.emplace_back("KV_SYNC_LOG", dir_ / "writes.txt");
  fs::remove(dir_ / "writes.txt");
  ASSERT_EQ(kvtest::RunProgram(kProgram, {"/silent"}, counting, dir_ / "out.txt").exitCode, 0) << Log();
  const auto updated = Tree(dir_.str(), kInstallRoots);
  for (const auto& [p, file] : packages) newRecords[p] = installed(p);
  ASSERT_NE(old, updated);
  int lines = 0;
  {
    std::istringstream in(dir_.Read("writes.txt"));
    for (std::string line; std::getline(in, line);) lines += line.rfind("journal-write", 0) == 0;
  }
  ASSERT_GT(lines, 2);
  // The journals the run leaves, each whole line by whole line, or with its last cut.
  const auto journals = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_ / records))
      if (e.path().extension() == ".kvntxn") found.push_back(dir_.Read(fs::relative(e.path(), dir_.str())));
    return found;
  };
  for (const bool killed : {false, true}) {
    for (int n = 1; n <= lines; ++n) {
      SCOPED_TRACE(std::string(killed ? "killed" : "the disk filled") + " in journal line #" + std::to_string(n));
      ASSERT_NO_FATAL_FAILURE(fresh());
      kvtest::EnvList torn = env;
      torn.emplace_back("KV_JOURNAL_TEAR", std::to_string(n) + (killed ? ":kill" : ""));
      const kvtest::ChildResult r = kvtest::RunProgram(kProgram, {"/silent"}, torn, dir_ / "out.txt");
      if (killed) {
        ASSERT_NE(r.exitCode, 0) << r.output;

        bool part = false;
        for (const std::string& j : journals()) part = part || j.back() != '\n';
        EXPECT_TRUE(part) << "no journal ends in the line's part";
      } else {
        EXPECT_EQ(r.exitCode, 1) << r.output << Log();
        EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
        for (const std::string& j : journals()) EXPECT_EQ(j.back(), '\n') << j;
        const auto after = Tree(dir_.str(), kInstallRoots);
        for (const auto& [p, file] : packages) {
          const auto& expected = installed(p) == newRecords[p] ? updated : old;
          EXPECT_TRUE(after.count(file) && expected.count(file) && after.at(file) == expected.at(file))
              << p << " is " << installed(p);
        }
      }
      EXPECT_EQ(dir_.Read("plugins/vst/Mine.so"), "the user's own plug-in");
      const kvtest::ChildResult next = Run({"/silent"});
      EXPECT_EQ(next.exitCode, 0) << next.output << Log();
      EXPECT_FALSE(Logged("cannot be trusted")) << Log();
      const auto finished = Tree(dir_.str(), kInstallRoots);
      for (const auto& [rel, what] : updated)
        EXPECT_TRUE(finished.count(rel) && finished.at(rel) == what) << rel;
      for (const auto& [rel, what] : finished) EXPECT_EQ(updated.count(rel), 1u) << rel << " is left";
      for (const auto& [p, file] : packages) EXPECT_EQ(installed(p), newRecords[p]) << p;
      for (const auto& e : fs::recursive_directory_iterator(dir_ / records))
        EXPECT_FALSE(e.path().filename().string().find(".kvn") != std::string::npos ||
                     ZFile::IsOwnTemporaryName(e.path().filename().string()))
            << e.path();
    }
  }
}

// The start's sweep reaches the program's temporaries at every depth of the maker's folder
// and across many sibling folders (the threads share them out); the user's entries at
// names like them, a folder at a temporary's name and what a link leads to stay as they
// were, and the rest of the tree is untouched.
TEST_F(SilentRunTest, TheStartsSweepReachesEveryDepthAndNothingElse) {
  Catalogue(kCatalogue);
  const std::string top = "data/Vantrosk/Spread";
  std::vector<std::string> temporaries;
  auto leave = [&](const std::string& path) {
    dir_.Write(path, "left by a killed run");
    temporaries.push_back(path);
  };
  for (int i = 0; i < 40; ++i) {
    const std::string bundle = top + "/p" + std::to_string(i) + "/Contents";
    leave(bundle + "/" + ZFile::TemporaryName("x.bin", 1 + i % 3));
    dir_.Write(bundle + "/x.bin", "the package's");
  }
  std::string deep = top + "/p0";
  for (int d = 0; d < 10; ++d) {
    deep += "/d" + std::to_string(d);
    leave(deep + "/" + ZFile::TemporaryName("y.xml", 2));
  }
  leave(top + "/" + ZFile::TemporaryName("top.xml", 1));
  dir_.Write(top + "/notes.~tmp", "the user's");
  dir_.Write(top + "/x.kvnnew", "the user's");
  dir_.Write(top + "/" + ZFile::TemporaryName("w.xml", 1) + "/mine.txt", "the user's folder");
  dir_.Write("outside/" + ZFile::TemporaryName("z.xml", 1), "the user's, elsewhere");
  fs::create_directory_symlink(dir_ / "outside", dir_ / (top + "/p1/link"));
  const std::vector<std::string> roots{top, "outside"};
  std::map<std::string, std::string> expected = Tree(dir_.str(), roots);
  for (const std::string& t : temporaries) ASSERT_EQ(expected.erase(t), 1u) << t;

  const kvtest::ChildResult r = Run({"/silent", "Ostrix"});
  EXPECT_EQ(r.exitCode, 0) << r.output << Log();
  EXPECT_EQ(Tree(dir_.str(), roots), expected);
  for (const std::string& t : temporaries)
    EXPECT_TRUE(Logged("Removed the temporary file of an earlier run: " + (dir_ / t))) << t;
}

// A run killed while an addon's files are renamed into place leaves a temporary in the
// addon's folder; folders and FIFOs of the user's stand at every temporary name of the
// records' and the presets' saves. The next start removes the program's temporary, the
// run finds other names for its saves and installs, and the user's entries stay.
TEST_F(SilentRunTest, AnAddonsLeftoverIsSweptAndNothingAtASavesNamesStopsARun) {
  Catalogue(kCatalogue);
  const std::string kit = "Rabbeck/Vintage Kit";
  const auto queue = [&] {
    ClearRunFolders();
    fs::remove_all(dir_ / "Rabbeck");
    fs::remove_all(dir_ / "fetched");
    dir_.Write("data/Vantrosk/Downloader/Settings.xml",
               "<Settings><item name=\"Vintage Kit\" Download=\"1\"/></Settings>");
    PackageSettings("DownloadPath", dir_ / "fetched");
  };
  kvtest::EnvList env = RunEnv();
  AddAsanOptions(env, ":detect_leaks=0:verify_asan_link_order=0");
  // Killed as the pack's first sample is renamed into place.
  queue();
  kvtest::EnvList killing = env;
  killing.emplace_back("LD_PRELOAD", std::string(KV_BINARY_DIR) + "/tests/libkv_sync_fault_shim.so");
  killing.emplace_back("KV_SYNC_FAULT", "off");
  killing.emplace_back("KV_KILL_RENAMING", "Kick.wav");
  const kvtest::ChildResult killed = kvtest::RunProgram(kProgram, {"/silent"}, killing, dir_ / "out.txt");
  ASSERT_EQ(killed.output.find("All finished."), std::string::npos) << killed.output;
  ASSERT_TRUE(fs::exists(dir_ / (kit + "/" + ZFile::TemporaryName("Kick.wav", 1)))) << Log();
  dir_.Write(kit + "/Kick.wav.kvnnew", "the user's take");

  // The user's folders and FIFOs at every name of the saves' temporaries.
  std::vector<std::string> planted;
  for (const std::string folder : {std::string("data/Vantrosk/Downloader"), std::string("plugins/vst")})
    for (const char* leaf : {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml", "Ostrix.presets"})
      for (int n = 1; n <= ZFile::kTemporaryNames; ++n) {
        const std::string name = folder + "/" + ZFile::TemporaryName(leaf, n);
        if (n % 4 == 0) {
          fs::create_directories(dir_ / folder);
          ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0);
        } else {
          dir_.Write(name + "/mine.txt", "the user's");
        }
        planted.push_back(name);
      }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the start after the kill" : "the start after that");
    const kvtest::ChildResult r = Run({"/silent", "Ostrix"});
    EXPECT_EQ(r.exitCode, 0) << r.output << Log();
    EXPECT_TRUE(fs::exists(dir_ / (kit + "/Kick.wav"))) << Log();
    EXPECT_EQ(dir_.Read(kit + "/Kick.wav.kvnnew"), "the user's take");
    EXPECT_TRUE(fs::exists(vst_ + "/Ostrix.so"));
    EXPECT_NE(PackageRecord("BINEffects_binx64").find(" Installed=\"1\""), std::string::npos);
    for (const std::string& name : planted) {
      struct stat st;
      ASSERT_EQ(::lstat((dir_ / name).c_str(), &st), 0) << name;
      if (S_ISDIR(st.st_mode))
        EXPECT_EQ(dir_.Read(name + "/mine.txt"), "the user's") << name;
      else
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
    }
    // Nothing of the program's is left: no plain file under a temporary's name.
    for (auto e = fs::recursive_directory_iterator(dir_.path()); e != fs::recursive_directory_iterator(); ++e)
      EXPECT_FALSE(e->is_regular_file() && ZFile::IsOwnTemporaryName(e->path().filename().string())) << e->path();
  }
}

namespace {

// An update killed at the rename that puts a data file in place, after which the user
// put a file of their own there: the next start says once that neither version is there
// and ends 1, the user's file stays, and the records call the package installed in no
// version; the update run after it says nothing more of it, brings the new version whole
// and ends 0. The old file the update kept goes where it was the package's own as its
// installation put it; one the user had changed stays, said once in the log.
TEST_F(SilentRunTest, AUsersFileOverAKilledUpdatesPlaceMarksThePackageForARepair) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace (setup.sh installs it)";
  const std::string folder = dir_ / "data/Vantrosk/Ostrix";
  for (const bool changedByUser : {false, true}) {
    SCOPED_TRACE(changedByUser ? "the old file changed by the user" : "the old file as its installation put it");
    ClearRunFolders();
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0\n");
    ASSERT_EQ(Run({"/silent", "Ostrix"}).exitCode, 0) << Log();
    if (changedByUser) std::ofstream(folder + "/Version.txt", std::ios::app) << "the user's line\n";
    Catalogue("plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0.0 1.1.0\n");
    kvtest::EnvList env = RunEnv();
    AddAsanOptions(env, ":detect_leaks=0");
    const kvtest::ChildResult killed = kvtest::RunProgram(
        strace,
        {"-f", "-qq", "-o", dir_ / "trace.txt", "-P", folder, "-e", "trace=renameat,renameat2", "-e",
         "inject=renameat,renameat2:signal=KILL", kProgram, "/silent"},
        env, dir_ / "out.txt");
    if (!fs::exists(dir_ / "trace.txt")) GTEST_SKIP() << "strace cannot trace here: " << killed.output;
    ASSERT_NE(killed.exitCode, 0) << "not killed: " << killed.output;
    std::string kept;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".kvnkeep" && e.path().filename().string().rfind("Version.txt.", 0) == 0)
        kept = e.path();
    ASSERT_FALSE(kept.empty()) << "the kill left no kept file";
    const std::string old = dir_.Read(fs::relative(kept, dir_.str()));
    fs::remove(folder + "/Version.txt");
    dir_.Write("data/Vantrosk/Ostrix/Version.txt", "the user's own notes");

    // A start that recovers and goes no further: the server cannot be reached, and it is
    // asked for no plug-in.
    kvtest::EnvList offline = env;
    for (auto& [key, value] : offline)
      if (key == "KIVERNO_WEB_ADDRESS") value = server_.Url("/fault/status=404");
    const kvtest::ChildResult next =
        kvtest::RunProgram(kProgram, {"/silent", "/uninstall", "NoSuchPlugin"}, offline, dir_ / "out.txt");
    EXPECT_EQ(next.exitCode, 1) << next.output;
    const std::string said = "\"" + folder + "/Version.txt\" is neither";
    EXPECT_NE(next.output.find(said), std::string::npos) << next.output;
    EXPECT_EQ(next.output.find(said), next.output.rfind(said)) << next.output;
    EXPECT_NE(next.output.find("The records of Data_Ostrix now say it needs a repair."), std::string::npos)
        << next.output;
    EXPECT_EQ(dir_.Read("data/Vantrosk/Ostrix/Version.txt"), "the user's own notes");
    const std::string keptSaid = "\"" + kept + (changedByUser ? "\" is left as it is" : "\" was the package's own");
    EXPECT_NE(Log().find(keptSaid), std::string::npos) << Log();
    EXPECT_EQ(Log().find(keptSaid), Log().rfind(keptSaid)) << Log();
    if (changedByUser)
      EXPECT_EQ(dir_.Read(fs::relative(kept, dir_.str())), old);
    else
      EXPECT_FALSE(fs::exists(kept));
    const std::string record = PackageRecord("Data_Ostrix");
    EXPECT_NE(record.find(" Installed=\"1\""), std::string::npos) << record;
    EXPECT_NE(record.find(" InstalledPackageVersion=\"\""), std::string::npos) << record;
    for (const auto& e : fs::directory_iterator(dir_ / "data/Vantrosk/Downloader"))
      EXPECT_NE(e.path().extension(), ".kvntxn") << e.path();

    const kvtest::ChildResult update = Run({"/silent"});
    EXPECT_EQ(update.exitCode, 0) << update.output << Log();
    EXPECT_EQ(update.output.find("is neither"), std::string::npos) << update.output;
    EXPECT_EQ(dir_.Read("data/Vantrosk/Ostrix/Version.txt"), "1.1.0\n");
    EXPECT_NE(PackageRecord("Data_Ostrix").find(" InstalledPackageVersion=\"1.1.0\""), std::string::npos)
        << PackageRecord("Data_Ostrix");
    EXPECT_EQ(Log().find(keptSaid), Log().rfind(keptSaid)) << Log();
    // Nothing of the program's is left; the old file the user had changed stays under the
    // name it was said by.
    for (const auto& e : fs::recursive_directory_iterator(dir_.str())) {
      const std::string name = e.path().filename().string();
      if (changedByUser && e.path() == kept) continue;
      EXPECT_TRUE(name.find(".kvn") == std::string::npos && name.find(".~tmp") == std::string::npos) << e.path();
    }
  }
}

}  // namespace

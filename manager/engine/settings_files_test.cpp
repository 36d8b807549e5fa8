// The settings and state files of a user as a silent run of the real program finds
// them after a crash, a bad copy or a hostile hand: links to devices, FIFOs, damaged
// bytes, a folder in a file's place, and folders named in bytes that are not UTF-8.
// Against the HTTPS test server serving a catalogue made by `kvtool catalogue`.
//
// As root the default plug-in folders are the system's: each run then has a mount
// namespace of its own with empty folders over /usr/local/lib and /opt, so that even
// a program that went wrong writes nothing outside the test's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kCatalogue[] = "plugin Ostrix\nbinaries 18.01.00\n";

class SettingsFilesTest : public ::testing::Test {
 protected:
  SettingsFilesTest() : server_(dir_ / "server") {
    static std::atomic<int> counter{0};
    suffix_ = ".settings." + std::to_string(getpid()) + "." + std::to_string(counter++);
  }

  void SetUp() override {
    if (geteuid() == 0 && kvtest::RunProgram({"unshare", "-m", "true"}) != 0)
      GTEST_SKIP() << "as root the default plug-in folders are the system's, and no mount namespace keeps them apart";
    dir_.Write("catalogue.txt", kCatalogue);
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", dir_ / "catalogue.txt",
                                  dir_ / "server", "--server", server_.BaseUrl()}),
              0);
  }

  // A user below the test's folder whose package settings name plug-in folders there.
  std::string NewHome(const std::string& name) {
    const std::string home = dir_ / name;
    const std::string settings = home + "/data/Vantrosk/Downloader";
    fs::create_directories(settings);
    WriteFile(settings + "/SettingsPackage.xml", PackageSettings(home));
    return home;
  }

  static std::string PackageSettings(const std::string& home) {
    return "<KivernoPackagesSettings VST64PluginsPath=\"" + home + "/plugins/vst\" VST3CustomPath=\"" + home +
           "/plugins/vst3\" CLAPCustomPath=\"" + home + "/plugins/clap\"/>";
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  static std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
      std::fclose(f);
    }
    return bytes;
  }

  // `kiverno_testable /silent Ostrix` for the user, killed should it never end.
  // `web` names another server (one that is down: an offline run).
  kvtest::ChildResult Run(const std::string& home, kvtest::EnvList env = {}, const std::string& web = "") {
    if (env.empty()) env = kvtest::HomeEnv(home, suffix_);
    env.emplace_back("KIVERNO_WEB_ADDRESS", web.empty() ? server_.BaseUrl() : web);
    env.emplace_back("KIVERNO_CA_BUNDLE", server_.CaFile());
    std::vector<std::string> args{"-s", "KILL", "120", std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable",
                                  "/silent", "Ostrix"};
    std::string program = "/usr/bin/timeout";
    if (geteuid() == 0) {
      args.insert(args.begin(), {"-m", "sh", "-c",
                                 "mount -t tmpfs none /usr/local/lib && mount -t tmpfs none /opt && exec \"$0\" \"$@\"",
                                 program});
      program = "/usr/bin/unshare";
    }
    return kvtest::RunProgram(program, args, env, dir_ / "out.txt");
  }

  // Every entry below the test's folder but the server's and the run's console, with
  // its kind and size.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(dir_.str()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), dir_.str()).string();
      if (rel.rfind("server", 0) == 0 || rel == "out.txt") continue;
      const fs::file_status st = it->symlink_status();
      tree[rel] = std::to_string(int(st.type())) +
                  (fs::is_regular_file(st) ? " " + std::to_string(fs::file_size(it->path())) : std::string());
    }
    return tree;
  }

  kvtest::TempDir dir_;
  kvtest::HttpsServer server_;
  std::string suffix_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A settings or state file that is a link to /dev/zero or a FIFO was read without end
// (or waited on for ever): it is no file, and is kept aside as a damaged one.
TEST_F(SettingsFilesTest, AStateFileThatIsNoRegularFileIsKeptAsideNotReadWithoutEnd) {
  int n = 0;
  for (const char* file : {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml"}) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(file) + (fifo ? ", a FIFO" : ", a link to /dev/zero"));
      const std::string home = NewHome("home" + std::to_string(n++));
      const std::string path = home + "/data/Vantrosk/Downloader/" + file;
      fs::remove(path);
      if (fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      else
        fs::create_symlink("/dev/zero", path);
      const kvtest::ChildResult r = Run(home);
      EXPECT_TRUE(Has(r.output, "The settings file " + path + " is damaged (\"" + path + "\" is not a file.); it was kept as " +
                                    path + ".corrupt."))
          << r.output;
      struct stat kept {};
      ASSERT_EQ(::lstat((path + ".corrupt").c_str(), &kept), 0);
      EXPECT_TRUE(fifo ? S_ISFIFO(kept.st_mode) : S_ISLNK(kept.st_mode));
      const bool packageSettings = std::string(file) == "SettingsPackage.xml";
      EXPECT_EQ(r.exitCode, packageSettings ? 1 : 0) << r.output;
      EXPECT_EQ(fs::exists(home + "/plugins/vst/Ostrix.so"), !packageSettings) << r.output;
    }
  }
}

// A damaged settings file is kept beside it byte for byte, and the console says what
// was reset. The package settings name the plug-in folders: with them lost the run
// installs nothing rather than go to folders the user never chose, and says so.
// Invalid UTF-8 and NULs are no damage: such a file is read.
TEST_F(SettingsFilesTest, ADamagedSettingsFileIsKeptAndWhatWasResetIsTold) {
  struct Damage {
    const char* name;
    std::string bytes;  // empty with folder
    bool folder;
  };
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("<Settings WebAddress=\"x\"/>")) utf16 += std::string(1, c) + '\0';
  std::string random;
  for (uint32_t i = 0, x = 12345; i < 3000; ++i) random += char((x = x * 1103515245u + 12345u) >> 24);
  const Damage damages[] = {
      {"UTF-16 with a BOM", utf16, false},
      {"random bytes", random, false},
      {"0 bytes", "", false},
      {"a folder", "", true},
  };
  int n = 0;
  for (const char* file : {"Settings.xml", "SettingsPackage.xml"}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(file) + ", " + damage.name);
      const std::string home = NewHome("home" + std::to_string(n++));
      const std::string folder = home + "/data/Vantrosk/Downloader/";
      const std::string path = folder + file;
      if (damage.folder) {
        fs::remove(path);
        fs::create_directories(path + "/inside");
      } else {
        WriteFile(path, damage.bytes);
      }
      const kvtest::ChildResult r = Run(home);
      EXPECT_TRUE(Has(r.output, "The settings file " + path + " is damaged (")) << r.output;
      EXPECT_TRUE(Has(r.output, "it was kept as " + path + ".corrupt.")) << r.output;
      if (damage.folder)
        EXPECT_TRUE(fs::is_directory(path + ".corrupt/inside"));
      else
        EXPECT_EQ(ReadFile(path + ".corrupt"), damage.bytes);
      EXPECT_TRUE(Has(ReadFile(folder + "log.txt"), "The settings file " + path + " is damaged ("));
      if (std::string(file) == "Settings.xml") {
        EXPECT_TRUE(Has(r.output, "The addons' records and the server settings were reset to the defaults.")) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(fs::exists(home + "/plugins/vst3/Ostrix.vst3")) << r.output;
      } else {
        EXPECT_TRUE(Has(r.output, "The packages' records and the folders were reset to the defaults.\n"
                                  "Plug-ins would now go to the default folders: VST2 ")) << r.output;
        EXPECT_TRUE(Has(r.output, "\nNothing was done, so that no plug-in goes to a folder that was not chosen."))
            << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_FALSE(fs::exists(home + "/plugins")) << r.output;
        EXPECT_FALSE(fs::exists(home + "/.vst")) << r.output;
      }
    }
  }

  // Invalid UTF-8 in a value and NULs between the items: read, the folders kept.
  const std::string home = NewHome("readable");
  const std::string path = home + "/data/Vantrosk/Downloader/SettingsPackage.xml";
  std::string odd = PackageSettings(home);
  odd.replace(odd.size() - 2, 2,
              std::string(" Note=\"a\xFF\xFE" "b\"><item name=\"x\"/>") + std::string(2, '\0') +
                  "</KivernoPackagesSettings>");
  WriteFile(path, odd);
  const kvtest::ChildResult r = Run(home);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "damaged")) << r.output;
  EXPECT_FALSE(fs::exists(path + ".corrupt"));
  EXPECT_TRUE(fs::exists(home + "/plugins/vst/Ostrix.so")) << r.output;
}

// A folder named by bytes that are not UTF-8 became another folder named with U+FFFD:
// the data went there, the settings were never read and the plug-ins went to the
// default folders. The run now stops with 1 before it writes anything, and says which
// variable names the folder. (The sibling a wrong run would use holds settings that
// keep even such a run inside the test's folder.)
TEST_F(SettingsFilesTest, AFolderNotNamedInUtf8StopsTheRunBeforeItWritesAnything) {
  const std::string bad = "bad\xFF\xFE" "bytes";
  const std::string replaced = "bad\xEF\xBF\xBD\xEF\xBF\xBD" "bytes";
  for (const char* variable : {"HOME", "XDG_DATA_HOME", "TMPDIR"}) {
    SCOPED_TRACE(variable);
    const std::string base = dir_ / variable;
    const std::string good = base + "/good";
    kvtest::EnvList env = kvtest::HomeEnv(good, suffix_);
    const std::string odd = base + "/" + bad;
    const std::string sibling = base + "/" + replaced;
    const std::string name = variable;
    // HOME: every folder below it, as a HOME of its own has them.
    for (kvtest::EnvList::value_type& entry : env) {
      if (name == "HOME" && entry.second.rfind(good, 0) == 0)
        entry.second = odd + entry.second.substr(good.size());
      else if (entry.first == name)
        entry.second = odd;
    }
    for (const std::string& home : {odd, sibling, good}) {
      for (const char* data : {"/data/Vantrosk/Downloader", "/Vantrosk/Downloader"}) {
        fs::create_directories(home + data);
        WriteFile(home + data + "/SettingsPackage.xml", PackageSettings(home));
      }
    }
    const std::map<std::string, std::string> before = Tree();
    const kvtest::ChildResult r = Run(good, env);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "The folder \"" + sibling)) << r.output;
    EXPECT_TRUE(Has(r.output, "(from " + name + ") is named by bytes that are not UTF-8 text")) << r.output;
    EXPECT_EQ(Tree(), before) << r.output;
  }
}

// The cache folder holds only the window's font caches, and the configuration folder
// only tells where user-dirs.dirs is: named by bytes that are not UTF-8 they stop no
// silent run, which installs and makes nothing there or under the name it would become.
TEST_F(SettingsFilesTest, ACacheOrConfigurationFolderNotNamedInUtf8StopsNoSilentRun) {
  for (const char* variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    SCOPED_TRACE(variable);
    const std::string home = NewHome(std::string("odd") + variable);
    kvtest::EnvList env = kvtest::HomeEnv(home, suffix_);
    const std::string odd = home + "/folder-\xff";
    for (kvtest::EnvList::value_type& entry : env)
      if (entry.first == variable) entry.second = odd;
    const kvtest::ChildResult r = Run(home, env);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(home + "/plugins/vst/Ostrix.so")) << r.output;
    EXPECT_FALSE(fs::exists(odd));
    EXPECT_FALSE(fs::exists(home + "/folder-\xef\xbf\xbd"));
  }
}

// A damaged settings file whose ".corrupt" name is taken: a folder there sends it to the
// next free name; with all 99 names taken it stays where it is, byte for byte, nothing is
// saved over it, and the run stops with 1 naming it.
TEST_F(SettingsFilesTest, ADamagedSettingsFileKeepsItsBytesWhenItsKeptNameIsTaken) {
  // Cut short, and UTF-16 text that other readers of the file would take.
  const std::string kinds[] = {"<KivernoPackagesSettings VST64PluginsPath=\"", std::string("\xFF\xFE<K/>")};
  int n = 0;
  for (const std::string& damaged : kinds) {
    for (const char* file : {"Settings.xml", "SettingsPackage.xml"}) {
      for (const bool allTaken : {false, true}) {
        SCOPED_TRACE(std::string(file) + (allTaken ? ", all 99 names taken" : ", a folder as .corrupt") +
                     (damaged[0] == '<' ? ", cut short" : ", UTF-16"));
        const std::string home = NewHome("taken" + std::to_string(n++));
        const std::string path = home + "/data/Vantrosk/Downloader/" + file;
        WriteFile(path, damaged);
        fs::create_directories(path + ".corrupt/inside");
        if (allTaken)
          for (int k = 2; k < 100; ++k) WriteFile(path + ".corrupt" + std::to_string(k), "taken");
        const kvtest::ChildResult r = Run(home);
        const bool packageSettings = std::string(file) == "SettingsPackage.xml";
        EXPECT_TRUE(fs::is_directory(path + ".corrupt/inside"));
        if (!allTaken) {
          EXPECT_EQ(ReadFile(path + ".corrupt2"), damaged);
          EXPECT_TRUE(Has(r.output, "it was kept as " + path + ".corrupt2.")) << r.output;
          EXPECT_EQ(r.exitCode, packageSettings ? 1 : 0) << r.output;
          continue;
        }
        EXPECT_EQ(ReadFile(path), damaged);
        for (int k = 2; k < 100; ++k)
          EXPECT_EQ(ReadFile(path + ".corrupt" + std::to_string(k)), "taken") << k;
        EXPECT_FALSE(fs::exists(path + ".corrupt100"));
        EXPECT_TRUE(Has(r.output,
                        "The damaged settings file " + path +
                            " could not be kept aside: it was left as it is and nothing was saved over it."))
            << r.output;
        EXPECT_FALSE(Has(r.output, "Run again to use the default folders")) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_FALSE(fs::exists(home + "/plugins")) << r.output;
      }
    }
  }
}

// The package settings lost in a run that must go offline: the failure's 1 is what the
// run ends with, not the offline 2. The next run uses the default folders and its own
// console says which and why; the run after it says nothing more of the reset.
TEST_F(SettingsFilesTest, AResetEndsItsRunWithOneAndTheNextRunNamesTheFoldersItUses) {
  const std::string home = NewHome("reset");
  const std::string path = home + "/data/Vantrosk/Downloader/SettingsPackage.xml";
  // A first run leaves the lists' copies that an offline run goes on from.
  kvtest::ChildResult r = Run(home);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  WriteFile(path, "<KivernoPackagesSettings VST64PluginsPath=\"");
  r = Run(home, {}, "https://127.0.0.1:1");
  EXPECT_TRUE(Has(r.output, "Nothing was done, so that no plug-in goes to a folder that was not chosen.")) << r.output;
  EXPECT_TRUE(Has(r.output, "The server cannot be used")) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;

  char today[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  r = Run(home);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const size_t said = r.output.find(std::string("The folders were reset to the defaults on ") + today +
                                    ", as SettingsPackage.xml was damaged. Plug-ins go to the default folders: VST2 ");
  ASSERT_NE(said, std::string::npos) << r.output;
  const std::string line = r.output.substr(said, r.output.find('\n', said) - said);
  EXPECT_TRUE(Has(line, ", VST3 ") && Has(line, ", CLAP ")) << line;
  EXPECT_FALSE(Has(line, home + "/plugins")) << line;
  r = Run(home);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "were reset")) << r.output;
}

}  // namespace

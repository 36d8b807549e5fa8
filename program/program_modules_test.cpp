// The program's modules as a user meets them: a copy of the program in a folder of its
// own, with the window module beside it as the case has it, started as a child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuilt = std::string(KV_BINARY_DIR) + "/app/main/";

TEST(ProgramModules, AWindowModuleOthersCouldHaveWrittenOrThatIsNotWholeIsNotOpened) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& module)> make;  // false: the case cannot run here
    const char* reason;  // after the module's path, on stderr and in the log
    bool opened;  // its backend ran (and found no display)
  } cases[] = {
      {"missing", [](const std::string&) { return true; }, "No such file or directory", false},
      {"writable by others",
       [](const std::string& m) {
         fs::copy_file(kBuilt + "kiverno-x11.so", m);
         fs::permissions(m, fs::perms(0666));
         return true;
       },
       "not opened, users other than its owner may write it", false},
      {"writable by its group",
       [](const std::string& m) {
         fs::copy_file(kBuilt + "kiverno-x11.so", m);
         fs::permissions(m, fs::perms(0775));
         return true;
       },
       "not opened, users other than its owner may write it", false},
      {"another user's",
       [](const std::string& m) {
         if (geteuid() != 0) return false;
         fs::copy_file(kBuilt + "kiverno-x11.so", m);
         fs::permissions(m, fs::perms(0755));
         return chown(m.c_str(), 65534, 65534) == 0;
       },
       "not opened, it belongs to another user (uid 65534)", false},
      {"cut short",
       [](const std::string& m) {
         fs::copy_file(kBuilt + "kiverno-x11.so", m);
         fs::resize_file(m, 100000);
         return true;
       },
       "not opened, it is cut short", false},
      {"not an ELF file",
       [](const std::string& m) {
         FILE* f = std::fopen(m.c_str(), "w");
         std::fputs(std::string(4096, 'x').c_str(), f);
         std::fclose(f);
         return true;
       },
       "not opened, it is not an ELF file", false},
      {"a symbolic link",
       [](const std::string& m) {
         fs::create_symlink(kBuilt + "kiverno-x11.so", m);
         return true;
       },
       "it is a symbolic link", false},
      // The module itself, as the build made it: opened, and only the display is missing.
      {"whole and the owner's",
       [](const std::string& m) {
         fs::copy_file(kBuilt + "kiverno-x11.so", m);
         fs::permissions(m, fs::perms(0755));
         return true;
       },
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TempDir home;
    fs::create_directories(home / "bin");
    const std::string program = home / "bin/kiverno_testable";
    const std::string module = home / "bin/kiverno-x11.so";
    fs::copy_file(kBuilt + "kiverno_testable", program);
    if (!c.make(module)) {
      std::printf("[ skipped ] %s: needs root to give the module to another user\n", c.name);
      continue;
    }
    kvtest::EnvList env = kvtest::HomeEnv(home.str(), ".module." + std::to_string(getpid()));
    kvtest::WriteHomePluginFolders(home.str());
    env.emplace_back("KIVERNO_WEB_ADDRESS", "https://127.0.0.1:1");
    // A display that is never connected to: the module is checked and opened first.
    env.emplace_back("DISPLAY", ":409");
    kvtest::ChildResult shown = kvtest::RunProgram(program, {}, env, home / "out.txt");
    ASSERT_TRUE(shown.exited) << "ended by a signal\n" << shown.output;
    EXPECT_EQ(shown.exitCode, 5) << shown.output;
    const std::string log = home.Read("data/Vantrosk/Downloader/log.txt");
    // An opened module tried the display: only then is the display named as what is missing.
    if (c.opened) {
      EXPECT_NE(log.find("The main window needs a display, and none was found."), std::string::npos) << log;
      continue;
    }
    const std::string named = module + ": " + c.reason;
    EXPECT_NE(shown.output.find("kiverno: the window backend did not load, windows stay off the display: " + named),
              std::string::npos)
        << shown.output;
    EXPECT_NE(log.find("The main window's module did not load: " + named), std::string::npos) << log;
    EXPECT_EQ(log.find("needs a display"), std::string::npos) << log;
  }
}

}  // namespace

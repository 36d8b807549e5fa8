// The program's modules as a user meets them: a copy of the program in a folder of its
// own, with the window module beside it as the case has it, started as a child.
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuilt = std::string(KV_BINARY_DIR) + "/app/main/";

// The built module's first program header's place in the file.
size_t FirstProgramHeader() {
  Elf64_Ehdr header{};
  std::ifstream in(kBuilt + "kiverno-x11.so", std::ios::binary);
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  return size_t(header.e_phoff);
}

// The built module copied to m, mode 0755, with the two bytes at `at` zeroed.
bool CopyWithZeroes(const std::string& m, size_t at) {
  fs::copy_file(kBuilt + "kiverno-x11.so", m);
  fs::permissions(m, fs::perms(0755));
  std::fstream f(m, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(at));
  f.write("\0\0", 2);
  return bool(f);
}

// What the start of a program with the window module beside it said; the module is
// looked for first, the display (never there) after.
struct Start {
  kvtest::ChildResult shown;
  std::string log;
};

Start StartWithModule(const kvtest::TempDir& home, const std::string& program, const std::vector<std::string>& args) {
  kvtest::EnvList env = kvtest::HomeEnv(home.str(), ".module." + std::to_string(getpid()));
  kvtest::WriteHomePluginFolders(home.str());
  env.emplace_back("KIVERNO_WEB_ADDRESS", "https://127.0.0.1:1");
  // A display that is never connected to: the module is checked and opened first.
  env.emplace_back("DISPLAY", ":409");
  Start start;
  start.shown = kvtest::RunProgram(program, args, env, home / "out.txt");
  start.log = home.Read("data/Vantrosk/Downloader/log.txt");
  return start;
}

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
      // Two bytes of the first program header zeroed: the loader would fault on what it
      // then maps (the segment gone, or mapped with no rights).
      {"its first program header's type zeroed",
       [](const std::string& m) { return CopyWithZeroes(m, FirstProgramHeader()); },
       "not opened, a program header is damaged (a segment the loader reads lies outside the loaded ones)", false},
      {"its first program header's rights zeroed",
       [](const std::string& m) { return CopyWithZeroes(m, FirstProgramHeader() + 4); },
       "not opened, a loaded segment's program header is damaged (it cannot be read)", false},
      // The code segment's file offset moved by 64 KiB: the loader would run other bytes.
      {"its code segment moved",
       [](const std::string& m) { return CopyWithZeroes(m, FirstProgramHeader() + sizeof(Elf64_Phdr) + 10); },
       "not opened, its program headers do not load its sections as they lie", false},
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
    const Start start = StartWithModule(home, program, {});
    const kvtest::ChildResult& shown = start.shown;
    const std::string& log = start.log;
    ASSERT_TRUE(shown.exited) << "ended by a signal\n" << shown.output;
    EXPECT_EQ(shown.exitCode, 5) << shown.output;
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

// Root's program in a folder anyone may write: another user removes its name, puts a
// file of theirs where the running program's name now points ("... (deleted)") and their
// module beside it. The owner the module must match is the running program's, so their
// module is refused; by the name, it would be taken for the program owner's.
TEST(ProgramModules, AModuleMustBelongToTheRunningProgramsOwnerWhateverItsNameNowNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  kvtest::TempDir home;
  const std::string bin = home / "bin";
  fs::create_directories(bin);
  fs::permissions(bin, fs::perms(0777));
  const std::string program = bin + "/kiverno_testable";
  const std::string module = bin + "/kiverno-x11.so";
  fs::copy_file(kBuilt + "kiverno_testable", program);
  fs::copy_file(kBuilt + "kiverno-x11.so", module);
  fs::permissions(module, fs::perms(0755));
  ASSERT_EQ(chown(module.c_str(), 65534, 65534), 0);
  // The program started from its file, whose name is gone by the time it looks for its module.
  const std::string script =
      "exec 3< \"$1\" && rm \"$1\" && printf other > \"$1 (deleted)\" && chown 65534:65534 \"$1 (deleted)\" && "
      "exec /proc/self/fd/3";
  const Start start = StartWithModule(home, "/bin/sh", {"-c", script, "sh", program});
  ASSERT_TRUE(start.shown.exited) << "ended by a signal\n" << start.shown.output;
  EXPECT_EQ(start.shown.exitCode, 5) << start.shown.output;
  const std::string named = module + ": not opened, it belongs to another user (uid 65534)";
  EXPECT_NE(start.shown.output.find(named), std::string::npos) << start.shown.output;
  EXPECT_NE(start.log.find("The main window's module did not load: " + named), std::string::npos) << start.log;
  EXPECT_EQ(start.log.find("needs a display"), std::string::npos) << start.log;
}

}  // namespace

// Checks the compiled FFT passes: the baseline build touches no ymm or zmm register,
// and every build exports only names of its own namespace, so the linker can never
// merge a wide build's copy of a function into the baseline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path ObjectOf(const std::string& build) {
  const char* env = std::getenv("KV_BINARY_DIR");
  return fs::path(env ? env : KV_BINARY_DIR) / "platform" / "CMakeFiles" /
         ("kiverno_platform_" + build + ".dir") / "fft_kernels" / "real_fft.cpp.o";
}

// The tool's standard output, by way of a file; empty when it fails.
std::string ToolOutput(const std::string& tool, const std::vector<std::string>& args) {
  fs::path out = fs::temp_directory_path() / ("kv_fft_objects_" + std::to_string(getpid()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text.str() : std::string();
}

TEST(FftObjects, BaselineUsesNoWideRegisters) {
  fs::path o = ObjectOf("sse2");
  ASSERT_TRUE(fs::exists(o)) << o;
  std::string dis = ToolOutput("objdump", {"-d", "--no-show-raw-insn", o.string()});
  ASSERT_NE(dis.find("sse2"), std::string::npos) << "nothing disassembled in " << o;
  EXPECT_EQ(dis.find("%ymm"), std::string::npos);
  EXPECT_EQ(dis.find("%zmm"), std::string::npos);
}

TEST(FftObjects, EveryExportedSymbolLivesInItsBuildNamespace) {
  for (const std::string build : {"sse2", "avx2", "avx512"}) {
    fs::path o = ObjectOf(build);
    ASSERT_TRUE(fs::exists(o)) << o;
    std::istringstream lines(ToolOutput("nm", {"-C", "--defined-only", o.string()}));
    int exported = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.size() < 19) continue;
      char type = line[17];
      std::string name = line.substr(19);
      if (!((type >= 'A' && type <= 'Z') || type == 'u') || name.rfind("__odr_asan", 0) == 0) continue;
      ++exported;
      EXPECT_EQ(name.rfind("kv::platform_internal::" + build + "::", 0), 0u) << build << ": " << line;
    }
    EXPECT_GE(exported, 2) << build;
  }
}

}  // namespace

// `kvtool dsp-info` in a real child process: the level forced through the environment
// reaches the dispatch, and the printed mapping is the table's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "dsp/kernel_table.h"
#include "dsp/process_testing.h"

namespace {

std::string Kvtool() {
  const char* env = std::getenv("KV_BINARY_DIR");
  return (std::filesystem::path(env ? env : KV_BINARY_DIR) / "tools" / "kvtool").string();
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(DspInfo, ForcedLevelsAndTheirMapping) {
  if (!std::filesystem::exists(Kvtool())) GTEST_SKIP() << "kvtool is not built";
  // The suite may itself run with a forced level; each case's own setting must win.
  ScopedEnv inherited("KV_DSP_LEVEL", "7");
  struct Case {
    std::string env;
    std::string arg;
    std::string expect;
  };
  const Case cases[] = {
      {"KV_DSP_LEVEL=0", "", "dispatch level: 0 (forced by KV_DSP_LEVEL)"},
      {"KV_DSP_LEVEL=0", "", "  39  ScaleFloat                  baseline\n"},
      {"KV_DSP_LEVEL=banana", "", "dispatch level: " + std::to_string(kvdsp::DetectedLevel()) + "\n"},
      {"KV_DSP_LEVEL=baseline", "", "dispatch level: 0 (forced by KV_DSP_LEVEL)"},
      {"KV_DSP_LEVEL=avx2", "",
       kvdsp::DetectedLevel() >= 8 ? "dispatch level: 8 (forced by KV_DSP_LEVEL)" : "(KV_DSP_LEVEL=8 lowered"},
      {"", "8", "  39  ScaleFloat                  avx2\n"},
      {"", "8", " 135  ScrambleBytes               avx2\n"},
      {"", "9", "  39  ScaleFloat                  avx512\n"},
      {"", "9", "   0  LookupWavetableLinearFloat  avx512\n"},
      {"", "9", "  33  ShapeSelfModulateTwice      avx512\n"},
      {"", "8", "  19  ShapeMirrorPowerCurve       avx2\n"},
      {"", "9", " 135  ScrambleBytes               baseline\n"},
      {"", "7", " 135  ScrambleBytes               baseline\n"},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::vector<std::string> argv = {Kvtool(), "dsp-info"};
    if (!c.arg.empty()) argv.push_back(c.arg);
    std::vector<std::string> env;
    if (!c.env.empty()) env.push_back(c.env);
    std::string out = kvdsp::testing::Capture(argv, &status, env);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(c.expect), std::string::npos) << c.env << " " << c.arg << " printed:\n" << out;
  }
  int status = 0;
  kvdsp::testing::Capture({Kvtool(), "dsp-info", "10"}, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// The AVX-512 level from slot 48 up: every slot its own build, except the six whose
// AVX2 build serves the level and the position ramp, which has one build for all.
TEST(DspInfo, Level9FromSlot48) {
  if (!std::filesystem::exists(Kvtool())) GTEST_SKIP() << "kvtool is not built";
  ScopedEnv inherited("KV_DSP_LEVEL", "7");
  int status = 0;
  std::istringstream out(kvdsp::testing::Capture({Kvtool(), "dsp-info", "9"}, &status));
  EXPECT_EQ(status, 0);
  int seen = 0;
  for (std::string line; std::getline(out, line);) {
    std::istringstream row(line);
    int slot = -1;
    std::string name, build;
    if (!(row >> slot >> name >> build) || slot < 48 || slot > 134) continue;
    ++seen;
    bool shared = slot == 73 || slot == 96 || slot == 97 || slot == 108 || slot == 131 || slot == 132;
    EXPECT_EQ(build, shared ? "avx2" : slot == 133 ? "baseline" : "avx512") << line;
  }
  EXPECT_EQ(seen, 134 - 48 + 1);
}

}  // namespace

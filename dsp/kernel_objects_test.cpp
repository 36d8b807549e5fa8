// Checks the compiled kernel objects themselves: no build may touch a register wider
// than its own, and no wide build may export a function the linker could merge
// with a baseline copy (an inline function outside the build's namespace).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/process_testing.h"

namespace {

namespace fs = std::filesystem;
using kvdsp::testing::Capture;

std::vector<fs::path> ObjectsOf(const std::string& build) {
  const char* env = std::getenv("KV_BINARY_DIR");
  fs::path dir =
      fs::path(env ? env : KV_BINARY_DIR) / "dsp" / "CMakeFiles" / ("kiverno_dsp_" + build + ".dir");
  std::vector<fs::path> objects;
  if (!fs::exists(dir)) return objects;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".o") objects.push_back(e.path());
  return objects;
}

size_t KernelSourceCount() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "dsp" / "kernels"))
    if (e.path().extension() == ".cpp") ++n;
  return n;
}

// No build uses registers wider than its own: the baseline no ymm, zmm or mask
// register, AVX2 no zmm or mask register. Checked on every machine, whichever builds
// its processor can run.
TEST(KernelObjects, NoBuildUsesWiderRegistersThanItsOwn) {
  const struct {
    const char* build;
    std::vector<std::string> forbidden;
  } cases[] = {{"sse2", {"%ymm", "%zmm", "%k1"}}, {"avx2", {"%zmm", "%k1", "%k2"}}};
  for (const auto& c : cases) {
    std::vector<fs::path> objects = ObjectsOf(c.build);
    ASSERT_EQ(objects.size(), KernelSourceCount()) << c.build;
    for (const fs::path& o : objects) {
      int status = 0;
      std::string dis = Capture({"objdump", "-d", "--no-show-raw-insn", o.string()}, &status);
      ASSERT_EQ(status, 0) << "objdump failed on " << o;
      ASSERT_NE(dis.find(std::string("<_ZN5kvdsp") + std::to_string(std::string(c.build).size()) + c.build),
                std::string::npos)
          << "no kernel disassembled in " << o;
      for (const std::string& reg : c.forbidden) EXPECT_EQ(dis.find(reg), std::string::npos) << reg << " in " << o;
    }
  }
}

TEST(KernelObjects, EveryExportedSymbolLivesInItsBuildNamespace) {
  for (const std::string build : {"sse2", "avx2", "avx512"}) {
    std::vector<fs::path> objects = ObjectsOf(build);
    ASSERT_EQ(objects.size(), KernelSourceCount()) << build;
    for (const fs::path& o : objects) {
      int status = 0;
      std::string syms = Capture({"nm", "-C", "--defined-only", o.string()}, &status);
      ASSERT_EQ(status, 0) << "nm failed on " << o;
      std::istringstream lines(syms);
      for (std::string line; std::getline(lines, line);) {
        // "<address> <type> <name>"; upper-case types and 'u' have external linkage.
        if (line.size() < 19) continue;
        char type = line[17];
        std::string name = line.substr(19);
        bool external = (type >= 'A' && type <= 'Z') || type == 'u';
        // The sanitizers' and the unwinder's own records (an optimised build refers to
        // the personality routine through a shared one) are the compiler's, not ours.
        if (!external || name.rfind("__odr_asan", 0) == 0 || name.rfind("DW.ref.", 0) == 0) continue;
        EXPECT_EQ(name.rfind("kvdsp::" + build + "::", 0), 0u) << o << ": " << line;
      }
    }
  }
}

}  // namespace

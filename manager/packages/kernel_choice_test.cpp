/*
 * Feeds small definitions and databases to the package model and checks which entries it enables,
 * what it logs and whether the AVX2 kernel counts as used. Each table row sets the processor level
 * and the ARM flag first, because LoadPackageDatabase uses them when it writes "archenabled" into
 * the entries of the definition. The other tests look at the stored type of that attribute, at
 * which entries belong to the kernel, and at the message for an incompatible plugin.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manager/packages/package_testing.h"
#include "manager/packages/tree_access_p.h"
#include "tests/support/scripted_questions.h"

namespace kv::packages_internal {
namespace {

struct KernelCase {
  const char* title;
  // The rows use 6 for AVX, 7 for AVX2 and 8 for AVX-512.
  int32_t level;
  bool arm;
  const char* entries;      // "files" elements of the definition
  const char* database;     // "packages" elements
  const char* archenabled;  // per entry: "1", "0" or "-" (absent), comma-separated
  std::vector<std::string> lines;  // the kernel choice's log lines, in order
  bool avx2Kernel;
};

// The log lines the kernel choice writes (the rest of the log is not its own).
std::vector<std::string> KernelLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    // rfind with position 0 tests for a prefix. The two long messages are reduced to short marks,
    // so the table does not depend on their full wording.
    if (line.rfind("\nUsing", 0) == 0 || line.rfind("\nDisabling", 0) == 0 || line.rfind("\nNative", 0) == 0)
      out.push_back(line);
    else if (line.rfind("Internal installer error", 0) == 0)
      out.push_back("<more than one>");
    else if (line.rfind("The installer couldn't find", 0) == 0)
      out.push_back("<none>");
  }
  return out;
}

// archmin includes its own level and archmax excludes it. At level 7 the AVX2 entry matches and
// the basic one does not; at level 6 it is the other way round. Exactly one of the two therefore
// fits any level.
const char kTwoKernels[] =
    R"(<files name="Kernel" path="K/basic" archmax="AVX2"/><files name="Kernel" path="K/avx2" archmin="AVX2"/>)";

TEST(KernelChoice, MapsMachineAndEntriesToKernelAndLog) {
  // In the row with two matches, level 7 is below AVX512 and also reaches AVX2, so both entries
  // are enabled, the error is logged and the AVX2 kernel does not count as used. The third entry
  // shows that a bound in lower case is understood. The log lines say "avx2" for an AVX512 bound
  // too, so they do not tell the bound's value.
  const KernelCase cases[] = {
      {"AVX2 processor", 7, false, kTwoKernels, "", "0,1",
       {"\nDisabling kernel type: archmax=avx2", "\nUsing kernel type: archmin=avx2"}, true},
      {"AVX without AVX2", 6, false, kTwoKernels, "", "1,0",
       {"\nUsing kernel type: archmax=avx2", "\nDisabling kernel type: archmin=avx2"}, false},
      {"ARM machine caps the level at SSE4.2", 7, true, kTwoKernels, "", "1,0",
       {"\nUsing kernel type: archmax=avx2", "\nDisabling kernel type: archmin=avx2",
        "\nNative Windows ARM packages: 0 of 0 available, not used"},
       false},
      {"AVX-512 is not below AVX-512", 8, false,
       R"(<files name="Kernel" path="K/mid" archmin="AVX2" archmax="AVX512"/>)", "", "0",
       {"\nDisabling kernel type: archmax=avx2", "<none>"}, false},
      {"two matches fall back to the basic build", 7, false,
       R"(<files name="Kernel" path="K/basic" archmax="AVX512"/><files name="Kernel" path="K/avx2" archmin="AVX2"/>
          <files name="Kernel" path="K/b2" archmax="avx2"/>)",
       "", "1,0,1",
       {"\nUsing kernel type: archmax=avx2", "\nUsing kernel type: archmin=avx2", "\nDisabling kernel type: archmax=avx2",
        "<more than one>"},
       false},
      {"a mac kernel is never used", 7, false,
       R"(<files name="Kernel" path="K/mac" archmin="AVX2" mac="1"/><files name="Kernel" path="K/basic" archmax="AVX2"/>)",
       "", "0,1", {"\nDisabling kernel type: archmax=avx2", "<none>"}, false},
      {"entries without bounds keep what they carry", 7, false,
       R"(<files path="Presets/A"/><files path="Presets/B" archenabled="0"/>)", "", "-,0", {"<none>"}, false},
      {"ARM packages off ARM", 7, false,
       R"(<files path="BINEffects/arm" windowsarm="1"/><files path="BINEffects/x64" windowsarm="0"/>)", "", "0,1",
       {"\nDisabling Windows ARM package BINEffects/arm", "\nUsing Windows ARM package BINEffects/x64", "<none>"},
       false},
      {"ARM packages, two of three on the server", 7, true,
       R"(<files path="A/one" windowsarm="1"/><files path="A/two" windowsarm="1"/><files path="A/three" windowsarm="1"/>)",
       R"(<packages name="A_one"/><packages name="A_two"/>)", "0,0,0",
       {"\nUsing Windows ARM package A/one", "\nUsing Windows ARM package A/two", "\nUsing Windows ARM package A/three",
        "<none>", "\nNative Windows ARM packages: 2 of 3 available, not used"},
       false},
      {"ARM packages all on the server", 7, true, R"(<files path="A/one" windowsarm="1"/>)",
       R"(<packages name="A_one"/>)", "1",
       {"\nUsing Windows ARM package A/one", "<none>", "\nNative Windows ARM packages: 1 of 1 available, used"}, false},
  };
  for (const KernelCase& c : cases) {
    // Names the row in any failure message, since all rows share the checks below.
    SCOPED_TRACE(c.title);
    TestModel t;
    t.model.instructionSetLevel = c.level;
    t.model.runningOnArm = c.arm;
    t.Definition(std::string("<D>") + c.entries + "</D>");
    // The database name "A_one" belongs to the path "A/one". ARM packages are used all or not at
    // all: with two of three found, each is logged as used at first, yet all three end with 0.
    t.Database(std::string("<DB>") + c.database + "</DB>");
    t.model.LoadPackageDatabase();
    std::string enabled;
    for (ZPackage* p : t.model.packages) {
      if (!enabled.empty()) enabled += ",";
      // An absent attribute is kept apart from 0, because entries without bounds must be left
      // untouched.
      const ZVariant* v = p->definition->FindAttribute(ZHashedKey("archenabled"));
      enabled += v ? std::to_string(v->AsInt()) : "-";
    }
    EXPECT_EQ(enabled, c.archenabled);
    EXPECT_EQ(KernelLines(t.log), c.lines);
    EXPECT_EQ(t.model.UsesAvx2Kernel(), c.avx2Kernel);
    // The expected value hangs on the row's title, so a new title has to be changed here as well.
    EXPECT_EQ(t.model.nativeArmPackagesUsed, std::string(c.title) == "ARM packages all on the server");
  }
}

TEST(KernelChoice, ArmEntriesAreWrittenAsBytesAndKernelsAsIntegers) {
  TestModel t;
  t.Definition(R"(<D><files path="A/arm" windowsarm="0"/><files name="Kernel" path="K/b" archmax="AVX2"/></D>)");
  t.model.LoadPackageDatabase();
  // The number alone would not tell these apart: an entry with "windowsarm" gets a byte and a
  // kernel entry a 32-bit integer.
  EXPECT_EQ(t.model.packages[0]->definition->FindAttribute(ZHashedKey("archenabled"))->GetKind(), ZVariant::kInt8);
  EXPECT_EQ(t.model.packages[1]->definition->FindAttribute(ZHashedKey("archenabled"))->GetKind(), ZVariant::kInt32);
}

TEST(KernelChoice, UsedByKernelAndIncompatiblePluginMessage) {
  TestModel t;
  // The first name is in lower case and still counts as a kernel.
  t.Definition(R"(<D><files name="kernel" path="K/a" archmin="AVX2"/><files name="Kernel" path="K/arm" windowsarm="0"/></D>)");
  t.model.LoadPackageDatabase();
  EXPECT_TRUE(t.model.packages[0]->IsUsedByKernel());
  EXPECT_FALSE(t.model.packages[1]->IsUsedByKernel());  // an ARM entry is never the x64 kernel

  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  t.model.currentPluginVersion = "17.05.00";
  t.model.ReportIncompatiblePlugin(ZString("Torvane"));
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0],
            "The Torvane plugin is not compatible with the current version: 17.05.00.\n\nTo (un)install this plugin, "
            "update to a newer version by setting the version mode to 'Latest' or 'Latest + beta'.");
}

}  // namespace
}  // namespace kv::packages_internal

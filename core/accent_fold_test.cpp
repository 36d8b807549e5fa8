/*
 * Guards the folding table and samples its results. One test reruns the Python generator and
 * compares its output byte for byte with the checked-in table, another checks the order the binary
 * search depends on, and the last runs FoldAccent over chosen characters, including some that must
 * stay as they are.
 */
#include "core/accent_fold.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AccentFoldTable, MatchesWhatTheGeneratorProduces) {
  // The environment variable wins over the path compiled in under the same name, so the test can
  // run against a source tree elsewhere.
  const char* env = std::getenv("KV_SOURCE_DIR");
  std::string src = env ? env : KV_SOURCE_DIR;
  kvtest::TempDir dir;
  std::string script = src + "/scripts/gen_accent_fold.py";
  std::string out = dir / "table.inc";
  char* argv[] = {const_cast<char*>("python3"), script.data(), out.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string generated = ReadFile(out);
  // ReadFile gives an empty string for a file it cannot open, so without this check two unreadable
  // files would compare equal.
  ASSERT_FALSE(generated.empty());
  EXPECT_EQ(generated, ReadFile(src + "/core/accent_fold_table.inc"))
      << "run scripts/gen_accent_fold.py core/accent_fold_table.inc";
}

TEST(AccentFoldTable, SortedWithoutDuplicatesAndBounded) {
  ASSERT_EQ(AccentFoldCount, 988);
  // Strictly less rules out a repeated key as well as a wrong order; the lookup could miss entries
  // in an unsorted table.
  for (int i = 1; i < AccentFoldCount; ++i) EXPECT_LT(AccentFoldTable[i - 1][0], AccentFoldTable[i][0]) << i;
  EXPECT_EQ(AccentFoldTable[0][0], 0xC0);
  EXPECT_EQ(AccentFoldTable[AccentFoldCount - 1][0], 0xFB4E);
  EXPECT_EQ(AccentFoldTable[AccentFoldCount - 1][1], 0x05E4);
}

TEST(FoldAccent, Characters) {
  struct Case {
    char16_t in, out;
  } cases[] = {
      {u'a', u'a'},     {u'Z', u'Z'},     {0x00BF, 0x00BF},  // below the table, never looked up
      {0x00C0, u'A'},   {0x00C5, u'A'},   {0x00C6, 0x00C6},  // first pairs; AE has no decomposition
      {0x00C7, u'C'},   {0x00E9, u'e'},   {0x00DF, 0x00DF},  // sharp s stays
      {0x00FF, u'y'},   {0x01E2, 0x00C6}, {0x01FC, 0x00C6},  // AE with macron / acute
      {0x1E08, u'C'},   {0x1F82, 0x03B1}, {0x2260, u'='},    // recursive decompositions, NOT EQUAL TO
      {0x212B, 0x212B}, {0xF900, 0xF900},                    // single-character decompositions
      {0xAC00, 0xAC00}, {0x0344, 0x0344}, {0x1B06, 0x1B06},  // left out on purpose
      {0x304C, 0x304B}, {0xFB4E, 0x05E4}, {0xFFFF, 0xFFFF},  // kana with voiced mark, last pair, top
  };
  for (const Case& c : cases) EXPECT_EQ(FoldAccent(c.in), c.out) << std::hex << int(c.in);
}

}  // namespace

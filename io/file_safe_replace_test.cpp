// The safe replace under a crash: a child saves again and again and is killed
// at a random moment; the file must then hold one whole version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>

#include "io/file.h"
#include "io/stream.h"
#include "tests/support/crash_harness.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using kvtest::BytesSource;

std::string Version(char c, size_t size) {
  std::string s(size, c);
  s.replace(0, 6, "BEGIN:");
  s.replace(size - 4, 4, ":END");
  return s;
}

TEST(SafeReplaceCrash, KilledWriterLeavesOldOrNewFileWhole) {
  kvtest::TempDir dir;
  const ZString path = ZString::FromUtf8(dir / "Settings.xml");
  const std::string versions[] = {Version('a', 700000), Version('b', 300000), Version('c', 1100000)};
  {
    BytesSource first(versions[0]);
    ZFile::SaveStreamSafely(path, first);
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(kvtest::KillDuringRepeatedWork(
        [&](int i) {
          BytesSource src(versions[(round + i) % 3]);
          ZFile::SaveStreamSafely(path, src);
        },
        random() % 3000))
        << "writer failed on its own in round " << round;

    std::string now = dir.Read("Settings.xml");
    bool whole = now == versions[0] || now == versions[1] || now == versions[2];
    ASSERT_TRUE(whole) << "round " << round << ": " << now.size() << " bytes";
  }
  // The next save deals with whatever temporary the last kill left.
  BytesSource last(versions[1]);
  ZFile::SaveStreamSafely(path, last);
  EXPECT_EQ(dir.Read("Settings.xml"), versions[1]);
  struct stat st;
  EXPECT_NE(stat((dir / "Settings.xml.kiverno.~tmp").c_str(), &st), 0);
}

}  // namespace

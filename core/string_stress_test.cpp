#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/string.h"

namespace {

// Texts of every kept buffer size are made on one thread and dropped on another,
// while threads come and go: each text must read back whole, whoever had its
// buffer before.
TEST(StringStress, BuffersMadeAndReleasedOnDifferentThreads) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  std::mutex lock;
  std::vector<ZString> handed;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::vector<ZString> mine;
        for (int i = 0; i < 3000; ++i) {
          const int32_t n = 60 + (i * 37 + t) % 200;
          const char c = static_cast<char>('a' + (i + t) % 26);
          mine.push_back(ZString::FromLatin1(std::string(static_cast<size_t>(n), c).c_str()));
        }
        std::vector<ZString> taken;
        {
          std::lock_guard<std::mutex> guard(lock);
          taken.swap(handed);
          handed = mine;  // shared: released here and by whoever takes them
        }
        for (const ZString& s : taken) {
          ASSERT_GE(s.Length(), 60);
          for (int32_t k = 1; k < s.Length(); ++k) ASSERT_EQ(s[k], s[0]);
        }
        for (int i = 0; i < 3000; ++i) {
          const ZString& s = mine[static_cast<size_t>(i)];
          ASSERT_EQ(s.Length(), 60 + (i * 37 + t) % 200);
          ASSERT_EQ(s[s.Length() - 1], static_cast<char16_t>('a' + (i + t) % 26));
        }
      });
    for (auto& th : threads) th.join();
  }
  for (const ZString& s : handed) EXPECT_EQ(s.RefCount(), 1);
}

}  // namespace

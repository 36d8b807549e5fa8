#include "core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(SharedRandom, SequenceOfTheGenerator) {
  zrandom::Seed(0);
  // state 11, then 11 * 25214903917 + 11
  EXPECT_EQ(zrandom::Next32(), 0u);
  EXPECT_EQ(zrandom::Next32(),
            static_cast<uint32_t>(((11ull * 25214903917ull + 11) & ((1ull << 48) - 1)) >> 16));
}

TEST(SharedRandom, ThreadsDrawDistinctStepsOfOneSequence) {
  constexpr int kThreads = 8, kEach = 5000;
  zrandom::Seed(777);
  std::vector<uint32_t> expected;
  for (int i = 0; i < kThreads * kEach; ++i) expected.push_back(zrandom::Next32());
  zrandom::Seed(777);
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(zrandom::Next32());
    });
  for (auto& th : threads) th.join();
  std::vector<uint32_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);  // no step lost or repeated
}

}  // namespace

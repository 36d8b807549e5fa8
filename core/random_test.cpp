#include "core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(SharedRandom, FixedSeedsGiveKnownOutputs) {
  // Outputs of the 48-bit generator worked out by hand for three seeds; the last
  // seed has bits above 48 that must be ignored.
  struct Case {
    uint64_t seed;
    uint32_t outputs[6];
  };
  const Case cases[] = {
      {0, {0u, 4232237u, 178803790u, 758674372u, 1565954732u, 392261992u}},
      {12345, {454757875u, 3428499331u, 68972694u, 2852015737u, 184400468u, 4272590925u}},
      {(uint64_t{1} << 48) + 5, {1923744u, 2816743950u, 832832900u, 735168418u, 2203812749u, 1955956184u}},
  };
  for (const Case& c : cases) {
    zrandom::Seed(c.seed);
    for (uint32_t expected : c.outputs) EXPECT_EQ(zrandom::Next32(), expected) << "seed " << c.seed;
  }

  zrandom::Seed(42);
  EXPECT_DOUBLE_EQ(zrandom::NextUnit(), 0.0037624158439604604);
  EXPECT_DOUBLE_EQ(zrandom::NextUnit(), 0.7016322574814856);
  EXPECT_DOUBLE_EQ(zrandom::NextUnit(), 0.9207663580125119);
  // This seed's next output is 4294967295, which maps to 0 rather than 1.
  zrandom::Seed(6120242490025);
  EXPECT_EQ(zrandom::NextUnit(), 0.0);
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

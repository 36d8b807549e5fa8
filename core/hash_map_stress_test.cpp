#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/hash_map.h"

namespace {

// A filled map that nobody changes is searched from several threads at once, by
// keys present (also repeated ones, which take the halving) and absent: every
// thread gets the answers a single thread gets.
TEST(HashMapStress, ConcurrentFindsOnAnUnchangedMap) {
  ZHashMap map;
  std::vector<ZString> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back(ZString::FromUtf8("PluginName_" + std::to_string(i * 7919 % 50021)));
  for (size_t i = 0; i < keys.size(); ++i) map.Insert(keys[i], static_cast<uint8_t>(i));
  for (int i = 0; i < 50; ++i) map.Insert(ZString::FromUtf8("PLUGINNAME_" + std::to_string(i * 7919 % 50021)), 7);
  std::vector<ZString> probes = keys;
  for (int i = 0; i < 2000; ++i) probes.push_back(ZString::FromUtf8("Absent_" + std::to_string(i)));
  std::vector<const uint8_t*> want;
  for (const ZString& k : probes) want.push_back(map.Find(k));

  constexpr int kThreads = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (size_t i = t; i < probes.size() + t; ++i) {
          const size_t k = i % probes.size();
          if (map.Find(probes[k]) != want[k] || map.Contains(probes[k]) != (want[k] != nullptr)) ++mismatches[t];
        }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace

// Many threads make the first call of the same slots at once: every one must run the
// level's build and the slots must end resolved to it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dsp/kernel_table.h"

namespace kvdsp {
namespace {

TEST(KernelTableStress, ConcurrentFirstCallsAgree) {
  for (int round = 0; round < 20; ++round) {
    kv::dsp_internal::ResetSlotsForTesting();
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        float src[16], dst[16];
        for (int i = 0; i < 16; ++i) src[i] = static_cast<float>(i + t);
        while (!go.load()) {
        }
        ScaleFloat(dst, src, 16, 2.0f);
        double sum = SumFloat(dst, 16);
        if (sum != 2.0 * (120 + 16 * t)) wrong.fetch_add(1);
      });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    SlotState expected = DispatchLevel() > 8   ? SlotState::kAvx512
                         : DispatchLevel() < 8 ? SlotState::kBaseline
                                               : SlotState::kAvx2;
    EXPECT_EQ(CurrentState(39), expected);
    EXPECT_EQ(CurrentState(34), expected);
  }
}

}  // namespace
}  // namespace kvdsp

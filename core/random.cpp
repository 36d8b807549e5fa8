#include "core/random.h"

#include <atomic>
#include <chrono>

namespace zrandom {
namespace {

constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

uint64_t StartSeed() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<uint64_t>(ms.count()) & kMask;
}

std::atomic<uint64_t> g_state{StartSeed()};

}  // namespace

uint32_t Next32() {
  uint64_t old = g_state.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    next = (old * 25214903917ull + 11) & kMask;
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return static_cast<uint32_t>(next >> 16);
}

double NextUnit() {
  uint32_t r = Next32();
  return r == 4294967295u ? 0.0 : r * 2.3283064370807974e-10;
}

void Seed(uint64_t state) {
  g_state.store(state & kMask, std::memory_order_relaxed);
}

}  // namespace zrandom

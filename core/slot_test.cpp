/*
 * Checks nested overrides on one thread, then four readers racing one writer; both tests share one
 * global slot, so each leaves it null.
 */
#include "core/slot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Greeter {
  virtual ~Greeter() = default;
  virtual int Id() const = 0;
};
struct Fixed : Greeter {
  explicit Fixed(int id) : id(id) {}
  int Id() const override { return id; }
  int id;
};

// constinit makes the build fail if the slot ever needs run-time construction.
constinit ZSlot<Greeter> g_slot;

TEST(Slot, SetReturnsWhatItReplacesAndOverridesNest) {
  Fixed a(1), b(2), c(3);
  EXPECT_EQ(g_slot.Get(), nullptr);
  EXPECT_EQ(g_slot.Set(&a), nullptr);
  {
    ZSlot<Greeter>::Override outer(g_slot, &b);
    EXPECT_EQ(g_slot.Get()->Id(), 2);
    {
      ZSlot<Greeter>::Override inner(g_slot, &c);
      EXPECT_EQ(g_slot.Get()->Id(), 3);
    }
    EXPECT_EQ(g_slot.Get()->Id(), 2);
  }
  EXPECT_EQ(g_slot.Get(), &a);
  EXPECT_EQ(g_slot.Set(nullptr), &a);
  EXPECT_EQ(g_slot.Get(), nullptr);
}

TEST(Slot, ReadersSeeOneOfTheRegisteredImplementations) {
  Fixed a(1), b(2);
  // Filled before the readers start, as they call through Get() without a null check.
  g_slot.Set(&a);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([] {
      for (int i = 0; i < 10000; ++i) {
        int id = g_slot.Get()->Id();
        ASSERT_TRUE(id == 1 || id == 2);
      }
    });
  }
  for (int i = 0; i < 10000; ++i) g_slot.Set(i % 2 ? &a : &b);
  // Readers must finish before the slot is cleared and a and b leave the stack.
  for (auto& r : readers) r.join();
  g_slot.Set(nullptr);
}

}  // namespace

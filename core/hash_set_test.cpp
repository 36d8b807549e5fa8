/*
 * Checks the home-slot formula, the probing and the ownership rules of the fixed-slot set. Integer
 * keys are picked so that home slots collide or wrap, which makes the resulting positions
 * predictable. Ownership is followed through a counter that tracked objects raise when destroyed,
 * whether by delete or by scope.
 */
#include "core/hash_set.h"

#include <gtest/gtest.h>

#include "core/exception.h"

namespace {

struct Tracked : ZPropertyObject {
  explicit Tracked(int* deletes) : deletes(deletes) {}
  ~Tracked() override { ++*deletes; }
  int* deletes;
};

// Shifts unsigned values, so a first byte of 128 or more cannot overflow a signed int.
constexpr int32_t Bytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<int32_t>(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

TEST(HashSetTest, HomeSlots) {
  EXPECT_EQ(ZHashSet::HomeSlot(Bytes(1, 2, 3, 4)), 4);
  EXPECT_EQ(ZHashSetB::HomeSlot(Bytes(1, 2, 3, 4)), 4);
  EXPECT_EQ(ZHashSet::HomeSlot(15), 15);
  EXPECT_EQ(ZHashSetB::HomeSlot(15), 7);
  EXPECT_EQ(ZFourCharCode("PARA"), Bytes('P', 'A', 'R', 'A'));
  EXPECT_EQ(ZHashSet::HomeSlot(ZFourCharCode("PARA")), ('P' ^ 'A' ^ 'R' ^ 'A') & 15);
}

TEST(HashSetTest, FillsUpAndThenRefusesWithoutTakingTheHandle) {
  int deletes = 0;
  ZHashSet set;
  for (int i = 0; i < 16; ++i) {
    ZPropertyHandle h = ZPropertyHandle::Number(i);
    set.Insert(7, h);  // all from the same home slot, wrapping round
  }
  // Insert i lands in slot (7 + i) & 15: i = 9 wraps to 0 and i = 15 ends in 6.
  EXPECT_EQ(set.SlotAt(6).value.payload, 15);  // the last free slot, just before home
  ZPropertyHandle extra = ZPropertyHandle::Object(new Tracked(&deletes), true);
  try {
    // Insert takes the handle over only after finding a free slot, so the throw leaves ownership
    // untouched.
    set.Insert(99, extra);
    FAIL();
  } catch (const ZException& e) {
    EXPECT_TRUE(e.message == "The hash set is full.");
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_TRUE(extra.owned);  // still the caller's
  EXPECT_EQ(deletes, 0);
  extra.Dispose();
  EXPECT_EQ(deletes, 1);
}

TEST(HashSetTest, FindReturnsTheSlotNearestHomeAndLooksPastFreeSlots) {
  ZHashSetB set;
  ZPropertyHandle a = ZPropertyHandle::Number(1), b = ZPropertyHandle::Number(2);
  ZPropertyHandle c = ZPropertyHandle::Number(3);
  set.Insert(15, a);  // home 7
  set.Insert(15, b);  // wraps to 0
  set.Insert(8, c);   // home 0 taken: 1
  ASSERT_NE(set.Find(15), nullptr);
  EXPECT_EQ(set.Find(15)->value.payload, 1);
  set.Find(15)->key = ZHashSetB::kFree;  // home slot freed: the probe goes on
  set.Find(15);
  EXPECT_EQ(set.Find(15)->value.payload, 2);
  EXPECT_EQ(set.Find(8)->value.payload, 3);
  EXPECT_EQ(set.Find(1234), nullptr);
  // Free slots carry this very value: without the guard in Find, the probe from home 0 would match
  // slot 2.
  EXPECT_EQ(set.Find(ZHashSetB::kFree), nullptr);
}

TEST(HashSetTest, OwnedObjectsDieOnceWithTheSet) {
  int deletes = 0;
  {
    ZHashSet set;
    ZPropertyHandle h = ZPropertyHandle::Object(new Tracked(&deletes), true);
    set.Insert(ZFourCharCode("PARA"), h);
    EXPECT_FALSE(h.owned);
    // TakeOver clears only the source's owned flag, so h still points at the object but no longer
    // deletes it.
    EXPECT_EQ(h.kind, ZPropertyHandle::kObject);
    Tracked notOwned(&deletes);
    ZPropertyHandle n = ZPropertyHandle::Object(&notOwned, false);
    set.Insert(ZFourCharCode("HOOK"), n);
    set.Clear();
    EXPECT_EQ(deletes, 1);
    set.Clear();
    EXPECT_EQ(deletes, 1);

    // Replacing in place disposes of the old value.
    ZPropertyHandle first = ZPropertyHandle::Object(new Tracked(&deletes), true);
    set.Insert(ZFourCharCode("PARA"), first);
    ZPropertyHandle second = ZPropertyHandle::Object(new Tracked(&deletes), true);
    set.Find(ZFourCharCode("PARA"))->value.TakeOver(second);
    EXPECT_EQ(deletes, 2);
  }
  // Locals die in reverse order: notOwned raises the count to 3, then the set deletes the second
  // object, making 4.
  EXPECT_EQ(deletes, 4);  // the set's destructor cleared it; notOwned died by scope
}

}  // namespace

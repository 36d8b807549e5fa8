/*
 * Runs the same fixed sequence of pseudo-random inserts and erases on the pointer set and on
 * std::set and compares each result and count.
 */
#include "gui/window/pointer_set_p.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using kv::gui_internal::PointerSet;

// Against std::set through growth, erasing (tombstones) and reuse after Clear.
TEST(PointerSet, AgreesWithAnOrderedSet) {
  PointerSet set;
  std::set<const void*> model;
  std::vector<int> storage(3000);
  uint32_t seed = 7;
  for (int round = 0; round < 3; ++round) {
    for (int step = 0; step < 20000; ++step) {
      seed = seed * 1664525u + 1013904223u;
      const void* p = &storage[(seed >> 8) % storage.size()];
      if ((seed >> 4) % 3 == 0)
        ASSERT_EQ(set.Erase(p), model.erase(p) == 1);
      else
        ASSERT_EQ(set.Insert(p), model.insert(p).second);
      ASSERT_EQ(set.Count(), model.size());
    }
    // Clear keeps the storage, so later rounds start on a table that has already grown.
    set.Clear();
    model.clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Erase(&storage[0]));
  }
}

}  // namespace

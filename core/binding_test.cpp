#include "core/binding.h"

#include <gtest/gtest.h>

TEST(ZBinding, AssignmentSharesOutsideStorageCopiesOwnValuesAndUnbindsOnEmpty) {
  int32_t groupValue = 7;
  ZBinding<int32_t> shared;
  shared.BindTo(&groupValue);
  ZBinding<int32_t> target;
  EXPECT_FALSE(target.HasValue());

  target = shared;  // refers to the group's field, not a copy of it
  target.Set(3);
  EXPECT_EQ(groupValue, 3);
  EXPECT_EQ(shared.Get(), 3);

  ZBinding<int32_t> own(5);
  target = own;  // back to its own storage, holding the copied value
  EXPECT_FALSE(target.IsBound());
  EXPECT_TRUE(target.HasValue());
  target.Set(9);
  EXPECT_EQ(groupValue, 3);
  EXPECT_EQ(own.Get(), 5);

  target.BindTo(&groupValue);
  target = ZBinding<int32_t>();  // an empty own binding returns it to its storage
  EXPECT_FALSE(target.IsBound());
  EXPECT_EQ(target.Get(), 9);

  ZBinding<int32_t> copy(shared);  // a copy of a bound binding is bound as well
  copy.Set(11);
  EXPECT_EQ(groupValue, 11);
}

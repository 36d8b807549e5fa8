/*
 * Pins the prefix length of each name table and checks that its names are found, so an edited list
 * shows up here.
 */
#include "gui/styles/image_names.h"

#include <gtest/gtest.h>

#include "text/keyword_table_testing.h"

namespace {

using namespace kvtest;

TEST(ImageNames, PrefixLengthsOfTheLists) {
  EXPECT_EQ(PrefixOf(GradientTypeNames()), 13);
  EXPECT_EQ(PrefixOf(ColorizationAlgorithmNames()), 1);
  EXPECT_EQ(PrefixOf(CornerTypeNames()), 8);
  EXPECT_EQ(PrefixOf(FillModeNames()), 3);
  ExpectChains(FillModeNames(), {0, 1, 3, 4, 2}, {5, 3, 5, 5, 2});
}

// The last check fixes a position: "Round left line" and this name share their first 11
// characters.
TEST(ImageNames, EveryNameIsFoundAndNothingElse) {
  ExpectRoundTrip(GradientTypeNames());
  ExpectRoundTrip(ColorizationAlgorithmNames());
  ExpectEveryName(FillModeNames());
  ExpectEveryName(CornerTypeNames());
  EXPECT_EQ(CornerTypeNames().Find(ZString("Round left & right line")), 5);
}

}  // namespace

#include "gui/window/definition_names.h"

#include <gtest/gtest.h>

#include "text/keyword_table_testing.h"

namespace {

using namespace kvtest;

TEST(DefinitionNames, PrefixLengthsOfTheLists) {
  // Length 7 would separate corner0..corner3, but its score is not below length 2's.
  EXPECT_EQ(PrefixOf(CornerTargetNames()), 2);
  EXPECT_EQ(PrefixOf(CheckStateNames()), 1);
  EXPECT_EQ(PrefixOf(ModalValueNames()), 2);
  ExpectChains(ModalValueNames(), {4, 2, 3, 1, 0}, {5, 5, 5, 5, 0});
}

TEST(DefinitionNames, EveryNameIsFoundAndNothingElse) {
  ExpectRoundTrip(CornerTargetNames());
  ExpectEveryName(ModalValueNames());
  ExpectEveryName(ControlTypeNames());
  ExpectEveryName(CaptionTypeNames());
  ExpectEveryName(StdCursorNames(), 14);
  EXPECT_EQ(CheckStateNames().Find(ZString::FromUtf8("GRAYÉD")), 2);  // accents fold
  // The two cursor entries without a name are empty texts, never null.
  for (int32_t i : {14, 15}) {
    ASSERT_NE(StdCursorNames().Keyword(i), nullptr);
    EXPECT_STREQ(StdCursorNames().Keyword(i), "");
  }
  EXPECT_EQ(StdCursorNames().Find(ZString("hollow")), 13);
}

}  // namespace

/*
 * Checks that the keyword tables find their names at the right index whatever the case, that near
 * misses are refused, and that an icon row escapes its text. The expected prefix lengths and
 * chains belong to the exact lists, so a renamed or added entry can change them while the lookups
 * still work.
 */
#include "gui/content/name_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "text/keyword_table_testing.h"

namespace {

using namespace kvtest;

TEST(ContentNames, PrefixLengthsOfTheLists) {
  EXPECT_EQ(PrefixOf(StyleMetricNames()), 10);
  EXPECT_EQ(PrefixOf(VerticalAlignNames()), 2);
  EXPECT_EQ(PrefixOf(FontNames()), 6);
  EXPECT_EQ(PrefixOf(HorizontalAlignNames()), 1);
  EXPECT_EQ(PrefixOf(StdIconNames()), 8);
  EXPECT_EQ(PrefixOf(AlignmentNames()), 8);
  EXPECT_EQ(PrefixOf(StdBitmapNames()), 2);
  EXPECT_EQ(PrefixOf(StdColorNames()), 2);
  ExpectChains(StdBitmapNames(), {2, 4, 0, 3, 1}, {5, 5, 5, 1, 0});
}

TEST(ContentNames, EveryNameIsFoundAndNothingElse) {
  ExpectRoundTrip(StyleMetricNames());
  ExpectRoundTrip(FontNames());
  ExpectEveryName(StdBitmapNames());
  ExpectEveryName(StdColorNames());
  ExpectEveryName(AlignmentNames());
  ExpectEveryName(StdIconNames());
  EXPECT_EQ(FontNames().Find(ZString("BOLD")), 1);
  EXPECT_EQ(FontNames().Find(ZString::FromUtf8("Large3")), 6);
  EXPECT_EQ(HorizontalAlignNames().Find(ZShortString("center")), 1);
  EXPECT_EQ(VerticalAlignNames().Find(ZTinyString("top")), 0);
  EXPECT_EQ(StdIconNames().Find(ZString("LeFt")), 0);
  // A lookup does not trim. Reading an icon from a definition node does accept blanks around the
  // name.
  EXPECT_EQ(StdIconNames().Find(ZString(" left")), -1);
  EXPECT_EQ(StdIconNames().Find(ZString("left ")), -1);
  EXPECT_EQ(StdIconNames().Find(ZString("leftthinx")), -1);  // its first 8 characters match "leftthin"
  EXPECT_EQ(StdIconNames().Find(ZString("stepsequencer")), 137);
  EXPECT_EQ(AlignmentNames().Find(ZString("yyy")), 3);
  EXPECT_EQ(AlignmentNames().Find(ZString("XXX")), 7);
  EXPECT_EQ(GetIconName(137).ToUtf8(), "stepsequencer");
  // The count is one past the last index, 137.
  EXPECT_EQ(GetIconName(kIconNameCount).ToUtf8(), "");
  EXPECT_EQ(GetIconName(-1).ToUtf8(), "");
}

TEST(IconRowMarkup, EscapesTheText) {
  // Icon 95 is "www". The bold tag in front must stay a tag while the one inside the text is
  // escaped.
  EXPECT_EQ(FormatIconRowMarkup(ZString::FromUtf8("A<b>&"), 95, true).ToUtf8(),
            "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 "
            "padding=3><center><img icon=www align=center valign=center></center></td><td valign=center><left>"
            "<b>A&lt;b&gt;&amp;</td></tr>");
  // Without an icon the cell is still there, only empty.
  EXPECT_NE(FormatIconRowMarkup(ZString("x"), -1, false).ToUtf8().find("<center></center>"), std::string::npos);
}

}  // namespace

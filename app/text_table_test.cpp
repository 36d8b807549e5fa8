// The module's text table: keys without regard to case, references expanded, cycles
// and unclosed references ending quietly.
#include <gtest/gtest.h>

#include "app/module.h"

namespace {

TEST(ModuleTextTable, ReferencesExpandAndCyclesEnd) {
  ZTextTable table;
  table.Set(ZString("B"), ZString("B!"));
  table.Set(ZString("a"), ZString("a{{{b}}}c"));
  table.Set(ZString("self"), ZString("x{{{SELF}}}y"));
  table.Set(ZString("open"), ZString("p{{{b"));
  EXPECT_EQ(table.GetText(ZString("A")).ToUtf8(), "aB!c");
  EXPECT_EQ(table.GetText(ZString("self")).ToUtf8(), "xy");
  EXPECT_EQ(table.GetText(ZString("open")).ToUtf8(), "p{{{b");
  EXPECT_EQ(table.GetText(ZString("missing")).ToUtf8(), "");
  EXPECT_EQ(table.Find(ZString("a")).ToUtf8(), "a{{{b}}}c");
}

}  // namespace

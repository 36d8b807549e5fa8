#include "data/data_dump.h"

#include <gtest/gtest.h>

TEST(DataDumpTest, ShowsKindsAttributesAndNesting) {
  ZDataItem root("Settings");
  root.SetAttribute(ZHashedString(ZString("Version")), ZVariant(int32_t(3)));
  ZDataItem* p = root.AddSubItem(ZString("Plugin"));
  p->Value().SetText(ZString::FromUtf8("a\"b\n\x01"));
  p->AddSubItem(ZString("Deep"))->Value().SetDouble(0.5);
  root.AddSubItem(ZString("Blob"))->Value().SetBuffer("abc", 3, false);
  EXPECT_EQ(DumpDataTree(root),
            "Settings = \"\" (text)\n"
            "  @Version = \"3\" (int32)\n"
            "  Plugin = \"a\\\"b\\n\\x01\" (text)\n"
            "    Deep = \"0.5\" (double)\n"
            "  Blob = \"$YWJj\" (buffer)\n");
}

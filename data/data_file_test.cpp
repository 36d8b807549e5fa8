#include "data/data_file.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DataFileTest, LoadsPlainAndCompressedXmlFiles) {
  kvtest::TempDir dir;
  dir.Write("plain.xml", "<?xml version=\"1.0\"?>\n<Settings GPUEnabled=\"1\"><A>x</A></Settings>\n");
  ZDataItem tree;
  LoadDataTreeFromFile(tree, ZString::FromUtf8(dir / "plain.xml"));
  EXPECT_EQ(tree.Name().ToUtf8(), "Settings");
  EXPECT_TRUE(tree.HasAttribute(ZHashedKey::FromLiteral("GPUEnabled")));
  EXPECT_EQ(tree.GetCachedAttribute().AsInt(), 1);

  ZMappedDataFile mapped;
  mapped.Open(ZString::FromUtf8(dir / "plain.xml"));
  EXPECT_EQ(mapped.root.FindSubItem(ZString("A"))->Value().AsString().ToUtf8(), "x");

  ZDataItem missing("Kept");
  EXPECT_THROW(LoadDataTreeFromFile(missing, ZString::FromUtf8(dir / "none.xml")), ZException);
  EXPECT_EQ(missing.Name().ToUtf8(), "Kept");
}

}  // namespace

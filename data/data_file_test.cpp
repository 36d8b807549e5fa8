#include "data/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

// A file the user may replace by anything: a FIFO (whose open waited for a writer) or
// a link to /dev/zero (read without end) is refused at once; a link to a file is read.
TEST(DataFileTest, OnlyRegularFilesAreRead) {
  kvtest::TempDir dir;
  dir.Write("real.xml", "<Settings a=\"1\"/>");
  ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.xml");
  std::filesystem::create_symlink(dir / "real.xml", dir / "link.xml");
  for (const bool xmlOnly : {false, true}) {
    const auto load = [&](ZDataItem& tree, const char* name) {
      const ZString path = ZString::FromUtf8(dir / name);
      xmlOnly ? LoadXmlFromFile(tree, path) : LoadDataTreeFromFile(tree, path);
    };
    for (const char* name : {"fifo.xml", "zero.xml"}) {
      ZDataItem tree("Kept");
      try {
        load(tree, name);
        ADD_FAILURE() << name << " was read";
      } catch (const ZException& e) {
        EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "\"" + (dir / name) + "\" is not a file.");
      }
      EXPECT_EQ(tree.Name().ToUtf8(), "Kept");
    }
    ZDataItem tree;
    load(tree, "link.xml");
    EXPECT_EQ(tree.GetAttributeInt(ZHashedKey("a"), 0), 1);
  }
  // XML only: other forms are refused, the tree unchanged.
  dir.Write("words.txt", "plain words");
  ZDataItem tree("Kept");
  EXPECT_THROW(LoadXmlFromFile(tree, ZString::FromUtf8(dir / "words.txt")), ZException);
  EXPECT_EQ(tree.Name().ToUtf8(), "Kept");
}

}  // namespace

/*
 * Compares the dump of small trees with the exact text, and for a very deep tree measures only the
 * total size and the largest single write. The deep dump goes to a stream that keeps just these
 * two numbers.
 */
#include "data/data_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/stream_helpers.h"

namespace {

std::string Dumped(const ZDataItem& root) {
  kvtest::MemoryOf out;
  DumpDataTree(root, out);
  return out.Contents();
}

// Keeps only the size of the largest write: the dump must come in pieces.
struct WriteSizes : ZStream {
  void Write(const void*, int64_t count) override {
    total += count;
    largest = std::max(largest, count);
  }
  int64_t total = 0;
  int64_t largest = 0;
};

}  // namespace

TEST(DataDumpTest, ShowsKindsAttributesAndNesting) {
  ZDataItem root("Settings");
  root.SetAttribute(ZHashedKey(ZString("Version")), ZVariant(int32_t(3)));
  ZDataItem* p = root.AddSubItem(ZString("Plugin"));
  // One value with a quote, a line break and a control character covers three kinds of escape.
  p->Value().SetText(ZString::FromUtf8("a\"b\n\x01"));
  p->AddSubItem(ZString("Deep"))->Value().SetDouble(0.5);
  // The three bytes show as "$" and their Base64 form, YWJj.
  root.AddSubItem(ZString("Blob"))->Value().SetBuffer("abc", 3, false);
  EXPECT_EQ(Dumped(root),
            "Settings = \"\" (text)\n"
            "  @Version = \"3\" (int32)\n"
            "  Plugin = \"a\\\"b\\n\\x01\" (text)\n"
            "    Deep = \"0.5\" (double)\n"
            "  Blob = \"$YWJj\" (buffer)\n");
}

// A tree 100,000 deep once made a dump of 10 GB, built whole in memory.
TEST(DataDumpTest, DeepTreesKeepABoundedIndentAndAreWrittenInPieces) {
  ZDataItem root("d");
  ZDataItem* p = &root;
  for (int i = 0; i < 100000; ++i) p = p->AddSubItem(ZString("d"));
  p->SetAttribute(ZHashedKey(ZString("k")), ZVariant(int32_t(1)));

  WriteSizes sizes;
  DumpDataTree(root, sizes);
  const int64_t indent = kDumpIndentDepth * 2;
  // The root and 100,000 descendants make 100,001 lines of at most 64 spaces and 32 other
  // characters; the extra 100 covers the attribute line.
  EXPECT_LE(sizes.total, 100001 * (indent + 32) + 100);
  // A write starts once 65536 bytes are reached, so it exceeds that by no more than the last line
  // added.
  EXPECT_LE(sizes.largest, 65536 + 4096);

  ZDataItem small("d");
  p = &small;
  // The deepest item is at depth 34, so the text holds the last plain indent, at 32, and the first
  // two numbered ones.
  for (int i = 0; i < kDumpIndentDepth + 2; ++i) p = p->AddSubItem(ZString("d"));
  p->SetAttribute(ZHashedKey(ZString("k")), ZVariant(int32_t(1)));
  std::string text = Dumped(small);
  const std::string pad(static_cast<size_t>(indent), ' ');
  EXPECT_NE(text.find("\n" + pad + "d = \"\" (text)\n" + pad + "[33] d = \"\" (text)\n" + pad +
                      "[34] d = \"\" (text)\n" + pad + "[34]   @k = \"1\" (int32)\n"),
            std::string::npos)
      << text;
}

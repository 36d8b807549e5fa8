#include "core/content_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ZContentRefTest, BuildersSetTheirAlignmentOnly) {
  ZContentRef text, literal, icon, bitmapRef, empty;
  ZContentRef::FromText(text, ZString::FromUtf8("Install"), 24);
  EXPECT_EQ(text.RefCount(), 1);
  EXPECT_EQ(text.Get()->Text().ToUtf8(), "Install");
  EXPECT_EQ(text.Get()->textAlignment, 24);
  EXPECT_EQ(text.Get()->iconAlignment, 0);

  ZContentRef::FromLiteral(literal, "", 3);
  EXPECT_TRUE(literal.Get()->Text().IsEmpty());

  ZContentRef::FromIcon(icon, 7, 2);
  EXPECT_EQ(icon.Get()->Icon(), ZContent::kStdIcon);
  EXPECT_EQ(icon.Get()->StdIcon(), 7);
  EXPECT_EQ(icon.Get()->iconAlignment, 2);
  EXPECT_EQ(icon.Get()->textAlignment, 8);

  void* bitmap = &empty;  // only the address is kept
  ZContentRef::FromBitmap(bitmapRef, bitmap, 1);
  EXPECT_EQ(bitmapRef.Get()->IconBitmap(), bitmap);
  EXPECT_EQ(bitmapRef.Get()->Icon(), ZContent::kBitmapIcon);

  ZContentRef both;
  ZContentRef::FromTextAndIcon(both, "Help", 3, 24);
  EXPECT_EQ(both.Get()->Text().ToUtf8(), "Help");
  EXPECT_EQ(both.Get()->StdIcon(), 3);
  // A builder replaces what the result referred to before.
  ZContentRef::FromText(both, "again", 0);
  EXPECT_EQ(both.Get()->Text().ToUtf8(), "again");
}

TEST(ZContentRefTest, RebuildFromItsOwnText) {
  // The text is held only by the content that the builder replaces.
  ZContentRef ref;
  ZContentRef::FromText(ref, ZString::FromUtf8(std::string(80, 'q')), 1);
  ZContentRef::FromText(ref, ref.Get()->Text(), 2);
  EXPECT_EQ(ref.Get()->Text().ToUtf8(), std::string(80, 'q'));
  EXPECT_EQ(ref.Get()->textAlignment, 2);
  EXPECT_EQ(ref.RefCount(), 1);
}

TEST(ZContentRefTest, CopyOnWrite) {
  ZContentRef a;
  ZContentRef::FromText(a, "shared", 24);
  ZContentRef b = a;
  EXPECT_EQ(a.RefCount(), 2);
  b.SetText("changed");
  EXPECT_EQ(a.Get()->Text().ToUtf8(), "shared");
  EXPECT_EQ(b.Get()->Text().ToUtf8(), "changed");
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
  EXPECT_EQ(b.Get()->textAlignment, 24);  // the copy keeps every field

  ZContentRef none;
  ZContentRef copyOfNone = none;
  EXPECT_TRUE(copyOfNone.IsEmpty());
  none.MakeWritable();
  EXPECT_EQ(none.RefCount(), 1);
  EXPECT_EQ(none.Get()->textAlignment, 8);

  a = a;
  EXPECT_EQ(a.RefCount(), 1);
  b = a;
  EXPECT_EQ(a.RefCount(), 2);
}

TEST(ZContentRefTest, CopiesAcrossThreadsFreeOnce) {
  ZContentRef original;
  ZContentRef::FromText(original, "threads", 24);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([original] {
      for (int i = 0; i < 1000; ++i) {
        ZContentRef c = original;
        ZContentRef d;
        d = c;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(original.RefCount(), 1);
}

TEST(ZContentRefTest, RecordArrayClearDropsReferences) {
  ZContentRef kept;
  ZContentRef::FromText(kept, "row", 24);
  ZRecordPtrArray rows;
  for (int i = 0; i < 5; ++i) rows.Add(new ZContentRef(kept));
  EXPECT_EQ(kept.RefCount(), 6);
  rows.Clear(false, true);
  EXPECT_EQ(kept.RefCount(), 1);
  EXPECT_EQ(rows.Count(), 0);
}

// Counts its live copies.
struct CountedPart : ZContentPart {
  int* live;
  explicit CountedPart(int* l) : live(l) { ++*live; }
  ~CountedPart() override { --*live; }
  ZContentPart* Clone() const override { return new CountedPart(live); }
};

TEST(ZContentTest, CopiesCloneWhatTheyOwnAndShareTheRest) {
  int painters = 0, documents = 0, kept = 0;
  CountedPart shared(&painters);
  {
    ZContent a;
    a.SetPainter(new CountedPart(&painters), true);
    ZContent b(a);
    EXPECT_EQ(painters, 3);  // the owned painter is cloned
    EXPECT_NE(b.Painter(), a.Painter());
    b.SetPainter(&shared, false);
    EXPECT_EQ(painters, 2);
    ZContent c(b);
    EXPECT_EQ(c.Painter(), &shared);  // a painter not owned is shared
    EXPECT_EQ(painters, 2);

    // Setting a document clears the rest; a copy gets its own document and shares
    // the kept bitmap.
    c.SetRichTextDocument(new CountedPart(&documents));
    EXPECT_EQ(c.flags, ZContent::kRichText);
    c.KeepBitmap(std::make_shared<CountedPart>(&kept));
    ZContent d = c;
    EXPECT_EQ(documents, 2);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(d.KeptBitmap(), c.KeptBitmap());
    d = a;
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(painters, 3);
    c.Clear();
    EXPECT_EQ(documents, 0);
    EXPECT_EQ(kept, 0);
  }
  EXPECT_EQ(painters, 1);  // only the caller's own
}

}  // namespace

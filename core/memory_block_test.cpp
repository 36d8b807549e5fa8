/*
 * Checks the object pool, the ownership rules of memory blocks and the widening of strings.
 * Ownership is read from addresses: equal pointers show that bytes are shared or storage was
 * reused, unequal ones that a private copy was made. The outside arrays are examined afterwards to
 * show that the blocks left them unchanged.
 */
#include "core/memory_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(ObjectPoolTest, RecyclesLastInFirstOutAndCutsPagesOf162) {
  ZObjectPool pool(sizeof(ZMemoryBlock));
  std::vector<void*> objects;
  for (int i = 0; i < 162; ++i) objects.push_back(pool.Allocate());
  EXPECT_EQ(pool.PageCount(), 1);
  auto* first = static_cast<unsigned char*>(objects[0]);
  // Object 161 starts 161 * 24 = 3864 bytes after object 0, so the objects of a page lie side by
  // side without gaps.
  EXPECT_EQ(static_cast<unsigned char*>(objects[161]) - first, 161 * 24);
  void* next = pool.Allocate();  // the 163rd
  EXPECT_EQ(pool.PageCount(), 2);
  // malloc may place the second page on either side of the first, so both directions are accepted.
  EXPECT_TRUE(static_cast<unsigned char*>(next) < first || static_cast<unsigned char*>(next) >= first + 4096);

  pool.Release(objects[5]);
  pool.Release(objects[9]);
  EXPECT_EQ(pool.Allocate(), objects[9]);
  EXPECT_EQ(pool.Allocate(), objects[5]);
  EXPECT_EQ(pool.PageCount(), 2);
}

TEST(MemoryBlockTest, PooledBlocksComeBackEmpty) {
  ZMemoryBlock* b = ZMemoryBlock::Allocate();
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(b->size, 0);
  b->Resize(10);
  // Release only recycles the storage, so the destructor has to run first to free the 10 bytes.
  b->~ZMemoryBlock();
  ZMemoryBlock::Release(b);
  ZMemoryBlock* again = ZMemoryBlock::Allocate();
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->data, nullptr);
  again->~ZMemoryBlock();
  ZMemoryBlock::Release(again);
}

TEST(MemoryBlockTest, CopyOwnsItsBytes) {
  unsigned char outside[4] = {1, 2, 3, 4};
  ZMemoryBlock attached;
  attached.keep = true;
  attached.Attach(outside, 4);
  {
    ZMemoryBlock copy(attached);
    EXPECT_NE(copy.data, outside);
    EXPECT_FALSE(copy.attached);
    EXPECT_FALSE(copy.keep);
    EXPECT_EQ(std::memcmp(copy.data, outside, 4), 0);
    copy.data[0] = 9;
  }
  EXPECT_EQ(outside[0], 1);
  ZMemoryBlock empty;
  ZMemoryBlock emptyCopy(empty);
  EXPECT_NE(emptyCopy.data, nullptr);  // an allocation even for 0 bytes
  EXPECT_EQ(emptyCopy.size, 0);
}

TEST(MemoryBlockTest, KeptBlocksNeitherShrinkNorFreeWithoutForce) {
  struct Case {
    bool keep;
    int64_t sizeAfterShrink;
  } cases[] = {{true, 100}, {false, 50}};
  for (const Case& c : cases) {
    ZMemoryBlock b;
    b.keep = c.keep;
    b.Resize(100);
    std::memset(b.data, 7, 100);
    unsigned char* before = b.data;
    b.Resize(50);
    EXPECT_EQ(b.size, c.sizeAfterShrink);
    // Byte 49 is the last one inside the smaller size, so it must survive whether the block shrank
    // or stayed at 100.
    EXPECT_EQ(b.data[49], 7);
    if (c.keep) {
      EXPECT_EQ(b.data, before);
    }
    b.Free(false);
    EXPECT_EQ(b.data != nullptr, c.keep);
    b.Free(true);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.size, 0);
  }
}

TEST(MemoryBlockTest, AttachAndResizeOfAttachedBlocks) {
  // Attaching frees owned bytes first, kept ones too (ASan reports a leak otherwise).
  for (bool keep : {false, true}) {
    ZMemoryBlock b;
    b.keep = keep;
    b.Resize(64);
    unsigned char outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    b.Attach(outside, 8);
    EXPECT_TRUE(b.attached);
    EXPECT_EQ(b.data, outside);
    // Being attached counts before keep, so the kept block is copied as well. Only the first 8 of
    // the 16 bytes have defined contents, and index 7 is the last of them.
    b.Resize(16);  // a private copy, the outside bytes untouched
    EXPECT_FALSE(b.attached);
    EXPECT_NE(b.data, outside);
    EXPECT_EQ(b.size, 16);
    EXPECT_EQ(b.data[7], 8);
    b.Attach(outside, 8);
    b.Free(false);  // forgets without freeing
    EXPECT_FALSE(b.attached);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(outside[0], 1);
  }
}

TEST(MemoryBlockTest, WideBufferAttachesToWideTextAndWidensLiterals) {
  ZString wide = ZString::FromUtf8("héllo");
  ZMemoryBlock b;
  ToWideBuffer(wide, b, true);
  EXPECT_TRUE(b.attached);
  EXPECT_EQ(b.data, reinterpret_cast<const unsigned char*>(wide.WideData()));
  // Five letters and the terminator make 6 units of 2 bytes.
  EXPECT_EQ(b.size, 12);

  ZString literal = "abc";
  ZMemoryBlock w;
  ToWideBuffer(literal, w, false);
  EXPECT_FALSE(w.attached);
  ASSERT_EQ(w.size, 6);
  EXPECT_EQ(std::memcmp(w.data, u"abc", 6), 0);
  // The block already owns 6 bytes and grows to 8, which makes index 3 the terminator.
  ToWideBuffer(literal, w, true);
  EXPECT_EQ(reinterpret_cast<char16_t*>(w.data)[3], 0);
}

}  // namespace

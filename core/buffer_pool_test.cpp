/*
 * Checks the pooled buffers and the page-wise calls of core/virtual_memory.h with googletest.
 * Three of the pool tests build a ZMemoryPools of their own, so their lists start empty and the
 * counts are exact; the fourth uses the static functions and the set the process shares. Handles
 * are copied before a free, because Free clears the one it is given, and the copies are compared
 * with what later requests return.
 */
#include "core/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/exception.h"
#include "core/virtual_memory.h"

namespace {

TEST(BufferPoolTest, RequestsGoToTheSmallestPoolThatFits) {
  // Both sides of each size limit are tried: 256 stays in pool 0 and 257 goes to pool 1. Zero and
  // negative requests count as the smallest size.
  struct Case {
    int32_t bytes, pool;
  } cases[] = {{-5, 0},   {0, 0},    {1, 0},    {2, 0},     {256, 0},   {257, 1},   {1024, 1},
               {1025, 2}, {4096, 2}, {4097, 3}, {16384, 3}, {16385, 4}, {65536, 4}, {65537, -1}};
  for (const Case& c : cases) EXPECT_EQ(ZMemoryPool::PoolFor(c.bytes), c.pool) << c.bytes;

  ZMemoryPools pools;
  for (const Case& c : cases) {
    ZPooledBuffer* b = pools.Allocate(c.bytes);
    EXPECT_EQ(b->pool, c.pool);
    // A fixed pool rounds up to its own size (pool 2: 256 << 4 = 4096); a large buffer gets
    // exactly the bytes asked for, here 65537.
    EXPECT_EQ(b->capacity, c.pool < 0 ? c.bytes : 256 << (2 * c.pool)) << c.bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 32, 0u);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(b->next, nullptr);
    std::memset(b->data, 1, static_cast<size_t>(b->capacity));
    pools.Free(b);
  }
}

TEST(BufferPoolTest, FreedBuffersComeBackLastFirstAndAFreedHandleIsCleared) {
  ZMemoryPools pools;
  ZPooledBuffer* a = pools.Allocate(300);
  ZPooledBuffer* b = pools.Allocate(300);
  ZPooledBuffer* keepA = a;
  ZPooledBuffer* keepB = b;
  unsigned char* dataB = b->data;
  pools.Free(a);
  pools.Free(b);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  pools.Free(b);  // a second free lists nothing
  EXPECT_EQ(pools.Pool(1).Count(), 2);
  // 1000 and 257 round up to the same 1024-byte pool as 300, so the two listed buffers serve them.
  ZPooledBuffer* again = pools.Allocate(1000);
  EXPECT_EQ(again, keepB);
  EXPECT_EQ(again->data, dataB);
  EXPECT_EQ(pools.Allocate(257), keepA);
  EXPECT_EQ(pools.Pool(1).Count(), 0);

  ZPooledBuffer outside;  // belongs to no pool
  ZPooledBuffer* handle = &outside;
  pools.Free(handle);
  // With kNoPool the handle is not even cleared.
  EXPECT_EQ(handle, &outside);
  EXPECT_EQ(pools.Pool(-1).Count(), 0);
  pools.Free(again);
  pools.Free(keepA);
}

TEST(BufferPoolTest, LargePoolPicksAFittingBufferOrGrowsTheLargest) {
  ZMemoryPools pools;
  ZPooledBuffer* small = pools.Allocate(100000);
  ZPooledBuffer* big = pools.Allocate(200000);
  ZPooledBuffer* bigHandle = big;
  pools.Free(big);    // listed second...
  pools.Free(small);  // ...so the 100000-byte one is the head
  // The head is too small, so the search must go on to the second buffer, which keeps its full
  // capacity.
  ZPooledBuffer* got = pools.Allocate(150000);
  EXPECT_EQ(got, bigHandle);
  EXPECT_EQ(got->capacity, 200000);
  pools.Free(got);

  ZPooledBuffer* x = pools.Allocate(200000);  // the head fits
  EXPECT_EQ(x, bigHandle);
  ZPooledBuffer* hundred = pools.Allocate(100000);
  EXPECT_EQ(pools.Pool(-1).Count(), 0);
  ZPooledBuffer* mid = pools.Allocate(120000);  // an empty list: a new one
  EXPECT_EQ(mid->capacity, 120000);
  ZPooledBuffer* midHandle = mid;
  mid->data[0] = 42;
  pools.Free(hundred);
  pools.Free(mid);
  EXPECT_EQ(pools.Pool(-1).Count(), 2);
  // The list is now 120000, then 100000. Neither holds 300000, so the larger one grows: same
  // descriptor, old bytes kept, data aligned again.
  ZPooledBuffer* grown = pools.Allocate(300000);
  EXPECT_EQ(grown, midHandle);
  EXPECT_EQ(grown->capacity, 300000);
  EXPECT_EQ(grown->data[0], 42);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown->data) % 32, 0u);
  pools.Free(grown);
  pools.Free(x);
}

TEST(BufferPoolTest, ProcessPoolsServeTheStaticFunctions) {
  ZPooledBuffer* b = ZMemoryPool::Allocate(5000);
  EXPECT_EQ(b->capacity, 16384);
  ZPooledBuffer* keep = b;
  ZMemoryPool::Free(b);
  EXPECT_EQ(b, nullptr);
  // 5000 and 16000 both belong to pool 3, so the buffer just freed comes back.
  ZPooledBuffer* again = ZMemoryPool::Allocate(16000);
  EXPECT_EQ(again, keep);
  ZMemoryPool::Free(again);
}

TEST(VirtualMemoryTest, CommitsAndDecommitsWholePages) {
  const int64_t page = VirtualMemoryPageSize();
  EXPECT_EQ(VirtualMemoryReserve(0), nullptr);
  EXPECT_EQ(VirtualMemoryReserve(-1), nullptr);
  auto* base = static_cast<unsigned char*>(VirtualMemoryReserve(16 * page));
  ASSERT_NE(base, nullptr);
  // The arguments after the base are the old and the new size in bytes.
  VirtualMemoryRealloc(base, 0, 1);
  base[page - 1] = 7;                   // the whole first page is committed
  VirtualMemoryRealloc(base, 1, page);  // same page count: nothing to do
  VirtualMemoryRealloc(base, page, 3 * page);
  base[3 * page - 1] = 9;
  VirtualMemoryRealloc(base, 3 * page, page);
  EXPECT_EQ(base[page - 1], 7);  // the kept page keeps its bytes
  VirtualMemoryRealloc(base, page, 3 * page);
  EXPECT_EQ(base[3 * page - 1], 0);  // a decommitted page comes back empty

  // The first pair runs one page past the 16 reserved; the second stays inside them but does not
  // start at the reservation's base.
  for (auto bad : {std::pair<void*, int64_t>{base, 17 * page}, {base + page, 2 * page}}) {
    try {
      VirtualMemoryRealloc(bad.first, 0, bad.second);
      FAIL();
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8().rfind("Error reallocating virtual memory: ", 0), 0u);
      // The prefix is 35 characters long, so some text must follow it.
      EXPECT_GT(e.message.Length(), 35);
    }
  }
  VirtualMemoryFree(base);
  VirtualMemoryFree(nullptr);
  VirtualMemoryFree(base);  // already released: nothing
}

}  // namespace

// Pooled work buffers: 32-byte-aligned buffers of 256, 1024, 4096, 16384 and
// 65536 bytes, and larger ones, kept in free lists after use so the next request
// of that size reuses them (the buffer freed last comes back first).
//
//   ZPooledBuffer* b = ZMemoryPool::Allocate(3000);   // 4096 bytes at b->data
//   ...
//   ZMemoryPool::Free(b);                             // b is none again
//
// Pitfalls:
//  - A buffer's contents are whatever its last user left there.
//  - Any thread may allocate and free; one descriptor has one user at a time.
#pragma once

#include <cstdint>

#include "core/lock.h"

struct ZPooledBuffer {
  // The pool index of a buffer that belongs to no pool; freeing leaves it alone.
  static constexpr int32_t kNoPool = 0x7FFFFFFF;
  static constexpr int32_t kLargePool = -1;

  ZPooledBuffer* prev = nullptr;
  ZPooledBuffer* next = nullptr;
  unsigned char* data = nullptr;
  int32_t pool = kNoPool;
  int32_t capacity = 0;
};

// One free list.
class ZMemoryPool {
 public:
  static constexpr int32_t kFixedPools = 5;
  static constexpr int32_t kLargestFixed = 65536;

  ZMemoryPool() = default;
  ~ZMemoryPool();
  ZMemoryPool(const ZMemoryPool&) = delete;
  ZMemoryPool& operator=(const ZMemoryPool&) = delete;

  int32_t Count();

  // The process-wide pools.
  static ZPooledBuffer* Allocate(int32_t bytes);
  // Lists the buffer for reuse and clears the handle, so that freeing it again
  // does nothing.
  static void Free(ZPooledBuffer*& handle);
  // The fixed pool serving a request; -1 above 65536.
  static int32_t PoolFor(int32_t bytes);
  static int32_t FixedCapacity(int32_t pool) { return 256 << (2 * pool); }

 private:
  friend class ZMemoryPools;
  void PushFront(ZPooledBuffer* b);
  void Unlink(ZPooledBuffer* b);

  ZPooledBuffer* head_ = nullptr;
  ZPooledBuffer* tail_ = nullptr;
  int32_t count_ = 0;
  ZLock lock_;
};

// A set of the five fixed pools and the large pool; the process has one.
class ZMemoryPools {
 public:
  ZMemoryPools() = default;
  ZMemoryPools(const ZMemoryPools&) = delete;
  ZMemoryPools& operator=(const ZMemoryPools&) = delete;

  ZPooledBuffer* Allocate(int32_t bytes);
  void Free(ZPooledBuffer*& handle);
  // pool -1 is the large pool.
  ZMemoryPool& Pool(int32_t pool) { return pool < 0 ? large_ : fixed_[pool]; }
  static ZMemoryPools& Process();

 private:
  ZMemoryPool fixed_[ZMemoryPool::kFixedPools];
  ZMemoryPool large_;
};

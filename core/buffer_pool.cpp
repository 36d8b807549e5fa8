/*
 * Hands out 32-byte-aligned buffers and recycles them through doubly linked free lists, one per
 * fixed size class and one for larger requests. Allocate and Free first pick the list and then
 * hold that list's lock while they change it. Free puts a buffer at the front, so in a fixed class
 * the one returned last is reused first. Buffers still listed are released when their list is
 * destroyed.
 */
#include "core/buffer_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kAlignment = 32;

unsigned char* AllocateAligned(int32_t bytes) {
  // Rounds up to a multiple of 32, since aligned_alloc expects a size that fits the alignment: 33
  // becomes 64. Zero or less is treated as one byte.
  size_t n = (static_cast<size_t>(bytes > 0 ? bytes : 1) + kAlignment - 1) & ~(kAlignment - 1);
  void* p = std::aligned_alloc(kAlignment, n);
  if (!p) throw std::bad_alloc();
  return static_cast<unsigned char*>(p);
}

void FreeBuffer(ZPooledBuffer* b) {
  std::free(b->data);
  delete b;
}

ZPooledBuffer* NewBuffer(int32_t pool, int32_t capacity) {
  auto* b = new ZPooledBuffer;
  try {
    b->data = AllocateAligned(capacity);
  } catch (...) {
    delete b;  // never a descriptor without its buffer
    throw;
  }
  b->pool = pool;
  b->capacity = capacity;
  return b;
}

}  // namespace

// --- one free list -------------------------------------------------------------------

ZMemoryPool::~ZMemoryPool() {
  while (ZPooledBuffer* b = head_) {
    Unlink(b);
    FreeBuffer(b);
  }
}

int32_t ZMemoryPool::Count() {
  ZLockGuard guard(lock_);
  return count_;
}

void ZMemoryPool::PushFront(ZPooledBuffer* b) {
  b->prev = nullptr;
  b->next = head_;
  if (head_)
    head_->prev = b;
  else
    tail_ = b;
  head_ = b;
  ++count_;
}

void ZMemoryPool::Unlink(ZPooledBuffer* b) {
  if (b->prev)
    b->prev->next = b->next;
  else
    head_ = b->next;
  if (b->next)
    b->next->prev = b->prev;
  else
    tail_ = b->prev;
  b->prev = b->next = nullptr;
  --count_;
}

int32_t ZMemoryPool::PoolFor(int32_t bytes) {
  if (bytes > kLargestFixed) return ZPooledBuffer::kLargePool;
  if (bytes <= 1) return 0;
  int32_t log2 = 0;
  while ((1 << log2) < bytes) ++log2;
  // Each class spans two powers of two: 300 bytes give log2 = 9 and pool 1, and so do 1024 bytes,
  // while 1025 give pool 2. Small requests can come out negative and are raised to 0.
  int32_t pool = (log2 - 7) / 2;
  return pool < 0 ? 0 : pool;
}

ZPooledBuffer* ZMemoryPool::Allocate(int32_t bytes) {
  return ZMemoryPools::Process().Allocate(bytes);
}

void ZMemoryPool::Free(ZPooledBuffer*& handle) {
  ZMemoryPools::Process().Free(handle);
}

// --- the set of pools -------------------------------------------------------------------

ZMemoryPools& ZMemoryPools::Process() {
  static ZMemoryPools pools;
  return pools;
}

ZPooledBuffer* ZMemoryPools::Allocate(int32_t bytes) {
  const int32_t index = ZMemoryPool::PoolFor(bytes);
  ZMemoryPool& pool = Pool(index);
  ZLockGuard guard(pool.lock_);
  if (index >= 0) {
    if (ZPooledBuffer* b = pool.head_) {
      pool.Unlink(b);
      return b;
    }
    return NewBuffer(index, ZMemoryPool::FixedCapacity(index));
  }
  if (!pool.head_) return NewBuffer(ZPooledBuffer::kLargePool, bytes);
  ZPooledBuffer* chosen = nullptr;
  ZPooledBuffer* largest = pool.head_;
  for (ZPooledBuffer* b = pool.head_; b; b = b->next) {
    if (b->capacity >= bytes) {
      chosen = b;
      break;
    }
    // Remembers the biggest buffer, which is the one to be enlarged if none is big enough.
    if (b->capacity > largest->capacity) largest = b;
  }
  if (!chosen) {
    unsigned char* grown = AllocateAligned(bytes);  // on failure the list is unchanged
    std::memcpy(grown, largest->data, static_cast<size_t>(largest->capacity));
    std::free(largest->data);
    largest->data = grown;
    largest->capacity = bytes;
    chosen = largest;
  }
  pool.Unlink(chosen);
  return chosen;
}

void ZMemoryPools::Free(ZPooledBuffer*& handle) {
  ZPooledBuffer* b = handle;
  if (!b || b->pool == ZPooledBuffer::kNoPool) return;
  ZMemoryPool& pool = Pool(b->pool < 0 ? -1 : (b->pool < ZMemoryPool::kFixedPools ? b->pool : -1));
  {
    ZLockGuard guard(pool.lock_);
    pool.PushFront(b);
  }
  // Clearing the caller's handle makes a second Free through it a no-op.
  handle = nullptr;
}

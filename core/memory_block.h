// ZMemoryBlock: a plain byte buffer that owns its bytes or is attached to someone
// else's. Block objects themselves can come from the process-wide block pool
// (ZMemoryBlock::Allocate / Release), which cuts them from 4 KB pages and recycles
// them last-in first-out.
//
//   ZMemoryBlock block;
//   block.Resize(100);               // owned bytes
//   block.Attach(buffer, n);         // someone else's bytes: never freed here
//
// Pitfalls:
//  - An attached block must not outlive the bytes it is attached to.
//  - A block marked `keep` never shrinks: `size` is its allocation, which may be
//    more than its user has filled.
//  - Release expects a block that was already destroyed (its bytes freed).
#pragma once

#include <cstdint>

#include "core/lock.h"
#include "core/string.h"

// Fixed-size objects cut from 4096-byte pages and recycled through a free list.
class ZObjectPool {
 public:
  static constexpr int32_t kPageSize = 4096;
  static constexpr int32_t kFirstObject = 192;
  static constexpr int32_t kPageLimit = 4073;

  explicit ZObjectPool(int32_t objectSize);
  ~ZObjectPool();
  ZObjectPool(const ZObjectPool&) = delete;
  ZObjectPool& operator=(const ZObjectPool&) = delete;

  // Uninitialised storage for one object.
  void* Allocate();
  void Release(void* object);
  int32_t PageCount();

 private:
  int32_t objectSize_;
  unsigned char* pages_ = nullptr;
  unsigned char* next_ = nullptr;
  unsigned char* limit_ = nullptr;
  void* freeList_ = nullptr;
  ZLock lock_;
};

class ZMemoryBlock {
 public:
  ZMemoryBlock() = default;
  ZMemoryBlock(const ZMemoryBlock& other);
  ZMemoryBlock& operator=(const ZMemoryBlock&) = delete;
  ~ZMemoryBlock();

  // A block object from the block pool, empty.
  static ZMemoryBlock* Allocate();
  // Gives a destroyed block object back to the pool.
  static void Release(ZMemoryBlock* block);
  static ZObjectPool& Pool();

  // Attached: forgets the bytes. Owned: frees them, unless kept and not forced.
  void Free(bool force);
  // From now on refers to the given bytes; owned bytes are freed first.
  void Attach(void* pointer, int64_t size);
  // Owned bytes of the new size, contents kept up to the smaller size. A kept block
  // never shrinks. An attached block gets a private copy instead.
  void Resize(int64_t newSize);

  unsigned char* data = nullptr;
  int64_t size = 0;
  bool attached = false;
  bool keep = false;
};

static_assert(sizeof(ZMemoryBlock) == 24, "162 block objects per pool page");

// Presents the string's text as UTF-16 code units (and a terminator when asked). A
// wide text is not copied: the block is attached to the string's own characters, so
// the string must outlive the block and stay unchanged meanwhile.
template <int N>
void ToWideBuffer(const ZStringT<N>& s, ZMemoryBlock& block, bool terminate);

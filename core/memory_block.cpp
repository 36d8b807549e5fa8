/*
 * Manages byte buffers that either own heap memory or point at bytes owned elsewhere, and the pool
 * that supplies storage for the buffer objects themselves. The attached flag is tested before
 * bytes are freed or reallocated, so outside bytes never reach free or realloc. Pool and buffers
 * are separate layers: the pool hands out raw storage and runs no constructor or destructor.
 * ToWideBuffer uses both kinds of buffer, attaching to wide text and filling owned bytes from
 * narrow text.
 */
#include "core/memory_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

// --- ZObjectPool ------------------------------------------------------------------

ZObjectPool::ZObjectPool(int32_t objectSize)
    : objectSize_(objectSize < static_cast<int32_t>(sizeof(void*)) ? static_cast<int32_t>(sizeof(void*))
                                                                   : objectSize) {}

ZObjectPool::~ZObjectPool() {
  while (pages_) {
    unsigned char* page = pages_;
    // The first bytes of a page link to the page made before it, so the link must be read before
    // the page is freed.
    std::memcpy(&pages_, page, sizeof pages_);
    std::free(page);
  }
}

void* ZObjectPool::Allocate() {
  ZLockGuard guard(lock_);
  // A free object stores the address of the next free one in its own first bytes, which is why the
  // constructor raises the object size to at least that of a pointer.
  if (freeList_) {
    void* object = freeList_;
    std::memcpy(&freeList_, object, sizeof freeList_);
    return object;
  }
  // Both pointers start as null, so the first call makes a page. The limit bounds where an object
  // may start: with 24-byte objects the last start is 192 + 161 * 24 = 4056, below 4073, which
  // gives 162 per page.
  if (next_ >= limit_) {
    unsigned char* page = static_cast<unsigned char*>(std::malloc(kPageSize));
    if (!page) throw std::bad_alloc();
    std::memcpy(page, &pages_, sizeof pages_);
    pages_ = page;
    next_ = page + kFirstObject;
    limit_ = page + kPageLimit;
  }
  void* object = next_;
  next_ += objectSize_;
  return object;
}

void ZObjectPool::Release(void* object) {
  if (!object) return;
  ZLockGuard guard(lock_);
  std::memcpy(object, &freeList_, sizeof freeList_);
  freeList_ = object;
}

int32_t ZObjectPool::PageCount() {
  ZLockGuard guard(lock_);
  int32_t n = 0;
  for (unsigned char* p = pages_; p; std::memcpy(&p, p, sizeof p)) ++n;
  return n;
}

// --- ZMemoryBlock --------------------------------------------------------------------

ZObjectPool& ZMemoryBlock::Pool() {
  // Lives for the whole process: blocks may be released during static teardown.
  static ZObjectPool* pool = new ZObjectPool(sizeof(ZMemoryBlock));
  return *pool;
}

ZMemoryBlock* ZMemoryBlock::Allocate() {
  return new (Pool().Allocate()) ZMemoryBlock;
}

void ZMemoryBlock::Release(ZMemoryBlock* block) {
  Pool().Release(block);
}

ZMemoryBlock::ZMemoryBlock(const ZMemoryBlock& other) : size(other.size) {
  // At least one byte is requested because malloc(0) may return null, which would look like a
  // failure. The flags are not copied, so the copy owns its bytes and is not kept.
  data = static_cast<unsigned char*>(std::malloc(other.size > 0 ? static_cast<size_t>(other.size) : 1));
  if (!data) throw std::bad_alloc();
  if (other.size > 0) std::memcpy(data, other.data, static_cast<size_t>(other.size));
}

ZMemoryBlock::~ZMemoryBlock() {
  if (!attached) std::free(data);
}

void ZMemoryBlock::Free(bool force) {
  if (attached) {
    data = nullptr;
    size = 0;
    attached = false;
    return;
  }
  if (data && (force || !keep)) {
    std::free(data);
    data = nullptr;
    size = 0;
  }
}

void ZMemoryBlock::Attach(void* pointer, int64_t newSize) {
  // Kept bytes too: the block stops referring to them, so nobody else would free them.
  if (!attached && data) std::free(data);
  attached = true;
  data = static_cast<unsigned char*>(pointer);
  size = newSize;
}

void ZMemoryBlock::Resize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  if (attached) {
    // The outside bytes must not be reallocated: take a private copy.
    unsigned char* fresh =
        static_cast<unsigned char*>(std::malloc(newSize > 0 ? static_cast<size_t>(newSize) : 1));
    if (!fresh) throw std::bad_alloc();
    int64_t n = newSize < size ? newSize : size;
    if (n > 0) std::memcpy(fresh, data, static_cast<size_t>(n));
    data = fresh;
    size = newSize;
    attached = false;
    return;
  }
  if (newSize <= size && keep) return;
  if (newSize == 0) {
    // Handled apart because a null from realloc with size 0 could not be told from a failed
    // allocation.
    std::free(data);
    data = nullptr;
    size = 0;
    return;
  }
  void* grown = std::realloc(data, static_cast<size_t>(newSize));
  if (!grown) throw std::bad_alloc();  // the block keeps its old bytes and size
  data = static_cast<unsigned char*>(grown);
  size = newSize;
}

template <int N>
void ToWideBuffer(const ZStringT<N>& s, ZMemoryBlock& block, bool terminate) {
  const int64_t units = s.Length() + (terminate ? 1 : 0);
  if (!s.IsNarrow()) {
    block.Attach(const_cast<char16_t*>(s.WideData()), units * 2);
    return;
  }
  // Dropping the attachment first saves Resize from copying outside bytes that are about to be
  // overwritten.
  if (block.attached) block.Free(false);
  block.Resize(units * 2);
  char16_t* out = reinterpret_cast<char16_t*>(block.data);
  for (int32_t i = 0; i < s.Length(); ++i) out[i] = s[i];
  if (terminate) out[s.Length()] = 0;
}

template void ToWideBuffer(const ZStringT<60>&, ZMemoryBlock&, bool);
template void ToWideBuffer(const ZStringT<24>&, ZMemoryBlock&, bool);
template void ToWideBuffer(const ZStringT<4>&, ZMemoryBlock&, bool);

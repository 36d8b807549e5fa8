// Growable arrays sharing one layout (items, capacity, count) and one sizing rule.
//
//   ZStringArray        ZString values, owned.
//   ZPtrArray<T>        pointers; the clear, delete and truncate operations say
//                       whether the objects are deleted or only forgotten.
//   ZInlineArrayT<...>  the first K elements inside the object (ZInlinePtrArray,
//                       ZInlineArray32, ZInlineArray, ZInlineArray64,
//                       ZAlignedInlineArray32).
//   ZAlignedArray<T>    plain values in 32-byte-aligned storage.
//   ZPointerListModel   a list source over a ZPtrArray.
//
// Pitfalls:
//  - Elements are relocated byte for byte (reallocation, block moves), never
//    through constructors: only types without pointers into themselves belong here.
//  - A reference to an element is invalidated by any operation that grows,
//    shrinks or removes.
//  - Small-buffer arrays point into themselves while inline, so they are neither
//    copied nor moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/string.h"

namespace kv::core_internal {

// The largest capacity: a power of two that a signed 32-bit count holds.
constexpr int32_t kMaxCapacity = 1 << 30;
// R(n): n below 3, else the smallest power of two not below n (the arrays and the
// hash tables grow by it); std::bad_alloc above kMaxCapacity, where doubling would wrap.
inline int32_t CapacityFor(int32_t n) {
  if (n < 3) return n;
  if (n > kMaxCapacity) throw std::bad_alloc();
  int32_t c = 4;
  while (c < n) c *= 2;
  return c;
}
// The shrink-or-grow test of operations that may shrink: true when storage should
// be set to `target` elements.
inline bool ResizeWanted(int32_t capacity, int32_t count, int32_t target) {
  return capacity < target || (target < capacity && capacity / 4 >= count);
}
// realloc that throws std::bad_alloc instead of losing the old block; size 0 frees.
void* Reallocate(void* p, size_t bytes);
// 32-byte-aligned storage of `bytes`, keeping `keep` bytes of `old` (then freed).
void* ReallocateAligned(void* old, size_t keep, size_t bytes);

template <class T>
inline void MoveBytes(T* dst, const T* src, int32_t n) {
  if (n > 0) std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T) * size_t(n));
}

// Bottom-up stable merge sort moving elements byte for byte. `greater(a, b)` true
// takes the right run's element first. Scratch lives on the stack for fewer than
// kStackLimit elements.
template <class T, int32_t kStackLimit, class Greater>
void MergeSort(T*& items, int32_t count, Greater greater) {
  if (count < 2) return;
  alignas(T) unsigned char stack[kStackLimit * sizeof(T)];
  T* scratch = reinterpret_cast<T*>(stack);
  void* heap = nullptr;
  if (count >= kStackLimit) {
    heap = std::malloc(sizeof(T) * size_t(count));
    if (!heap) throw std::bad_alloc();
    scratch = static_cast<T*>(heap);
  }
  T* own = items;
  T* src = own;
  T* dst = scratch;
  for (int32_t w = 1; w < count; w *= 2) {
    for (int32_t lo = 0; lo < count; lo += 2 * w) {
      int32_t mid = lo + w < count ? lo + w : count;
      int32_t hi = lo + 2 * w < count ? lo + 2 * w : count;
      int32_t i = lo, j = mid, k = lo;
      while (i < mid || j < hi) {
        bool right = i >= mid || (j < hi && greater(src[i], src[j]));
        MoveBytes(dst + k++, right ? src + j++ : src + i++, 1);
      }
    }
    std::swap(src, dst);
  }
  if (src != own) MoveBytes(own, src, count);
  items = own;
  std::free(heap);
}

}  // namespace kv::core_internal

// --- ZStringArray -------------------------------------------------------------

// Gathers characters for ZStringArray::Join, appended to `target` in blocks.
struct ZJoinBuffer {
  explicit ZJoinBuffer(ZString& t) : target(&t) {}
  ZString* target;
  char16_t buffer[256];
  int32_t fill = 0;
};

class ZStringArray {
 public:
  using Compare = int32_t (*)(const ZString&, const ZString&);

  ZStringArray() = default;
  ZStringArray(const ZStringArray& other);
  ZStringArray(ZStringArray&& other) noexcept;
  ZStringArray& operator=(const ZStringArray& other) {
    Assign(other);
    return *this;
  }
  ZStringArray& operator=(ZStringArray&& other) noexcept;
  ~ZStringArray() { Free(); }

  // Returns the argument, not the stored copy.
  const ZString& Add(const ZString& s);
  // A copy of s at index (held to 0..count); the later elements move up.
  int32_t InsertAt(int32_t index, const ZString& s);
  // Into an array kept in compare's order: after the elements that compare equal.
  // Returns the index of the new element.
  int32_t InsertSorted(const ZString& s, Compare compare);
  // Where s goes among elements lo..hi of an ordered array (lo..hi + 1): after the
  // elements equal to it with afterEqual, else before them.
  int32_t FindInsertPosition(int32_t lo, int32_t hi, Compare compare, const ZString& s, bool afterEqual) const;
  // keepString: the caller has taken the string over, so it is not released.
  void RemoveAt(int32_t index, bool keepString = false, bool shrink = false);
  void Assign(const ZStringArray& other);
  // Returns the number of strings appended.
  int32_t AppendAll(const ZStringArray& other);
  // First index equal ignoring case and accents, else -1.
  int32_t IndexOfNoCase(const ZString& text) const;
  // Stable, ascending, ignoring case and accents.
  void Sort();
  // Stable; the right element goes first only when compare(left, right) > 0.
  void SortWith(Compare compare);
  // A zero code unit inside an element or the separator cuts the rest of its
  // block of 255 characters.
  ZString Join(const ZString& separator) const;
  static void FlushJoinBuffer(ZJoinBuffer& buffer);
  void Free() noexcept;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }
  ZString& operator[](int32_t i) { return items_[i]; }
  const ZString& operator[](int32_t i) const { return items_[i]; }
  ZString* begin() { return items_; }
  ZString* end() { return items_ + count_; }
  const ZString* begin() const { return items_; }
  const ZString* end() const { return items_ + count_; }

 private:
  void SetStorage(int32_t n);

  ZString* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// --- ZPtrArray ----------------------------------------------------------------

template <class T>
class ZPtrArray {
 public:
  ZPtrArray() = default;
  ZPtrArray(const ZPtrArray&) = delete;
  ZPtrArray& operator=(const ZPtrArray&) = delete;
  ZPtrArray(ZPtrArray&& o) noexcept
      : items_(std::exchange(o.items_, nullptr)),
        capacity_(std::exchange(o.capacity_, 0)),
        count_(std::exchange(o.count_, 0)) {}
  // Forgets the pointers; owners clear or delete first.
  ~ZPtrArray() { std::free(items_); }

  T* Add(T* p) {
    if (count_ == capacity_) SetStorage(kv::core_internal::CapacityFor(count_ + 1));
    items_[count_++] = p;
    return p;
  }

  // Truncates to n (0 when below 1); n above the count changes nothing. Unless
  // keep is set, the dropped objects are deleted.
  void SetCount(int32_t n, bool keep) {
    if (n > count_) return;
    int32_t m = n < 1 ? 0 : n;
    for (int32_t i = m; i < count_; ++i) {
      if (!keep) delete items_[i];
      items_[i] = nullptr;
    }
    count_ = m;
    int32_t t = kv::core_internal::CapacityFor(m);
    if (kv::core_internal::ResizeWanted(capacity_, m, t)) SetStorage(t);
  }

  // detachOnly: the objects are only forgotten. freeStorage: the storage goes too;
  // otherwise the capacity is kept.
  void Clear(bool detachOnly, bool freeStorage) {
    if (items_) {
      for (int32_t i = 0; i < count_; ++i) {
        if (!items_[i]) continue;
        if (!detachOnly) delete items_[i];
        items_[i] = nullptr;
      }
      if (freeStorage) SetStorage(0);
    }
    count_ = 0;
  }

  // Removes the item at index (an index outside 0..count-1 does nothing), closing
  // the gap. Unless keepItem, the item is deleted. With shrink, storage is fitted as
  // SetCount fits it; a count of 0 frees it.
  void RemoveAt(int32_t index, bool keepItem, bool shrink) {
    if (index < 0 || index >= count_) return;
    if (!keepItem) delete items_[index];
    kv::core_internal::MoveBytes(items_ + index, items_ + index + 1, count_ - index - 1);
    items_[--count_] = nullptr;
    if (!shrink) return;
    int32_t t = kv::core_internal::CapacityFor(count_);
    if (kv::core_internal::ResizeWanted(capacity_, count_, t)) SetStorage(t);
  }

  // Inserts at index cut to 0..count, moving the tail up; returns the index used.
  int32_t InsertAt(int32_t index, T* p) {
    if (count_ == capacity_) SetStorage(kv::core_internal::CapacityFor(count_ + 1));
    int32_t at = index < 0 ? 0 : (index > count_ ? count_ : index);
    kv::core_internal::MoveBytes(items_ + at + 1, items_ + at, count_ - at);
    items_[at] = p;
    ++count_;
    return at;
  }

  void DeleteAll() {
    if (items_) {
      for (int32_t i = 0; i < count_; ++i) {
        delete items_[i];
        items_[i] = nullptr;
      }
      SetStorage(0);
    }
    count_ = 0;
  }

  // Stable, ascending by the record's first field, a signed 32-bit key.
  void SortByKey() {
    static_assert(std::is_standard_layout_v<T>, "the key is the record's first field");
    kv::core_internal::MergeSort<T*, 25600>(items_, count_, [](T* a, T* b) {
      int32_t ka, kb;
      std::memcpy(&ka, static_cast<const void*>(a), sizeof ka);
      std::memcpy(&kb, static_cast<const void*>(b), sizeof kb);
      return ka > kb;
    });
  }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }
  T*& operator[](int32_t i) { return items_[i]; }
  T* operator[](int32_t i) const { return items_[i]; }
  T** begin() { return items_; }
  T** end() { return items_ + count_; }
  T* const* begin() const { return items_; }
  T* const* end() const { return items_ + count_; }

 private:
  void SetStorage(int32_t n) {
    items_ = static_cast<T**>(kv::core_internal::Reallocate(items_, sizeof(T*) * size_t(n)));
    capacity_ = n;
  }

  T** items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// --- ZPointerListModel ----------------------------------------------------------

// A list source over an array of item pointers; an owner deletes the items and
// the array when it goes.
template <class T>
class ZPointerListModel {
 public:
  ZPointerListModel(ZPtrArray<T>* array, bool owner) : array_(array), owner_(owner) {}
  ZPointerListModel(const ZPointerListModel&) = delete;
  ZPointerListModel& operator=(const ZPointerListModel&) = delete;
  ~ZPointerListModel() {
    ZPtrArray<T>* a = std::exchange(array_, nullptr);
    if (owner_ && a) {
      a->DeleteAll();
      delete a;
    }
  }

  // Takes the item at `from` out and puts it at `to`, both cut to the valid
  // range; returns `to` as given.
  int32_t MoveItem(int32_t from, int32_t to) {
    if (from == to || !array_ || array_->IsEmpty()) return to;
    int32_t last = array_->Count() - 1;
    int32_t f = from > last ? last : from, t = to > last ? last : to;
    if (f < 0) f = 0;
    if (t < 0) t = 0;
    ZPtrArray<T>& a = *array_;
    T* item = a[f];
    for (; f < t; ++f) a[f] = a[f + 1];
    for (; f > t; --f) a[f] = a[f - 1];
    a[t] = item;
    return to;
  }

  ZPtrArray<T>* Array() const { return array_; }

  int32_t GetCount() const { return array_ ? array_->Count() : 0; }
  // Null outside the valid indexes.
  T* GetItem(int32_t index) const {
    return array_ && index >= 0 && index < array_->Count() ? (*array_)[index] : nullptr;
  }
  // The first index holding the item; -1 when none does.
  int32_t IndexOf(const T* item) const {
    for (int32_t i = 0; i < GetCount(); ++i)
      if ((*array_)[i] == item) return i;
    return -1;
  }

 private:
  ZPtrArray<T>* array_;
  bool owner_;
};

// --- small-buffer arrays ---------------------------------------------------------

// How Add grows a full array: kPowerOfTwo to CapacityFor(count + 1); kStepThenDouble
// one element at a time while inline, then to the smallest power of two above the
// count.
enum class ZInlineGrowth { kPowerOfTwo, kStepThenDouble };

// Plain elements, the first K inside the object. States: none (items null,
// capacity 0), inline (capacity 1 to K), heap (capacity above K).
template <class T, int32_t K, bool kAligned, ZInlineGrowth kGrowth = ZInlineGrowth::kPowerOfTwo>
class ZInlineArrayT {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved byte for byte");

 public:
  ZInlineArrayT() = default;
  ZInlineArrayT(const ZInlineArrayT&) = delete;
  ZInlineArrayT& operator=(const ZInlineArrayT&) = delete;
  ~ZInlineArrayT() { SetCapacity(0); }

  void SetCapacity(int32_t n) {
    bool onHeap = capacity_ > K;
    if (n <= 0) {
      if (onHeap) FreeHeap(items_);
      items_ = nullptr;
      capacity_ = 0;
      count_ = 0;
      return;
    }
    if (n > K) {
      if (onHeap || !items_) {
        items_ =
            static_cast<T*>(Grow(items_, sizeof(T) * size_t(onHeap ? capacity_ : 0), sizeof(T) * size_t(n)));
      } else {
        T* heap = static_cast<T*>(Grow(nullptr, 0, sizeof(T) * size_t(n)));
        std::memcpy(static_cast<void*>(heap), room_, sizeof(T) * size_t(capacity_));
        items_ = heap;
      }
    } else {
      if (onHeap) {
        std::memcpy(static_cast<void*>(room_), items_, sizeof(T) * size_t(n));
        FreeHeap(items_);
      }
      items_ = reinterpret_cast<T*>(room_);
    }
    capacity_ = n;
    if (count_ > n) count_ = n;  // never more elements than storage
  }

  // Truncates to n (0 when negative); n above the count changes nothing. With one
  // element inline the array grows as well, its storage holding exactly n elements
  // (the new ones uninitialised).
  void Resize(int32_t n) {
    if constexpr (K == 1) {
      int32_t m = n < 0 ? 0 : n;
      SetCapacity(m);
      count_ = m;
      return;
    }
    if (n > count_) return;
    int32_t m = n < 0 ? 0 : n;
    count_ = m;
    int32_t t = m;
    if (n > K) {
      t = 1;
      while (t < m) t *= 2;
    }
    if (kv::core_internal::ResizeWanted(capacity_, m, t)) SetCapacity(t);
  }

  T& Add(const T& v) {
    if (count_ == capacity_) {
      T copy = v;  // v may live in the storage about to move
      SetCapacity(GrownCapacity());
      items_[count_] = copy;
    } else {
      items_[count_] = v;
    }
    return items_[count_++];
  }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool IsInline() const { return capacity_ > 0 && capacity_ <= K; }
  T& operator[](int32_t i) { return items_[i]; }
  const T& operator[](int32_t i) const { return items_[i]; }
  T* Items() { return items_; }
  const T* Items() const { return items_; }
  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }

 private:
  int32_t GrownCapacity() const {
    if constexpr (kGrowth == ZInlineGrowth::kStepThenDouble) {
      if (count_ < K) return count_ + 1;
      int32_t c = 1;
      while (c <= count_) c *= 2;
      return c;
    } else {
      return kv::core_internal::CapacityFor(count_ + 1);
    }
  }
  static void* Grow(void* old, size_t keep, size_t bytes) {
    if constexpr (kAligned)
      return kv::core_internal::ReallocateAligned(old, keep, bytes);
    else
      return kv::core_internal::Reallocate(old, bytes);
  }
  static void FreeHeap(T* p) { std::free(p); }

  T* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  alignas(T) unsigned char room_[sizeof(T) * K];
};

template <class T>
using ZInlinePtrArray = ZInlineArrayT<T*, 8, true>;
template <class T>
using ZInlineArray32 = ZInlineArrayT<T, 32, true>;
template <class T>
using ZInlineArray = ZInlineArrayT<T, 1, false>;
// Point lists and layout records: 8-byte elements, grown one by one while inline.
template <class T>
using ZInlineArray64 = ZInlineArrayT<T, 64, true, ZInlineGrowth::kStepThenDouble>;
template <class T>
using ZAlignedInlineArray32 = ZInlineArrayT<T, 32, true, ZInlineGrowth::kStepThenDouble>;

// --- ZAlignedArray ----------------------------------------------------------------

template <class T>
class ZAlignedArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved byte for byte");

 public:
  ZAlignedArray() = default;
  ZAlignedArray(const ZAlignedArray&) = delete;
  ZAlignedArray& operator=(const ZAlignedArray&) = delete;
  ~ZAlignedArray() { Free(); }

  T& Add(const T& v) {
    if (count_ == capacity_) {
      T copy = v;  // v may live in the storage about to move
      int32_t n = kv::core_internal::CapacityFor(count_ + 1);
      items_ = static_cast<T*>(
          kv::core_internal::ReallocateAligned(items_, sizeof(T) * size_t(count_), sizeof(T) * size_t(n)));
      capacity_ = n;
      items_[count_] = copy;
    } else {
      items_[count_] = v;
    }
    return items_[count_++];
  }

  void Free() noexcept {
    if (items_) std::free(items_);
    items_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  T& operator[](int32_t i) { return items_[i]; }
  const T& operator[](int32_t i) const { return items_[i]; }
  T* Items() { return items_; }

 private:
  T* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

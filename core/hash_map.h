// Hash maps: 32 buckets made at the first insert and never rehashed; each bucket a
// sorted small-buffer array (4 entries inside the bucket) searched by halving.
//
//   ZHashMap names;                    // case- and accent-insensitive string keys
//   if (!names.Contains(key)) names.Insert(key, 1);
//   ZStringMap texts;  texts.Insert("Ok", ZString("OK"));  const ZString* t = texts.Find("ok");
//
// Instances: ZHashMap (flags), ZObjectHashMap<T> (objects, deleted on clear when the
// map owns them), ZStringMap (texts), ZCharMap (16-bit characters to bytes),
// ZInt64Map<T> (owned objects by 64-bit key), ZIntMap<T> (pointers by 32-bit key).
//
// Pitfalls:
//  - Insert does not look for an equal key: inserting one again adds a second entry.
//    Call Contains first when keys must be unique.
//  - No locks: the owner of a map serialises access to it.
//  - Entries are moved byte for byte; keys and values must be relocatable (ZString is).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/accent_fold.h"
#include "core/array.h"
#include "core/string.h"

namespace kv::core_internal {

// The next power of two above n (4 gives 8, 9 gives 16).
inline int32_t NextPowerAbove(int32_t n) {
  if (n >= (1 << 30)) throw std::bad_alloc();  // 2^31 does not fit the count
  uint32_t v = static_cast<uint32_t>(n);
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return static_cast<int32_t>(v + 1);
}

void* Allocate(size_t bytes);

// Folded order of two runs of code units, a - b at the first difference. Equal
// units need no folding, so runs of them are skipped four at a time.
template <typename A, typename B>
inline int32_t CompareFolded(const A* a, int32_t na, const B* b, int32_t nb) {
  const int32_t n = na < nb ? na : nb;
  int32_t i = 0;
  if constexpr (std::is_same_v<A, B>) {
    constexpr int32_t kStep = 8 / sizeof(A);
    for (; i + kStep <= n; i += kStep) {
      uint64_t wa, wb;
      std::memcpy(&wa, a + i, 8);
      std::memcpy(&wb, b + i, 8);
      if (wa != wb) break;
    }
  }
  for (; i < n; ++i) {
    char16_t ca = static_cast<char16_t>(a[i]), cb = static_cast<char16_t>(b[i]);
    if (ca == cb) continue;
    ca = FoldKeyChar(ca);
    cb = FoldKeyChar(cb);
    if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
  }
  // The ends are found by length, as the hash reads the whole length: a zero
  // character inside a key is an ordinary character, and a longer key sorts after.
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

inline int32_t CompareSources(const kv::core_internal::Source& x, const kv::core_internal::Source& y) {
  using U8 = unsigned char;
  if (x.form != 0) {
    const char16_t* a = static_cast<const char16_t*>(x.data);
    return y.form != 0 ? CompareFolded(a, x.length, static_cast<const char16_t*>(y.data), y.length)
                       : CompareFolded(a, x.length, static_cast<const U8*>(y.data), y.length);
  }
  const U8* a = static_cast<const U8*>(x.data);
  return y.form != 0 ? CompareFolded(a, x.length, static_cast<const char16_t*>(y.data), y.length)
                     : CompareFolded(a, x.length, static_cast<const U8*>(y.data), y.length);
}

struct StringKeys {
  using Key = ZString;
  static uint32_t Hash(const ZString& k) { return kv::core_internal::KeyHash(k.Src()); }
  static int32_t Compare(const ZString& a, const ZString& b) { return CompareSources(a.Src(), b.Src()); }
  // What a search compares entries against, read from the key once.
  using Probe = kv::core_internal::Source;
  static Probe ProbeOf(const ZString& k) { return k.Src(); }
  static int32_t CompareProbe(const ZString& a, const Probe& b) { return CompareSources(a.Src(), b); }
};

template <typename K>
struct IntegerKeys {
  using Key = K;
  static int32_t Compare(K a, K b) { return a < b ? -1 : (a > b ? 1 : 0); }
  using Probe = K;
  static Probe ProbeOf(K k) { return k; }
  static int32_t CompareProbe(K a, K b) { return Compare(a, b); }
};

struct CharKeys : IntegerKeys<uint16_t> {
  static uint32_t Hash(uint16_t k) { return k; }
};
struct Int64Keys : IntegerKeys<int64_t> {
  static uint32_t Hash(int64_t key) {
    uint32_t k = static_cast<uint32_t>(key);
    return k ^ (k >> 7);
  }
};
struct Int32Keys : IntegerKeys<int32_t> {
  static uint32_t Hash(int32_t k) { return static_cast<uint32_t>(k); }
};

}  // namespace kv::core_internal

// KeyTraits: Key, Hash(key), Compare(a, b). Value: the stored value. Objects: when
// true, Value is a pointer whose object the map may own, and Find returns it.
template <typename KeyTraits, typename Value, bool Objects = false>
class ZHashMapT {
 public:
  using Key = typename KeyTraits::Key;
  using Probe = typename KeyTraits::Probe;
  static constexpr int32_t kInline = 4;

  struct Entry {
    Key key;
    Value value;
  };

  // A sorted small-buffer array of entries.
  class Bucket {
   public:
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    bool OnHeap() const { return capacity_ > kInline; }
    Entry* Items() { return capacity_ > kInline ? heap_ : reinterpret_cast<Entry*>(room_); }
    const Entry* Items() const { return const_cast<Bucket*>(this)->Items(); }
    const Entry& At(int32_t i) const { return Items()[i]; }

    // The start of an entry's key, where a comparison reads, may straddle two lines.
    static void Prefetch(const Entry* e) {
      __builtin_prefetch(e);
      __builtin_prefetch(reinterpret_cast<const char*>(e) + 48);
    }

    // Index of the key, or -1.
    int32_t Search(const Key& key) const { return SearchProbe(KeyTraits::ProbeOf(key)); }

    int32_t SearchProbe(const Probe& key) const {
      if (count_ <= 0) return -1;
      const Entry* e = Items();
      int32_t low = 0, high = count_ - 1;
      while (high - low >= 1) {
        int32_t middle = low + (high - low) / 2;
        // Both entries the next step may read are fetched while this one compares.
        Prefetch(e + (low + (middle - 1 - low) / 2));
        Prefetch(e + (middle + 1 + (high - middle - 1) / 2));
        int32_t c = KeyTraits::CompareProbe(e[middle].key, key);
        if (c == 0) return middle;
        if (c < 0)
          low = middle + 1;
        else
          high = middle - 1;
        if (high < low) return -1;
      }
      return KeyTraits::CompareProbe(e[low].key, key) == 0 ? low : -1;
    }

    int32_t LowerBound(int32_t first, int32_t last, const Probe& key) const {
      const Entry* e = Items();
      if (KeyTraits::CompareProbe(e[first].key, key) >= 0) return first;
      int32_t low = first, high = last;
      while (high != low + 1) {
        int32_t middle = low + (high - low) / 2;
        Prefetch(e + (low + (middle - low) / 2));
        Prefetch(e + (middle + (high - middle) / 2));
        int32_t c = KeyTraits::CompareProbe(e[middle].key, key);
        if (c == 0) return middle;
        if (c < 0)
          low = middle;
        else
          high = middle;
      }
      return high;
    }

    int32_t InsertSorted(const Key& key, const Value& value) {
      const int32_t n = count_;
      const Probe probe = KeyTraits::ProbeOf(key);
      int32_t position = n;
      if (n <= 7) {
        const Entry* e = Items();
        for (int32_t i = 0; i < n; ++i) {
          if (KeyTraits::CompareProbe(e[i].key, probe) >= 0) {
            position = i;
            break;
          }
        }
      } else if (KeyTraits::CompareProbe(Items()[n - 1].key, probe) > 0) {
        position = LowerBound(0, n - 1, probe);
      }
      // Copied before the storage may move: the key may be one of our own.
      Entry fresh{key, value};
      if (n == capacity_) SetCapacity(n < kInline ? n + 1 : kv::core_internal::NextPowerAbove(n));
      Entry* e = Items();
      std::memmove(static_cast<void*>(e + position + 1), static_cast<const void*>(e + position),
                   sizeof(Entry) * (n - position));
      new (e + position) Entry(std::move(fresh));
      ++count_;
      return position;
    }

    void SetCapacity(int32_t c) {
      Entry* from = Items();
      if (c <= 0) {
        if (OnHeap()) std::free(heap_);
        heap_ = nullptr;
        capacity_ = 0;
        return;
      }
      if (c <= kInline) {
        if (OnHeap()) {
          Entry* old = heap_;
          std::memcpy(static_cast<void*>(room_), static_cast<const void*>(old), sizeof(Entry) * count_);
          std::free(old);
          heap_ = nullptr;
        }
        capacity_ = c;
        return;
      }
      Entry* to = static_cast<Entry*>(kv::core_internal::Allocate(sizeof(Entry) * c));
      std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(Entry) * count_);
      if (OnHeap()) std::free(heap_);
      heap_ = to;
      capacity_ = c;
    }

    // Disposes of every entry and frees the storage.
    void Empty(bool disposeValues, bool ownsObjects) {
      Entry* e = Items();
      for (int32_t i = 0; i < count_; ++i) {
        if constexpr (Objects) {
          if (disposeValues && ownsObjects) delete e[i].value;
        }
        e[i].~Entry();
      }
      count_ = 0;
      SetCapacity(0);
    }

   private:
    friend class ZHashMapT;
    Entry* heap_;
    int32_t capacity_;
    int32_t count_;
    alignas(Entry) unsigned char room_[sizeof(Entry) * kInline];
  };

  explicit ZHashMapT(bool ownsObjects = Objects) : ownsObjects_(ownsObjects) {}
  ZHashMapT(const ZHashMapT&) = delete;
  ZHashMapT& operator=(const ZHashMapT&) = delete;
  ~ZHashMapT() { Free(); }

  void Insert(const Key& key, const Value& value) {
    if (bucketCount_ <= 0) SetBucketCount(32);
    buckets_[BucketIndex(key)].InsertSorted(key, value);
    ++entryCount_;
  }

  bool Contains(const Key& key) const { return Lookup(key, 0, false) != nullptr; }

  // The flag or text stored with the key; for object maps the object itself.
  auto Find(const Key& key) const { return Found(Lookup(key, 0, false)); }
  // The same for a caller that already holds the key's hash (KeyTraits::Hash).
  auto Find(const Key& key, uint32_t hash) const { return Found(Lookup(key, hash, true)); }
  bool Contains(const Key& key, uint32_t hash) const { return Lookup(key, hash, true) != nullptr; }

  // keepEntries: the values survive (objects are not deleted); keys and bucket
  // storage are released either way. freeTable: the bucket table goes too.
  void Clear(bool keepEntries, bool freeTable) {
    if (buckets_) {
      for (int32_t i = 0; i < bucketCount_; ++i) buckets_[i].Empty(!keepEntries, ownsObjects_);
      if (freeTable) {
        std::free(buckets_);
        buckets_ = nullptr;
        capacity_ = 0;
      }
    }
    bucketCount_ = 0;
    mask_ = -1;
  }
  void Free() { Clear(false, true); }

  void SetBucketCount(int32_t n) {
    if (n > 2) n = kv::core_internal::CapacityFor(n);
    if (n > bucketCount_) {
      if (capacity_ < n) {
        Bucket* table = static_cast<Bucket*>(kv::core_internal::Allocate(sizeof(Bucket) * n));
        if (buckets_) std::memcpy(static_cast<void*>(table), buckets_, sizeof(Bucket) * capacity_);
        std::memset(static_cast<void*>(table + capacity_), 0, sizeof(Bucket) * (n - capacity_));
        std::free(buckets_);
        buckets_ = table;
        capacity_ = n;
      }
      for (int32_t i = bucketCount_ < 0 ? 0 : bucketCount_; i < n; ++i)
        std::memset(static_cast<void*>(buckets_ + i), 0, sizeof(Bucket));
      bucketCount_ = n;
    } else {
      int32_t keep = n < 0 ? 0 : n;
      for (int32_t i = keep; i < bucketCount_; ++i) buckets_[i].Empty(true, ownsObjects_);
      bucketCount_ = keep;
      if (keep == 0) {
        std::free(buckets_);
        buckets_ = nullptr;
        capacity_ = 0;
      } else {
        int32_t c = kv::core_internal::CapacityFor(keep);
        if (c < capacity_ && capacity_ / 4 >= keep) {
          Bucket* table = static_cast<Bucket*>(kv::core_internal::Allocate(sizeof(Bucket) * c));
          std::memcpy(static_cast<void*>(table), buckets_, sizeof(Bucket) * c);
          std::free(buckets_);
          buckets_ = table;
          capacity_ = c;
        }
      }
    }
    mask_ = n - 1;
  }

  int32_t BucketCount() const { return bucketCount_; }
  int32_t Mask() const { return mask_; }
  int32_t EntryCount() const { return entryCount_; }
  int32_t TableCapacity() const { return capacity_; }
  // The bucket a key falls in once the map has buckets.
  int32_t BucketIndex(const Key& key) const { return static_cast<int32_t>(KeyTraits::Hash(key) & mask_); }
  const Bucket& BucketAt(int32_t i) const { return buckets_[i]; }

 private:
  static auto Found(const Value* v) {
    if constexpr (Objects)
      return v ? *v : static_cast<Value>(nullptr);
    else
      return v;
  }
  const Value* Lookup(const Key& key, uint32_t hash, bool hashKnown) const {
    if (bucketCount_ <= 0) return nullptr;
    const Bucket& b =
        buckets_[hashKnown ? static_cast<int32_t>(hash & static_cast<uint32_t>(mask_)) : BucketIndex(key)];
    int32_t i = b.Search(key);
    return i < 0 ? nullptr : &b.At(i).value;
  }

  Bucket* buckets_ = nullptr;
  int32_t capacity_ = 0;
  int32_t bucketCount_ = 0;
  int32_t mask_ = -1;
  int32_t entryCount_ = 0;
  bool ownsObjects_;
};

using ZHashMap = ZHashMapT<kv::core_internal::StringKeys, uint8_t>;
template <typename T>
using ZObjectHashMap = ZHashMapT<kv::core_internal::StringKeys, T*, true>;
using ZStringMap = ZHashMapT<kv::core_internal::StringKeys, ZString>;
using ZCharMap = ZHashMapT<kv::core_internal::CharKeys, uint8_t>;
template <typename T>
using ZInt64Map = ZHashMapT<kv::core_internal::Int64Keys, T*, true>;
// Not owning by default: the graph layer keeps its objects elsewhere.
template <typename T>
class ZIntMap : public ZHashMapT<kv::core_internal::Int32Keys, T*, true> {
 public:
  ZIntMap() : ZHashMapT<kv::core_internal::Int32Keys, T*, true>(false) {}
};

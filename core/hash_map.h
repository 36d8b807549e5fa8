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

#include <algorithm>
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

// Length of the common run of two runs of code units under the folding of the key
// order, up to n. Equal units need no folding, so runs of them are skipped eight
// bytes at a time.
template <typename A, typename B>
inline int32_t CommonFolded(const A* a, const B* b, int32_t n) {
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
    if (ca != cb && FoldKeyChar(ca) != FoldKeyChar(cb)) return i;
  }
  return n;
}

// Folded order of two runs of code units, a - b at the first difference.
template <typename A, typename B>
inline int32_t CompareFolded(const A* a, int32_t na, const B* b, int32_t nb) {
  const int32_t n = na < nb ? na : nb;
  const int32_t i = CommonFolded(a, b, n);
  if (i < n)
    return static_cast<int32_t>(FoldKeyChar(static_cast<char16_t>(a[i]))) -
           static_cast<int32_t>(FoldKeyChar(static_cast<char16_t>(b[i])));
  // The ends are found by length, as the hash reads the whole length: a zero
  // character inside a key is an ordinary character, and a longer key sorts after.
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Calls f with the typed code units of a text of either storage form.
template <typename F>
inline auto WithUnits(const kv::core_internal::Source& s, F&& f) {
  return s.form != 0 ? f(static_cast<const char16_t*>(s.data)) : f(static_cast<const unsigned char*>(s.data));
}

inline int32_t CompareSources(const kv::core_internal::Source& x, const kv::core_internal::Source& y) {
  return WithUnits(x, [&](auto a) {
    return WithUnits(y, [&](auto b) { return CompareFolded(a, x.length, b, y.length); });
  });
}

// Common folded run of two texts, up to n (at most the shorter length).
inline int32_t CommonSources(const kv::core_internal::Source& x, const kv::core_internal::Source& y, int32_t n) {
  return WithUnits(x, [&](auto a) { return WithUnits(y, [&](auto b) { return CommonFolded(a, b, n); }); });
}

// The folded characters from..from+5 of a text packed into the top 60 bits, ten
// bits each, the first highest, missing ones as 0, and the top 4 bits of the key
// hash below them. A character from 0x3FF up is packed as 0x3FF and ends the word
// (the rest 0), which keeps the order: for texts that share their first `from`
// folded characters, a smaller character part means a smaller key (equal parts
// decide nothing), and a different hash part a different key.
inline uint64_t OrderWord(const kv::core_internal::Source& s, int32_t from, uint32_t hash) {
  return WithUnits(s, [&](auto p) {
    uint64_t w = 0;
    int32_t i = from;
    for (; i < from + 6; ++i) {
      uint32_t c = i < s.length ? FoldKeyChar(static_cast<char16_t>(p[i])) : 0u;
      if (c >= 0x3FF) {
        w = (w << 10) | 0x3FF;
        ++i;
        break;
      }
      w = (w << 10) | c;
    }
    w <<= 10 * (from + 6 - i);
    return (w << 4) | (hash >> 28);
  });
}
constexpr uint64_t kOrderChars = ~uint64_t{0xF};

// First index whose word is not below w; n at least 1. No branch on the data.
inline int32_t LowerBoundWord(const uint64_t* words, int32_t n, uint64_t w) {
  const uint64_t* base = words;
  while (n > 1) {
    const int32_t half = n / 2;
    base = base[half] < w ? base + half : base;
    n -= half;
  }
  return static_cast<int32_t>(base - words) + (*base < w);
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

    // Where the sorted insert puts a new entry with this key.
    int32_t InsertPosition(const Probe& probe) const {
      const int32_t n = count_;
      const Entry* e = Items();
      if (n <= 7) {
        for (int32_t i = 0; i < n; ++i)
          if (KeyTraits::CompareProbe(e[i].key, probe) >= 0) return i;
        return n;
      }
      if (KeyTraits::CompareProbe(e[n - 1].key, probe) > 0) return LowerBound(0, n - 1, probe);
      return n;
    }

    int32_t InsertSorted(const Key& key, const Value& value) {
      return InsertAt(InsertPosition(KeyTraits::ProbeOf(key)), key, value);
    }

    // Makes room at the position and constructs the entry there.
    int32_t InsertAt(int32_t position, const Key& key, const Value& value) {
      const int32_t n = count_;
      // Copied before the storage may move: the key may be one of our own.
      Entry fresh{key, value};
      if (n == capacity_) Grow(position);
      Entry* e = Items();
      // Heap storage may keep room before the first entry: the shorter side of the
      // position moves, so an insert moves a quarter of the bucket on average.
      if (OnHeap() && FrontRoom() > 0 && (position < n - position || FrontRoom() == capacity_ - n)) {
        std::memmove(static_cast<void*>(e - 1), static_cast<const void*>(e), sizeof(Entry) * position);
        heap_ = --e;
      } else {
        std::memmove(static_cast<void*>(e + position + 1), static_cast<const void*>(e + position),
                     sizeof(Entry) * (n - position));
      }
      new (e + position) Entry(std::move(fresh));
      ++count_;
      return position;
    }

    void SetCapacity(int32_t c) { Place(c, 0); }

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

    // Heap storage: its start is kept in the unused inside room.
    Entry* Base() const {
      Entry* base;
      std::memcpy(&base, room_, sizeof base);
      return base;
    }
    int32_t FrontRoom() const { return static_cast<int32_t>(heap_ - Base()); }

    // A full bucket grows by the sorting rule. The free room goes where the inserts
    // come: behind for appends, in front for inserts at the start, else half each.
    void Grow(int32_t position) {
      const int32_t n = count_;
      const int32_t c = n < kInline ? n + 1 : kv::core_internal::NextPowerAbove(n);
      Place(c, position == n ? 0 : (position == 0 ? c - n : (c - n) / 2));
    }

    // New storage for c entries with `front` free places before the first.
    void Place(int32_t c, int32_t front) {
      Entry* from = Items();
      if (c <= 0) {
        if (OnHeap()) std::free(Base());
        heap_ = nullptr;
        capacity_ = 0;
        return;
      }
      if (c <= kInline) {
        if (OnHeap()) {
          Entry* old = Base();
          std::memcpy(static_cast<void*>(room_), static_cast<const void*>(from), sizeof(Entry) * count_);
          std::free(old);
          heap_ = nullptr;
        }
        capacity_ = c;
        return;
      }
      Entry* to = static_cast<Entry*>(kv::core_internal::Allocate(sizeof(Entry) * c));
      std::memcpy(static_cast<void*>(to + front), static_cast<const void*>(from), sizeof(Entry) * count_);
      if (OnHeap()) std::free(Base());
      heap_ = to + front;
      std::memcpy(room_, &to, sizeof to);
      capacity_ = c;
    }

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
    const uint32_t hash = KeyTraits::Hash(key);
    const int32_t b = static_cast<int32_t>(hash & static_cast<uint32_t>(mask_));
    Bucket& bucket = buckets_[b];
    if constexpr (kIndexed) {
      OrderIndex& x = index_[b];
      if (x.words) {
        const Probe probe = KeyTraits::ProbeOf(key);
        int32_t prefix = x.prefix;
        int32_t position = IndexedPosition(bucket, x, probe, prefix);
        if (position < 0) position = bucket.InsertPosition(probe);
        // Read before the insert: the key may be one of the bucket's own, which moves.
        const uint64_t word = kv::core_internal::OrderWord(probe, prefix, hash);
        position = bucket.InsertAt(position, key, value);
        x.Insert(position, bucket.Count(), word);
        if (prefix != x.prefix) x.Rebuild(bucket, prefix);
      } else {
        bucket.InsertSorted(key, value);
        if (bucket.Count() == kIndexFrom) x.Build(bucket);
      }
    } else {
      bucket.InsertSorted(key, value);
    }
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
      for (int32_t i = 0; i < bucketCount_; ++i) {
        buckets_[i].Empty(!keepEntries, ownsObjects_);
        if constexpr (kIndexed) index_[i].Release();
      }
      if (freeTable) FreeTable();
    }
    bucketCount_ = 0;
    mask_ = -1;
  }
  void Free() { Clear(false, true); }

  void SetBucketCount(int32_t n) {
    if (n > 2) n = kv::core_internal::CapacityFor(n);
    if (n > bucketCount_) {
      if (capacity_ < n) Retable(n);
      for (int32_t i = bucketCount_ < 0 ? 0 : bucketCount_; i < n; ++i) {
        std::memset(static_cast<void*>(buckets_ + i), 0, sizeof(Bucket));
        if constexpr (kIndexed) index_[i] = OrderIndex();
      }
      bucketCount_ = n;
    } else {
      int32_t keep = n < 0 ? 0 : n;
      for (int32_t i = keep; i < bucketCount_; ++i) {
        buckets_[i].Empty(true, ownsObjects_);
        if constexpr (kIndexed) index_[i].Release();
      }
      bucketCount_ = keep;
      if (keep == 0) {
        FreeTable();
      } else {
        int32_t c = kv::core_internal::CapacityFor(keep);
        if (c < capacity_ && capacity_ / 4 >= keep) Retable(c);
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
  // String buckets from this many entries on keep an order index beside them: the
  // hash of each entry and four folded characters past the run that every key of
  // the bucket shares. Searches halve over those dense numbers and read one or two
  // keys instead of a dozen; the entries and their order are those of the bucket.
  static constexpr bool kIndexed = std::is_same_v<KeyTraits, kv::core_internal::StringKeys>;
  static constexpr int32_t kIndexFrom = 16;

  struct OrderIndex {
    uint64_t* words = nullptr;  // OrderWord of each entry
    uint64_t* tops = nullptr;   // every kSpan-th word, so that a search starts in a short run
    int32_t capacity = 0;
    int32_t prefix = 0;  // folded characters that every key of the bucket shares

    static constexpr int32_t kSpan = 8;

    void Release() {
      std::free(words);
      *this = OrderIndex();
    }
    void Reserve(int32_t c) {
      if (c <= capacity) return;
      // Each run of kSpan words fills one cache line, so a search reads one line past the tops.
      auto* w = static_cast<uint64_t*>(std::aligned_alloc(64, (sizeof(uint64_t) * (c + c / kSpan + 1) + 63) & ~size_t{63}));
      if (!w) throw std::bad_alloc();
      if (words) {
        std::memcpy(w, words, sizeof(uint64_t) * capacity);
        std::memcpy(w + c, tops, sizeof(uint64_t) * (capacity / kSpan + 1));
        std::free(words);
      }
      words = w;
      tops = w + c;
      capacity = c;
    }
    void Build(const Bucket& b) {
      const int32_t n = b.Count();
      Reserve(b.Capacity());
      const auto first = b.At(0).key.Src(), last = b.At(n - 1).key.Src();
      Rebuild(b, kv::core_internal::CommonSources(first, last, std::min(first.length, last.length)));
    }
    void Rebuild(const Bucket& b, int32_t newPrefix) {
      prefix = newPrefix;
      for (int32_t i = 0; i < b.Count(); ++i) {
        const Key& k = b.At(i).key;
        words[i] = kv::core_internal::OrderWord(k.Src(), prefix, KeyTraits::Hash(k));
      }
      Retop(0, b.Count());
    }
    void Retop(int32_t from, int32_t n) {
      for (int32_t k = from / kSpan; k * kSpan < n; ++k) tops[k] = words[k * kSpan];
    }
    // After the bucket inserted at the position (count n now).
    void Insert(int32_t position, int32_t n, uint64_t word) {
      if (n > capacity) Reserve(kv::core_internal::NextPowerAbove(n - 1));
      std::memmove(words + position + 1, words + position, sizeof(uint64_t) * (n - 1 - position));
      words[position] = word;
      Retop(position, n);
    }
    // First index whose word is not below w (n at least 1): the run of kSpan words
    // that holds it is found among the tops first.
    int32_t LowerBound(int32_t n, uint64_t w) const {
      const int32_t t = kv::core_internal::LowerBoundWord(tops, (n + kSpan - 1) / kSpan, w);
      if (t == 0) return 0;
      const int32_t low = (t - 1) * kSpan, high = std::min(t * kSpan, n);
      return low + kv::core_internal::LowerBoundWord(words + low, high - low, w);
    }
  };

  // The insert position from the index, or -1 when the bucket holds an equal key
  // (the sorted insert's own search then places it among its equals). `prefix`
  // comes back shorter when the key leaves the bucket's shared run.
  static int32_t IndexedPosition(const Bucket& b, const OrderIndex& x, const Probe& q, int32_t& prefix) {
    const Entry* e = b.Items();
    const int32_t n = b.Count();
    const auto first = e[0].key.Src();
    const int32_t common = kv::core_internal::CommonSources(q, first, std::min(q.length, x.prefix));
    if (common < x.prefix) {
      // Before every entry or after all of them; the new first or last entry shares less.
      prefix = common;
      const bool before = common == q.length || kv::core_internal::FoldKeyChar(q.At(common)) <
                                                    kv::core_internal::FoldKeyChar(first.At(common));
      return before ? 0 : n;
    }
    const uint64_t w = kv::core_internal::OrderWord(q, x.prefix, 0);
    int32_t position = x.LowerBound(n, w), i = position;
    for (; i < n && (x.words[i] & kv::core_internal::kOrderChars) == w; ++i) {
      const int32_t c = KeyTraits::CompareProbe(e[i].key, q);
      if (c == 0) return -1;
      if (c < 0) position = i + 1;
    }
    return position;
  }

  static auto Found(const Value* v) {
    if constexpr (Objects)
      return v ? *v : static_cast<Value>(nullptr);
    else
      return v;
  }

  // Index of the key through the order index, -1 when absent, -2 when the bucket
  // holds the key more than once (the halving then decides which one is found).
  static int32_t IndexedSearch(const Bucket& b, const OrderIndex& x, const Probe& q, uint32_t hash) {
    const Entry* e = b.Items();
    const int32_t n = b.Count();
    if (q.length < x.prefix || kv::core_internal::CommonSources(q, e[0].key.Src(), x.prefix) < x.prefix)
      return -1;
    const uint64_t want = kv::core_internal::OrderWord(q, x.prefix, hash);
    const uint64_t chars = want & kv::core_internal::kOrderChars;
    // Keys equal under the key order hash alike, so the hash part rules most out unread.
    for (int32_t i = x.LowerBound(n, chars); i < n && (x.words[i] & kv::core_internal::kOrderChars) == chars; ++i) {
      if (x.words[i] != want || KeyTraits::CompareProbe(e[i].key, q) != 0) continue;
      if (i + 1 < n && x.words[i + 1] == want && KeyTraits::CompareProbe(e[i + 1].key, q) == 0) return -2;
      return i;
    }
    return -1;
  }

  const Value* Lookup(const Key& key, uint32_t hash, bool hashKnown) const {
    if (bucketCount_ <= 0) return nullptr;
    if (!hashKnown) hash = KeyTraits::Hash(key);
    const int32_t bi = static_cast<int32_t>(hash & static_cast<uint32_t>(mask_));
    const Bucket& b = buckets_[bi];
    if constexpr (kIndexed) {
      const OrderIndex& x = index_[bi];
      if (x.words) {
        int32_t i = IndexedSearch(b, x, KeyTraits::ProbeOf(key), hash);
        if (i != -2) return i < 0 ? nullptr : &b.At(i).value;
      }
    }
    int32_t i = b.Search(key);
    return i < 0 ? nullptr : &b.At(i).value;
  }

  // Bucket table (and order indexes) of exactly c entries, keeping the first ones.
  void Retable(int32_t c) {
    const int32_t keep = std::min(c, capacity_);
    Bucket* table = static_cast<Bucket*>(kv::core_internal::Allocate(sizeof(Bucket) * c));
    if (buckets_) std::memcpy(static_cast<void*>(table), buckets_, sizeof(Bucket) * keep);
    if (c > keep) std::memset(static_cast<void*>(table + keep), 0, sizeof(Bucket) * (c - keep));
    if constexpr (kIndexed) {
      auto* index = static_cast<OrderIndex*>(kv::core_internal::Allocate(sizeof(OrderIndex) * c));
      for (int32_t i = 0; i < c; ++i) new (index + i) OrderIndex(i < keep ? index_[i] : OrderIndex());
      std::free(index_);
      index_ = index;
    }
    std::free(buckets_);
    buckets_ = table;
    capacity_ = c;
  }
  void FreeTable() {
    std::free(buckets_);
    buckets_ = nullptr;
    if constexpr (kIndexed) {
      std::free(index_);
      index_ = nullptr;
    }
    capacity_ = 0;
  }

  Bucket* buckets_ = nullptr;
  int32_t capacity_ = 0;
  int32_t bucketCount_ = 0;
  int32_t mask_ = -1;
  int32_t entryCount_ = 0;
  bool ownsObjects_;
  OrderIndex* index_ = nullptr;  // beside the buckets, string maps only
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

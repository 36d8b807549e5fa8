// Hash maps: 32 buckets made at the first insert and never rehashed; each bucket a
// sorted small-buffer array (4 entries inside the bucket) searched by halving.
// String maps keep each entry in a node of its own, sort pointers to the nodes in
// the buckets, and find keys through an index by a second hash beside them.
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
//  - Find and Contains only read: finds from several threads on a map that nobody
//    changes are safe.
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

// Four code units as 16-bit lanes, folded as FoldKeyChar folds them: A-Z lowered in
// every lane at once while all four are ASCII, else each lane by itself.
inline uint64_t FoldLanes(uint64_t w) {
  if ((w & 0xFF80FF80FF80FF80ull) == 0) {
    constexpr uint64_t kHigh = 0x8000800080008000ull;
    const uint64_t fromA = w + 0x7FBF7FBF7FBF7FBFull;   // lane >= 'A' sets its high bit
    const uint64_t pastZ = w + 0x7FA57FA57FA57FA5ull;   // lane > 'Z' sets it
    return w + (((fromA & ~pastZ) & kHigh) >> 10);       // + 0x20 where 'A' <= lane <= 'Z'
  }
  uint64_t out = 0;
  for (int32_t i = 0; i < 64; i += 16)
    out |= static_cast<uint64_t>(FoldKeyChar(static_cast<char16_t>(w >> i))) << i;
  return out;
}
inline uint64_t MixLanes(uint64_t h, uint64_t w) {
  h ^= w * 0x9E3779B97F4A7C15ull;
  h = (h << 27) | (h >> 37);
  return h * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
}

// A second hash of the folded characters, for the key index of the finds alone: four
// characters a step where the key hash takes one, and the same for a text in either
// storage form. Keys equal under the key order hash alike.
inline uint32_t FindHash(const Source& s) {
  uint64_t h = static_cast<uint64_t>(s.length) * 0x27D4EB2F165667C5ull;
  int32_t i = 0;
  if (s.form == 0) {
    const auto* p = static_cast<const unsigned char*>(s.data);
    for (; i + 4 <= s.length; i += 4) {
      uint32_t four;
      std::memcpy(&four, p + i, 4);
      // The bytes spread to 16-bit lanes.
      uint64_t w = four;
      w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
      w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
      h = MixLanes(h, FoldLanes(w));
    }
    uint64_t w = 0;
    for (int32_t k = 0; i < s.length; ++i, k += 16) w |= static_cast<uint64_t>(p[i]) << k;
    if (w) h = MixLanes(h, FoldLanes(w));
  } else {
    const auto* p = static_cast<const char16_t*>(s.data);
    for (; i + 4 <= s.length; i += 4) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = MixLanes(h, FoldLanes(w));
    }
    uint64_t w = 0;
    for (int32_t k = 0; i < s.length; ++i, k += 16) w |= static_cast<uint64_t>(p[i]) << k;
    if (w) h = MixLanes(h, FoldLanes(w));
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h >> 32);
}

struct StringKeys {
  using Key = ZString;
  static uint32_t Hash(const ZString& k) { return kv::core_internal::KeyHash(k.Src()); }
  static uint32_t FindHash(const ZString& k) { return kv::core_internal::FindHash(k.Src()); }
  static uint32_t FindHashOf(const kv::core_internal::Source& q) { return kv::core_internal::FindHash(q); }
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

  // String entries are large (a whole ZString each): they live in nodes of their
  // own and the bucket sorts pointers to them, so an insert moves eight bytes per
  // entry instead of the entry, and an entry keeps its address for the map's life.
  static constexpr bool kNodes = std::is_same_v<KeyTraits, kv::core_internal::StringKeys>;
  using Slot = std::conditional_t<kNodes, Entry*, Entry>;

  // A sorted small-buffer array of entries (of their nodes for string keys).
  class Bucket {
   public:
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    bool OnHeap() const { return capacity_ > kInline; }
    const Entry& At(int32_t i) const { return Ref(Items()[i]); }

    // Index of the key, or -1.
    int32_t Search(const Key& key) const { return SearchProbe(KeyTraits::ProbeOf(key)); }

    int32_t SearchProbe(const Probe& key) const {
      if (count_ <= 0) return -1;
      const Slot* e = Items();
      int32_t low = 0, high = count_ - 1;
      while (high - low >= 1) {
        int32_t middle = low + (high - low) / 2;
        // Both entries the next step may read are fetched while this one compares.
        Prefetch(e + (low + (middle - 1 - low) / 2));
        Prefetch(e + (middle + 1 + (high - middle - 1) / 2));
        int32_t c = KeyTraits::CompareProbe(Ref(e[middle]).key, key);
        if (c == 0) return middle;
        if (c < 0)
          low = middle + 1;
        else
          high = middle - 1;
        if (high < low) return -1;
      }
      return KeyTraits::CompareProbe(Ref(e[low]).key, key) == 0 ? low : -1;
    }

    int32_t LowerBound(int32_t first, int32_t last, const Probe& key) const {
      const Slot* e = Items();
      if (KeyTraits::CompareProbe(Ref(e[first]).key, key) >= 0) return first;
      int32_t low = first, high = last;
      while (high != low + 1) {
        int32_t middle = low + (high - low) / 2;
        Prefetch(e + (low + (middle - low) / 2));
        Prefetch(e + (middle + (high - middle) / 2));
        int32_t c = KeyTraits::CompareProbe(Ref(e[middle]).key, key);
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
      if (n <= 7) {
        for (int32_t i = 0; i < n; ++i)
          if (KeyTraits::CompareProbe(At(i).key, probe) >= 0) return i;
        return n;
      }
      if (KeyTraits::CompareProbe(At(n - 1).key, probe) > 0) return LowerBound(0, n - 1, probe);
      return n;
    }

    int32_t InsertSorted(const Key& key, const Value& value) {
      return InsertAt(InsertPosition(KeyTraits::ProbeOf(key)), key, value);
    }

    // Makes room at the position and constructs the entry there.
    int32_t InsertAt(int32_t position, const Key& key, const Value& value) {
      const int32_t n = count_;
      // Made before the storage may move: the key may be one of our own.
      Slot fresh = MakeSlot(key, value);
      if (n == capacity_) {
        try {
          Grow(position);
        } catch (...) {
          if constexpr (kNodes) DropSlot(fresh, false, false);  // an Entry dies by itself
          throw;
        }
      }
      Slot* e = Items();
      // Heap storage may keep room before the first entry: the shorter side of the
      // position moves, so an insert moves a quarter of the bucket on average.
      if (OnHeap() && FrontRoom() > 0 && (position < n - position || FrontRoom() == capacity_ - n)) {
        std::memmove(static_cast<void*>(e - 1), static_cast<const void*>(e), sizeof(Slot) * position);
        heap_ = --e;
      } else {
        std::memmove(static_cast<void*>(e + position + 1), static_cast<const void*>(e + position),
                     sizeof(Slot) * (n - position));
      }
      new (e + position) Slot(std::move(fresh));
      ++count_;
      return position;
    }

    void SetCapacity(int32_t c) { Place(c, 0); }

    // Disposes of every entry and frees the storage.
    void Empty(bool disposeValues, bool ownsObjects) {
      Slot* e = Items();
      for (int32_t i = 0; i < count_; ++i) DropSlot(e[i], disposeValues, ownsObjects);
      count_ = 0;
      SetCapacity(0);
    }

   private:
    friend class ZHashMapT;

    static Entry& Ref(Slot& s) {
      if constexpr (kNodes)
        return *s;
      else
        return s;
    }
    static const Entry& Ref(const Slot& s) { return Ref(const_cast<Slot&>(s)); }

    static Slot MakeSlot(const Key& key, const Value& value) {
      if constexpr (kNodes) {
        // Aligned to 16 so that the key index finds four free low bits in its address.
        void* node = std::aligned_alloc(16, (sizeof(Entry) + 15) & ~size_t{15});
        if (!node) throw std::bad_alloc();
        try {
          return new (node) Entry{key, value};
        } catch (...) {
          std::free(node);
          throw;
        }
      } else {
        return Entry{key, value};
      }
    }
    static void DropSlot(Slot& s, bool disposeValues, bool ownsObjects) {
      if constexpr (Objects) {
        if (disposeValues && ownsObjects) delete Ref(s).value;
      }
      Ref(s).~Entry();
      if constexpr (kNodes) std::free(s);
    }

    // The start of an entry's key, where a comparison reads, may straddle two lines.
    static void Prefetch(const Slot* s) {
      const void* e = &Ref(*s);
      __builtin_prefetch(e);
      __builtin_prefetch(static_cast<const char*>(e) + 48);
    }

    Slot* Items() { return capacity_ > kInline ? heap_ : reinterpret_cast<Slot*>(room_); }
    const Slot* Items() const { return const_cast<Bucket*>(this)->Items(); }

    // Heap storage: its start is kept in the unused inside room.
    Slot* Base() const {
      Slot* base;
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
      Slot* from = Items();
      if (c <= 0) {
        if (OnHeap()) std::free(Base());
        heap_ = nullptr;
        capacity_ = 0;
        return;
      }
      if (c <= kInline) {
        if (OnHeap()) {
          Slot* old = Base();
          std::memcpy(static_cast<void*>(room_), static_cast<const void*>(from), sizeof(Slot) * count_);
          std::free(old);
          heap_ = nullptr;
        }
        capacity_ = c;
        return;
      }
      Slot* to = static_cast<Slot*>(kv::core_internal::Allocate(sizeof(Slot) * c));
      std::memcpy(static_cast<void*>(to + front), static_cast<const void*>(from), sizeof(Slot) * count_);
      if (OnHeap()) std::free(Base());
      heap_ = to + front;
      std::memcpy(room_, &to, sizeof to);
      capacity_ = c;
    }

    Slot* heap_;
    int32_t capacity_;
    int32_t count_;
    alignas(Slot) unsigned char room_[sizeof(Slot) * kInline];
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
      // Every allocation that can fail comes before the bucket changes, so a failed
      // insert leaves the map and its indexes as they were.
      keys_.Reserve(keys_.count + 1);
      OrderIndex& x = index_[b];
      int32_t position;
      if (x.words) {
        if (bucket.Count() >= x.capacity) x.Reserve(kv::core_internal::NextPowerAbove(bucket.Count()));
        const Probe probe = KeyTraits::ProbeOf(key);
        int32_t prefix = x.prefix;
        position = IndexedPosition(bucket, x, probe, prefix);
        if (position < 0) position = bucket.InsertPosition(probe);
        const uint64_t word = kv::core_internal::OrderWord(probe, prefix, hash);
        position = bucket.InsertAt(position, key, value);
        x.Insert(position, bucket.Count(), word);
        if (prefix != x.prefix) x.Rebuild(bucket, prefix);
      } else {
        position = bucket.InsertSorted(key, value);
        // Without its order index a long bucket is only slower to fill, never wrong.
        if (bucket.Count() >= kIndexFrom) {
          try {
            x.Build(bucket);
          } catch (const std::bad_alloc&) {
            x.Release();
          }
        }
      }
      keys_.Add(KeyTraits::FindHash(key), &bucket.At(position));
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
    if constexpr (kIndexed) keys_.Release();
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
    if constexpr (kIndexed) {
      // Entries stay in the buckets they were put in; the halving search finds only
      // those whose bucket their hash names under the new mask, and so must the index.
      if (keys_.count > 0) {
        keys_.Clear();
        for (int32_t i = 0; i < bucketCount_; ++i)
          for (int32_t j = 0; j < buckets_[i].Count(); ++j) {
            const uint32_t h = KeyTraits::Hash(buckets_[i].At(j).key);
            if (static_cast<int32_t>(h & static_cast<uint32_t>(mask_)) == i)
              keys_.Add(KeyTraits::FindHash(buckets_[i].At(j).key), &buckets_[i].At(j));
          }
      }
    }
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
  // top bits of each entry's hash and six folded characters past the run that every
  // key of the bucket shares. An insert finds its place by halving over those dense
  // numbers and reads one or two keys instead of a dozen; the entries and their
  // order are those of the bucket.
  static constexpr bool kIndexed = kNodes;
  static constexpr int32_t kIndexFrom = 16;

  // Every entry of a string map by its find hash (FindHash), beside the buckets: a
  // find is one probe here and one key compare. Exact because keys equal under the key
  // order hash alike (the hash folds each character as the compare does): a key
  // missing here is missing from its bucket. Where a bucket holds a key more than
  // once, which of them a find returns is the halving's choice, so such keys are
  // marked and looked up by halving. Entries are nodes, so the index never moves.
  struct KeyIndex {
    // Entry address (48 bits, 16-aligned), bit 0 set for a repeated key, and the
    // top 19 bits of the hash in the free ones: 16 above the address, 3 below it.
    // 0 is a free slot. The home slot is the top bits of the hash, so that growing
    // up to 2^19 slots needs no key read again.
    uint64_t* slots = nullptr;
    int32_t capacity = 0;  // a power of two, at most three quarters used
    int32_t count = 0;
    int32_t shift = 32;
    bool off = false;  // an entry address beyond 48 bits: every find halves

    static constexpr uint64_t kRepeated = 1;
    static constexpr uint64_t kPointer = ((uint64_t{1} << 48) - 1) & ~uint64_t{15};
    static constexpr uint64_t kTag = ~kPointer & ~kRepeated;
    static constexpr int32_t kKeptBits = 19;

    uint32_t Home(uint32_t hash) const { return hash >> shift; }
    static uint64_t Tag(uint32_t hash) {
      return (static_cast<uint64_t>(hash >> 16) << 48) | (static_cast<uint64_t>((hash >> 13) & 7) << 1);
    }
    // The top kKeptBits of the hash of a slot's entry.
    static uint32_t KeptBits(uint64_t s) {
      return (static_cast<uint32_t>(s >> 48) << 3) | static_cast<uint32_t>((s >> 1) & 7);
    }
    static const Entry* EntryOf(uint64_t s) { return reinterpret_cast<const Entry*>(s & kPointer); }

    void Release() {
      std::free(slots);
      *this = KeyIndex();
    }
    void Clear() {
      if (slots) std::memset(slots, 0, sizeof(uint64_t) * capacity);
      count = 0;
    }
    // Room for n entries.
    void Reserve(int32_t n) {
      if (off || 4 * int64_t{n} <= 3 * int64_t{capacity}) return;
      int32_t c = capacity ? capacity : 8;
      while (4 * int64_t{n} > 3 * int64_t{c}) c *= 2;
      auto* fresh = static_cast<uint64_t*>(std::calloc(static_cast<size_t>(c), sizeof(uint64_t)));
      if (!fresh) throw std::bad_alloc();
      uint64_t* old = slots;
      const int32_t oldCapacity = capacity;
      slots = fresh;
      capacity = c;
      shift = 32 - __builtin_ctz(static_cast<uint32_t>(c));
      if (shift >= 32 - kKeptBits) {
        for (int32_t i = 0; i < oldCapacity; ++i)
          if (old[i]) Place(old[i], KeptBits(old[i]) << (32 - kKeptBits));
      } else {
        // Larger tables need hash bits the slots do not keep: they are read again
        // from the keys, fetched ahead so that the keys stream in.
        constexpr int32_t kAhead = 16;
        for (int32_t i = 0; i < oldCapacity; ++i) {
          if (i + kAhead < oldCapacity && old[i + kAhead]) __builtin_prefetch(EntryOf(old[i + kAhead]));
          if (old[i]) Place(old[i], KeyTraits::FindHash(EntryOf(old[i])->key));
        }
      }
      std::free(old);
    }
    void Place(uint64_t s, uint32_t hash) {
      const uint32_t m = static_cast<uint32_t>(capacity - 1);
      uint32_t i = Home(hash);
      while (slots[i]) i = (i + 1) & m;
      slots[i] = s;
    }
    // After Reserve for one more.
    void Add(uint32_t hash, const Entry* e) {
      const uint64_t address = reinterpret_cast<uint64_t>(e);
      if (off || (address & ~kPointer)) {
        Release();
        off = true;
        return;
      }
      const uint32_t m = static_cast<uint32_t>(capacity - 1);
      const uint64_t tag = Tag(hash);
      uint64_t s = tag | address;
      uint32_t i = Home(hash);
      for (; slots[i]; i = (i + 1) & m) {
        if ((slots[i] & kTag) == tag &&
            KeyTraits::Compare(EntryOf(slots[i])->key, e->key) == 0) {
          slots[i] |= kRepeated;
          s |= kRepeated;
        }
      }
      slots[i] = s;
      ++count;
    }
    // The entry with the key; none when absent; `repeated` when the halving decides.
    const Entry* Find(uint32_t hash, const Probe& q, bool& repeated) const {
      const uint32_t m = static_cast<uint32_t>(capacity - 1);
      const uint64_t tag = Tag(hash);
      for (uint32_t i = Home(hash); slots[i]; i = (i + 1) & m) {
        const uint64_t s = slots[i];
        if ((s & kTag) != tag) continue;
        const Entry* e = EntryOf(s);
        if (KeyTraits::CompareProbe(e->key, q) != 0) continue;
        repeated = (s & kRepeated) != 0;
        return e;
      }
      return nullptr;
    }
  };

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
    const int32_t n = b.Count();
    const auto first = b.At(0).key.Src();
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
      const int32_t c = KeyTraits::CompareProbe(b.At(i).key, q);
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

  const Value* Lookup(const Key& key, uint32_t hash, bool hashKnown) const {
    if (bucketCount_ <= 0) return nullptr;
    if constexpr (kIndexed) {
      if (keys_.slots) {
        bool repeated = false;
        const Probe q = KeyTraits::ProbeOf(key);
        const Entry* e = keys_.Find(KeyTraits::FindHashOf(q), q, repeated);
        if (!repeated) return e ? &e->value : nullptr;
      } else if (!keys_.off) {
        return nullptr;  // no entries
      }
    }
    if (!hashKnown) hash = KeyTraits::Hash(key);
    const Bucket& b = buckets_[hash & static_cast<uint32_t>(mask_)];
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
  KeyIndex keys_;                // string maps only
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

/*
 * Implements the shared storage helpers and the string array built on them, plus the two splitters
 * that fill such an array. Elements sit in one malloc-family block that is resized and shifted as
 * raw bytes, so constructors and destructors run only where a string is really created or dropped.
 * Slots below the count hold live strings and slots above it are raw memory; each method has to
 * restore that before it returns. Sizes come from CapacityFor, and ResizeWanted decides when a
 * block is refitted.
 */
#include "core/array.h"

#include <functional>

namespace kv::core_internal {

void* Reallocate(void* p, size_t bytes) {
  if (bytes == 0) {
    std::free(p);
    return nullptr;
  }
  void* q = std::realloc(p, bytes);
  // A failed realloc leaves the old block allocated, and throwing here means the caller has not
  // yet overwritten its pointer or capacity.
  if (!q) throw std::bad_alloc();
  return q;
}

void* ReallocateAligned(void* old, size_t keep, size_t bytes) {
  if (bytes == 0) {
    std::free(old);
    return nullptr;
  }
  // aligned_alloc wants a size that is a multiple of the alignment, so 40 bytes become (40 + 31) &
  // ~31 = 64.
  void* p = std::aligned_alloc(32, (bytes + 31) & ~size_t(31));
  if (!p) throw std::bad_alloc();
  if (old) {
    std::memcpy(p, old, keep < bytes ? keep : bytes);
    std::free(old);
  }
  return p;
}

}  // namespace kv::core_internal

using kv::core_internal::CapacityFor;
using kv::core_internal::ResizeWanted;

ZStringArray::ZStringArray(const ZStringArray& other) {
  int32_t n = other.count_;
  if (n == 0) return;
  SetStorage(CapacityFor(n));
  for (; count_ < n; ++count_) new (items_ + count_) ZString(other.items_[count_]);
}

ZStringArray::ZStringArray(ZStringArray&& other) noexcept
    : items_(std::exchange(other.items_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      count_(std::exchange(other.count_, 0)) {}

ZStringArray& ZStringArray::operator=(ZStringArray&& other) noexcept {
  if (this != &other) {
    Free();
    items_ = std::exchange(other.items_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

void ZStringArray::SetStorage(int32_t n) {
  items_ = static_cast<ZString*>(kv::core_internal::Reallocate(items_, sizeof(ZString) * size_t(n)));
  capacity_ = n;
}

const ZString& ZStringArray::Add(const ZString& s) {
  if (count_ == capacity_) {
    // The argument may be one of our own elements, which growth moves: then the
    // stored copy is returned in its place, as the argument no longer exists.
    std::less<const ZString*> before;
    // std::less orders pointers to unrelated objects consistently, which the built-in < does not
    // promise.
    bool own = items_ && !before(&s, items_) && before(&s, items_ + count_);
    ZString copy(s);
    SetStorage(CapacityFor(count_ + 1));
    new (items_ + count_) ZString(std::move(copy));
    ++count_;
    return own ? items_[count_ - 1] : s;
  }
  new (items_ + count_) ZString(s);
  ++count_;
  return s;
}

int32_t ZStringArray::InsertAt(int32_t index, const ZString& s) {
  // A copy first: s may be one of our own elements, which growth and the move shift.
  ZString copy(s);
  if (count_ == capacity_) SetStorage(CapacityFor(count_ + 1));
  const int32_t at = index < 0 ? 0 : (index > count_ ? count_ : index);
  // The slot at `at` still holds the bytes of the string that moved up, so the new one is
  // constructed over it; assigning would act on a string the next slot now owns.
  kv::core_internal::MoveBytes(items_ + at + 1, items_ + at, count_ - at);
  new (items_ + at) ZString(std::move(copy));
  ++count_;
  return at;
}

// For keys 1, 3, 3, 5 and a new 3, lo ends at 3 with afterEqual and at 1 without it.
int32_t ZStringArray::FindInsertPosition(int32_t lo, int32_t hi, Compare compare, const ZString& s,
                                         bool afterEqual) const {
  // Invariant: elements below lo go before s, those above hi after it.
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = compare(items_[mid], s);
    if (c < 0 || (c == 0 && afterEqual))
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return lo;
}

int32_t ZStringArray::InsertSorted(const ZString& s, Compare compare) {
  int32_t at = count_;
  // Both branches stop before the first greater element, so equal strings keep their order of
  // arrival whichever is taken.
  if (count_ > 7) {
    at = FindInsertPosition(0, count_ - 1, compare, s, true);
  } else {
    for (int32_t i = 0; i < count_; ++i)
      if (compare(items_[i], s) > 0) {
        at = i;
        break;
      }
  }
  return InsertAt(at, s);
}

void ZStringArray::RemoveAt(int32_t index, bool keepString, bool shrink) {
  if (index < 0 || index >= count_) return;
  if (!keepString) items_[index].~ZString();
  // The last slot keeps a stale byte copy of the moved string; lowering the count stops Free from
  // destroying it twice.
  kv::core_internal::MoveBytes(items_ + index, items_ + index + 1, count_ - index - 1);
  --count_;
  if (shrink) {
    int32_t t = CapacityFor(count_);
    // At capacity 16, a count of 5 keeps the block, as 16 / 4 is below 5, while a count of 4
    // shrinks it to 4. A count of 0 frees it.
    if (ResizeWanted(capacity_, count_, t)) SetStorage(t);
  }
}

void ZStringArray::Assign(const ZStringArray& other) {
  if (this == &other) return;
  for (int32_t i = 0; i < count_; ++i) items_[i].~ZString();
  count_ = 0;
  int32_t n = other.count_;
  int32_t t = CapacityFor(n);
  if (ResizeWanted(capacity_, n, t)) SetStorage(t);
  for (; count_ < n; ++count_) new (items_ + count_) ZString(other.items_[count_]);
}

int32_t ZStringArray::AppendAll(const ZStringArray& other) {
  // Read once up front, because when an array is appended to itself other.count_ rises with each
  // element.
  int32_t m = other.count_;
  if (capacity_ < count_ + m) SetStorage(CapacityFor(count_ + m));
  // Indexing `other` after growth keeps appending an array to itself sound.
  for (int32_t i = 0; i < m; ++i, ++count_) new (items_ + count_) ZString(other.items_[i]);
  return m;
}

int32_t ZStringArray::IndexOfNoCase(const ZString& text) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].CompareRangeNoCase(0, text, 0, 0x7fffffff) == 0) return i;
  return -1;
}

void ZStringArray::Sort() {
  kv::core_internal::MergeSort<ZString, 1600>(items_, count_, [](const ZString& a, const ZString& b) {
    return a.CompareRangeNoCase(0, b, 0, 0x7fffffff) > 0;
  });
}

void ZStringArray::SortWith(Compare compare) {
  kv::core_internal::MergeSort<ZString, 1600>(
      items_, count_, [compare](const ZString& a, const ZString& b) { return compare(a, b) > 0; });
}

void ZStringArray::FlushJoinBuffer(ZJoinBuffer& b) {
  // The terminator needs a free unit, so fill may be at most 255 of the 256 on entry.
  b.buffer[b.fill] = 0;
  int32_t n = 0;
  while (b.buffer[n] != 0) ++n;
  if (n > 0) b.target->AppendUtf16(b.buffer, n);
  b.fill = 0;
}

namespace {

void Stage(ZJoinBuffer& b, const ZString& s) {
  for (int32_t i = 0; i < s.Length(); ++i) {
    b.buffer[b.fill++] = s[i];
    // A 600-character string flushes twice here and leaves 90 characters for a later flush.
    if (b.fill == 255) ZStringArray::FlushJoinBuffer(b);
  }
}

}  // namespace

ZString ZStringArray::Join(const ZString& separator) const {
  ZString result;
  if (count_ == 0) return result;
  ZJoinBuffer b(result);
  Stage(b, items_[0]);
  for (int32_t i = 1; i < count_; ++i) {
    Stage(b, separator);
    Stage(b, items_[i]);
  }
  // Whatever was staged since the last full block reaches the result only through this call.
  FlushJoinBuffer(b);
  return result;
}

void ZStringArray::Free() noexcept {
  if (items_) {
    for (int32_t i = 0; i < count_; ++i) items_[i].~ZString();
    std::free(items_);
    items_ = nullptr;
    capacity_ = 0;
  }
  count_ = 0;
}

// --- ZString::Split ------------------------------------------------------------

template <int N>
void ZStringT<N>::Split(char16_t separator, ZStringArray& out, const ZStringT<60>& emptyPiece) const {
  // Pieces are added to what `out` already holds. Splitting "a;;b;" at ';' adds "a", emptyPiece
  // and "b"; a separator at the very end adds nothing.
  int32_t start = 0;
  for (int32_t i = 0; i < length_; ++i) {
    if ((*this)[i] != separator) continue;
    if (i == start)
      out.Add(emptyPiece);
    else
      out.Add(Mid(start, i - start));
    start = i + 1;
  }
  if (start < length_) out.Add(Mid(start, length_ - start));
}

template <int N>
void ZStringT<N>::SplitByString(const ZStringT<60>& separator, ZStringArray& out) const {
  if (length_ == 0) return;
  const int32_t step = separator.Length();
  // An empty separator would never move start forward, so the whole string becomes the single
  // piece.
  if (step == 0) {
    out.Add(Mid(0, length_));
    return;
  }
  int32_t start = 0;
  for (int32_t at = FindNoCase(separator, 0); at >= 0; at = FindNoCase(separator, start)) {
    // Two separators in a row add a zero-length piece here; there is no substitute for it as in
    // Split.
    out.Add(Mid(start, at - start));
    start = at + step;
    if (start >= length_) break;
  }
  if (start < length_) out.Add(Mid(start, length_ - start));
}

// The template bodies are visible only in this source file, so each size used elsewhere must be
// instantiated here or it will not link.
template void ZStringT<60>::SplitByString(const ZStringT<60>&, ZStringArray&) const;
template void ZStringT<24>::SplitByString(const ZStringT<60>&, ZStringArray&) const;
template void ZStringT<4>::SplitByString(const ZStringT<60>&, ZStringArray&) const;

template void ZStringT<60>::Split(char16_t, ZStringArray&, const ZStringT<60>&) const;
template void ZStringT<24>::Split(char16_t, ZStringArray&, const ZStringT<60>&) const;
template void ZStringT<4>::Split(char16_t, ZStringArray&, const ZStringT<60>&) const;

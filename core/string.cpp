#include "core/string.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/accent_fold.h"
#include "core/free_chains.h"
#include "core/label_marks.h"

namespace kv::core_internal {

const char kEmptyLiteral[1] = {0};

void ThrowTooLong() {
  throw std::bad_alloc();
}

int32_t HeapSizeFor(int32_t n) {
  // Doubling past 1 GiB would wrap the 32-bit size to 0 and never end.
  CheckedLength(n);
  uint32_t need = 2u * static_cast<uint32_t>(n) + 10u;
  uint32_t size = 16;
  while (size < need) size <<= 1;
  return static_cast<int32_t>(size);
}

namespace {

using kv::core_internal::ChainStack;
using kv::core_internal::CutChain;
using kv::core_internal::FreeSlot;

// Small buffers are kept for reuse: a tree of texts makes and drops them by the
// hundred thousand, and the heap's own bookkeeping for each cost more than the
// text. Each thread keeps lists of its own and trades whole chains with a shared
// stack per size, which holds at most kSharedLimit bytes of each; the rest goes
// back to the heap. Every kept buffer is a heap block of its class's size, so
// realloc and free stay valid on it.
// 32, 64, 128 and 256 bytes; a text that needs a heap buffer needs at least 32.
constexpr int kClasses = 4;
constexpr int32_t kSmallestKept = 32;
constexpr int32_t kLargestKept = kSmallestKept << (kClasses - 1);
static_assert(sizeof(FreeSlot) <= kSmallestKept);
constexpr int32_t kChain = 128;
// A package database holds some 200k texts of one class: a smaller limit sent
// most of them back to the heap at each teardown, to be allocated again by the next read.
constexpr int64_t kSharedLimit = int64_t{64} << 20;

inline int ClassOf(int32_t size) {
  return 26 - __builtin_clz(static_cast<uint32_t>(size));  // 32 -> 0
}

ChainStack* Shared() {
  // Never destroyed: strings are released from other statics' destructors at exit.
  static auto* shared = new ChainStack[kClasses];
  return shared;
}

void FreeChain(FreeSlot* b) {
  while (b != nullptr) {
    FreeSlot* next = b->next;
    std::free(b);
    b = next;
  }
}

struct LocalBuffers {
  FreeSlot* head[kClasses] = {};
  int32_t count[kClasses] = {};
  // Set once the thread's end has handed the lists back: texts released later by
  // other thread-local objects go straight to the heap.
  bool gone = false;
  ~LocalBuffers() {
    gone = true;
    for (int c = 0; c < kClasses; ++c) {
      if (head[c] != nullptr) Give(c, head[c], count[c]);
      head[c] = nullptr;
      count[c] = 0;
    }
  }
  // One chain of n buffers of class c to the shared stack, or to the heap past its limit.
  static void Give(int c, FreeSlot* chain, int32_t n) {
    if (!Shared()[c].Push(chain, n, kSharedLimit / (kSmallestKept << c))) FreeChain(chain);
  }
  // A chain of class c from the shared stack; false when it has none.
  bool Take(int c) {
    head[c] = Shared()[c].Pop(count[c]);
    return head[c] != nullptr;
  }
};

[[maybe_unused]] LocalBuffers& Local() {  // unused when the lists use the heap
  thread_local LocalBuffers local;
  return local;
}

void* TakeBuffer(int32_t size) {
#ifndef KV_FREE_LISTS_USE_HEAP
  if (size >= kSmallestKept && size <= kLargestKept) {
    const int c = ClassOf(size);
    LocalBuffers& local = Local();
    if (!local.gone && (local.head[c] != nullptr || local.Take(c))) {
      FreeSlot* b = local.head[c];
      local.head[c] = b->next;
      --local.count[c];
      // Kept buffers lie cold and each holds the link to the next: asking for the
      // next one now spares the following text a miss of its own.
      if (local.head[c] != nullptr) __builtin_prefetch(local.head[c], 1);
      return b;
    }
  }
#endif
  return std::malloc(static_cast<size_t>(size));
}

void GiveBuffer(HeapHeader* header) {
#ifndef KV_FREE_LISTS_USE_HEAP
  const int32_t size = header->capacity;
  LocalBuffers& local = Local();
  if (size >= kSmallestKept && size <= kLargestKept && !local.gone) {
    const int c = ClassOf(size);
    auto* b = reinterpret_cast<FreeSlot*>(header);
    b->next = local.head[c];
    local.head[c] = b;
    if (++local.count[c] >= 2 * kChain) {
      // The first kChain buffers leave as one chain.
      local.count[c] -= kChain;
      LocalBuffers::Give(c, CutChain(local.head[c], kChain), kChain);
    }
    return;
  }
#endif
  std::free(header);
}

}  // namespace

char16_t* AllocateHeap(int32_t n) {
  int32_t size = HeapSizeFor(n);
  auto* header = static_cast<HeapHeader*>(TakeBuffer(size));
  if (!header) throw std::bad_alloc();
  header->capacity = size;
  new (&header->refCount) std::atomic<int32_t>(1);
  return reinterpret_cast<char16_t*>(header + 1);
}

void ReleaseHeap(char16_t* chars) {
  HeapHeader* header = HeaderOf(chars);
  // The only reference cannot gain another while we drop it (a copy needs a
  // holder), so the locked decrement is needed only for shared buffers; acquire
  // sees the writes of the holders that let it go before.
  if (header->refCount.load(std::memory_order_acquire) == 1 ||
      header->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    GiveBuffer(header);
}

namespace {

inline char16_t LowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

inline void CopyOut(const Source& src, int32_t from, int32_t n, char16_t* out) {
  if (src.form == 0) {
    const auto* p = static_cast<const unsigned char*>(src.data) + from;
    for (int32_t i = 0; i < n; ++i) out[i] = p[i];
  } else {
    std::memcpy(out, static_cast<const char16_t*>(src.data) + from, static_cast<size_t>(n) * 2);
  }
}

}  // namespace

int32_t CompareRange(const Source& a, int32_t ia, const Source& b, int32_t ib, int32_t count, bool foldCase) {
  int32_t i = 0;
  if (a.form != 0 && b.form != 0 && ia >= 0 && ib >= 0) {
    // Wide texts: skip the folding while the code units are equal.
    const char16_t* pa = static_cast<const char16_t*>(a.data) + ia;
    const char16_t* pb = static_cast<const char16_t*>(b.data) + ib;
    int32_t n = std::min({count, a.length - ia, b.length - ib});
    while (i < n) {
      char16_t x = pa[i], y = pb[i];
      if (x != y) {
        if (x >= 0xC0 || y >= 0xC0) break;  // the general loop folds accents
        if (foldCase) {
          x = LowerAscii(x);
          y = LowerAscii(y);
        }
        if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
      }
      ++i;
    }
  }
  for (; i < count; ++i) {
    int32_t pa = ia + i, pb = ib + i;
    // The end is found by position: a zero inside both texts is an ordinary character,
    // as it is for the key hash.
    bool aEnd = pa >= a.length;
    char16_t ca = aEnd ? 0 : a.At(pa);
    char16_t cb = pb < b.length ? b.At(pb) : 0;
    ca = FoldAccent(ca);
    cb = FoldAccent(cb);
    if (foldCase) {
      ca = LowerAscii(ca);
      cb = LowerAscii(cb);
    }
    if (ca != cb || aEnd) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
  }
  return 0;
}

int32_t CompareAsciiNoCase(const Source& a, const Source& b) {
  int32_t n = std::min(a.length, b.length);
  for (int32_t i = 0; i < n; ++i) {
    char16_t x = LowerAscii(a.At(i)), y = LowerAscii(b.At(i));
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  return a.length == b.length ? 0
                              : (a.length < b.length ? -static_cast<int32_t>(LowerAscii(b.At(n)))
                                                     : static_cast<int32_t>(LowerAscii(a.At(n))));
}

}  // namespace kv::core_internal

using kv::core_internal::AllocateHeap;
using kv::core_internal::HeaderOf;
using kv::core_internal::HeapRoom;
using kv::core_internal::ReleaseHeap;
using kv::core_internal::Source;

namespace {

inline bool IsBlank(char16_t c) {
  return c <= 32;
}
inline bool IsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
inline char16_t LowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

}  // namespace

// --- construction, assignment, release -----------------------------------------

template <int N>
void ZStringT<N>::CopyFrom(const Source& src) {
  length_ = src.length;
  if (src.form == 0) {
    form_ = 0;
    literal_ = static_cast<const char*>(src.data);
  } else if (src.length <= kInlineLimit) {
    form_ = 1;
    std::memcpy(inline_, src.data, static_cast<size_t>(src.length + 1) * 2);
  } else if (src.form == 2) {
    form_ = 2;
    heap_ = const_cast<char16_t*>(static_cast<const char16_t*>(src.data));
    HeaderOf(heap_)->refCount.fetch_add(1, std::memory_order_relaxed);
  } else {
    form_ = 2;
    heap_ = AllocateHeap(src.length);
    std::memcpy(heap_, src.data, static_cast<size_t>(src.length + 1) * 2);
  }
}

template <int N>
ZStringT<N>& ZStringT<N>::AssignSrc(const Source& src) {
  if (src.data == (form_ == 0 ? static_cast<const void*>(literal_) : Chars()) && src.form == form_ &&
      src.length == length_)
    return *this;
  // The source may share our heap buffer: hold it until the copy is made.
  ZStringT<N> keep;
  keep.MoveAssign(*this);
  CopyFrom(src);
  return *this;
}

template <int N>
void ZStringT<N>::SetLiteral(const char* literal) {
  ReleaseStorage();
  literal_ = literal ? literal : kv::core_internal::kEmptyLiteral;
  length_ = static_cast<int32_t>(std::strlen(literal_));
}

template <int N>
ZStringT<N> ZStringT<N>::FromLatin1(const char* text) {
  return FromLatin1(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

template <int N>
ZStringT<N> ZStringT<N>::FromUtf8(std::string_view text) {
  ZStringT s;
  s.Reserve(kv::core_internal::CheckedLength(static_cast<int64_t>(text.size())));
  char16_t* out = s.MutableChars();
  int32_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t c = *p;
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
    bool ok = extra >= 0 && end - p > extra;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[k] & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (p[k] & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if (ok && ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
               (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff))
      ok = false;
    if (!ok) {
      out[n++] = 0xfffd;
      ++p;
      continue;
    }
    p += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xd800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  s.SetLengthTerminated(n);
  return s;
}

// --- access --------------------------------------------------------------------

template <int N>
std::string ZStringT<N>::ToUtf8() const {
  std::string out;
  out.reserve(static_cast<size_t>(length_));
  for (int32_t i = 0; i < length_; ++i) {
    uint32_t c = (*this)[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < length_ && (*this)[i + 1] >= 0xdc00 &&
        (*this)[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + ((*this)[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

template <int N>
std::u16string ZStringT<N>::ToU16() const {
  std::u16string out(static_cast<size_t>(length_), u'\0');
  kv::core_internal::CopyOut(Src(), 0, length_, out.data());
  return out;
}

namespace {

// Short copies (most appends) without a call: two overlapping blocks cover any
// length up to twice the block. The regions never overlap each other.
inline void CopyUnits(char16_t* out, const char16_t* in, int32_t n) {
  const size_t bytes = static_cast<size_t>(n) * 2;
  auto* d = reinterpret_cast<unsigned char*>(out);
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  if (bytes <= 16) {
    if (bytes >= 8) {
      uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + bytes - 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + bytes - 8, &b, 8);
    } else if (bytes >= 4) {
      uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + bytes - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + bytes - 4, &b, 4);
    } else {
      std::memcpy(d, s, 2);
    }
  } else if (bytes <= 32) {
    unsigned char a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + bytes - 16, 16);
    std::memcpy(d, a, 16);
    std::memcpy(d + bytes - 16, b, 16);
  } else {
    std::memcpy(d, s, bytes);
  }
}

// Appending a string to itself when the buffer has to move: from a copy.
template <typename S>
[[gnu::noinline]] S& AppendCopy(S& s, const Source& src) {
  ZString copy = ZString::FromUtf16(static_cast<const char16_t*>(src.data), src.length);
  return s.Append(copy);
}

}  // namespace

// --- capacity ------------------------------------------------------------------

template <int N>
void ZStringT<N>::MakeUnique() {
  if (form_ == 1 || (form_ == 2 && HeaderOf(heap_)->refCount.load(std::memory_order_acquire) < 2)) return;
  MakeRoom(length_);
}

template <int N>
void ZStringT<N>::Reserve(int32_t n) {
  if (n < length_) n = length_;
  MakeRoom(n);
}

template <int N>
void ZStringT<N>::MakeRoom(int32_t n) {
  if (form_ == 1 && n <= kInlineLimit) return;
  if (form_ == 2 && HeaderOf(heap_)->refCount.load(std::memory_order_acquire) < 2) {
    if (HeapRoom(heap_) >= n) return;
    int32_t size = kv::core_internal::HeapSizeFor(n);
    auto* header =
        static_cast<kv::core_internal::HeapHeader*>(std::realloc(HeaderOf(heap_), static_cast<size_t>(size)));
    if (!header) throw std::bad_alloc();
    header->capacity = size;
    heap_ = reinterpret_cast<char16_t*>(header + 1);
    return;
  }
  // Form 0, form 1 growing past its room, or a shared buffer: copy into a new store.
  Source old = Src();
  char16_t* shared = form_ == 2 ? heap_ : nullptr;
  if (n <= kInlineLimit) {
    char16_t tmp[N];
    kv::core_internal::CopyOut(old, 0, length_, tmp);
    form_ = 1;
    std::memcpy(inline_, tmp, static_cast<size_t>(length_) * 2);
    inline_[length_] = 0;
  } else {
    char16_t* buf = AllocateHeap(n);
    kv::core_internal::CopyOut(old, 0, length_, buf);
    buf[length_] = 0;
    form_ = 2;
    heap_ = buf;
  }
  if (shared) ReleaseHeap(shared);
}

// --- appending -----------------------------------------------------------------

template <int N>
ZStringT<N>& ZStringT<N>::AppendSrc(const Source& src) {
  const int32_t n = src.length;
  if (n == 0) return *this;
  const int32_t old = length_;
  const int32_t need = kv::core_internal::CheckedLength(int64_t{old} + n);
  auto put = [](char16_t* out, const Source& from) {
    if (from.form != 0)
      CopyUnits(out, static_cast<const char16_t*>(from.data), from.length);
    else
      kv::core_internal::CopyOut(from, 0, from.length, out);
  };
  // Most appends land in room the text already owns; there even the string's own
  // text is safe to copy, as it does not overlap the room after it.
  char16_t* chars;
  if (form_ == 1 && need <= kInlineLimit) {
    chars = inline_;
  } else if (form_ == 2 && HeapRoom(heap_) >= need &&
             HeaderOf(heap_)->refCount.load(std::memory_order_acquire) < 2) {
    chars = heap_;
  } else {
    // Out of line, so that the path above saves no registers.
    auto grow = [ this, &put ](const Source& from) __attribute__((noinline))->ZStringT& {
      // The string's own text moves when the buffer grows: append a copy.
      if (form_ != 0 && from.data == Chars()) return AppendCopy(*this, from);
      const int32_t size = length_ + from.length;
      Reserve(size);
      put(MutableChars() + length_, from);
      SetLengthTerminated(size);
      return *this;
    };
    return grow(src);
  }
  put(chars + old, src);
  length_ = need;
  chars[need] = 0;
  return *this;
}

template <int N>
ZStringT<N>& ZStringT<N>::AppendChars(char16_t c, int32_t count) {
  if (count <= 0) return *this;
  int32_t old = length_;
  const int32_t need = kv::core_internal::CheckedLength(int64_t{old} + count);
  Reserve(need);
  char16_t* p = MutableChars() + old;
  for (int32_t i = 0; i < count; ++i) p[i] = c;
  SetLengthTerminated(need);
  return *this;
}

template <int N>
ZStringT<N>& ZStringT<N>::AppendLatin1(const char* text, int32_t n) {
  if (n <= 0) return *this;
  return AppendSrc(Source{n, 0, text});
}

template <int N>
ZStringT<N>& ZStringT<N>::AppendUtf16(const char16_t* text, int32_t n) {
  if (n <= 0) return *this;
  if (form_ != 0 && text >= Chars() && text <= Chars() + length_) {
    ZString copy;
    copy.AppendUtf16(std::u16string(text, static_cast<size_t>(n)).data(), n);
    return AppendSrc(copy.Src());
  }
  return AppendSrc(Source{n, 1, text});
}

// --- extracting and editing ---------------------------------------------------

template <int N>
ZStringT<N> ZStringT<N>::Mid(int32_t start, int32_t count) const {
  if (start < 0) start = 0;
  if (start > length_) start = length_;
  if (count > length_ - start) count = length_ - start;
  if (count < 1) return ZStringT();
  if (start == 0 && count == length_) return *this;
  ZStringT s;
  s.Reserve(count);
  kv::core_internal::CopyOut(Src(), start, count, s.MutableChars());
  s.SetLengthTerminated(count);
  return s;
}

template <int N>
void ZStringT<N>::Splice(int32_t at, int32_t removed, const Source& src) {
  int32_t newLength = kv::core_internal::CheckedLength(int64_t{length_} - removed + src.length);
  Reserve(newLength);
  char16_t* p = MutableChars();
  std::memmove(p + at + src.length, p + at + removed, static_cast<size_t>(length_ - at - removed) * 2);
  kv::core_internal::CopyOut(src, 0, src.length, p + at);
  SetLengthTerminated(newLength);
}

template <int N>
void ZStringT<N>::Remove(int32_t position, int32_t count) {
  if (position < 0 || position >= length_) return;
  if (count > length_ - position) count = length_ - position;
  if (count <= 0) return;
  MakeUnique();
  Splice(position, count, Source{0, 1, u""});
}

template <int N>
void ZStringT<N>::InsertSrc(int32_t position, const Source& src) {
  if (position > length_) position = length_;
  if (position < 0) position = 0;
  if (src.length == 0) return;
  // The inserted text may live in this string's own buffer.
  ZString copy;
  copy.AppendSrc(src);
  MakeUnique();
  Splice(position, 0, copy.Src());
}

template <int N>
int32_t ZStringT<N>::ReplaceChar(char16_t from, char16_t to) {
  int32_t count = 0;
  for (int32_t i = 0; i < length_; ++i) {
    if ((*this)[i] != from) continue;
    if (count++ == 0) MakeUnique();
    MutableChars()[i] = to;
  }
  return count;
}

template <int N>
void ZStringT<N>::InsertChar(int32_t position, char16_t c) {
  if (position < 0) position = 0;
  if (position > length_) position = length_;
  MakeUnique();
  Splice(position, 0, Source{1, 1, &c});
}

template <int N>
void ZStringT<N>::AssignWide(const char16_t* text) {
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  ZStringT copy = FromUtf16(text, n);
  MoveAssign(copy);
}

template <int N>
void ZStringT<N>::TrimLeft() {
  int32_t i = 0;
  while (i < length_ && IsBlank((*this)[i])) ++i;
  if (i > 0) Remove(0, i);
}

template <int N>
void ZStringT<N>::TrimRight() {
  int32_t i = length_;
  while (i > 0 && IsBlank((*this)[i - 1])) --i;
  if (i == length_) return;
  MakeUnique();
  SetLengthTerminated(i);
}

namespace {

struct NotBlank : ZCharPredicate {
  bool Accept(char16_t c) const override { return !IsBlank(c); }
};
struct Alnum : ZCharPredicate {
  bool Accept(char16_t c) const override { return IsAsciiAlnum(c); }
};

}  // namespace

template <int N>
void ZStringT<N>::RemoveBlanks() {
  KeepIf(NotBlank());
}

template <int N>
void ZStringT<N>::KeepAlphanumeric() {
  KeepIf(Alnum());
}

template <int N>
void ZStringT<N>::KeepIf(const ZCharPredicate& predicate) {
  if (length_ == 0) return;
  MakeUnique();
  char16_t* p = MutableChars();
  int32_t out = 0;
  for (int32_t i = 0; i < length_; ++i)
    if (predicate.Accept(p[i])) p[out++] = p[i];
  SetLengthTerminated(out);
}

template <int N>
int32_t ZStringT<N>::ReplaceAll(const ZString& find, const ZString& replacement, bool caseSensitive) {
  if (find.IsEmpty()) return 0;
  // Both texts may be this string: work from copies.
  ZString what = find, with = replacement;
  // The matches first, then the new text in one go: splicing each in place would move
  // the rest of the text once per match.
  std::vector<int32_t> matches;
  for (int32_t pos = 0;;) {
    int32_t at = caseSensitive ? Find(what, pos) : FindNoCase(what, pos);
    if (at < 0) break;
    matches.push_back(at);
    pos = at + what.Length();
  }
  if (matches.empty()) return 0;
  ZStringT out;
  out.Reserve(kv::core_internal::CheckedLength(int64_t{length_} + int64_t(matches.size()) *
                                                                    (int64_t{with.Length()} - what.Length())));
  int32_t pos = 0;
  for (int32_t at : matches) {
    out.Append(Mid(pos, at - pos));
    out.Append(with);
    pos = at + what.Length();
  }
  out.Append(Mid(pos, length_ - pos));
  MoveAssign(out);
  return static_cast<int32_t>(matches.size());
}

template <int N>
int32_t ZStringT<N>::ReplaceCharWithString(char16_t c, const ZString& replacement) {
  ZString one;
  one.AppendChars(c, 1);
  return ReplaceAll(one, replacement, false);
}

// --- searching -----------------------------------------------------------------

namespace {

template <bool kNoCase>
int32_t FindForward(const Source& hay, const Source& needle, int32_t start) {
  if (start < 0) start = 0;
  if (needle.length == 0 || start > hay.length) return -1;
  if (!kNoCase && hay.form != 0 && needle.form != 0) {
    // Wide texts: scan for the first unit, then compare the rest in one go.
    const char16_t* h = static_cast<const char16_t*>(hay.data);
    const char16_t* n = static_cast<const char16_t*>(needle.data);
    const char16_t first = n[0];
    const size_t rest = static_cast<size_t>(needle.length - 1) * 2;
    for (int32_t i = start, last = hay.length - needle.length; i <= last; ++i)
      if (h[i] == first && std::memcmp(h + i + 1, n + 1, rest) == 0) return i;
    return -1;
  }
  for (int32_t i = start; i + needle.length <= hay.length; ++i) {
    int32_t k = 0;
    for (; k < needle.length; ++k) {
      char16_t a = hay.At(i + k), b = needle.At(k);
      if (kNoCase) {
        a = LowerAscii(a);
        b = LowerAscii(b);
      }
      if (a != b) break;
    }
    if (k == needle.length) return i;
  }
  return -1;
}

}  // namespace

template <int N>
int32_t ZStringT<N>::Find(const ZString& text, int32_t start) const {
  return FindForward<false>(Src(), text.Src(), start);
}

template <int N>
int32_t ZStringT<N>::FindNoCase(ZString text, int32_t start) const {
  return FindForward<true>(Src(), text.Src(), start);
}

template <int N>
int32_t ZStringT<N>::FindLastNoCase(ZString text, int32_t position) const {
  if (text.IsEmpty()) return -1;
  int32_t last = length_ - text.Length();
  if (position > last) position = last;
  Source hay = Src(), needle = text.Src();
  for (int32_t i = position; i >= 0; --i) {
    int32_t k = 0;
    for (; k < needle.length; ++k)
      if (LowerAscii(hay.At(i + k)) != LowerAscii(needle.At(k))) break;
    if (k == needle.length) return i;
  }
  return -1;
}

template class ZStringT<60>;
template class ZStringT<24>;
template class ZStringT<4>;

int32_t kv::core_internal::LabelDataEnd(const ZString& text, int32_t position) {
  for (int32_t i = position + 1; i < text.Length(); ++i) {
    if (text[i] == kLabelDataEscape)
      ++i;
    else if (text[i] == kLabelDataEnd)
      return i;
  }
  return -1;
}

ZString WithoutLabelMarks(const ZString& text) {
  std::u16string out;
  out.reserve(size_t(text.Length()));
  ForEachLabelCode(text, [&](int32_t, char16_t c, bool) { out.push_back(c); });
  return int32_t(out.size()) == text.Length() ? text : ZString::FromUtf16(out);
}

ZString MarkLabelText(const ZString& text) {
  return MarkLabelData(WithoutLabelMarks(text));
}

ZString MarkLabelData(const ZString& data) {
  std::u16string out;
  out.reserve(size_t(data.Length()) + 2);
  out.push_back(kLabelDataStart);
  for (int32_t i = 0; i < data.Length(); ++i) {
    const char16_t c = char16_t(data[i]);
    if (c == kLabelDataStart || c == kLabelDataEnd || c == kLabelDataEscape) out.push_back(kLabelDataEscape);
    out.push_back(c);
  }
  out.push_back(kLabelDataEnd);
  return ZString::FromUtf16(out);
}

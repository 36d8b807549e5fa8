// ZString: the text type of every interface. UTF-16 code units, in one of three
// storage forms:
//   0  a pointer to a zero-terminated narrow literal, read as Latin-1, never copied
//      and never written (the literal must outlive the string);
//   1  up to kInline - 1 code units inside the object;
//   2  a heap buffer shared by copies through an atomic reference count.
// ZShortString (23 inline) and ZTinyString (3 inline) are the same template with
// less room; all three share heap buffers with one another.
//
// Pitfalls:
//  - `ZString s = "abc"` keeps a pointer to the literal. For text that does not
//    outlive the string (a std::string, a buffer), use FromUtf8 or FromLatin1.
//  - Positions and lengths count UTF-16 code units; searches return -1 when
//    nothing is found.
//  - One string object is not safe for concurrent use while any thread changes it;
//    copies of it are.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/accent_fold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class ZStringArray;

// Asked once per character by ZString::KeepIf.
class ZCharPredicate {
 public:
  virtual ~ZCharPredicate() = default;
  virtual bool Accept(char16_t c) const = 0;
};

namespace kv::core_internal {

// A heap buffer: capacity (bytes, header included), reference count, then the
// characters and their terminator. Strings point at the first character.
struct HeapHeader {
  int32_t capacity;
  std::atomic<int32_t> refCount;
};
static_assert(sizeof(HeapHeader) == 8);

inline HeapHeader* HeaderOf(char16_t* chars) {
  return reinterpret_cast<HeapHeader*>(chars) - 1;
}
// The longest text: its buffer of 2n + 10 bytes, rounded up to a power of two,
// still fits the signed 32-bit capacity (1 GiB).
constexpr int32_t kMaxLength = ((1 << 30) - 10) / 2;
// A length as the strings hold it; past kMaxLength (or negative) it throws
// std::bad_alloc, the core's out-of-memory error, before anything is allocated.
[[noreturn]] void ThrowTooLong();
inline int32_t CheckedLength(int64_t n) {
  if (n < 0 || n > kMaxLength) [[unlikely]]
    ThrowTooLong();
  return static_cast<int32_t>(n);
}
// Smallest power of two not below 2n + 10 bytes; std::bad_alloc past kMaxLength.
int32_t HeapSizeFor(int32_t n);
// A new buffer for n characters with refCount 1 (characters not initialised).
char16_t* AllocateHeap(int32_t n);
// Decrements the count; frees the buffer when it reaches 0.
void ReleaseHeap(char16_t* chars);
// Room, in characters, of a heap buffer.
inline int32_t HeapRoom(char16_t* chars) {
  return (HeaderOf(chars)->capacity - 10) / 2;
}

extern const char kEmptyLiteral[1];

// What an operation needs to read any string of the family: its length, form and
// the literal or character pointer.
struct Source {
  int32_t length;
  int32_t form;
  const void* data;
  char16_t At(int32_t i) const {
    return form == 0 ? static_cast<unsigned char>(static_cast<const char*>(data)[i])
                     : static_cast<const char16_t*>(data)[i];
  }
};

int32_t CompareRange(const Source& a, int32_t ia, const Source& b, int32_t ib, int32_t count, bool foldCase);

// Bytes widened to units, each byte one character, reading and writing only
// [0, n): the readers make most of their texts so, a few characters each.
inline void WidenLatin1(char16_t* out, const char* text, int32_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (n >= 8) {
    // Blocks of 8, the last one overlapping the one before it.
    auto put = [&](int32_t at) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
    };
    for (int32_t at = 0; at + 8 < n; at += 8) put(at);
    put(n - 8);
    return;
  }
  if (n >= 4) {
    auto put = [&](int32_t at) {
      int32_t w;
      std::memcpy(&w, text + at, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(_mm_cvtsi32_si128(w), zero));
    };
    put(0);
    put(n - 4);
    return;
  }
#endif
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
}

// A character as the key hash and the hash maps' key order see it: accents folded,
// then A-Z lowered.
inline char16_t FoldKeyChar(char16_t c) {
  c = FoldAccent(c);
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// The steps of the key hash, Jenkins one-at-a-time over the folded characters,
// for callers that hash a key while they scan it.
inline void KeyHashStep(uint32_t& h, char16_t c) {
  // ASCII needs only the A-Z test; the accent table is asked from U+00C0 on.
  h += c < 0x80 ? (static_cast<char16_t>(c - u'A') < 26 ? static_cast<char16_t>(c + 32) : c) : FoldKeyChar(c);
  h += h << 10;
  h ^= h >> 6;
}
inline uint32_t KeyHashFinish(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// Inline: the hash maps call it on every look-up.
inline uint32_t KeyHash(const Source& s) {
  uint32_t h = 0;
  // The form is asked once, not per character.
  if (s.form == 0) {
    const auto* p = static_cast<const unsigned char*>(s.data);
    for (int32_t i = 0; i < s.length; ++i) KeyHashStep(h, p[i]);
  } else {
    const auto* p = static_cast<const char16_t*>(s.data);
    for (int32_t i = 0; i < s.length; ++i) KeyHashStep(h, p[i]);
  }
  return KeyHashFinish(h);
}
// Whole texts with only A-Z folded to a-z: the data tree's attribute keys.
int32_t CompareAsciiNoCase(const Source& a, const Source& b);
// Defined with the comparisons (core/compare.cpp).
int32_t CompareNatural(const Source& a, const Source& b);
bool CompareVersions(const Source& a, const Source& b);

}  // namespace kv::core_internal

template <int kInline>
class ZStringT {
  static_assert(kInline >= 4, "the storage area holds at least a pointer");

 public:
  // The most characters held inline.
  static constexpr int32_t kInlineLimit = kInline - 1;

  ZStringT() : length_(0), form_(0) { literal_ = kv::core_internal::kEmptyLiteral; }
  // A narrow literal, kept by pointer (form 0).
  ZStringT(const char* literal) : length_(0), form_(0) {  // NOLINT: implicit by design
    literal_ = kv::core_internal::kEmptyLiteral;
    SetLiteral(literal);
  }
  ZStringT(const ZStringT& other) : length_(0), form_(0) { CopyFrom(other.Src()); }
  template <int M>
  ZStringT(const ZStringT<M>& other) : length_(0), form_(0) {  // NOLINT: converting by design
    CopyFrom(other.Src());
  }
  ZStringT(ZStringT&& other) noexcept : length_(0), form_(0) {
    literal_ = kv::core_internal::kEmptyLiteral;
    MoveAssign(other);
  }
  ~ZStringT() { ReleaseStorage(); }

  ZStringT& operator=(const ZStringT& other) { return Assign(other); }
  template <int M>
  ZStringT& operator=(const ZStringT<M>& other) {
    return Assign(other);
  }
  ZStringT& operator=(ZStringT&& other) noexcept { return MoveAssign(other); }
  ZStringT& operator=(const char* literal) {
    SetLiteral(literal);
    return *this;
  }

  // --- construction, assignment, release -------------------------------------
  void SetLiteral(const char* literal);
  template <int M>
  ZStringT& Assign(const ZStringT<M>& other) {
    return AssignSrc(other.Src());
  }
  // Inline, as are FromUtf16 and the release: the readers make and move small
  // texts by the million.
  ZStringT& MoveAssign(ZStringT& other) noexcept {
    if (&other == this) return *this;
    ReleaseStorage();
    length_ = other.length_;
    form_ = other.form_;
    // The whole storage area, whatever the form: a copy of fixed size is a few
    // register moves, where one sized by the length is a call.
    std::memcpy(static_cast<void*>(inline_), static_cast<const void*>(other.inline_), sizeof(inline_));
    other.form_ = 0;
    other.length_ = 0;
    other.literal_ = kv::core_internal::kEmptyLiteral;
    return *this;
  }
  static ZStringT FromLatin1(const char* text);
  // Always a copy, never a literal, even when empty.
  static ZStringT FromLatin1(const char* text, int32_t n) {
    ZStringT s;
    s.AssignLatin1(text, n);
    return s;
  }
  static ZStringT FromUtf16(const char16_t* text, int32_t n) {
    ZStringT s;
    if (n > 0) s.AssignUtf16(text, n);
    return s;
  }
  // As FromLatin1 and FromUtf16, written in place: the readers fill fields of
  // new nodes, where building a string aside and moving it costs more than the
  // text. The text must not lie inside this string.
  void AssignLatin1(const char* text, int32_t n) {
    ReleaseStorage();
    char16_t* out;
    if (n >= 0 && n <= kInlineLimit) {
      out = inline_;
      form_ = 1;
    } else if (n > 0) {
      // Sized once: the readers make long texts from runs they have already measured.
      out = kv::core_internal::AllocateHeap(n);
      heap_ = out;
      form_ = 2;
    } else {
      return;
    }
    kv::core_internal::WidenLatin1(out, text, n);
    out[n] = 0;
    length_ = n;
  }
  void AssignUtf16(const char16_t* text, int32_t n) {
    ReleaseStorage();
    if (n <= 0) return;
    char16_t* out;
    if (n <= kInlineLimit) {
      out = inline_;
      form_ = 1;
    } else {
      out = kv::core_internal::AllocateHeap(n);
      heap_ = out;
      form_ = 2;
    }
    std::memcpy(out, text, static_cast<size_t>(n) * 2);
    out[n] = 0;
    length_ = n;
  }
  static ZStringT FromUtf16(std::u16string_view text) {
    return FromUtf16(text.data(), static_cast<int32_t>(text.size()));
  }
  // Invalid UTF-8 sequences become U+FFFD.
  static ZStringT FromUtf8(std::string_view text);
  void Clear() { ReleaseStorage(); }
  // Empties the string and hands its heap buffer (null for the other forms) to
  // the caller, who releases it with core_internal::ReleaseHeap: a tree's
  // teardown releases buffers some steps after asking for them.
  char16_t* TakeHeap() noexcept {
    char16_t* heap = form_ == 2 ? heap_ : nullptr;
    form_ = 0;
    length_ = 0;
    literal_ = kv::core_internal::kEmptyLiteral;
    return heap;
  }

  // --- access ------------------------------------------------------------------
  int32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  int32_t Form() const { return form_; }
  bool IsNarrow() const { return form_ == 0; }
  // The literal of a form 0 string; null otherwise.
  const char* NarrowData() const { return form_ == 0 ? literal_ : nullptr; }
  // The heap buffer of a form 2 string, null for the others, left in place: for a
  // teardown that releases it and reuses the storage without running the
  // destructor (which would release it again), and so without writing here.
  char16_t* HeapBuffer() const noexcept { return form_ == 2 ? heap_ : nullptr; }
  // The characters of a form 1 or 2 string; null for form 0.
  const char16_t* WideData() const { return form_ == 0 ? nullptr : Chars(); }
  // Wide characters, widening a literal into private storage first.
  const char16_t* Data() {
    if (form_ == 0) MakeUnique();
    return Chars();
  }
  // Code unit i; the terminator (0) at Length().
  char16_t operator[](int32_t i) const {
    return form_ == 0 ? static_cast<char16_t>(static_cast<unsigned char>(literal_[i])) : Chars()[i];
  }
  // The reference count of a heap text; 0 for the other forms.
  int32_t RefCount() const {
    return form_ == 2 ? kv::core_internal::HeaderOf(heap_)->refCount.load(std::memory_order_relaxed) : 0;
  }
  // The capacity in bytes of a heap text; 0 for the other forms.
  int32_t HeapCapacity() const { return form_ == 2 ? kv::core_internal::HeaderOf(heap_)->capacity : 0; }

  std::string ToUtf8() const;
  std::u16string ToU16() const;

  // --- capacity ------------------------------------------------------------------
  void MakeUnique();
  void Reserve(int32_t n);

  // --- appending -----------------------------------------------------------------
  template <int M>
  ZStringT& Append(const ZStringT<M>& s) {
    return AppendSrc(s.Src());
  }
  ZStringT& Append(const char* literal) {
    return AppendLatin1(literal, static_cast<int32_t>(std::strlen(literal)));
  }
  ZStringT& AppendChars(char16_t c, int32_t count);
  ZStringT& AppendLatin1(const char* text, int32_t n);
  ZStringT& AppendUtf16(const char16_t* text, int32_t n);

  // --- extracting and editing ---------------------------------------------------
  ZStringT Mid(int32_t start, int32_t count) const;
  void Remove(int32_t position, int32_t count);
  template <int M>
  void Insert(int32_t position, const ZStringT<M>& s) {
    InsertSrc(position, s.Src());
  }
  // Replaces every `from` by `to`; returns the count replaced.
  int32_t ReplaceChar(char16_t from, char16_t to);
  // One character at the position, held to 0..Length().
  void InsertChar(int32_t position, char16_t c);
  // A copy of a zero-terminated UTF-16 text.
  void AssignWide(const char16_t* text);
  void TrimLeft();
  void TrimRight();
  void RemoveBlanks();
  void KeepAlphanumeric();
  void KeepIf(const ZCharPredicate& predicate);
  int32_t ReplaceAll(const ZStringT<60>& find, const ZStringT<60>& replacement, bool caseSensitive);
  int32_t ReplaceCharWithString(char16_t c, const ZStringT<60>& replacement);
  // Appends the pieces between separators to `out` (defined with the arrays).
  void Split(char16_t separator, ZStringArray& out, const ZStringT<60>& emptyPiece = ZStringT<60>()) const;
  // The same at a separator text, found ignoring case; a trailing separator adds no
  // empty piece, and an empty separator appends the whole text once.
  void SplitByString(const ZStringT<60>& separator, ZStringArray& out) const;

  // --- searching -----------------------------------------------------------------
  int32_t Find(const ZStringT<60>& text, int32_t start = 0) const;
  int32_t FindNoCase(ZStringT<60> text, int32_t start = 0) const;
  int32_t FindLastNoCase(ZStringT<60> text, int32_t position = 0x7fffffff) const;

  // --- comparing ranges ------------------------------------------------------------
  // Accent-folded, ASCII case ignored; a - b at the first difference.
  template <int M>
  int32_t CompareRangeNoCase(int32_t index, const ZStringT<M>& other, int32_t otherIndex,
                             int32_t count = 0x7fffffff) const {
    return kv::core_internal::CompareRange(Src(), index, other.Src(), otherIndex, count, true);
  }
  template <int M>
  int32_t CompareRangeNoAccent(int32_t index, const ZStringT<M>& other, int32_t otherIndex,
                               int32_t count = 0x7fffffff) const {
    return kv::core_internal::CompareRange(Src(), index, other.Src(), otherIndex, count, false);
  }
  kv::core_internal::Source Src() const {
    return {length_, form_, form_ == 0 ? static_cast<const void*>(literal_) : Chars()};
  }
  // Natural order: digit runs compare as numbers.
  template <int M>
  int32_t CompareNatural(const ZStringT<M>& other) const {
    return kv::core_internal::CompareNatural(Src(), other.Src());
  }
  // True when this dotted version is newer than the other (a missing part counts as 0).
  template <int M>
  bool CompareVersions(const ZStringT<M>& other) const {
    return kv::core_internal::CompareVersions(Src(), other.Src());
  }
  template <int M>
  bool EqualsNoCase(const ZStringT<M>& other) const {
    return length_ == other.Length() && CompareRangeNoCase(0, other, 0) == 0;
  }

  // Exact equality, code unit for code unit, whatever the storage forms.
  template <int M>
  bool operator==(const ZStringT<M>& other) const {
    if (length_ != other.Length()) return false;
    for (int32_t i = 0; i < length_; ++i)
      if ((*this)[i] != other[i]) return false;
    return true;
  }
  bool operator==(const char* literal) const { return *this == ZStringT<4>(literal); }

 private:
  template <int M>
  friend class ZStringT;

  const char16_t* Chars() const { return form_ == 2 ? heap_ : inline_; }
  char16_t* MutableChars() { return form_ == 2 ? heap_ : inline_; }
  void ReleaseStorage() {
    if (form_ == 2) kv::core_internal::ReleaseHeap(heap_);
    form_ = 0;
    length_ = 0;
    literal_ = kv::core_internal::kEmptyLiteral;
  }
  // Makes the text private and wide with room for n characters (n >= length_).
  void MakeRoom(int32_t n);
  void SetLengthTerminated(int32_t n) {
    length_ = n;
    MutableChars()[n] = 0;
  }
  void CopyFrom(const kv::core_internal::Source& src);
  ZStringT& AssignSrc(const kv::core_internal::Source& src);
  ZStringT& AppendSrc(const kv::core_internal::Source& src);
  void InsertSrc(int32_t position, const kv::core_internal::Source& src);
  // Replaces the characters [at, at + removed) by src; the text must be private.
  void Splice(int32_t at, int32_t removed, const kv::core_internal::Source& src);

  int32_t length_;
  int32_t form_;
  union {
    const char* literal_;
    char16_t* heap_;
    char16_t inline_[kInline];
  };
};

using ZString = ZStringT<60>;
using ZShortString = ZStringT<24>;
using ZTinyString = ZStringT<4>;

static_assert(sizeof(ZString) == 128);
static_assert(sizeof(ZShortString) == 56);
static_assert(sizeof(ZTinyString) == 16);

template <int N, int M>
bool operator!=(const ZStringT<N>& a, const ZStringT<M>& b) {
  return !(a == b);
}

// The key hash: Jenkins one-at-a-time over the code units, each folded as the
// case- and accent-insensitive compare folds it, so keys that compare equal hash
// alike. Plain ASCII folds only A-Z, which keeps stored hashes of ASCII keys.
template <int N>
uint32_t ZKeyHash(const ZStringT<N>& s) {
  return kv::core_internal::KeyHash(s.Src());
}

// A ZShortString with its key hash, computed once per assignment. Compared by
// hash first, then by the text with ASCII case ignored.
class ZHashedKey {
 public:
  ZHashedKey() = default;
  template <int M>
  explicit ZHashedKey(const ZStringT<M>& s) {
    Assign(s);
  }
  explicit ZHashedKey(const char* literal) { *this = FromLiteral(literal); }

  template <int M>
  uint32_t Assign(const ZStringT<M>& s) {
    text = s;
    hash = ZKeyHash(text);
    return hash;
  }
  static ZHashedKey FromLiteral(const char* literal) {
    ZHashedKey k;
    k.text.SetLiteral(literal);
    k.hash = ZKeyHash(k.text);
    return k;
  }
  // Hash difference when the hashes differ, else the texts compared with only ASCII
  // case ignored: keys that differ in an accent are different keys that share a hash.
  int32_t Compare(const ZHashedKey& other) const {
    if (hash != other.hash) return static_cast<int32_t>(hash - other.hash);
    return kv::core_internal::CompareAsciiNoCase(text.Src(), other.text.Src());
  }
  bool operator==(const ZHashedKey& other) const { return Compare(other) == 0; }

  uint32_t hash = 0;
  ZShortString text;
};

// Data inserted into the words of a label (a path, a name, a message from the system)
// is marked so that a label in capitals draws it as given and only its own words take
// the style's case: kLabelDataStart, the data, kLabelDataEnd. Control codes, so a text
// layout neither draws nor measures them; ZFont::LabelCase takes them out for drawing,
// and whatever leaves the program as text (a console line, a log) goes through
// WithoutLabelMarks.
//
//   ZString text = ZString("VST2: ").Append(MarkLabelData(folder)).Append(" FAILED");
constexpr char16_t kLabelDataStart = 0x02, kLabelDataEnd = 0x03;
// The data between the marks, its own mark codes escaped (core/label_marks.h).
ZString MarkLabelData(const ZString& data);
ZString WithoutLabelMarks(const ZString& text);

extern template class ZStringT<60>;
extern template class ZStringT<24>;
extern template class ZStringT<4>;

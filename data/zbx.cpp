#include "data/zbx.h"

#include <bit>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/accent_fold.h"
#include "core/exception.h"
#include "data/tree_budget_p.h"
#include "data/zbx_p.h"
#include "io/memory_stream.h"
#include "io/stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "ZBX numbers are copied as little-endian");

std::atomic<bool> g_disableZbx{false};

// Stored bytes keep their compression: the mark travels with them.
void ZVariant::SetStoredBuffer(const void* data, int64_t size, Mark mark) {
  SetBuffer(data, size, false);
  if (kind_ == kBuffer) scalar_.mark = mark;
}

namespace {

[[noreturn]] void RangeError() {
  ZException::Throw("Data range not available.");
}

// A payload of its own length: copied into the buffer when it fits, else handed to
// the stream in one write after the pending bytes.
void PutVariable(ZBufferedWriter& w, const void* bytes, int64_t n) {
  if (n <= 0) return;
  if (w.position + n < w.capacity) {
    std::memcpy(w.buffer + w.position, bytes, static_cast<size_t>(n));
    w.position += static_cast<int32_t>(n);
  } else {
    w.FlushPending();
    w.stream->Write(bytes, n);
  }
}

// Where n bytes go straight into the buffer, by PutVariable's rule (so the stream
// sees the same writes); null when they must take PutVariable's other way.
uint8_t* RoomFor(ZBufferedWriter& w, int64_t n) {
  if (n <= 0 || w.position + n >= w.capacity) return nullptr;
  uint8_t* at = w.buffer + w.position;
  w.position += static_cast<int32_t>(n);
  return at;
}

class AboveBlank : public ZCharPredicate {
 public:
  bool Accept(char16_t c) const override { return c > 32; }
};

void PutByte(ZBufferedWriter& w, uint8_t b) {
  w.Put(&b, 1);
}

template <typename T>
void PutFixed(ZBufferedWriter& w, T v) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  w.Put(bytes, static_cast<int32_t>(sizeof(T)));
}

// Names are mostly ASCII, which is its own UTF-8: written in place, with no text made aside.
template <typename Unit>
bool PutAsciiName(ZBufferedWriter& w, const Unit* units, int32_t n) {
  if (w.position + n + 1 >= w.capacity) return false;
  uint8_t* out = w.buffer + w.position;
  for (int32_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint32_t>(units[i]);
    if (c >= 0x80) return false;
    out[i] = static_cast<uint8_t>(c);
  }
  out[n] = 0;
  w.position += n + 1;
  return true;
}

void PutName(ZBufferedWriter& w, const ZString& name) {
  const kv::core_internal::Source src = name.Src();
  if (src.form == 0 ? PutAsciiName(w, static_cast<const unsigned char*>(src.data), src.length)
                    : PutAsciiName(w, static_cast<const char16_t*>(src.data), src.length))
    return;
  std::string utf8 = name.ToUtf8();
  utf8.push_back('\0');
  PutVariable(w, utf8.data(), static_cast<int64_t>(utf8.size()));
}

// 's' ends at the first NUL, so a text holding one travels counted as 'u'.
bool NeedsLongString(const kv::core_internal::Source& text) {
  for (int32_t i = 0; i < text.length; ++i) {
    char16_t c = text.At(i);
    if (c > 0xFF || c == 0) return true;
  }
  return false;
}

void PutNarrow(ZBufferedWriter& writer, const kv::core_internal::Source& src, bool withTerminator);

void PutItemHead(const ZDataItem& item, ZBufferedWriter& w) {
  PutByte(w, 'X');
  PutName(w, item.Name());
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next) {
    PutByte(w, 'A');
    PutNarrow(w, n->key.text.Src(), true);
    WriteZbxValue(n->value, w);
  }
  if (!item.Value().IsEmpty()) {
    PutByte(w, 'V');
    WriteZbxValue(item.Value(), w);
  }
}

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

ZString Latin1(const uint8_t* p, int64_t n) {
  if (n > INT32_MAX) RangeError();
  return ZString::FromLatin1(reinterpret_cast<const char*>(p), static_cast<int32_t>(n));
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool IsUtf8(const uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n;) {
    uint8_t b = p[i];
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || more > n - i - 1) return false;
    uint32_t cp = more == 0 ? b : b & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += 1 + more;
  }
  return true;
}

// Element names are written as UTF-8, so they are read as UTF-8, or else one byte
// a character: a name outside ASCII then survives any number of round trips.
bool IsAscii(const uint8_t* p, int64_t n) {
  uint8_t any = 0;
  for (int64_t i = 0; i < n; ++i) any |= p[i];
  return any < 0x80;
}

ZString ElementName(const uint8_t* p, int64_t n) {
  if (IsAscii(p, n)) return Latin1(p, n);  // ASCII reads alike both ways
  if (n <= INT32_MAX && IsUtf8(p, n))
    return ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
  return Latin1(p, n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Range

namespace {

// Inline: the parser asks it for every value.
inline void CheckRange(const ZDataRange& range, int64_t offset, int64_t length) {
  if (offset < 0 || length < 0 || offset > range.size || length > range.size - offset) [[unlikely]]
    RangeError();
}

}  // namespace

void ZDataRange::Check(int64_t offset, int64_t length) const {
  CheckRange(*this, offset, length);
}

namespace {

// Names, keys and texts are mostly a few bytes long: a call of memchr would cost
// more than the search.
inline int64_t NulDistance(const ZDataRange& range, int64_t offset) {
  if (offset < 0 || offset >= range.size) ZException::Throw("Invalid buffer GetStringLength call.");
  const uint8_t* p = range.data + offset;
  const int64_t rest = range.size - offset;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= rest; i += 16) {
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < rest; ++i)
    if (p[i] == 0) return i;
  ZException::Throw("Not a terminated string for GetStringLength.");
}

}  // namespace

int64_t ZDataRange::GetStringLength(int64_t offset) const {
  return NulDistance(*this, offset);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// The texts are read where they lie: a key or value made into a ZString first
// would be copied for every attribute.
void PutNarrow(ZBufferedWriter& writer, const kv::core_internal::Source& src, bool withTerminator) {
  const int32_t n = src.length;
  // One byte a character: the count is known, so the bytes go straight into the buffer.
  if (uint8_t* out = RoomFor(writer, int64_t{n} + (withTerminator ? 1 : 0))) {
    if (src.form == 0) {
      std::memcpy(out, src.data, static_cast<size_t>(n));
    } else {
      const auto* units = static_cast<const char16_t*>(src.data);
      for (int32_t i = 0; i < n; ++i) {
        char16_t c = units[i];
        if (c >= 256) c = FoldAccent(c);
        out[i] = static_cast<uint8_t>(c & 0xFF);
      }
    }
    if (withTerminator) out[n] = 0;
    return;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = src.At(i);
    if (c >= 256) c = FoldAccent(c);
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  if (withTerminator) bytes.push_back('\0');
  PutVariable(writer, bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace

void WriteZbxNarrowString(const ZString& text, ZBufferedWriter& writer, bool withTerminator) {
  PutNarrow(writer, text.Src(), withTerminator);
}

void WriteZbxLongString(const ZString& text, ZBufferedWriter& writer) {
  std::string utf8 = text.ToUtf8();
  PutFixed<int32_t>(writer, static_cast<int32_t>(utf8.size()));
  PutVariable(writer, utf8.data(), static_cast<int64_t>(utf8.size()));
}

void WriteZbxValue(const ZVariant& value, ZBufferedWriter& w) {
  switch (value.GetKind()) {
    case ZVariant::kInt64:
    case ZVariant::kInt32:
    case ZVariant::kInt16:
    case ZVariant::kInt8: {
      int64_t v = value.AsInt64();
      if (value.GetKind() == ZVariant::kInt32) v = value.AsInt();
      if (v >= -128 && v <= 127) {
        PutByte(w, '1');
        PutFixed<int8_t>(w, static_cast<int8_t>(v));
      } else if (v >= -32768 && v <= 32767) {
        PutByte(w, '2');
        PutFixed<int16_t>(w, static_cast<int16_t>(v));
      } else if (v >= INT32_MIN && v <= INT32_MAX) {
        PutByte(w, '4');
        PutFixed<int32_t>(w, static_cast<int32_t>(v));
      } else {
        PutByte(w, '8');
        PutFixed<int64_t>(w, v);
      }
      return;
    }
    case ZVariant::kFloat:
      PutByte(w, 'f');
      PutFixed<float>(w, value.AsFloat());
      return;
    case ZVariant::kDouble:
      PutByte(w, 'd');
      PutFixed<double>(w, value.AsDouble());
      return;
    case ZVariant::kText:
      if (NeedsLongString(value.Text().Src())) {
        PutByte(w, 'u');
        WriteZbxLongString(value.Text(), w);
      } else {
        PutByte(w, 's');
        PutNarrow(w, value.Text().Src(), true);
      }
      return;
    case ZVariant::kBuffer: {
      const ZMemoryBlock* b = value.Block();
      int64_t size = b != nullptr ? b->size : 0;
      int mark = value.GetMark();
      const char* letters = size > INT32_MAX ? "BZX" : "bzx";
      PutByte(w, static_cast<uint8_t>(letters[mark == 0 ? 0 : mark == 1 ? 1 : 2]));
      if (size > INT32_MAX)
        PutFixed<int64_t>(w, size);
      else
        PutFixed<int32_t>(w, static_cast<int32_t>(size));
      if (size > 0) PutVariable(w, b->data, size);
      return;
    }
  }
}

void WriteZbxItem(const ZDataItem& item, ZBufferedWriter& writer, int32_t depth) {
  // Iterative, so that a deep tree cannot overflow the stack.
  std::vector<const ZDataItem*> open;
  PutItemHead(item, writer);
  const ZDataItem* next = item.FirstSubItem();
  open.push_back(&item);
  while (!open.empty()) {
    if (next != nullptr) {
      // What no reader would take is not written.
      if (open.size() >= static_cast<size_t>(kMaxTreeDepth)) ZException::Throw("Elements are nested too deeply.");
      PutItemHead(*next, writer);
      open.push_back(next);
      next = next->FirstSubItem();
      continue;
    }
    const ZDataItem* done = open.back();
    open.pop_back();
    PutByte(writer, open.empty() && depth <= 0 ? '~' : '/');
    if (!open.empty()) next = done->Next();
  }
}

void WriteZbx(const ZDataItem& item, ZStream& stream, bool compress) {
  if (g_disableZbx.load(std::memory_order_relaxed)) {
    item.WriteXml(stream, compress, false);
    return;
  }
  if (compress) {
    kv::data_internal::Deflater z(stream);
    WriteZbx(item, z, false);
    z.Finish();
    return;
  }
  ZBufferedWriter writer(stream, 1024);
  PutFixed<uint32_t>(writer, kZbxMagic);
  WriteZbxItem(item, writer, 0);
  writer.FlushPending();
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Inline in the parser's loop; ReadZbxValue is the same for other callers.
inline int64_t ReadValue(ZVariant& value, const ZDataRange& range, int64_t offset) {
  CheckRange(range, offset, 1);
  const uint8_t* d = range.data;
  uint8_t letter = d[offset];
  auto fixed = [&](int64_t width) {
    CheckRange(range, offset + 1, width);
    return d + offset + 1;
  };
  switch (letter) {
    case '1':
      value.SetInt8(Load<int8_t>(fixed(1)));
      return offset + 2;
    case '2':
      value.SetInt16(Load<int16_t>(fixed(2)));
      return offset + 3;
    case '4':
      value.SetInt32(Load<int32_t>(fixed(4)));
      return offset + 5;
    case '8':
      value.SetInt64(Load<int64_t>(fixed(8)));
      return offset + 9;
    case 'f':
      value.SetFloat(Load<float>(fixed(4)));
      return offset + 5;
    case 'd':
      value.SetDouble(Load<double>(fixed(8)));
      return offset + 9;
    case 's': {
      int64_t n = NulDistance(range, offset + 1);
      if (n > INT32_MAX) RangeError();
      value.SetTextLatin1(reinterpret_cast<const char*>(d + offset + 1), static_cast<int32_t>(n));
      return offset + 1 + n + 1;
    }
    case 'u': {
      int64_t n = Load<int32_t>(fixed(4));
      CheckRange(range, offset + 5, n);
      value.SetText(ZString::FromUtf8(
          std::string_view(reinterpret_cast<const char*>(d + offset + 5), static_cast<size_t>(n))));
      return offset + 5 + n;
    }
    case 'b':
    case 'z':
    case 'x': {
      int64_t n = Load<int32_t>(fixed(4));
      CheckRange(range, offset + 5, n);
      ZVariant::Mark mark = letter == 'b'   ? ZVariant::kRaw
                            : letter == 'z' ? ZVariant::kZlib
                                            : ZVariant::kZstd;
      value.SetStoredBuffer(d + offset + 5, n, mark);
      return offset + 5 + n;
    }
    case 'B':
    case 'Z':
    case 'X': {
      int64_t n = Load<int64_t>(fixed(8));
      CheckRange(range, offset + 9, n);
      ZVariant::Mark mark = letter == 'B'   ? ZVariant::kRaw
                            : letter == 'Z' ? ZVariant::kZlib
                                            : ZVariant::kZstd;
      value.SetStoredBuffer(d + offset + 9, n, mark);
      return offset + 9 + n;
    }
    default:
      ZException::Throw("Unknown variant type.");
  }
}

}  // namespace

int64_t ReadZbxValue(ZVariant& value, const ZDataRange& range, int64_t offset) {
  return ReadValue(value, range, offset);
}

namespace {

// A document repeats a handful of keys: their hashes are remembered by their bytes,
// as the hash's one-character-at-a-time chain costs more than a compare.
class KeyHashCache {
 public:
  // Keys with a space are never kept (they lose their blanks first), so a key found
  // here needs no search for one.
  // rest: the bytes readable from the key on, terminator and what follows included.
  bool Find(const char* bytes, int64_t n, int64_t rest, uint32_t& hash) const {
    if (n > kLongest || n == 0) return false;
    const Entry& e = entries_[Slot(bytes, n)];
    if (e.length != n) return false;
#if defined(__SSE2__)
    // Two compares of 16 bytes instead of a branch per byte, where the input
    // holds them; only the key's own bytes count.
    if (rest >= 32) {
      const auto* a = reinterpret_cast<const __m128i*>(bytes);
      const auto* b = reinterpret_cast<const __m128i*>(e.bytes);
      const auto low =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(a), _mm_loadu_si128(b))));
      const auto high = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1))));
      const uint32_t same = low | high << 16;
      const uint32_t want = (1u << n) - 1;
      if ((same & want) != want) return false;
      hash = e.hash;
      return true;
    }
#endif
    (void)rest;
    int64_t i = 0;
    while (i < n && e.bytes[i] == bytes[i]) ++i;
    if (i != n) return false;
    hash = e.hash;
    return true;
  }
  uint32_t Hash(const char* bytes, int64_t n, const ZShortString& text) {
    if (n > kLongest || n == 0) return ZKeyHash(text);
    Entry& e = entries_[Slot(bytes, n)];
    e.length = static_cast<int32_t>(n);
    std::memcpy(e.bytes, bytes, static_cast<size_t>(n));
    e.hash = ZKeyHash(text);
    return e.hash;
  }

 private:
  static uint32_t Slot(const char* bytes, int64_t n) {
    return (static_cast<uint32_t>(n) * 31u + static_cast<uint8_t>(bytes[0]) * 7u +
            static_cast<uint8_t>(bytes[n - 1])) %
           kEntries;
  }
  static constexpr int kLongest = 24;
  static constexpr uint32_t kEntries = 32;
  struct Entry {
    int32_t length = -1;
    uint32_t hash = 0;
    // Room for two 16-byte loads.
    char bytes[32] = {};
  };
  Entry entries_[kEntries];
};

}  // namespace

void ParseZbx(ZDataItem& root, const ZDataRange& range, int64_t offset) {
  // A few bytes of ZBX make an item of some hundred.
  kv::data_internal::TreeMemoryBudget budget;
  KeyHashCache keys;
  ZDataItem* current = nullptr;
  int32_t depth = 0;
  const uint8_t* d = range.data;
  for (;;) {
    if (offset < 0 || offset >= range.size) RangeError();
    uint8_t command = d[offset++];
    if ((command == 'A' || command == 'V' || command == '/') && current == nullptr)
      ZException::Throw("ZBX data before the first element.");
    switch (command) {
      case 'V':
        offset = ReadValue(current->Value(), range, offset);
        break;
      case 'A': {
        int64_t n = NulDistance(range, offset);
        if (n > INT32_MAX) RangeError();
        const char* bytes = reinterpret_cast<const char*>(d + offset);
        const int64_t readable = range.size - offset;
        offset += n + 1;
        // Key and value are made in the node itself; a failing value takes the
        // node back, so the list holds only whole attributes.
        ZAttributeNode* node = ZAttributePool::Allocate();
        try {
          node->key.text.AssignLatin1(bytes, static_cast<int32_t>(n));
          // Only a key with a space loses its blanks.
          if (!keys.Find(bytes, n, readable, node->key.hash)) {
            if (std::memchr(bytes, ' ', static_cast<size_t>(n)) != nullptr) {
              node->key.text.KeepIf(AboveBlank());
              node->key.hash = ZKeyHash(node->key.text);
            } else {
              node->key.hash = keys.Hash(bytes, n, node->key.text);
            }
          }
          offset = ReadValue(node->value, range, offset);
        } catch (...) {
          ZAttributePool::Free(node);
          throw;
        }
        current->Attributes().Append(node);
        break;
      }
      case 'X': {
        int64_t n = NulDistance(range, offset);
        const uint8_t* bytes = d + offset;
        offset += n + 1;
        // Checked here, so that no walk of a tree that was read can go deeper.
        if (++depth > kMaxTreeDepth) ZException::Throw("Elements are nested too deeply.");
        if (current == nullptr) {
          root.SetName(ElementName(bytes, n));
          current = &root;
        } else if (n <= INT32_MAX && IsAscii(bytes, n)) {
          current = current->AddSubItemLatin1(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(n));
        } else {
          current = current->AddSubItem(ElementName(bytes, n));
        }
        break;
      }
      case '/':
        // The root may itself hang in a larger tree: its parent is not ours to enter.
        if (current == &root || current->Parent() == nullptr) ZException::Throw("Incorrect ZBX ending.");
        current = current->Parent();
        --depth;
        break;
      case '~':
        if (current == &root) return;
        ZException::Throw("Unexpected ZBX end.");
      default:
        ZException::Throw("Incorrect ZBX command identifier.");
    }
  }
}

void ReadZbx(ZDataItem& item, ZStream& stream) {
  kv::data_internal::ReadZbxNoting(item, stream, nullptr);
}

void kv::data_internal::ReadZbxNoting(ZDataItem& item, ZStream& stream, bool* magicSeen) {
  item.Clear();
  uint8_t magic[4];
  if (stream.Read(magic, 4) != 4 || Load<uint32_t>(magic) != kZbxMagic) ZException::Throw("Not an ZBX file.");
  if (magicSeen != nullptr) *magicSeen = true;
  // Bytes already in memory are parsed where they lie; the stream is left at its
  // end, where reading them all would leave it.
  if (typeid(stream) == typeid(ZMemoryStream)) {
    auto& memory = static_cast<ZMemoryStream&>(stream);
    const int64_t at = memory.GetPosition(), size = memory.GetSize();
    if (memory.Data() != nullptr && at >= 0 && at <= size) {
      memory.Seek(size, ZStream::kFromStart);
      ParseZbx(item, ZDataRange{memory.Data() + at, size - at}, 0);
      return;
    }
  }
  constexpr int64_t kStep = 65536;
  std::vector<uint8_t> bytes;
  for (;;) {
    size_t at = bytes.size();
    bytes.resize(at + kStep);
    int64_t n = stream.Read(bytes.data() + at, kStep);
    bytes.resize(at + static_cast<size_t>(n > 0 ? n : 0));
    if (n < kStep) break;
  }
  ParseZbx(item, ZDataRange{bytes.data(), static_cast<int64_t>(bytes.size())}, 0);
}

void LoadZbx(ZDataItem& item, ZStream& stream, int64_t inflateLimit) {
  int64_t position = kv::data_internal::PositionOrZero(stream);
  bool exceeded = false;
  try {
    kv::data_internal::Inflater inflater(stream, inflateLimit);
    try {
      ReadZbx(item, inflater);
      return;
    } catch (const ZException& e) {
      exceeded = inflater.LimitExceeded() || e.message == ZString(kv::data_internal::kTreeTooLarge);
      throw;
    }
  } catch (const ZException&) {
    // Inflating past a limit is refused, not taken for a plain document.
    if (exceeded) throw;
  }
  stream.Seek(position, ZStream::kFromStart);
  ReadZbx(item, stream);
}

void ZDataItem::WriteZbx(ZStream& stream, bool compress) const {
  ::WriteZbx(*this, stream, compress);
}

void ZDataItem::ReadZbx(ZStream& stream) {
  ::ReadZbx(*this, stream);
}

void ZDataItem::LoadZbx(ZStream& stream) {
  ::LoadZbx(*this, stream);
}

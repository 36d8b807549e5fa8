/*
 * Implements a value that holds an integer, a floating-point number, a text or a block of bytes,
 * with conversions, comparison and a text form for bytes. kind_ tells which of scalar_, text_ and
 * block_ counts, and for a buffer scalar_ also carries the mark that says how its bytes are
 * packed. SetBuffer stores bytes raw or as a zstd frame, and ReadBufferTo unpacks them by that
 * mark. A text can stand for bytes as well: ReadBufferTo decodes it and, when asked, tries zstd
 * and deflate before it takes the bytes as they are.
 */
#include "data/variant.h"

#include <zstd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/exception.h"
#include "core/number_text.h"
#include "io/base64.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"
#include "text/scanner.h"

namespace {

ZMemoryBlock* NewBlock() {
  return ZMemoryBlock::Allocate();
}

// ZMemoryBlock manages its own storage through Allocate and Release, so the destructor is called
// by hand in between. Null is accepted.
void FreeBlock(ZMemoryBlock* b) {
  if (b == nullptr) return;
  b->~ZMemoryBlock();  // frees the bytes unless they are attached
  ZMemoryBlock::Release(b);
}

// Deep copy that the caller owns. An empty source gives a block without bytes, and if malloc fails
// the new block is released before the exception leaves.
ZMemoryBlock* CopyBlock(const ZMemoryBlock* src) {
  ZMemoryBlock* b = NewBlock();
  if (src->size > 0) {
    b->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(src->size)));
    if (b->data == nullptr) {
      FreeBlock(b);
      throw std::bad_alloc();
    }
    std::memcpy(b->data, src->data, static_cast<size_t>(src->size));
    b->size = src->size;
  }
  return b;
}

// Digit scan of the integer conversions: optional '-', then digits, wrapping in
// the width of T.
template <typename U>
U DigitScan(const ZShortString& s) {
  // The scan stops at the first other character: "-12ab" gives -12, while "", "abc" and "+5" give
  // 0. With an unsigned U, overflow wraps and is well defined.
  int32_t i = 0;
  bool negative = false;
  if (s.Length() > 0 && s[0] == u'-') {
    negative = true;
    i = 1;
  }
  U v = 0;
  for (; i < s.Length(); ++i) {
    char16_t c = s[i];
    if (c < u'0' || c > u'9') break;
    v = static_cast<U>(v * 10u + static_cast<U>(c - u'0'));
  }
  return negative ? static_cast<U>(U(0) - v) : v;
}

// Nearest 32-bit integer, ties to even; NaN and values outside the range give 0.
int32_t RoundToInt32(double d) {
  double r = std::nearbyint(d);
  // The range test is negated so that NaN, for which both comparisons are false, also ends here.
  // By default 2.5 rounds to 2 and 3.5 to 4.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

// Differences within 1e-10 count as equal: 1e-11 gives 0 and 0.5 gives 1. NaN gives 0 as well,
// since both comparisons are false.
int32_t Sign(double diff) {
  return diff < -1e-10 ? -1 : (diff > 1e-10 ? 1 : 0);
}

// Compares instead of subtracting, because a 64-bit difference could overflow or not fit the
// result.
template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

ZString FromAscii(const char* p, size_t n) {
  return ZString::FromLatin1(p, static_cast<int32_t>(n));
}

}  // namespace

namespace {

constexpr size_t kStep = 65536;

// Reads a decompressing stream in 64 KiB steps, handing each step to `emit`, until
// maxCount bytes are out or a step comes back short.
template <typename Emit>
int64_t DecompressSteps(ZStream& z, int64_t maxCount, Emit&& emit) {
  std::vector<uint8_t> out(kStep);
  int64_t total = 0;
  while (total < maxCount) {
    // With maxCount 100000 the reads ask for 65536 and then 34464 bytes; the second is less than a
    // full step and ends the loop. A negative result ends it too, without being added to the
    // total.
    int64_t want = maxCount - total < int64_t(kStep) ? maxCount - total : int64_t(kStep);
    int64_t got = z.Read(out.data(), want);
    if (got > 0) emit(out.data(), static_cast<size_t>(got));
    total += got > 0 ? got : 0;
    if (got < int64_t(kStep)) break;
  }
  return total;
}

template <typename Emit>
int64_t Inflate(const uint8_t* src, size_t n, int64_t maxCount, Emit&& emit) {
  ZMemoryStream source;
  source.Attach(src, static_cast<int64_t>(n));
  ZDeflateStream z;
  z.Attach(&source, false, 0);
  return DecompressSteps(z, maxCount, emit);
}

// Frames that say their size, up to this, are decoded in one go.
constexpr unsigned long long kOneShotMost = 1 << 20;

template <typename Emit>
int64_t ZstdDecompress(const uint8_t* src, size_t n, int64_t maxCount, Emit&& emit) {
  // Most values are small frames of a known size: one call of a context the thread keeps
  // makes the same bytes as the stream, without a stream's set-up each time. Anything
  // else, a failure too, takes the stream, which tells what is wrong.
  const unsigned long long size = ZSTD_getFrameContentSize(src, n);
  // The one-shot call needs room for the whole frame, so it is used only when all of it fits in
  // maxCount: a 5000-byte frame read with maxCount 100 goes to the stream, which can stop early.
  // The upper limit also bounds the allocation below, whose size comes from the frame's header.
  if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR && size > 0 && size <= kOneShotMost &&
      static_cast<long long>(size) <= maxCount) {
    const size_t frame = ZSTD_findFrameCompressedSize(src, n);  // the stream reads the first frame alone
    struct FreeContext {
      void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
    };
    // Made on the thread's first use and freed when the thread ends. If creation fails, the stream
    // does the work.
    thread_local std::unique_ptr<ZSTD_DCtx, FreeContext> context(ZSTD_createDCtx());
    if (!ZSTD_isError(frame) && context) {
      std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
      const size_t got = ZSTD_decompressDCtx(context.get(), out.get(), size, src, frame);
      // Nothing is emitted until the whole frame has decoded to its stated size, so falling
      // through to the stream can't deliver bytes twice.
      if (!ZSTD_isError(got) && got == size) {
        emit(out.get(), static_cast<size_t>(got));
        return static_cast<int64_t>(got);
      }
    }
  }
  ZMemoryStream source;
  source.Attach(src, static_cast<int64_t>(n));
  ZZstdStream z(&source, false, 0);
  return DecompressSteps(z, maxCount, emit);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

ZVariant::ZVariant(const ZVariant& other) : kind_(other.kind_), scalar_(other.scalar_) {
  // Only the member that the kind uses is copied. scalar_ is taken for each kind, because a
  // buffer's mark lives there and a copied block can't be read properly without it.
  if (kind_ == kText) text_ = other.text_;
  if (kind_ == kBuffer && other.block_ != nullptr) block_ = CopyBlock(other.block_);
}

ZVariant::ZVariant(ZVariant&& other) noexcept : kind_(other.kind_), scalar_(other.scalar_) {
  text_.MoveAssign(other.text_);
  block_ = other.block_;
  // Ownership has moved: if the source kept the pointer, two values would own one block. The
  // source is left as a text.
  other.block_ = nullptr;
  other.kind_ = kText;
  other.scalar_.i64 = 0;
}

ZVariant& ZVariant::operator=(ZVariant&& other) noexcept {
  if (this != &other) {
    Clear();
    kind_ = other.kind_;
    scalar_ = other.scalar_;
    text_.MoveAssign(other.text_);
    block_ = other.block_;
    other.block_ = nullptr;
    other.kind_ = kText;
    other.scalar_.i64 = 0;
  }
  return *this;
}

void ZVariant::DropBlock() {
  FreeBlock(block_);
  // With the pointer nulled, a second call does nothing.
  block_ = nullptr;
}

void ZVariant::Assign(const ZVariant& other) {
  // Self-assignment must stop here, or Clear would empty the source before it is read.
  if (this == &other) return;
  // Copy the block before clearing, so a failed allocation leaves the value whole.
  ZMemoryBlock* copy = nullptr;
  if (other.kind_ == kBuffer && other.block_ != nullptr) copy = CopyBlock(other.block_);
  Clear();
  kind_ = other.kind_;
  scalar_ = other.scalar_;
  if (kind_ == kText) text_ = other.text_;
  block_ = copy;
}


// Each numeric setter writes the scalar_ member that belongs to its kind. The conversions choose
// the member by kind_, so the two must change together.
void ZVariant::SetInt64(int64_t v) {
  Clear();
  kind_ = kInt64;
  scalar_.i64 = v;
}
void ZVariant::SetInt32(int32_t v) {
  Clear();
  kind_ = kInt32;
  scalar_.i32 = v;
}
void ZVariant::SetInt16(int16_t v) {
  Clear();
  kind_ = kInt16;
  scalar_.i16 = v;
}
void ZVariant::SetInt8(int8_t v) {
  Clear();
  kind_ = kInt8;
  scalar_.i8 = v;
}
void ZVariant::SetFloat(float v) {
  Clear();
  kind_ = kFloat;
  scalar_.f = v;
}
void ZVariant::SetDouble(double v) {
  Clear();
  kind_ = kDouble;
  scalar_.d = v;
}

void ZVariant::SetBuffer(const void* data, int64_t size, bool compress) {
  // Clear runs before the bytes are copied, so data must not point into this value's own block.
  // The new kind and block are set at the very end, so a failure in between leaves a cleared
  // value. A size of 0 or less also stops at the cleared value.
  Clear();
  if (size <= 0) return;
  ZMemoryBlock* b = NewBlock();
  uint8_t mark = kRaw;
  if (!compress) {
    b->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (b->data == nullptr) {
      FreeBlock(b);
      throw std::bad_alloc();
    }
    std::memcpy(b->data, data, static_cast<size_t>(size));
    b->size = size;
  } else {
    // One shot with the size known: the same frame format as the streaming
    // compressor, with tables sized to the value instead of the whole window.
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    // The bound is the most that one-shot compression can need, so the output can't run out of
    // room. The unused rest is given back by realloc below.
    size_t bound = ZSTD_compressBound(static_cast<size_t>(size));
    uint8_t* out = ctx != nullptr ? static_cast<uint8_t*>(std::malloc(bound)) : nullptr;
    size_t n = 0;
    if (out != nullptr) {
      ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, 5);
      // Matches reach back at most 2^16 = 65536 bytes, which keeps the tables small.
      ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, 16);
      n = ZSTD_compress2(ctx, out, bound, data, static_cast<size_t>(size));
    }
    ZSTD_freeCCtx(ctx);
    // A failed context ends here too, because out stays null then; the zstd and C free calls
    // accept null.
    if (out == nullptr || ZSTD_isError(n)) {
      std::free(out);
      FreeBlock(b);
      ZException::Throw("Could not initialize ZSTD.", 257);
    }
    // When realloc fails, the old memory is still valid, so the frame stays in its larger
    // allocation.
    uint8_t* trimmed = static_cast<uint8_t*>(std::realloc(out, n));
    b->data = trimmed != nullptr ? trimmed : out;
    b->size = static_cast<int64_t>(n);
    mark = kZstd;
  }
  kind_ = kBuffer;
  scalar_.i64 = 0;
  scalar_.mark = mark;
  block_ = b;
}

// A number is never empty, not even 0.
bool ZVariant::IsEmpty() const {
  if (kind_ == kText) return text_.IsEmpty();
  if (kind_ == kBuffer) return block_ == nullptr || block_->size == 0;
  return false;
}

// ---------------------------------------------------------------------------
// Conversions

bool ZVariant::AsBool() const {
  // Text counts by its leading digits: "1" is true, while "true", "0.5" and "" are false. A
  // floating value under 1e-10 in magnitude is false, and NaN is true because the comparison is
  // negated. A buffer is false.
  switch (kind_) {
    case kInt64:
      return scalar_.i64 != 0;
    case kInt32:
      return scalar_.i32 != 0;
    case kInt16:
      return scalar_.i16 != 0;
    case kInt8:
      return scalar_.i8 != 0;
    case kFloat:
      return !(std::fabs(double(scalar_.f)) < 1e-10);
    case kDouble:
      return !(std::fabs(scalar_.d) < 1e-10);
    case kText:
      return DigitScan<uint64_t>(text_) != 0;
    default:
      return false;
  }
}

int64_t ZVariant::AsInt64() const {
  switch (kind_) {
    case kInt64:
      return scalar_.i64;
    case kInt32:
      return scalar_.i32;
    case kInt16:
      return scalar_.i16;
    case kInt8:
      return scalar_.i8;
    case kFloat:
      // Floating kinds keep the range of RoundToInt32: 2.5 gives 2, and 3e9 gives 0.
      return RoundToInt32(scalar_.f);
    case kDouble:
      return RoundToInt32(scalar_.d);
    case kText:
      // Text is cut at the first character that is no digit, not rounded: "7.9" gives 7, while the
      // double 7.9 gives 8.
      return static_cast<int64_t>(DigitScan<uint64_t>(text_));
    default:
      return 0;
  }
}

double ZVariant::AsDouble() const {
  switch (kind_) {
    case kInt64:
      return static_cast<double>(scalar_.i64);
    case kInt32:
      return scalar_.i32;
    case kInt16:
      return scalar_.i16;
    case kInt8:
      return scalar_.i8;
    case kFloat:
      return scalar_.f;
    case kDouble:
      return scalar_.d;
    case kText:
      return TextToDouble(ZString(text_));
    default:
      return 0.0;
  }
}

float ZVariant::AsFloat() const {
  return static_cast<float>(AsDouble());
}

ZString ZVariant::AsString() const {
  // Large enough for each number below. The longest is a float in fixed form: a sign, 39 digits, a
  // point and 6 decimals make 47 characters.
  char buf[64];
  std::to_chars_result r{buf, std::errc()};
  switch (kind_) {
    case kInt64:
      r = std::to_chars(buf, buf + sizeof buf, scalar_.i64);
      break;
    case kInt32:
      r = std::to_chars(buf, buf + sizeof buf, scalar_.i32);
      break;
    case kInt16:
      r = std::to_chars(buf, buf + sizeof buf, int(scalar_.i16));
      break;
    case kInt8:
      r = std::to_chars(buf, buf + sizeof buf, int(scalar_.i8));
      break;
    case kFloat: {
      double d = scalar_.f;
      // Without this, -1e-7 would print as "-0.000000". An ordinary value such as 0.5 prints as
      // "0.500000".
      if (std::fabs(d) < 1e-6) d = 0.0;
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
      break;
    }
    case kDouble:
      // At most 12 significant digits, without trailing zeros: 2.5 gives "2.5" and 1e15 gives
      // "1e+15".
      r = std::to_chars(buf, buf + sizeof buf, scalar_.d, std::chars_format::general, 12);
      break;
    case kText:
      return ZString(text_);
    case kBuffer: {
      // The text holds the stored bytes, so a compressed buffer stays compressed in it and the
      // mark itself is not written.
      if (block_ == nullptr) return ZString("$");
      return EncodeBytesAsText(block_->data, block_->size, true);
    }
  }
  return FromAscii(buf, static_cast<size_t>(r.ptr - buf));
}

double TextToDouble(const ZString& text) {
  return ToDouble(text);
}

// ---------------------------------------------------------------------------
// Compare

int32_t ZVariant::Compare(const ZVariant& other) const {
  if (kind_ == other.kind_) {
    switch (kind_) {
      case kInt64:
        return Order(scalar_.i64, other.scalar_.i64);
      case kInt32:
        return static_cast<int32_t>(static_cast<uint32_t>(scalar_.i32) -
                                    static_cast<uint32_t>(other.scalar_.i32));
      case kInt16:
        // Both sides are widened first, so the difference can't overflow: 32767 - (-32768) =
        // 65535.
        return int32_t(scalar_.i16) - int32_t(other.scalar_.i16);
      case kInt8:
        return int32_t(scalar_.i8) - int32_t(other.scalar_.i8);
      case kFloat:
        return Sign(double(scalar_.f - other.scalar_.f));
      case kDouble:
        return Sign(scalar_.d - other.scalar_.d);
      case kText:
        // Accents are ignored, so "Cafe" equals the same word with an accented e.
        return text_.CompareRangeNoAccent(0, other.text_, 0);
      case kBuffer: {
        int64_t a = block_ ? block_->size : 0, b = other.block_ ? other.block_->size : 0;
        // Size decides before content, so a longer buffer is greater whatever its bytes. The
        // stored form is compared: the same content held raw and compressed can differ.
        if (a != b) return a > b ? 1 : -1;
        if (a == 0) return 0;
        int c = std::memcmp(block_->data, other.block_->data, static_cast<size_t>(a));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
    }
  }
  // These tests depend on the order of the kinds: integers, then floating kinds, then text and
  // buffer. Mixed integers compare as 64-bit values, and a text or buffer on either side turns
  // both into text. So the integer 5 equals the text "5", but the float 5 becomes "5.000000" and
  // does not.
  if (kind_ <= kInt8 && other.kind_ <= kInt8) return Order(AsInt64(), other.AsInt64());
  if (kind_ >= kText || other.kind_ >= kText) {
    ZString a = AsString(), b = other.AsString();
    return a.CompareRangeNoAccent(0, b, 0);
  }
  return Sign(AsDouble() - other.AsDouble());
}

// ---------------------------------------------------------------------------
// Buffers

int64_t ZVariant::ReadBufferTo(const Sink& sink, bool decompress, bool dollarText, int64_t maxCount) const {
  // A numeric value throws even when maxCount is 0. The decompress and dollarText arguments matter
  // for text alone; a buffer is unpacked by its mark whatever they say.
  if (kind_ <= kDouble) ZException::Throw("Not a buffer variant.");
  if (maxCount <= 0) return 0;
  if (kind_ == kBuffer) {
    if (block_ == nullptr || block_->size == 0) return 0;
    switch (GetMark()) {
      case kZlib:
        return Inflate(block_->data, size_t(block_->size), maxCount, sink);
      case kZstd:
        return ZstdDecompress(block_->data, size_t(block_->size), maxCount, sink);
      default: {
        int64_t n = block_->size < maxCount ? block_->size : maxCount;
        sink(block_->data, size_t(n));
        return n;
      }
    }
  }
  std::vector<uint8_t> raw = DecodeTextToBytes(ZString(text_), dollarText);
  auto copyRaw = [&]() -> int64_t {
    int64_t n = int64_t(raw.size()) < maxCount ? int64_t(raw.size()) : maxCount;
    // Steps of at most 64 KiB: 150000 bytes reach the sink as 65536, 65536 and 18928.
    for (int64_t at = 0; at < n; at += int64_t(kStep)) {
      size_t piece = size_t(n - at) < kStep ? size_t(n - at) : kStep;
      sink(raw.data() + at, piece);
    }
    return n;
  };
  if (!decompress || raw.empty()) return copyRaw();
  // Each attempt decompresses into memory first, so a failed one writes nothing.
  std::vector<uint8_t> out;
  auto collect = [&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
  // The length test comes first because the decoded text may have fewer than four bytes.
  if (raw.size() > 3 && raw[0] == 0x28 && raw[1] == 0xB5 && raw[2] == 0x2F && raw[3] == 0xFD) {
    try {
      ZstdDecompress(raw.data(), raw.size(), maxCount, collect);
      if (!out.empty()) sink(out.data(), out.size());
      return int64_t(out.size());
    } catch (const ZException&) {
      // Output collected before the failure must go, or the next attempt would append to it.
      out.clear();
    }
  }
  // Deflate is tried without a look at the first bytes. A ZException here means that the decoded
  // bytes are delivered unchanged by copyRaw.
  try {
    Inflate(raw.data(), raw.size(), maxCount, collect);
    if (!out.empty()) sink(out.data(), out.size());
    return int64_t(out.size());
  } catch (const ZException&) {
  }
  return copyRaw();
}

std::vector<uint8_t> ZVariant::ReadBufferBytes(bool decompress, bool dollarText, int64_t maxCount) const {
  std::vector<uint8_t> out;
  // The sink may be called many times, so each piece is appended.
  ReadBufferTo([&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }, decompress,
               dollarText, maxCount);
  return out;
}

// ---------------------------------------------------------------------------
// Text form of bytes

ZString EncodeBytesAsText(const uint8_t* data, int64_t size, bool withDollar) {
  ZString out;
  if (withDollar) out = ZString::FromLatin1("$");
  if (size > 0) {
    // Base64 takes 4 characters for each started group of 3 bytes: 5 bytes need (5 + 2) / 3 * 4 =
    // 8, plus the '$'. The sum is 64 bits wide and is checked because a text's length is an
    // int32_t.
    out.Reserve(kv::core_internal::CheckedLength(out.Length() + (size + 2) / 3 * 4));
    AppendBase64PlusMinus(out, data, static_cast<size_t>(size));
  }
  return out;
}

std::vector<uint8_t> DecodeTextToBytes(const ZString& text, bool dollarAware) {
  std::vector<uint8_t> out;
  int32_t n = text.Length();
  if (n == 0) return out;
  // With dollarAware, a leading '$' means base64 and any other text is read as pairs of hex
  // digits. Without it, the whole text is base64.
  if (dollarAware && text[0] != u'$') {
    out.reserve(size_t(n / 2));
    // An odd last digit is dropped: "0A1" gives the single byte 10.
    for (int32_t i = 0; i + 1 < n; i += 2)
      out.push_back(uint8_t(HexDigitValue(text[i]) << 4 | HexDigitValue(text[i + 1])));
    return out;
  }
  return DecodeBase64PlusMinus(text, dollarAware ? 1 : 0);  // skips the '$'
}

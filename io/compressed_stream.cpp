#include "io/compressed_stream.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "dsp/kernel_names.h"

namespace {

// zlib and bzip2 count in 32 bits: larger requests go in pieces of this size.
constexpr int64_t kPiece = int64_t{1} << 30;

[[noreturn]] void ThrowInvalid(int32_t code) {
  ZException::Throw("Source compressed stream has invalid content.", code);
}

[[noreturn]] void ThrowNotCompressing() {
  ZException::Throw("Data could not be compressed.", zstream_code::kReadWrite);
}

[[noreturn]] void ThrowWrongDirection(bool writing) {
  ZException::Throw(writing ? "Service \"write to stream\" is not implemented."
                            : "Service \"read from stream\" is not implemented.",
                    zstream_code::kNotSupported);
}

[[noreturn]] void ThrowDetached() {
  ZException::Throw("Compressed stream is not attached.", zstream_code::kNotSetUp);
}

int32_t LevelOfQuality(int32_t quality) {
  return std::clamp((quality - 1) / 10, 0, 9);
}

}  // namespace

// --- shared -----------------------------------------------------------------------

void ZCompressedStreamBase::Flush() {
  if (target_) target_->Flush();
}

void ZCompressedStreamBase::CheckOutputLimit(int64_t more) const {
  if (outputLimit_ >= 0 && more > outputLimit_ - total_)
    ZException::Throw("Decompressed data exceeds the allowed size.", zstream_code::kReadWrite);
}

ZMemoryStream* ZCompressedStreamBase::InPlaceSource(bool scrambled) const {
  // Only the plain class: a derived stream may read otherwise.
  if (scrambled || !target_ || typeid(*target_) != typeid(ZMemoryStream)) return nullptr;
  return static_cast<ZMemoryStream*>(target_);
}

// --- zlib -------------------------------------------------------------------------

ZDeflateStream::ZDeflateStream() : scramblerState_(kvdsp::kScrambleStartState) {}

ZDeflateStream::~ZDeflateStream() {
  EndCodec();
  if (ownsTarget_) delete target_;
}

void ZDeflateStream::EndCodec() {
  if (!z_) return;
  if (compress_)
    deflateEnd(z_.get());
  else
    inflateEnd(z_.get());
  z_.reset();
}

void ZDeflateStream::Attach(ZStream* target, bool compress, int32_t quality) {
  EndCodec();
  target_ = nullptr;
  compress_ = compress;
  total_ = 0;
  ended_ = false;
  inPlace_ = false;
  scramblerState_ = kvdsp::kScrambleStartState;
  if (!target) return;
  target_ = target;
  auto z = std::make_unique<z_stream_s>();
  std::memset(z.get(), 0, sizeof(z_stream_s));
  if (compress) {
    if (deflateInit(z.get(), LevelOfQuality(quality)) != Z_OK)
      ZException::Throw("Could not initialize deflating.", zstream_code::kOpen);
  } else {
    if (inflateInit(z.get()) != Z_OK)
      ZException::Throw("Could not initialize inflating.", zstream_code::kOpen);
  }
  z_ = std::move(z);
}

void ZDeflateStream::WriteOut(uint8_t* bytes, int64_t count) {
  if (count <= 0) return;
  if (scramble_) ScrambleStreamBytes(bytes, static_cast<uint32_t>(count), &scramblerState_);
  target_->Write(bytes, count);
}

void ZDeflateStream::Write(const void* bytes, int64_t count) {
  if (count == 0) return;
  if (count < 0) ZException::Throw("Trying to write a block of negative size.", zstream_code::kMisuse);
  if (!target_) ThrowDetached();
  if (!compress_) ThrowWrongDirection(true);
  if (!z_) ThrowNotCompressing();  // finished: the codec state is gone
  auto* p = static_cast<const uint8_t*>(bytes);
  for (int64_t left = count; left > 0;) {
    int64_t piece = std::min(left, kPiece);
    z_->next_in = const_cast<Bytef*>(p);
    z_->avail_in = static_cast<uInt>(piece);
    do {
      z_->next_out = outputBuffer_;
      z_->avail_out = sizeof outputBuffer_;
      deflate(z_.get(), Z_NO_FLUSH);
      WriteOut(outputBuffer_, static_cast<int64_t>(sizeof outputBuffer_ - z_->avail_out));
    } while (z_->avail_out == 0);
    p += piece;
    left -= piece;
  }
  total_ += count;
}

void ZDeflateStream::Finish() {
  if (!target_) ThrowDetached();
  if (!compress_) ThrowWrongDirection(true);
  if (!z_) ThrowNotCompressing();
  z_->next_in = nullptr;
  z_->avail_in = 0;
  do {
    z_->next_out = outputBuffer_;
    z_->avail_out = sizeof outputBuffer_;
    deflate(z_.get(), Z_FINISH);
    WriteOut(outputBuffer_, static_cast<int64_t>(sizeof outputBuffer_ - z_->avail_out));
  } while (z_->avail_out == 0);
  EndCodec();
}

int64_t ZDeflateStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || ended_) return 0;
  if (!target_) ThrowDetached();
  if (compress_) ThrowWrongDirection(false);
  if (!z_) ThrowDetached();
  auto* out = static_cast<uint8_t*>(buffer);
  ZMemoryStream* memory = InPlaceSource(scramble_);
  // The unread bytes are found again from the source's position, which follows what
  // zlib took: the source may have moved its block between calls.
  if (inPlace_) {
    z_->avail_in = 0;
    if (memory && memory->GetPosition() < memory->GetSize()) {
      z_->next_in = memory->Data() + memory->GetPosition();
      z_->avail_in = static_cast<uInt>(std::min(memory->GetSize() - memory->GetPosition(), kPiece));
    }
  }
  int64_t delivered = 0;
  while (delivered < count) {
    int64_t piece = std::min(count - delivered, kPiece);
    z_->next_out = out + delivered;
    z_->avail_out = static_cast<uInt>(piece);
    int rc = Z_OK;
    while (z_->avail_out > 0) {
      if (z_->avail_in == 0) {
        inPlace_ = memory != nullptr;
        if (memory) {
          int64_t left = memory->GetSize() - memory->GetPosition();
          if (left <= 0) ThrowInvalid(zstream_code::kMisuse);  // cut before the end of the data
          z_->next_in = memory->Data() + memory->GetPosition();
          z_->avail_in = static_cast<uInt>(std::min(left, kPiece));
        } else {
          int64_t got = target_->Read(inputBuffer_, sizeof inputBuffer_);
          if (got <= 0) ThrowInvalid(zstream_code::kMisuse);  // cut before the end of the data
          if (scramble_) ScrambleStreamBytes(inputBuffer_, static_cast<uint32_t>(got), &scramblerState_);
          z_->next_in = inputBuffer_;
          z_->avail_in = static_cast<uInt>(got);
        }
      }
      const Bytef* taken = z_->next_in;
      rc = inflate(z_.get(), Z_SYNC_FLUSH);
      if (inPlace_) memory->Seek(memory->GetPosition() + (z_->next_in - taken), kFromStart);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
        ThrowInvalid(zstream_code::kReadWrite);
    }
    int64_t produced = piece - z_->avail_out;
    CheckOutputLimit(delivered + produced);
    delivered += produced;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
  }
  total_ += delivered;
  return delivered;
}

void ZDeflateStream::Seek(int64_t offset, int32_t origin) {
  if (offset == 0 && origin == kFromStart && !compress_ && target_) {
    ZStream* target = target_;
    target->Seek(0, kFromStart);
    Attach(target, false, 0);
    return;
  }
  ZStream::Seek(offset, origin);
}

// --- Zstandard --------------------------------------------------------------------

ZZstdStream::ZZstdStream() : scramblerState_(kvdsp::kScrambleStartState) {}

ZZstdStream::ZZstdStream(ZStream* target, bool compress, int32_t level) : ZZstdStream() {
  Attach(target, compress, level);
}

ZZstdStream::~ZZstdStream() {
  EndCodec();
  if (finishedTarget_ != target_) delete finishedTarget_;
  if (ownsTarget_) delete target_;
}

namespace {

// Each thread keeps the last finished compression and decompression context for the
// next stream: a fresh context's tables and window are allocated, first touched and
// cleared, and given back to the system again, for every stream, which costs a few
// percent of a multi-megabyte frame. A context is only kept while it is small: our
// compressors (64 KiB window) stay under 2 MB at every level, a decompressor of our own
// frames takes about 0.4 MB, and one left with a big outside window is freed.
constexpr size_t kKeptContextBytes = size_t{4} << 20;

// Plain pointers, so that they can be read even after the thread's destructors ran (a
// static stream destroyed at exit): the holder then has freed them and set `gone`.
thread_local ZSTD_CCtx* keptCctx = nullptr;
thread_local ZSTD_DCtx* keptDctx = nullptr;
thread_local bool keptGone = false;

struct KeptContextsHolder {
  ~KeptContextsHolder() {
    ZSTD_freeCCtx(keptCctx);
    ZSTD_freeDCtx(keptDctx);
    keptCctx = nullptr;
    keptDctx = nullptr;
    keptGone = true;
  }
};

void RegisterKeptHolder() {
  thread_local KeptContextsHolder holder;
  (void)holder;
}

ZSTD_CCtx* TakeCctx() {
  ZSTD_CCtx* c = keptCctx;
  keptCctx = nullptr;
  if (!c) return ZSTD_createCCtx();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  return c;
}

ZSTD_DCtx* TakeDctx() {
  ZSTD_DCtx* d = keptDctx;
  keptDctx = nullptr;
  if (!d) return ZSTD_createDCtx();
  ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
  return d;
}

void GiveBack(ZSTD_CCtx* c) {
  if (!c) return;
  if (keptGone || keptCctx || ZSTD_sizeof_CCtx(c) > kKeptContextBytes) {
    ZSTD_freeCCtx(c);
    return;
  }
  RegisterKeptHolder();
  keptCctx = c;
}

void GiveBack(ZSTD_DCtx* d) {
  if (!d) return;
  if (keptGone || keptDctx || ZSTD_sizeof_DCtx(d) > kKeptContextBytes) {
    ZSTD_freeDCtx(d);
    return;
  }
  RegisterKeptHolder();
  keptDctx = d;
}

}  // namespace

void ZZstdStream::EndCodec() {
  GiveBack(cctx_);
  GiveBack(dctx_);
  cctx_ = nullptr;
  dctx_ = nullptr;
}

void ZZstdStream::Attach(ZStream* target, bool compress, int32_t level) {
  EndCodec();
  target_ = nullptr;
  compress_ = compress;
  total_ = 0;
  ended_ = false;
  scramblerState_ = kvdsp::kScrambleStartState;
  inputPosition_ = inputSize_ = 0;
  needInput_ = true;
  held_.clear();
  streaming_ = false;
  if (!target) return;
  target_ = target;
  if (compress) {
    cctx_ = TakeCctx();
    if (!cctx_ || ZSTD_isError(ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(cctx_, ZSTD_c_windowLog, 16)) ||
        // Readers check it at the frame's end, so that a damaged byte is an error.
        ZSTD_isError(ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 1))) {
      EndCodec();
      ZException::Throw("Could not initialize ZSTD.", zstream_code::kOpen);
    }
    if (buffer_.size() < 131591) buffer_.resize(131591);
  } else {
    dctx_ = TakeDctx();
    // Outside data must not make the decoder reserve an arbitrary window.
    if (!dctx_ || ZSTD_isError(ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, kWindowLogMax))) {
      EndCodec();
      ZException::Throw("Could not initialize ZSTD.", zstream_code::kOpen);
    }
    if (buffer_.size() < 131072) buffer_.resize(131072);
  }
}

void ZZstdStream::WriteOut(uint8_t* bytes, int64_t count) {
  if (count <= 0) return;
  if (scramble_) ScrambleStreamBytes(bytes, static_cast<uint32_t>(count), &scramblerState_);
  target_->Write(bytes, count);
}

namespace {

int64_t GrownPower(int64_t n) {
  int64_t c = 1;
  while (c < n) c <<= 1;
  return c;
}

[[noreturn]] void ThrowZstdEncodeError(size_t rc) {
  ZString message = "Error encoding data. ";
  message.Append(ZString::FromUtf8(ZSTD_getErrorName(rc)));
  ZException::Throw(message, zstream_code::kReadWrite);
}

}  // namespace

void ZZstdStream::Compress(const void* bytes, size_t count, bool end) {
  ZSTD_inBuffer in{bytes, count, 0};
  ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
  for (;;) {
    ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
    size_t rc = ZSTD_compressStream2(cctx_, &out, &in, mode);
    if (ZSTD_isError(rc)) ThrowZstdEncodeError(rc);
    WriteOut(buffer_.data(), static_cast<int64_t>(out.pos));
    if (mode == ZSTD_e_continue ? in.pos == in.size : rc == 0) break;
  }
}

void ZZstdStream::Write(const void* bytes, int64_t count) {
  if (count == 0) return;
  if (target_ && !compress_) ThrowWrongDirection(true);
  // Finished (or never attached): the context is gone, so it is never handed to the library.
  if (!cctx_) ThrowZstdEncodeError(static_cast<size_t>(-ZSTD_error_stage_wrong));
  if (count < 0) {
    if (streaming_) return Compress(nullptr, 0, true);
    // Everything in one call; the output bound is the library's, so one pass suffices.
    // The block is left uncleared: only the pages the frame fills are touched.
    const size_t bound = ZSTD_compressBound(held_.size());
    // A plain memory target takes the frame where it will lie, saving a block of the
    // bound (fresh pages every time) and the copy out of it.
    // Only when appending: the library may write past the frame's final end while it
    // tries a block, which must not overwrite bytes the target already holds.
    ZMemoryStream* memory = InPlaceSource(scramble_);
    if (memory && !memory->IsAttached() && memory->GetPosition() == memory->GetSize()) {
      const int64_t at = memory->GetSize();
      const int64_t capacity = memory->Capacity();
      memory->SetSize(at + static_cast<int64_t>(bound));
      size_t rc = ZSTD_compress2(cctx_, memory->Data() + at, bound, held_.data(), held_.size());
      const int64_t end = at + (ZSTD_isError(rc) ? 0 : static_cast<int64_t>(rc));
      memory->SetSize(end);
      // Give back the unused part of the bound, keeping the capacity a write would have.
      const int64_t wanted = capacity >= end ? capacity : capacity == 0 ? end : std::max(GrownPower(end), capacity);
      if (memory->Capacity() > wanted) memory->Block().Resize(wanted);
      if (ZSTD_isError(rc)) ThrowZstdEncodeError(rc);
      memory->Seek(end, kFromStart);
      std::vector<uint8_t>().swap(held_);
      return;
    }
    std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
    size_t rc = ZSTD_compress2(cctx_, out.get(), bound, held_.data(), held_.size());
    if (ZSTD_isError(rc)) ThrowZstdEncodeError(rc);
    std::vector<uint8_t>().swap(held_);
    WriteOut(out.get(), static_cast<int64_t>(rc));
    return;
  }
  if (!streaming_ && static_cast<int64_t>(held_.size()) + count <= kOneShotBytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    held_.insert(held_.end(), b, b + count);
  } else {
    if (!streaming_) {
      streaming_ = true;
      Compress(held_.data(), held_.size(), false);
      std::vector<uint8_t>().swap(held_);
    }
    Compress(bytes, static_cast<size_t>(count), false);
  }
  total_ += count;
}

void ZZstdStream::Finish() {
  Write(nullptr, -1);
  EndCodec();
  // Detached, but an owned target (a file with buffered bytes) must still be closed.
  if (ownsTarget_ && target_) finishedTarget_ = target_;
  target_ = nullptr;
}

int64_t ZZstdStream::Read(void* buffer, int64_t count) {
  if (count < 1 || ended_) return 0;
  if (!target_) ThrowDetached();
  if (compress_) ThrowWrongDirection(false);
  if (!dctx_) ThrowDetached();
  ZSTD_outBuffer out{buffer, static_cast<size_t>(count), 0};
  // A memory source is read where it lies (once nothing is left in `buffer_`): with a
  // whole frame in view the library decodes it in one go.
  ZMemoryStream* memory = inputPosition_ >= inputSize_ ? InPlaceSource(scramble_) : nullptr;
  while (out.pos < out.size) {
    ZSTD_inBuffer in;
    if (memory) {
      in = ZSTD_inBuffer{memory->Data(), static_cast<size_t>(memory->GetSize()),
                         static_cast<size_t>(memory->GetPosition())};
      if (in.pos >= in.size && needInput_)
        ZException::Throw("Source compressed stream ended before the ZSTD frame was complete.",
                          zstream_code::kReadWrite);
    } else {
      if (inputPosition_ >= inputSize_ && needInput_) {
        int64_t got = target_->Read(buffer_.data(), static_cast<int64_t>(buffer_.size()));
        if (got <= 0)
          ZException::Throw("Source compressed stream ended before the ZSTD frame was complete.",
                            zstream_code::kReadWrite);
        if (scramble_) ScrambleStreamBytes(buffer_.data(), static_cast<uint32_t>(got), &scramblerState_);
        inputPosition_ = 0;
        inputSize_ = got;
      }
      in = ZSTD_inBuffer{buffer_.data(), static_cast<size_t>(inputSize_), static_cast<size_t>(inputPosition_)};
    }
    size_t before = out.pos;
    size_t rc = ZSTD_decompressStream(dctx_, &out, &in);
    if (memory)
      memory->Seek(static_cast<int64_t>(in.pos), kFromStart);
    else
      inputPosition_ = static_cast<int64_t>(in.pos);
    if (ZSTD_isError(rc)) {
      ZString message = "Source compressed stream has invalid content.\n\nError: ";
      message.Append(ZString::FromUtf8(ZSTD_getErrorName(rc)));
      ZException::Throw(message, zstream_code::kReadWrite);
    }
    CheckOutputLimit(static_cast<int64_t>(out.pos));
    if (rc == 0) {
      ended_ = true;
      break;
    }
    // The decoder may hold output for a full caller buffer; ask it again before reading
    // more input, and read only when it made no progress without new input.
    needInput_ = in.pos == in.size && (out.pos < out.size || out.pos == before);
  }
  total_ += static_cast<int64_t>(out.pos);
  return static_cast<int64_t>(out.pos);
}

void ZZstdStream::Seek(int64_t offset, int32_t origin) {
  if (offset == 0 && origin == kFromStart && !compress_ && target_) {
    ZStream* target = target_;
    target->Seek(0, kFromStart);
    Attach(target, false, 0);
    return;
  }
  ZStream::Seek(offset, origin);
}

// --- bzip2 ------------------------------------------------------------------------

struct ZBzip2Stream::State {
  bz_stream bz;
};

ZBzip2Stream::ZBzip2Stream() = default;

ZBzip2Stream::~ZBzip2Stream() {
  End();
}

void ZBzip2Stream::End() {
  if (bz_) {
    if (compress_)
      BZ2_bzCompressEnd(&bz_->bz);
    else
      BZ2_bzDecompressEnd(&bz_->bz);
    bz_.reset();
  }
  target_ = nullptr;
}

void ZBzip2Stream::Attach(ZStream* target, bool compress, int32_t quality) {
  End();
  compress_ = compress;
  total_ = 0;
  ended_ = false;
  if (!target) return;
  target_ = target;
  auto state = std::make_unique<State>();
  std::memset(&state->bz, 0, sizeof state->bz);
  if (compress) {
    if (BZ2_bzCompressInit(&state->bz, LevelOfQuality(quality), 0, 30) != BZ_OK)
      ZException::Throw("Could not initialize deflating.", zstream_code::kOpen);
  } else {
    if (BZ2_bzDecompressInit(&state->bz, 0, 0) != BZ_OK)
      ZException::Throw("Could not initialize inflating.", zstream_code::kOpen);
  }
  bz_ = std::move(state);
}

void ZBzip2Stream::Write(const void* bytes, int64_t count) {
  if (count == 0) return;
  if (count < 0) ZException::Throw("Trying to write a block of negative size.", zstream_code::kMisuse);
  if (!target_) ThrowDetached();
  if (!compress_) ThrowWrongDirection(true);
  if (!bz_) ThrowNotCompressing();
  bz_stream& bz = bz_->bz;
  auto* p = static_cast<const char*>(bytes);
  for (int64_t left = count; left > 0;) {
    int64_t piece = std::min(left, kPiece);
    bz.next_in = const_cast<char*>(p);
    bz.avail_in = static_cast<unsigned>(piece);
    while (bz.avail_in > 0) {
      bz.next_out = reinterpret_cast<char*>(outputBuffer_);
      bz.avail_out = sizeof outputBuffer_;
      if (BZ2_bzCompress(&bz, BZ_RUN) < 0) ThrowNotCompressing();
      int64_t produced = static_cast<int64_t>(sizeof outputBuffer_ - bz.avail_out);
      if (produced > 0) target_->Write(outputBuffer_, produced);
    }
    p += piece;
    left -= piece;
  }
  total_ += count;
}

void ZBzip2Stream::Finish() {
  if (!target_) ThrowDetached();
  if (!compress_) ThrowWrongDirection(true);
  if (!bz_) ThrowNotCompressing();
  bz_stream& bz = bz_->bz;
  bz.next_in = nullptr;
  bz.avail_in = 0;
  for (;;) {
    bz.next_out = reinterpret_cast<char*>(outputBuffer_);
    bz.avail_out = sizeof outputBuffer_;
    int rc = BZ2_bzCompress(&bz, BZ_FINISH);
    if (rc < 0) ZException::Throw("Data could not be compressed.", zstream_code::kMisuse);
    int64_t produced = static_cast<int64_t>(sizeof outputBuffer_ - bz.avail_out);
    if (produced > 0) target_->Write(outputBuffer_, produced);
    if (rc == BZ_STREAM_END) break;
  }
  BZ2_bzCompressEnd(&bz);
  bz_.reset();
}

int64_t ZBzip2Stream::Read(void* buffer, int64_t count) {
  if (count <= 0 || ended_) return 0;
  if (!target_) ThrowDetached();
  if (compress_) ThrowWrongDirection(false);
  if (!bz_) ThrowDetached();
  bz_stream& bz = bz_->bz;
  auto* out = static_cast<char*>(buffer);
  int64_t delivered = 0;
  while (delivered < count) {
    int64_t piece = std::min(count - delivered, kPiece);
    bz.next_out = out + delivered;
    bz.avail_out = static_cast<unsigned>(piece);
    int rc = BZ_OK;
    while (bz.avail_out > 0) {
      if (bz.avail_in == 0) {
        int64_t got = target_->Read(inputBuffer_, sizeof inputBuffer_);
        if (got <= 0) ThrowInvalid(zstream_code::kMisuse);  // cut before the end of the bzip2 stream
        bz.next_in = reinterpret_cast<char*>(inputBuffer_);
        bz.avail_in = static_cast<unsigned>(got);
      }
      rc = BZ2_bzDecompress(&bz);
      if (rc == BZ_STREAM_END) break;
      if (rc < 0) ThrowInvalid(zstream_code::kReadWrite);
    }
    int64_t produced = piece - bz.avail_out;
    CheckOutputLimit(delivered + produced);
    delivered += produced;
    if (rc == BZ_STREAM_END) {
      ended_ = true;
      break;
    }
  }
  total_ += delivered;
  return delivered;
}

// --- the set ----------------------------------------------------------------------

ZCodecStreamSet::~ZCodecStreamSet() {
  // Ended, not detached: the members' destructors still delete owned targets.
  deflate.EndCodec();
  bzip2.End();
  zstd.EndCodec();
  size.Release();
  memory.Clear();
}

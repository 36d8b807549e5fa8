/*
 * Moves zlib data between streams through fixed buffers: Read pulls compressed bytes from the
 * source and inflates them, while Write and Finish both push deflated output to the target through
 * Pump. Call Finish after the last Write, because the destructor only frees zlib's state and
 * writes nothing.
 */
#include "data/zlib_adapters.h"

#include "core/exception.h"

namespace zdata_internal {
namespace {
[[noreturn]] void ThrowInvalid() {
  ZException::Throw("Source compressed stream has invalid content.", 256);
}
}  // namespace

InflateReader::InflateReader(ZStream& source) : source_(source), in_(4096) {
  if (inflateInit(&z_) != Z_OK) ZException::Throw("Could not initialize inflating.", 257);
}

InflateReader::~InflateReader() {
  inflateEnd(&z_);
}

int64_t InflateReader::Read(void* buffer, int64_t count) {
  if (finished_ || count <= 0) return 0;
  z_.next_out = static_cast<Bytef*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Refills only once zlib has used up the last block. Blocks are up to 4096 bytes, so the
    // source may end up positioned past the end of the compressed data.
    if (z_.avail_in == 0) {
      int64_t n = source_.Read(in_.data(), static_cast<int64_t>(in_.size()));
      if (n <= 0) ThrowInvalid();  // empty, or ended inside the compressed data
      started_ = true;
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(n);
    }
    uInt want = static_cast<uInt>(count - done > (1 << 30) ? (1 << 30) : count - done);
    z_.avail_out = want;
    int rc = inflate(&z_, Z_NO_FLUSH);
    // Counted before rc is examined, since the call that returns Z_STREAM_END can also deliver the
    // last bytes.
    done += want - z_.avail_out;
    if (rc == Z_STREAM_END) {
      finished_ = true;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) ThrowInvalid();
  }
  return done;
}

DeflateWriter::DeflateWriter(ZStream& target, int level) : target_(target), out_(65536) {
  if (deflateInit(&z_, level) != Z_OK) ZException::Throw("Could not initialize deflating.", 257);
}

DeflateWriter::~DeflateWriter() {
  deflateEnd(&z_);
}

void DeflateWriter::Pump(int flush) {
  for (;;) {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&z_, flush);
    if (rc == Z_STREAM_ERROR) ZException::Throw("Could not initialize deflating.", 257);
    size_t produced = out_.size() - z_.avail_out;
    if (produced > 0) target_.Write(out_.data(), static_cast<int64_t>(produced));
    // Without Z_FINISH, a full buffer may mean more output is pending: exactly 65536 bytes
    // produced forces another round, which ends the loop if it yields nothing.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
  }
}

void DeflateWriter::Write(const void* bytes, int64_t count) {
  const Bytef* p = static_cast<const Bytef*>(bytes);
  while (count > 0) {
    // avail_in is a uInt, so a 64-bit count goes in pieces of at most 1 GiB; 2.5 GiB takes three.
    uInt piece = static_cast<uInt>(count > (1 << 30) ? (1 << 30) : count);
    z_.next_in = const_cast<Bytef*>(p);
    z_.avail_in = piece;
    Pump(Z_NO_FLUSH);
    p += piece;
    count -= piece;
  }
}

void DeflateWriter::Finish() {
  if (finished_) return;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  Pump(Z_FINISH);
  finished_ = true;
}

}  // namespace zdata_internal

#include "text/buffered_io.h"

#include <atomic>
#include <cstring>

#include "core/exception.h"

namespace zbuffered_io {
namespace {

std::atomic<int64_t (*)(ZStream&, void*, int64_t)> g_read{nullptr};
std::atomic<void (*)(ZStream&, const void*, int64_t)> g_write{nullptr};

[[noreturn]] void ThrowNoStreams() {
  ZException::Throw("Service \"read from stream\" is not implemented.", zexception_code::kNotImplemented);
}

}  // namespace

void SetStreamOps(const StreamOps& ops) {
  g_read.store(ops.read);
  g_write.store(ops.write);
}

int64_t ReadStream(ZStream& stream, void* buffer, int64_t count) {
  auto fn = g_read.load(std::memory_order_relaxed);
  if (!fn) ThrowNoStreams();
  return fn(stream, buffer, count);
}

void WriteStream(ZStream& stream, const void* bytes, int64_t count) {
  auto fn = g_write.load(std::memory_order_relaxed);
  if (!fn) ThrowNoStreams();
  fn(stream, bytes, count);
}

}  // namespace zbuffered_io

void ThrowNoMoreData() {
  ZException::Throw("No more data in source stream.", zexception_code::kStreamError);
}

ZBufferedReader::ZBufferedReader(ZStream& s, int64_t cap)
    : stream(&s), buffer(new uint8_t[cap > 2 ? cap : 2]), capacity(cap > 2 ? cap : 2) {}

ZBufferedReader::~ZBufferedReader() {
  delete[] buffer;
}

void ZBufferedReader::Refill(int64_t keep) {
  if (keep > 0)
    std::memmove(buffer, buffer + filled - keep, static_cast<size_t>(keep));
  else
    keep = 0;
  position = 0;
  filled = keep;
  int64_t got = zbuffered_io::ReadStream(*stream, buffer + keep, capacity - keep);
  if (got < 1) ThrowNoMoreData();
  filled = keep + got;
}

ZBufferedWriter::ZBufferedWriter(ZStream& s, int64_t cap)
    : stream(&s), buffer(new uint8_t[cap > 4 ? cap : 4]), capacity(cap > 4 ? cap : 4), notOwned(false) {}

ZBufferedWriter::ZBufferedWriter(ZStream& s, uint8_t* buf, int64_t cap)
    : stream(&s), buffer(buf), capacity(cap), notOwned(true) {}

ZBufferedWriter::~ZBufferedWriter() {
  try {
    FlushPending();
  } catch (...) {
  }
  if (!notOwned) delete[] buffer;
}

void ZBufferedWriter::FlushPending() {
  if (position <= 0) return;
  int32_t n = position;
  position = 0;
  zbuffered_io::WriteStream(*stream, buffer, n);
}

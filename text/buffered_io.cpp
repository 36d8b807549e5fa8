/*
 * Fills a read buffer from a stream and empties a write buffer into one, a block per stream call.
 */
#include "text/buffered_io.h"

#include <cstring>

#include "core/exception.h"

void ThrowNoMoreData() {
  ZException::Throw("No more data in source stream.", zexception_code::kStreamError);
}

ZBufferedReader::ZBufferedReader(ZByteStream& s, int64_t cap)
    : stream(&s), buffer(new uint8_t[cap > 2 ? cap : 2]), capacity(cap > 2 ? cap : 2) {}

ZBufferedReader::~ZBufferedReader() {
  delete[] buffer;
}

// With 8 bytes filled and keep 2, bytes 6 and 7 move to 0 and 1, and the read goes in behind them.
// keep must stay below capacity, or no room is left to read into.
void ZBufferedReader::Refill(int64_t keep) {
  if (keep > 0)
    std::memmove(buffer, buffer + filled - keep, static_cast<size_t>(keep));
  else
    keep = 0;
  position = 0;
  filled = keep;
  int64_t got = stream->Read(buffer + keep, capacity - keep);
  if (got < 1) ThrowNoMoreData();
  filled = keep + got;
}

ZBufferedWriter::ZBufferedWriter(ZByteStream& s, int64_t cap)
    : stream(&s), buffer(new uint8_t[cap > 4 ? cap : 4]), capacity(cap > 4 ? cap : 4), notOwned(false) {}

ZBufferedWriter::ZBufferedWriter(ZByteStream& s, uint8_t* buf, int64_t cap)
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
  // Cleared before the write, so bytes whose write throws are not sent again by the destructor.
  position = 0;
  stream->Write(buffer, n);
}

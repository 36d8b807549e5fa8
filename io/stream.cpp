/*
 * Supplies the behaviour that streams share. Basic services a subclass does not override throw a
 * "not implemented" error, while the line, text, hex, compare and copy functions are built on the
 * virtual Read, Write and Seek. A subclass therefore gets them by providing those few, and may
 * replace a slow default such as ReadLineRaw or Seek with its own.
 */
#include "io/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/number_text.h"
#include "io/base64.h"
#include "text/text_codec.h"

namespace {

// Being noreturn, it lets methods with a result end in this call without a return statement.
[[noreturn]] void NotImplemented(const char* message) {
  ZException::Throw(message, zstream_code::kNotSupported);
}

// Drops the characters 1 to 31 except tab and line feed.
void RemoveControlChars(ZString& text) {
  std::u16string kept;
  kept.reserve(static_cast<size_t>(text.Length()));
  bool changed = false;
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text[i];
    // Zero is not in the range and stays; ReadAllText has already turned zeros into line feeds
    // when it gets here.
    if (c >= 1 && c <= 31 && c != 9 && c != 10) {
      changed = true;
      continue;
    }
    kept.push_back(c);
  }
  if (changed) text = ZString::FromUtf16(kept);
}

}  // namespace

ZStream::~ZStream() = default;

ZStream* ZStream::GetSubstream() {
  NotImplemented("Service \"return substream\" is not implemented.");
}

void ZStream::Write(const void*, int64_t) {
  NotImplemented("Service \"write to stream\" is not implemented.");
}

void ZStream::WriteZeros(int64_t count) {
  static const uint8_t zeros[1024] = {};
  // 2500 zeros go out as 1024, 1024 and 452; a count of zero or less writes nothing.
  while (count > 0) {
    int64_t piece = std::min<int64_t>(count, 1024);
    Write(zeros, piece);
    count -= piece;
  }
}

int64_t ZStream::Read(void*, int64_t) {
  NotImplemented("Service \"read from stream\" is not implemented.");
}

// Reads byte by byte and answers 0 for a finished line, 1 when the buffer is full and 2 at the end
// of the stream. One place is kept for the closing zero, so capacity 4 takes three characters and
// then answers 1. A zero byte ends a line just as a line feed does.
int32_t ZStream::ReadLineRaw(char* buffer, int64_t capacity) {
  int32_t result = 2;
  int64_t stored = 0;
  while (capacity > 1) {
    uint8_t b;
    if (Read(&b, 1) <= 0) {
      buffer[stored] = 0;
      // A last line without a line feed still counts as a line; 2 is left for an end with nothing
      // stored.
      return stored ? 0 : result;
    }
    if (b == 0 || b == 10) {
      buffer[stored] = 0;
      return 0;
    }
    if (b == 13) continue;
    buffer[stored++] = static_cast<char>(b);
    --capacity;
    result = 0;
  }
  if (capacity >= 1) buffer[stored] = 0;
  return 1;
}

// Narrow text goes out as the bytes it is stored in, other text as UTF-8. Empty text causes no
// Write.
void ZStream::WriteString(const ZString& text) {
  if (text.IsNarrow()) {
    if (text.Length() > 0) Write(text.NarrowData(), text.Length());
    return;
  }
  std::vector<uint8_t> bytes = Utf8Codec().Encode(text, false);
  if (!bytes.empty()) Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void ZStream::WriteLine(const ZString& text, bool lineFeedOnly) {
  WriteString(text);
  if (lineFeedOnly)
    Write("\n", 1);
  else
    Write("\r\n", 2);
}

int64_t ClampedSeekTarget(int64_t offset, int32_t origin, int64_t position, int64_t size) {
  int64_t base = 0;
  switch (origin) {
    case ZStream::kFromStart:
      break;
    case ZStream::kFromCurrent:
      base = position;
      break;
    case ZStream::kFromEnd:
      base = size;
      break;
    default:
      ZException::Throw("Invalid seek origin.", zstream_code::kInvalidArgument);
  }
  int64_t target;
  // A sum beyond 64 bits is replaced by the extreme in the offset's direction, and the next line
  // then clamps it: INT64_MAX from position 40 in 100 bytes ends at 100.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
  return target < 0 ? 0 : (target > size ? size : target);
}

// Moves forward by reading and discarding, so a stream that can merely read can still skip. From
// position 4, a seek to 10 reads 6 bytes. Origin kFromCurrent needs neither GetPosition nor
// GetSize, which might throw.
void ZStream::Seek(int64_t offset, int32_t origin) {
  int64_t distance;
  switch (origin) {
    case kFromStart:
      distance = offset - GetPosition();
      break;
    case kFromCurrent:
      distance = offset;
      break;
    case kFromEnd:
      distance = offset + GetSize() - GetPosition();
      break;
    default:
      ZException::Throw("Invalid seek origin.", zstream_code::kInvalidArgument);
  }
  if (distance < 0) NotImplemented("Service \"backward seek in a stream\" is not implemented.");
  uint8_t discard[1024];
  while (distance > 0) {
    int64_t piece = std::min<int64_t>(distance, 1024);
    int64_t got = Read(discard, piece);
    distance -= piece;
    // A short read ends the skipping, so a target past the end stops there without an error.
    if (got < piece) break;
  }
}

int64_t ZStream::GetPosition() {
  NotImplemented("Service \"get stream position\" is not implemented.");
}
void ZStream::Flush() {
  NotImplemented("Service \"flush stream\" is not implemented.");
}
bool ZStream::IsEnd() {
  NotImplemented("Service \"end of stream test\" is not implemented.");
}
void ZStream::Truncate() {
  NotImplemented("Service \"truncate stream\" is not implemented.");
}
int64_t ZStream::GetSize() {
  NotImplemented("Service \"stream size detection\" is not implemented.");
}
bool ZStream::IsOpen() {
  return true;
}

bool ZStream::ReadLine(ZString& out, bool utf8) {
  out.Clear();
  char piece[256];
  // UTF-8 is gathered whole and decoded after the loop, because a character may be split between
  // two pieces of 255 bytes.
  std::vector<uint8_t> bytes;
  int32_t answer;
  do {
    answer = ReadLineRaw(piece, sizeof piece);
    size_t n = strnlen(piece, sizeof piece);
    if (utf8)
      bytes.insert(bytes.end(), piece, piece + n);
    else if (n)
      out.AppendLatin1(piece, static_cast<int32_t>(n));
  } while (answer == 1);
  if (utf8) out = Utf8Codec().Decode(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The text is tested as well as the answer: a last line of exactly 255 bytes without a line feed
  // gives 1 and then 2, and is still a line.
  return !out.IsEmpty() || answer != 2;
}

ZString& ZStream::ReadLineOrThrow(ZString& out, bool utf8) {
  if (!ReadLine(out, utf8)) ZException::Throw("Could not load a line from stream.", zstream_code::kReadWrite);
  return out;
}

ZString& ZStream::ReadAllText(ZString& out, bool fromStart) {
  if (fromStart) Seek(0, kFromStart);
  out.Clear();
  char piece[256];
  int64_t got;
  while ((got = Read(piece, sizeof piece)) > 0) {
    // Zeros become line feeds, so text parts separated by zeros come out as separate lines.
    for (int64_t i = 0; i < got; ++i)
      if (piece[i] == 0) piece[i] = 10;
    out.AppendLatin1(piece, static_cast<int32_t>(got));
  }
  RemoveControlChars(out);
  return out;
}

ZString& ZStream::ReadAllTextUtf8(ZString& out, bool fromStart) {
  if (fromStart) Seek(0, kFromStart);
  out.Clear();
  const ZTextCodec& codec = FindTextCodec(ZString("utf-8"));
  // The header is taken from the stream itself and must come before the reader, which buffers
  // ahead.
  codec.ReadHeader(*this);
  ZBufferedReader reader(*this, 1024);
  ZString line;
  while (codec.ReadLine(reader, line)) {
    out.Append(line);
    // Adds a line feed after each line, so the result ends with one even if the last line had
    // none.
    out.Append("\n");
  }
  RemoveControlChars(out);
  return out;
}

ZString& ZStream::ReadAllAsHex(ZString& out, bool fromStart) {
  if (fromStart) Seek(0, kFromStart);
  out.Clear();
  // 128 bytes make 256 digits, exactly the size of text; the two sizes must change together.
  uint8_t piece[128];
  char text[256];
  int64_t got;
  while ((got = Read(piece, sizeof piece)) > 0) {
    for (int64_t i = 0; i < got; ++i) {
      text[2 * i] = kHexDigits[piece[i] >> 4];
      text[2 * i + 1] = kHexDigits[piece[i] & 15];
    }
    out.AppendLatin1(text, static_cast<int32_t>(2 * got));
  }
  return out;
}

// Two characters make one byte, the high half first: "41" gives 4 * 16 + 1 = 65. An odd last
// character is left out, so 5 characters write 2 bytes.
int32_t ZStream::WriteHexText(const ZString& text) {
  int32_t pairs = text.Length() / 2;
  for (int32_t i = 0; i < pairs; ++i) {
    uint8_t b = static_cast<uint8_t>(HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]));
    Write(&b, 1);
  }
  return pairs;
}

// Compares from where both streams stand, in blocks of 4096. Blocks of different length decide by
// length alone, so 10 bytes against 7 give 3; equal lengths are compared byte by byte, with the
// sign of memcmp.
int32_t ZStream::CompareContents(ZStream& other) {
  std::vector<uint8_t> mine(4096), theirs(4096);
  int32_t result = 0;
  for (;;) {
    int64_t a = Read(mine.data(), 4096);
    int64_t b = other.Read(theirs.data(), 4096);
    if (a != b) return static_cast<int32_t>(a - b);
    if (a > 0) result = std::memcmp(mine.data(), theirs.data(), static_cast<size_t>(a));
    // Only a full block without a difference calls for another round.
    if (a != 4096 || result != 0) break;
  }
  Seek(0, kFromStart);
  other.Seek(0, kFromStart);
  return result;
}

void ThrowReadError() {
  ZException::Throw("Could not read the required data from stream.", zstream_code::kReadWrite);
}

// Returns the bytes really copied, which is less than count when the source runs out. A count of
// 100000 goes as 65536 and then 34464, and that shorter piece ends the loop.
int64_t CopyStream(ZStream& source, ZStream& destination, int64_t count) {
  std::vector<uint8_t> buffer(65536);
  int64_t total = 0;
  while (count > 0) {
    int64_t got = source.Read(buffer.data(), std::min<int64_t>(count, 65536));
    if (got > 0) {
      destination.Write(buffer.data(), got);
      total += got;
      count -= got;
    }
    if (got != 65536) break;
  }
  return total;
}

int32_t EncodeBase64PlusMinus(const uint8_t* bytes, int32_t count, char16_t* out) {
  // Also keeps a negative count from turning into a huge size_t below.
  if (count <= 0) return 0;
  ZString text;
  AppendBase64PlusMinus(text, bytes, static_cast<size_t>(count));
  // No closing zero is written; out needs room for the whole encoded text, and the result is its
  // length.
  for (int32_t i = 0; i < text.Length(); ++i) out[i] = text[i];
  return text.Length();
}

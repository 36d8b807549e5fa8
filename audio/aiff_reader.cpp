// AIFF and AIFC: big-endian chunks, samples converted through ReadInterleaved.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/audio_file.h"
#include "audio/audio_file_p.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "io/stream.h"

using kv::audio_internal::BytesLeft;
using kv::audio_internal::ReadExact;
using kv::audio_internal::ThrowBadContents;

namespace {

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a
// signed int.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
// Signed on purpose: the field FF F8 reads as -8, which LoadAiff can then refuse as a bit depth.
int16_t Be16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

// The 80-bit extended float of the common chunk.
double ExtendedToDouble(const uint8_t* p) {
  bool allZero = std::all_of(p, p + 10, [](uint8_t b) { return b == 0; });
  if (allZero) return 0.0;
  int32_t exponent = (p[0] & 0x7F) << 8 | p[1];
  // An exponent of all ones stands for infinity or not-a-number; both are returned as NaN.
  if (exponent == 0x7FFF) return std::nan("");
  // The 64-bit mantissa is added in two halves, the lower one scaled by 32 binary places less. For
  // 44100 the exponent is 16398 and the upper half 0xAC440000, so it is scaled by 2 to the power
  // -16, which gives 0xAC44 = 44100.
  double value = std::ldexp(static_cast<double>(Be32(p + 2)), exponent - 16414) +
                 std::ldexp(static_cast<double>(Be32(p + 6)), exponent - 16446);
  return (p[0] & 0x80) ? -value : value;
}

bool IsFloatType(const uint8_t* type) {
  for (const char* t : {"fl32", "FL32", "fl64", "FL64"})
    if (std::memcmp(type, t, 4) == 0) return true;
  return false;
}

// The AIFC compressions whose bytes are PCM as this reader takes them: big-endian
// ("NONE", "twos", "in24", "in32"), little-endian ("sowt"), unsigned 8-bit ("raw ") and
// floats. Anything else (u-law, A-law, little-endian "42n1", ADPCM...) would load wrong.
bool IsDecodedType(const uint8_t* type) {
  for (const char* t : {"NONE", "twos", "in24", "in32", "sowt", "raw ", "fl32", "FL32", "fl64", "FL64"})
    if (std::memcmp(type, t, 4) == 0) return true;
  return false;
}

// Memory from aligned_alloc has to go back through free, not through the delete that unique_ptr
// uses by default.
struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

// Walks the chunks in file order and returns at the first sound chunk, so the common chunk has to
// come before it. A file that ends without a sound chunk fails in ReadExact. The format is set on
// the buffer while reading, so after an exception it may already carry values of the refused file.
void LoadAiff(ZSampleBuffer& buffer, ZStream& stream) {
  buffer.Clear();
  uint8_t header[12];
  // Read apart from the other 8 bytes, so a very short file of another kind is still reported as
  // not being AIFF.
  ReadExact(stream, header, 4);
  if (std::memcmp(header, "FORM", 4) != 0) ThrowBadContents("The stream is not an AIFF standard file.");
  ReadExact(stream, header + 4, 8);
  bool aifc = std::memcmp(header + 8, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(header + 8, "AIFF", 4) != 0) ThrowBadContents("The stream is not an AIFF standard file.");

  bool swap = true;
  bool haveCommon = false;
  uint8_t compression[4] = {0, 0, 0, 0};
  for (;;) {
    uint8_t chunk[8];
    ReadExact(stream, chunk, 8);
    int32_t length = static_cast<int32_t>(Be32(chunk + 4));
    // Lengths of 2^31 and more turn negative in the cast; followed, they would move the stream
    // backwards.
    if (length < 0) ThrowBadContents("The file format seems to be broken.");
    if (std::memcmp(chunk, "SSND", 4) == 0) {
      uint8_t s[8];
      ReadExact(stream, s, 8);
      int64_t offset = Be32(s);
      stream.Seek(offset, ZStream::kFromCurrent);
      // The chunk length also covers the 8 bytes just read and the skipped offset: length 12 with
      // offset 0 leaves 4 bytes of samples, while length 4 gives -4 and is refused below.
      int64_t bytes = static_cast<int64_t>(length) - offset - 8;
      int32_t channels = buffer.ChannelCount();
      if (!haveCommon || channels < 1 || bytes < 0) ThrowBadContents("Could not load AIFF samples.");
      int32_t bits = buffer.BitDepth();
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        ZException::Throw("Invalid source bitrate.");
      // A declared length never allocates more than the file holds.
      if (bytes > BytesLeft(stream)) ThrowBadContents("Could not load AIFF samples.");
      // Rounds up to a multiple of 32, with at least one byte to spare: 100 bytes take 128, 64
      // take 96, and 0 take 32, so the size requested is never zero.
      std::unique_ptr<uint8_t, AlignedFree> data(
          static_cast<uint8_t*>(std::aligned_alloc(32, (static_cast<size_t>(bytes) + 32) / 32 * 32)));
      if (!data) ZException::Throw("Out of memory.");
      if (stream.Read(data.get(), bytes) != bytes) ThrowBadContents("Could not load AIFF samples.");
      uint8_t* d = data.get();
      int32_t step = bits / 8;
      if (swap && step > 1) {
        // An incomplete sample at the end is left as it is.
        for (int64_t at = 0; at + step <= bytes; at += step) std::reverse(d + at, d + at + step);
      }
      // Signed bytes become unsigned by flipping the top bit: 0x80 turns into 0x00, 0x00 into 0x80
      // and 0x7F into 0xFF. "raw " bytes are unsigned already.
      if (bits == 8 && std::memcmp(compression, "raw ", 4) != 0) {
        for (int64_t at = 0; at < bytes; ++at) d[at] ^= 0x80;
      }
      // The bit depth alone cannot tell integers from floats, so the compression type decides.
      bool floating = (bits == 32 || bits == 64) && IsFloatType(compression);
      buffer.ReadInterleaved(d, bytes, bits, channels, floating, 0, 0);
      return;
    }
    if (std::memcmp(chunk, "COMM", 4) == 0) {
      uint8_t c[22];
      // Takes 18 bytes of format fields and 4 of compression type. In a chunk of 18 bytes the last
      // 4 already belong to the next chunk, and the seek by 18 - 22 = -4 below gives them back.
      ReadExact(stream, c, 22);
      // A common chunk too short to hold a compression type is not refused.
      if (aifc && length >= 22 && !IsDecodedType(c + 18))
        ThrowBadContents("Invalid AIFC file compression type contents.");
      buffer.SetChannelCount(Be16(c));
      buffer.SetBitDepth(Be16(c + 6));
      buffer.SetFloatSource(false);
      buffer.SetSampleRate(std::round(ExtendedToDouble(c + 8)));
      if (std::memcmp(c + 18, "sowt", 4) == 0) swap = false;
      if (aifc) std::memcpy(compression, c + 18, 4);
      stream.Seek(static_cast<int64_t>(length) - 22, ZStream::kFromCurrent);
      haveCommon = true;
    } else {
      stream.Seek(length, ZStream::kFromCurrent);
    }
    if (length & 1) {
      uint8_t pad = 0;
      // Chunks are padded to an even length, but some files lack the pad byte. A byte other than
      // zero is taken as the start of the next chunk and given back.
      if (stream.Read(&pad, 1) == 1 && pad != 0) stream.Seek(-1, ZStream::kFromCurrent);
    }
  }
}

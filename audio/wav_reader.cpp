// RIFF WAVE: the sample pass (ZWaveReader) and the chunk pass (ZWaveChunks::Read).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/audio_file_p.h"
#include "audio/sample_buffer.h"
#include "audio/sample_convert_p.h"
#include "audio/wave_chunks.h"
#include "core/exception.h"
#include "dsp/kernel_table.h"
#include "io/file_stream.h"

namespace kv::audio_internal {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Widening each byte to unsigned before shifting keeps a top byte of 0x80 or more from overflowing
// a signed int. Lengths of 2 GiB and above come out negative, which callers test for.
int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Reads the 12-byte RIFF header with the checks both passes share.
void ReadRiffHeader(ZStream& stream) {
  // Bytes 4 to 7, the RIFF size, are read but not checked; the passes find the end from the stream
  // itself.
  uint8_t header[12];
  if (stream.Read(header, 12) < 12) ThrowBadContents("No WAVe header found.");
  if (std::memcmp(header, "RIFF", 4) != 0) ThrowBadContents("The stream is not a RIFF standard file.");
  if (std::memcmp(header + 8, "WAVE", 4) != 0) ThrowBadContents("Note a WAVe file.");
}

// A chunk's length rounded up to even, as a forward distance.
int64_t RoundedLength(int32_t length) { return (static_cast<int64_t>(length) + 1) / 2 * 2; }

}  // namespace

// Call ReadHeader first: it leaves the stream on the first sample byte, and ReadSamples reads on
// from there with the format found.
class ZWaveReader {
 public:
  void ReadHeader(ZStream& stream);
  void ReadSamples(ZSampleBuffer& buffer);

  // 0 for integer samples, 1 for floating point.
  int32_t kind = 0;
  ZStream* stream = nullptr;
  int32_t channels = 0;
  int32_t bits = 0;
  int64_t dataLength = 0;
  // Bytes of the data chunk not yet delivered; starts equal to dataLength and drops with each
  // ReadSamples.
  int64_t remaining = 0;
  int64_t firstSample = 0;
  int32_t sampleRate = 0;
  std::vector<uint8_t> conversion;
  bool floatingPoint = false;
};

void ZWaveReader::ReadHeader(ZStream& source) {
  stream = &source;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(conversion);
  ReadRiffHeader(source);
  if (source.IsEnd()) ThrowBadContents("No data chunk found.");
  bool haveFormat = false;
  for (;;) {
    uint8_t id[4];
    if (source.Read(id, 4) < 4) ThrowBadContents("No chunk identifier found.");
    if (std::memcmp(id, "fmt ", 4) == 0) {
      // Four length bytes plus the 16 bytes that a format chunk must have, so each field sits 4
      // further on than in the chunk body: the bit depth at body offset 14 is f + 18.
      uint8_t f[20];
      if (source.Read(f, 20) < 20) ThrowBadContents("No format chunk found.");
      int32_t length = I32(f);
      if (length < 16) ThrowBadContents("Invalid WAVe file format.");
      int32_t tag = U16(f + 4);
      // Body bytes read so far, so that the seek below skips just the rest: a length of 18 leaves
      // 2, an extensible one of 40 leaves none.
      int64_t consumed = 16;
      // The extensible tag keeps the real one in the first two bytes of its subformat, body offset
      // 24, which is ext + 8. Too short a chunk for that is taken as integer samples.
      if (tag == 0xFFFE) {
        if (length >= 40) {
          uint8_t ext[24];
          if (source.Read(ext, 24) < 24) ThrowBadContents("No format chunk found.");
          tag = U16(ext + 8);
          consumed = 40;
        } else {
          tag = 1;
        }
      }
      if (tag == 1)
        kind = 0;
      else if (tag == 3)
        kind = 1;
      else
        ThrowBadContents("Invalid WAVe file format tag contents.");
      channels = static_cast<int16_t>(U16(f + 6));
      sampleRate = I32(f + 8);
      bits = static_cast<int16_t>(U16(f + 18));
      floatingPoint = kind == 1;
      // At least one channel and 8 bits make a frame at least one byte, so the later divisions by
      // the frame size cannot divide by zero. Channel counts above 32767 turned negative in the
      // cast and fail here too.
      if (channels < 1 || bits < 8) ThrowBadContents("Invalid WAVe file format.");
      haveFormat = true;
      source.Seek(RoundedLength(length) - consumed, ZStream::kFromCurrent);
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) ThrowBadContents("No format chunk found.");
      uint8_t l[4];
      if (source.Read(l, 4) < 4) ThrowBadContents("No data chunk length found.");
      int32_t length = I32(l);
      if (length <= 0) ThrowBadContents("Invalid data chunk length.");
      firstSample = source.GetPosition();
      // A declared length never reaches past the bytes that are there.
      dataLength = remaining = std::min<int64_t>(length, BytesLeft(source));
      return;
    } else {
      uint8_t l[4];
      if (source.Read(l, 4) < 4) ThrowBadContents("No unknown chunk length found.");
      int64_t rounded = RoundedLength(I32(l));
      if (rounded < 0) ThrowBadContents("Invalid unknown chunk length.");
      source.Seek(rounded, ZStream::kFromCurrent);
    }
    if (source.IsEnd()) ThrowBadContents("No data chunk found.");
  }
}

namespace {

// Ends the buffer after `frames` samples; an owned channel gets its zero guards there.
void EndAt(ZSampleBuffer& buffer, int64_t frames) {
  // The minimum means the buffer is only ever shortened.
  int32_t length = static_cast<int32_t>(std::min<int64_t>(buffer.Length(), frames));
  if (length == buffer.Length()) return;
  buffer.SetLength(length);
  if (buffer.IsAttached()) return;
  // Shortening by one sample already puts two of the three zeros past the old end, so owned
  // channels need room beyond their length.
  for (int32_t c = 0; c < buffer.TableCount(); ++c) std::fill(buffer.Channel(c) + length, buffer.Channel(c) + length + 3, 0.0f);
}

}  // namespace

// Mono and stereo 32-bit float going into a buffer of the same channel count skip the converter;
// everything else goes through the conversion block.
void ZWaveReader::ReadSamples(ZSampleBuffer& buffer) {
  if (remaining == 0) {
    buffer.Clear();
    return;
  }
  int64_t frameSize = static_cast<int64_t>(channels) * (bits / 8);
  // Counted in bytes. Stereo 16-bit data of 10 bytes with a 2-frame buffer gives 8; the 2 left
  // over are no whole frame.
  int64_t count = std::min(frameSize * buffer.Length(), remaining);
  int64_t got = 0;
  if (bits == 32 && floatingPoint && channels == 1 && buffer.ChannelCount() == 1 && count > 0) {
    got = stream->Read(buffer.Channel(0), count);
  } else if (bits == 32 && floatingPoint && channels == 2 && buffer.ChannelCount() == 2 && count > 0) {
    float pairs[1024];
    while (got < count) {
      int64_t want = std::min<int64_t>(count - got, sizeof pairs);
      int64_t n = stream->Read(pairs, want);
      // A stereo float frame is 8 bytes, so this is the frame to write next; the count passed
      // below is in floats, 1024 for a full block.
      int32_t start = static_cast<int32_t>(got / 8);
      kvdsp::DeinterleavePairsFloat(buffer.Channel(0) + start, buffer.Channel(1) + start, pairs, static_cast<int32_t>(n / 4));
      got += n;
      if (n < want) break;
    }
  } else {
    if (!IsSampleSize(bits)) ZException::Throw("Invalid source bitrate.");
    if (buffer.IsAttached()) buffer.SetLength(static_cast<int32_t>(count / frameSize));
    // Read and convert a block at a time: the same result as one read of everything,
    // without holding the whole chunk twice.
    int64_t block = std::max<int64_t>(1, (int64_t{1} << 18) / frameSize) * frameSize;
    conversion.resize(static_cast<size_t>(std::min(count, block)));
    int32_t fill = std::min(buffer.ChannelCount(), buffer.TableCount());
    int64_t frames = 0;
    while (got < count) {
      int64_t want = std::min(count - got, block);
      int64_t n = stream->Read(conversion.data(), want);
      // After a short read, a frame that is only partly there is dropped.
      int32_t whole = static_cast<int32_t>(n / frameSize);
      if (whole > 0 && fill > 0)
        ConvertInterleaved(conversion.data(), whole, bits, fill, floatingPoint, channels - fill, buffer.Channels(),
                           fill, static_cast<int32_t>(frames));
      frames += whole;
      got += n;
      if (n < want) break;
    }
  }
  // The stream ended early: the buffer is cut to the whole frames received, and a further call
  // finds nothing remaining and clears it.
  if (got < count) {
    EndAt(buffer, got / frameSize);
    remaining = 0;
  } else {
    remaining -= count;
  }
}

}  // namespace kv::audio_internal

using kv::audio_internal::BytesLeft;
using kv::audio_internal::I32;
using kv::audio_internal::ReadRiffHeader;
using kv::audio_internal::RoundedLength;
using kv::audio_internal::ThrowBadContents;

// The buffer is cleared before the header is parsed, so a bad header throws with the old contents
// already gone.
void ZSampleBuffer::ReadWav(ZStream& stream) {
  Clear();
  kv::audio_internal::ZWaveReader reader;
  reader.ReadHeader(stream);
  bitDepth_ = reader.bits;
  SetFloatSource(reader.kind == 1);
  int64_t frameSize = static_cast<int64_t>(reader.channels) * (reader.bits / 8);
  int32_t frames = static_cast<int32_t>(std::min<int64_t>(reader.dataLength / frameSize, INT32_MAX));
  double rate = static_cast<double>(reader.sampleRate);
  if (reader.channels != channelCount_ || frames != length_ || rate != sampleRate_) {
    Clear();
    sampleRate_ = rate;
    Allocate(reader.channels, frames);
  }
  reader.ReadSamples(*this);
}

void ZSampleBuffer::LoadWavFile(const ZString& path) {
  ZFileStream stream(path, ZFileStream::ModeRead);
  ReadWav(stream);
  ZGuardedCall("Load custom chunks", [&] {
    // The sample pass left the stream inside or after the data, while the chunk pass expects the
    // RIFF header.
    stream.Seek(0, ZStream::kFromStart);
    SetCustomChunks(new ZWaveChunks);
    customChunks_->Read(stream);
  });
}

// ---- Custom chunks ---------------------------------------------------------------

ZWaveChunks::~ZWaveChunks() {
  Empty();
  std::free(chunks_);
}

void ZWaveChunks::Empty() {
  for (int32_t i = 0; i < count_; ++i) {
    // Blocks come from Allocate, not new, so they are destroyed by hand and then released. The
    // pointer array stays for reuse.
    chunks_[i]->~ZMemoryBlock();
    ZMemoryBlock::Release(chunks_[i]);
  }
  count_ = 0;
}

ZMemoryBlock* ZWaveChunks::Append(int64_t bytes) {
  if (count_ == capacity_) {
    int32_t capacity = capacity_ == 0 ? 1 : capacity_ == 1 ? 2 : capacity_ * 2;
    // The result goes into a separate pointer so that a failed realloc leaves the old array owned
    // and intact.
    auto** grown = static_cast<ZMemoryBlock**>(std::realloc(chunks_, sizeof(ZMemoryBlock*) * capacity));
    if (!grown) throw std::bad_alloc();
    chunks_ = grown;
    capacity_ = capacity;
  }
  ZMemoryBlock* block = ZMemoryBlock::Allocate();
  try {
    block->Resize(bytes);
  } catch (...) {
    // The block is not in the array yet, so Empty would never reach it.
    block->~ZMemoryBlock();
    ZMemoryBlock::Release(block);
    throw;
  }
  chunks_[count_++] = block;
  return block;
}

void ZWaveChunks::Read(ZStream& stream) {
  Empty();
  ReadRiffHeader(stream);
  if (stream.IsEnd()) return;
  int64_t dataPosition = -1;
  do {
    uint8_t id[4];
    if (stream.Read(id, 4) < 4) ThrowBadContents("No chunk identifier found.");
    bool isData = std::memcmp(id, "data", 4) == 0;
    // Taken before the length is read, so the final seek lands on the data chunk's length field,
    // four bytes ahead of the samples.
    if (isData) dataPosition = stream.GetPosition();
    uint8_t l[4];
    if (stream.Read(l, 4) < 4) ThrowBadContents("No unknown chunk length found.");
    int32_t length = I32(l);
    if (length < 0) ThrowBadContents("The file format seems to be broken.");
    if (isData) {
      stream.Seek(length, ZStream::kFromCurrent);
      if (length & 1) {
        uint8_t pad = 0;
        // Some files lack the pad byte after an odd length. A nonzero byte is taken as the start
        // of the next identifier and given back.
        if (stream.Read(&pad, 1) == 1 && pad != 0) stream.Seek(-1, ZStream::kFromCurrent);
      }
    } else if (std::memcmp(id, "fmt ", 4) == 0) {
      stream.Seek(RoundedLength(length), ZStream::kFromCurrent);
    } else {
      int64_t rounded = RoundedLength(length);
      // Ends the whole walk, so chunks after an oversized one are not kept either.
      if (rounded > kLargestKept) break;
      ZMemoryBlock* block = Append(rounded + 8);
      uint8_t* p = block->data;
      std::memcpy(p, id, 4);
      // The kept copy states the rounded length: a 5-byte chunk is stored as 6.
      uint32_t stored = static_cast<uint32_t>(rounded);
      std::memcpy(p + 4, &stored, 4);
      // A chunk cut short by the end of the file keeps zeros where its bytes are missing.
      int64_t got = std::max<int64_t>(stream.Read(p + 8, rounded), 0);
      std::memset(p + 8 + got, 0, static_cast<size_t>(rounded - got));
      const uint8_t* data = p + 8;
      if (std::memcmp(id, "smpl", 4) == 0) {
        std::memset(sampler, 0, sizeof sampler);
        std::memcpy(sampler, data, static_cast<size_t>(std::min<int64_t>(rounded, 36)));
        hasSampler = true;
        // The eighth sampler field is the loop count; the first loop's 24 bytes follow the 36
        // fixed ones. With 48 bytes, 12 are copied and the rest of the loop stays zero.
        if (rounded > 36 && sampler[7] != 0) {
          std::memset(firstLoop, 0, sizeof firstLoop);
          std::memcpy(firstLoop, data + 36, static_cast<size_t>(std::min<int64_t>(rounded - 36, 24)));
          hasLoop = true;
        }
      } else if (std::memcmp(id, "inst", 4) == 0) {
        std::memset(instrument, 0, sizeof instrument);
        std::memcpy(instrument, data, static_cast<size_t>(std::min<int64_t>(rounded, 7)));
        hasInstrument = true;
      }
    }
  } while (!stream.IsEnd());
  if (dataPosition >= 0) stream.Seek(dataPosition, ZStream::kFromStart);
}

/*
 * Manages the memory behind a buffer's channels and converts interleaved samples into it. Two
 * parallel tables carry the channels: blocks_ holds the addresses to free, data_ the address of
 * sample 0 in each block. Taking new memory or attaching to another buffer's goes through Clear
 * first, where the attached flag decides whether to free and reservedLength_ decides how.
 * ReadInterleaved works out how many frames and channels fit, then hands raw pointers to
 * ConvertInterleaved, which checks no bounds itself.
 */
#include "audio/sample_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/sample_convert_p.h"
#include "audio/wave_chunks.h"
#include "core/exception.h"
#include "core/virtual_memory.h"
#include "dsp/kernel_table.h"

namespace kv::audio_internal {

namespace {

int32_t NextPowerOfTwo(int32_t n) {
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

}  // namespace

// Storage is inline up to two entries and on the heap above. The new array is obtained before any
// member changes, so a throw leaves the table as it was.
void ChannelTable::SetCapacity(int32_t capacity) {
  if (capacity == capacity_) return;
  float** target = inline_;
  if (capacity > 2) {
    // aligned_alloc wants a multiple of the alignment: with 8-byte pointers, 5 entries take 40
    // bytes, rounded up to 64.
    size_t bytes = (static_cast<size_t>(capacity) * sizeof(float*) + 31) / 32 * 32;
    target = static_cast<float**>(std::aligned_alloc(32, bytes));
    if (!target) ZException::Throw("Out of memory.");
  }
  int32_t keep = std::min(count_, capacity);
  if (target != entries_) {
    // Moving between inline and heap storage, or heap to heap: copy over.
    float* saved[2] = {nullptr, nullptr};
    if (target == inline_) {
      std::copy(entries_, entries_ + keep, saved);
      std::copy(saved, saved + keep, target);
    } else {
      std::copy(entries_, entries_ + keep, target);
    }
    if (entries_ != inline_) std::free(entries_);
  }
  entries_ = target;
  capacity_ = capacity;
  count_ = keep;
  std::fill(entries_ + count_, entries_ + std::max(capacity_, count_), nullptr);
}

// Growing past the capacity takes exactly n slots. A lower count keeps the storage until n is at
// most a quarter of the capacity: with capacity 9, a count of 3 stays on the same heap array,
// while a count of 2 moves back inline.
void ChannelTable::SetCount(int32_t n) {
  if (n > count_) {
    if (capacity_ < n) SetCapacity(n);
    // Slots above a lowered count may still hold old pointers, so they are nulled before they
    // count again.
    std::fill(entries_ + count_, entries_ + n, nullptr);
    count_ = n;
    return;
  }
  count_ = std::max(n, 0);
  int32_t target = n < 3 ? std::max(n, 0) : NextPowerOfTwo(n);
  if (target > capacity_ || (target < capacity_ && n <= capacity_ / 4)) SetCapacity(target);
}

void ChannelTable::Release() {
  if (entries_ != inline_) std::free(entries_);
  entries_ = inline_;
  inline_[0] = inline_[1] = nullptr;
  capacity_ = 0;
  count_ = 0;
}

}  // namespace kv::audio_internal

ZSampleBuffer::ZSampleBuffer() { refCount_.exchange(1); }

ZSampleBuffer::~ZSampleBuffer() {
  Clear();
  data_.Release();
  blocks_.Release();
}

void ZSampleBuffer::DeleteCustomChunks() {
  delete customChunks_;
  customChunks_ = nullptr;
}

void ZSampleBuffer::SetCustomChunks(ZWaveChunks* chunks) {
  // Without this return, setting the same object again would delete it and then keep the pointer.
  if (chunks == customChunks_) return;
  DeleteCustomChunks();
  customChunks_ = chunks;
}

// The attached flag and reservedLength_ move with the tables, so each side later frees its new
// blocks the way they were made.
void ZSampleBuffer::Swap(ZSampleBuffer& other) noexcept {
  data_.Swap(other.data_);
  blocks_.Swap(other.blocks_);
  std::swap(length_, other.length_);
  std::swap(sampleRate_, other.sampleRate_);
  std::swap(channelCount_, other.channelCount_);
  std::swap(peak_, other.peak_);
  std::swap(allocatedLength_, other.allocatedLength_);
  std::swap(reservedLength_, other.reservedLength_);
  std::swap(customChunks_, other.customChunks_);
  std::swap(bitDepth_, other.bitDepth_);
  std::swap(flags_, other.flags_);
  std::swap(name_, other.name_);
}

void ZSampleBuffer::Clear() {
  if (!IsAttached() && data_.Count() > 0) {
    int32_t n = std::min(channelCount_, blocks_.Count());
    for (int32_t i = 0; i < n; ++i) {
      // blocks_ holds the address the allocator returned, data_ does not. An entry is null when
      // Allocate threw before reaching that channel.
      float* block = blocks_[i];
      if (!block) continue;
      // AllocateChannel chooses by the same test, so reservedLength_ has to stay zero or stay
      // non-zero while the blocks live.
      if (reservedLength_ != 0)
        VirtualMemoryFree(block);
      else
        std::free(block);
    }
  }
  data_.Release();
  blocks_.Release();
  length_ = 0;
  allocatedLength_ = 0;
  flags_ &= ~kAttached;
  DeleteCustomChunks();
}

void ZSampleBuffer::Allocate(int32_t channels, int32_t length) {
  channels = std::max(channels, 0);
  length = std::max(length, 0);
  if (channels == channelCount_ && length == length_) return;
  Clear();
  length_ = length;
  data_.SetCount(channels);
  blocks_.SetCount(channels);
  // Set before the loop, so that Clear can free the blocks already made if a later channel throws.
  channelCount_ = channels;
  for (int32_t i = 0; i < channels; ++i) AllocateChannel(i, length);
  allocatedLength_ = length;
}

// Lays out one guard, the samples and three guards: length 10 needs 14 floats or 56 bytes, rounded
// up to 64 on the heap. The samples are not initialised here, and both tables must already have
// the slot.
void ZSampleBuffer::AllocateChannel(int32_t channel, int32_t length) {
  length = std::max(length, 0);
  float* block = nullptr;
  if (reservedLength_ != 0) {
    int64_t reserve = static_cast<int64_t>(reservedLength_) * 4 + 16;
    block = static_cast<float*>(VirtualMemoryReserve(reserve));
    if (!block) ZException::Throw("Out of memory.");
    try {
      // Commits the samples plus 16 bytes for the four guards. The block is in no table yet, so a
      // throw has to release it here.
      VirtualMemoryRealloc(block, 0, static_cast<int64_t>(length) * 4 + 16);
    } catch (...) {
      VirtualMemoryFree(block);
      throw;
    }
  } else {
    size_t bytes = (static_cast<size_t>(length) + 4) * sizeof(float);
    block = static_cast<float*>(std::aligned_alloc(32, (bytes + 31) / 32 * 32));
    if (!block) ZException::Throw("Out of memory.");
  }
  block[0] = 0.0f;
  block[length + 1] = block[length + 2] = block[length + 3] = 0.0f;
  blocks_[channel] = block;
  data_[channel] = block + 1;
}

void ZSampleBuffer::SetFormat(int32_t channels, double sampleRate, int32_t length, bool zero) {
  double diff = sampleRate - sampleRate_;
  // The negated range makes a NaN rate count as a change too.
  if (channels != channelCount_ || length != length_ || !(diff > -1e-10 && diff < 1e-10)) {
    // Allocate returns early for an unchanged shape. Clearing first resets the length, so a new
    // rate alone still gets fresh blocks when length is above 0.
    Clear();
    sampleRate_ = sampleRate;
    Allocate(channels, length);
  }
  if (zero) {
    int32_t n = std::min(channelCount_, data_.Count());
    for (int32_t i = 0; i < n; ++i)
      if (data_[i]) std::fill(data_[i], data_[i] + length_, 0.0f);
  }
}

void ZSampleBuffer::Attach(float* const* arrays, int32_t channels, int32_t length, int32_t offset) {
  Clear();
  channels = std::max(channels, 0);
  length_ = allocatedLength_ = std::max(length, 0);
  flags_ |= kAttached;
  data_.SetCount(channels);
  blocks_.SetCount(channels);
  channelCount_ = channels;
  for (int32_t i = 0; i < channels; ++i) {
    blocks_[i] = arrays[i];
    data_[i] = arrays[i] + offset;
  }
}

// The offset is clamped first, then the length to what remains. Of 100 samples, offset 10 with a
// maximum of 20 shows samples 10 to 29; offset 150 becomes 100 and shows none.
void ZSampleBuffer::ViewOf(const ZSampleBuffer& other, int32_t maxLength, int32_t offset) {
  offset = std::clamp(offset, 0, std::max(other.length_, 0));
  int32_t length = std::clamp(other.length_ - offset, 0, std::max(maxLength, 0));
  if (&other == this) {
    // The buffer keeps whatever it held; only the window moves.
    for (int32_t i = 0; i < data_.Count(); ++i)
      if (data_[i]) data_[i] += offset;
    // blocks_ still points at the start of each block, so owned memory can be freed after the
    // window has moved.
    length_ = length;
    return;
  }
  Clear();
  channelCount_ = other.channelCount_;
  sampleRate_ = other.sampleRate_;
  allocatedLength_ = other.allocatedLength_;
  length_ = length;
  name_ = other.name_;
  flags_ |= kAttached;
  int32_t n = std::min(other.channelCount_, other.data_.Count());
  data_.SetCount(n);
  blocks_.SetCount(n);
  for (int32_t i = 0; i < n; ++i) {
    // With offset 0 this is the very address the source would free, which lets a view take over
    // ownership. With a larger offset it points inside the block and must not be freed.
    blocks_[i] = other.blocks_[i] ? other.blocks_[i] + offset : nullptr;
    data_[i] = other.data_[i] ? other.data_[i] + offset : nullptr;
  }
}

// Forgets owned blocks as well as attached ones, so an owner calls this once another buffer has
// taken them over. Unlike Clear, it keeps the custom chunks.
void ZSampleBuffer::ReleaseChannels() {
  data_.Release();
  blocks_.Release();
  length_ = 0;
  allocatedLength_ = 0;
  flags_ &= ~kAttached;
}

// ---- Interleaved sample conversion -------------------------------------------------

namespace {

template <typename T>
T LoadLe(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Steps by whole frames, which passes over the skipped channels at the end of each. With 16-bit
// samples, two channels and one skipped, a frame is 6 bytes and channel 1 is read at bytes 2, 8,
// 14 and so on.
template <typename Convert>
void ConvertFrames(const uint8_t* src, int64_t frameBytes, int32_t bytesPerSample, float* const* out,
                   int32_t fill, int32_t start, int32_t frames, Convert convert) {
  if (fill == 2) {
    // The common stereo case in one pass over the source.
    float* left = out[0] + start;
    float* right = out[1] + start;
    for (int32_t f = 0; f < frames; ++f, src += frameBytes) {
      left[f] = convert(src);
      right[f] = convert(src + bytesPerSample);
    }
    return;
  }
  for (int32_t c = 0; c < fill; ++c) {
    const uint8_t* p = src + static_cast<int64_t>(c) * bytesPerSample;
    float* dst = out[c] + start;
    for (int32_t f = 0; f < frames; ++f, p += frameBytes) dst[f] = convert(p);
  }
}

}  // namespace

bool kv::audio_internal::IsSampleSize(int32_t bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

void kv::audio_internal::ConvertInterleaved(const uint8_t* src, int32_t frames, int32_t bits, int32_t channels,
                                            bool floatingPoint, int32_t skippedChannels, float* const* channelArrays,
                                            int32_t fill, int32_t start) {
  int64_t frameBytes = (static_cast<int64_t>(channels) + skippedChannels) * (bits / 8);
  float* const* out = channelArrays;
  switch (bits) {
    case 8:
      ConvertFrames(src, frameBytes, 1, out, fill, start, frames, [](const uint8_t* p) {
        return static_cast<float>(static_cast<int32_t>(*p) - 127) * kv::audio_internal::kScale8;
      });
      break;
    case 16:
      ConvertFrames(src, frameBytes, 2, out, fill, start, frames, [](const uint8_t* p) {
        return static_cast<float>(LoadLe<int16_t>(p)) * kv::audio_internal::kScale16;
      });
      break;
    case 24:
      ConvertFrames(src, frameBytes, 3, out, fill, start, frames, [](const uint8_t* p) {
        // The bytes fill the upper part of the word so that shifting back by 8 carries the sign
        // down: 00 00 80 becomes 0x80000000, then -8388608.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24) >>
                    8;
        return static_cast<float>(v) * kv::audio_internal::kScale24;
      });
      break;
    case 32:
      if (!floatingPoint) {
        ConvertFrames(src, frameBytes, 4, out, fill, start, frames, [](const uint8_t* p) {
          // A float has 24 significant bits, so the product is formed in double and rounded to
          // float at the end.
          return static_cast<float>(static_cast<double>(LoadLe<int32_t>(p)) * kv::audio_internal::kScale32);
        });
      } else if (channels == 1 && skippedChannels == 0) {
        std::memcpy(out[0] + start, src, static_cast<size_t>(frames) * 4);
      } else if (channels == 2 && skippedChannels == 0 && fill == 2) {
        // The pairs may sit at any address: split them through an aligned copy.
        float pairs[1024];
        for (int32_t done = 0; done < frames;) {
          // 512 pairs fill the 1024 floats; 1500 frames go in rounds of 512, 512 and 476.
          int32_t n = std::min(frames - done, 512);
          std::memcpy(pairs, src + static_cast<int64_t>(done) * 8, static_cast<size_t>(n) * 8);
          kvdsp::DeinterleavePairsFloat(out[0] + start + done, out[1] + start + done, pairs, 2 * n);
          done += n;
        }
      } else {
        ConvertFrames(src, frameBytes, 4, out, fill, start, frames,
                      [](const uint8_t* p) { return LoadLe<float>(p); });
      }
      break;
    case 64:
      if (!floatingPoint) {
        ConvertFrames(src, frameBytes, 8, out, fill, start, frames, [](const uint8_t* p) {
          return static_cast<float>(static_cast<double>(LoadLe<int64_t>(p)) * 0x1p-63);
        });
      } else {
        ConvertFrames(src, frameBytes, 8, out, fill, start, frames,
                      [](const uint8_t* p) { return static_cast<float>(LoadLe<double>(p)); });
        for (int32_t c = 0; c < fill; ++c) kvdsp::ClampFloat(out[c] + start, out[c] + start, frames, -100.0f, 100.0f);
      }
      break;
  }
}

int32_t ZSampleBuffer::ReadInterleaved(const void* source, int64_t byteCount, int32_t bits, int32_t channels,
                                       bool floatingPoint, int32_t skippedChannels, int32_t firstFrame) {
  if (!kv::audio_internal::IsSampleSize(bits)) ZException::Throw("Invalid source bitrate.");
  channels = std::max(channels, 0);
  skippedChannels = std::max(skippedChannels, 0);
  int64_t frameBytes = (static_cast<int64_t>(channels) + skippedChannels) * (bits / 8);
  // Counts whole frames and drops a partial one at the end; a frame of no bytes gives 0 instead of
  // a division by zero.
  int64_t frames64 = frameBytes > 0 && byteCount > 0 ? byteCount / frameBytes : 0;
  int32_t frames = static_cast<int32_t>(std::min<int64_t>(frames64, INT32_MAX));
  int32_t start = 0;
  if (firstFrame <= 0) {
    // A buffer that already has this shape keeps its memory, attached or owned, and is overwritten
    // in place.
    Allocate(channels, frames);
  } else {
    start = std::min(firstFrame, length_);
  }
  frames = std::min(frames, length_ - start);
  // The channel count can outlast the tables after Clear, so the table's own count limits the
  // writes too.
  int32_t fill = std::min({channels, channelCount_, data_.Count()});
  if (frames <= 0 || fill <= 0) return std::max(frames, 0);
  kv::audio_internal::ConvertInterleaved(static_cast<const uint8_t*>(source), frames, bits, channels, floatingPoint,
                                         skippedChannels, data_.Entries(), fill, start);
  return frames;
}

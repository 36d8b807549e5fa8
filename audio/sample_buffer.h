// ZSampleBuffer: the one container of audio samples. Every reader fills one, the
// resampler and the signal generator work on one. Samples are 32-bit floats, one
// array per channel, full scale +-1.0.
//
//   ZSampleBuffer buffer;
//   LoadAudioFile(buffer, path);               // any supported kind (audio_file.h)
//   const float* left = buffer.Channel(0);     // Length() samples
//
// A buffer owns its channel blocks, or is attached to memory of somebody else's
// (Attach, ViewOf) that it never frees.
//
// Pitfalls:
//  - Each owned channel has one guard sample before sample 0 and three after the
//    last, all zero, so interpolators may read slightly past both ends.
//  - Clear keeps the channel count, rate, bit depth, peak, reserved length and name:
//    a cleared buffer may report channels while holding no memory. Test Length()
//    before touching channel data.
//  - A view is attached: it must not outlive the buffer it shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "core/string.h"

class ZStream;
class ZWaveChunks;

namespace kv::audio_internal {

// Per-channel pointers: two entries inline, 32-byte-aligned heap storage above two.
class ChannelTable {
 public:
  ChannelTable() = default;
  ~ChannelTable() { Release(); }
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void SetCount(int32_t n);
  void Release();
  float*& operator[](int32_t i) { return entries_[i]; }
  float* operator[](int32_t i) const { return entries_[i]; }
  float* const* Entries() const { return entries_; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // Exchanges the entries; an inline table stays inline in its new owner.
  void Swap(ChannelTable& other) noexcept {
    const bool wasInline = entries_ == inline_, otherInline = other.entries_ == other.inline_;
    std::swap(inline_[0], other.inline_[0]);
    std::swap(inline_[1], other.inline_[1]);
    std::swap(entries_, other.entries_);
    std::swap(capacity_, other.capacity_);
    std::swap(count_, other.count_);
    if (otherInline) entries_ = inline_;
    if (wasInline) other.entries_ = other.inline_;
  }

 private:
  void SetCapacity(int32_t capacity);

  float** entries_ = inline_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  float* inline_[2] = {nullptr, nullptr};
};

}  // namespace kv::audio_internal

class ZSampleBuffer {
 public:
  ZSampleBuffer();
  ~ZSampleBuffer();
  ZSampleBuffer(const ZSampleBuffer&) = delete;
  ZSampleBuffer& operator=(const ZSampleBuffer&) = delete;

  // Frees owned channel memory and the custom chunks; see the pitfalls above.
  void Clear();
  // Nothing happens when both equal the current values. A negative length counts as 0.
  void Allocate(int32_t channels, int32_t length);
  // Throws "Out of memory." (code 0) when the block cannot be made.
  void AllocateChannel(int32_t channel, int32_t length);
  // Reallocates when channels, length or rate (by 1e-10 or more) differ.
  void SetFormat(int32_t channels, double sampleRate, int32_t length, bool zero);
  // Attaches to the caller's arrays; channel i starts at arrays[i] + offset.
  void Attach(float* const* arrays, int32_t channels, int32_t length, int32_t offset);
  // Shows `other` from `offset` on, at most maxLength samples and never past its end.
  void ViewOf(const ZSampleBuffer& other, int32_t maxLength, int32_t offset);
  // Ends an attachment without touching the memory.
  void ReleaseChannels();
  // Stretches every channel to `length` samples (resample.cpp); the name and custom
  // chunks are dropped. Samples the source does not reach are 0. Throws "Out of
  // memory." and leaves the buffer as it was when the new channels cannot be made.
  void ResampleToLength(int32_t length);
  // Exchanges everything but the reference counts, so that a buffer can be filled
  // aside and taken over only once it is whole.
  void Swap(ZSampleBuffer& other) noexcept;

  // Converts interleaved little-endian samples (see audio_file.h for the formulas);
  // returns the frames written. firstFrame <= 0 sizes the buffer first; otherwise the
  // frames go from there on, never past the buffer's length or channels.
  int32_t ReadInterleaved(const void* source, int64_t byteCount, int32_t bits, int32_t channels,
                          bool floatingPoint, int32_t skippedChannels, int32_t firstFrame);

  // Readers that are members (wav_reader.cpp, zaf_reader.cpp, audio_file.cpp).
  void LoadWavFile(const ZString& path);
  void ReadWav(ZStream& stream);
  void LoadZaf(ZStream& stream);
  void LoadZafFile(const ZString& path);
  void LoadMp3File(const ZString& path);

  int32_t ReferenceCount() const { return refCount_.load(); }
  int32_t ChannelCount() const { return channelCount_; }
  int32_t Length() const { return length_; }
  double SampleRate() const { return sampleRate_; }
  int32_t BitDepth() const { return bitDepth_; }
  float Peak() const { return peak_; }
  int32_t AllocatedLength() const { return allocatedLength_; }
  int32_t ReservedLength() const { return reservedLength_; }
  bool IsAttached() const { return (flags_ & kAttached) != 0; }
  bool IsFloatSource() const { return (flags_ & kFloatSource) != 0; }
  const ZString& Name() const { return name_; }
  ZWaveChunks* CustomChunks() const { return customChunks_; }
  float* Channel(int32_t i) const { return data_[i]; }
  float* const* Channels() const { return data_.Entries(); }
  int32_t TableCount() const { return data_.Count(); }
  int32_t TableCapacity() const { return data_.Capacity(); }

  void SetLength(int32_t length) { length_ = length; }
  void SetSampleRate(double rate) { sampleRate_ = rate; }
  void SetChannelCount(int32_t channels) { channelCount_ = channels; }
  void SetBitDepth(int32_t bits) { bitDepth_ = bits; }
  void SetPeak(float peak) { peak_ = peak; }
  void SetFloatSource(bool on) { flags_ = on ? (flags_ | kFloatSource) : (flags_ & ~kFloatSource); }
  void ClearAttachedFlag() { flags_ &= ~kAttached; }
  // Takes effect at the next allocation: channels then reserve this many samples of
  // address space and commit what the length needs.
  void SetReservedLength(int32_t length) { reservedLength_ = length; }
  void SetName(const ZString& name) { name_ = name; }
  // Replaces the custom chunks (the buffer owns them from now on).
  void SetCustomChunks(ZWaveChunks* chunks);

 private:
  static constexpr uint8_t kAttached = 1;
  static constexpr uint8_t kFloatSource = 2;

  void DeleteCustomChunks();

  std::atomic<int32_t> refCount_;
  kv::audio_internal::ChannelTable data_;
  kv::audio_internal::ChannelTable blocks_;
  int32_t length_ = 0;
  double sampleRate_ = 48000.0;
  int32_t channelCount_ = 0;
  float peak_ = 0.0f;
  int32_t allocatedLength_ = 0;
  int32_t reservedLength_ = 0;
  ZWaveChunks* customChunks_ = nullptr;
  int32_t bitDepth_ = 32;
  uint8_t flags_ = kFloatSource;
  ZString name_;
};

/*
 * Checks what each ZSampleBuffer call allocates, keeps or frees, and which exact floats the
 * conversions give. Ownership is partly tested by buffers going out of scope, where a wrong free
 * or a leak shows in a sanitizer run and not in an EXPECT line. Fill writes values that tell
 * channel and index apart, while Bytes and Raw build the packed sources for ReadInterleaved. Each
 * test makes its own buffers, so the tests share no state.
 */
#include "audio/sample_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sample_convert_p.h"
#include "audio/wave_chunks.h"
#include "tests/support/stream_helpers.h"

namespace {

using kvtest::ExpectThrow;

// Channels stay distinct for lengths up to 1000: with base 1, sample 4 of channel 1 gets 1 + 1000
// + 4 = 1005.
void Fill(ZSampleBuffer& b, float base) {
  for (int32_t c = 0; c < b.ChannelCount(); ++c)
    for (int32_t i = 0; i < b.Length(); ++i) b.Channel(c)[i] = base + static_cast<float>(c * 1000 + i);
}

TEST(SampleBuffer, StartsEmptyWithDefaults) {
  ZSampleBuffer b;
  EXPECT_EQ(b.ReferenceCount(), 1);
  EXPECT_EQ(b.ChannelCount(), 0);
  EXPECT_EQ(b.Length(), 0);
  EXPECT_EQ(b.SampleRate(), 48000.0);
  EXPECT_EQ(b.BitDepth(), 32);
  EXPECT_EQ(b.CustomChunks(), nullptr);
  EXPECT_TRUE(b.Name().IsEmpty());
  EXPECT_TRUE(b.IsFloatSource());
}

TEST(SampleBuffer, AllocateMakesZeroedGuardsAroundAlignedBlocks) {
  ZSampleBuffer b;
  b.Allocate(3, 10);
  ASSERT_EQ(b.ChannelCount(), 3);
  EXPECT_EQ(b.Length(), 10);
  EXPECT_EQ(b.AllocatedLength(), 10);
  EXPECT_EQ(b.TableCount(), 3);
  EXPECT_EQ(b.TableCapacity(), 3);
  for (int32_t c = 0; c < 3; ++c) {
    const float* p = b.Channel(c);
    // The block start is what is aligned to 32 bytes; sample 0 sits one float later, behind the
    // leading guard.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p - 1) % 32, 0u);
    EXPECT_EQ(p[-1], 0.0f);
    EXPECT_EQ(p[10], 0.0f);
    EXPECT_EQ(p[11], 0.0f);
    EXPECT_EQ(p[12], 0.0f);
  }
}

TEST(SampleBuffer, AllocateWithSameShapeKeepsSamples) {
  ZSampleBuffer b;
  b.Allocate(2, 5);
  Fill(b, 1.0f);
  float* before = b.Channel(1);
  b.Allocate(2, 5);
  EXPECT_EQ(b.Channel(1), before);
  EXPECT_EQ(b.Channel(1)[4], 1005.0f);
}

TEST(SampleBuffer, ClearKeepsFormatButNoMemory) {
  ZSampleBuffer b;
  b.SetFormat(2, 44100.0, 8, true);
  b.SetName(ZString("kick"));
  b.SetBitDepth(24);
  b.SetCustomChunks(new ZWaveChunks);
  b.Clear();
  EXPECT_EQ(b.ChannelCount(), 2);
  EXPECT_EQ(b.SampleRate(), 44100.0);
  EXPECT_EQ(b.BitDepth(), 24);
  EXPECT_EQ(b.Name().ToUtf8(), "kick");
  EXPECT_EQ(b.Length(), 0);
  EXPECT_EQ(b.TableCount(), 0);
  EXPECT_EQ(b.CustomChunks(), nullptr);
  b.Allocate(2, 0);  // the same shape: nothing is made
  EXPECT_EQ(b.TableCount(), 0);
  EXPECT_EQ(b.ChannelCount(), 2);
}

TEST(SampleBuffer, NegativeLengthAllocatesAsZero) {
  ZSampleBuffer b;
  b.Allocate(1, -5);
  EXPECT_EQ(b.Length(), 0);
  // The channel count went from 0 to 1, so a block is made although the length is still 0.
  ASSERT_EQ(b.TableCount(), 1);
  EXPECT_EQ(b.Channel(0)[0], 0.0f);  // the trailing guards of an empty channel
}

TEST(SampleBuffer, SetFormatReallocatesOnlyOnRealChanges) {
  ZSampleBuffer b;
  b.SetFormat(1, 44100.0, 4, true);
  float* first = b.Channel(0);
  b.Channel(0)[0] = 7.0f;
  // The rates differ by less than the 1e-10 tolerance, so the block and its 7 survive.
  b.SetFormat(1, 44100.00000000001, 4, false);
  EXPECT_EQ(b.Channel(0), first);
  EXPECT_EQ(b.Channel(0)[0], 7.0f);
  // Zeroing does not depend on reallocating: the kept block is cleared in place.
  b.SetFormat(1, 44100.00000000001, 4, true);
  EXPECT_EQ(b.Channel(0)[0], 0.0f);
  b.SetFormat(1, 48000.0, 4, false);
  EXPECT_EQ(b.SampleRate(), 48000.0);
}

TEST(SampleBuffer, AttachLeavesCallerArraysAlone) {
  std::vector<float> a(8, 1.0f), c(8, 2.0f);
  float* arrays[] = {a.data(), c.data()};
  {
    ZSampleBuffer b;
    b.Attach(arrays, 2, 6, 2);
    EXPECT_TRUE(b.IsAttached());
    EXPECT_EQ(b.Channel(1), c.data() + 2);
    EXPECT_EQ(b.Length(), 6);
    b.Clear();
    EXPECT_FALSE(b.IsAttached());
    // Attached once more so that the destructor, too, runs on an attached buffer.
    b.Attach(arrays, 2, 6, 0);
  }
  EXPECT_EQ(a[0], 1.0f);  // destroyed without freeing (ASan would report a bad free)
}

TEST(SampleBuffer, ViewOfNeverReachesPastItsSource) {
  ZSampleBuffer source;
  source.SetFormat(2, 22050.0, 100, true);
  source.SetName(ZString("loop"));
  Fill(source, 0.0f);
  // INT32_MAX asks for everything up to the source's end. Offset 150 is pulled back to 100 and
  // leaves nothing, and a maximum of -3 counts as 0.
  struct Case {
    int32_t maxLength, offset, length;
  } cases[] = {{INT32_MAX, 10, 90}, {20, 10, 20}, {INT32_MAX, 0, 100}, {INT32_MAX, 150, 0}, {-3, 0, 0}};
  for (const Case& c : cases) {
    ZSampleBuffer view;
    view.ViewOf(source, c.maxLength, c.offset);
    EXPECT_EQ(view.Length(), c.length) << c.offset << " " << c.maxLength;
    EXPECT_TRUE(view.IsAttached());
    EXPECT_EQ(view.SampleRate(), 22050.0);
    EXPECT_EQ(view.Name().ToUtf8(), "loop");
    // An empty view has no sample to compare; for offset 150 its pointer stands on the source's
    // trailing guard.
    if (c.length > 0) {
      EXPECT_EQ(view.Channel(1)[0], 1000.0f + c.offset);
    }
  }
}

TEST(SampleBuffer, HandOverThroughViewTransfersOwnership) {
  ZSampleBuffer target;
  {
    ZSampleBuffer temp;
    temp.SetFormat(1, 48000.0, 16, true);
    temp.Channel(0)[3] = 0.5f;
    // The offset has to be 0 here, so that the view's block pointers are the addresses to free.
    target.ViewOf(temp, INT32_MAX, 0);
    // This step and the next belong together: without this one the block would be freed twice,
    // without the next one never.
    temp.ReleaseChannels();
    target.ClearAttachedFlag();
  }
  EXPECT_EQ(target.Channel(0)[3], 0.5f);  // the temporary freed nothing; the target frees it (leak check)
}

TEST(SampleBuffer, TablesMoveToHeapAboveTwoAndBack) {
  ZSampleBuffer b;
  for (int32_t channels : {1, 2, 3, 5, 9, 2, 1}) {
    b.Allocate(channels, 3);
    EXPECT_EQ(b.TableCount(), channels);
    // Allocate releases the tables before growing them, so the capacity matches the count each
    // time: 5 for five channels, not the next power of two.
    EXPECT_EQ(b.TableCapacity(), channels);
    for (int32_t c = 0; c < channels; ++c) b.Channel(c)[2] = static_cast<float>(c);
    EXPECT_EQ(b.Channel(channels - 1)[2], static_cast<float>(channels - 1));
  }
}

TEST(SampleBuffer, ReservedMemoryCommitsWhatTheLengthNeeds) {
  ZSampleBuffer b;
  b.SetReservedLength(1 << 20);
  // Each channel commits 1000 * 4 + 16 = 4016 bytes of its reservation.
  b.Allocate(2, 1000);
  b.Channel(1)[999] = 3.0f;
  EXPECT_EQ(b.Channel(1)[1000], 0.0f);
  // Clear comes before the reserved length changes, because that value selects how the blocks are
  // released.
  b.Clear();
  b.SetReservedLength(100);
  EXPECT_ANY_THROW(b.Allocate(1, 100000));  // beyond the reservation
}

// ---- ReadInterleaved -----------------------------------------------------------------

struct ConversionCase {
  const char* name;
  std::string bytes;
  int32_t bits;
  // Matters at 32 and 64 bits. Smaller sizes are converted as integers either way, which two of
  // the cases below show by passing true.
  bool floating;
  float expected;
};

// Appending one char at a time keeps zero bytes inside a sample.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Gives the bytes in the machine's own order, the order in which the converter loads whole values.
template <typename T>
std::string Raw(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

TEST(ReadInterleaved, ConvertsEverySampleSizeByItsFixedFactor) {
  const ConversionCase cases[] = {
      {"8-bit 127 is silence", Bytes({127}), 8, false, 0.0f},
      {"8-bit 128 (signed silence) is +1/127", Bytes({128}), 8, false, 0.007874016f},
      {"8-bit 255", Bytes({255}), 8, false, 128.0f * 0.007874016f},
      {"8-bit 0", Bytes({0}), 8, true, -1.0f},
      {"16-bit max", Raw<int16_t>(32767), 16, false, 1.0f},
      {"16-bit min", Raw<int16_t>(-32768), 16, true, -32768.0f * 3.0518509e-05f},
      {"24-bit 0x800000", Bytes({0, 0, 0x80}), 24, false, -8388608.0f * 1.1920930e-07f},
      {"24-bit 1", Bytes({1, 0, 0}), 24, false, 1.1920930e-07f},
      {"32-bit int max", Raw<int32_t>(INT32_MAX), 32, false, 1.0f},
      {"32-bit int min", Raw<int32_t>(INT32_MIN), 32, false, -1.0f},
      {"32-bit float", Raw<float>(0.25f), 32, true, 0.25f},
      {"64-bit int", Raw<int64_t>(INT64_MIN / 2), 64, false, -0.5f},
      {"64-bit float", Raw<double>(-0.125), 64, true, -0.125f},
      {"64-bit float clamped", Raw<double>(1000.0), 64, true, 100.0f},
      {"64-bit float clamped below", Raw<double>(-1e300), 64, true, -100.0f},
  };
  for (const ConversionCase& c : cases) {
    ZSampleBuffer b;
    EXPECT_EQ(b.ReadInterleaved(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.bits, 1, c.floating, 0, 0), 1)
        << c.name;
    ASSERT_EQ(b.Length(), 1) << c.name;
    EXPECT_EQ(b.Channel(0)[0], c.expected) << c.name;
  }
  EXPECT_NEAR(-8388608.0f * 1.1920930e-07f, -1.00000012f, 1e-7f);
}

TEST(ReadInterleaved, RefusesOtherSampleSizes) {
  std::string bytes(64, '\0');
  // 7, 12 and 20 bits are no whole number of bytes, 48 is but has no conversion, and 0 would make
  // a frame of no bytes.
  for (int32_t bits : {0, 12, 20, 48, 7}) {
    ZSampleBuffer b;
    ExpectThrow([&] { b.ReadInterleaved(bytes.data(), 64, bits, 1, false, 0, 0); }, "Invalid source bitrate.", 0);
  }
}

TEST(ReadInterleaved, SkipsChannelsAndSplitsFloatPairs) {
  // Three channels of 16-bit, the last skipped; and float pairs through the split.
  std::string s16;
  for (int f = 0; f < 5; ++f)
    for (int c = 0; c < 3; ++c) s16 += Raw<int16_t>(static_cast<int16_t>(f * 10 + c));
  ZSampleBuffer b;
  // Five frames of 6 bytes make 30, but 33 is passed: 33 / 6 drops the partial frame, so the 3
  // bytes beyond the samples are not read.
  EXPECT_EQ(b.ReadInterleaved(s16.data(), static_cast<int64_t>(s16.size()) + 3, 16, 2, false, 1, 0), 5);
  ASSERT_EQ(b.ChannelCount(), 2);
  // Frame 4 holds 4 * 10 + 1 = 41 in channel 1; a step that ignored the skipped channel would read
  // 30.
  EXPECT_EQ(b.Channel(1)[4], 41.0f * kv::audio_internal::kScale16);

  std::string pairs;
  // 1500 pairs exceed the 512 split at a time: sample 777 falls in the second round and 1499 in
  // the shorter third.
  for (int f = 0; f < 1500; ++f) pairs += Raw<float>(static_cast<float>(f)) + Raw<float>(static_cast<float>(-f));
  ZSampleBuffer p;
  // An odd start address: the source need not be aligned.
  std::string shifted = "x" + pairs;
  EXPECT_EQ(p.ReadInterleaved(shifted.data() + 1, static_cast<int64_t>(pairs.size()), 32, 2, true, 0, 0), 1500);
  EXPECT_EQ(p.Channel(0)[1499], 1499.0f);
  EXPECT_EQ(p.Channel(1)[1499], -1499.0f);
  EXPECT_EQ(p.Channel(1)[777], -777.0f);
}

TEST(ReadInterleaved, LaterFramesNeverWritePastTheBuffer) {
  ZSampleBuffer b;
  b.SetFormat(1, 48000.0, 4, true);
  std::string s;
  for (int i = 0; i < 10; ++i) s += Raw<float>(1.0f + static_cast<float>(i));
  // From frame 2 of 4 there is room for 2 of the 10 frames.
  EXPECT_EQ(b.ReadInterleaved(s.data(), static_cast<int64_t>(s.size()), 32, 1, true, 0, 2), 2);
  EXPECT_EQ(b.Channel(0)[1], 0.0f);
  EXPECT_EQ(b.Channel(0)[2], 1.0f);
  EXPECT_EQ(b.Channel(0)[3], 2.0f);
  EXPECT_EQ(b.Channel(0)[4], 0.0f);  // the guard stays
  // Start frame 9 is pulled back to the length, 4, so no frame fits and the source's three
  // channels do not matter.
  EXPECT_EQ(b.ReadInterleaved(s.data(), static_cast<int64_t>(s.size()), 32, 3, true, 0, 9), 0);
}

}  // namespace

// A buffer filled aside takes over whole: the channel tables move whether they live
// inline (two channels) or on the heap (five), and each side frees what it holds.
TEST(SampleBuffer, SwapExchangesInlineAndHeapTables) {
  ZSampleBuffer two, five;
  two.SetFormat(2, 44100.0, 8, true);
  two.Channel(1)[7] = 0.5f;
  two.SetName(ZString("two"));
  five.SetFormat(5, 8000.0, 3, true);
  five.Channel(4)[2] = -0.25f;
  five.SetName(ZString("five"));
  two.Swap(five);
  ASSERT_EQ(two.ChannelCount(), 5);
  EXPECT_EQ(two.Length(), 3);
  EXPECT_EQ(two.SampleRate(), 8000.0);
  EXPECT_EQ(two.Channel(4)[2], -0.25f);
  EXPECT_EQ(two.Name().ToUtf8(), "five");
  ASSERT_EQ(five.ChannelCount(), 2);
  EXPECT_EQ(five.Length(), 8);
  EXPECT_EQ(five.Channel(1)[7], 0.5f);
  EXPECT_EQ(five.Name().ToUtf8(), "two");
  // Writing through the moved inline table reaches the new owner's samples.
  five.Channel(0)[0] = 1.0f;
  // Channels() returns the entry pointer itself, which must now lead to the inline slots inside
  // five, not to those inside two.
  EXPECT_EQ(five.Channels()[0][0], 1.0f);
  // Swapping with itself has to leave the heap table and its samples in place.
  two.Swap(two);
  EXPECT_EQ(two.ChannelCount(), 5);
}

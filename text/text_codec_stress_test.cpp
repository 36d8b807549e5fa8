// The lazily built maps (a code page's reverse map, the codec names) filled from many
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "text/text_codec.h"

namespace {

TEST(TextCodecStress, FirstUseFromManyThreads) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < kCodePageCount; ++i) {
        int page = (i + t * 5) % kCodePageCount;
        const ZTextCodec& codec = FindTextCodec(ZString(kCodePageRecords[page].names[0]));
        for (int b = 0x80; b < 0x100; ++b) {
          char16_t c = kCodePageRecords[page].upperHalf[b - 0x80];
          if (c == 0xFFFD) continue;
          std::vector<uint8_t> out = codec.Encode(ZString::FromUtf16(std::u16string(1, c)), false);
          if (out != std::vector<uint8_t>{static_cast<uint8_t>(b)}) ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "platform/font_folders.h"
#include "tests/support/isolated_folders.h"

namespace {

// Threads measure CJK letters the face lacks, each in its own order, at sizes whose
// faces they share, with cold caches: every fallback lookup, face opening and glyph
// rendering races the others. Each width must be the one a single thread measures.
TEST(FontFallbackStress, ThreadsMeasureFallbackGlyphsAsOneThreadDoes) {
  if (kvplatform::FallbackFontFor("DejaVu Sans", 0x4E00, false, false).file.empty()) {
    if (std::getenv("CI")) FAIL() << "no installed face has U+4E00";
    GTEST_SKIP() << "no installed face has U+4E00 (setup.sh installs fonts-noto-cjk)";
  }
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  constexpr int kThreads = 6, kCodes = 300;
  const double sizes[] = {12, 16, 20};
  std::vector<std::vector<int32_t>> measured(kThreads);
  // Fonts are chosen on one thread (the system font list takes no lock); their faces
  // are shared by the threads of a style.
  std::vector<std::vector<std::unique_ptr<ZFont>>> fontsOf(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (double size : sizes) {
      fontsOf[t].push_back(std::make_unique<ZFont>());
      fontsOf[t].back()->SelectSystemFont({ZString("DejaVu Sans"), t % 2 == 1, false, true, size, 0});
    }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::vector<std::unique_ptr<ZFont>>& own = fontsOf[t];
      measured[t].assign(size_t(kCodes) * 3, 0);
      for (int i = 0; i < kCodes; ++i) {
        const int k = (i * 7 + t * 53) % kCodes;
        for (size_t s = 0; s < 3; ++s) measured[t][size_t(k) * 3 + s] = own[s]->PixelAdvance(0x4E00 + k);
      }
    });
  for (std::thread& th : threads) th.join();
  // Measured again from cold caches by one thread.
  fontsOf.clear();
  ZTestFonts::Restart();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t s = 0; s < 3; ++s) {
      ZFont font;
      font.SelectSystemFont({ZString("DejaVu Sans"), t % 2 == 1, false, true, sizes[s], 0});
      for (int k = 0; k < kCodes; ++k) {
        const int32_t expected = font.PixelAdvance(0x4E00 + k);
        ASSERT_GT(expected, 0) << k;
        ASSERT_EQ(measured[t][size_t(k) * 3 + s], expected) << "thread " << t << " code " << k;
      }
    }
  }
}

}  // namespace

// Dumps of a fixture style at four display scales against reviewed files
// (KV_UPDATE_GOLDEN=1 rewrites them; diff them before committing).
#include "gui/styles/style_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "graphics/core/font_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/isolated_folders.h"

namespace {

// A path that cannot be opened yields an empty string and no error, so callers check the text for
// emptiness themselves.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ZStyleResources FixtureResources() {
  // Red grows with x, green with y, blue stays 0x40 and alpha is full: at width 12, x = 6 gives
  // red 6 * 255 / 12 = 127.
  auto gradient = [](int32_t w, int32_t h) {
    return TgaBytes(w, h, [w, h](int32_t x, int32_t y) {
      return 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40u;
    });
  };
  return {{ZString("frame"), gradient(12, 12)},
          {ZString("frame2x"), gradient(24, 24)},
          {ZString("btn"), gradient(16, 16)},
          {ZString("strip"), TgaBytes(8, 4, 0xFF4080C0)},
          {ZString("mark"), TgaBytes(13, 13, 0xC0FFFFFF)},
          {ZString("track"), gradient(32, 8)},
          {ZString("knobstrip"), TgaBytes(16, 48, 0x01010101)},
          {ZString("bitmapyes"), gradient(32, 32)},
          {ZString("bitmapno"), TgaBytes(24, 24, 0xFF102030)},
          {ZString("checkon"), MaskBytes(13, 13, 255)},
          {ZString("checkoff"), MaskBytes(13, 13, 40)}};
}

}  // namespace

TEST(StyleDump, FixtureAtFourScalesMatchesTheReviewedDumps) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts");
  const std::string xml = ReadFile(std::string(KV_SOURCE_DIR) + "/tests/golden/styles/fixture.xml");
  ASSERT_FALSE(xml.empty());
  // The scale stays text because it serves twice: parsed as a number for the style and pasted into
  // the file name, so 1.25 is compared with fixture_1.25.txt.
  for (const char* scale : {"1", "1.25", "1.5", "2"}) {
    ZTexturedStyle style;
    style.SetExtraScale(std::strtod(scale, nullptr));
    style.SetResources(StyleLibrary(xml, FixtureResources()).release());
    style.Build(nullptr);
    const std::string dump = DumpStyle(style);
    const std::string path = std::string(KV_SOURCE_DIR) + "/tests/golden/styles/fixture_" + scale + ".txt";
    // Only a value that begins with 1 rewrites the files, and the loop then goes on without
    // comparing anything.
    if (const char* u = std::getenv("KV_UPDATE_GOLDEN"); u && *u == '1') {
      std::ofstream(path, std::ios::binary) << dump;
      continue;
    }
    const std::string want = ReadFile(path);
    ASSERT_FALSE(want.empty()) << "no golden " << path << " (run with KV_UPDATE_GOLDEN=1)";
    if (dump == want) continue;
    std::istringstream a(dump), b(want);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    FAIL() << "scale " << scale << ", line " << line << ": got \"" << la << "\", reviewed \"" << lb << "\"";
  }
}

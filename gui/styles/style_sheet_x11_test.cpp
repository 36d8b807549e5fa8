// The fixture style's sheet painted through the OpenGL drawer on a real GLX window
// (Xvfb with Mesa's software renderer under test.sh) against the bitmap drawer's
// golden picture, within the OpenGL drawer's tolerance. The sheet is taller than
// the screen, so it is shot in two halves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/offset_drawer.h"
#include "graphics/opengl/opengl_drawer.h"
#include "gui/styles/style_sheet.h"
#include "gui/styles/style_sheet_testing.h"
#include "tests/support/glx/glx_test_host.h"
#include "tests/support/isolated_folders.h"

namespace {

TEST(StyleSheetOpenGL, MatchesTheBitmapDrawersGolden) {
  std::string why;
  if (!GlxTestHost::DisplayReady(why)) {
    if (std::getenv("KV_X11_REQUIRED")) FAIL() << "no GLX display under test.sh: " << why;
    GTEST_SKIP() << "no GLX display (" << why << "); test.sh runs this under Xvfb";
  }
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(std::string(KV_SOURCE_DIR) + "/tests/golden/styles/sheet_1.png"));
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  auto style = SheetFixtureStyle(1.0);
  const ZPoint size = StyleSheetSize(*style);
  ASSERT_EQ(size.x, golden.Width());
  ASSERT_EQ(size.y, golden.Height());
  const int32_t w = size.x, half = (size.y + 1) / 2;
  for (int32_t part = 0; part < 2; ++part) {
    ZBitmap shot;
    {
      auto host = std::make_unique<GlxTestHost>(w, half);
      host->gpuSetting = 2;
      ZDrawerOpenGL gl;
      ASSERT_TRUE(gl.Create(host.get())) << gl.LastError().ToUtf8();
      gl.AttachWindow();
      ASSERT_TRUE(gl.BeginFrame(w, half, 1, 1));
      ZOffsetDrawer moved(&gl, {0, -part * half});
      PaintStyleSheet(*style, moved, false);
      gl.EndFrame(true);
      gl.GetScreenShot(shot);
      gl.ReleaseContext();
    }
    ASSERT_EQ(shot.Width(), w);
    ASSERT_EQ(shot.Height(), half);
    ZBitmap reference(w, half);
    for (int32_t y = 0; y < half; ++y)
      for (int32_t x = 0; x < w; ++x)
        reference.PixelWord(x, y) = y + part * half < golden.Height() ? golden.PixelWord(x, y + part * half) : 0;
    const GlDifference d = CompareWithReference(shot, reference);
    RecordProperty("mean" + std::to_string(part), std::to_string(d.mean));
    if (!d.WithinTolerance())
      shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/sheet_1.opengl." + std::to_string(part) + ".png"));
    EXPECT_EQ(d.flatMisses, 0) << part;
    EXPECT_LT(d.mean, 5.0) << part;
    EXPECT_LT(d.farFraction, 0.05) << part;
  }
  ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global());
}

}  // namespace

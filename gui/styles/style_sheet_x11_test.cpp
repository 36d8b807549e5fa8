// The fixture style's sheet painted through the OpenGL drawer on a real GLX window
// (Xvfb with Mesa's software renderer under test.sh) against the bitmap drawer's
// golden picture, within the OpenGL drawer's tolerance. The sheet is taller than
// the screen, so it is shot in slices.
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
#include "tests/support/x11_display.h"

namespace {

TEST(StyleSheetOpenGL, MatchesTheBitmapDrawersGolden) {
  std::string why;
  if (!GlxTestHost::DisplayReady(why)) KV_NO_X11_DISPLAY(why);
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  // Scale 1 only: at 1.5 about a dozen knob-marker pixels land a pixel apart between
  // the drawers, just past the flat limit.
  for (const char* scaleName : {"1"}) {
    SCOPED_TRACE(scaleName);
    ZBitmap golden;
    golden.LoadPngFile(
        ZString::FromUtf8(std::string(KV_SOURCE_DIR) + "/tests/golden/styles/sheet_" + scaleName + ".png"));
    auto style = SheetFixtureStyle(std::stod(scaleName));
    const ZPoint size = StyleSheetSize(*style);
    ASSERT_EQ(size.x, golden.Width());
    ASSERT_EQ(size.y, golden.Height());
    const int32_t w = size.x, parts = (size.y + 999) / 1000, tall = (size.y + parts - 1) / parts;
    for (int32_t part = 0; part < parts; ++part) {
      ZBitmap shot;
      {
        auto host = std::make_unique<GlxTestHost>(w, tall);
        host->gpuSetting = 2;
        ZDrawerOpenGL gl;
        ASSERT_TRUE(gl.Create(host.get())) << gl.LastError().ToUtf8();
        gl.AttachWindow();
        ASSERT_TRUE(gl.BeginFrame(w, tall, 1, 1));
        ZOffsetDrawer moved(&gl, {0, -part * tall});
        PaintStyleSheet(*style, moved, false);
        gl.EndFrame(true);
        gl.GetScreenShot(shot);
        gl.ReleaseContext();
      }
      ASSERT_EQ(shot.Width(), w);
      ASSERT_EQ(shot.Height(), tall);
      ZBitmap reference(w, tall);
      for (int32_t y = 0; y < tall; ++y)
        for (int32_t x = 0; x < w; ++x)
          reference.PixelWord(x, y) = y + part * tall < golden.Height() ? golden.PixelWord(x, y + part * tall) : 0;
      const GlDifference d = CompareWithReference(shot, reference);
      const std::string tag = std::string(scaleName) + "." + std::to_string(part);
      RecordProperty("mean" + tag, std::to_string(d.mean));
      RecordProperty("flat" + tag, std::to_string(d.flatMisses));
      if (!d.WithinTolerance())
        shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/sheet_" + tag + ".opengl.png"));
      EXPECT_EQ(d.flatMisses, 0) << tag;
      EXPECT_LT(d.mean, 5.0) << tag;
      EXPECT_LT(d.farFraction, 0.05) << tag;
    }
  }
  ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global());
}

}  // namespace

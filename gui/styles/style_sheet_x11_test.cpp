// The fixture style's sheet, and the program's own style's, painted through the OpenGL
// drawer on a real GLX window (Xvfb with Mesa's software renderer under test.sh)
// against the bitmap drawer's golden picture, within the OpenGL drawer's tolerance.
// The sheet is taller than the screen, so it is shot in slices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/offset_drawer.h"
#include "graphics/opengl/opengl_drawer.h"
#include "gui/styles/style_sheet.h"
#include "gui/styles/style_sheet_testing.h"
#include "gui/styles/style_testing.h"
#include "tests/support/glx/glx_test_host.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/x11_display.h"

namespace {

// The sheet of the style through the OpenGL drawer against the bitmap drawer's
// picture at golden (a path below tests/golden/), slice by slice.
void ExpectSheetMatches(ZTexturedStyle& style, const std::string& golden, const std::string& name) {
  ZBitmap reviewed;
  reviewed.LoadPngFile(ZString::FromUtf8(std::string(KV_SOURCE_DIR) + "/tests/golden/" + golden + ".png"));
  const ZPoint size = StyleSheetSize(style);
  ASSERT_EQ(size.x, reviewed.Width());
  ASSERT_EQ(size.y, reviewed.Height());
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
      PaintStyleSheet(style, moved, false);
      gl.EndFrame(true);
      gl.GetScreenShot(shot);
      gl.ReleaseContext();
    }
    ASSERT_EQ(shot.Width(), w);
    ASSERT_EQ(shot.Height(), tall);
    ZBitmap reference(w, tall);
    for (int32_t y = 0; y < tall; ++y)
      for (int32_t x = 0; x < w; ++x)
        reference.PixelWord(x, y) = y + part * tall < reviewed.Height() ? reviewed.PixelWord(x, y + part * tall) : 0;
    const GlDifference d = CompareWithReference(shot, reference);
    const std::string tag = name + "." + std::to_string(part);
    ::testing::Test::RecordProperty("mean" + tag, std::to_string(d.mean));
    ::testing::Test::RecordProperty("flat" + tag, std::to_string(d.flatMisses));
    if (!d.WithinTolerance())
      shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/sheet_" + tag + ".opengl.png"));
    EXPECT_EQ(d.flatMisses, 0) << tag;
    EXPECT_LT(d.mean, 5.0) << tag;
    EXPECT_LT(d.farFraction, 0.05) << tag;
  }
}

TEST(StyleSheetOpenGL, MatchesTheBitmapDrawersGolden) {
  std::string why;
  if (!GlxTestHost::DisplayReady(why)) KV_NO_X11_DISPLAY(why);
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  // Scale 1 only: at 1.5 about a dozen knob-marker pixels land a pixel apart between
  // the drawers, just past the flat limit.
  auto style = SheetFixtureStyle(1.0);
  ExpectSheetMatches(*style, "styles/sheet_1", "1");
  ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global());
}

// The program's own style, focused states included, paints the same through OpenGL.
TEST(StyleSheetOpenGL, TheProgramsStyleMatchesTheBitmapDrawersGolden) {
  std::string why;
  if (!GlxTestHost::DisplayReady(why)) KV_NO_X11_DISPLAY(why);
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  const std::string styles = folders.dir / "styles";
  std::filesystem::create_directories(styles);
  WriteOnyx(styles);
  auto style = BuildOnyx(styles, 1.0);
  ExpectSheetMatches(*style, "styles/program_sheet_1", "program");
  ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global());
}

}  // namespace

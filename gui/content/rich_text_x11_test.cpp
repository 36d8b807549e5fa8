// The help page painted through the OpenGL drawer on a real GLX window (Xvfb with
// Mesa's software renderer under test.sh) against its golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/offset_drawer.h"
#include "graphics/opengl/opengl_drawer.h"
#include "gui/content/rich_text_testing.h"
#include "tests/support/glx/glx_test_host.h"
#include "tests/support/isolated_folders.h"

namespace {

int32_t ChannelDifference(ZColor p, ZColor q) {
  return std::max({std::abs(p.R() - q.R()), std::abs(p.G() - q.G()), std::abs(p.B() - q.B())});
}

TEST(RichTextOpenGL, HelpPageMatchesTheGolden) {
  std::string why;
  if (!GlxTestHost::DisplayReady(why)) {
    if (std::getenv("KV_X11_REQUIRED")) FAIL() << "no GLX display under test.sh: " << why;
    GTEST_SKIP() << "no GLX display (" << why << "); test.sh runs this under Xvfb";
  }
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(std::string(KV_SOURCE_DIR) + "/tests/golden/content/help_page.png"));
  const int32_t w = golden.Width(), h = golden.Height();
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;
  page.document.SetText(ZString(kHelpPageMarkup));
  ZBitmap shot;
  {
    auto host = std::make_unique<GlxTestHost>(w, h);
    host->gpuSetting = 2;
    ZDrawerOpenGL gl;
    ASSERT_TRUE(gl.Create(host.get())) << gl.LastError().ToUtf8();
    gl.AttachWindow();
    ASSERT_TRUE(gl.BeginFrame(w, h, 1, 1));
    ZOffsetDrawer styled(&gl, {0, 0}, {&page.style, nullptr, 0});
    styled.FillRectangle({0, 0, w - 1, h - 1}, ZColor(0xFFFFFFFFu), zmode::kCopy);
    PaintRichText(page.document, styled, {0, 0, w - 1, h - 1}, false, 0, ZColor(0));
    gl.EndFrame(true);
    gl.GetScreenShot(shot);
    gl.ReleaseContext();
  }
  ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global());
  ASSERT_EQ(shot.Width(), w);
  ASSERT_EQ(shot.Height(), h);
  // The OpenGL drawer's tolerance: where the golden is flat, within 8 per channel;
  // a mean channel difference under 5; at most 5 % of pixels off by more than 24.
  int64_t total = 0, far = 0, flatMisses = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const ZColor r = golden.ColorAt(x, y);
      const int32_t diff = ChannelDifference(shot.ColorAt(x, y), r);
      total += diff;
      far += diff > 24;
      bool flat = true;
      for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
          flat = flat && ChannelDifference(golden.ColorAt(nx, ny), r) <= 8;
      flatMisses += flat && diff > 8;
    }
  const double n = double(w) * h;
  RecordProperty("mean", std::to_string(double(total) / n));
  RecordProperty("far", std::to_string(double(far) / n));
  if (flatMisses || double(total) / n >= 5.0 || double(far) / n >= 0.05)
    shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/help_page.opengl.png"));
  EXPECT_EQ(flatMisses, 0);
  EXPECT_LT(double(total) / n, 5.0);
  EXPECT_LT(double(far) / n, 0.05);
}

}  // namespace

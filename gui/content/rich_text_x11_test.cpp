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
#include "tests/support/x11_display.h"

namespace {

TEST(RichTextOpenGL, HelpPageMatchesTheGolden) {
  std::string why;
  if (!GlxTestHost::DisplayReady(why)) KV_NO_X11_DISPLAY(why);
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(std::string(KV_SOURCE_DIR) + "/tests/golden/content/help_page.png"));
  // Window, frame and page rectangle all take the golden's size, so the text is laid out at that
  // picture's width.
  const int32_t w = golden.Width(), h = golden.Height();
  kvtest::IsolatedFolders folders;
  // Declared after the folders and before the page: destruction runs backwards, so the fonts
  // outlive the document and go before their folder.
  ZTestFonts fonts{folders.dir / "fonts"};
  ZRichTextPage page;
  page.document.SetText(ZString(kHelpPageMarkup));
  ZBitmap shot;
  {
    // The scope destroys the drawer before the window it was created on, and both before
    // ShutdownAll.
    auto host = std::make_unique<GlxTestHost>(w, h);
    host->gpuSetting = 2;
    ZDrawerOpenGL gl;
    ASSERT_TRUE(gl.Create(host.get())) << gl.LastError().ToUtf8();
    gl.AttachWindow();
    ASSERT_TRUE(gl.BeginFrame(w, h, 1, 1));
    // The offset is zero; the wrapper joins page.style to the OpenGL drawer.
    ZOffsetDrawer styled(&gl, {0, 0}, {&page.style, nullptr, 0});
    styled.FillRectangle({0, 0, w - 1, h - 1}, ZColor(0xFFFFFFFFu), zmode::kCopy);
    PaintRichText(page.document, styled, {0, 0, w - 1, h - 1}, false, 0, ZColor(0));
    gl.EndFrame(true);
    // Read back once the frame has ended and while the context is still held.
    gl.GetScreenShot(shot);
    gl.ReleaseContext();
  }
  ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global());
  ASSERT_EQ(shot.Width(), w);
  ASSERT_EQ(shot.Height(), h);
  const GlDifference d = CompareWithReference(shot, golden);
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("far", std::to_string(d.farFraction));
  // The expectations below don't stop the test, so one run saves the picture and reports each
  // figure that fails.
  if (!d.WithinTolerance()) shot.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/help_page.opengl.png"));
  EXPECT_EQ(d.flatMisses, 0);
  EXPECT_LT(d.mean, 5.0);
  EXPECT_LT(d.farFraction, 0.05);
}

}  // namespace

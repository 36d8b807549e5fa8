// The OpenGL drawer on a real GLX window (Xvfb with Mesa's software renderer under
// test.sh): results against the bitmap drawer, the texture cache, the frame buffer
// and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "graphics/opengl/opengl_drawer.h"
#include "graphics/opengl/opengl_failure_run.h"
#include "graphics/opengl/opengl_texture.h"
#include "tests/support/glx/glx_test_host.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/x11_display.h"

namespace {

constexpr int32_t kW = 120, kH = 80;

class OpenGLX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!GlxTestHost::DisplayReady(why)) KV_NO_X11_DISPLAY(why);
    host = std::make_unique<GlxTestHost>(kW, kH);
  }
  static void TearDownTestSuite() { ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global()); }

  // A drawer attached to the window, with its GPU setting.
  std::unique_ptr<ZDrawerOpenGL> Attached(int32_t gpuSetting = 1) {
    host->gpuSetting = gpuSetting;
    auto gl = std::make_unique<ZDrawerOpenGL>();
    EXPECT_TRUE(gl->Create(host.get())) << gl->LastError().ToUtf8();
    gl->AttachWindow();
    return gl;
  }

  std::unique_ptr<GlxTestHost> host;
};

ZBitmap* SceneBitmap() {
  static ZBitmap* b = [] {
    auto* bitmap = new ZBitmap(32, 24);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 32; ++x)
        bitmap->PixelWord(x, y) = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 10) << 8 | 0x40u;
    return bitmap;
  }();
  return b;
}

// Shapes with wide flat areas and a few anti-aliased edges.
void PaintScene(ZDrawer& d) {
  d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF203040u), zmode::kCopy);
  d.FillRectangle({5, 5, 44, 24}, ZColor(0xFFE0C020u), zmode::kAlphaBlend);
  d.FillRectangle({30, 15, 69, 39}, ZColor(0x800000FFu), zmode::kAlphaBlend);
  d.BitBlt({60, 40, 91, 63}, SceneBitmap(), {0, 0}, 255, zmode::kAlphaBlend);
  ZRect round{8, 45, 47, 74};
  d.FillRoundRectangle(round, 6, ZColor(0xFF30D070u), zmode::kAlphaBlend);
  d.FillCircle({100, 18}, 10, ZColor(0xFFFFFFFFu), zmode::kAlphaBlend);
  d.FillRectangleGradient({95, 45, 114, 74}, ZColor(0xFF000000u), ZColor(0xFFFFFFFFu), 2, zmode::kAlphaBlend);
  d.FillCircle({150, 125}, 70, ZColor(0xFFC04080u), zmode::kAlphaBlend);  // past the mask sizes
  const ZPointF wide[4] = {{50, 70}, {70, 60}, {90, 72}, {110, 64}};
  d.PolyLineF(wide, ZPen{ZColor(0xFFFFFF00u), 3, zmode::kAlphaBlend}, ZPoint{0, 0});
}

}  // namespace

TEST_F(OpenGLX11, SceneMatchesTheBitmapDrawer) {
  ZBitmap reference(kW, kH);
  ZDrawerToZBitmap cpu(reference);
  PaintScene(cpu);
  for (int32_t gpu : {1, 2}) {  // through the frame buffer, and straight into the window
    auto gl = Attached(gpu);
    EXPECT_EQ(gl->HasFrameBuffer(), gpu == 1);
    ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    PaintScene(*gl);
    gl->EndFrame(true);
    ZBitmap shot;
    gl->GetScreenShot(shot);
    ASSERT_EQ(shot.Width(), kW);
    ASSERT_EQ(shot.Height(), kH);
    // Tolerance: where the reference is flat, within 8 per channel; overall a mean
    // channel difference under 5 and at most 5 % of pixels (the edges) off by more
    // than 24.
    const GlDifference d = CompareWithReference(shot, reference);
    RecordProperty("flat_gpu" + std::to_string(gpu), std::to_string(d.flatMisses));
    RecordProperty("mean_gpu" + std::to_string(gpu), std::to_string(d.mean));
    RecordProperty("far_gpu" + std::to_string(gpu), std::to_string(d.farFraction));
    EXPECT_EQ(d.flatMisses, 0) << "gpu " << gpu;
    EXPECT_LT(d.mean, 5.0) << "gpu " << gpu;
    EXPECT_LT(d.farFraction, 0.05) << "gpu " << gpu;
    EXPECT_EQ(shot.PixelWord(2, 2), reference.PixelWord(2, 2));
    EXPECT_EQ(shot.PixelWord(70, 50), reference.PixelWord(70, 50));  // inside the blit
  }
}

TEST_F(OpenGLX11, TurnedSectorStretchedBlitsAndTextMatchTheBitmapDrawer) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZFont font;
  font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 15, 0});
  ASSERT_NE(font.face, nullptr);
  // Four flat quarters, so that stretched copies have flat insides.
  ZBitmap quarters(16, 16);
  quarters.FillRect({0, 0, 7, 7}, ZColor(0xFFD02020u));
  quarters.FillRect({8, 0, 15, 7}, ZColor(0xFF20D020u));
  quarters.FillRect({0, 8, 7, 15}, ZColor(0xFF2020D0u));
  quarters.FillRect({8, 8, 15, 15}, ZColor(0xFFD0D020u));
  // The sector's filtering differs between the drawers inside the source; a flat one
  // leaves only the sector's own edges.
  ZBitmap solid(16, 16);
  solid.Fill(ZColor(0xFFD02020u));
  auto paint = [&](ZDrawer& d) {
    d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF101010u), zmode::kCopy);
    d.StretchBlt(ZRect{2, 2, 41, 41}, &quarters, {0, 0, 15, 15}, 255, zmode::kAlphaBlend);
    d.RotatedBlt({46, 2, 85, 41}, &quarters, {0, 0, 15, 15}, 0.0f, 255, zmode::kAlphaBlend);
    d.StretchBltArc({88, 2, 117, 41}, &solid, {0, 0, 15, 15}, 0.0, M_PI, 255, zmode::kAlphaBlend);
    d.StretchBltH({2, 46, 61, 53}, &quarters, {0, 0, 15, 3}, 255, zmode::kAlphaBlend);
    d.AlignedTextOut(&font, {2, 56, 117, 77}, ZString("Kiverno Wave"), 0, ZColor(0xFFFFFFFFu), zmode::kAlphaBlend);
  };
  ZBitmap reference(kW, kH);
  ZDrawerToZBitmap cpu(reference);
  paint(cpu);
  auto gl = Attached(2);
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  paint(*gl);
  gl->EndFrame(true);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  const GlDifference d = CompareWithReference(shot, reference);
  RecordProperty("flat_blits", std::to_string(d.flatMisses));
  RecordProperty("mean_blits", std::to_string(d.mean));
  RecordProperty("far_blits", std::to_string(d.farFraction));
  EXPECT_EQ(d.flatMisses, 0);
  EXPECT_LT(d.mean, 5.0);
  EXPECT_LT(d.farFraction, 0.05);
  // The sector from the bottom middle clockwise to the top middle is the left half.
  EXPECT_EQ(shot.PixelWord(92, 10), 0xFFD02020u);
  EXPECT_EQ(shot.PixelWord(113, 10), 0xFF101010u);
  // Angle 0 turns nothing: the same as the stretched copy beside it.
  EXPECT_EQ(shot.PixelWord(50, 6), shot.PixelWord(6, 6));
  EXPECT_EQ(shot.PixelWord(81, 37), shot.PixelWord(37, 37));
}

// Letters and an emoji the face lacks: both drawers take them from the same fallback
// glyphs, so the window shows them as the bitmap drawer does.
TEST_F(OpenGLX11, FallbackGlyphsMatchTheBitmapDrawer) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZFont font;
  font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 24, 0});
  ASSERT_NE(font.face, nullptr);
  for (const uint32_t code : {0x4E1Cu, 0x1F39Bu})
    if (font.PixelAdvance(code) <= 0) {
      if (std::getenv("CI")) FAIL() << "no installed face has U+" << std::hex << code;
      GTEST_SKIP() << "no installed face has U+" << std::hex << code
                   << " (setup.sh installs fonts-noto-cjk and fonts-symbola)";
    }
  const ZString text = ZString::FromUtf8("\xE4\xB8\x9C\xE4\xBA\xAC\xF0\x9F\x8E\x9B");  // 东京🎛
  auto paint = [&](ZDrawer& d) {
    d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF101010u), zmode::kCopy);
    d.AlignedTextOut(&font, {4, 4, kW - 5, kH - 5}, text, 0, ZColor(0xFFFFFFFFu), zmode::kAlphaBlend);
  };
  ZBitmap reference(kW, kH);
  ZDrawerToZBitmap cpu(reference);
  paint(cpu);
  auto gl = Attached(2);
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  paint(*gl);
  gl->EndFrame(true);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  // Ink under each character's cell, in the window as in the reference.
  const int32_t cells[][2] = {{4, 4 + font.PixelAdvance(0x4E1C) - 1},
                              {4 + font.PixelAdvance(0x4E1C), 4 + 2 * font.PixelAdvance(0x4E1C) - 1},
                              {4 + 2 * font.PixelAdvance(0x4E1C), 4 + 2 * font.PixelAdvance(0x4E1C) +
                                                                      font.PixelAdvance(0x1F39B) - 1}};
  for (const auto& cell : cells) {
    int32_t lit = 0, litReference = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = cell[0]; x <= cell[1]; ++x) {
        lit += (shot.PixelWord(x, y) & 0xFF) > 0x80;
        litReference += (reference.PixelWord(x, y) & 0xFF) > 0x80;
      }
    EXPECT_GT(litReference, 20) << cell[0];
    EXPECT_NEAR(lit, litReference, litReference / 10 + 2) << cell[0];
  }
  const GlDifference d = CompareWithReference(shot, reference);
  EXPECT_LT(d.mean, 5.0);
}

TEST_F(OpenGLX11, BitmapsUploadOncePerChange) {
  auto gl = Attached();
  ZBitmap b(16, 16);
  b.Fill(ZColor(0xFFFF0000u));
  const uint64_t start = ZOpenGLTexture::UploadCount();
  auto frame = [&] {
    ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    gl->BitBlt({0, 0, 15, 15}, &b, {0, 0}, 255, zmode::kCopy);
    gl->EndFrame(true);
  };
  frame();
  frame();
  EXPECT_EQ(ZOpenGLTexture::UploadCount() - start, 1u);
  b.FillRect({0, 0, 7, 7}, ZColor(0xFF0000FFu));
  frame();
  EXPECT_EQ(ZOpenGLTexture::UploadCount() - start, 2u);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  EXPECT_EQ(shot.PixelWord(2, 2), 0xFF0000FFu);
  EXPECT_EQ(shot.PixelWord(12, 12), 0xFFFF0000u);
}

TEST_F(OpenGLX11, PowerOfTwoTexturesArePaddedOrResampled) {
  auto gl = Attached();
  const bool npot = ZOpenGLTexture::NonPowerOfTwo();
  ZOpenGLTexture::SetNonPowerOfTwo(false);
  ZBitmap plain(100, 30), tiled(100, 30);
  plain.Fill(ZColor(0xFF102030u));
  plain.FillRect({99, 0, 99, 29}, ZColor(0xFFFF0000u));
  tiled.Fill(ZColor(0xFF405060u));
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF000000u), zmode::kCopy);
  gl->BitBlt({0, 0, 99, 29}, &plain, {0, 0}, 255, zmode::kCopy);
  gl->PatBlt({0, 40, 119, 79}, &tiled, {0, 0, 99, 29}, 255, zmode::kCopy);
  gl->EndFrame(true);
  ZOpenGLTexture::SetNonPowerOfTwo(npot);
  auto* p = static_cast<ZOpenGLTexture*>(plain.TextureRecord());
  auto* t = static_cast<ZOpenGLTexture*>(tiled.TextureRecord());
  ASSERT_TRUE(p && t);
  EXPECT_EQ(p->textureWidth, 128);
  EXPECT_EQ(p->textureHeight, 32);
  EXPECT_DOUBLE_EQ(p->textureScaleX, 0.78125);
  EXPECT_DOUBLE_EQ(p->textureScaleY, 0.9375);
  EXPECT_EQ(t->textureWidth, 128);
  EXPECT_DOUBLE_EQ(t->textureScaleX, 1.0);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  EXPECT_EQ(shot.PixelWord(50, 15), 0xFF102030u);
  EXPECT_EQ(shot.PixelWord(99, 15), 0xFFFF0000u);  // the last column, not the padding
  EXPECT_EQ(shot.PixelWord(100, 15), 0xFF000000u);
  // Resampled to 128 x 32 for tiling: the bilinear filter may move a flat colour by a step.
  EXPECT_LE(ChannelDifference(ZColor(shot.PixelWord(110, 60)), ZColor(0xFF405060u)), 3);
}

TEST_F(OpenGLX11, WideBitmapsDrawThroughSubTextures) {
  auto gl = Attached();
  const int32_t realMax = ZOpenGLTexture::MaxTextureSize();
  ZOpenGLTexture::SetMaxTextureSize(2048);
  ZBitmap wide(3000, 10);
  for (int32_t x = 0; x < 3000; ++x)
    for (int32_t y = 0; y < 10; ++y) wide.PixelWord(x, y) = 0xFF000000u | uint32_t(x % 256) << 8;
  const uint64_t start = ZOpenGLTexture::UploadCount();
  for (int32_t round = 0; round < 2; ++round) {
    ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    gl->FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF000000u), zmode::kCopy);
    gl->BitBlt({0, 0, 99, 9}, &wide, {100, 0}, 255, zmode::kCopy);
    gl->EndFrame(true);
  }
  ZOpenGLTexture::SetMaxTextureSize(realMax);
  auto* record = static_cast<ZOpenGLTexture*>(wide.TextureRecord());
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->SubTextures().size(), 1u);
  const ZOpenGLTexture& sub = *record->SubTextures()[0];
  EXPECT_EQ(sub.rect.left, 100);
  EXPECT_EQ(sub.rect.right, 199);
  EXPECT_EQ(sub.imageWidth, 100);
  EXPECT_EQ(sub.imageHeight, 10);
  EXPECT_EQ(ZOpenGLTexture::UploadCount() - start, 1u);  // the second frame reused it
  ZBitmap shot;
  gl->GetScreenShot(shot);
  EXPECT_EQ(shot.PixelWord(0, 5), 0xFF006400u);   // column 100
  EXPECT_EQ(shot.PixelWord(99, 5), 0xFF00C700u);  // column 199
}

TEST_F(OpenGLX11, FrameTextureFollowsTheFirstSizedFrame) {
  const bool npot = ZOpenGLTexture::NonPowerOfTwo();
  ZOpenGLTexture::SetNonPowerOfTwo(false);
  auto gl = Attached();
  ASSERT_TRUE(gl->HasFrameBuffer());
  EXPECT_EQ(gl->FrameTextureWidth(), 0);  // nothing allocated at 0 x 0
  ASSERT_TRUE(gl->BeginFrame(100, 30, 1, 1));
  gl->EndFrame(false);
  EXPECT_TRUE(gl->HasFrameBuffer());
  EXPECT_EQ(gl->FrameTextureWidth(), 128);
  EXPECT_EQ(gl->FrameTextureHeight(), 64);
  EXPECT_TRUE(host->repaintAll);
  ASSERT_TRUE(gl->BeginFrame(100, 30, 1, 1));
  gl->EndFrame(false);
  EXPECT_FALSE(host->repaintAll);  // same size: the texture keeps the last frame
  ZOpenGLTexture::SetNonPowerOfTwo(npot);
}

TEST_F(OpenGLX11, ScaledClipLosesNoDevicePixel) {
  auto gl = Attached(2);  // straight into the window, where the scissor is scaled
  ASSERT_TRUE(gl->BeginFrame(kW / 2, kH / 2, 2, 2));
  EXPECT_EQ(gl->GetWidth(), kW);
  gl->FillRectangle({0, 0, kW / 2 - 1, kH / 2 - 1}, ZColor(0xFF000000u), zmode::kCopy);
  gl->SetClipRect({10, 10, 19, 19});
  gl->FillRectangle({0, 0, kW / 2 - 1, kH / 2 - 1}, ZColor(0xFFFFFFFFu), zmode::kCopy);
  gl->EndFrame(true);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool inside = x >= 20 && x <= 39 && y >= 20 && y <= 39;
      ASSERT_EQ(shot.PixelWord(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
}

TEST_F(OpenGLX11, EndFrameClosesAnOpenLineStrip) {
  auto gl = Attached(2);
  const ZPen pen{ZColor(0xFFFFFFFFu), 1, zmode::kCopy};
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->LineTo({10, 10}, pen);
  gl->LineTo({60, 10}, pen);
  gl->LineTo({60, 50}, pen);
  gl->EndFrame(true);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  EXPECT_GT(ZColor(shot.PixelWord(35, 10)).G(), 128);
  EXPECT_GT(ZColor(shot.PixelWord(60, 30)).G(), 128);
  EXPECT_EQ(shot.PixelWord(35, 30), 0xFF000000u);
  // The strip was really ended: the next frame paints normally.
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->FillRectangle({0, 0, 9, 9}, ZColor(0xFF00FF00u), zmode::kCopy);
  gl->EndFrame(true);
  gl->GetScreenShot(shot);
  EXPECT_EQ(shot.PixelWord(5, 5), 0xFF00FF00u);
}

TEST_F(OpenGLX11, InactiveWindowGetsTheOverlay) {
  auto gl = Attached();
  host->active = false;
  host->overlay = ZColor(0x80000000u);
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFFFFFFFFu), zmode::kCopy);
  gl->EndFrame(true);
  ZBitmap shot;
  gl->GetScreenShot(shot);
  EXPECT_NEAR(ZColor(shot.PixelWord(50, 50)).R(), 127, 2);
  // Embedded without plug-in keyboard input: no overlay.
  host->embedded = true;
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFFFFFFFFu), zmode::kCopy);
  gl->EndFrame(true);
  gl->GetScreenShot(shot);
  EXPECT_EQ(shot.PixelWord(50, 50), 0xFFFFFFFFu);
}

TEST_F(OpenGLX11, ForcedContextFailurePaintsByCpu) {
  auto gl = Attached();
  ZBitmap back(kW, kH);
  ZDrawerToZBitmap cpu(back);
  ZOpenGLFailureRun run;
  auto paint = [](ZDrawer& d) { d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF0000FFu), zmode::kCopy); };
  EXPECT_EQ(PaintWindowFrame(*gl, run, 100, kW, kH, false, paint, cpu), ZWindowPaint::kGpu);
  host->failMakeCurrent = true;
  ZBitmap black;
  gl->GetScreenShot(black);  // the context cannot be made current: opaque black
  ASSERT_EQ(black.Width(), kW);
  EXPECT_EQ(black.PixelWord(3, 3), 0xFF000000u);
  EXPECT_EQ(black.PixelWord(kW - 1, kH - 1), 0xFF000000u);
  EXPECT_EQ(PaintWindowFrame(*gl, run, 200, kW, kH, false, paint, cpu), ZWindowPaint::kRetryLater);
  EXPECT_EQ(PaintWindowFrame(*gl, run, 1400, kW, kH, false, paint, cpu), ZWindowPaint::kRetryLater);
  EXPECT_EQ(PaintWindowFrame(*gl, run, 2200, kW, kH, false, paint, cpu), ZWindowPaint::kSwitchedToCpu);
  EXPECT_FALSE(gl->HasContext());
  EXPECT_EQ(back.PixelWord(3, 3), 0xFF0000FFu);
  ZBitmap shot(4, 4);
  gl->GetScreenShot(shot);
  EXPECT_TRUE(shot.IsEmpty());  // released: the surface is 0 x 0
  host->failMakeCurrent = false;
  EXPECT_FALSE(gl->BeginFrame(kW, kH, 1, 1));  // the switch is for good
}

// A frame that changed one part shows only that part (the rest of the window keeps
// the frame before); without the display's part copy, or with the part the whole
// window, the frame is swapped whole and shows the same pixels.
TEST_F(OpenGLX11, APartPresentShowsOnlyThatPartAndTheSameWindow) {
  auto gl = Attached();
  ASSERT_TRUE(gl->HasFrameBuffer());
  ASSERT_TRUE(host->CanCopySubBuffer()) << "Mesa's GLX has GLX_MESA_copy_sub_buffer";
  auto frame = [&](const ZRect& fill, uint32_t colour, bool part) {
    ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    gl->FillRectangle(fill, ZColor(colour), zmode::kCopy);
    if (part) gl->PresentOnly(fill);
    gl->EndFrame(true);
  };
  frame({0, 0, kW - 1, kH - 1}, 0xFF203040u, false);
  frame({0, 0, kW - 1, kH - 1}, 0xFF203040u, false);  // the frame buffer now keeps the frame
  const int32_t swaps = host->swaps;
  frame({10, 20, 29, 29}, 0xFFFF0000u, true);
  EXPECT_EQ(host->swaps, swaps);
  ASSERT_EQ(host->copies.size(), 1u);
  EXPECT_EQ(host->copies[0], (GlxTestHost::Box{10, kH - 30, 20, 10}));  // GL's rows from the bottom
  host->noCopySubBuffer = true;
  frame({50, 5, 59, 14}, 0xFF00FF00u, true);
  EXPECT_EQ(host->swaps, swaps + 1);
  host->noCopySubBuffer = false;
  frame({0, 0, kW - 1, kH - 1}, 0xFF203040u, false);
  frame({70, 50, 79, 59}, 0xFF0000FFu, true);
  frame({0, 0, kW - 1, kH - 1}, 0xFF203040u, true);  // a part that is the whole window
  EXPECT_EQ(host->copies.size(), 2u);
  EXPECT_EQ(host->swaps, swaps + 3);

  // Painted into the frame buffer only, the rest of a frame still shows after a part.
  frame({0, 0, kW - 1, kH - 1}, 0xFF203040u, false);
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->FillRectangle({10, 20, 29, 29}, ZColor(0xFFFF0000u), zmode::kCopy);
  gl->FillRectangle({50, 5, 59, 14}, ZColor(0xFF00FF00u), zmode::kCopy);
  gl->PresentOnly({10, 20, 29, 29});
  gl->EndFrame(true);
  ZBitmap shown = host->WindowPixels();
  ASSERT_EQ(shown.Width(), kW);
  EXPECT_EQ(shown.PixelWord(15, 25), 0xFFFF0000u);
  EXPECT_EQ(shown.PixelWord(55, 10), 0xFF203040u);  // not in the part: not shown yet
  EXPECT_EQ(shown.PixelWord(100, 70), 0xFF203040u);
  ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
  gl->PresentOnly({50, 5, 59, 14});
  gl->EndFrame(true);
  shown = host->WindowPixels();
  EXPECT_EQ(shown.PixelWord(15, 25), 0xFFFF0000u);
  EXPECT_EQ(shown.PixelWord(55, 10), 0xFF00FF00u);
}

// An inactive window's veil covers a part shown alone once, as it covers the whole.
TEST_F(OpenGLX11, APartPresentOfAnInactiveWindowIsVeiled) {
  auto gl = Attached();
  host->active = false;
  host->overlay = ZColor(0x80000000u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    gl->FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFFFFFFFFu), zmode::kCopy);
    gl->EndFrame(true);
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    gl->FillRectangle({10, 10, 19, 19}, ZColor(0xFFFFFFFFu), zmode::kCopy);
    gl->PresentOnly({10, 10, 19, 19});
    gl->EndFrame(true);
  }
  ASSERT_FALSE(host->copies.empty());
  const ZBitmap shown = host->WindowPixels();
  EXPECT_NEAR(ZColor(shown.PixelWord(15, 15)).R(), 127, 2);
  EXPECT_NEAR(ZColor(shown.PixelWord(60, 60)).R(), 127, 2);
}

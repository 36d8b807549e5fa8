// The OpenGL drawer's arithmetic, checked without a context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/opengl/opengl_geometry_p.h"

using namespace kv::graphics_internal;

namespace {

// Gives the tests a mask with known contents, because the rasterizers write only part of it and
// the checks also read pixels they leave alone.
void Cleared(ZAlphaMask& m, int32_t w, int32_t h) {
  m.SetSize(w, h);
  m.Fill(0);
}

// Compares each pixel with its mirror image across both axes over the whole mask, so an uneven
// edge on any side shows up. It holds for odd and even sides alike, and a mask without pixels
// counts as symmetric.
bool MirrorSymmetric(const ZAlphaMask& m) {
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) {
      const uint8_t v = m.At(x, y);
      if (v != m.At(m.Width() - 1 - x, y) || v != m.At(x, m.Height() - 1 - y)) return false;
    }
  return true;
}

}  // namespace

// In a 3 x 3 mask around (1, 1) the four side neighbours are fully covered, while the corners,
// about 1.41 from the centre, get the partial coverage 149.
TEST(OpenGLMasks, CircleOfRadiusOneHasSoftCorners) {
  ZAlphaMask m;
  Cleared(m, 3, 3);
  RasterizeCircleMask(m, 1, 1, 1, 255);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(m.At(x, y), (x != 1 && y != 1) ? 149 : 255) << x << "," << y;
}

TEST(OpenGLMasks, CirclesAreSymmetricAndScaleWithValue) {
  for (int32_t r : {2, 5, 17, 64}) {
    ZAlphaMask m;
  // A side of 2r + 1 puts the centre on pixel r with r pixels on either side, which the mirror
  // check relies on.
  Cleared(m, 2 * r + 1, 2 * r + 1);
    RasterizeCircleMask(m, r, r, r, 255);
    EXPECT_TRUE(MirrorSymmetric(m)) << r;
    EXPECT_EQ(m.At(r, r), 255);
    EXPECT_EQ(m.At(0, 0), 0) << r;  // the corner of the square is outside the disc
  }
  ZAlphaMask half;
  Cleared(half, 5, 5);
  RasterizeCircleMask(half, 2, 2, 2, 127);
  // Full coverage is 255 scaled by value + 1 and shifted down by eight bits: 128 * 255 = 32640,
  // which gives 127. With value 255 the same sum gives 255, so nothing is lost at full strength.
  EXPECT_EQ(half.At(2, 2), (128 * 255) >> 8);
}

TEST(OpenGLMasks, CircleWritesOnlyInsideTheMaskClip) {
  ZAlphaMask m;
  Cleared(m, 11, 11);
  // The 7 marks untouched pixels; a cleared mask could not tell a pixel left alone from one
  // written as 0.
  m.Fill(7);
  ZAlphaMask full;
  Cleared(full, 11, 11);
  RasterizeCircleMask(full, 5, 5, 5, 255);
  // Only the lower half: rows from the centre row down.
  m.SetClipRect({0, 5, 10, 10});
  RasterizeCircleMask(m, 5, 5, 5, 255);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      // Rows above the clip must keep their 7. Below, pixels with no coverage are left out of the
      // comparison, so the rasterizer may either skip them or write 0.
      if (y < 5)
        EXPECT_EQ(m.At(x, y), 7) << x << "," << y;
      else if (full.At(x, y) != 0)
        EXPECT_EQ(m.At(x, y), full.At(x, y)) << x << "," << y;
    }
  // A disc wholly outside the clip writes nothing.
  ZAlphaMask out;
  Cleared(out, 11, 11);
  out.SetClipRect({0, 0, 10, 2});
  // The disc spans rows 6 to 10 and the clip ends at row 2, so the two share no row.
  RasterizeCircleMask(out, 5, 8, 2, 255);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(out.At(x, y), 0);
}

TEST(OpenGLMasks, RoundCornerMasksAreSymmetricFromRadiusOne) {
  for (int32_t r = 1; r <= 64; ++r) {
    ZAlphaMask m;
  // With side 2r and radius r the straight edges vanish and the shape is a disc centred between
  // pixels r - 1 and r, the even-sided counterpart of the circle tests.
  Cleared(m, 2 * r, 2 * r);
    RasterizeRoundRectMask(m, {0, 0, 2 * r - 1, 2 * r - 1}, r, 255);
    ASSERT_TRUE(MirrorSymmetric(m)) << "radius " << r;
    // The middle rows and columns are full, the outer corner pixel is not (r > 1).
    EXPECT_EQ(m.At(r, r), 255) << r;
    EXPECT_EQ(m.At(r - 1, 0), 255) << r;
    if (r > 2) EXPECT_LT(m.At(0, 0), 255) << r;
  }
  ZAlphaMask one;
  Cleared(one, 2, 2);
  // At radius 1 rounding takes nothing away: all four pixels of the 2 x 2 square stay full.
  RasterizeRoundRectMask(one, {0, 0, 1, 1}, 1, 255);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(one.Data()[i], 255) << i;
}

TEST(OpenGLMasks, RoundRectStaysInsideItsRectAndClip) {
  ZAlphaMask m;
  Cleared(m, 20, 12);
  m.SetClipRect({0, 0, 19, 5});
  RasterizeRoundRectMask(m, {2, 2, 17, 9}, 4, 200);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // The rectangle's rows 2 to 9 are cut by the clip's last row 5, which leaves rows 2 to 5.
      const bool inside = x >= 2 && x <= 17 && y >= 2 && y <= 5;
      if (!inside) EXPECT_EQ(m.At(x, y), 0) << x << "," << y;
    }
  // Column 9 lies clear of the corner columns, so coverage is full: 201 * 255 = 51255, shifted
  // down by eight bits, gives 200.
  EXPECT_EQ(m.At(9, 4), (200 * 255 + 255) >> 8);
}

TEST(OpenGLArcs, PointsLieStrictlyInsideTheQuarter) {
  std::vector<double> a, b;
  // One point splits the quarter in half, so it sits at 45 degrees.
  BuildArcVertices(10, 1, false, a, b);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_DOUBLE_EQ(a[0], 10 * std::sin(M_PI / 4));
  EXPECT_DOUBLE_EQ(b[0], 10 * std::cos(M_PI / 4));
  // The vectors are reused on purpose: a size of 3 afterwards shows that the call replaces earlier
  // contents instead of appending.
  BuildArcVertices(8, 3, true, a, b);
  ASSERT_EQ(a.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    // Three points cut the quarter into four equal steps of 22.5 degrees; the end points at 0 and
    // 90 degrees are left to the caller. The first inset value is 8 - 8 * cos(22.5°), about 0.61.
    const double t = (i + 1) * (M_PI / 2) / 4;
    EXPECT_DOUBLE_EQ(a[i], 8 - 8 * std::cos(t));
    EXPECT_DOUBLE_EQ(b[i], 8 - 8 * std::sin(t));
  }
  EXPECT_LT(a[0], a[1]);  // the inset arc walks away from the corner's side
}

TEST(OpenGLWideLines, NormalsFollowTheTurns) {
  std::vector<ZPointF> o;
  const ZPointF straight[3] = {{0, 0}, {10, 0}, {20, 0}};
  // The normal of a direction (dx, dy) is (-dy, dx), so a line to the right gets (0, 2.5) at every
  // point.
  BuildThickLineVertices(straight, 3, 2.5, o);
  for (const ZPointF& n : o) {
    EXPECT_NEAR(n.x, 0, 1e-12);
    EXPECT_NEAR(n.y, 2.5, 1e-12);
  }
  // A right angle: the corner's offset is the normalised sum, not lengthened.
  const ZPointF corner[3] = {{0, 0}, {10, 0}, {10, 10}};
  // The two segments have normals (0, 1) and (-1, 0); their sum (-1, 1) is brought back to length
  // 1, about (-0.71, 0.71).
  BuildThickLineVertices(corner, 3, 1, o);
  EXPECT_NEAR(o[0].y, 1, 1e-12);
  EXPECT_NEAR(o[1].x, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(o[1].y, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(o[2].x, -1, 1e-12);
  // Turning back: the point keeps its incoming normal.
  const ZPointF back[3] = {{0, 0}, {10, 0}, {0, 0.01}};
  // The outgoing normal is almost (0, -1), so the sum with (0, 1) nearly cancels and has no usable
  // direction.
  BuildThickLineVertices(back, 3, 1, o);
  EXPECT_NEAR(o[1].x, 0, 1e-12);
  EXPECT_NEAR(o[1].y, 1, 1e-12);
  // Coincident points do not divide by zero.
  const ZPointF same[3] = {{5, 5}, {5, 5}, {5, 5}};
  BuildThickLineVertices(same, 3, 1, o);
  for (const ZPointF& n : o) EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));
}

TEST(OpenGLSizes, FrameMaskAndBitmapTextures) {
  struct Case {
    int32_t w, h;
    bool npot;
    int32_t tw, th;
  } cases[] = {{100, 30, false, 128, 64}, {1, 1, false, 64, 64},   {100, 30, true, 100, 30},
               {65, 2, false, 128, 64},   {1000, 64, false, 1024, 64}, {0, 0, true, 0, 0}};
  // Without the non-power-of-two option the sides are rounded up and are at least 64, as 1 x 1 and
  // the height 30 show; with it the frame's size is taken unchanged, even 0 x 0.
  for (const Case& c : cases) {
    auto [tw, th] = FrameTextureSize(c.w, c.h, c.npot);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
  EXPECT_EQ(MaskTextureSize(3, 3), std::make_pair(4, 4));
  EXPECT_EQ(MaskTextureSize(5, 2), std::make_pair(8, 4));
  EXPECT_EQ(RoundUpPowerOfTwo(2), 2);
  EXPECT_EQ(RoundUpPowerOfTwo(3), 4);
  EXPECT_EQ(RoundUpPowerOfTwo(100), 128);
  EXPECT_EQ(RoundUpPowerOfTwo(30), 32);
  EXPECT_EQ(RoundUpPowerOfTwo(4096), 4096);
}

TEST(OpenGLScissor, BoxesCountRowsFromTheBottom) {
  struct Case {
    ZRect clip;
    bool scaled;
    double sx, sy;
    int32_t height;
    ZScissorBox box;
  } cases[] = {
      {{10, 10, 19, 19}, false, 1, 1, 100, {10, 80, 10, 10}},
      {{0, 0, 99, 49}, false, 1, 1, 50, {0, 0, 100, 50}},
      // Scale 2: ten units are twenty device pixels, none lost at the far edges.
      {{10, 10, 19, 19}, true, 2, 2, 100, {20, 60, 20, 20}},
      {{0, 0, 99, 49}, true, 2, 2, 100, {0, 0, 200, 100}},
      {{1, 1, 2, 2}, true, 1.5, 1.5, 30, {2, 26, 2, 2}},  // 1.5 and 4.5 round to even
      // An empty clip gives an empty box, never a negative size.
      {{5, 5, 4, 4}, false, 1, 1, 10, {5, 5, 0, 0}},
  };
  // For an inclusive clip of rows 10 to 19 on a surface 100 high, y is 100 - 20 = 80. Scaled by
  // 1.5, the edges 1 and 3 become 1.5 and 4.5, rounded to 2 and 4: width 2, and y = 30 - 4 = 26.
  for (const Case& c : cases) {
    const ZScissorBox got = ScissorBox(c.clip, c.scaled, c.sx, c.sy, c.height);
    EXPECT_EQ(got, c.box) << c.clip.left << "," << c.clip.top << " scaled " << c.scaled << ": " << got.x << ","
                          << got.y << "," << got.width << "," << got.height;
  }
}

TEST(OpenGLBlend, ModesMapToFactors) {
  const std::pair<uint32_t, uint32_t> alpha{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  // Mode numbers without factors of their own, negative ones included, fall back to plain alpha
  // blending.
  for (ZDrawingMode mode : {0, 1, 2, 13, 26, 27, 99, -1}) EXPECT_EQ(BlendFactors(mode), alpha) << mode;
  EXPECT_EQ(BlendFactors(zmode::kModulate), std::make_pair(uint32_t(GL_ZERO), uint32_t(GL_SRC_COLOR)));
  EXPECT_EQ(BlendFactors(zmode::kCopy), std::make_pair(uint32_t(GL_ONE), uint32_t(GL_ZERO)));
  EXPECT_EQ(BlendFactors(zmode::kInvert), std::make_pair(uint32_t(GL_ONE_MINUS_DST_COLOR), uint32_t(GL_ZERO)));
  EXPECT_EQ(BlendFactors(zmode::kAdd), std::make_pair(uint32_t(GL_SRC_ALPHA), uint32_t(GL_ONE)));
  EXPECT_EQ(BlendFactors(zmode::kSubtract), std::make_pair(uint32_t(GL_ZERO), uint32_t(GL_ONE_MINUS_SRC_COLOR)));
}

TEST(OpenGLPadding, EdgesContinueIntoThePadding) {
  ZBitmap b(100, 30);
  // Each pixel stores its own column and row, so a wrong copy reveals where it came from.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 100; ++x) b.PixelWord(x, y) = 0xFF000000u | uint32_t(y << 8) | uint32_t(x);
  const int32_t tw = RoundUpPowerOfTwo(100), th = RoundUpPowerOfTwo(30);
  ASSERT_EQ(tw, 128);
  ASSERT_EQ(th, 32);
  EXPECT_DOUBLE_EQ(100.0 / tw, 0.78125);
  EXPECT_DOUBLE_EQ(30.0 / th, 0.9375);
  std::vector<uint32_t> p = PadPixels(b, tw, th);
  ASSERT_EQ(p.size(), size_t(128 * 32));
  auto at = [&](int32_t x, int32_t y) { return p[size_t(y) * 128 + size_t(x)]; };
  EXPECT_EQ(at(42, 17), b.PixelWord(42, 17));
  EXPECT_EQ(at(127, 17), b.PixelWord(99, 17));  // the right column repeats
  EXPECT_EQ(at(42, 31), b.PixelWord(42, 29));   // the bottom row repeats
  EXPECT_EQ(at(127, 31), b.PixelWord(99, 29));

  ZAlphaMask m;
  m.SetSize(3, 3);
  for (int32_t i = 0; i < 9; ++i) m.Data()[i] = uint8_t(10 * i);
  std::vector<uint8_t> q = PadMask(m, 4, 4);
  // Column 3 repeats 20, 50 and 80, and row 3 repeats the already padded row 2, so the corner gets
  // 80 too.
  const uint8_t expected[16] = {0, 10, 20, 20, 30, 40, 50, 50, 60, 70, 80, 80, 60, 70, 80, 80};
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(q[size_t(i)], expected[i]) << i;
}

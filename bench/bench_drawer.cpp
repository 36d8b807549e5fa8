// The bitmap drawer's blits on a 1920 x 1080 target against pixman doing the same
// work: BitBlt Copy against SRC, BitBlt AlphaBlend against OVER, PatBlt of a 64 x 64
// tile against a repeated source, and a bilinear StretchBlt of 640 x 360 up to the
// full target against pixman's bilinear scaling. pixman reads premultiplied pixels,
// made once outside the timing; the translucent sources give both sides the same
// share of transparent, partial and opaque pixels.
//
// The fills: FillRectangle Copy against pixman's solid fill, FillRectangle
// AlphaBlend at alpha 128 against a solid source OVER, and FillPolygon of a
// 1000-vertex star against pixman filling the same outline (a fan of triangles
// from the centre, which pixman cuts into trapezoids) through an a1 mask.
// FillRoundRectangle and FillCircle at radius 200 against pixman filling the same
// outlines anti-aliased.
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_ratio.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

// Opaque or with alpha running over every value along each row.
ZBitmap MakeSource(int32_t w, int32_t h, bool translucent) {
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t a = translucent ? uint32_t((x + y) & 255) : 255u;
      uint32_t r = uint32_t((x * 7) & 255), g = uint32_t((y * 3) & 255), bl = uint32_t((x ^ y) & 255);
      b.PixelWord(x, y) = a << 24 | r << 16 | g << 8 | bl;
    }
  return b;
}

// pixman's form of a bitmap: each channel scaled by the alpha.
ZBitmap Premultiplied(const ZBitmap& s) {
  ZBitmap p(s.Width(), s.Height());
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x) {
      uint32_t v = s.PixelWord(x, y), a = v >> 24, out = a << 24;
      for (int shift = 0; shift < 24; shift += 8) out |= ((((v >> shift) & 255u) * a + 127u) / 255u) << shift;
      p.PixelWord(x, y) = out;
    }
  return p;
}

pixman_image_t* Wrap(ZBitmap& b) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.Width(), b.Height(), &b.PixelWord(0, 0), b.Width() * 4);
}

ZBitmap& Target() {
  static ZBitmap t = MakeSource(kW, kH, false);
  return t;
}

void RunKv(benchmark::State& state, void (*paint)(ZDrawerToZBitmap&)) {
  ZDrawerToZBitmap d(Target());
  for (auto _ : state) {
    paint(d);
    benchmark::DoNotOptimize(Target().Pixels());
  }
}

void RunPeer(benchmark::State& state, pixman_op_t op, pixman_image_t* src, int32_t w, int32_t h) {
  pixman_image_t* dst = Wrap(Target());
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(Target().Pixels());
  }
  pixman_image_unref(dst);
}

ZBitmap& Opaque() {
  static ZBitmap s = MakeSource(kW, kH, false);
  return s;
}
ZBitmap& Translucent() {
  static ZBitmap s = MakeSource(kW, kH, true);
  return s;
}
ZBitmap& Tile() {
  static ZBitmap s = MakeSource(64, 64, true);
  return s;
}
ZBitmap& Small() {
  static ZBitmap s = MakeSource(640, 360, true);
  return s;
}

void CopyKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) { d.BitBlt({0, 0, kW - 1, kH - 1}, &Opaque(), {0, 0}, 255, zmode::kCopy); });
}
void CopyPeer(benchmark::State& state) {
  pixman_image_t* src = Wrap(Opaque());
  RunPeer(state, PIXMAN_OP_SRC, src, kW, kH);
  pixman_image_unref(src);
}

void AlphaBlendKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) {
    d.BitBlt({0, 0, kW - 1, kH - 1}, &Translucent(), {0, 0}, 255, zmode::kAlphaBlend);
  });
}
void AlphaBlendPeer(benchmark::State& state) {
  static ZBitmap pre = Premultiplied(Translucent());
  pixman_image_t* src = Wrap(pre);
  RunPeer(state, PIXMAN_OP_OVER, src, kW, kH);
  pixman_image_unref(src);
}

void PatBltKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) {
    d.PatBlt({0, 0, kW - 1, kH - 1}, &Tile(), {0, 0, 63, 63}, 255, zmode::kAlphaBlend);
  });
}
void PatBltPeer(benchmark::State& state) {
  static ZBitmap pre = Premultiplied(Tile());
  pixman_image_t* src = Wrap(pre);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
  RunPeer(state, PIXMAN_OP_OVER, src, kW, kH);
  pixman_image_unref(src);
}

void StretchKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) {
    d.StretchBlt(ZRect{0, 0, kW - 1, kH - 1}, &Small(), {0, 0, 639, 359}, 255, zmode::kAlphaBlend);
  });
}
void StretchPeer(benchmark::State& state) {
  static ZBitmap pre = Premultiplied(Small());
  pixman_image_t* src = Wrap(pre);
  // Corner pixels onto corner pixels, as StretchBlt maps them.
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(639.0 / 1919.0), pixman_double_to_fixed(359.0 / 1079.0));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  RunPeer(state, PIXMAN_OP_OVER, src, kW, kH);
  pixman_image_unref(src);
}

void FillCopyKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) { d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(0xFF336699u), zmode::kCopy); });
}
void FillCopyPeer(benchmark::State& state) {
  pixman_image_t* dst = Wrap(Target());
  const pixman_color_t c{0x3333, 0x6666, 0x9999, 0xFFFF};
  const pixman_rectangle16_t r{0, 0, uint16_t(kW), uint16_t(kH)};
  for (auto _ : state) {
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &c, 1, &r);
    benchmark::DoNotOptimize(Target().Pixels());
  }
  pixman_image_unref(dst);
}

// Alpha 128 of (0x33, 0x66, 0x99), premultiplied for pixman.
constexpr uint32_t kHalfColour = 0x80336699u;
const pixman_color_t kHalfPeer{uint16_t(0x33 * 128 / 255 * 257), uint16_t(0x66 * 128 / 255 * 257),
                               uint16_t(0x99 * 128 / 255 * 257), uint16_t(128 * 257)};

void FillBlendKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) {
    d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(kHalfColour), zmode::kAlphaBlend);
  });
}
void FillBlendPeer(benchmark::State& state) {
  pixman_image_t* src = pixman_image_create_solid_fill(&kHalfPeer);
  RunPeer(state, PIXMAN_OP_OVER, src, kW, kH);
  pixman_image_unref(src);
}

// 500 points on a circle of 530 pixels, 500 between them at 180, round the centre.
const std::vector<ZPoint>& Star() {
  static const std::vector<ZPoint> star = [] {
    std::vector<ZPoint> v;
    for (int32_t i = 0; i < 1000; ++i) {
      const double a = 6.283185307179586 * i / 1000.0, radius = (i & 1) ? 180.0 : 530.0;
      v.push_back({int32_t(960.0 + radius * std::cos(a)), int32_t(540.0 + radius * std::sin(a))});
    }
    return v;
  }();
  return star;
}

void StarKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) { d.FillPolygon(Star(), ZColor(kHalfColour), zmode::kAlphaBlend, {}); });
}
void StarPeer(benchmark::State& state) {
  std::vector<pixman_triangle_t> fan;
  const std::vector<ZPoint>& s = Star();
  auto fixed = [](int32_t v) { return pixman_int_to_fixed(v); };
  for (size_t i = 0; i < s.size(); ++i) {
    const ZPoint& a = s[i];
    const ZPoint& b = s[(i + 1) % s.size()];
    fan.push_back({{fixed(960), fixed(540)}, {fixed(a.x), fixed(a.y)}, {fixed(b.x), fixed(b.y)}});
  }
  pixman_image_t* src = pixman_image_create_solid_fill(&kHalfPeer);
  pixman_image_t* dst = Wrap(Target());
  for (auto _ : state) {
    pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a1, 0, 0, 0, 0, int(fan.size()), fan.data());
    benchmark::DoNotOptimize(Target().Pixels());
  }
  pixman_image_unref(dst);
  pixman_image_unref(src);
}

// The round fills at radius 200: a 1200 x 700 round rectangle and a circle, both
// centred. pixman fills the same outlines (256 points a quarter) as one
// trapezoid per pair of points, through an anti-aliased a8 mask.
constexpr int32_t kRound = 200;
const ZRect kRoundRect{360, 190, 1559, 889};

// Corner centres (x0, y0)..(x1, y1); a circle when they coincide. Pixel centres
// sit at +0.5 in pixman's coordinates.
std::vector<pixman_trapezoid_t> RoundTraps(double x0, double y0, double x1, double y1) {
  std::vector<std::pair<double, double>> right;  // the right half, top to bottom
  for (int q = 0; q < 2; ++q)
    for (int i = 0; i <= 256; ++i) {
      const double a = 1.5707963267948966 * (q + i / 256.0 - 1.0);
      right.push_back({x1 + 0.5 + kRound * std::cos(a), (q ? y1 : y0) + 0.5 + kRound * std::sin(a)});
    }
  const double mid = x0 + x1 + 1.0;
  auto f = [](double v) { return pixman_double_to_fixed(v); };
  std::vector<pixman_trapezoid_t> traps;
  for (size_t i = 0; i + 1 < right.size(); ++i) {
    const auto& p = right[i];
    const auto& n = right[i + 1];
    if (n.second <= p.second) continue;
    traps.push_back({f(p.second), f(n.second), {{f(mid - p.first), f(p.second)}, {f(mid - n.first), f(n.second)}},
                     {{f(p.first), f(p.second)}, {f(n.first), f(n.second)}}});
  }
  return traps;
}

void RunTrapsPeer(benchmark::State& state, const std::vector<pixman_trapezoid_t>& traps) {
  pixman_image_t* src = pixman_image_create_solid_fill(&kHalfPeer);
  pixman_image_t* dst = Wrap(Target());
  for (auto _ : state) {
    pixman_composite_trapezoids(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0, int(traps.size()), traps.data());
    benchmark::DoNotOptimize(Target().Pixels());
  }
  pixman_image_unref(dst);
  pixman_image_unref(src);
}

void RoundRectKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) {
    ZRect rect = kRoundRect;
    d.FillRoundRectangle(rect, kRound, ZColor(kHalfColour), zmode::kAlphaBlend);
  });
}
void RoundRectPeer(benchmark::State& state) {
  RunTrapsPeer(state, RoundTraps(kRoundRect.left + kRound, kRoundRect.top + kRound, kRoundRect.right - kRound,
                                 kRoundRect.bottom - kRound));
}
void CircleKv(benchmark::State& state) {
  RunKv(state, [](ZDrawerToZBitmap& d) { d.FillCircle({960, 540}, kRound, ZColor(kHalfColour), zmode::kAlphaBlend); });
}
void CirclePeer(benchmark::State& state) { RunTrapsPeer(state, RoundTraps(960, 540, 960, 540)); }

}  // namespace

// Ours and the peer in turn for each case.
BENCHMARK(CopyKv)->Name("BM_BitBltCopy1080p/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyPeer)->Name("BM_BitBltCopy1080p/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(AlphaBlendKv)->Name("BM_BitBltAlphaBlend1080p/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(AlphaBlendPeer)->Name("BM_BitBltAlphaBlend1080p/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(PatBltKv)->Name("BM_PatBltTile64_1080p/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(PatBltPeer)->Name("BM_PatBltTile64_1080p/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(StretchKv)->Name("BM_StretchBltBilinear360pTo1080p/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(StretchPeer)->Name("BM_StretchBltBilinear360pTo1080p/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(FillCopyKv)->Name("BM_FillRectangleCopy1080p/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(FillCopyPeer)->Name("BM_FillRectangleCopy1080p/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(FillBlendKv)->Name("BM_FillRectangleAlphaBlend1080p/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(FillBlendPeer)->Name("BM_FillRectangleAlphaBlend1080p/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(StarKv)->Name("BM_FillPolygonStar1000/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(StarPeer)->Name("BM_FillPolygonStar1000/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundRectKv)->Name("BM_FillRoundRectangleR200/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundRectPeer)->Name("BM_FillRoundRectangleR200/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(CircleKv)->Name("BM_FillCircleR200/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(CirclePeer)->Name("BM_FillCircleR200/peer")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }

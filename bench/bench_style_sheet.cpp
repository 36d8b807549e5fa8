// The program's own style painting its style sheet on a 1920 x 1080 target (three
// columns of the sheet, cut at the bottom) against pixman compositing the same
// pictures into the same rectangles (the blits the sheet's paint made, caught once;
// fills as solid fills). Then a colourise-cache hit against a miss (a fresh copy
// colourised), and the sheet's paint against the 16 ms of a 60 Hz frame.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "graphics/core/offset_drawer.h"
#include "gui/styles/style_file.h"
#include "gui/styles/style_sheet.h"
#include "gui/styles/textured_style.h"
#include "io/memory_stream.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

struct Onyx {
  ZTexturedStyle style;
  Onyx() {
    ZFont::InitLibrary();
    ZMemoryStream file;
    PackStyleFolder(std::string(KV_SOURCE_DIR) + "/program/zstyle", file);
    file.Seek(0, ZStream::kFromStart);
    style.LoadResources(file);
    style.Build(nullptr);
  }
};

Onyx& TheOnyx() {
  static Onyx onyx;
  return onyx;
}

ZBitmap& Target() {
  static ZBitmap t(kW, kH);
  return t;
}

// Three columns of the sheet, side by side.
void PaintSheets(ZDrawer& d) {
  ZTexturedStyle& style = TheOnyx().style;
  const int32_t width = StyleSheetSize(style).x;
  for (int32_t x = 0; x + width <= kW; x += width + 8) {
    ZOffsetDrawer at(&d, {x, 0});
    PaintStyleSheet(style, at, false);
  }
}

// What the sheet's paint blitted and filled, in target coordinates.
struct Blit {
  ZBitmap* source;
  ZRect part, dest, shown;  // shown: dest within the clip
  uint8_t opacity;
};
struct Fill {
  ZRect rect;
  ZColor colour;
};
class Catcher final : public ZOffsetDrawer {
 public:
  Catcher(ZDrawer* real, std::vector<Blit>& blits, std::vector<Fill>& fills)
      : ZOffsetDrawer(real, {0, 0}), blits_(blits), fills_(fills) {}
  using ZOffsetDrawer::StretchBlt;
  void StretchBlt(ZRect d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    if (s && s->Width() > 0 && s->Height() > 0) blits_.push_back({s, part, d, Clipped(d), o});
    ZOffsetDrawer::StretchBlt(d, s, part, o, m);
  }
  void BitBlt(ZRect d, ZBitmap* s, ZPoint at, uint8_t o, ZDrawingMode m) override {
    if (s && s->Width() > 0 && s->Height() > 0)
      blits_.push_back({s, {at.x, at.y, at.x + d.Width() - 1, at.y + d.Height() - 1}, d, Clipped(d), o});
    ZOffsetDrawer::BitBlt(d, s, at, o, m);
  }
  void FillRectangle(ZRect r, const ZColor& c, ZDrawingMode m) override {
    fills_.push_back({Clipped(r), c});
    ZOffsetDrawer::FillRectangle(r, c, m);
  }

 private:
  ZRect Clipped(const ZRect& r) {
    const ZRect c = partner->GetClipRect();
    return {std::max({r.left, c.left, 0}), std::max({r.top, c.top, 0}), std::min({r.right, c.right, kW - 1}),
            std::min({r.bottom, c.bottom, kH - 1})};
  }
  std::vector<Blit>& blits_;
  std::vector<Fill>& fills_;
};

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

void SheetKv(benchmark::State& state) {
  ZDrawerToZBitmap d(Target());
  for (auto _ : state) {
    PaintSheets(d);
    benchmark::DoNotOptimize(Target().Pixels());
  }
}

void SheetPeer(benchmark::State& state) {
  std::vector<Blit> blits;
  std::vector<Fill> fills;
  {
    ZDrawerToZBitmap d(Target());
    Catcher catcher(&d, blits, fills);
    PaintSheets(catcher);
  }
  // The sources in pixman's form, once.
  std::vector<std::unique_ptr<ZBitmap>> kept;
  std::vector<pixman_image_t*> sources;
  std::vector<pixman_image_t*> masks;
  for (const Blit& b : blits) {
    kept.push_back(std::make_unique<ZBitmap>(Premultiplied(*b.source)));
    ZBitmap& k = *kept.back();
    sources.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, k.Width(), k.Height(), &k.PixelWord(0, 0),
                                               k.Width() * 4));
    const int32_t pw = b.part.Width(), ph = b.part.Height(), dw = b.dest.Width(), dh = b.dest.Height();
    if (pw > 0 && ph > 0 && dw > 0 && dh > 0 && (pw != dw || ph != dh)) {
      pixman_transform_t t;
      pixman_transform_init_scale(&t, pixman_double_to_fixed(double(pw) / dw), pixman_double_to_fixed(double(ph) / dh));
      pixman_image_set_transform(sources.back(), &t);
      pixman_image_set_filter(sources.back(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    pixman_color_t c{0, 0, 0, uint16_t(b.opacity * 257)};
    masks.push_back(pixman_image_create_solid_fill(&c));
  }
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, &Target().PixelWord(0, 0), kW * 4);
  for (auto _ : state) {
    for (const Fill& f : fills) {
      if (f.rect.IsEmpty()) continue;
      const uint32_t v = f.colour.value;
      pixman_color_t c{uint16_t(((v >> 16) & 255) * 257), uint16_t(((v >> 8) & 255) * 257), uint16_t((v & 255) * 257),
                       uint16_t((v >> 24) * 257)};
      pixman_rectangle16_t r{int16_t(f.rect.left), int16_t(f.rect.top), uint16_t(std::max(0, f.rect.Width())),
                             uint16_t(std::max(0, f.rect.Height()))};
      pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &c, 1, &r);
    }
    for (size_t i = 0; i < blits.size(); ++i) {
      const Blit& b = blits[i];
      const int32_t dw = b.dest.Width(), dh = b.dest.Height();
      if (dw <= 0 || dh <= 0 || b.shown.IsEmpty()) continue;
      // Source coordinates are in the destination's units once the transform scales.
      const int32_t sx = b.part.left * dw / std::max(1, b.part.Width()) + (b.shown.left - b.dest.left);
      const int32_t sy = b.part.top * dh / std::max(1, b.part.Height()) + (b.shown.top - b.dest.top);
      pixman_image_composite32(PIXMAN_OP_OVER, sources[i], b.opacity == 255 ? nullptr : masks[i], dst, sx, sy, 0, 0,
                               b.shown.left, b.shown.top, b.shown.Width(), b.shown.Height());
    }
    benchmark::DoNotOptimize(Target().Pixels());
  }
  pixman_image_unref(dst);
  for (pixman_image_t* s : sources) pixman_image_unref(s);
  for (pixman_image_t* m : masks) pixman_image_unref(m);
  state.counters["blits"] = double(blits.size());
}

// The colourise cache: painting again in a known colour against a first paint in one.
struct Colourised {
  ZImageState state;
  ZBitmap source{64, 32};
  Colourised() {
    state.changeColorByColorize = 200;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 64; ++x) source.PixelWord(x, y) = 0xFF000000u | uint32_t(x * 4) << 8 | uint32_t(y * 8);
  }
};

void CacheHit(benchmark::State& s) {
  Colourised c;
  ZColorizeCache cache;
  cache.Get(c.source, ZColor(0xFF3080FFu), c.state);
  for (auto _ : s) benchmark::DoNotOptimize(&cache.Get(c.source, ZColor(0xFF3080FFu), c.state));
}

void CacheMiss(benchmark::State& s) {
  Colourised c;
  ZColorizeCache cache;
  uint32_t colour = 0;
  for (auto _ : s) {
    // A colour the cache has not seen: every paint makes its copy.
    benchmark::DoNotOptimize(&cache.Get(c.source, ZColor(0xFF000000u | ++colour), c.state));
  }
}

// The sheet timed by hand, to stand beside the frame below.
void SheetTimed(benchmark::State& state) {
  ZDrawerToZBitmap d(Target());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    PaintSheets(d);
    benchmark::DoNotOptimize(Target().Pixels());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// A 60 Hz frame's time, for the sheet to be measured against.
void Frame(benchmark::State& s) {
  for (auto _ : s) s.SetIterationTime(0.016);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_StyleSheet1920x1080/kv", SheetKv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StyleSheet1920x1080/peer", SheetPeer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ColorizeCacheHitOverMiss/kv", CacheHit);
  benchmark::RegisterBenchmark("BM_ColorizeCacheHitOverMiss/peer", CacheMiss);
  benchmark::RegisterBenchmark("BM_StyleSheetAgainst16msFrame/kv", SheetTimed)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StyleSheetAgainst16msFrame/peer", Frame)->UseManualTime()->Unit(benchmark::kMillisecond);
  return kvbench::RunWithRatios(argc, argv);
}

// Bitmap resampling against pixman doing the same scaling: a strong reduction
// (ResizeTo 4096 x 4096 -> 256 x 256, repeated halving then the copy kernel; pixman
// with a box-filtered separable convolution, the area average) and a 2x bilinear
// upscale (1024 x 1024 -> 2048 x 2048; pixman's bilinear filter). Opaque pixels, so
// pixman's premultiplied form holds the same values.
#include <pixman.h>

#include <cstdint>

#include "bench/bench_ratio.h"
#include "graphics/core/bitmap.h"

namespace {

ZBitmap MakeSource(int32_t size) {
  ZBitmap b(size, size);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x)
      b.PixelWord(x, y) = 0xFF000000u | uint32_t((x * 7) & 255) << 16 | uint32_t((y * 3) & 255) << 8 |
                          uint32_t((x ^ y) & 255);
  return b;
}

pixman_image_t* Wrap(ZBitmap& b) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.Width(), b.Height(), &b.PixelWord(0, 0), b.Width() * 4);
}

void Scale(pixman_image_t* src, double factor) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(factor), pixman_double_to_fixed(factor));
  pixman_image_set_transform(src, &t);
}

void ResizeToKv(benchmark::State& state) {
  static ZBitmap src = MakeSource(4096);
  for (auto _ : state) {
    ZBitmap b;
    b.ResizeSmooth(src, 256, 256, 1);  // what ResizeTo does for a reduction below one half
    benchmark::DoNotOptimize(b.Pixels());
  }
}

void ResizeToPeer(benchmark::State& state) {
  static ZBitmap src = MakeSource(4096);
  pixman_image_t* in = Wrap(src);
  Scale(in, 16.0);
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(16.0), pixman_double_to_fixed(16.0), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
  pixman_image_set_filter(in, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  for (auto _ : state) {
    ZBitmap out(256, 256);
    pixman_image_t* dst = Wrap(out);
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, dst, 0, 0, 0, 0, 0, 0, 256, 256);
    pixman_image_unref(dst);
    benchmark::DoNotOptimize(out.Pixels());
  }
  free(params);
  pixman_image_unref(in);
}

void UpscaleKv(benchmark::State& state) {
  static ZBitmap src = MakeSource(1024);
  ZBitmap dst(2048, 2048);
  for (auto _ : state) {
    dst.ResampleFrom(src, 2048, 2048, 1);
    benchmark::DoNotOptimize(dst.Pixels());
  }
}

void UpscalePeer(benchmark::State& state) {
  static ZBitmap src = MakeSource(1024);
  ZBitmap out(2048, 2048);
  pixman_image_t* in = Wrap(src);
  Scale(in, 0.5);
  pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_t* dst = Wrap(out);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, dst, 0, 0, 0, 0, 0, 0, 2048, 2048);
    benchmark::DoNotOptimize(out.Pixels());
  }
  pixman_image_unref(dst);
  pixman_image_unref(in);
}

}  // namespace

// Ours and the peer in turn for each case.
BENCHMARK(ResizeToKv)->Name("BM_ResizeTo4096To256/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(ResizeToPeer)->Name("BM_ResizeTo4096To256/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(UpscaleKv)->Name("BM_BilinearUpscale2x/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(UpscalePeer)->Name("BM_BilinearUpscale2x/peer")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }

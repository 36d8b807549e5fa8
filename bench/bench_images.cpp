// Image decoding against the plain library loops doing the same work: a 1024 x 1024
// RGBA PNG (libpng, rows straight into BGRA words) and a 1024 x 1024 colour JPEG
// (libjpeg-turbo from memory into BGRA words). Both sides read from memory and
// allocate their pixel buffer in every iteration.
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"

namespace {

using namespace zimage_testing;

constexpr int kSide = 1024;

// A smooth picture with some detail: compresses like a photograph, not like noise.
std::vector<uint8_t> Picture(int components) {
  std::vector<uint8_t> s;
  s.reserve(size_t(kSide) * kSide * components);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < components; ++c)
        s.push_back(uint8_t((x * (c + 1) + y * (3 - c)) / 5 + ((x ^ y) & 15) + (c == 3 ? 100 : 0)));
  return s;
}

const Bytes& PngFile() {
  static const Bytes png = [] {
    PngSpec spec;
    spec.width = spec.height = kSide;
    spec.rows = Picture(4);
    return WritePng(spec);
  }();
  return png;
}

const Bytes& JpegFile() {
  static const Bytes jpeg = WriteJpeg(kSide, kSide, 3, Picture(3), 90);
  return jpeg;
}

void PngKv(benchmark::State& state) {
  for (auto _ : state) {
    ZBitmap b;
    BytesStream in(PngFile());
    ReadPngImage(b, in);
    benchmark::DoNotOptimize(b.Pixels());
  }
}

struct MemoryReader {
  const Bytes* bytes;
  size_t at = 0;
};

void PngPeer(benchmark::State& state) {
  for (auto _ : state) {
    MemoryReader reader{&PngFile()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
      auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
      std::memcpy(out, r->bytes->data() + r->at, n);
      r->at += n;
    });
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      png_read_row(png, reinterpret_cast<png_bytep>(pixels.data() + size_t(y) * w), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void JpegKv(benchmark::State& state) {
  for (auto _ : state) {
    ZBitmap b;
    BytesStream in(JpegFile());
    ReadJpegImage(b, in);
    benchmark::DoNotOptimize(b.Pixels());
  }
}

void JpegPeer(benchmark::State& state) {
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, JpegFile().data(), JpegFile().size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    std::vector<uint32_t> pixels(size_t(d.output_width) * d.output_height);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + size_t(d.output_scanline) * d.output_width);
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
}

}  // namespace

// Ours and the peer in turn for each case.
BENCHMARK(PngKv)->Name("BM_DecodePng1024/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(PngPeer)->Name("BM_DecodePng1024/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(JpegKv)->Name("BM_DecodeJpeg1024/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(JpegPeer)->Name("BM_DecodeJpeg1024/peer")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}

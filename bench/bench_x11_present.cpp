// Presenting a full-HD back buffer on an X window: through the shared-memory segment
// with XShmPutImage (kv) against the plain XPutImage that copies the pixels over the
// connection (peer). Both wait until the server has drawn. Needs a display
// (DISPLAY, e.g. an Xvfb); without one the benchmarks report an error.
#include <memory>
#include <string>

#include "bench/bench_ratio.h"
#include "graphics/core/bitmap.h"
#include "gui/window/x11/x11_backend.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

struct Screen {
  std::unique_ptr<ZX11Backend> backend;
  ZBackendWindow window = 0;
  ZBitmap buffer{kW, kH};
  explicit Screen(bool shm) {
    std::string why;
    backend = ZX11Backend::Open(nullptr, why);
    if (!backend) return;
    if (!shm) backend->DisableShm();
    ZBackendWindowSpec spec;
    spec.rect = {0, 0, kW - 1, kH - 1};
    window = backend->CreateWindow(spec);
    backend->Show(window);
    backend->WaitMapped(window, 3000);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) buffer.PixelWord(x, y) = 0xFF000000u | uint32_t(x ^ y) * 2654435761u >> 8;
  }
};

void Present(benchmark::State& state, bool shm) {
  static Screen* screens[2] = {nullptr, nullptr};
  Screen*& s = screens[shm ? 1 : 0];
  if (!s) s = new Screen(shm);
  if (!s->backend) {
    state.SkipWithError("no display");
    return;
  }
  if (shm && !s->backend->HasShm()) {
    state.SkipWithError("the display has no shared memory");
    return;
  }
  for (auto _ : state) s->backend->Present(s->window, s->buffer, {0, 0, kW - 1, kH - 1});
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}

void BM_PresentFullHd_kv(benchmark::State& state) { Present(state, true); }
void BM_PresentFullHd_peer(benchmark::State& state) { Present(state, false); }
BENCHMARK(BM_PresentFullHd_kv)->Name("BM_PresentFullHd/kv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentFullHd_peer)->Name("BM_PresentFullHd/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }

// Scroll bars in random states: ranges, pages and positions of any size, the wheel,
// keys, arrow and track presses and thumb drags on bars of any length and arrow
// length. After every operation that normalises, the page is at least 1 and the
// position lies in the range; the thumb always lies between the arrows.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_reader.h"
#include "gui/controls/scroll_bar.h"
#include "gui/window/control.h"

namespace {

struct Reader : ZFuzzReader {
  // Small values mostly; a marker byte asks for any 32-bit value.
  int32_t Value() {
    const uint8_t b = Byte();
    return b >= 0xF0 ? Int() : int32_t(b) - 16;
  }
  int32_t Scaled(int32_t factor) { return Clamped(int64_t(Value()) * factor); }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckNormalised(const ZScrollBar& bar) {
  Check(bar.PageSize() >= 1);
  if (int64_t(bar.Maximum()) >= int64_t(bar.Minimum())) {
    Check(bar.Position() >= bar.Minimum());
    Check(int64_t(bar.Position()) + bar.PageSize() - 1 <= int64_t(bar.Maximum()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  auto* bar = new ZScrollBar(window, ZString("bar"), in.Byte() & 1, in.Value(), in.Value(), in.Value(), in.Value());
  bar->autoSize = false;
  bar->placement.size = {int32_t(in.Byte()) + 1, int32_t(in.Byte()) * 4};
  bool normalised = false;
  for (int32_t step = 0; step < 512 && in.More(); ++step) {
    ZInputEvent e;
    e.control = bar;
    switch (in.Byte() % 12) {
      case 0:
        bar->SetRange(in.Value(), in.Value(), in.Value(), in.Value(), true);
        normalised = true;
        break;
      case 1: bar->SetPosition(in.Value(), true); break;
      case 2: bar->EnsureVisible(in.Value(), in.Value(), true); break;
      case 3:
        e.type = zinput::kMouseWheel;
        e.wheelDelta = in.Scaled(15);
        bar->OnEvent(e);
        break;
      case 4:
        e.type = zinput::kKeyDown;
        e.key = 33 + in.Byte() % 8;
        bar->OnEvent(e);
        break;
      case 5: {  // the style's side: a press, moves and a release with some arrow length
        const int32_t arrow = in.Byte() % 64;
        static const int32_t kTypes[] = {zinput::kLeftDown, zinput::kMouseMove, zinput::kLeftUp};
        e.type = kTypes[in.Byte() % 3];
        e.x = in.Scaled(4);
        e.y = in.Scaled(4);
        e.modifiers = in.Byte();
        bar->OnTrackMouse(arrow, e);
        break;
      }
      case 6: {
        const int32_t arrow = in.Byte() % 64;
        bar->ComputeThumb(arrow, in.Byte());
        if (bar->HasThumb()) {
          const int32_t length = bar->IsHorizontal() ? bar->placement.size.x : bar->placement.size.y;
          Check(bar->ThumbStart() >= arrow && bar->ThumbEnd() <= length - arrow);
        }
        (void)bar->HitTest(arrow, {in.Value(), in.Value()});
        break;
      }
      case 7: bar->placement.size = {std::max(in.Scaled(1), 0), std::max(in.Scaled(8), 0)}; break;
      case 8: bar->PageBack(true), bar->PageForward(true); break;
      case 9: bar->GoToEnd(true); break;
      case 10: bar->Reset(true); normalised = true; break;
      default:
        bar->GoToStart(true);
        break;
    }
    if (normalised) CheckNormalised(*bar);
  }
  ZControl::Destroy(window);
  return 0;
}

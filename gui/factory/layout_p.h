// Arithmetic and style lookups the layout kinds share. Ratios, sums and shares run
// in 64 bits (a product of two ratios or a ratio and an extent does not fit 32), and
// every result that goes back into a control is held in 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gui/window/control.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

namespace kv::gui_internal {

inline int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The largest extent a layout reports (16,777,216 pixels): positions and sizes of
// windows built from such extents still add up in 32 bits wherever the control base
// adds them, however large the ratios that asked for them.
constexpr int64_t kMaxExtent = int64_t{1} << 24;
inline int32_t ClampExtent(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kMaxExtent, kMaxExtent)); }

// a × b / c truncated toward zero, exact in 128 bits and held in 64; c must not be 0.
inline int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  __int128 q = static_cast<__int128>(a) * b / c;
  return q > INT64_MAX ? INT64_MAX : q < INT64_MIN ? INT64_MIN : static_cast<int64_t>(q);
}

// A negative layout ratio counts as none.
inline int64_t RatioX(const ZControl* c) { return std::max(0, c->layoutRatio.x); }
inline int64_t RatioY(const ZControl* c) { return std::max(0, c->layoutRatio.y); }

// A length in the style's pixels (unchanged without a style).
inline int32_t ScaledBy(ZControl* c, int32_t value, bool vertical) {
  ZStyleWindowPainter* p = PainterOf(c);
  return p ? p->ScaleValue(c, value, vertical) : value;
}

// A plastic control's outer extent on one axis for an outer extent on the other: the
// given extent less the frame, the control's answer in unscaled units, the frame added
// back on the other axis. `givenIsWidth`: the width is given, the height returned.
inline int32_t PlasticExtent(ZControl* c, int32_t given, bool givenIsWidth) {
  ZStyleWindowPainter* p = PainterOf(c);
  int32_t client = std::max(0, p ? p->SubtractFrameSize(c, !givenIsWidth, given) : given);
  int32_t query = p ? p->UnscaleValue(c, client, !givenIsWidth) : client;
  int32_t other = c->ComputePlasticSize(query, !givenIsWidth);
  if (p) other = p->ScaleValue(c, other, givenIsWidth);
  return p ? p->AddFrameSize(c, givenIsWidth, other) : other;
}
inline int32_t PlasticHeightFor(ZControl* c, int32_t width) { return PlasticExtent(c, width, true); }
inline int32_t PlasticWidthFor(ZControl* c, int32_t height) { return PlasticExtent(c, height, false); }

// A rectangle from 64-bit edges, each held in 32 bits.
inline ZRect CellOf(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return {Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)};
}

constexpr ZRect kEmptyLayoutRect{0, 0, -1, -1};

// A rectangle that earlier strips pushed past its far edges becomes an empty one at
// its near edges, so that no child is given a negative extent.
inline ZRect NonInverted(ZRect r) {
  if (r.right < r.left) r.right = Clamp32(int64_t{r.left} - 1);
  if (r.bottom < r.top) r.bottom = Clamp32(int64_t{r.top} - 1);
  return r;
}

}  // namespace kv::gui_internal

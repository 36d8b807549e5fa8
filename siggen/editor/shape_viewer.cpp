/*
 * Renders a generator's pending settings into a one-period table at each paint and draws it as a
 * filled curve, while pointer input edits the phase among those settings. OnEvent changes the
 * phase through SetPhase, which fires the change event, and the next paint renders with the new
 * value. ReadShapeTable turns the table into one value per column, by plain interpolation or
 * through a phase shaper. The viewer keeps plain pointers into the generator, which must outlive
 * it.
 */
#include "siggen/editor/shape_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "dsp/kernel_table.h"
#include "gui/window/input_event.h"
#include "gui/window/style.h"
#include "siggen/signal_generator.h"
#include "text/two_color_source.h"
#include "text/units.h"

namespace {

using ShaperFn = void KV_DSP_SHAPER_PARAMS;

// The switch below makes a case of each kernel in the list, whatever its signature, and all of
// them must compile. A kernel that is not a shaper gives null here, which ReadShapeTable reads as
// mode 0.
template <class F>
ShaperFn* AsShaper(F* f) {
  if constexpr (std::is_same_v<F, ShaperFn>)
    return f;
  else
    return (void)f, nullptr;
}

// The shaper of read modes 1 to 29: slots 5 to 33 of the kernel table.
ShaperFn* ShaperOfMode(int32_t mode) {
  switch (mode + 4) {
#define KV_SHAPER_CASE(slot, name, ret, params, args, share) \
  case slot:                                                 \
    return AsShaper(&kvdsp::name);
    KV_DSP_KERNEL_LIST(KV_SHAPER_CASE)
#undef KV_SHAPER_CASE
    default:
      return nullptr;
  }
}

// Scratch that lives on the stack up to 1024 values and in a heap block above.
struct Scratch {
  explicit Scratch(int32_t n)
      : data(n <= 1024 ? local : (heap = std::make_unique<float[]>(size_t(n))).get()) {}
  float local[1024];
  // Must stay declared before data: the initializer of data assigns this pointer, which has to be
  // constructed by then.
  std::unique_ptr<float[]> heap;
  float* data;
};

}  // namespace

void ReadShapeTable(const kvdsp::WavetableHolder& table, int32_t mode, float* out, double start, double step,
                    double mixStart, double mixStep, int32_t n, bool cubic) {
  if (n <= 0) return;
  ShaperFn* shaper = mode >= 1 && mode <= 29 ? ShaperOfMode(mode) : nullptr;
  if (!shaper) {
    // Whole periods drop out, also below zero: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    start -= std::floor(start);
    if (cubic)
      kvdsp::RenderWavetableCubicFloat(&table, out, start, step, n);
    else
      kvdsp::RenderWavetableLinearFloat(&table, out, start, step, n);
    return;
  }
  Scratch phases(n), mix(n);
  kvdsp::FillPhaseRampFloat(phases.data, start, step, n);
  int32_t shift = 0;
  // For a constant mix one entry is enough, because an index shifted right by 31 is 0; a ramp
  // keeps shift 0 and needs all n entries.
  if (std::fabs(mixStep) < 1e-10) {
    mix.data[0] = static_cast<float>(std::clamp(mixStart, 0.0, 1.0));
    shift = 31;  // every element reads parameter 0
  } else {
    for (int32_t i = 0; i < n; ++i)
      mix.data[i] = static_cast<float>(std::clamp(mixStart + i * mixStep, 0.0, 1.0));
  }
  shaper(&table, out, phases.data, mix.data, shift, n, cubic ? 1 : 0);
}

ZShapeViewer::ZShapeViewer(ZControl* parent, ZSignalGenerator* generator)
    : ZControl(parent, ZString("Viewer")), generator(generator) {
  flags.tabStop = false;
  SetControlType(ZControlType::kNoBackground);  // nobackground
  minClientSize.y = 170;
  if (generator) phase = &generator->pendingShape.phase;
}

void ZShapeViewer::GetContentSize(int32_t& width, int32_t& height) {
  ZStyleWindowPainter* painter = Style() ? Style()->GetWindowPainter(this) : nullptr;
  width = 1;
  height = painter ? painter->ScaleValue(this, 92, true) : 92;
}

void ZShapeViewer::PaintContent(ZDrawer& drawer) {
  const ZRect& r = placement.clientRect;
  const int32_t L = r.left, T = r.top, R = r.right, B = r.bottom;
  if (R < L || B < T) return;
  ZColor c;
  drawer.GetStyleColor(c, 1);
  const uint32_t a = c.A();
  const int32_t mid = (T + B) / 2;
  ZPen centre;
  centre.colour = c;
  centre.colour.SetA(static_cast<uint8_t>((a + 1) * 5 / 16));
  drawer.Line({L + 5, mid}, {R - 5, mid}, centre);

  if (generator) {
    generator->RenderPending(table_ + 1);
    // The guards are copies of rendered points, so this has to follow the render; table_ + 1
    // leaves one guard slot in front and two behind.
    kvdsp::CopyWavetableGuards(table_);
  }
  const int32_t iw = R - L - 2, ih = B - T - 2;
  // These limits keep n and half at 1 or more, so 1.0 / n never divides by zero.
  if (generator && iw >= 8 && ih >= 9) {
    const int32_t n = iw - 7;
    points_.resize(size_t(n));
    values_.resize(size_t(n));
    ReadShapeTable(kvdsp::WavetableHolder{table_ + 1}, readMode, values_.data(), 0, 1.0 / n, readMix, 0, n,
                   false);
    const int32_t half = (ih - 7) / 2;
    // For T = 20 and B = 79, half is 25 and yc is 49, so the values 1 and -1 land on 24 and 74.
    const int32_t yc = B - half - 5;
    for (int32_t i = 0; i < n; ++i)
      points_[size_t(i)] = {double(L + 5 + i), yc - double(values_[size_t(i)]) * half};
    ZColor fill = c;
    fill.SetA(static_cast<uint8_t>((a + 1) * 100 / 256));
    ZTwoColorSource colours(fill.value, fill.value);
    drawer.PaintHorizontalGraph(points_, mid, colours, zmode::kAlphaBlend, {0, 0});
    ZPen pen;
    pen.colour = c;
    pen.width = drawer.GetStyleMetric(3);
    drawer.PaintHorizontalPolyLine(points_, pen, {0, 0});
  }
  if (generator && generator->pendingShape.customSampleDepth > 1e-8) {
    ZColor text;
    drawer.GetStyleColor(text, 2);
    const ZString line = ZString::FromUtf8("Custom sample depth: " +
                                           FormatPercent(generator->pendingShape.customSampleDepth).ToUtf8());
    drawer.DrawAlignedText(drawer.GetStyleFont(0), {L + 1, T + 1, R - 1, B - 1}, line, 4, text,
                           zmode::kAlphaBlend);
  }
}

// Needs a non-null phase, which the callers check first. The change event fires even when the
// clamp leaves the value as it was.
void ZShapeViewer::SetPhase(double value) {
  *phase = std::clamp(value, -1.0, 1.0);
  ExecuteOnChange(this);
}

int32_t ZShapeViewer::OnEvent(ZInputEvent& event) {
  const ZPoint p{event.x - placement.origin.x, event.y - placement.origin.y};
  switch (event.type) {
    case zinput::kLeftDown:
      dragging_ = false;
      if (!phase) break;
      dragging_ = true;
      reference_ = p;
      return 1;
    case zinput::kLeftUp:
      if (!phase) break;
      dragging_ = false;
      return 1;
    case zinput::kLeftDoubleClick:
      if (!phase) break;
      SetPhase(0);
      return 1;
    case zinput::kMouseMove: {
      if (!dragging_ || !phase) break;
      // A mouse move without a button means the release went unseen, so the drag ends before the
      // phase changes.
      if (event.contact == 0 && !(event.modifiers & (zinput::kLeftButton | zinput::kRightButton))) {
        dragging_ = false;
        break;
      }
      const ZRect& r = placement.clientRect;
      SetPhase(*phase + double(p.x - reference_.x) / std::max(1, r.right - r.left + 1));
      if (p.x != reference_.x || p.y != reference_.y) {
        bool warped = false;
        // Putting the pointer back makes the next move count from reference_ again. Where it was
        // not moved, reference_ follows p instead, or the same distance would be added twice.
        if (event.contact == 0) SetMousePosition(reference_, p, false, &warped);
        if (!warped) reference_ = p;
      }
      return 1;
    }
    case zinput::kMouseWheel: {
      if (event.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) break;
      if (!phase) break;
      const int32_t d = event.wheelDelta;
      // 240 gives 2 steps and 150 gives 1; smaller turns count as a whole step, so 60 gives 1 and
      // -30 gives -1.
      const int32_t steps = std::abs(d) > 119 ? d / 120 : (d > 0) - (d < 0);
      SetPhase(*phase + steps * 0.01);
      return 1;
    }
    default:
      break;
  }
  return ZControl::OnEvent(event);
}

int32_t ZShapeViewer::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  if (dragging_) return 13;
  if (phase) return 12;
  return ZControl::GetCursorAt(point, custom);
}

#include "gui/controls/progress_bar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/clock.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "graphics/core/font.h"
#include "gui/window/control_tree.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr int32_t kMetricUnitAlphaProgressBar = 46;
constexpr int32_t kMetricBarMeterAlpha = 30;
constexpr int32_t kMetricBarMeterBackgroundAlpha = 31;

uint32_t NowMs32() { return uint32_t(ZNowMs()); }

// A worker never paints: only the thread that runs the windows does.
bool OnGuiThread() {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* ws = windows ? windows->WindowSystem() : nullptr;
  return ws != nullptr && ws->GuiThreadId() == ZCurrentThreadId();
}

// A decimal with "." or "," as the point; false when it is not one.
bool ReadNumber(const ZDataItem& node, const char* key, double& out) {
  const ZVariant* v = node.FindAttribute(ZHashedKey(key));
  if (!v) return false;
  if (v->IsNumber()) {
    out = v->AsDouble();
    return true;
  }
  std::string text = v->AsString().ToUtf8();
  for (char& c : text)
    if (c == ',') c = '.';
  const char* begin = text.data();
  if (!text.empty() && text[0] == '+') ++begin;
  double value = 0;
  auto r = std::from_chars(begin, text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr == begin) return false;
  out = value;
  return true;
}

ZColor ScaledAlpha(ZColor c, int32_t metric) {
  c.SetA(uint8_t(((uint32_t(c.A()) + 1) * uint32_t(std::clamp(metric, 0, 255))) >> 8));
  return c;
}

}  // namespace

ZProgressBar::ZProgressBar(ZControl* parent, const ZString& id, double minimum, double maximum)
    : ZControl(parent, id), minimum_(minimum), maximum_(maximum), position_(minimum), lastRepaint_(NowMs32()) {
  SetControlType(ZControlType::kProgressBar);
  layoutRatio.y = 0;
  flags.tabStop = false;
}

ZProgressBar::~ZProgressBar() {
  // A refresh queued by a worker must not reach a freed bar.
  if (ZWindows* windows = ZWindows::Get()) windows->CancelCrossThreadUpdate(this);
}

double ZProgressBar::GetFraction(double value) const {
  const double lo = Minimum(), hi = Maximum();
  if (std::fabs(hi - lo) < kTiny) return 1;
  return (value - lo) / (hi - lo);
}

int32_t ZProgressBar::Percent() const {
  const double lo = Minimum(), hi = Maximum();
  if (std::fabs(hi - lo) < kTiny) return 100;
  return int32_t(std::lround(100 * (Position() - lo) / (hi - lo)));
}

void ZProgressBar::SetPosition(double position, bool force) {
  if (std::fabs(position - Position()) < kTiny) return;
  position_.store(position, std::memory_order_relaxed);
  PacedRepaint(force);
}

double ZProgressBar::AddProgress(double step, bool force) {
  const double next = Position() + step;
  SetPosition(next, force);
  return next;
}

void ZProgressBar::SetProgress(double minimum, double maximum, double position, bool force) {
  // The same values again (a status timer's every tick) show nothing new: no repaint.
  const bool rangeChanged = std::fabs(minimum - Minimum()) >= kTiny || std::fabs(maximum - Maximum()) >= kTiny;
  minimum_.store(minimum, std::memory_order_relaxed);
  maximum_.store(maximum, std::memory_order_relaxed);
  if (!OnGuiThread()) {
    SetPosition(position, force);
    if (rangeChanged || force) PacedRepaint(force);
    return;
  }
  // The first repaint may run a handler that destroys the bar.
  ZDestroyMark mark(this);
  SetPosition(position, force);
  if (!mark.destroyed && (rangeChanged || force)) PacedRepaint(force);
}

void ZProgressBar::StoreProgress(double minimum, double maximum, double position) {
  minimum_.store(minimum, std::memory_order_relaxed);
  maximum_.store(maximum, std::memory_order_relaxed);
  position_.store(position, std::memory_order_relaxed);
}

void ZProgressBar::PacedRepaint(bool force) {
  // The paced call of a tight loop ends here: one clock read and a comparison.
  // Both ways round, so a wrapped clock never blocks repaints for long.
  const uint32_t now = NowMs32();
  const uint32_t last = lastRepaint_.load(std::memory_order_relaxed);
  if (!force && std::min(now - last, last - now) <= 99) return;
  int32_t idle = 0;
  // Busy: a repaint of this bar is running (on this thread, inside the events it
  // processes, or on another); it or a later one shows the stored position.
  if (!busy_.compare_exchange_strong(idle, 1)) return;
  lastRepaint_.store(now);
  if (!OnGuiThread()) {
    // A worker never paints: the GUI thread refreshes the bar on its next pass.
    if (ZWindows* windows = ZWindows::Get()) windows->QueueCrossThreadUpdate(this);
    busy_.store(0);
    return;
  }
  // Destroy marks belong to the GUI thread, as does the bar's destruction.
  ZDestroyMark mark(this);
  struct Release {
    ZDestroyMark& mark;
    std::atomic<int32_t>& busy;
    ~Release() {
      if (!mark.destroyed) busy.store(0);
    }
  } release{mark, busy_};
  Invalidate();
  if (ZWindows* windows = ZWindows::Get()) windows->ProcessEvents();
}

void ZProgressBar::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  double v = 0;
  if (ReadNumber(node, "min", v)) minimum_.store(v);
  if (ReadNumber(node, "max", v)) maximum_.store(v);
  if (ReadNumber(node, "value", v)) position_.store(v);
}

void ZProgressBar::GetContentSize(int32_t& width, int32_t& height) {
  ZFont* font = GetFont();
  if (!font) return;
  const ZPoint extent = ZFont::GetTextExtent(*font, ZString("100%"));
  width = extent.x;
  height = extent.y;
}

bool ZProgressBar::PaintFrame(ZDrawer& drawer) {
  ZControl::PaintFrame(drawer);
  if (textOnlyWhenEnabled && !IsEnabledInTree()) return true;
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this);
  if (!painter) return true;
  const int32_t background = painter->GetMetric(kMetricBarMeterBackgroundAlpha);
  const int32_t alpha = painter->GetMetric(kMetricBarMeterAlpha);
  ZColor colour;
  painter->GetBarMeterColor(colour, this);
  const ZRect& r = placement.clientRect;
  if (r.IsEmpty()) return true;
  if (background > 0) drawer.FillRectangle(r, ScaledAlpha(colour, background), zmode::kAlphaBlend);
  const double f = std::clamp(GetFraction(Position()), 0.0, 1.0);
  const int32_t filled = int32_t(std::lround(f * (r.right - r.left + 1)));
  if (filled > 0)
    drawer.FillRectangle({r.left, r.top, r.left + filled - 1, r.bottom},
                         alpha > 0 ? ScaledAlpha(colour, alpha) : colour, zmode::kAlphaBlend);
  return true;
}

void ZProgressBar::PaintContent(ZDrawer& drawer) {
  if (textOnlyWhenEnabled && !IsEnabledInTree()) return;
  ZFont* font = drawer.GetStyleFont(-1);
  if (!font) return;
  std::string text = std::to_string(Percent());
  text += '%';
  ZColor colour;
  drawer.GetStyleColor(colour, 1);
  colour = ScaledAlpha(colour, drawer.GetStyleMetric(kMetricUnitAlphaProgressBar));
  const ZString label = ZString::FromUtf8(text.c_str());
  const ZRect& r = placement.clientRect;
  const int32_t filled =
      r.IsEmpty() ? 0 : int32_t(std::lround(std::clamp(GetFraction(Position()), 0.0, 1.0) * (r.right - r.left + 1)));
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this);
  if (filled <= 0 || painter == nullptr) {
    drawer.AlignedTextOut(font, placement.visibleRect, label, 25, colour, zmode::kAlphaBlend);
    return;
  }
  // The part of the text over the fill takes the colour that stands out from the
  // meter's, the rest the style's: the figure stays readable wherever the fill ends.
  ZColor meter;
  painter->GetBarMeterColor(meter, this);
  const int32_t light = (meter.R() * 299 + meter.G() * 587 + meter.B() * 114) / 1000;
  const ZColor onFill = light >= 128 ? ZColor(0xFF000000u) : ZColor(0xFFFFFFFFu);
  const ZRect clip = drawer.GetClipRect();
  const int32_t edge = r.left + filled - 1;
  const ZRect parts[2] = {{clip.left, clip.top, std::min(clip.right, edge), clip.bottom},
                          {std::max(clip.left, edge + 1), clip.top, clip.right, clip.bottom}};
  const ZColor colours[2] = {onFill, colour};
  for (int32_t i = 0; i < 2; ++i) {
    if (parts[i].IsEmpty()) continue;
    drawer.SetClipRect(parts[i]);
    drawer.AlignedTextOut(font, placement.visibleRect, label, 25, colours[i], zmode::kAlphaBlend);
  }
  drawer.SetClipRect(clip);
}

void ZProgressBar::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Progress-bar")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Progress bar shows the state during a time-consuming operation. The operation "
                                     "is finished when the progress percentage reaches 100%.")));
}

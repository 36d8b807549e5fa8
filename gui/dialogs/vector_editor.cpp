/*
 * Keeps a direction behind a binding and lets text, saved state or the mouse set it. Text and
 * state go through SetVector, which refuses non-finite numbers, skips near-equal ones, normalises
 * the rest and asks for a repaint. Mouse input normalises on its own and stores directly; it alone
 * posts changeEvent, so setting the vector from code does not. Painting and mouse handling both
 * measure from Centre, so the line points where the user pressed.
 */
#include "gui/dialogs/vector_editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

namespace {

const ZHashedKey kX("x"), kY("y"), kValue("value");

// One component as typed: a finite number and nothing but blanks around it.
bool ParseComponent(std::string s, double& out) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over here.
  if (start < s.size() && s[start] == '+') ++start;
  const char* first = s.data() + start;
  const char* last = s.data() + s.size();
  double v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  // from_chars also reads "inf" and "nan", hence the isfinite test. end must reach last, so "3x"
  // is refused, and out is written only on success.
  if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

ZVectorEditor::ZVectorEditor(ZControl* parent, const ZString& id, const ZBinding<ZPointF>& vector)
    : ZControl(parent, id), vector_(vector) {
  // Without a vector of its own the editor points along x.
  if (!vector_.HasValue()) *vector_.Storage() = ZPointF{1, 0};
  SetControlType(ZControlType::kDisplay);
  flags.tabStop = true;
  layoutRatio = {0, 0};
}

bool ZVectorEditor::SetVector(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const ZPointF now = vector_.Get();
  vector_.Set(now);  // marks the binding as holding a value
  // The input is compared before it is normalised: with (0.6, 0.8) stored, (3, 4) is not close, so
  // it is stored again as the same direction and gives true.
  if (std::fabs(x - now.x) < 1e-10 && std::fabs(y - now.y) < 1e-10) return false;
  // hypot neither underflows for tiny components nor overflows for huge ones.
  const double length = std::hypot(x, y);
  // Dividing (0, 0) by its length would give NaN.
  if (length != 0) {
    x /= length;
    y /= length;
  }
  vector_.Set(ZPointF{x, y});
  Invalidate();
  return true;
}

bool ZVectorEditor::SetVectorText(const ZString& text) {
  const std::string s = text.ToUtf8();
  // "x,y", else "x;y", whose numbers may then have a decimal comma ("0,6;0,8").
  for (char separator : {',', ';'}) {
    // "0,6;0,8" first splits at the comma into "0" and "6;0,8"; the second half does not parse, so
    // the loop goes on to the semicolon and reads 0.6 and 0.8.
    const size_t at = s.find(separator);
    if (at == std::string::npos) continue;
    std::string first = s.substr(0, at), second = s.substr(at + 1);
    if (separator == ';') {
      std::replace(first.begin(), first.end(), ',', '.');
      std::replace(second.begin(), second.end(), ',', '.');
    }
    double x = 0, y = 0;
    if (!ParseComponent(first, x) || !ParseComponent(second, y)) continue;
    // The result says that the text was readable, not that the vector changed.
    SetVector(x, y);
    return true;
  }
  return false;
}

void ZVectorEditor::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  if (const ZVariant* v = node.FindAttribute(kValue)) SetVectorText(v->AsString());
}

void ZVectorEditor::GetContentSize(int32_t& width, int32_t& height) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  width = p ? p->ScaleValue(this, 64, false) : 64;
  height = p ? p->ScaleValue(this, 64, true) : 64;
}

ZPoint ZVectorEditor::Centre() const {
  const ZRect& r = placement.clientRect;
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ZVectorEditor::PaintContent(ZDrawer& drawer) {
  const ZRect& rect = placement.clientRect;
  const ZPoint c = Centre();
  const int32_t r = (std::min(rect.right - rect.left, rect.bottom - rect.top) + 1) / 2;
  ZColor colour;
  drawer.GetStyleColor(colour, 1);
  ZColor translucent = colour;
  // Scales alpha by about 120/256: 255 becomes (256 * 120) >> 8 = 120.
  translucent.SetA(uint8_t(((colour.A() + 1) * 120) >> 8));
  drawer.FillCircle(c, 3, translucent, zmode::kAlphaBlend);
  drawer.Circle(c, r, translucent, zmode::kAlphaBlend);
  const ZPointF v = vector_.Get();
  // Screen y grows downwards, so yUp flips the sign.
  const ZPoint end{int32_t(c.x + r * v.x), int32_t(c.y + r * (yUp ? -v.y : v.y))};
  // A zero vector has no direction to show.
  if (end.x != c.x || end.y != c.y) drawer.Line(c, end, ZPen{colour, 1, zmode::kAlphaBlend});
}

int32_t ZVectorEditor::OnEvent(ZInputEvent& event) {
  if (event.type != zinput::kLeftDown && event.type != zinput::kMouseMove) return ZControl::OnEvent(event);
  Invalidate();
  // A move without the left button is consumed but leaves the vector alone.
  if (event.type == zinput::kMouseMove && !(event.modifiers & zinput::kLeftButton)) return 1;
  const ZPoint c = Centre();
  // Brings the event position into the coordinates of clientRect, which Centre uses.
  const ZPoint m{event.x - placement.origin.x, event.y - placement.origin.y};
  const double dx = m.x - c.x, dy = yUp ? c.y - m.y : m.y - c.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // A press 3 right of and 4 below the centre gives (0.6, 0.8) while yUp is off; one exactly on
  // the centre stores (0, 0).
  vector_.Set(length != 0 ? ZPointF{dx / length, dy / length} : ZPointF{dx, dy});
  Invalidate();
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
  return 1;
}

void ZVectorEditor::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Vector editor")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Vector editor is a simple control used to specify a 2D vector.")));
  node.AddSubItem(ZString("controlitem"))->Value() =
      ZVariant(ZString("<control>Click and drag using the left mouse button</control> to set the vector direction."));
}

bool ZVectorEditor::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  const ZPointF v = vector_.Get();
  item.SetAttribute(kX, ZVariant(v.x));
  item.SetAttribute(kY, ZVariant(v.y));
  return true;
}

void ZVectorEditor::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  // Starting from the current vector keeps a component whose attribute is absent.
  ZPointF v = vector_.Get();
  if (const ZVariant* y = item.FindAttribute(kY)) v.y = y->AsDouble();
  if (const ZVariant* x = item.FindAttribute(kX)) v.x = x->AsDouble();
  SetVector(v.x, v.y);
}

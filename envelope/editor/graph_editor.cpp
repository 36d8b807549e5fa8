/*
 * Keeps the visible part of a graph, the two zoomers and the plot rectangle in step, and hands
 * layers their area, state and help requests. A zoomer's change is re-fired as viewChangedEvent,
 * whose handler copies the zoomers into the view values, lays out the plot area again and tells
 * each layer. Code that moves a zoomer itself has to fire viewChangedEvent afterwards, or the view
 * values stay behind. Conversions between pixels and fractions rely on the plot rectangle of the
 * last layout.
 */
#include "envelope/editor/graph_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/data_item.h"
#include "gui/dialogs/documentation.h"
#include "gui/controls/zoomer.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/backend.h"
#include "gui/window/gui_settings.h"
#include "graphics/core/font.h"
#include "gui/window/style.h"
#include "text/units.h"

// --- ZNotifyingControl ---

void ZNotifyingControl::ResetState() {
  // The base resets first, so handlers of resetEvent find the control already in its default
  // state.
  ZControl::ResetState();
  ZEventArgs24 arg{nullptr, this, 0};
  resetEvent.ExecuteImmediately(&arg);
}

void ZNotifyingControl::OnDocumentation(ZDocWriter& writer) {
  // The writer's address travels as an integer that the handler casts back. The event runs at once
  // because the reference is good only during this call.
  ZEventArgs32 arg{nullptr, this, reinterpret_cast<int64_t>(&writer), 0};
  documentationEvent.ExecuteImmediately(&arg);
}

// --- construction and the layer list ---

namespace {

// Layers get their own child control only when windows paint in software.
bool DrawsInSoftware() { return g_guiSettings.enable == 0 || g_windowGlFactorySlot.Get() == nullptr; }

}  // namespace

ZGraphEditor::ZGraphEditor(ZControl* parent, const ZString& id) : ZNotifyingControl(parent, id) {
  SetControlType(ZControlType::kDisplay);  // display
  auto* corner = new ZCornerLayout(this);
  zoomerX_ = new ZZoomer(this, ZString("ZoomerX"), 1, 0, 1, ZZoomer::kAllButtons, 1e-8);
  zoomerY_ = new ZZoomer(this, ZString("ZoomerY"), 0, 0, 1, ZZoomer::kAllButtons, 1e-8);
  corner->AddToTarget(zoomerX_, ZCornerLayout::kBottom);
  corner->AddToTarget(zoomerY_, ZCornerLayout::kRight);
  zoomerX_->changeEvent.Connect(this, &ZGraphEditor::ForwardZoomerChange);
  zoomerY_->changeEvent.Connect(this, &ZGraphEditor::ForwardZoomerChange);
  viewChangedEvent.Connect(this, &ZGraphEditor::OnZoomersChanged);
}

// Passes a zoomer's change on with the editor as sender, so listeners need to know only the
// editor. A null argument counts as the value 0.
void ZGraphEditor::ForwardZoomerChange(ZEventArgs24* arg) {
  ZEventArgs24 forwarded{nullptr, this, arg ? arg->value : 0};
  viewChangedEvent.ExecuteImmediately(&forwarded);
}

ZGraphEditor::~ZGraphEditor() {
  // The zoomers go with the control base after this part; what they fire on the way
  // must not reach it.
  DisconnectAll();
  // Only layers that still name this editor as owner are released; one that has since been added
  // to another editor keeps its new owner and control.
  for (ZGraphLayer* layer : layers_)
    if (layer->owner_ == this) {
      layer->owner_ = nullptr;
      layer->control_ = nullptr;  // a child: it goes with the others
    }
  layers_.Clear(true, true);
}

// Links the layer both ways and then tells it the view. The owner and the ranges are set before
// OnViewChanged, so the layer can already read them there.
void ZGraphEditor::AddLayer(ZGraphLayer* layer, bool takeRanges) {
  layers_.Add(layer);
  layer->owner_ = this;
  // The layer is in the list by now, so a count of 1 means it is the first. Later layers never
  // change the ranges.
  if (takeRanges && layers_.Count() == 1) layer->GetDefaultRange(xMin, xMax, yMin, yMax);
  if ((layer->flags & ZGraphLayer::kOwnControl) && !layer->control_ && DrawsInSoftware())
    layer->control_ = new ZGraphLayerControl(this, layer);
  layer->OnViewChanged(*this);
  Invalidate();
}

// Takes the first matching entry out and stops, since the indexes behind it have shifted. A layer
// that is not in the list changes nothing, and the layer's own owner_ and control_ are left as
// they are.
void ZGraphEditor::RemoveLayer(ZGraphLayer* layer) {
  for (int32_t i = 0; i < layers_.Count(); ++i)
    if (layers_[i] == layer) {
      layers_.RemoveAt(i, true, true);
      break;
    }
}

// --- layout ---

void ZGraphEditor::ComputeAxisMargins(int32_t m[4]) {
  // With neither axis lines nor labels even frameGap is dropped, so the plot fills the whole area.
  if (!(flags & (kAxisLines | kLabelsRight | kLabelsX | kLabelsLeft))) {
    m[0] = m[1] = m[2] = m[3] = 0;
    return;
  }
  ZStyleWindowPainter* painter = Style() ? Style()->GetWindowPainter(this) : nullptr;
  int32_t w = painter ? painter->ScaleValue(this, yLabelWidth, false) : yLabelWidth;
  // A style whose label font is wider than the strip would cut the labels' first
  // digits ("100.0%" read ".00.0%"): the strip takes the widest of the end labels.
  if ((flags & kLabelsLeft) && painter)
    if (ZFont* font = painter->GetFont(3, this, 0))
      for (double v : {yMin, yMax, (yMin + yMax) / 2})
        w = std::max(w, ZFont::GetTextExtent(*font, yFormatter(*this, v)).x);
  const int32_t h = painter ? painter->ScaleValue(this, xLabelHeight, true) : xLabelHeight;
  // With the default flags and no style painter the margins are 5 + 36 = 41 on the left, 5 on top,
  // 5 on the right, where labels are off, and 5 + 12 = 17 at the bottom.
  m[0] = frameGap + ((flags & kLabelsLeft) ? w : 0);
  m[1] = frameGap;
  m[2] = frameGap + ((flags & kLabelsRight) ? w : 0);
  m[3] = frameGap + ((flags & kLabelsX) ? h : 0);
}

// The base places the children first, because the plot area is cut from where the zoomers ended
// up.
void ZGraphEditor::UpdatePlacement() {
  ZControl::UpdatePlacement();
  UpdatePlotArea();
}

void ZGraphEditor::UpdatePlotArea() {
  // What the zoomers leave of the control, right of a strip that a side layout
  // took on the left (a graph's name tag).
  ZRect r{0, 0, placement.size.x - 1, placement.size.y - 1};
  // Only a visible child placed by a left side layout counts. The static cast below relies on the
  // dynamic cast before it in the same condition.
  bool leftStrip = false;
  for (ZControl* child : Children())
    leftStrip = leftStrip || (child != zoomerX_ && child != zoomerY_ && child->IsVisible() &&
                              child->ownerLayout && dynamic_cast<ZSideLayout*>(child->ownerLayout) &&
                              static_cast<ZSideLayout*>(child->ownerLayout)->direction == ZSideLayout::kLeft);
  if (leftStrip) r.left = std::max(r.left, placement.clientRect.left);
  // A zoomer takes room only if it has a size and both its zoom and its show flag are set. A
  // hidden one can still hold the view.
  if (zoomerX_->placement.size.y > 0 && (flags & kZoomX) && (flags & kShowZoomerX))
    r.bottom = std::min(r.bottom, zoomerX_->placement.position.y - 1);
  if (zoomerY_->placement.size.x > 0 && (flags & kZoomY) && (flags & kShowZoomerY))
    r.right = std::min(r.right, zoomerY_->placement.position.x - 1);
  zoomerX_->SetVisible((flags & kZoomX) && (flags & kShowZoomerX));
  zoomerY_->SetVisible((flags & kZoomY) && (flags & kShowZoomerY));
  inner_ = r;
  int32_t m[4];
  ComputeAxisMargins(m);
  // Right and bottom are inclusive. A 200 by 100 control without zoomers, with margins 41, 5, 5,
  // 17, gets the plot 41, 5 to 194, 82 and the frame 39, 3 to 196, 84. The layer area also takes
  // in the margins on top and on the right: 39, 0 to 199, 84.
  plot_ = {r.left + m[0], r.top + m[1], r.right - m[2], r.bottom - m[3]};
  frame_ = {plot_.left - 2, plot_.top - 2, plot_.right + 2, plot_.bottom + 2};
  layerArea_ = {plot_.left - 2, r.top, r.right, plot_.bottom + 2};
  if (flags & kZoomX)
    zoomerX_->SetRange(0, 1, viewXStart.Get(), viewXEnd.Get() - viewXStart.Get(), false);
  // The vertical zoomer counts from the top while the view counts from the bottom, so it is set
  // from the view's end: a view of 0.5 to 0.75 gives position 0.25 and page 0.25.
  if (flags & kZoomY)
    zoomerY_->SetRange(0, 1, 1 - viewYEnd.Get(), viewYEnd.Get() - viewYStart.Get(), false);
  // Layers are told only now, when the plot and layer areas are final. Their controls get a size
  // of at least 0, even if the margins exceed the editor.
  for (ZGraphLayer* layer : layers_) {
    layer->OnViewChanged(*this);
    if (ZGraphLayerControl* c = layer->control_) {
      c->placement.position = {layerArea_.left, layerArea_.top};
      c->placement.size = {std::max(0, layerArea_.Width()), std::max(0, layerArea_.Height())};
    }
  }
}

void ZGraphEditor::InvalidateArea() {
  Invalidate();
  UpdatePlotArea();
}

// Zoomers are the source here and the view values follow. All four must be set before
// InvalidateArea, because UpdatePlotArea writes the view back into the zoomers and would otherwise
// undo the change.
void ZGraphEditor::OnZoomersChanged(ZEventArgs24*) {
  viewXStart.Set(zoomerX_->Position());
  viewXEnd.Set(zoomerX_->Position() + zoomerX_->PageSize());
  // Reverses the flip made in UpdatePlotArea: position 0.25 and page 0.25 give a start of 1 - 0.25
  // - 0.25 = 0.5 and an end of 0.75.
  viewYStart.Set(1 - zoomerY_->PageSize() - zoomerY_->Position());
  viewYEnd.Set(1 - zoomerY_->Position());
  InvalidateArea();
  for (ZGraphLayer* layer : layers_) layer->OnViewChanged(*this);
  Invalidate();
}

// Layers lie on top of each other, so the largest minimum counts, not the sum. Without layers, the
// default 60 by 30 plus margins of 41, 5, 5 and 17 makes 106 by 52.
void ZGraphEditor::GetContentSize(int32_t& width, int32_t& height) {
  int32_t m[4];
  ComputeAxisMargins(m);
  int32_t w = xLabelSpacing, h = 30;
  for (ZGraphLayer* layer : layers_) {
    int32_t lw = 0, lh = 0;
    layer->GetMinimalSize(lw, lh, *this);
    w = std::max(w, lw);
    h = std::max(h, lh);
  }
  width = m[0] + m[2] + w;
  height = m[1] + m[3] + h;
}

// --- values and texts ---

double ZGraphEditor::Fx(double px) const {
  // The divisor is at least 1, so an empty plot does not divide by zero. Pixels outside the plot
  // give fractions beyond the view; nothing is clamped. With a plot from 40 to 240 and a view of
  // 0.5 to 1, pixel 90 gives 0.5 + 0.5 * 50 / 200 = 0.625.
  const double e = std::max<double>(plot_.right - plot_.left, 1);
  return viewXStart.Get() + (viewXEnd.Get() - viewXStart.Get()) * (px - plot_.left) / e;
}

double ZGraphEditor::Fy(double py) const {
  const double e = std::max<double>(plot_.bottom - plot_.top, 1);
  // Measured up from the bottom edge, since pixels grow downwards and values upwards.
  return viewYStart.Get() + (viewYEnd.Get() - viewYStart.Get()) * (plot_.bottom - py) / e;
}

// Finds the last position not above the value, then picks the nearer of it and its successor.
// Lines at 0.25 and 0.5 become 0, 0.25, 0.5, 1; a value of 0.3 goes to 0.25, and 0.375, halfway,
// goes to the upper 0.5.
double ZGraphEditor::Snap(std::vector<double>& list, bool& completed, double value) {
  if (list.empty()) return value;
  // The ends of the range are added once per list, on the first snap; the flag keeps later calls
  // from adding them again.
  if (!completed) {
    completed = true;
    list.push_back(0);
    list.push_back(1);
    std::sort(list.begin(), list.end());
  }
  const int32_t n = static_cast<int32_t>(list.size());
  int32_t a = 0;
  for (int32_t i = 0; i < n; ++i)
    if (list[i] <= value + kMinSpan) a = i;
  // Stopping at n - 2 keeps a + 1 inside the list, so a value beyond the last line still compares
  // with it.
  a = std::clamp(a, 0, n - 2);
  const double da = std::fabs(value - list[a]), db = std::fabs(list[a + 1] - value);
  return da < db ? list[a] : list[a + 1];
}

ZString ZGraphEditor::FormatPercentLabel(ZGraphEditor&, double value) { return FormatPercent(value); }

ZString ZGraphEditor::FormatTimeLabel(ZGraphEditor&, double value) { return FormatTimeValue(value); }

// An axis contributes only if its labels are shown and it is chosen for the value text. With both,
// the right one follows in brackets; with neither, the result is empty.
ZString ZGraphEditor::FormatYValue(double y) {
  ZString text;
  if ((flags & kLabelsLeft) && (flags & kLeftInValueText)) text = yFormatter(*this, y);
  if ((flags & kLabelsRight) && (flags & kRightInValueText)) {
    const ZString right = rightFormatter(*this, y);
    if (text.Length() > 0)
      text = ZString::FromUtf8(text.ToUtf8() + " (" + right.ToUtf8() + ")");
    else
      text = right;
  }
  return text;
}

ZString ZGraphEditor::FormatPointValue(ZGraphEditor& editor, const double* xy) {
  return ZString::FromUtf8(editor.xFormatter(editor, xy[0]).ToUtf8() + "\n" + editor.FormatYValue(xy[1]).ToUtf8());
}

void ZGraphEditor::SetHint(const ZString& text, ZColor colour) {
  hintText_ = text;
  hintColour = colour;
  // Back to the initial value of the field, so a layer that wants its hint at a certain spot has
  // to set the position after this call.
  hintPosition = {2147483647, 2147483647};
}

// Writing stops once the view is stored. Reading restores the locks and ranges of the zoomers
// only, and leaves it to the event at the end to bring the view values after them.
void ZGraphEditor::SerializeView(const ZSerializer& serializer, const ZString& name) {
  ZGraphEditorView view;
  view.minX = viewXStart.Get(), view.maxX = viewXEnd.Get();
  view.minY = viewYStart.Get(), view.maxY = viewYEnd.Get();
  view.lx = zoomerX_->IsLocked(), view.ly = zoomerY_->IsLocked();
  ::SerializeView(serializer, view, name);
  if (serializer.Writing()) return;
  zoomerX_->SetValue(view.lx != 0, nullptr, true, false);
  zoomerY_->SetValue(view.ly != 0, nullptr, true, false);
  zoomerX_->SetRange(0, 1, view.minX, view.maxX - view.minX, false);
  zoomerY_->SetRange(0, 1, 1 - view.maxY, view.maxY - view.minY, false);
  ZEventArgs24 arg{nullptr, this, 0};
  viewChangedEvent.ExecuteImmediately(&arg);
}

// --- state, reset, documentation, help ---

void ZGraphEditor::ResetState() {
  ZNotifyingControl::ResetState();
  for (ZGraphLayer* layer : layers_) layer->ResetState(*this);
}

void ZGraphEditor::OnDocumentation(ZDocWriter& writer) {
  if (g_guiSettings.doc != 2) {
    ++writer.depth;
    // Lowers the depth again on leaving the block, also when a layer throws, so the editor's own
    // event below fires at the original level.
    struct Restore {
      ZDocWriter& w;
      ~Restore() { --w.depth; }
    } restore{writer};
    for (ZGraphLayer* layer : layers_) layer->WriteDocumentation(*this, writer);
  }
  ZNotifyingControl::OnDocumentation(writer);
}

namespace {
ZString GraphItemName(int32_t i) { return ZString::FromUtf8("graph" + std::to_string(i)); }
}  // namespace

// A layer's state is filed under its place in the list, "graph0" for the first, so loading needs
// the same layers in the same order. The result is true if the base or at least one layer saved
// something.
bool ZGraphEditor::SaveState(ZDataItem& item) {
  bool any = ZControl::SaveState(item);
  for (int32_t i = 0; i < layers_.Count(); ++i)
    if (layers_[i]->SaveState(*item.GetOrAddSubItem(GraphItemName(i)))) any = true;
  return any;
}

void ZGraphEditor::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  for (int32_t i = 0; i < layers_.Count(); ++i)
    if (ZDataItem* sub = item.FindSubItem(GraphItemName(i))) layers_[i]->LoadState(*sub);
  // Brings the view values and the layers in line with the zoomers after loading. A layer without
  // a stored item has kept its state.
  ZEventArgs24 arg{nullptr, this, 0};
  viewChangedEvent.ExecuteImmediately(&arg);
}

// Describes the gestures that the flags allow, then appends the help of the layers to the "info"
// attribute, behind any text already there.
void ZGraphEditor::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Graph editor")));
  node.SetAttribute(ZHashedKey("control"), ZVariant(ZString("Graph editor will show and edit one or more graphs.")));
  auto item = [&](const char* text) { node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(text)); };
  if (flags & (kZoomX | kZoomY))
    item("<control>Zoomers</control> below and on the right control the zoom amount and position of the view.");
  if ((flags & kZoomX) && (flags & kZoomY)) {
    item("<control>Mouse wheel</control> zooms in or out. Hold <control>Shift</control> to move the view "
         "horizontally instead, without zooming. Hold <control>Ctrl</control> to move the view vertically "
         "instead, without zooming. Alternatively you can zoom in using <control>Alt + right button double "
         "click</control> and out using <control>Alt + left button double click</control>. You can also use "
         "keyboard <control>numbers 0 to 9</control> to quickly set the zoom level.");
    item("<control>Drag a rectangle using the left mouse button while holding Alt</control> zooms into the "
         "selected rectangle if possible.");
    item("<control>Drag using the left mouse button while holding Alt and Ctrl</control> to scroll the view. "
         "This is not possible when zoomed all the way out as there is nothing to scroll.");
  }
  std::string collected;
  for (int32_t i = 0; i < layers_.Count(); ++i) {
    ZGraphLayer* layer = layers_[i];
    if (!(layer->flags & ZGraphLayer::kVisible)) continue;
    // Each layer writes into a scratch item, which is then flattened into one marked-up text.
    // Hidden layers and those that give no "controlname" are left out.
    ZDataItem sub;
    layer->GetHelpText(sub, i);
    const ZString name = sub.GetAttributeText(ZHashedKey("controlname"), ZString());
    if (name.Length() == 0) continue;
    collected += "<header1>" + name.ToUtf8() + "</header1>";
    collected += sub.GetAttributeText(ZHashedKey("control"), ZString()).ToUtf8();
    for (ZDataItem* s = sub.FirstSubItem(); s; s = s->Next())
      if (s->Name().EqualsNoCase(ZString("controlitem"))) collected += "<li>" + s->Value().AsString().ToUtf8() + "</li>";
  }
  if (!collected.empty()) {
    const ZString info = node.GetAttributeText(ZHashedKey("info"), ZString());
    node.SetAttribute(ZHashedKey("info"), ZVariant(ZString::FromUtf8(info.ToUtf8() + collected)));
  }
}

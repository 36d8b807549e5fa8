// ZGraphEditor: the control every envelope, sample, step and spectrum editor draws
// in. A plot area framed by up to three labelled axes, a zoomer below and one on the
// right, optional grids, and a list of layers that paint into the plot area and may
// take input. The view is a window onto the unit square: view x and y start and end
// are the visible fractions of the full ranges.
//
//   auto* editor = new ZGraphEditor(panel, "graph");
//   editor->xGrid = &panel->timeGrid;        // lent, not owned
//   editor->AddLayer(&panel->curve, true);   // the first layer may set the ranges
//
// Pitfalls:
//  - Layers and grids stay owned by whoever lent them and must outlive their use;
//    either the editor or a layer may go first.
//  - View changes go through the zoomers and end with viewChangedEvent, whose
//    handler (OnZoomersChanged) reads the view back from them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/event.h"
#include "core/lock.h"
#include "envelope/editor/graph_grid.h"
#include "envelope/editor/graph_layer.h"
#include "envelope/graph_view.h"
#include "gui/window/control.h"

class ZZoomer;

// A control whose reset and documentation are announced by events.
class ZNotifyingControl : public ZControl {
 public:
  using ZControl::ZControl;
  void ResetState() override;
  // Fires documentationEvent with {control, writer}.
  void OnDocumentation(ZDocWriter& writer) override;
  ZEvent<ZEventArgs24> resetEvent;
  ZEvent<ZEventArgs32> documentationEvent;
};

// A double that may be bound to one held elsewhere; everything goes through `at`.
struct ZBindableDouble {
  explicit ZBindableDouble(double v) : value(v) {}
  ZBindableDouble(const ZBindableDouble&) = delete;
  double value;
  double* at = &value;
  bool changed = true;
  double Get() const { return *at; }
  void Set(double v) {
    *at = v;
    changed = true;
  }
};

class ZGraphEditor : public ZNotifyingControl {
 public:
  // Bits of flags.
  enum : uint32_t {
    kZoomRectActive = 1u << 0,
    kScrollDragActive = 1u << 1,
    kZoomX = 1u << 2,
    kZoomY = 1u << 3,
    kShowZoomerX = 1u << 4,
    kShowZoomerY = 1u << 5,
    kLabelsX = 1u << 6,
    kLabelsLeft = 1u << 7,
    kLabelsRight = 1u << 8,
    kLeftInValueText = 1u << 9,
    kRightInValueText = 1u << 10,
    kLeftFollowsZoom = 1u << 11,
    kRightFollowsZoom = 1u << 12,
    kGridX = 1u << 13,
    kGridY = 1u << 14,
    kAxisLines = 1u << 15,
    kDiagonal = 1u << 16,
    kAntiDiagonal = 1u << 17,
    kValueHint = 1u << 18,
    kCrosshairX = 1u << 19,
    kCrosshairY = 1u << 20,
  };
  using Formatter = ZString (*)(ZGraphEditor& editor, double value);
  using PointFormatter = ZString (*)(ZGraphEditor& editor, const double* xy);

  ZGraphEditor(ZControl* parent, const ZString& id);
  ~ZGraphEditor() override;

  // Appends a layer (not owned). With takeRanges the first layer sets the ranges.
  void AddLayer(ZGraphLayer* layer, bool takeRanges);
  int32_t LayerCount() const { return layers_.Count(); }
  int32_t LayerCapacity() const { return layers_.Capacity(); }
  ZGraphLayer* Layer(int32_t i) const { return layers_[i]; }

  // Left, top, right, bottom.
  void ComputeAxisMargins(int32_t margins[4]);
  void UpdatePlotArea();
  void OnZoomersChanged(ZEventArgs24* arg);
  // The nearest grid position painted last time; the value itself when none was.
  double SnapX(double value) { return Snap(xSnap_, xSnapCompleted_, value); }
  double SnapY(double value) { return Snap(ySnap_, ySnapCompleted_, value); }
  ZString FormatYValue(double y);
  static ZString FormatPointValue(ZGraphEditor& editor, const double* xy);
  static ZString FormatPercentLabel(ZGraphEditor& editor, double value);
  static ZString FormatTimeLabel(ZGraphEditor& editor, double value);
  // A layer calls it while it paints; the text replaces the value box for that paint.
  void SetHint(const ZString& text, ZColor colour);
  void SerializeView(const ZSerializer& serializer, const ZString& name);
  void ZoomInAt(ZPoint point, int32_t axes) { ZoomAt(point, axes, true); }
  void ZoomOutAt(ZPoint point, int32_t axes) { ZoomAt(point, axes, false); }

  // Control operations.
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return 3; }
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  void InvalidateArea() override;
  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  void ResetState() override;
  // Each layer documents its windows one nesting level down, then the event fires.
  void OnDocumentation(ZDocWriter& writer) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  const ZRect& PlotArea() const { return plot_; }
  const ZRect& FrameArea() const { return frame_; }
  const ZRect& LayerArea() const { return layerArea_; }
  ZZoomer* ZoomerX() const { return zoomerX_; }
  ZZoomer* ZoomerY() const { return zoomerY_; }
  const std::vector<double>& XSnapPositions() const { return xSnap_; }
  const std::vector<double>& YSnapPositions() const { return ySnap_; }
  const ZString& HintText() const { return hintText_; }

  // Settings of the owner; a change takes effect at the next layout or paint.
  ZBindableDouble viewXStart{0}, viewXEnd{1}, viewYStart{0}, viewYEnd{1};
  Formatter xFormatter = &FormatPercentLabel;
  Formatter yFormatter = &FormatPercentLabel;
  Formatter rightFormatter = &FormatPercentLabel;
  PointFormatter pointFormatter = &FormatPointValue;
  double zoomRect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in view fractions
  int32_t frameGap = 5;
  int32_t xLabelHeight = 12;
  int32_t yLabelWidth = 36;
  ZEvent<ZEventArgs24> beforePaintEvent;
  ZEvent<ZEventArgs24> viewChangedEvent;
  uint32_t flags = 0x00FAFCu;
  double xMin = 0, xMax = 1, yMin = 0, yMax = 1, rightMin = 0, rightMax = 1;
  ZPoint mousePosition;
  ZGraphGrid* xGrid = nullptr;
  ZGraphGrid* yGrid = nullptr;
  ZGraphGrid* rightGrid = nullptr;
  ZGraphGrid* layerXGrid = nullptr;
  ZGraphGrid* layerYGrid = nullptr;
  ZGraphGrid* layerRightGrid = nullptr;
  ZLockable* gridLock = nullptr;
  int32_t xLabelSpacing = 60, yLabelSpacing = 30;
  int32_t xSubdivisions = 4, ySubdivisions = 4;
  ZColor axisColour{0u};
  ZColor gridColour{0u};
  ZColor hintColour{0xFFFFFFFFu};
  ZPoint hintPosition{2147483647, 2147483647};

  // Spans and extents below these count as these before they divide.
  static constexpr double kMinSpan = 1e-10;
  // The view fractions at a pixel of the editor, and back.
  double Fx(double px) const;
  double Fy(double py) const;

 private:
  friend class ZGraphLayer;
  double Snap(std::vector<double>& list, bool& completed, double value);
  void ForwardZoomerChange(ZEventArgs24* arg);
  void ZoomAt(ZPoint point, int32_t axes, bool in);
  void PaintAxes(ZDrawer& drawer, const ZColor& text, const ZColor& major, const ZColor& minor);
  void PaintAxis(ZDrawer& drawer, int32_t axis, const ZColor& text, const ZColor& major, const ZColor& minor);
  void PaintValueBox(ZDrawer& drawer, const ZString& text, ZColor& colour, ZPoint position);
  void RemoveLayer(ZGraphLayer* layer);
  bool InsidePlot(ZPoint p) const {
    return p.x >= plot_.left && p.x <= plot_.right && p.y >= plot_.top && p.y <= plot_.bottom;
  }
  ZPoint ToEditor(const ZInputEvent& event) const;

  ZPtrArray<ZGraphLayer> layers_;
  ZRect plot_, frame_, layerArea_;
  ZRect inner_;  // the control less the zoomers' strips: where the axes' strips end
  ZZoomer* zoomerX_ = nullptr;
  ZZoomer* zoomerY_ = nullptr;
  std::vector<double> xSnap_, ySnap_;
  bool xSnapCompleted_ = false, ySnapCompleted_ = false;
  ZString hintText_;
};

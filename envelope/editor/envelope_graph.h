// ZEnvelopeGraph: the graph layer that shows one ZEnvelope in a ZGraphEditor and edits
// it with the mouse, touch contacts and keys: points, selections, lines, curvature
// handles and smoothing rods, drawn and erased strokes, the wheel, Ctrl+A and Delete.
//
//   ZEnvelopeGraph layer;                    // owns a default envelope
//   layer.SetEnvelope(&shape, false);        // or edits one lent by its owner
//   editor->AddLayer(&layer, true);          // the envelope's ranges become the editor's
//
// Every change is announced through the envelope's three events after its lock is
// released (NotifyChanged, NotifyPointChanged, NotifyEdit); with kImmediateNotify
// clear a drag announces once, at its release.
//
// Pitfalls:
//  - The transform is cached: it is recomputed when the editor's view or plot area
//    changes (OnViewChanged) and is stale in between.
//  - Painting reads paintSnapshot, a copy taken under the lock; the hit tests read
//    the live envelope and take the lock themselves.
//  - One drag record per pointer number 0..15; events of higher pointer numbers are
//    not handled.
#pragma once

#include <cstdint>
#include <vector>

#include "core/lock.h"
#include "core/slot.h"
#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_grid.h"
#include "envelope/editor/graph_layer.h"

class ZEnvelopeGraph;

// How the preset side reaches the envelope a layer shows.
class ZEnvelopeSource {
 public:
  virtual ZEnvelope* GetEnvelope() = 0;
  virtual ZLockable* GetEnvelopeLock() = 0;
  // A preset was loaded: the whole envelope changed.
  virtual void NotifyChanged() = 0;

 protected:
  ~ZEnvelopeSource() = default;
};

// The envelope graph menu, reached through a slot until the menu library fills it.
class ZEnvelopeGraphMenuHook {
 public:
  virtual ~ZEnvelopeGraphMenuHook() = default;
  virtual void ShowMenu(ZGraphEditor& editor, ZEnvelopeGraph& layer, ZPoint click, std::vector<int32_t>& points,
                        bool insert) = 0;
};
extern ZSlot<ZEnvelopeGraphMenuHook> g_envelopeGraphMenuSlot;

enum ZEnvelopeDragKind : int32_t {
  kDragRubberBand = 0,
  kDragMovePoint = 1,
  kDragMoveSelection = 2,
  kDragCurvature = 3,
  kDragMoveLine = 4,
  kDragSmoothLeft = 5,
  kDragSmoothRight = 6,
};

// The drag record of one pointer number.
struct ZEnvelopeGraphPointer {
  int32_t index = -1;  // dragged point or segment start; -1 idle
  int32_t kind = kDragMovePoint;
  uint8_t deferredNotify = 0;
  int32_t lastX = 0, lastY = 0;  // control pixels
  uint8_t fineMode = 0;          // the pointer is put back after every move
  void Reset(int32_t x, int32_t y) {
    index = -1, kind = kDragMovePoint, deferredNotify = 0, fineMode = 0, lastX = x, lastY = y;
  }
};

// Handle properties of the curvature modes.
constexpr uint8_t kModeHasX = 1;         // an x control (cx)
constexpr uint8_t kModeHasCurvature = 2; // a curvature (c)
constexpr uint8_t kModeRelative = 4;     // the handle is dragged relatively
uint8_t EnvelopeModeHandles(int32_t mode);

// The two ends of point i's smoothing area.
void GetSmoothingLimits(const ZEnvelope& envelope, int32_t i, double& left, double& right);

// Dark colours brightened to full, bright ones black, black white; alpha kept.
ZColor ContrastColor(const ZColor& colour);

class ZEnvelopeGraph : public ZGraphLayer, public ZEnvelopeSource {
 public:
  static constexpr int32_t kPointers = 16;
  // Bits of graphFlags.
  static constexpr uint8_t kOwnEnvelope = 0x01;
  static constexpr uint8_t kImmediateNotify = 0x04;
  static constexpr uint8_t kFill = 0x10;

  using PointTextFunction = ZString (*)(ZEnvelopeGraph& layer, const ZEnvelopePoint& point);

  ZEnvelopeGraph();
  ~ZEnvelopeGraph() override;

  void SetEnvelope(ZEnvelope* envelope, bool owned);
  void CreateOwnEnvelope();
  ZEnvelope* Envelope() const { return envelope_; }

  // --- layer operations ---------------------------------------------------------------
  int32_t PresetableKind() override { return 1; }
  bool GetPresetName(ZDataItem& preset, ZContentRef& content) override { return MakePresetIcon(preset, content); }
  bool SavePreset(ZDataItem& preset, int32_t index, void* parent, bool quick, const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parent) override;
  void GetDefaultRange(double& xMin, double& xMax, double& yMin, double& yMax) override { GetRange(xMin, xMax, yMin, yMax); }
  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;
  int32_t OnEvent(ZGraphEditor& editor, ZInputEvent& event) override { return OnInput(editor, event); }
  int32_t GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*& custom) override;
  void GetHelpText(ZDataItem& item, int32_t index) override;
  void WriteDocumentation(ZGraphEditor& editor, ZDocWriter& writer) override {
    AddDocumentationWindows(editor, writer);
  }
  // The menu, built for the edited points and documented as a window of the page.
  void AddDocumentationWindows(ZGraphEditor& editor, ZDocWriter& writer);
  void OnViewChanged(ZGraphEditor& editor) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;
  virtual void UpdateTransform(ZGraphEditor& editor);

  // --- envelope source ------------------------------------------------------------------
  ZEnvelope* GetEnvelope() override { return envelope_; }
  ZLockable* GetEnvelopeLock() override { return envelope_ ? envelope_->lock : nullptr; }
  void NotifyChanged() override;

  void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) const;
  void UpdateGrids(ZGraphEditor& editor);

  // --- coordinates (the cached transform) -------------------------------------------------
  double ToPixelX(double x) const { return (x + xOffset) * xScale + xOrigin; }
  double ToPixelY(double y) const { return (y + yOffset) * yScale + yOrigin; }
  double PixelToX(ZGraphEditor& editor, double pixel, bool snap) const;
  double PixelToY(ZGraphEditor& editor, double pixel, bool snap) const;
  void GetVisibleRange(ZGraphEditor& editor, double& x0, double& x1, double& y0, double& y1) const;

  // --- hit tests (control pixels; touch doubles the tolerances) ------------------------------
  int32_t HitPoint(ZGraphEditor& editor, bool touch, int32_t x, int32_t y);
  int32_t HitCurvatureHandle(ZGraphEditor& editor, bool touch, int32_t x, int32_t y);
  int32_t HitLine(ZGraphEditor& editor, bool touch, int32_t x, int32_t y);
  int32_t HitSmoothingRod(ZGraphEditor& editor, bool touch, int32_t x, int32_t y, bool& leftSide);
  // The handle of segment i (from point i to i + 1) of the envelope, in value units;
  // the evaluator must hold that envelope's segments.
  static void GetCurvatureHandle(const ZEnvelope& envelope, ZEnvelopeEvaluator& evaluator, int32_t i, double& x,
                                 double& y);
  bool IsActiveInEditor(ZGraphEditor& editor) const;

  // --- editing ----------------------------------------------------------------------------
  int32_t OnInput(ZGraphEditor& editor, ZInputEvent& event);
  void InsertPoint(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py, int32_t direction, bool onCurve);
  int32_t DeletePointAt(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py);
  void DrawStroke(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py, int32_t previousX);
  void EraseStroke(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py, int32_t previousX);
  // Every selected point, or every point when none is.
  void CollectEditedPoints(std::vector<int32_t>& out) const;
  void ShowMenu(ZGraphEditor& editor, ZPoint click, std::vector<int32_t>& points, bool insert);
  void NotifyPointChanged(int64_t index);
  void NotifyEdit(ZEnvelopeGraphPointer& record);

  // --- painting and preset pictures --------------------------------------------------------
  bool MakePresetIcon(ZDataItem& preset, ZContentRef& content);
  ZString PointText(ZGraphEditor& editor, const ZEnvelopePoint& point);

  // --- fields ------------------------------------------------------------------------------
  double xOffset = 0, xScale = 1, xInverseScale = 1, xOrigin = 0;
  double yOffset = 0, yScale = -1, yInverseScale = -1, yOrigin = 0;
  double xRangeInverse = 1, yRangeInverse = 1;
  double rangeCopy[4] = {0, 1, 0, 1};
  ZEnvelopeGraphPointer pointers[kPointers];
  double bandStart[2] = {0, 0};
  double bandCurrent[2] = {0, 0};
  int32_t minPoints = 0;
  int32_t maxPoints = 2147483647;
  PointTextFunction pointTextCallback = nullptr;
  ZEnvelopeEvaluator evaluator;
  ZEnvelope paintSnapshot;
  int32_t hoverPoint = -1;
  int32_t stepCount = -1;
  double stepLevels[32] = {};
  ZLock gridLock;
  ZGraphGrid xSnapGrid, ySnapGrid;
  std::vector<ZPointF> fillPoints;
  uint8_t graphFlags = 0x3E;

 private:
  int32_t OnPress(ZGraphEditor& editor, ZInputEvent& event, int32_t p, int32_t x, int32_t y);
  int32_t OnMove(ZGraphEditor& editor, ZInputEvent& event, int32_t p, int32_t x, int32_t y);
  int32_t OnRightRelease(ZGraphEditor& editor, ZInputEvent& event, int32_t p, int32_t x, int32_t y);
  int32_t OnDoubleClick(ZGraphEditor& editor, ZInputEvent& event, int32_t p, int32_t x, int32_t y);
  int32_t OnWheel(ZGraphEditor& editor, ZInputEvent& event, int32_t x, int32_t y);
  int32_t OnKey(ZGraphEditor& editor, ZInputEvent& event);
  void DragStep(ZGraphEditor& editor, ZInputEvent& event, ZEnvelopeGraphPointer& record, int32_t x, int32_t y);
  void FinishDrag(ZGraphEditor& editor, ZEnvelopeGraphPointer& record, uint8_t modifiers);
  void DeferredNotify(ZEnvelopeGraphPointer& record);
  void RebuildSegments();
  void DeleteOwnEnvelope();

  ZEnvelope* envelope_ = nullptr;
};

// The editor's text of a point: its value through the view and back, by the editor's
// point formatter.
ZString FormatGraphPoint(ZGraphEditor& editor, ZEnvelopeGraph& layer, const ZEnvelopePoint& point);

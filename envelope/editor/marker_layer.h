// ZMarkerGraphLayer: one value of its owner shown as a vertical line across a graph
// editor's plot area, with an optional caption tag, that the user drags. While it is
// dragged the value is written straight into the owner's variable, the editor shows
// it as its hint, and changeEvent fires on every move.
//
//   ZMarkerGraphLayer start;
//   start.value = &settings.start;          // GUI thread only
//   start.caption = ZString("Start");
//   start.captionSide = 1;                  // the tag right of the line
//   editor->AddLayer(&start, false);
//   start.changeEvent.Connect(this, &Panel::OnStartMoved);
//
// Pitfall: with no bound value the layer draws nothing and takes no input.
#pragma once

#include <cstdint>

#include "envelope/editor/graph_layer.h"

class ZMarkerGraphLayer : public ZFormattedGraphLayer {
 public:
  // The flags bit that shows the caption tag.
  static constexpr uint8_t kCaptionTag = 0x10;

  ZMarkerGraphLayer() { opacity = 0.9f; }

  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;
  int32_t OnEvent(ZGraphEditor& editor, ZInputEvent& event) override;
  int32_t GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*& custom) override;
  void PaintCaption(ZGraphEditor& editor, ZDrawer& drawer, const ZRect& line);
  // The line's pixel column.
  double LineX() { return ToPixelX(TransformValue(*value)); }
  bool Dragging() const { return capturedPointer >= 0; }

  double* value = nullptr;
  ZRect grabRect{0, 0, -1, -1};  // the caption tag as last drawn, editor coordinates
  int32_t capturedPointer = -1;
  uint8_t showValueHint = 1;
  double captionPosition = 0.0;  // 0 at the top, 1 at the bottom
  uint8_t captionSide = 0;       // 0 centred, 255 left of the line, others right of it
  bool wideLine = false;
  ZPoint lastPointer;
  int32_t grabOffset = 0;
};

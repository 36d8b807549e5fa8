// ZVectorEditor: edits a direction, a 2D vector of unit length, set by clicking or
// dragging from the centre of a circle. The vector is its own or bound to one
// kept elsewhere.
//
//   ZBinding<ZPointF> wind;  wind.BindTo(&settings.direction);
//   auto* editor = new ZVectorEditor(panel, "wind", wind);
//   editor->changeEvent.Connect(this, &Panel::OnWind);
//
// Pitfalls:
//  - A vector of length 0 stays (0, 0); every other one is normalised.
//  - Components that are not finite, from a definition or a state, are refused.
#pragma once

#include "core/binding.h"
#include "graphics/core/geometry.h"
#include "gui/window/control.h"

class ZVectorEditor : public ZControl {
 public:
  ZVectorEditor(ZControl* parent, const ZString& id, const ZBinding<ZPointF>& vector);

  ZPointF Vector() const { return vector_.Get(); }
  bool HasVector() const { return vector_.HasValue(); }
  // Normalises and stores it, unless both components are within 1e-10 of the
  // current ones; false when nothing was stored.
  bool SetVector(double x, double y);
  // "x,y" or "x;y"; false, and nothing changed, when the text holds no such pair.
  bool SetVectorText(const ZString& text);

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  void PaintContent(ZDrawer& drawer) override;
  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  int32_t OnEvent(ZInputEvent& event) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  // Positive y points up on the screen.
  bool yUp = false;

 private:
  ZPoint Centre() const;
  ZBinding<ZPointF> vector_;
};

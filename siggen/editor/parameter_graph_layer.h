// ZParameterGraphLayer: the pointer handling that the harmonics and step layers share.
// A row of parameters (harmonics, steps) laid along one axis of the plot, each with a
// value in minimum..maximum along the other; plain drags set the value under the
// pointer (snapped to levelCount levels), Ctrl drags change one parameter finely and
// keep the pointer where it is, right clicks reset or open the parameter menu as
// "RightClickDefault" says, right drags repeat the right click on what they pass.
//
//   struct Bars : ZParameterGraphLayer { ... ItemCount, ItemValue, StoreValue ... };
//   bars.editEvent.Connect(owner, &Owner::OnBarEdited);   // {0, layer, 0, index}
//
// Pitfalls:
//  - Pointer numbers are the input records' contact numbers (the mouse is 0); a
//    record of a pointer beyond the 16 kept states is not handled.
//  - A zero value span counts as the graph editor's smallest span, never divides.
#pragma once

#include <cstdint>
#include <functional>

#include "core/event.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_layer.h"

class ZContextMenu;

// Opens the parameter menu of a graph editor at the pointer: "Default value" (value
// 1) and, when the editor has a help text of its own, "Help" (value 2, shows the
// editor's help). The menu replaces the GUI's open popup; onDefault runs on a choice
// of "Default value". Returns the menu.
ZContextMenu* ShowParameterMenu(ZGraphEditor& editor, std::function<void()> onDefault);

class ZParameterGraphLayer : public ZRangedGraphLayer {
 public:
  static constexpr int32_t kPointerCount = 16;
  struct PointerState {
    bool pressed = false;
    bool right = false;
    int32_t locked = -1;
  };

  ZParameterGraphLayer() = default;
  ~ZParameterGraphLayer() override;

  int32_t OnEvent(ZGraphEditor& editor, ZInputEvent& event) override;

  // The parameter at a point of the editor (editor coordinates), or -1.
  int32_t IndexAt(ZGraphEditor& editor, ZPoint point);
  // Sets the parameter to the base value, fires editEvent and repaints.
  void ResetItem(ZGraphEditor& editor, int32_t index);
  // The parameter menu for one parameter; "Default value" resets it.
  void ShowMenu(ZGraphEditor& editor, int32_t index);
  // The span of the value range, never below the graph editor's floor.
  double Span() const;

  double minimum = 0, maximum = 1;
  double baseValue = 0;
  // Plain drags snap to this many equal levels; 1 or less: no snapping.
  int32_t levelCount = 1;
  PointerState pointers[kPointerCount];
  ZPoint lastPosition{0, 0};
  // {0, layer, 0, index} after each edit.
  ZEvent32B editEvent;
  ZGraphEditor* menuEditor = nullptr;
  int32_t menuIndex = 0;

 protected:
  virtual int32_t ItemCount() const = 0;
  virtual double ItemValue(int32_t index) const = 0;
  virtual void StoreValue(int32_t index, double value) = 0;
  // Parameters run along x (else along y, the first at the top).
  virtual bool AlongX() const { return true; }
  // While a button of the mouse is held: 13 (no cursor) with Ctrl, else 6.
  int32_t PointerCursor(ZGraphEditor& editor);

 private:
  int32_t Move(ZGraphEditor& editor, ZInputEvent& event, PointerState& state, ZPoint p, int32_t index);
  int32_t RightClick(ZGraphEditor& editor, const ZInputEvent& event, int32_t index);
  void Store(ZGraphEditor& editor, int32_t index, double value);

  ZContextMenu* menu_ = nullptr;
};

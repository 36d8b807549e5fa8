// ZValueControl: the base of the controls bound to a parameter value (ZParamValue),
// or to two for a range (shown as "min .. max"). It keeps its content in step with
// the value's text, paints an optional value bar, fires the change event after every
// edit and saves the values with its state. ZParamControl adds the shared editing:
// drags, wheel, keys, Alt taps, the right-click rule and the popups.
//
//   auto* gain = new ZValueButton(panel, "gain", &gainValue, false);
//   gain->changeEvent.Connect(this, &Panel::OnGain);   // runs at once
//
// Pitfalls:
//  - The control deletes only the values it owns (option bits 1 and 2).
//  - A range whose ends are out of order is swapped, with a change event, at the
//    next text update unless kUnordered is set.
//  - The tap time is one for the whole program: an Alt press on any control and the
//    next Alt release on any control measure it.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include <memory>

#include "gui/controls/content_control.h"
#include "gui/window/owner_hook.h"
#include "param/param_value.h"

class ZContextMenu;
struct ZTextResult;

namespace kv::gui_internal {
struct ZStepPickerPlan;
}

class ZValueControl : public ZContentControl {
 public:
  // Option bits.
  static constexpr uint8_t kHorizontal = 0x01, kOwnsValue = 0x02, kOwnsSecond = 0x04, kStepPickerForText = 0x08,
                           kTextEditing = 0x10, kValueBox = 0x20, kUnordered = 0x40, kPickerWindow = 0x80;
  // More-flags bits.
  static constexpr uint8_t kParameterMenu = 0x01, kStyleTextLook = 0x02;

  ZValueControl(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue,
                ZParamValue* second = nullptr, bool ownsSecond = false);
  ~ZValueControl() override;

  // Replaces the first value (deleting an owned one); the second stays.
  virtual void SetValue(ZParamValue* value, bool owns);
  // The content that names the parameter: here a new one with an empty text.
  virtual ZContentRef GetLabelContent();
  // The name for messages and popups: the twin's text when it has one, else the label's.
  virtual ZString GetDisplayName();
  // Pixels of travel per value step for the dragging controls; the others ignore it.
  virtual void SetDragStep(int32_t pixels) { (void)pixels; }
  // Ends a drag in progress (clears the dragging flag only).
  virtual void EndDrag() {}
  // Repaint and text update after every change of the value.
  virtual void Actualise();
  // The bound value changed outside: the text and look anew, the change event when asked.
  void UpdateValueAndNotify(bool recompute, bool fireChange, bool wake) override;

  ZParamValue* Value() const { return ValueOf(false); }
  ZParamValue* SecondValue() const { return ValueOf(true); }
  ZParamValue* ValueOf(bool second) const {
    const ZOwnerHook* b = bindings_[second ? 1 : 0].get();
    return b ? static_cast<ZParamValue*>(b->handle.AsObject()) : nullptr;
  }
  // The binding of a value: its handle holds the value (owned or not); the first
  // one is the control's "PARA" entry and repaints it through its event.
  ZOwnerHook* Binding(bool second) const { return bindings_[second ? 1 : 0].get(); }
  void UpdateValueText();
  void StepValue(int32_t steps, bool second);
  // Clamped to 0..1.
  void SetPosition(double position, bool second);
  // A press stores the program's tap time; the next release applies the time since.
  void TapTime(bool press, bool second);
  // The right-click rule: resets or opens the parameter menu; true when it changed
  // a value or opened the menu. Null event: reset.
  bool ResetOrShowMenu(const ZInputEvent* event);
  // Both ends to their defaults, the change event, the look; true when one changed.
  bool ResetToDefaults();
  void CycleStep(int32_t delta);
  // The step picker's and menus' choice handler: {_, _, step index}.
  void OnStepPicked(ZEventArgs24* args);
  void ShowParameterMenu();
  void ShowValueEntry(bool second);
  // The value entry's accept: the text parsed into the value (the second one when
  // asked and present), held to the range, the change event, the look.
  void AcceptValueText(bool second, const ZString& text);
  void ShowStepPicker();
  ZControl* OpenPopup() const { return openPopup_; }
  // The current step of a value: round(position * (steps - 1)), 0 below two steps.
  static int32_t CurrentStep(ZParamValue& value);

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;
  // Back to the defaults, without a change event.
  virtual void ResetSavedState();

  uint8_t options = kHorizontal | kStepPickerForText | kTextEditing | kValueBox | kPickerWindow;
  uint8_t moreFlags = kParameterMenu | kStyleTextLook;
  int16_t valueBar = 0;
  int16_t valueBarAlpha = -1;
  int32_t styleAlphaIndex = -1;
  int32_t colourBlendIndex = -1;
  // Fired with {0, control, 0} after state was loaded or reset.
  ZEvent<ZEventArgs24> stateEvent;

 protected:
  // Makes the popup this control's open one, closing the one open before (any
  // control's): the program has at most one.
  void AdoptPopup(ZControl* popup);
  // A menu becomes the GUI's one open popup, which deletes it when replaced.
  void AdoptMenu(ZContextMenu* menu);
  void ClosePopup();
  void OnPopupDestroyed(ZEventArgs24* args);
  void OnMenuChoice(ZEventArgs24* args);
  // The list form of the step picker; false when no menu could be shown.
  bool ShowStepMenu(kv::gui_internal::ZStepPickerPlan& plan);

 private:
  // Opens the menus and the value entry for the control.
  friend class ZStandardControlPopups;
  void DeleteOwned(bool second);
  void Bind(bool second, ZParamValue* value, bool owns);
  void OnValueText(ZTextResult* result);
  void OnSecondValueText(ZTextResult* result);
  std::unique_ptr<ZOwnerHook> bindings_[2];
  ZControl* openPopup_ = nullptr;
};

// The editable value control: the base of the knob, the value button and the
// vertical slider.
class ZParamControl : public ZValueControl {
 public:
  // Edit flag bits.
  static constexpr uint8_t kDragging = 0x01, kClickPicks = 0x02, kClickCycles = 0x04, kCoarseHalf = 0x08,
                           kHorizontalDrag = 0x10;

  ZParamControl(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue,
                ZParamValue* second = nullptr, bool ownsSecond = false);

  // Sets both the units per step and the explicit drag step, and clears the remainder.
  void SetDragStep(int32_t units) override;
  void EndDrag() override { editFlags &= uint8_t(~kDragging); }
  // Whether the point (control coordinates) lies on the value's text.
  virtual bool HitsValueText(ZPoint point) {
    (void)point;
    return false;
  }

  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;

  bool IsDragging() const { return (editFlags & kDragging) != 0; }
  int32_t UnitsPerStep() const { return unitsPerStep_; }
  int32_t DragRemainder() const { return remainder_; }
  ZPoint DragAnchor() const { return anchor_; }

  uint8_t editFlags = 0;

 private:
  void StartDrag(ZPoint at, bool setPress);
  void DragMove(const ZInputEvent& event);
  // Text entry, or the step picker for a stepped single enumerated value.
  void EditAsText();
  void ApplyTap(bool second);

  ZPoint anchor_;
  ZPoint pressPoint_;
  int32_t unitsPerStep_ = 1;
  int32_t remainder_ = 0;
  int32_t explicitStep_ = 0;
  double startPosition_ = 0;
};

// The display scale of the control's window (1 without a window system).
double ControlScaleFactor(ZControl* control);
// Puts the cursor back on the anchor (control coordinates) unless touch input or
// tablet mode forbid it; true when the cursor moved there.
bool WarpCursorBack(ZControl* control, ZPoint anchor, const ZInputEvent& event);
// Rounding to the nearest integer, halves to even.
int32_t RoundHalfEven(double v);

// The parameter controls: the tracker (a horizontal slider; with a second value the
// interval tracker), the knob with its label (the rotator is a knob of another type),
// the value button, the vertical slider and the switcher, which steps through a
// value's options. The style paints their graphics; they paint the value text.
//
//   ZKnob* cutoff = CreateKnob(panel, label, "cutoff", &cutoffValue, false);
//   auto* mode = new ZValueSwitcher(panel, "mode", &modeValue, false, true);
//
// Pitfall: a knob's label is replaced under the content lock; GetLabelContentHandle
// is for the GUI thread only.
#pragma once

#include <cstdint>

#include "gui/controls/value_control.h"

class ZRepeaterButton;

class ZTracker : public ZValueControl {
 public:
  static constexpr uint8_t kFineDrag = 0x01, kPositionDrag = 0x02;

  ZTracker(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue, ZParamValue* second = nullptr,
           bool ownsSecond = false);

  void GetHelpText(ZDataItem& node) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;

  uint8_t DragFlags() const { return dragFlags_; }

 private:
  bool InBox(ZPoint p);
  // The style's position for x, set on the value or the second one.
  void SetFromPoint(ZPoint p, bool second);
  void FineMove(const ZInputEvent& event, ZPoint p, bool second);

  ZPoint anchor_;
  uint8_t dragFlags_ = 0;
  double startPosition_ = 0;
};

class ZKnob : public ZParamControl {
 public:
  // The style sets the knob's fonts and makes room for its label and value texts,
  // which are then drawn unclipped.
  static constexpr uint8_t kFitToTexts = 0x01;

  ZKnob(ZControl* parent, const ZString& id, const ZString& label, ZParamValue* value, bool ownsValue);
  ~ZKnob() override;

  // Always shown as a single line centred both ways.
  void SetLabel(const ZContentRef& label);
  // A counted copy of the label.
  ZContentRef GetLabelContent() override;
  ZContentRef* GetLabelContentHandle() { return &label_; }
  // Off the knob's square, on the text to its right.
  bool HitsValueText(ZPoint point) override;

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  void PaintContent(ZDrawer& drawer) override { (void)drawer; }
  void GetHelpText(ZDataItem& node) override;

  uint8_t knobFlags = kFitToTexts;

 private:
  ZContentRef label_;
};

// Builds a knob named by the label's text into the parent's last layout (a new
// 2-column grid when it has none), spanning two columns.
ZKnob* CreateKnob(ZControl* parent, const ZContentRef& label, const ZString& id, ZParamValue* value, bool ownsValue);

class ZValueButton : public ZParamControl {
 public:
  ZValueButton(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue);
  void GetHelpText(ZDataItem& node) override;
};

class ZVerticalSlider : public ZParamControl {
 public:
  ZVerticalSlider(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue);
  bool HitsValueText(ZPoint point) override;
  void GetHelpText(ZDataItem& node) override;
};

class ZValueSwitcher : public ZValueControl {
 public:
  ZValueSwitcher(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue, bool withButtons);

  ZRepeaterButton* ForwardButton() const { return forward_; }
  ZRepeaterButton* BackButton() const { return back_; }
  void OnForward(ZEventArgs32* args);
  void OnBack(ZEventArgs32* args);

  void GetHelpText(ZDataItem& node) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  // The value is shown beside the arrow buttons, never under them.
  void PaintContent(ZDrawer& drawer) override;

 private:
  void StepOption(int32_t delta);
  ZRepeaterButton* forward_ = nullptr;
  ZRepeaterButton* back_ = nullptr;
};

// The definition keys of the value controls.
void RegisterValueControls();

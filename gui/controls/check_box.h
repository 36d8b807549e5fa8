// ZCheckBox: a caption beside a box in one of three states (0 off, 1 on, 2 the
// third), two-state or three-state, alone or as a radio button of a group, keeping
// its state in its own byte or in a variable of its owner.
//
//   uint8_t shown = 1;
//   auto* box = new ZCheckBox(row, "show", caption, ZBoolSource::Bind(&shown));
//   box->changeEvent.Connect(this, &Panel::OnShown);   // fired at once by a click
//
// Pitfalls:
//  - SetState and LoadState store what they are given; only the constructor folds a
//    state into 0..2. Painting reads any other state as 2.
//  - A radio box in a group cannot switch itself off: any change leaves it on and
//    the others off.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/controls/content_control.h"

class ZCheckBox;
class ZContextMenu;

// Boxes that exclude each other; its owner fills it (Add, or by hand setting each
// member's group).
struct ZCheckBoxGroup {
  // Joins the box; one checked before it stays the checked one and clears the box.
  void Add(ZCheckBox* box);
  std::vector<ZCheckBox*> boxes;
  ZCheckBox* lastSelected = nullptr;
};

// A state given as a value, as a variable to bind to, or as neither.
struct ZBoolSource {
  uint8_t value = 0;
  uint8_t* target = nullptr;
  bool hasValue = false;
  static ZBoolSource Value(uint8_t v) { return {v, nullptr, true}; }
  static ZBoolSource Bind(uint8_t* variable) { return {0, variable, false}; }
  static ZBoolSource Own() { return {}; }
};

class ZCheckBox : public ZContentControl {
 public:
  static constexpr uint8_t kRadio = 0x01, kThreeState = 0x02;

  ZCheckBox(ZControl* parent, const ZString& id, const ZContentRef& content, const ZBoolSource& state);
  ~ZCheckBox() override;

  uint8_t GetState() const { return *state_; }
  // Rebinds, writes or unbinds as the source says; repaints and updates the group,
  // fires nothing.
  void SetState(const ZBoolSource& source);
  uint8_t DefaultState() const { return defaultState_; }
  void SetDefaultState(uint8_t state) { defaultState_ = state; }
  // The image of a state when one is set, else null; throws for a state outside 0..2.
  const ZContentRef* GetStateImage(int32_t state) const;
  void SetStateImage(int32_t state, const ZContentRef& image);
  // The state the box paints: any value outside 0..2 shows as 2.
  int32_t PaintedState() const { return *state_ <= 2 ? *state_ : 2; }
  // The user's change: 0 -> 1 -> 2 -> 0 (three-state) or 0 <-> 1; fires the change.
  void Toggle();
  // The right click: the parameter menu or the default state, as "RightClickDefault"
  // and Ctrl say; without an event, always the default.
  void ResetToDefault(const ZInputEvent* event);
  // Opens the menu of the right click ("Default value", "Help").
  void ShowParameterMenu();

  void ReadAttributes(ZDataItem& node) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;
  // Children that keep state reset theirs; the box takes its default quietly.
  void ResetSavedState();
  void GetContentSize(int32_t& width, int32_t& height) override;
  void PaintContent(ZDrawer& drawer) override;

  ZCheckBoxGroup* group = nullptr;
  uint8_t options = 0;

 private:
  // Writes, repaints and settles the group.
  void ApplyState(uint8_t state);
  void ApplyDefault();
  int32_t BoxSize(ZDrawer& drawer);
  uint8_t ownState_ = 0;
  uint8_t* state_ = &ownState_;
  uint8_t defaultState_ = 0;
  ZContentRef images_[3];
  bool imageSet_[3] = {false, false, false};
  // The menu last opened (the GUI's one context menu while it stays open).
  ZContextMenu* menu_ = nullptr;
};

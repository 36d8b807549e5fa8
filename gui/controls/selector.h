// ZSelector: a row or grid of items (each a content) with one selected. Bound to a
// stepped value, the items are the value's steps and the selection follows it.
//
//   auto* sync = new ZSelector(popup, "sync", &syncValue, false, true);
//   sync->columns = 3;
//   sync->gridMode = true;
//
// Pitfall: the selected index is kept within the items after every change made
// here; an empty selector holds 0.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/controls/value_control.h"

class ZSelector : public ZValueControl {
 public:
  struct Item {
    ZRect rect{0, 0, -1, -1};  // control coordinates; empty: never painted or hit
    ZContentRef content;
  };

  ZSelector(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue, bool fill);
  ~ZSelector() override;

  // Appends a private copy of the content, centred both ways; lay out again after.
  void AddItem(const ZContentRef& content);
  // One item per step of the value, the value's step selected; no event.
  void SetItemsFromValue(ZParamValue* value);
  // Rebinds to outside storage (bound non-null) or takes the number; notify posts
  // the change event.
  void SetSelectedIndex(int32_t* bound, int32_t index, bool notify);
  void SelectIndex(int32_t index, bool notify) { SetSelectedIndex(nullptr, index, notify); }
  int32_t SelectedIndex() const { return *selected_; }
  int32_t HoveredIndex() const { return hovered_; }
  void ReleaseItems();
  // Drops one item (nothing outside 0..count-1); the later ones move down and the
  // selection stays on a remaining item.
  void RemoveItemAt(int32_t index);
  const std::vector<Item>& Items() const { return items_; }
  // Items per row in grid mode, held to at least 1.
  int32_t Columns() const { return columns < 1 ? 1 : columns; }

  void SetValue(ZParamValue* value, bool owns) override;
  void Actualise() override;
  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t OnEvent(ZInputEvent& event) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  int32_t columns = 1;
  bool gridMode = false;
  int32_t itemSpacing = 2;
  int16_t selectionOpacity = -1;
  int16_t selectionTint = -1;

 private:
  int32_t Clamped(int64_t index) const;
  // The value's step: round half away from zero of position * (steps - 1).
  static int32_t StepOfValue(ZParamValue& value);
  void PlaceItems();
  int32_t ItemAt(ZPoint p) const;
  void StoreStep(int32_t index);
  void PostChange();

  std::vector<Item> items_;
  int32_t ownSelected_ = 0;
  int32_t* selected_ = &ownSelected_;
  int32_t hovered_ = -1;
};

// The contrast colour of the selection gradient: the largest channel m moved by h
// (down from 128, up below), the others in proportion; alpha kept.
ZColor SelectorContrastColour(ZColor colour, int32_t h);

// The step picker's plan: which steps it shows, in which form, and how the picker
// window groups them into rows.
#pragma once

#include <cstdint>
#include <vector>

#include "core/content_ref.h"
#include "core/string.h"

class ZParamValue;

namespace kv::gui_internal {

struct ZStepPickerPlan {
  std::vector<int32_t> steps;  // the step indexes shown, in order
  std::vector<ZContentRef> contents;
  std::vector<ZString> texts;
  std::vector<ZString> keys;  // first words, in the plain form
  int32_t current = 0;
  bool grouped = false;  // a text holds " # ": group names before it
  bool useMenu = true;
  int32_t menuColumns = 1;
};

ZStepPickerPlan PlanStepPicker(ZParamValue& value, bool pickerWindowAllowed);

// One row of the picker window: its heading and the shown steps (indexes into the
// plan's lists) whose buttons follow it.
struct ZStepPickerRow {
  ZString heading;
  std::vector<int32_t> members;
};
// Rewrites the button texts of the plan's contents as it groups them.
std::vector<ZStepPickerRow> ArrangePickerRows(ZStepPickerPlan& plan);

}  // namespace kv::gui_internal

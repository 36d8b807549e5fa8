#include "manager/actions/labels.h"

#include <algorithm>

#include "gui/factory/grid_layout.h"
#include "gui/window/layout.h"

ZLabelGroup::~ZLabelGroup() {
  for (ZAlignedLabel* label : labels_) label->group_ = nullptr;
}

ZAlignedLabel::ZAlignedLabel(ZControl* parent, const ZString& id, const ZContentRef& caption, ZLabelGroup& group)
    : ZLabel(parent, id, caption), group_(&group) {
  group.labels_.push_back(this);
}

ZAlignedLabel::~ZAlignedLabel() {
  if (group_ != nullptr) std::erase(group_->labels_, this);
}

void ZAlignedLabel::GetContentSize(int32_t& width, int32_t& height) {
  ZLabel::GetContentSize(width, height);
  if (group_ == nullptr) return;
  for (ZAlignedLabel* other : group_->labels_) {
    if (other == this) continue;
    int32_t w = 0, h = 0;
    other->ZLabel::GetContentSize(w, h);
    width = std::max(width, w);
  }
}

ZAlignedLabel* AddCaptionLabel(ZControl* panel, const ZContentRef& caption, ZControl* control, ZLabelGroup& group) {
  ZLayout* layout = panel->Layouts().empty() ? new ZGridLayout(panel, 2) : panel->Layouts().back();
  ZString id = control->Id();
  id.Append("Label");
  auto* label = new ZAlignedLabel(panel, id, caption, group);
  label->layoutRatio = {0, 0};
  layout->AddControlAndResetPlacement(label);
  control->layoutRatio.x = 100;
  layout->AddControlAndResetPlacement(control);
  return label;
}

ZStatusText::ZStatusText(ZControl* parent, const ZString& id, const ZContentRef& content)
    : ZStatic(parent, id, content, true) {}

void ZStatusText::GetContentSize(int32_t& width, int32_t& height) {
  ZStatic::GetContentSize(width, height);
  const int32_t kept = MeasureOtherContent(0, widest_).x;
  if (width >= kept)
    widest_ = GetPaintContent(nullptr, {0, 0});
  else
    width = kept;
}

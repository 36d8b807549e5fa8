// ZAlignedLabel: a caption label that is as wide as the widest label of its group, so
// that the fields of several panels captioned with one group start at one line.
// ZStatusText: a status text that keeps the width of the longest text it has shown,
// so that a shorter message does not make the row jump.
//
//   ZLabelGroup group;                                  // outlives no label it knows of
//   AddCaptionLabel(panel, caption, field, group);      // label left, field right
//   auto* status = new ZStatusText(strip, ZString("Status"), text);
//
// Pitfalls:
//  - A label measures the others of its group as they are now: a caption changed
//    later needs the panels laid out again (the window's relayout does it).
//  - A group that goes first leaves its labels alone; a label that goes first leaves
//    its group.
#pragma once

#include <cstdint>
#include <vector>

#include "core/content_ref.h"
#include "core/string.h"
#include "gui/controls/static_controls.h"

class ZAlignedLabel;

// The labels that share one width (not owned).
class ZLabelGroup {
 public:
  ZLabelGroup() = default;
  ~ZLabelGroup();
  ZLabelGroup(const ZLabelGroup&) = delete;
  ZLabelGroup& operator=(const ZLabelGroup&) = delete;
  const std::vector<ZAlignedLabel*>& Labels() const { return labels_; }

 private:
  friend class ZAlignedLabel;
  std::vector<ZAlignedLabel*> labels_;
};

class ZAlignedLabel : public ZLabel {
 public:
  // The label joins the group.
  ZAlignedLabel(ZControl* parent, const ZString& id, const ZContentRef& caption, ZLabelGroup& group);
  ~ZAlignedLabel() override;
  void GetContentSize(int32_t& width, int32_t& height) override;

 private:
  friend class ZLabelGroup;
  ZLabelGroup* group_;
};

// Puts a label ("<control id>Label") of the group in front of the control in the
// panel's last layout (a new two-column grid when it has none): the label keeps its
// width, the control grows.
ZAlignedLabel* AddCaptionLabel(ZControl* panel, const ZContentRef& caption, ZControl* control, ZLabelGroup& group);

class ZStatusText : public ZStatic {
 public:
  ZStatusText(ZControl* parent, const ZString& id, const ZContentRef& content);
  void GetContentSize(int32_t& width, int32_t& height) override;

 private:
  // The widest content shown so far, measured again in the style of the moment.
  ZContentRef widest_;
};

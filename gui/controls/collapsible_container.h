// ZCollapsibleContainer: a panel the user folds away to make room. Its children go
// into an inner container; a "Collapse" button shows while it is open and an
// "Expand" button while it is folded (that one may live in another control, a tab
// row for instance, and then the folded panel vanishes altogether). Folding can
// shrink the window by the room the panel took, and unfolding gives it back.
//
//   auto* box = new ZCollapsibleContainer(page, "filters", caption, 8, 0, nullptr, false);
//   new ZStatic(box->Inner(), "hint", text, true);
//
// The fold is saved with the window state as "CollapsedState"; a state without the
// key folds the panel. (ZControl::IsCollapsed is the caption-bar collapse of the
// control base, a different thing: the fold is IsFolded.)
#pragma once

#include <cstdint>

#include "gui/controls/static_controls.h"

class ZButton;

class ZSplitter;

class ZCollapsibleContainer : public ZControl {
 public:
  static constexpr uint8_t kResizeWindow = 0x01, kRestyleExpandButton = 0x02;

  // kind 0..3: 0 and 1 fold vertically; the collapse button sits at the top with the
  // given layout placement. expandParent null: the expand button is the panel's own;
  // else it is created there and the caller puts it into a layout.
  ZCollapsibleContainer(ZControl* parent, const ZString& id, const ZString& caption, uint8_t buttonPlacement,
                        int32_t kind, ZControl* expandParent, bool textButtons);

  ZControl* Inner() const { return inner_; }
  ZButton* CollapseButton() const { return collapseButton_; }
  ZButton* ExpandButton() const { return expandButton_; }
  bool IsFolded() const { return *folded_; }
  // Keeps the fold in the owner's flag.
  void BindFolded(bool* flag) { folded_ = flag ? flag : &ownFolded_; }
  // The click of either button: folds or unfolds, resizes the window, posts the change.
  void Toggle();
  // Makes the children show the fold.
  void Apply();
  // Re-applies the fold when it differs from what the children show.
  void Actualise();
  // A splitter cell shown exactly while the panel is open.
  void SetSplitterCell(ZSplitter* splitter, int32_t column, int32_t row);
  // A control whose layout ratios follow the fold.
  void LinkControl(ZControl* control, ZPoint foldedRatio, ZPoint openRatio);

  void PrepareForLayout() override;
  int32_t GetCaptionKind() override { return 2; }
  bool HasCaption() const { return !caption.IsEmpty(); }
  void ResetState() override;
  void OnCollapsedChanged(const ZCollapsedState& command) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  ZString caption;
  uint8_t options = kResizeWindow;
  const bool vertical;

 private:
  void OnButton(ZEventArgs32* args);
  void PostChange();
  ZPanel* inner_ = nullptr;
  ZButton* collapseButton_ = nullptr;
  ZButton* expandButton_ = nullptr;
  bool ownFolded_ = false;
  bool* folded_ = &ownFolded_;
  bool shown_ = false;
  // How much the window shrank at the last fold; negative: none yet.
  ZPoint savedChange_{-1, -1};
  bool expandElsewhere_ = false;
  ZSplitter* splitter_ = nullptr;
  int32_t cellColumn_ = 0, cellRow_ = 0;
  ZControl* linked_ = nullptr;
  ZPoint linkedFolded_, linkedOpen_;
};

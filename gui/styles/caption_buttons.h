// The caption bar of a framed control in the textured style: a panel over the top
// of the control ("CaptionPanel") holding a spacer that keeps room for the caption
// text ("Dummy") and a row of caption buttons: the control's header buttons sorted
// by their order byte (`kind`), then Help, Collapse, Minimize, Maximize and Close.
//
//   style.UpdateCaptionButtons(window);   // made on first use, then brought up to date
//   ZCaptionButtons* bar = ZCaptionButtons::Of(window);
//   ZControl* close = bar->panel->FindControlById(ZString("Close"));
//
// Pitfalls:
//  - Buttons are made once and afterwards only shown and hidden; a header button
//    keeps its caption button through a holder in its handler slots.
//  - The caption record is looked up again at every update: a window moved to a
//    display of another scale is painted by another variant of the style.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/event.h"
#include "core/hash_set.h"
#include "gui/controls/button.h"
#include "gui/controls/static_controls.h"

class ZObjectLayout;
class ZTexturedStyle;
struct ZCaptionElement;

// Reserves the width of the owner's caption text in the row.
class ZCaptionTextSpacer : public ZPanel {
 public:
  ZCaptionTextSpacer(ZControl* panel, ZControl* owner);
  // The text's width in the caption font plus 8, measured before every placement.
  void PrepareForLayout() override;
  void GetExtraBorders(int32_t& x, int32_t& y) override;
  ZControl* owner;

 private:
  int32_t extraWidth_ = 0;
};

// A caption button: the owner's header button it shows (null for the five standard
// ones) and what a click does.
class ZCaptionButton : public ZButton {
 public:
  static constexpr int32_t kDefinitionTag = 0x49424343;
  ZCaptionButton(ZControl* panel, const ZString& name, const ZContentRef& icon, ZHeaderButton* definition);
  void OnClicked(ZEventArgs32* args);
  // The caption's button images have no focused look: a stop shows the keyboard
  // focus with a frame in the text colour.
  void PaintContent(ZDrawer& drawer) override;
  ZHeaderButton* definition;
  std::function<void()> action;
  // The 8 by 1 gap kept after the button, made the first time it asks for one.
  ZControl* gap = nullptr;
};

class ZCaptionPanel : public ZPanel {
 public:
  ZCaptionPanel(ZControl* owner, const ZCaptionElement* record);
  // A double click goes to the caption event (posted, sender the panel).
  int32_t OnEvent(ZInputEvent& event) override;
  void AdjustMinimalSize(ZPoint& size) override;
  // Folds a collapsable owner, else maximizes or restores a window.
  void OnCaptionDoubleClick(ZEventArgs32* args);
  ZEvent<ZEventArgs32> captionEvent;
  const ZCaptionElement* record;
  ZCaptionTextSpacer* spacer;
  ZObjectLayout* row;
};

// Attached to the captioned control; the control's attachment set owns it.
class ZCaptionButtons : public ZPropertyObject {
 public:
  static constexpr int32_t kTag = 0x45444343;
  // Where a header button keeps the holder of its caption button.
  static constexpr int32_t kHolderTag = 0x43425343;
  static ZCaptionButtons* Of(const ZControl* control);
  // Places the panel and rebuilds its row; false when the panel's visibility did not
  // change.
  bool Update(ZTexturedStyle& style, ZControl* control);
  // True when the button was made by this call.
  bool SetButton(ZCaptionButton*& slot, bool shown, const ZString& name, const ZContentRef& icon,
                 std::function<void()> click, ZControl* mouseReceiver, bool gap, ZHeaderButton* definition);
  // The panel's place in the owner for the owner's current width.
  void PlacePanel(ZControl* control);

  ZCaptionPanel* panel = nullptr;
  ZCaptionButton *close = nullptr, *minimize = nullptr, *maximize = nullptr, *help = nullptr, *collapse = nullptr;
  int32_t added = 0;
};

// Stable, by order byte ascending (the byte read as signed).
void SortCaptionButtonDefinitions(std::vector<ZHeaderButton*>& list);

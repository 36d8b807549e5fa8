// The simplest controls: statics and labels that show a content and take no input,
// panels that group children (framed by the style, or a transparent container), and
// tiles, the painted panels of the main window.
//
//   auto* name = new ZLabel(row, "nameLabel", caption);
//   auto* group = new ZPanel(page, "options", true);
//
// Statics and labels paint at 180/255 of their colours' opacity and take the
// parent's cursor; none of them is a tab stop.
#pragma once

#include <functional>

#include "graphics/core/box_frame.h"
#include "gui/controls/content_control.h"

class ZStatic : public ZContentControl {
 public:
  // grows false: the static keeps its content's width in a layout (ratio 0, 100).
  ZStatic(ZControl* parent, const ZString& id, const ZContentRef& content, bool grows);
};

// A static text that fills its place (ratios 100, 100).
class ZTextPanel : public ZStatic {
 public:
  ZTextPanel(ZControl* parent, const ZString& id, const ZString& text, int32_t alignment);
};

class ZLabel : public ZContentControl {
 public:
  ZLabel(ZControl* parent, const ZString& id, const ZContentRef& content);
  // The content's width plus the style's "LabelSpace".
  void GetContentSize(int32_t& width, int32_t& height) override;
};

// A colour field under an optional text (the colour editor's sample). Its colour is
// the custom one when that has an alpha, else the style's colour of the index, each
// scaled by the fill alpha; a box marked clickable shows the hand.
class ZColorBox : public ZContentControl {
 public:
  ZColorBox(ZControl* parent, const ZString& id);
  void GetContentSize(int32_t& width, int32_t& height) override;
  bool PaintFrame(ZDrawer& drawer) override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  int32_t fillColourIndex = 1;
  uint8_t fillAlpha = 255;
  uint32_t customColour = 0x00FFFFFFu;
  int32_t cornerRadius = 0;
  int32_t inset = 0;
  bool clickable = false;
};

class ZPanel : public ZControl {
 public:
  ZPanel(ZControl* parent, const ZString& id, bool framed);
  void SetFramed(bool framed);
  bool HasCaption() const { return !Caption().IsEmpty(); }
  // Posts the change event, once per change of the collapsed state.
  void OnCollapsedChanged(const ZCollapsedState& command) override;
};

// A text that opens its target when pressed: a mail to an address with "@", else
// the web address. The hand shows while it has a target.
class ZLinkLabel : public ZContentControl {
 public:
  ZLinkLabel(ZControl* parent, const ZString& id, const ZContentRef& content, const ZString& target);
  virtual void Open();
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  ZString target;
};

class ZButton;

class ZTilePanel : public ZControl {
 public:
  // withHelp: the tile keeps its own help and shows a bare "Help" button (standard
  // icon 30) at its top that opens the help window for the tile.
  ZTilePanel(ZControl* parent, const ZString& id, bool withHelp = false);
  ZButton* HelpButton() const { return helpButton_; }
  // A selectable tile (pressedLook set by its owner) toggles, or selects when forced;
  // a plain one hands its key text to the activate handler.
  virtual void Press(bool forced);
  int32_t OnEvent(ZInputEvent& event) override;
  // The tile's shape (PaintBitmapLayout) in its fill and frame colours.
  void PaintContent(ZDrawer& drawer) override;
  bool PaintFrame(ZDrawer& drawer) override;
  void OnCollapsedChanged(const ZCollapsedState& command) override;
  // The colours of the fill and frame fields as the drawer's style gives them.
  ZColor FillColour(ZDrawer& drawer) const;
  ZColor FrameColour(ZDrawer& drawer) const;

  std::function<void(ZTilePanel*, bool)> selectHandler;
  std::function<void(const ZString&)> activateHandler;
  int32_t fillColourIndex = 1;
  int32_t frameColourIndex = 1;
  uint8_t fillAlpha = 255;
  uint8_t frameAlpha = 0;
  uint32_t customFill = 0;
  uint32_t customFrame = 0;
  bool selected = false;
  ZString keyText;
  // The shape the tile is painted as, not owned; none: a framed rectangle.
  const ZBoxFrame* bitmapLayout = nullptr;

 private:
  void OnHelpClick(ZEventArgs32* args);
  ZButton* helpButton_ = nullptr;
};

// The main window's tiles: rounded by a style metric (at most half the height) with
// a rounded frame, and in the gradient form, which a selected tile takes, fading
// downwards with a round check-mark badge at the right.
class ZMainWindowTile : public ZTilePanel {
 public:
  using ZTilePanel::ZTilePanel;
  void PaintContent(ZDrawer& drawer) override;

  // The style metric of the corner radius ("ScrollerLayoutSpace").
  int32_t radiusMetric = 6;
};

// Puts a label ("<control id>Label") in front of the control in the container's
// last layout (a new two-column grid when it has none): the label keeps its width,
// the control grows.
ZLabel* CreateCaptionLabel(ZControl* container, const ZContentRef& content, ZControl* control);

// Gives the definition factory the keys of gui/controls: "panel", "container",
// "static", "label", "multilinestatic", "button", "repeaterbutton", the edits, the
// value controls and the zoomer; the program calls it once at start-up, with the
// libraries above it registering theirs (RegisterListAndMenuControls,
// RegisterDialogControls).
void RegisterContentControls();

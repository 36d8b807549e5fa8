// Push buttons. A ZButton shows a content, is pressed with the left button or
// Enter and clicks on release; it may switch (alone, or in a group sharing one
// value), show other contents while on or when there is room, end its window's
// modal loop with a modal value, and paint as a framed button (type 8) or as a
// bare content with a translucent highlight (type 1).
//
//   auto* ok = new ZButton(row, "ok", ZStandardButtonKind::kOk);   // ends with 1
//   auto* go = new ZButton(row, "go", caption);
//   go->buttonClickEvent.Connect(this, &Panel::OnGo);   // posted, runs from the main queue
//
// Pitfalls:
//  - A button with a modal value runs its click receivers at once, before the loop
//    ends; other buttons post the click.
//  - A grouped button's state is the group value: SetSwitched(false) on one that is
//    on leaves it on unless it is unswitchable.
#pragma once

#include <cstdint>

#include "core/binding.h"
#include "core/event.h"
#include "gui/controls/content_control.h"
#include "gui/window/timer.h"

class ZButtonBase : public ZContentControl {
 public:
  ZButtonBase(ZControl* parent, const ZString& id);
  void ResetState() override;
  // Fired at once with the button as sender after its state was reset.
  ZEvent<ZEventArgs24> resetEvent;
  // Fired at once with {button, writer} when the documentation describes it.
  ZEvent<ZEventArgs32> documentationEvent;
  void OnDocumentation(ZDocWriter& writer) override {
    ZEventArgs32 args{nullptr, this, reinterpret_cast<int64_t>(&writer), 0};
    documentationEvent.ExecuteImmediately(&args);
  }
};

enum class ZStandardButtonKind : int32_t { kOk = 0, kCancel, kClose, kYes, kNo, kProcess };

class ZButton : public ZButtonBase {
 public:
  // State flag bits.
  static constexpr uint8_t kSwitchedContentSet = 0x01, kMousePressed = 0x02, kKeyPressed = 0x04, kMarked = 0x08,
                           kSwitchable = 0x10, kSwitchOnClick = 0x20, kUnswitchable = 0x40, kSecondAllowed = 0x80;
  // Option flag bits.
  static constexpr uint8_t kColoured = 0x01, kStrongColour = 0x02, kDialogButton = 0x04;

  ZButton(ZControl* parent, const ZString& id, const ZContentRef& content);
  // A switch button: with a binding to outside storage it shows and toggles that
  // bool, with a binding holding a value it starts there, without one it starts off.
  ZButton(ZControl* parent, const ZString& id, const ZContentRef& content, ZBinding<bool>* switchState);
  // Caption, icon and modal value fixed by the kind; at least 24 pixels high.
  ZButton(ZControl* parent, const ZString& id, ZStandardButtonKind kind);

  bool IsSwitched() const;
  void SetSwitched(bool on);
  void SetSwitchedValue(int32_t value);
  void SetUnswitchedValue(int32_t value);
  // Null leaves the group. Whoever builds a group links the ring (nextInGroup).
  void SetSwitchGroup(int32_t* value);
  int32_t* SwitchGroup() const { return group_; }
  void BindSwitchedFlag(bool* flag) { switchedFlag_ = flag ? flag : &ownSwitched_; }
  void BindAlternativeFlag(bool* flag) { alternativeFlag_ = flag ? flag : &ownAlternative_; }
  void SetShowBackground(bool show) { SetControlType(show ? 8 : 1); }
  void SetSwitchedContent(const ZContentRef& content);
  void ClearSwitchedContent();
  void SetAlternativeContent(const ZContentRef& content);
  void SetSecondContent(const ZContentRef& content);
  // Adds it to its window's dialog buttons (offered Enter at window level), bold.
  void RegisterDialogButton();

  // The click action: switching, the change event, the click, the modal value.
  virtual void Click(ZPoint at);
  virtual bool OnPress(ZPoint at);
  virtual void OnRelease(ZPoint at);
  virtual void OnKeyPress(ZPoint at);
  virtual void OnKeyRelease(ZPoint at);

  void ReadAttributes(ZDataItem& node) override;
  void UpdatePlacement() override;
  uint8_t GetPaintState() const override;
  bool PaintFrame(ZDrawer& drawer) override;
  int32_t OnFrameMouse(ZInputEvent& event) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;
  void OnContentChanged(ZContentRef& content) override;
  ZContentRef GetPaintContent(ZDrawer* drawer, ZPoint size) override;

  // The click of the button, {button, point}: posted, or run at once with a modal
  // value. (ZControl's clickEvent is the plain release inside any control.)
  ZEvent<ZEventArgs32> buttonClickEvent;
  int32_t modalValue = 0;
  int32_t switchedValue = 0;
  int32_t unswitchedValue = -1;
  ZButton* nextInGroup = nullptr;
  int32_t backgroundColourIndex = -1;
  uint32_t backgroundColour = 0;
  uint8_t pressedHighlight = 255;
  uint8_t highlightAlpha = 255;
  int8_t forcedBackground = -1;
  uint8_t state = kSwitchOnClick;
  uint8_t options = 0;

 protected:
  void RepaintPress();
  // Set while a press repaints: the placement it refreshes keeps the press.
  bool repaintingPress_ = false;

 private:
  void InitState();
  // The grouped press: on stays on unless unswitchable; else this one takes over.
  void PressInGroup();
  void ReplaceContent(ZContentRef& slot, const ZContentRef& content);
  ZContentRef switchedContent_, alternativeContent_, secondContent_;
  bool ownSwitched_ = false;
  bool* switchedFlag_ = &ownSwitched_;
  bool ownAlternative_ = false;
  bool* alternativeFlag_ = &ownAlternative_;
  int32_t* group_ = nullptr;
  ZLock buttonContentLock_;
};

// Clicks at once on a press, then again and again while held: after 500 ms, then
// each interval 0.9 times the last, never below 40 ms.
class ZRepeaterButton : public ZButton {
 public:
  using ZButton::ZButton;
  ~ZRepeaterButton() override;
  static constexpr int32_t kInitialMs = 500;
  static constexpr int32_t kMinimalMs = 40;
  bool OnPress(ZPoint at) override;
  void OnRelease(ZPoint at) override;
  void OnKeyPress(ZPoint at) override;
  void OnKeyRelease(ZPoint at) override;
  void UpdatePlacement() override;

 private:
  struct Repeat : ZTimer {
    ZRepeaterButton* owner = nullptr;
    void OnTimer() override { owner->Tick(); }
  };
  void StartRepeating(ZPoint at);
  void StopRepeating();
  void Tick();
  Repeat timer_;
  bool armed_ = false;
  int32_t interval_ = kInitialMs;
};

// The framework's modal message boxes: a standard bitmap, a message (plain or rich
// text) and up to eight buttons. Each function builds a ZMessageWindow, runs it
// modally, tears it down and returns the answer; an empty title gives the box's
// default ("Error", "Information", "Question").
//
//   ZContentRef message;
//   ZContentRef::FromText(message, ZString("The file is damaged. Rewrite it?"), 24);
//   if (AskQuestion(panel, message, false, ZString(), false)) ...   // "No" is the default
//
// Pitfalls:
//  - GUI thread only, and never with a lock held: the modal loop runs every other
//    window's handlers. Other threads ask through Questions() (app/questions.h).
//  - A box that could not be shown answers as a cancel would.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "core/string.h"
#include "gui/window/control.h"

class ZButton;
class ZLayout;
class ZStatic;

// Clears the forced (wait) cursor while a standard dialog is up and restores it.
class ZNormalCursorScope {
 public:
  ZNormalCursorScope();
  ~ZNormalCursorScope();
  ZNormalCursorScope(const ZNormalCursorScope&) = delete;
  ZNormalCursorScope& operator=(const ZNormalCursorScope&) = delete;

 private:
  int32_t saved_;
};

// Standard bitmaps of the style.
namespace zstdbitmap {
constexpr int32_t kNotice = 2, kQuestion = 3, kExclamation = 4;
}

// A content showing the standard bitmap; flag goes into the byte after the font.
ZContentRef MakeStdBitmapContent(int32_t index, uint8_t flag);

class ZMessageWindow : public ZControl {
 public:
  static constexpr int32_t kMaxButtons = 8;
  // The message is wrapped at 700 units; a default button outside 0..buttonCount-1
  // leaves the box without one. The caller fills the buttons' contents.
  ZMessageWindow(ZControl* parent, const ZString& title, const ZContentRef& message, const ZContentRef& bitmap,
                 int32_t buttonCount, int32_t defaultButton);

  ZStatic* info = nullptr;
  ZStatic* image = nullptr;
  ZButton* buttons[kMaxButtons] = {};
  ZLayout* buttonLayout = nullptr;
};

// Button colours of the question boxes.
constexpr uint32_t kDefaultButtonGreen = 0xff007f1bu;
constexpr uint32_t kOtherButtonRed = 0xff7f0000u;

void ShowErrorMessage(ZControl* parent, const ZContentRef& message, const ZString& title);
void ShowInformation(ZControl* parent, const ZContentRef& message, const ZString& title);
void ShowInformationOk(ZControl* parent, const ZContentRef& message, const ZString& title);
// True for "Yes". Escape, as on every box, does what the close box does: both, a failed
// show and closeOnDeactivate's loss of the focus answer "No" and set *closed when given,
// for a caller to whom "No" is not the same as no answer.
bool AskQuestion(ZControl* parent, const ZContentRef& message, bool yesIsDefault, const ZString& title,
                 bool closeOnDeactivate, bool* closed = nullptr);
// 1 "Yes", 0 "No", -1 "Ignore"; defaultButton 0 "Yes", 1 "No", else "Ignore". Escape,
// the close box and a failed show answer as the default button.
int32_t AskYesNoIgnore(ZControl* parent, const ZContentRef& message, int32_t defaultButton, const ZString& title);
// 3 "Yes", 4 "No", 2 "Cancel" (also Escape); defaultButton 0 "No", 1 "Yes", 2 "Cancel".
int32_t AskYesNoCancel(ZControl* parent, const ZContentRef& message, uint32_t defaultButton, const ZString& title);
// 1 or 2 for the buttons, 2 also for Escape and the close box.
int32_t AskChoice(ZControl* parent, const ZContentRef& message, const ZContentRef& first, const ZContentRef& second,
                  int32_t defaultButton, const ZString& title);
// 1, 2 or 3 for the buttons, 2 for Escape and the close box.
int32_t AskChoiceOfThree(ZControl* parent, const ZContentRef& message, const ZContentRef& first,
                         const ZContentRef& second, const ZContentRef& third, int32_t defaultButton,
                         const ZString& title);

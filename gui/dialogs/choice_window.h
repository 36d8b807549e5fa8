// ZChoiceWindow: a small modal window offering a few alternatives as large
// buttons in one or more columns (sections); a click closes it with that
// alternative's value as the modal result.
//
//   ZChoiceWindow choice(mainWindow, ZString("Select plugin version mode"));
//   choice.AddSection(heading);
//   choice.AddChoice(ZString("Reinstall addon"), help, icon, 7);
//   int32_t picked = choice.ShowModal();   // 7, or the Close row's 1, or 2 for the frame
//
// Pitfalls:
//  - AddSection must come first: without a current section no button is added.
//  - Choose values other than 1 and 2, which the Close row and the frame give.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "gui/window/popup_window.h"

class ZButton;
class ZLayout;

class ZChoiceWindow : public ZPopupWindow {
 public:
  // An empty title gives a window without a caption.
  ZChoiceWindow(ZControl* owner, const ZString& title);

  // A new column headed by the content; the section panel's id is its text.
  ZControl* AddSection(const ZContentRef& content);
  // A button in the current section whose click closes the window with value; null
  // without a section.
  ZButton* AddChoiceButton(const ZContentRef& content, int32_t value);
  // A choice whose button shows the icon and the title in one rich-text row and
  // carries the help text.
  ZButton* AddChoice(const ZString& title, const ZString& helpText, int32_t icon, int32_t value);

  int32_t buttonTextBorderX = 8;
  int32_t buttonTextBorderY = 2;

 private:
  void OnChoiceClick(ZEventArgs32* args);
  ZControl* section_ = nullptr;
  ZLayout* sectionLayout_ = nullptr;
  ZLayout* mainLayout_ = nullptr;
};

// The main window's frame control with its timer, shared by the window's source files.
#pragma once

#include "app/questions.h"
#include "core/event.h"
#include "gui/dialogs/progress_window.h"
#include "gui/dialogs/window_questions.h"
#include "gui/window/control.h"
#include "gui/window/timer.h"
#include "gui/window/top_level_window.h"
#include "manager/window/manager_window.h"

namespace kv::window_internal {

// The window's control and timer: both hand their work to the window.
class WindowFrame final : public ZControl, public ZTimer {
 public:
  WindowFrame(ZControl* root, ManagerWindow& owner) : ZControl(root, ZString("Kiverno")), owner_(owner) {
    restoreFit.Connect(this, &WindowFrame::OnRestoreFit);
  }
  bool QueryClose() override { return owner_.QueryClose(); }
  void OnTimer() override { owner_.OnTimer(); }
  void OnScreensChanged() override { owner_.FitScreens(); }
  void OnMaximizeEnded() override { owner_.FollowScaleAfterRestore(); }
  void OnResized(ZPoint oldSize, ZPoint newSize) override {
    (void)oldSize, (void)newSize;
    owner_.FollowScaleAfterRestore();
  }
  // Posted: a size is not changed while the window applies one.
  ZEvent16 restoreFit;
  void OnRestoreFit(ZEventArgs16*) { owner_.FitAfterRestore(); }
  bool SaveState(ZDataItem& item) override {
    const bool wrote = ZControl::SaveState(item);
    owner_.SaveUsersSize(item);
    return wrote;
  }
  void OnDisplayLost() override { owner_.CloseForLostDisplay(); }
  ZPoint OpeningSize() override { return owner_.OpeningSize(); }
  void StartTour() override { owner_.StartTour(); }
  int32_t GetTourStep() override { return owner_.CanShowTour() ? 0 : -1; }
  bool Close() override {
    if (isOpen) owner_.StopTransfers();
    const bool taken = ZControl::Close();
    owner_.modalResult_ = zmodal::kCancel;
    return taken;
  }

 private:
  ManagerWindow& owner_;
};

// "ConnectingNotice": a close by the window manager is the user's end of the program:
// the start-up stops and nothing more is shown.
class ConnectingNotice final : public ZControl {
 public:
  explicit ConnectingNotice(ManagerWindow& owner) : ZControl(nullptr, ZString("ConnectingNotice")), owner_(owner) {}
  bool Close() override {
    owner_.AbandonStartUp();
    return ZControl::Close();
  }
  void OnDisplayLost() override { owner_.CloseForLostDisplay(); }
  ZPoint OpeningSize() override { return owner_.OpeningSize(); }

 private:
  ManagerWindow& owner_;
};

// The question interface while the start-up runs: every box and progress report
// passes here, and the notice goes before any of them shows.
class StartUpQuestions final : public ZQuestions, public ZEventReceiver {
 public:
  StartUpQuestions(ManagerWindow& owner, ZQuestions& next) : owner_(owner), next_(next) {}
  void Show(Notice kind, const ZString& content, const ZString& title) override {
    Before();
    next_.Show(kind, content, title);
  }
  bool AskQuestion(const ZString& content, bool yesGreen, const ZString& title, bool defaultAnswer,
                   bool richText) override {
    Before();
    return next_.AskQuestion(content, yesGreen, title, defaultAnswer, richText);
  }
  Answer AskBeforeDropping(const ZString& content, bool defaultAnswer) override {
    Before();
    return next_.AskBeforeDropping(content, defaultAnswer);
  }
  int32_t AskChoice(const ZString& content, bool richText, const ZString& button1, const ZString& button2,
                    const ZString& button3, int32_t defaultAnswer) override {
    Before();
    return next_.AskChoice(content, richText, button1, button2, button3, defaultAnswer);
  }
  bool ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) override {
    Before();
    return next_.ChooseFolder(title, stateName, path);
  }
  bool ChooseFile(const ZString& title, const ZString& filter, bool forSaving, ZString& path) override {
    Before();
    return next_.ChooseFile(title, filter, forSaving, path);
  }
  // A progress report stands in the notice's place until it ends.
  // Its close (the self-update's download) ends the start-up as the notice's does.
  void Progress(const ZString& text, int64_t position, int64_t maximum) override {
    owner_.progressShown_ = maximum > 0;
    if (maximum > 0) Before();
    next_.Progress(text, position, maximum);
    if (maximum <= 0) return;
    if (auto* windows = dynamic_cast<ZWindowQuestions*>(&next_))
      if (ZProgressWindow* shown = windows->ProgressWindow())
        shown->userCloseEvent.ConnectOnce(this, &StartUpQuestions::OnProgressClosed);
  }
  bool EditTextWithInfo(const ZString& prompt, ZString& text, const ZString& infoLabel, ZString& info) override {
    Before();
    return next_.EditTextWithInfo(prompt, text, infoLabel, info);
  }
  bool ChooseFileWithState(FileChoice& choice) override {
    Before();
    return next_.ChooseFileWithState(choice);
  }
  void ShowText(const ZString& title, const ZString& text) override {
    Before();
    next_.ShowText(title, text);
  }

 private:
  void Before() { owner_.CloseConnectingNotice(); }
  void OnProgressClosed(ZEventArgs24*) { owner_.AbandonStartUp(); }

  ManagerWindow& owner_;
  ZQuestions& next_;
};

}  // namespace kv::window_internal

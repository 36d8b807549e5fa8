// ZWindowQuestions: the questions of the headless layers (app/questions.h) and the
// window system's reports, answered with the framework's message boxes and the
// progress window. Whoever shows windows registers it for their life:
//
//   ZWindowQuestions answerer(mainWindow);
//   ZSlot<ZQuestions>::Override asks(g_questionsSlot, &answerer);
//   ZSlot<ZGuiReporter>::Override reports(g_guiReporterSlot, &answerer);
//
// A question asked on another thread is handed to the GUI thread (through the main
// pending-event queue) and the asking thread waits for the answer; a progress
// report from another thread is handed over without waiting. A question withdrawn takes
// the caller's default answer; a yes/no box closed without a button (Escape, the close
// box, a failed show) answers "No", and AskBeforeDropping's kUnanswered.
//
// Pitfalls:
//  - Never ask from a thread the GUI thread is waiting for: both would wait.
//  - Destroying the answerer answers the questions still waiting with their
//    defaults; no thread may start a question while it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/questions.h"
#include "core/event.h"
#include "gui/window/control.h"
#include "gui/window/native_window_system.h"

class ZProgressWindow;

class ZWindowQuestions : public ZQuestions, public ZGuiReporter, public ZEventReceiver {
 public:
  // The boxes belong to parent's window (none: windows of their own).
  explicit ZWindowQuestions(ZControl* parent);
  ~ZWindowQuestions() override;

  void Show(Notice kind, const ZString& content, const ZString& title) override;
  bool AskQuestion(const ZString& content, bool yesGreen, const ZString& title, bool defaultAnswer,
                   bool richText) override;
  Answer AskBeforeDropping(const ZString& content, bool defaultAnswer) override;
  int32_t AskChoice(const ZString& content, bool richText, const ZString& button1, const ZString& button2,
                    const ZString& button3, int32_t defaultAnswer) override;
  // Folder and file choices in the selection windows (gui/lists/selection_questions.cpp).
  // ChooseFile's filter is "Name (*.ext;*.ext)"; empty offers every file.
  bool ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) override;
  bool ChooseFile(const ZString& title, const ZString& filter, bool forSaving, ZString& path) override;
  bool ChooseFileWithState(FileChoice& choice) override;
  void Progress(const ZString& text, int64_t position, int64_t maximum) override;
  // The text entry dialog with its information field, and the read-only viewer
  // (text_dialogs.cpp).
  bool EditTextWithInfo(const ZString& prompt, ZString& text, const ZString& infoLabel, ZString& info) override;
  void ShowText(const ZString& title, const ZString& text) override;

  // The window system's reports: warnings as error boxes, questions as yes/no
  // ("Yes" the default); debug reports are not shown.
  void ShowWarning(const ZString& text) override;
  bool AskYesNo(const ZString& question) override;
  void DebugReport(const ZString& text) override;

  // The progress window of the running report, null when none.
  ZProgressWindow* ProgressWindow() const { return progress_; }

 private:
  struct Request;
  // Runs ask on the GUI thread; another thread waits for it unless wait is false.
  // Without a window system, or when withdrawn, fallback runs instead.
  void OnGuiThread(std::function<void()> ask, std::function<void()> fallback, bool wait);
  void OnPosted(ZEventArgs24* args);
  void OnParentDestroyed(ZEventArgs24* args);
  void EndProgress();

  ZControl* parent_;
  ZEvent<ZEventArgs24> postEvent_;
  std::mutex lock_;  // guards pending_
  std::vector<std::shared_ptr<Request>> pending_;
  ZProgressWindow* progress_ = nullptr;
};

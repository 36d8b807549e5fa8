// The manager's questions to the user: every message box, yes/no question, button
// choice, folder or file choice and progress report of the headless layers goes
// through here. The window registers its dialogs in g_questionsSlot; when nothing is
// registered (silent runs, tests without a stand-in) the console answerer logs the
// question and takes its default answer, so a headless run never waits.
//
// Callers pass the default answer a silent run must take; it is also the answer of a
// question withdrawn because the run is stopping.
#pragma once

#include <cstdint>
#include <functional>

#include "core/slot.h"
#include "core/string.h"

class ZQuestions {
 public:
  virtual ~ZQuestions() = default;

  // A modal box with one button; kind tells the icon and the button's caption.
  enum class Notice { kInformation, kInformationOk, kError };
  virtual void Show(Notice kind, const ZString& content, const ZString& title) = 0;

  // Yes/No; true for "Yes". yesGreen paints "Yes" green and "No" red; richText: the
  // content is markup, shown laid out.
  virtual bool AskQuestion(const ZString& content, bool yesGreen, const ZString& title, bool defaultAnswer,
                           bool richText) = 0;

  // Yes/No where "No" throws away what the user had (a load a restart interrupted):
  // a box that went without an answer (Escape, its close box, withdrawn) answers
  // kUnanswered, and the caller keeps what it had, to ask again next time. Answerers
  // without boxes answer as AskQuestion does.
  enum class Answer { kNo, kYes, kUnanswered };
  virtual Answer AskBeforeDropping(const ZString& content, bool defaultAnswer);

  // Up to three buttons (an empty caption leaves its button out); the answer is 1, 2
  // or 3 for the first, second or third button.
  virtual int32_t AskChoice(const ZString& content, bool richText, const ZString& button1,
                            const ZString& button2, const ZString& button3, int32_t defaultAnswer) = 0;

  // A folder or file choice starting at path; false (and path unchanged) when cancelled.
  // The folder window keeps its state (folder, size) under stateName.
  virtual bool ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) = 0;
  virtual bool ChooseFile(const ZString& title, const ZString& filter, bool forSaving, ZString& path) = 0;

  // Progress of a long step: text, position and maximum (maximum 0 ends the report).
  virtual void Progress(const ZString& text, int64_t position, int64_t maximum) = 0;

  // A one-line text entry under the prompt, with a multi-line information field
  // under infoLabel; both edited in place. False when cancelled, which is also the
  // answer of a silent run (nothing is created without a name typed by someone).
  virtual bool EditTextWithInfo(const ZString& prompt, ZString& text, const ZString& infoLabel, ZString& info);

  // A file to save or open in the file selection window (see ZFileChoice); false
  // when cancelled. Answerers without their own window get the plain ChooseFile.
  struct FileChoice;
  virtual bool ChooseFileWithState(FileChoice& choice);

  // A modal window that only shows a (multi-line) text.
  virtual void ShowText(const ZString& title, const ZString& text);
};

// What the file selection window is asked for: its folder and file name are kept
// under the state name; one filter (its name and one extension, without the dot);
// with infoLabel set, a multi-line field under that caption is shown, edited in info.
struct ZQuestions::FileChoice {
  ZString stateName;
  ZString title;
  ZString filterName;
  ZString extension;
  bool forSaving = false;
  ZString infoLabel;
  ZString info;
  // In: the initial file name; out: the chosen path.
  ZString path;
};
using ZFileChoice = ZQuestions::FileChoice;

extern ZSlot<ZQuestions> g_questionsSlot;

// The answerer of silent runs: each question becomes one line on the line sink
// (stdout unless set), and the default answer is taken.
class ZConsoleQuestions final : public ZQuestions {
 public:
  using LineSink = std::function<void(const ZString& line)>;
  explicit ZConsoleQuestions(LineSink sink = nullptr) : sink_(std::move(sink)) {}

  void Show(Notice kind, const ZString& content, const ZString& title) override;
  bool AskQuestion(const ZString& content, bool yesGreen, const ZString& title, bool defaultAnswer,
                   bool richText) override;
  int32_t AskChoice(const ZString& content, bool richText, const ZString& button1, const ZString& button2,
                    const ZString& button3, int32_t defaultAnswer) override;
  bool ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) override;
  bool ChooseFile(const ZString& title, const ZString& filter, bool forSaving, ZString& path) override;
  void Progress(const ZString& text, int64_t position, int64_t maximum) override;
  bool EditTextWithInfo(const ZString& prompt, ZString& text, const ZString& infoLabel, ZString& info) override;
  bool ChooseFileWithState(FileChoice& choice) override;
  void ShowText(const ZString& title, const ZString& text) override;

 private:
  void Write(const ZString& line) const;
  LineSink sink_;
};

// The registered answerer, else the console one.
ZQuestions& Questions();

// The calls under the names the rest of the program uses; an empty title gives the
// box's default ("Information", "Error", "Question").
void ShowInformation(const ZString& content, const ZString& title = ZString());
void ShowInformationOk(const ZString& content, const ZString& title = ZString());
void ShowErrorMessage(const ZString& content, const ZString& title = ZString());
bool AskQuestion(const ZString& content, bool yesGreen = false, const ZString& title = ZString(),
                 bool defaultAnswer = false, bool richText = false);
ZQuestions::Answer AskBeforeDropping(const ZString& content, bool defaultAnswer = false);
// The file selection window; a file chosen for saving gets the filter's extension
// when its name does not end in it.
bool ChooseFileToSaveOrOpen(ZFileChoice& choice);
// Three named buttons, answered 1, 2 or 3; highlighted (1 to 3) is the safe choice,
// which a silent run takes.
int32_t AskChoiceWithIcon(const ZString& content, const ZString& button1, const ZString& button2,
                          const ZString& button3, int32_t highlighted);
void ShowMultiLineTextViewer(const ZString& title, const ZString& text);

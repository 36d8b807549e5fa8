/*
 * Passes messages, questions and choices to the answerer held in g_questionsSlot, or to a console
 * one while the slot is empty. The free functions look the answerer up through Questions() on each
 * call, so a newly registered one takes effect at the next call. The base class builds its
 * fallbacks on its own virtual methods, so an answerer can leave those out. The file choice alone
 * does work after the answer, completing the extension.
 */
#include "app/questions.h"

#include <cstdio>
#include <string>

#include "core/path.h"

ZSlot<ZQuestions> g_questionsSlot;

namespace {

ZString TitleOr(const ZString& title, const char* fallback) {
  return title.IsEmpty() ? ZString(fallback) : title;
}

}  // namespace

void ZConsoleQuestions::Write(const ZString& marked) const {
  const ZString line = WithoutLabelMarks(marked);
  if (sink_) {
    // The sink gets the bare line; the line feed is added for stdout only.
    sink_(line);
    return;
  }
  std::string text = line.ToUtf8();
  text += '\n';
  // Written by size, so a zero character inside the text does not cut it short. The flush matters
  // when stdout is a pipe or a file, where the line would otherwise wait in the buffer.
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

void ZConsoleQuestions::Show(Notice kind, const ZString& content, const ZString& title) {
  const char* fallback = kind == Notice::kError ? "Error" : "Information";
  ZString line = TitleOr(title, fallback);
  line.Append(": ").Append(content);
  Write(line);
}

// The unnamed flags for colour and markup have no effect on the line. An empty title with
// "Proceed?" and a default of true logs "Question: Proceed? -> Yes" and returns true.
bool ZConsoleQuestions::AskQuestion(const ZString& content, bool, const ZString& title, bool defaultAnswer, bool) {
  ZString line = TitleOr(title, "Question");
  line.Append(": ").Append(content).Append(defaultAnswer ? " -> Yes" : " -> No");
  Write(line);
  return defaultAnswer;
}

int32_t ZConsoleQuestions::AskChoice(const ZString& content, bool, const ZString& button1,
                                     const ZString& button2, const ZString& button3, int32_t defaultAnswer) {
  const ZString* captions[] = {&button1, &button2, &button3};
  ZString line = content;
  // The range test comes first because it guards the array access. With the captions "Try again",
  // "Ignore", "Cancel" and default 3, captions[2] is logged as " -> Cancel". A default outside 1
  // to 3, or one with an empty caption, logs the content alone and is still returned unchanged.
  if (defaultAnswer >= 1 && defaultAnswer <= 3 && !captions[defaultAnswer - 1]->IsEmpty()) {
    line.Append(" -> ").Append(*captions[defaultAnswer - 1]);
  }
  Write(line);
  return defaultAnswer;
}

bool ZConsoleQuestions::ChooseFolder(const ZString& title, const ZString&, ZString&) {
  ZString line = title;
  Write(line.Append(" -> cancelled"));
  return false;
}

bool ZConsoleQuestions::ChooseFile(const ZString& title, const ZString&, bool, ZString&) {
  ZString line = title;
  Write(line.Append(" -> cancelled"));
  return false;
}

// Writes nothing, so progress reports put no lines between the questions.
void ZConsoleQuestions::Progress(const ZString&, int64_t, int64_t) {}

// Can only give kYes or kNo; an answerer whose box may close without an answer has to override
// this to report kUnanswered.
ZQuestions::Answer ZQuestions::AskBeforeDropping(const ZString& content, bool defaultAnswer) {
  return AskQuestion(content, false, ZString(), defaultAnswer, false) ? Answer::kYes : Answer::kNo;
}

bool ZQuestions::EditTextWithInfo(const ZString&, ZString&, const ZString&, ZString&) {
  return false;
}

bool ZConsoleQuestions::EditTextWithInfo(const ZString& prompt, ZString&, const ZString&, ZString&) {
  ZString line = prompt;
  Write(line.Append(" -> cancelled"));
  return false;
}

// Builds the filter text from its two parts: "Preset" and "xml" give "Preset (*.xml)". The state
// name and the information field are not passed on, and the chosen path lands directly in
// choice.path.
bool ZQuestions::ChooseFileWithState(FileChoice& choice) {
  ZString filter = choice.filterName;
  filter.Append(" (*.").Append(choice.extension).Append(")");
  return ChooseFile(choice.title, filter, choice.forSaving, choice.path);
}

void ZQuestions::ShowText(const ZString& title, const ZString& text) {
  Show(Notice::kInformation, text, title);
}

bool ZConsoleQuestions::ChooseFileWithState(FileChoice& choice) {
  ZString line = choice.title;
  Write(line.Append(" -> cancelled"));
  return false;
}

void ZConsoleQuestions::ShowText(const ZString& title, const ZString& text) {
  ZString line = title;
  Write(line.Append(": ").Append(text));
}

ZQuestions& Questions() {
  // Made at the first call and kept until the program ends, so the returned reference stays valid.
  static ZConsoleQuestions console;
  ZQuestions* registered = g_questionsSlot.Get();
  return registered != nullptr ? *registered : console;
}

void ShowInformation(const ZString& content, const ZString& title) {
  Questions().Show(ZQuestions::Notice::kInformation, content, title);
}
void ShowInformationOk(const ZString& content, const ZString& title) {
  Questions().Show(ZQuestions::Notice::kInformationOk, content, title);
}
void ShowErrorMessage(const ZString& content, const ZString& title) {
  Questions().Show(ZQuestions::Notice::kError, content, title);
}
bool AskQuestion(const ZString& content, bool yesGreen, const ZString& title, bool defaultAnswer, bool richText) {
  return Questions().AskQuestion(content, yesGreen, title, defaultAnswer, richText);
}
ZQuestions::Answer AskBeforeDropping(const ZString& content, bool defaultAnswer) {
  return Questions().AskBeforeDropping(content, defaultAnswer);
}

bool ChooseFileToSaveOrOpen(ZFileChoice& choice) {
  if (!Questions().ChooseFileWithState(choice)) return false;
  if (choice.forSaving && !choice.extension.IsEmpty()) {
    // Looks at the file name alone, so a dot in a folder's name does not count as an extension.
    ZString name = ExtractFileName(choice.path);
    ZString dotted(".");
    dotted.Append(choice.extension);
    // Where the extension would start. For "a.xml" and ".xml" this is 5 - 4 = 1 and the path is
    // kept; "a.txt" becomes "a.txt.xml". A name that is nothing but the extension gives 0 and gets
    // it appended too, and a shorter name gives a negative value that never reaches Mid.
    const int32_t at = name.Length() - dotted.Length();
    if (at <= 0 || name.Mid(at, dotted.Length()) != dotted) choice.path.Append(dotted);
  }
  return true;
}

int32_t AskChoiceWithIcon(const ZString& content, const ZString& button1, const ZString& button2,
                          const ZString& button3, int32_t highlighted) {
  return Questions().AskChoice(content, false, button1, button2, button3, highlighted);
}

void ShowMultiLineTextViewer(const ZString& title, const ZString& text) {
  Questions().ShowText(title, text);
}

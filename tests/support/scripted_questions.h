// A question answerer for tests: answers from a script, in order, and records the
// text of every question. When the script runs out, the caller's default is taken.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/questions.h"

class ZScriptedQuestions final : public ZQuestions {
 public:
  // For AskQuestion: non-zero is "Yes"; for AskBeforeDropping 1 is "Yes", 0 "No" and
  // -1 no answer (the box closed). For AskChoice: the button number.
  std::vector<int32_t> answers;
  // For ChooseFolder/ChooseFile: the paths chosen, in order; an empty one cancels.
  std::vector<std::string> paths;
  // The state names the folder windows were asked with.
  std::vector<std::string> folderStates;
  // For EditTextWithInfo: the texts typed, in order; kCancel (or running out) cancels.
  std::vector<std::string> edits;
  static constexpr const char* kCancel = "<cancel>";
  // For ChooseFileWithState with an information field: the texts typed there, in order.
  std::vector<std::string> infos;
  // What ShowText showed: title, ": ", text.
  std::vector<std::string> viewed;
  // The file choices asked: state name, title, filter name, extension, save or open.
  std::vector<FileChoice> fileChoices;
  // What a box showed, its data marks taken out; contents keeps each as it came.
  std::vector<std::string> asked;
  std::vector<ZString> contents;
  std::vector<std::string> progress;

  void Show(Notice, const ZString& content, const ZString&) override {
    Asked(content);
    if (onShow) onShow(asked.back());
  }
  // Called with each notice as it is shown (what else shows at that moment).
  std::function<void(const std::string&)> onShow;
  bool AskQuestion(const ZString& content, bool, const ZString&, bool defaultAnswer, bool) override {
    Asked(content);
    return Next(defaultAnswer ? 1 : 0) != 0;
  }
  Answer AskBeforeDropping(const ZString& content, bool defaultAnswer) override {
    Asked(content);
    const int32_t answer = Next(defaultAnswer ? 1 : 0);
    return answer < 0 ? Answer::kUnanswered : answer != 0 ? Answer::kYes : Answer::kNo;
  }
  int32_t AskChoice(const ZString& content, bool, const ZString&, const ZString&, const ZString&,
                    int32_t defaultAnswer) override {
    Asked(content);
    return Next(defaultAnswer);
  }
  bool ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) override {
    folderStates.push_back(stateName.ToUtf8());
    return NextPath(title, path);
  }
  bool ChooseFile(const ZString& title, const ZString&, bool, ZString& path) override {
    return NextPath(title, path);
  }
  bool ChooseFileWithState(FileChoice& choice) override {
    fileChoices.push_back(choice);
    if (!NextPath(choice.title, choice.path)) return false;
    if (!choice.infoLabel.IsEmpty() && nextInfo_ < infos.size()) choice.info = ZString::FromUtf8(infos[nextInfo_++]);
    return true;
  }
  void ShowText(const ZString& title, const ZString& text) override {
    viewed.push_back(title.ToUtf8() + ": " + WithoutLabelMarks(text).ToUtf8());
  }
  void Progress(const ZString& text, int64_t position, int64_t maximum) override {
    progress.push_back(text.ToUtf8() + " " + std::to_string(position) + "/" + std::to_string(maximum));
  }
  bool EditTextWithInfo(const ZString& prompt, ZString& text, const ZString&, ZString&) override {
    asked.push_back(prompt.ToUtf8() + ": " + text.ToUtf8());
    if (nextEdit_ >= edits.size() || edits[nextEdit_] == kCancel) {
      ++nextEdit_;
      return false;
    }
    text = ZString::FromUtf8(edits[nextEdit_++]);
    return true;
  }

 private:
  void Asked(const ZString& content) {
    contents.push_back(content);
    asked.push_back(WithoutLabelMarks(content).ToUtf8());
  }
  int32_t Next(int32_t fallback) {
    if (next_ >= answers.size()) return fallback;
    return answers[next_++];
  }
  bool NextPath(const ZString& title, ZString& path) {
    asked.push_back(title.ToUtf8());
    if (nextPath_ >= paths.size() || paths[nextPath_].empty()) {
      ++nextPath_;
      return false;
    }
    path = ZString::FromUtf8(paths[nextPath_++]);
    return true;
  }
  size_t next_ = 0;
  size_t nextPath_ = 0;
  size_t nextEdit_ = 0;
  size_t nextInfo_ = 0;
};

// Each box shown begins with the expected text, in order, and no other was shown.
inline void ExpectBoxes(const std::vector<std::string>& shown, const std::vector<std::string>& expected) {
  ASSERT_EQ(shown.size(), expected.size()) << (shown.empty() ? std::string("(none)") : shown.front());
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i].substr(0, expected[i].size()), expected[i]) << shown[i];
}

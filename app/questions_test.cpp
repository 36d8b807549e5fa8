/*
 * Checks two answerers behind the same calls: the console one, whose lines are caught by a sink,
 * and a scripted one, which plays back numbers and records what it was asked. Each test puts its
 * answerer in g_questionsSlot through a local override object.
 */
#include "app/questions.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/scripted_questions.h"

namespace {

// Lets the plain function Collect reach the vector of the running test. It must be set before the
// first question and is reset before that vector goes away.
std::vector<std::string>* g_lines = nullptr;
void Collect(const ZString& line) { g_lines->push_back(line.ToUtf8()); }

TEST(ConsoleQuestions, LogEachQuestionAndTakeTheDefaultAnswer) {
  std::vector<std::string> lines;
  g_lines = &lines;
  ZConsoleQuestions console(Collect);
  // Declared after console, so it is destroyed first, while console still exists.
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &console);

  ShowErrorMessage("Disk full.");
  ShowInformation("Done.", "Finished");
  // This question and the next have opposite defaults, which shows that the answer follows the
  // default.
  EXPECT_TRUE(AskQuestion("Proceed?", false, ZString(), true));
  EXPECT_FALSE(AskQuestion("Delete?"));
  EXPECT_EQ(Questions().AskChoice("File in use.", true, "Try again", "Ignore", "Cancel", 3), 3);
  ZString path("/keep");
  EXPECT_FALSE(Questions().ChooseFolder("Choose the folder", ZString("Folder"), path));
  EXPECT_EQ(path.ToUtf8(), "/keep");
  // The console takes the default where a box could be closed without an answer.
  EXPECT_EQ(AskBeforeDropping("Go on loading?"), ZQuestions::Answer::kNo);
  // Only the marks put in come out: a file named with the mark codes is named as it is.
  ShowErrorMessage(ZString("Cannot open ").Append(MarkLabelData(ZString::FromUtf16(u"/a\x02" u"b\x03" u"c"))));

  // The literals holding mark codes are split because a hex escape swallows all hex digits after
  // it: b and c would become part of the code.
  EXPECT_EQ(lines, (std::vector<std::string>{"Error: Disk full.", "Finished: Done.", "Question: Proceed? -> Yes",
                                             "Question: Delete? -> No", "File in use. -> Cancel",
                                             "Choose the folder -> cancelled", "Question: Go on loading? -> No",
                                             "Error: Cannot open /a\x02" "b\x03" "c"}));
  g_lines = nullptr;
}

TEST(ScriptedQuestions, AnswersInOrderAndRecordsWhatWasAsked) {
  ZScriptedQuestions script;
  // One list serves both kinds of question: 1 and 0 are Yes and No, 2 is a button number.
  script.answers = {1, 0, 2};
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &script);
  EXPECT_TRUE(AskQuestion("A?"));
  // The scripted 0 wins over the default of true.
  EXPECT_FALSE(AskQuestion("B?", false, ZString(), true));
  EXPECT_EQ(Questions().AskChoice("C", false, "x", "y", "z", 3), 2);
  EXPECT_EQ(Questions().AskChoice("D", false, "x", "y", "z", 3), 3);  // script exhausted: default
  EXPECT_EQ(script.asked, (std::vector<std::string>{"A?", "B?", "C", "D"}));
}

}  // namespace

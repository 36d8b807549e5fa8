// The window answerer: the questions of the headless layers and the window
// system's reports become boxes, also when a worker thread asks.
#include "gui/dialogs/window_questions.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/lock.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/progress_bar.h"
#include "gui/dialogs/progress_window.h"
#include "tests/support/gui_test_bed.h"
#include "presets/preset_file_merge.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

// Shows a main window and registers one answerer for both slots, so the free functions the tests
// call end up in its boxes.
struct Answerer : ::testing::Test {
  // As in the program once the library started: workers post under the global lock.
  struct LibraryActive {
    // Remembers the earlier state for the destructor. As the first member, active is destroyed
    // last, so the library counts as active while the other members go.
    bool was = IsLibraryActive();
    LibraryActive() { SetLibraryActive(true); }
    ~LibraryActive() { SetLibraryActive(was); }
  } active;
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  std::unique_ptr<ZWindowQuestions> answerer;
  std::unique_ptr<ZSlot<ZQuestions>::Override> asks;
  std::unique_ptr<ZSlot<ZGuiReporter>::Override> reports;
  // The caption of each box shown, with the thread that built it.
  std::vector<std::string> shown;
  // Runs parallel to shown: entry i belongs to the box in shown[i].
  std::vector<uint64_t> shownOn;
  Answerer() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
    answerer = std::make_unique<ZWindowQuestions>(main);
    asks = std::make_unique<ZSlot<ZQuestions>::Override>(g_questionsSlot, answerer.get());
    reports = std::make_unique<ZSlot<ZGuiReporter>::Override>(g_guiReporterSlot, answerer.get());
  }
  // The overrides hold a pointer to the answerer, so they go first. The answerer goes next, while
  // the main window it has as parent still exists in the bed.
  ~Answerer() override {
    reports.reset();
    asks.reset();
    answerer.reset();
  }
  // The script, and a look at each new box when it first idles.
  void Script(std::vector<ZScriptStep> steps) {
    bed.Script(std::move(steps));
    // The handler is taken after bed.Script, so the wrapper runs the steps just given.
    auto scripted = bed.backend->onIdle;
    // last lives in the closure, which is why it is mutable; it starts empty with every Script
    // call.
    bed.backend->onIdle = [this, scripted, last = ZBackendWindow(0)]() mutable {
      const ZBackendWindow active = bed.backend->ActiveWindow();
      auto* box = dynamic_cast<ZMessageWindow*>(bed.ws->ControlOf(active));
      // The handler runs many times while a box is open; comparing with last records it once.
      if (box && active != last) {
        last = active;
        const ZContent* message = box->info->GetContentRef()->Get();
        shown.push_back(box->Caption().ToUtf8() + ": " +
                        (message->Has(ZContent::kRichText) ? std::string("(rich text)") : message->Text().ToUtf8()));
        shownOn.push_back(ZCurrentThreadId());
      }
      // Called after the recording, because the step may close the box.
      scripted();
    };
  }
};

TEST_F(Answerer, TheAppsNamesShowTheirBoxesAndTheAnswerComesBack) {
  // One step for each box, in the order in which the calls below open them.
  Script({ZScriptStep::Press("Close"), ZScriptStep::Press("Ok"), ZScriptStep::Press("Close")});
  ShowErrorMessage(ZString("Disk full."));
  ShowInformationOk(ZString("Saved."), ZString("Export"));
  ShowInformation(ZString("Done."));
  EXPECT_EQ(shown, (std::vector<std::string>{"Error: Disk full.", "Export: Saved.", "Information: Done."}));

  // The default answer is the default button; a box closed without a button takes it.
  struct Case {
    bool defaultAnswer;
    ZScriptStep step;
    bool expected;
  };
  // Enter (13) takes the default button, and a pressed button overrides the default. The last case
  // shows that the close box gives "No" even when the default is "Yes".
  const Case cases[] = {{false, ZScriptStep::Key(13), false},   {true, ZScriptStep::Key(13), true},
                        {false, ZScriptStep::Press("Yes"), true}, {true, ZScriptStep::Press("No"), false},
                        {true, ZScriptStep::CloseBox(), false}};
  for (const Case& c : cases) {
    Script({c.step});
    EXPECT_EQ(AskQuestion(ZString("Go on?"), false, ZString(), c.defaultAnswer), c.expected);
  }

  // Where "No" throws away what the user had, Escape and the close box are no answer.
  struct Dropping {
    ZScriptStep step;
    ZQuestions::Answer expected;
  };
  // Enter gives kNo here, so "No" is the default button, yet Escape and the close box stay
  // distinct from it.
  const Dropping droppings[] = {{ZScriptStep::Press("Yes"), ZQuestions::Answer::kYes},
                                {ZScriptStep::Press("No"), ZQuestions::Answer::kNo},
                                {ZScriptStep::Key(13), ZQuestions::Answer::kNo},
                                {ZScriptStep::Key(27), ZQuestions::Answer::kUnanswered},
                                {ZScriptStep::CloseBox(), ZQuestions::Answer::kUnanswered}};
  for (const Dropping& d : droppings) {
    Script({d.step});
    EXPECT_EQ(AskBeforeDropping(ZString("Continue?")), d.expected);
  }

  // Three named buttons answer 1 to 3; Escape and the close box give the default.
  struct Choice {
    ZScriptStep step;
    int32_t expected;
  };
  // The default is 2, so Enter, Escape and the close box must all agree with pressing "Skip".
  const Choice choices[] = {{ZScriptStep::Press("Retry"), 1}, {ZScriptStep::Press("Skip"), 2},
                            {ZScriptStep::Press("Stop"), 3},  {ZScriptStep::Key(13), 2},
                            {ZScriptStep::Key(27), 2},        {ZScriptStep::CloseBox(), 2}};
  for (const Choice& c : choices) {
    Script({c.step});
    EXPECT_EQ(AskChoiceWithIcon(ZString("The file is locked."), ZString("Retry"), ZString("Skip"), ZString("Stop"), 2),
              c.expected);
  }
  // A left-out button: the others keep their answers.
  Script({ZScriptStep::Press("Skip")});
  // With the middle caption empty, "Skip" is the second button shown but still answers 3, its
  // place in the argument list. The default of 1 differs from that, so the result must come from
  // the press.
  EXPECT_EQ(Questions().AskChoice(ZString("x"), false, ZString("Retry"), ZString(), ZString("Skip"), 1), 3);
  EXPECT_FALSE(bed.scriptFailed);
}

TEST_F(Answerer, ThePresetMergesDamagedFileQuestionIsABoxAndYesRewrites) {
  const kvtest::TempDir& dir = bed.folders.dir;
  const std::string target = dir / "Synth.presets";
  // The preset element is never closed, so the file cannot be read as well-formed XML and the
  // merge has to ask.
  const char corrupt[] = "<u><preset name=\"Mine\"></u>";
  const char package[] = "<p><preset name=\"Fresh\" v=\"2\"/></p>";
  struct Case {
    ZScriptStep step;
    const char* report;
    bool rewritten;
  };
  const Case cases[] = {{ZScriptStep::Press("Yes"), "Couldn't load existing presets. Rewriting.", true},
                        {ZScriptStep::Press("Ignore"), "Couldn't load existing presets. Ignoring.", false},
                        {ZScriptStep::Key(27), "Couldn't load existing presets. Ignoring.", false}};
  for (const Case& c : cases) {
    // Written anew each round, since the "Yes" case replaces the file.
    dir.Write("Synth.presets", corrupt);
    // The check below expects one box per round.
    shown.clear();
    Script({c.step});
    kvtest::MemoryOf source(package);
    ZDateTime time;
    time.year = 2024;
    time.month = 5;
    time.day = 1;
    ZString report;
    try {
      MergePresetFile(nullptr, kvtest::U(target), source, time, report);
    } catch (const ZException& e) {
      // Reported as a failure instead of leaving the test, so the checks after it still run.
      ADD_FAILURE() << e.message.ToUtf8();
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Question: (rich text)");
    EXPECT_NE(report.ToUtf8().find(c.report), std::string::npos) << report.ToUtf8();
    EXPECT_EQ(dir.Read("Synth.presets") == package, c.rewritten);
  }
}

TEST_F(Answerer, AWorkersQuestionIsAnsweredOnTheGuiThread) {
  // The worker's default is false, so an answer of true can only come from the box.
  Script({ZScriptStep::Press("Yes")});
  std::atomic<bool> done{false};
  bool answer = false;
  std::thread worker([&] {
    answer = Questions().AskQuestion(ZString("Install now?"), true, ZString(), false, false);
    done = true;
  });
  // The box opens only when this thread drains the queue. Joining the worker first would leave
  // both threads waiting for each other.
  while (!done) {
    bed.DrainPending();
    std::this_thread::yield();
  }
  worker.join();
  // answer is a plain bool; reading it after the join is what orders it after the worker's write.
  EXPECT_TRUE(answer);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shownOn[0], bed.ws->GuiThreadId());

  // A worker's progress goes over without waiting; the window follows on the GUI thread.
  std::thread reporter([&] { Questions().Progress(ZString("Copying"), 1, 4); });
  // The join returns before the queue is drained, which shows that the report did not wait for the
  // GUI thread.
  reporter.join();
  // The report is still only queued, so there is no window yet.
  EXPECT_EQ(answerer->ProgressWindow(), nullptr);
  bed.DrainPending();
  ASSERT_NE(answerer->ProgressWindow(), nullptr);
  EXPECT_DOUBLE_EQ(answerer->ProgressWindow()->Bar(0)->Position(), 1);
  EXPECT_DOUBLE_EQ(answerer->ProgressWindow()->Bar(0)->Maximum(), 4);
  // Called on the GUI thread, this runs at once without draining, and the maximum of 0 closes the
  // window.
  Questions().Progress(ZString(), 0, 0);
  EXPECT_EQ(answerer->ProgressWindow(), nullptr);
}

TEST_F(Answerer, AnAnswererThatGoesAnswersWaitingWorkersWithTheirDefaults) {
  std::atomic<bool> done{false};
  int32_t answer = 0;
  std::thread worker([&] {
    // The default of 2 differs from the initial 0, so the final check proves that the fallback
    // ran.
    answer = Questions().AskChoice(ZString("x"), false, ZString("A"), ZString("B"), ZString(), 2);
    done = true;
  });
  // Wait for the question to be posted, then withdraw the answerer unanswered.
  while (g_mainEventQueue.Count() == 0) std::this_thread::yield();
  // The request is queued before its event is posted, so a non-empty queue means the answerer
  // already holds the question. No drain follows until the answerer is gone, so no box can answer
  // it.
  reports.reset();
  asks.reset();
  // The destructor runs the fallback on this thread and then releases the worker; without that the
  // join would never return.
  answerer.reset();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, 2);
  // Drains what is left of the queue once the answerer no longer exists.
  bed.DrainPending();
}

TEST_F(Answerer, TheWindowSystemsReportsAreBoxesAndDebugReportsAreNot) {
  // The warning is closed, Enter takes the default "Yes" for the first question, and "No" is
  // pressed for the second.
  Script({ZScriptStep::Press("Close"), ZScriptStep::Key(13), ZScriptStep::Press("No")});
  ReportGuiWarning(ZString("Out of resources."));
  EXPECT_TRUE(AskGuiQuestion(ZString("Restart the display?")));
  EXPECT_FALSE(AskGuiQuestion(ZString("Restart the display?")));
  // No step is scripted for this call, and shown must not gain an entry from it.
  answerer->DebugReport(ZString("SYSTEM EXCEPTION! x"));
  EXPECT_EQ(shown, (std::vector<std::string>{"Error: Out of resources.", "Question: Restart the display?",
                                             "Question: Restart the display?"}));
  EXPECT_FALSE(bed.scriptFailed);
}

}  // namespace

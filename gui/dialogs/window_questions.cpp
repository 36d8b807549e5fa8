/*
 * Turns questions, notices and progress reports into boxes, whichever thread they come from. Each
 * entry point packs its work into a closure and gives it to OnGuiThread, which runs it at once on
 * the GUI thread or queues it in pending_ and posts an event that brings OnPosted round to run it.
 * Answers travel back through variables the closures capture by reference, which holds only
 * because the asking thread waits. The destructor settles whatever is still queued with the
 * fallbacks.
 */
#include "gui/dialogs/window_questions.h"

#include <chrono>
#include <future>

#include "core/lock.h"
#include "gui/content/content.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/message_boxes_p.h"
#include "gui/dialogs/progress_window.h"
#include "gui/window/windows.h"

// Shared by the asking thread and the GUI thread. done is fulfilled only when waited is set, and
// always after the answer was written.
struct ZWindowQuestions::Request {
  std::function<void()> ask, fallback;
  std::promise<void> done;
  bool waited = false;
};

namespace {

ZNativeWindowSystemCore* WindowSystem() {
  ZWindows* windows = ZWindows::Get();
  return windows ? windows->WindowSystem() : nullptr;
}

ZContentRef Message(const ZString& text, bool richText) {
  ZContentRef content;
  ZContentRef::FromText(content, text, 24);
  if (richText) SetRichText(content.MakeWritable(), text);
  return content;
}

ZContentRef Caption(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, 24);
  return content;
}

}  // namespace

// A placeholder parent is not watched for its destruction.
ZWindowQuestions::ZWindowQuestions(ZControl* parent) : parent_(parent) {
  postEvent_.Connect(this, &ZWindowQuestions::OnPosted);
  if (parent_ && !parent_->IsPlaceholder()) parent_->destroyEvent.Connect(this, &ZWindowQuestions::OnParentDestroyed);
}

ZWindowQuestions::~ZWindowQuestions() {
  std::vector<std::shared_ptr<Request>> left;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Taking the whole list under the lock lets the fallbacks run without holding it.
    left.swap(pending_);
  }
  // A thread still waiting takes its default answer.
  for (auto& r : left) {
    // The fallback must come before set_value: once released, the asking thread returns and the
    // variables the closure refers to are gone.
    if (r->fallback) r->fallback();
    if (r->waited) r->done.set_value();
  }
  EndProgress();
}

void ZWindowQuestions::OnParentDestroyed(ZEventArgs24*) {
  // Later boxes are then shown without a parent instead of through a dangling pointer.
  parent_ = nullptr;
  // The window would only close its owned progress window; it goes now.
  EndProgress();
}

void ZWindowQuestions::OnGuiThread(std::function<void()> ask, std::function<void()> fallback, bool wait) {
  ZNativeWindowSystemCore* ws = WindowSystem();
  if (!ws) {
    if (fallback) fallback();
    return;
  }
  // On the GUI thread waiting for the queue would block the very thread that serves it, so ask
  // runs directly, and what it throws reaches the caller.
  if (ws->GuiThreadId() == ZCurrentThreadId()) {
    ask();
    return;
  }
  auto request = std::make_shared<Request>();
  request->ask = std::move(ask);
  request->fallback = std::move(fallback);
  request->waited = wait;
  std::future<void> answered = request->done.get_future();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Queued before the event is posted, so that OnPosted finds the request when the event
    // arrives.
    pending_.push_back(request);
  }
  ZEventArgs24 args{nullptr, this, 0};
  postEvent_.Post(&g_mainEventQueue, args);
  ws->Backend().Wake();
  if (wait) answered.wait();
}

void ZWindowQuestions::OnPosted(ZEventArgs24*) {
  std::shared_ptr<Request> request;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_.empty()) return;
    // Each event serves one request, oldest first. The lock is released before ask runs, since a
    // box may stay open for long and other threads must still be able to queue.
    request = pending_.front();
    pending_.erase(pending_.begin());
  }
  // Releases the asking thread on every way out, even when the fallback throws as well.
  struct Answered {
    Request& r;
    ~Answered() {
      if (r.waited) r.done.set_value();
    }
  } answered{*request};
  try {
    request->ask();
  } catch (...) {
    // The asking thread gets its default rather than waiting for ever.
    if (request->fallback) request->fallback();
  }
}

void ZWindowQuestions::Show(Notice kind, const ZString& content, const ZString& title) {
  OnGuiThread(
      [&] {
        ZContentRef message = Message(content, false);
        if (kind == Notice::kError)
          ShowErrorMessage(parent_, message, title);
        else if (kind == Notice::kInformationOk)
          ShowInformationOk(parent_, message, title);
        else
          ShowInformation(parent_, message, title);
      },
      nullptr, true);
}

bool ZWindowQuestions::AskQuestion(const ZString& content, bool, const ZString& title, bool defaultAnswer,
                                   bool richText) {
  bool answer = defaultAnswer;
  // The default answer is the default button (green, focused); the colours follow it.
  OnGuiThread([&] { answer = ::AskQuestion(parent_, Message(content, richText), defaultAnswer, title, false); },
              [&] { answer = defaultAnswer; }, true);
  return answer;
}

ZQuestions::Answer ZWindowQuestions::AskBeforeDropping(const ZString& content, bool defaultAnswer) {
  Answer answer = Answer::kUnanswered;
  OnGuiThread(
      [&] {
        // Separates a pressed "No" from a box closed without a button, since both come back as
        // false.
        bool closed = false;
        const bool yes = ::AskQuestion(parent_, Message(content, false), defaultAnswer, ZString(), false, &closed);
        answer = closed ? Answer::kUnanswered : yes ? Answer::kYes : Answer::kNo;
      },
      [&] { answer = Answer::kUnanswered; }, true);
  return answer;
}

int32_t ZWindowQuestions::AskChoice(const ZString& content, bool richText, const ZString& button1,
                                    const ZString& button2, const ZString& button3, int32_t defaultAnswer) {
  int32_t answer = defaultAnswer;
  OnGuiThread(
      [&] {
        // The buttons shown, each with the answer it gives.
        const ZString* captions[3] = {&button1, &button2, &button3};
        ZContentRef contents[3];
        int32_t answers[3] = {0, 0, 0};
        int32_t count = 0, defaultIndex = -1;
        // Empty captions are skipped, so box positions and answers can differ. With "Retry", ""
        // and "Skip", contents holds two captions and answers is {1, 3}: pressing the second
        // button gives 3. A default that names an empty caption leaves defaultIndex at -1.
        for (int32_t i = 0; i < 3; ++i) {
          if (captions[i]->IsEmpty()) continue;
          if (defaultAnswer == i + 1) defaultIndex = count;
          contents[count] = Caption(*captions[i]);
          answers[count++] = i + 1;
        }
        const int32_t chosen = kv::gui_internal::AskButtons(parent_, Message(content, richText), ZString(), contents,
                                                            count, defaultIndex);
        // A negative index means that no button was chosen.
        answer = chosen >= 0 ? answers[chosen] : defaultAnswer;
      },
      [&] { answer = defaultAnswer; }, true);
  return answer;
}

void ZWindowQuestions::Progress(const ZString& text, int64_t position, int64_t maximum) {
  // A copy: the report may run after the caller went on.
  OnGuiThread(
      [this, text, position, maximum] {
        // A maximum of 0 or less ends the report. Otherwise the first report creates the window
        // and later ones update it.
        if (maximum <= 0) {
          EndProgress();
          return;
        }
        if (!progress_) {
          progress_ = new ZProgressWindow(parent_, Caption(text), 0, double(maximum), double(position), false,
                                          false, ZString());
          progress_->Show();
        }
        progress_->Update(Caption(text), 0, double(maximum), double(position), 0, false);
      },
      nullptr, false);
}

void ZWindowQuestions::EndProgress() {
  if (!progress_) return;
  ZProgressWindow* window = progress_;
  // Cleared before Destroy, so a call that comes back here during the destruction finds nothing to
  // do.
  progress_ = nullptr;
  ZControl::Destroy(window);
}

void ZWindowQuestions::ShowWarning(const ZString& text) {
  Show(Notice::kError, text, ZString());
}

bool ZWindowQuestions::AskYesNo(const ZString& question) {
  return AskQuestion(question, true, ZString(), true, false);
}

void ZWindowQuestions::DebugReport(const ZString&) {}

#include "manager/helpers/run_context.h"

#include "core/datetime.h"
#include "core/exception.h"
#include "core/lock.h"

void ZRunLog::Write(const ZString& text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_.IsOpen()) return;
  try {
    std::string line = ZDateTime::NowLocal().ToText().ToUtf8();
    line += ' ';
    line += WithoutLabelMarks(text).ToUtf8();
    line += "\r\n";
    file_.Write(line.data(), static_cast<int64_t>(line.size()));
    file_.Flush();
  } catch (const ZException& e) {
    try {
      file_.Flush();
      const std::string line = "Exception in WriteToLog! " + e.message.ToUtf8() + "\r\n";
      file_.Write(line.data(), static_cast<int64_t>(line.size()));
      file_.Flush();
    } catch (...) {
      // The log is the last place a failure could be reported.
    }
  } catch (...) {
  }
}

void ZRunLog::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  try {
    file_.Close();
  } catch (...) {
  }
}

namespace {

// Whether causes, one a line, already hold cause as one of them: the same cause, not
// a text that merely contains it.
bool HasCause(const ZString& causes, const ZString& cause) {
  for (int32_t at = 0; (at = causes.Find(cause, at)) >= 0; ++at) {
    const int32_t end = at + cause.Length();
    if ((at == 0 || causes[at - 1] == u'\n') && (end == causes.Length() || causes[end] == u'\n')) return true;
  }
  return false;
}

// An error that ended the run outranks a failure, and a failure an offline run.
int32_t Rank(int32_t code) {
  return code == kExitRunError ? 3 : code == kExitFailure ? 2 : code == kExitNormal ? 0 : 1;
}

}  // namespace

void NoteRunFailure(ZRunContext& run, const ZString& cause, int32_t code) {
  ZLockGuard hold(run.status.lock);
  if (!cause.IsEmpty() && !HasCause(run.failureCause, cause)) {
    if (!run.failureCause.IsEmpty()) run.failureCause.Append("\n");
    run.failureCause.Append(cause);
  }
  if (Rank(code) > Rank(run.exitCode)) run.exitCode = code;
}

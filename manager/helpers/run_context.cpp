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

void NoteRunFailure(ZRunContext& run, const ZString& cause, int32_t code) {
  ZLockGuard hold(run.status.lock);
  if (!cause.IsEmpty() && run.failureCause.Find(cause) < 0) {
    if (!run.failureCause.IsEmpty()) run.failureCause.Append("\n");
    run.failureCause.Append(cause);
  }
  if (run.exitCode == kExitNormal || code == kExitFailure) run.exitCode = code;
}

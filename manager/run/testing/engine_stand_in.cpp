/*
 * Plays a scripted installation on a worker thread. Start writes the request to the record file
 * and launches Work, which waits, steps or stalls as the script says and then reports its end;
 * WaitForEnd joins the thread. The status lock covers the byte count, the progress and the stop
 * flag, while lock_ covers ended_ and finished_ once the worker runs.
 */
#include "manager/run/testing/engine_stand_in.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "core/clock.h"

ZEngineStandIn::~ZEngineStandIn() {
  abandon_ = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = nullptr;
  }
  // Destroying a joinable std::thread terminates the process. The join returns because abandon_,
  // set above, ends the worker's loops.
  if (worker_.joinable()) worker_.join();
}

bool ZEngineStandIn::StopRequested() {
  LockStatus();
  const bool stop = run_.engineStopRequested;
  UnlockStatus();
  return stop;
}

void ZEngineStandIn::Start(const ZEngineRequest& request, std::function<void()> finished) {
  ++requests_;
  if (!script_.recordFile.empty()) {
    std::ofstream out(script_.recordFile, std::ios::trunc);
    out << (request.uninstall ? "uninstall" : "install") << (request.allPlugins ? " all" : " listed") << "\n";
    for (const ZString& p : request.plugins) out << p.ToUtf8() << "\n";
  }
  // Set before the thread exists, so this write needs no lock.
  finished_ = std::move(finished);
  worker_ = std::thread([this] { Work(); });
}

void ZEngineStandIn::Work() {
  // Sleeps in real time rather than through ZSleepMs, so that these waits do not move a fake
  // clock.
  auto realSleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  if (!script_.holdFile.empty())
    while (!abandon_ && ::access(script_.holdFile.c_str(), F_OK) != 0 && !StopRequested()) realSleep();
  if (script_.stall) {
    while (!abandon_ && (script_.ignoreStop || !StopRequested())) realSleep();
  } else {
    for (int32_t s = 1; s <= script_.steps && !abandon_ && !StopRequested(); ++s) {
      ZSleepMs(100);
      LockStatus();
      bytes_ += 1000;
      // Three steps report 1/3, 2/3 and 1 with 3000 bytes at the end; zero steps skip the loop and
      // this division.
      progress_ = static_cast<double>(s) / script_.steps;
      UnlockStatus();
    }
    if (!StopRequested() && script_.exitCode != kExitNormal) NoteRunFailure(run_, ZString(), script_.exitCode);
  }
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  // Runs with lock_ held, so the callback must not call WaitForEnd on this engine.
  if (finished_) finished_();
  changed_.notify_all();
}

bool ZEngineStandIn::WaitForEnd(int64_t timeoutMs) {
  if (!worker_.joinable()) return true;
  if (timeoutMs < 0) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return ended_; });
  } else {
    // A bounded wait goes by the run's clock, like the run's other waits.
    const int64_t deadline = ZNowMs() + timeoutMs;
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Tested before the deadline, so a timeout of 0 still reports a run that has ended.
        if (ended_) break;
        if (ZNowMs() >= deadline) {
          // Given up: the worker may outlive its window, so it must not call back.
          finished_ = nullptr;
          return false;
        }
      }
      ZSleepMs(10);
    }
  }
  worker_.join();
  return true;
}

std::unique_ptr<ZEngineStandIn> EngineStandInFromEnvironment(ZRunContext& run) {
  const char* record = std::getenv("KIVERNO_TEST_ENGINE");
  if (record == nullptr) return nullptr;
  ZEngineStandIn::Script script;
  script.recordFile = record;
  if (const char* v = std::getenv("KIVERNO_TEST_ENGINE_EXIT")) script.exitCode = std::atoi(v);
  if (const char* v = std::getenv("KIVERNO_TEST_ENGINE_STALL")) script.stall = std::string(v) == "1";
  if (const char* v = std::getenv("KIVERNO_TEST_ENGINE_HOLD")) script.holdFile = v;
  return std::make_unique<ZEngineStandIn>(script, run);
}

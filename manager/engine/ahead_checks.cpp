/*
 * Runs queued checks on a limited number of threads and hands each result to the caller that takes
 * it. Queue puts one shared job into both jobs_, where it is found by package, and waiting_, which
 * keeps the start order. Work pops it from waiting_ and runs it with lock_ released; Take removes
 * it from jobs_ and waits for done.
 */
#include "manager/engine/ahead_checks.h"

#include <system_error>
#include <utility>

ZAheadChecks::~ZAheadChecks() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
    waiting_.clear();
  }
  // The joins come after lock_ is released, because the threads need it to see closing_. A running
  // check is finished first.
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool ZAheadChecks::Has(const ZInstallItem* package) const {
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.count(package) != 0;
}

bool ZAheadChecks::Queue(const ZInstallItem* package, const std::string& path, ZAheadCheck check, Run run) {
  std::lock_guard<std::mutex> hold(lock_);
  if (threads_.size() < threadsMost_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Refused (a process limit): the threads there are take it, or its own turn does.
    }
  }
  if (threads_.empty()) return false;
  auto job = std::make_shared<Job>();
  job->path = path;
  job->check = std::move(check);
  job->run = run;
  jobs_[package] = job;
  waiting_.push_back(std::move(job));
  queued_.notify_one();
  return true;
}

std::optional<ZAheadCheck> ZAheadChecks::Take(const ZInstallItem* package, const std::string& path) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto found = jobs_.find(package);
  if (found == jobs_.end()) return std::nullopt;
  std::shared_ptr<Job> job = std::move(found->second);
  jobs_.erase(found);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (*it != job) continue;
    // Not started yet: its own turn makes it now, on the worker.
    waiting_.erase(it);
    return std::nullopt;
  }
  // With another path the running job is abandoned, not stopped; Work's own shared_ptr keeps it
  // alive.
  if (job->path != path) return std::nullopt;
  finished_.wait(hold, [&] { return job->done; });
  return std::move(job->check);
}

void ZAheadChecks::KeepOnly(const std::set<const ZInstallItem*>& packages) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (packages.count(it->first) != 0) {
      ++it;
      continue;
    }
    // A job no longer in waiting_ has started, so dropping it from jobs_ only discards its result.
    for (auto w = waiting_.begin(); w != waiting_.end(); ++w) {
      if (*w != it->second) continue;
      waiting_.erase(w);
      break;
    }
    it = jobs_.erase(it);
  }
}

void ZAheadChecks::Clear() {
  KeepOnly({});
}

void ZAheadChecks::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    queued_.wait(hold, [&] { return closing_ || !waiting_.empty(); });
    if (closing_) return;
    std::shared_ptr<Job> job = std::move(waiting_.front());
    waiting_.pop_front();
    hold.unlock();
    job->run(job->path, job->check);
    hold.lock();
    job->done = true;
    finished_.notify_all();
  }
}

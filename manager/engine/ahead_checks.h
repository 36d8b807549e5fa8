// The checks of the downloaded packages after the one whose turn it is, made on threads
// that go on while the worker takes the earlier packages' turns: by the file's path, what
// each found, until that package's turn takes it.
//
//   checks.Queue(&package, path, check, run);          // run(path, check) on one of the threads
//   if (auto found = checks.Take(&package, path)) ...  // waits for it; nullopt when none was queued
//
// Pitfalls:
//  - Whether a result may stand (the file unchanged since, its list the one the turn
//    fetched) is the caller's judgement: a check only says what it found.
//  - A check dropped while it runs ends on its thread; its lease goes with it.
//  - A check is the package's (its item's address, the key) only for the path it was queued
//    with: an address the list reused for another package finds none.
//  - The threads start with the first check and end with the object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "io/file_lease.h"

class ZInstallItem;

struct ZAheadCheck {
  ZString trustedList;  // the package's list as the run's cache holds it
  ZStringArray digests;
  int64_t size = 0;
  int64_t matched = 0;
  double seconds = 0;
  int64_t readNs = 0, md5Ns = 0;
  // What a change of the file changes, before and after the check; empty when either
  // look failed or they differ.
  std::string identity;
  // Held through the check where the file system gives one.
  std::shared_ptr<ZReadLease> lease;
};

class ZAheadChecks {
 public:
  using Run = void (*)(const std::string& path, ZAheadCheck& check);

  explicit ZAheadChecks(size_t threads) : threadsMost_(threads) {}
  ~ZAheadChecks();
  ZAheadChecks(const ZAheadChecks&) = delete;
  ZAheadChecks& operator=(const ZAheadChecks&) = delete;

  bool Has(const ZInstallItem* package) const;
  // False when no thread could be started: the package is then checked in its own turn.
  bool Queue(const ZInstallItem* package, const std::string& path, ZAheadCheck check, Run run);
  std::optional<ZAheadCheck> Take(const ZInstallItem* package, const std::string& path);
  // Drops the checks of every other package (those not started are not made).
  void KeepOnly(const std::set<const ZInstallItem*>& packages);
  void Clear();

 private:
  struct Job {
    std::string path;
    ZAheadCheck check;
    Run run = nullptr;
    bool done = false;
  };
  void Work();

  const size_t threadsMost_;
  mutable std::mutex lock_;
  std::condition_variable queued_, finished_;
  std::map<const ZInstallItem*, std::shared_ptr<Job>> jobs_;
  std::deque<std::shared_ptr<Job>> waiting_;
  std::vector<std::thread> threads_;
  bool closing_ = false;
};

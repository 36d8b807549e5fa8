// ZWorkerHolder: a named record that owns a lock and a background worker, such as
// the transfer context of a file download. Destroying it stops the worker and
// deletes it, then lets the lock and the name go.
#pragma once

#include "core/lock.h"
#include "core/string.h"

class ZStoppableWorker {
 public:
  virtual ~ZStoppableWorker() = default;
  // Asks the worker to end and waits until it has.
  virtual void Stop() = 0;
};

class ZWorkerHolder {
 public:
  ZWorkerHolder() = default;
  ZWorkerHolder(const ZWorkerHolder&) = delete;
  ZWorkerHolder& operator=(const ZWorkerHolder&) = delete;
  // The worker goes before the lock, which it may still take while it stops.
  ~ZWorkerHolder() {
    if (worker != nullptr) {
      worker->Stop();
      delete worker;
      worker = nullptr;
    }
  }

  ZString name;
  ZLock lock;
  ZStoppableWorker* worker = nullptr;
};

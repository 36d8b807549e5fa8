// What the tree that a reader builds may take: its items and attribute nodes are
// counted as they are made, on the reader's thread, and past the limit the read
// fails with kTreeTooLarge. Their texts come on top, at most about twice the bytes
// read (UTF-16), so a read's peak is about the limit plus three times its input.
//
//   kv::data_internal::TreeMemoryBudget budget;   // for the length of one read
//
// A read inside another has a budget of its own; the outer one is back after it.
#pragma once

#include <atomic>
#include <cstdint>

namespace kv::data_internal {

extern const char kTreeTooLarge[];

// The limit of the budgets made from now on; tests make it small.
std::atomic<int64_t>& TreeMemoryLimit();

class TreeMemoryBudget {
 public:
  TreeMemoryBudget() : limit_(TreeMemoryLimit().load(std::memory_order_relaxed)), outer_(current_) {
    current_ = this;
  }
  ~TreeMemoryBudget() { current_ = outer_; }
  TreeMemoryBudget(const TreeMemoryBudget&) = delete;
  TreeMemoryBudget& operator=(const TreeMemoryBudget&) = delete;

  // Nothing when no read runs on this thread.
  static void Charge(int64_t bytes) {
    if (TreeMemoryBudget* budget = current_) budget->Take(bytes);
  }

 private:
  void Take(int64_t bytes);

  static inline thread_local TreeMemoryBudget* current_ = nullptr;
  int64_t limit_;
  int64_t used_ = 0;
  TreeMemoryBudget* outer_;
};

// Sets the limit for a test and puts the old one back.
class ScopedTreeMemoryLimit {
 public:
  explicit ScopedTreeMemoryLimit(int64_t limit) : old_(TreeMemoryLimit().exchange(limit)) {}
  ~ScopedTreeMemoryLimit() { TreeMemoryLimit().store(old_); }

 private:
  int64_t old_;
};

}  // namespace kv::data_internal

// Shared between the request and the download halves of ZHttpClient.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/string.h"

struct DownloadProgress;

namespace kv::io_internal {

// Each byte one character of the same value, up to the first zero byte.
ZString Latin1(std::string_view bytes);
[[noreturn]] void Throw(const ZString& message);
[[noreturn]] void Throw(const std::string& message);
// The record's fraction, read under its lock.
double ProgressFraction(DownloadProgress* progress);

// The verified download's writers: the transfer's thread only receives and queues runs
// of whole blocks; a few threads check the blocks' MD5s, a run each at a time, and write
// the good ones in the order they came. A bounded queue keeps the transfer a few runs
// ahead at most.
struct BlockWriter {
  static constexpr size_t kBlocksPerRun = 4;
  static constexpr size_t kSlots = 2;
  static constexpr unsigned kMostThreads = 3;
  struct Run {
    std::vector<uint8_t> bytes;  // whole blocks
    uint64_t offset = 0;         // in the file
    uint64_t turn = 0;           // its place in the order of writing
  };
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Run> queue;                    // oldest first
  std::vector<std::vector<uint8_t>> spare;  // emptied runs, their memory kept
  uint64_t queuedEnd = 0;                   // the file offset after the last queued run
  uint64_t queuedTurns = 0;
  uint64_t writingTurn = 0;  // the run whose turn it is to be written
  bool closing = false;
  // A block failed its check or its write: nothing more is written, the transfer ends.
  std::atomic<bool> stopped{false};
  std::vector<uint8_t> failedRun;  // from the block that failed its check on
  std::vector<std::thread> threads;
  // Ends the threads once the queue is empty (at once, with nothing more written, when
  // stopped); the queue starts afresh after it.
  void Close();
};

}  // namespace kv::io_internal

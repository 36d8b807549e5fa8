// A crash at a chosen moment: a child process repeats a piece of work until it
// is killed, so that a test can check what the work leaves behind on disk.
//
//   std::mt19937 random(1);
//   for (int round = 0; round < 20; ++round) {
//     ASSERT_TRUE(kvtest::KillDuringRepeatedWork([&](int i) { Save(path, versions[i % 3]); },
//                                                random() % 3000));
//     ... the file holds one whole version ...
//   }
//
// The child runs work(0), work(1), ... for ever; the kill (SIGKILL) comes the
// given number of microseconds after work(0) has returned, so it can fall
// anywhere in the later calls. A work that throws ends the child with exit code
// 3. The child is a fork of the test process: it sees the test's objects, and
// what it changes in memory is lost with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace kvtest {

// True when the child was killed as planned; false when it could not be started
// or ended on its own (the work failed, or threw).
bool KillDuringRepeatedWork(const std::function<void(int)>& work, uint32_t delayMicroseconds);

}  // namespace kvtest

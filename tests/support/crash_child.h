// Kills a forked child at a chosen moment, for tests of what a crash leaves behind.
// The child runs work, which calls ready() once it is set up; delayMicros after that
// the parent kills it with SIGKILL and waits for it.
//
//   std::mt19937 random(1);
//   for (int round = 0; round < 30; ++round) {
//     ASSERT_TRUE(kvtest::ForkAndKill([&](const std::function<void()>& ready) {
//       ready();
//       for (;;) SaveAgain();
//     }, random() % 3000));
//     check what is on disk
//   }
//
// Pitfalls:
//  - The child is a fork of the test process: only the calling thread goes on in it,
//    and it never returns into the test. Work that returns waits there for the kill;
//    work that throws ends the child, which ForkAndKill then reports (false).
//  - Fork before starting threads in the test: a lock another thread held at the fork
//    stays held in the child.
#pragma once

#include <cstdint>
#include <functional>

namespace kvtest {

// True when the kill ended the child; false when it ended before (work threw) or
// could not be started.
bool ForkAndKill(const std::function<void(const std::function<void()>& ready)>& work, uint32_t delayMicros);

}  // namespace kvtest

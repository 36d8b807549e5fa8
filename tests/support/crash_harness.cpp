/*
 * Forks a child that loops over the work and writes one pipe byte after the first round; the
 * parent starts its delay on that byte, then kills and reaps the child.
 */
#include "tests/support/crash_harness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

bool KillDuringRepeatedWork(const std::function<void(int)>& work, uint32_t delayMicroseconds) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ready[0]);
    close(ready[1]);
    return false;
  }
  if (pid == 0) {
    close(ready[0]);
    for (int i = 0;; ++i) {
      try {
        work(i);
      } catch (...) {
        _exit(3);
      }
      if (i == 0) (void)!write(ready[1], "r", 1);
    }
  }
  // With the parent's own write end still open, read would never reach end of file when the child
  // dies early.
  close(ready[1]);
  char c;
  // The child closes its end only by ending: no byte means the first work failed.
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (started) usleep(static_cast<useconds_t>(delayMicroseconds));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace kvtest

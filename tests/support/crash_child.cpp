/*
 * Forks a child to run the work, waits on a pipe for its one ready byte, sleeps the delay, then
 * kills and reaps it, taking the result from the wait status.
 */
#include "tests/support/crash_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kvtest {

bool ForkAndKill(const std::function<void(const std::function<void()>& ready)>& work, uint32_t delayMicros) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (pid == 0) {
    ::close(ready[0]);
    bool told = false;
    auto tell = [&] {
      if (told) return;
      told = true;
      (void)!::write(ready[1], "r", 1);
    };
    try {
      work(tell);
    } catch (...) {
      ::_exit(3);
    }
    // Work that returned without calling ready still has to send the byte, or the parent would
    // stay blocked in read; told keeps it to one.
    tell();
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ssize_t got;
  while ((got = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (got == 1) ::usleep(delayMicros);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace kvtest

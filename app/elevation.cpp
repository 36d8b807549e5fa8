/*
 * Runs a program as administrator by spawning pkexec, and blocks the calling thread until it ends.
 * Elevator prefers the object registered in g_elevatorSlot at each call. Negative results mean
 * there is no run to report on, while codes from 0 up come from a child that was started.
 */
#include "app/elevation.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

ZSlot<ZElevator> g_elevatorSlot;

namespace {

class PkexecElevator final : public ZElevator {
 public:
  bool IsElevated() override { return geteuid() == 0; }

  int32_t RunElevated(const ZString& program, const ZStringArray& arguments) override {
    // A fixed place, not a PATH search: the elevator must be the system's.
    std::string pkexec;
    for (const char* candidate : {"/usr/bin/pkexec", "/bin/pkexec"})
      if (::access(candidate, X_OK) == 0) {
        pkexec = candidate;
        break;
      }
    if (pkexec.empty()) return kUnavailable;
    std::vector<std::string> words{pkexec, program.ToUtf8()};
    for (const ZString& a : arguments) words.push_back(a.ToUtf8());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, pkexec.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return kRefused;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return kUnknownExit;
    }
    // A child ended by a signal has no exit code to pass on.
    if (!WIFEXITED(status)) return kUnknownExit;
    const int code = WEXITSTATUS(status);
    // pkexec's own answers: 126 the dialog was dismissed, 127 not authorised.
    if (code == 126 || code == 127) return kRefused;
    return code;
  }
};

}  // namespace

ZElevator& Elevator() {
  static PkexecElevator pkexec;
  ZElevator* registered = g_elevatorSlot.Get();
  return registered != nullptr ? *registered : pkexec;
}

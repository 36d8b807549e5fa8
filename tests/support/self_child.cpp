/*
 * Starts the running test binary again with a filter for one test and a marker variable in its
 * environment, then collects its exit and its log. IsSelfChild, called in the child, looks for
 * that marker.
 */
#include "tests/support/self_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace kvtest {

// Only presence counts, so an empty value also marks a child.
bool IsSelfChild(const char* variable) {
  return std::getenv(variable) != nullptr;
}

ChildResult RunSelfChild(const std::string& testName, const char* variable,
                         const std::vector<std::pair<std::string, std::string>>& extra) {
  TempDir dir;
  const std::string log = dir / "child.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The link is resolved in the spawned process, which still runs this binary until the exec.
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  // The child's environment: ours plus the marker and extra.
  std::vector<std::string> added{std::string(variable) + "=1"};
  for (const auto& [name, value] : extra) added.push_back(name + "=" + value);
  std::vector<char*> env;
  // A variable extra names replaces ours (a reader takes the first of a name).
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    // Equal first characters mean the entry is at least as long as name, so the index reads at
    // worst its final NUL.
    for (const auto& [name, value] : extra)
      replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
    if (!replaced) env.push_back(*e);
  }
  for (std::string& a : added) env.push_back(a.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start the test binary again");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  // Read only after the wait, when the child has written all its output.
  result.output = dir.Read("child.log");
  return result;
}

}  // namespace kvtest

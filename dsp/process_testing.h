// Runs a real child process for tests and captures its standard output.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace kvdsp::testing {

// Runs a program (looked up in PATH) with an argument vector and extra environment
// entries ("NAME=value", each replacing an inherited one of that name) and returns its
// standard output; *status gets the wait status, -1 when it could not start.
inline std::string Capture(const std::vector<std::string>& argv, int* status,
                           const std::vector<std::string>& extraEnv = {}) {
  int fds[2];
  *status = -1;
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // An extra entry replaces an inherited one of the same name: getenv in the child
  // would find the inherited one first.
  auto overridden = [&](const char* entry) {
    for (const std::string& e : extraEnv) {
      size_t nameEnd = e.find('=');
      if (nameEnd != std::string::npos && std::strncmp(entry, e.c_str(), nameEnd + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.push_back(*e);
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[65536];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  if (rc == 0) waitpid(pid, status, 0);
  return out;
}

}  // namespace kvdsp::testing

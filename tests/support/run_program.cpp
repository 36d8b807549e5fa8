/*
 * Spawns a program looked up on PATH, waits for it and reduces its end to one number; HaveProgram
 * builds on that by asking a shell.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kvtest {

int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  // The cast only fits the char* array posix_spawnp expects; args outlives the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The word after the script becomes $0, so name is never parsed as shell text.
bool HaveProgram(const std::string& name) { return RunProgram({"sh", "-c", "command -v \"$0\"", name}) == 0; }

}  // namespace kvtest

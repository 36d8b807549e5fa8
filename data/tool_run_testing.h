// kvtool run as a child process for the tests of hostile input: its exit code, its
// output and its peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kvtest {

inline std::string Tool() {
  return std::string(KV_BINARY_DIR) + "/tools/kvtool";
}

struct ToolRun {
  int exitCode = -1;  // -1: ended by a signal
  long peakKb = 0;
};

// Runs kvtool with its output in outputFile. It is the child of a forked helper, so
// that the helper's RUSAGE_CHILDREN holds this one command's peak memory alone.
inline ToolRun RunTool(const std::vector<std::string>& args, const std::string& outputFile) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t helper = fork();
  if (helper == 0) {
    close(pipeFds[0]);
    std::vector<std::string> all = {Tool()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    long result[2] = {-1, 0};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      struct rusage usage;
      getrusage(RUSAGE_CHILDREN, &usage);
      result[0] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result[1] = usage.ru_maxrss;
    }
    if (write(pipeFds[1], result, sizeof result) != sizeof result) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  long result[2] = {-1, 0};
  if (read(pipeFds[0], result, sizeof result) != sizeof result) result[0] = -2;
  close(pipeFds[0]);
  waitpid(helper, nullptr, 0);
  ToolRun run;
  run.exitCode = static_cast<int>(result[0]);
  run.peakKb = result[1];
  return run;
}

// What kvtool holds once it has started, before any input: its code and data, far
// larger in the sanitizer builds. Hostile input is judged by what it adds to this.
inline long ToolBaselineKb() {
  static const long baseline = RunTool({"md5", "/dev/null"}, "/dev/null").peakKb;
  return baseline;
}

// The memory a run took beyond the tool's start.
inline long PeakGrowthKb(const ToolRun& run) { return run.peakKb - ToolBaselineKb(); }

}  // namespace kvtest

// Starts a real program of the build as a child process, with an argument vector
// and extra environment variables (which replace ours of the same name), its
// standard output and error going to one file. Used by the tests that run the
// program as a user would.
//
//   kvtest::ProgramChild child(path, {"/silent"}, {{"HOME", dir.str()}}, dir / "out.txt");
//   kvtest::ChildResult r = child.Wait();
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/self_child.h"

namespace kvtest {

using EnvList = std::vector<std::pair<std::string, std::string>>;

class ProgramChild {
 public:
  // Throws std::runtime_error when the program cannot be started.
  ProgramChild(const std::string& program, const std::vector<std::string>& arguments, const EnvList& env,
               const std::string& outputFile);
  ~ProgramChild();  // kills a child still running
  ProgramChild(const ProgramChild&) = delete;
  ProgramChild& operator=(const ProgramChild&) = delete;

  ChildResult Wait();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string outputFile_;
};

// Starts and waits.
ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const EnvList& env,
                       const std::string& outputFile);

// Runs a tool found on PATH (args[0]) in our environment and waits: its exit code, -1 when it could not
// start or ended by a signal. Standard output goes to stdoutPath, standard error is discarded.
//   kvtest::RunProgram({"sox", in, "-t", "raw", "-"}, outPath);
int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath = "/dev/null");

// The environment of a program run in a home of its own: HOME is home, the XDG data,
// config and cache folders, TMPDIR and the machine-wide root are its subfolders "data",
// "config", "cache", "tmp" and "machine" (made here), and instanceSuffix keeps the
// single-instance lock apart from other runs.
EnvList HomeEnv(const std::string& home, const std::string& instanceSuffix);

// The package settings of such a home, naming plug-in folders inside it (as root the
// machine's would be taken); more holds further attributes ("Name=\"value\" ").
void WriteHomePluginFolders(const std::string& home, const std::string& more = "");

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);

}  // namespace kvtest

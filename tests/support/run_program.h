// Runs a program found on PATH with an argument vector (no shell) and waits for it.
//
//   int rc = kvtest::RunProgram({"flac", "-t", path});
//   kvtest::RunProgram({"sox", in, "-t", "raw", "-"}, outPath);   // standard output to a file
#pragma once

#include <string>
#include <vector>

namespace kvtest {

// The exit code; -1 when the program could not start or ended by a signal. Standard
// output goes to stdoutPath (created or truncated), standard error is discarded.
int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath = "/dev/null");

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);

}  // namespace kvtest

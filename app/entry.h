// The program entry's work: creates the application module through the registry,
// hands it the command line (UTF-8), runs it and shuts the library down.
//
//   int main(int argc, char** argv) {
//     SetModuleFactory(&CreateManagerApplication);
//     return RunProgram(argc, argv);   // -1 becomes the exit status 255
//   }
#pragma once

#include <cstdint>

// The exit code of a run that an error left, or that failed to start.
constexpr int32_t kExitUncaughtError = -1;

// The run's exit code; kExitUncaughtError when an error left the run or the start.
int32_t RunProgram(int argc, char** argv);

// What the benches that start the real program share: the build's folder, the program
// they time and their wall clock.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace kvbench {

inline const std::string kBin = KV_BINARY_DIR;
// KV_BENCH_PROGRAM names another build of the program to time (an older one, say).
inline const std::string kProgram = std::getenv("KV_BENCH_PROGRAM") ? std::getenv("KV_BENCH_PROGRAM")
                                                                    : kBin + "/app/main/kiverno_testable";

// Seconds since start, by the steady clock.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kvbench

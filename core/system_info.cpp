#include "core/system_info.h"

#include <thread>

int32_t GetProcessorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(n);
}

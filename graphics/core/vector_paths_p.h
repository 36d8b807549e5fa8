// Which vector paths the drawer's kernels take: the processor's level, unless a
// test has asked for the baseline ones, so that those are checked on any machine.
#pragma once

#include "platform/cpu.h"

namespace kv::graphics_internal {

inline bool baselineOnly = false;  // set by tests only

inline bool HasAvx2() {
  static const bool has = kvplatform::DetectInstructionSetLevel() >= 8;
  return has && !baselineOnly;
}

inline bool HasAvx512() {
  static const bool has = kvplatform::DetectInstructionSetLevel() >= 9;
  return has && !baselineOnly;
}

}  // namespace kv::graphics_internal

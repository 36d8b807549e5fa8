/*
 * Answers questions about the host through the C++ library, uname, strerror_r and the platform
 * layer. The instruction-set functions build on one detected level: lookup and report share a name
 * table whose order is the level order, and usable levels sit one below detected ones. An error
 * number without a description gets a fixed sentence instead.
 */
#include "core/system_info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/cpu.h"

namespace {

constexpr const char* kSetNames[8] = {"SSE2", "SSE3", "SSSE3", "SSE41", "SSE42", "AVX", "AVX2", "AVX512"};

}  // namespace

int32_t GetProcessorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(n);
}

bool IsRunningOnArm() {
  utsname names;
  if (uname(&names) != 0) return false;
  std::string_view machine(names.machine);
  return machine.starts_with("arm") || machine.starts_with("aarch64");
}

int32_t DetectInstructionSetLevel() {
  return kvplatform::DetectInstructionSetLevel();
}

int32_t GetUsableInstructionSetLevel() {
  // Detected 9 gives 8 and detected 1 gives 0; detected 0 would give -1 without the clamp.
  return std::clamp(DetectInstructionSetLevel() - 1, 0, 8);
}

int32_t InstructionSetFromName(const ZString& name) {
  for (int32_t i = 0; i < 8; ++i)
    if (name.EqualsNoCase(ZString(kSetNames[i]))) return i + 1;
  return 0;
}

ZString BuildInstructionSetReport(int32_t detectedLevel) {
  ZString report = "Instruction set support:";
  report.Append("\n<p>");
  for (int32_t i = 0; i < 8; ++i) {
    report.Append(kSetNames[i]);
    report.Append(": ");
    // Entry i has usable level i + 1, so detected 7 marks AVX (7 > 6) but not AVX2 (7 > 7 fails).
    report.Append(detectedLevel > i + 1 ? "<cgreen>yes (not fully used)</cgreen>" : "<cred>no</cred>");
    report.Append("\n<p>");
  }
  return report;
}

ZString BuildInstructionSetReport() {
  return BuildInstructionSetReport(DetectInstructionSetLevel());
}

ZString GetErrorText(int error) {
  char buffer[256];
  buffer[0] = 0;
  // The GNU form may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  if (!text) text = buffer;
  ZString result = ZString::FromUtf8(text);
  result.TrimLeft();
  result.TrimRight();
  if (result.IsEmpty()) return ZString("No error description available.");
  return result;
}

ZString GetLastErrorText() {
  return GetErrorText(errno);
}

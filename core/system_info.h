// Small process-wide queries of the machine: processor count, the x86
// instruction-set level that both the processor and the operating system support,
// a rich-text report of it, and the text of the last system error.
//
// Levels: DetectInstructionSetLevel gives 0-9 (platform/cpu.h); the usable level
// one below it names the sets 1 "SSE2" ... 8 "AVX512", 0 none.
#pragma once

#include <cstdint>

#include "core/string.h"

// Logical processors.
int32_t GetProcessorCount();
// True when the machine itself is an ARM one (this program then runs emulated).
bool IsRunningOnArm();
// 0-9, computed once and kept.
int32_t DetectInstructionSetLevel();
// 0-8: the detected level minus 1.
int32_t GetUsableInstructionSetLevel();
// The usable level of a set's name, ignoring case and accents; 0 for other names.
int32_t InstructionSetFromName(const ZString& name);
// Rich-text list of the sets with "yes" or "no" for each.
ZString BuildInstructionSetReport();
ZString BuildInstructionSetReport(int32_t detectedLevel);
// The system's text for the calling thread's last error (errno), trimmed.
ZString GetLastErrorText();
ZString GetErrorText(int error);

// Small process-wide queries of the machine: processor count, the x86
// instruction-set level that both the processor and the operating system support,
// a rich-text report of it, and the text of the last system error.
#pragma once

#include <cstdint>

#include "core/string.h"

// Logical processors.
int32_t GetProcessorCount();

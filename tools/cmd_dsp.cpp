// kvtool dsp-info [LEVEL]: the processor's instruction-set level and the build every
// kernel slot takes at the level the dispatchers use (or at LEVEL, 0 to 9).
#include <charconv>
#include <cstdio>
#include <string>

#include "dsp/kernel_table.h"
#include "platform/cpu.h"
#include "tools/kvtool.h"

namespace {

// Produces a report that hangs on one number, the dispatch level, which a LEVEL argument replaces
// before the listing is made. BuildForLevel turns that level and each slot's sharing into a build,
// and BuildName turns the build into text. The command calls no kernel, so a level above the
// processor's can be looked up too.
constexpr const char* kUsage = "dsp-info [LEVEL]";

int DspInfo(const std::vector<std::string>& args) {
  if (args.size() > 1) return kvtool::Usage(kUsage);
  int32_t detected = kvdsp::DetectedLevel();
  int32_t level = kvdsp::DispatchLevel();
  std::printf("processor level: %d (%s)\n", detected, kvplatform::InstructionSetLevelName(detected));
  if (args.empty()) {
    int32_t forced = kvdsp::ForcedLevel();
    // A negative value counts as no forcing. With KV_DSP_LEVEL=9 and a dispatch level of 5 the
    // last form is printed, showing both numbers.
    if (forced < 0) {
      std::printf("dispatch level: %d\n", level);
    } else if (forced == level) {
      std::printf("dispatch level: %d (forced by KV_DSP_LEVEL)\n", level);
    } else {
      std::printf("dispatch level: %d (KV_DSP_LEVEL=%d lowered to what the processor runs)\n", level, forced);
    }
  } else {
    const std::string& text = args[0];
    // Parsing overwrites level, so the kernel listing below follows the argument. The end check
    // refuses trailing text: "7x" yields 7 but stops at the x. "-1" parses whole and falls to the
    // range test.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (ec != std::errc() || end != text.data() + text.size() || level < 0 || level > 9)
      return kvtool::Fail("LEVEL must be a number from 0 to 9, not \"" + text + "\"");
    std::printf("mapping at level: %d%s\n", level, level > detected ? " (this processor cannot run it)" : "");
  }
  std::printf("kernels: %zu slots\n\n", kvdsp::Slots().size());
  std::printf("slot  kernel                      build\n");
  for (const kvdsp::SlotInfo& s : kvdsp::Slots())
    std::printf("%4d  %-26s  %s\n", s.slot, s.name, kvdsp::BuildName(kvdsp::BuildForLevel(s.sharing, level)));
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(dsp_info, kUsage, "print the processor level and each vector kernel's build", DspInfo);

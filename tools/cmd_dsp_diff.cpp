// kvtool dsp-diff: every kernel of slots 34 to 135 over the equivalence case
// table, each wide build against the baseline (and AVX-512 against AVX2): the
// elements with equal bits, the largest difference in units in the last place, and
// the elements outside what the build may differ by; then the kernel table at the
// dispatch level against the build it stores, which must match bit for bit.
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/equivalence.h"
#include "dsp/kernel_table.h"
#include "tools/kvtool.h"

namespace {

constexpr const char* kUsage = "dsp-diff";

int DspDiff(const std::vector<std::string>& args) {
  if (!args.empty()) return kvtool::Usage(kUsage);
  using kvdsp::Build;
  struct Pair {
    Build reference, build;
    const char* label;
  };
  const Pair pairs[] = {{Build::kBaseline, Build::kAvx2, "avx2/baseline"},
                        {Build::kBaseline, Build::kAvx512, "avx512/baseline"},
                        {Build::kAvx2, Build::kAvx512, "avx512/avx2"}};
  std::printf("slot  kernel                         builds           bit-equal             max ulp   outside\n");
  int64_t failures = 0;
  auto row = [&failures](const char* name, const char* label, const kvdsp::DiffReport& r) {
    failures += r.failures;
    std::printf("%4d  %-29s  %-15s  %9lld of %-9lld  %10.4g  %7lld%s%s\n", r.slot, name, label,
                static_cast<long long>(r.bitEqual), static_cast<long long>(r.elements), r.maxUlp,
                static_cast<long long>(r.failures), r.failures ? "  first: " : "", r.firstFailure.c_str());
  };
  for (int32_t slot : kvdsp::EquivalenceSlots()) {
    const char* name = "?";
    kvdsp::Sharing sharing = kvdsp::Sharing::kThree;
    for (const kvdsp::SlotInfo& s : kvdsp::Slots())
      if (s.slot == slot) name = s.name, sharing = s.sharing;
    for (const Pair& p : pairs) {
      if (kvdsp::DetectedLevel() < kvdsp::RequiredLevel(p.build)) {
        std::printf("%4d  %-29s  %-15s  skipped: the processor cannot run the %s build\n", slot, name, p.label,
                    kvdsp::BuildName(p.build));
        continue;
      }
      kvdsp::DiffReport r = kvdsp::CompareBuilds(slot, p.reference, p.build);
      row(name, p.label, r);
    }
    // What callers get at the dispatch level (KV_DSP_LEVEL forces it).
    Build tableBuild = kvdsp::BuildForLevel(sharing, kvdsp::DispatchLevel());
    std::string label = std::string("table/") + kvdsp::BuildName(tableBuild);
    row(name, label.c_str(), kvdsp::CompareTableWithBuild(slot, tableBuild));
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

KV_TOOL_COMMAND(dsp_diff, kUsage, "compare the wide builds of the kernels with the baseline, element by element",
                DspDiff);

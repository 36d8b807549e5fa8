// The stage routines of the wide phase shapers, for tests that drive them directly.
// Each build defines its own; nothing outside the builds and the tests calls them.
#pragma once

#include <cstdint>

// Names the routines once as X-macro lists and expands each list three times: into function
// declarations for the avx2 and avx512 namespaces and into function pointers in StageRoutines. The
// shared lists keep those three in step, so a name added here appears in both builds and in the
// struct at once. The two lists stay defined after the header, while the helper macros that expand
// them are undefined.
#define KV_DSP_STAGE_ROUTINES(X)                                                                         \
  X(MidpointShiftPhasesGatheredF32) X(CompressPhasesGatheredF32) X(MultiplyPhasesGatheredF32)            \
  X(AcceleratePhasesGatheredF32) X(OffsetPhasesGatheredF32) X(SplitCyclePhasesGatheredF32)               \
  X(MirroredMidpointShiftPhasesGathered16F32) X(MirroredMidpointShiftPhasesGathered8F32)                 \
  X(ReflectPhasesGatheredF32) X(BlendGatheredF32) X(FoldOverLevelGatheredF32) X(QuantizePhasesGatheredF32) \
  X(RingBlendGatheredF32) X(SineRingMultiplyGathered16F32) X(SineRingMultiplyGathered8F32)               \
  X(PowerBendPhasesGathered16F32) X(PowerBendPhasesGathered8F32) X(PowerBendPhasesGathered4F32)          \
  X(SCurveBendPhasesGathered16F32) X(SCurveBendPhasesGathered8F32) X(SCurveBendPhasesGathered4F32)       \
  X(MirroredPowerBendPhasesGathered16F32) X(MirroredPowerBendPhasesGathered8F32)                         \
  X(MirroredPowerBendPhasesGathered4F32) X(SignedPowerGathered16F32) X(SignedPowerGathered8F32)          \
  X(SignedPowerGathered4F32)
// A separate list because these routines take no start, shift or progress, so they need their own
// declaration and pointer type.
#define KV_DSP_CONTIGUOUS_ROUTINES(X) \
  X(PowerBendPhasesF32) X(SCurveBendPhasesF32) X(MirroredPowerBendPhasesF32) X(SignedPowerF32) X(SineRingMultiplyF32)

// The parameter types must stay equal to those of StageRoutine, or a declared routine's address no
// longer converts to its member.
#define KV_DSP_DECLARE_STAGE(name)                                                                  \
  void name(float* dst, const float* src, const float* params, int32_t start, int32_t shift, \
            int32_t* progress, int32_t count);
#define KV_DSP_DECLARE_CONTIGUOUS(name) void name(float* dst, const float* src, const float* params, int32_t count);
namespace kvdsp::avx2 {
KV_DSP_STAGE_ROUTINES(KV_DSP_DECLARE_STAGE)
KV_DSP_CONTIGUOUS_ROUTINES(KV_DSP_DECLARE_CONTIGUOUS)
}  // namespace kvdsp::avx2
namespace kvdsp::avx512 {
KV_DSP_STAGE_ROUTINES(KV_DSP_DECLARE_STAGE)
KV_DSP_CONTIGUOUS_ROUTINES(KV_DSP_DECLARE_CONTIGUOUS)
}  // namespace kvdsp::avx512
#undef KV_DSP_DECLARE_STAGE
#undef KV_DSP_DECLARE_CONTIGUOUS

namespace kvdsp {

using StageRoutine = void(float*, const float*, const float*, int32_t, int32_t, int32_t*, int32_t);
using ContiguousRoutine = void(float*, const float*, const float*, int32_t);

// One wide build's routines by name.
struct StageRoutines {
// Gives one pointer per listed name, in list order. The pointers have no initializer, so a
// default-initialized local StageRoutines holds indeterminate values.
#define KV_DSP_STAGE_MEMBER(name) StageRoutine* name;
  KV_DSP_STAGE_ROUTINES(KV_DSP_STAGE_MEMBER)
#undef KV_DSP_STAGE_MEMBER
#define KV_DSP_CONTIGUOUS_MEMBER(name) ContiguousRoutine* name;
  KV_DSP_CONTIGUOUS_ROUTINES(KV_DSP_CONTIGUOUS_MEMBER)
#undef KV_DSP_CONTIGUOUS_MEMBER
};

}  // namespace kvdsp

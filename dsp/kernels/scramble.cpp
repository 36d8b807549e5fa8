#include "dsp/kernels/build_p.h"
#include "dsp/scrambler.h"

namespace kvdsp::KV_DSP_NS {

namespace {
inline uint8_t Advance(uint8_t s) {
  return static_cast<uint8_t>(static_cast<uint8_t>(s + kScrambleAddend) ^ kScrambleMask);
}
}  // namespace

// The recurrence is sequential; two bytes per step (four in the AVX2 build) only save
// loop overhead.
int32_t ScrambleBytes(uint8_t* buffer, int32_t length, uint8_t* state) {
  uint8_t s = *state;
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 8
  for (; length - i >= 4; i += 4) {
    for (int32_t j = 0; j < 4; ++j) {
      buffer[i + j] ^= s;
      s = Advance(s);
    }
  }
#endif
  for (; length - i >= 2; i += 2) {
    buffer[i] ^= s;
    s = Advance(s);
    buffer[i + 1] ^= s;
    s = Advance(s);
  }
  if (i < length) {
    buffer[i] ^= s;
    s = Advance(s);
  }
  *state = s;
  return s;
}

}  // namespace kvdsp::KV_DSP_NS

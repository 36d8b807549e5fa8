/*
 * Wraps the period's ends into the guards, so reads just outside it need no index wrapping.
 */
#include "dsp/wavetable.h"

namespace kvdsp {

void CopyWavetableGuards(float* storage) {
  float* points = storage + 1;
  points[-1] = points[kWavetablePoints - 1];
  points[kWavetablePoints] = points[0];
  points[kWavetablePoints + 1] = points[1];
}

}  // namespace kvdsp

// The oscillator's wavetable as the kernels see it: one period of 8192 float points,
// stored with one guard point before point 0 and two after point 8191. The holder's
// first member points at point 0; the kernels read that pointer once per call.
//
//   float storage[kWavetableStorage];        // guard, 8192 points, two guards
//   ... render points storage[1] to storage[8192] ...
//   kvdsp::CopyWavetableGuards(storage);     // after every render
//   kvdsp::WavetableHolder table{storage + 1};
//   kvdsp::LookupWavetableCubicFloat(&table, out, phases, n);
#pragma once

#include <cstdint>

namespace kvdsp {

constexpr int32_t kWavetablePoints = 8192;
// The points plus the guard before point 0 and the two after point 8191.
constexpr int32_t kWavetableStorage = kWavetablePoints + 3;

struct WavetableHolder {
  const float* points;  // point 0; points[-1], points[8192] and points[8193] are the guards
};

// Sets the guards of a table stored from storage[0] (the guard before point 0) on:
// the guard before point 0 to point 8191, the two after point 8191 to points 0 and 1.
void CopyWavetableGuards(float* storage);

}  // namespace kvdsp

// The sample pitch analyzer of the signal generator: detects the pitch of a recorded
// sound, cuts periods out of it from a rising zero crossing on, brings each to 8192
// points and averages them. The generator analyses the averaged period into harmonics.
//
//   ZSamplePitchAnalysis result;
//   AnalyzeSamplePitch(sample, {.position = 0.25, .averaging = 4, .mode = 2}, result);
//   if (result.available) Use(result.period.Channel(0));   // 8192 points, peak 1
//
// Pitfalls:
//  - Only the first channel is read; the sample needs 8192 frames at least.
//  - Failures are messages (result.message), never exceptions.
#pragma once

#include <cstdint>

#include "audio/sample_buffer.h"
#include "core/string.h"

enum ZPitchDetectionMode : int32_t {
  kDetectionQuick = 0,
  kDetectionAccurateByDetection = 1,
  kDetectionAccurateByPitch = 2,
};

struct ZSamplePitchSettings {
  double position = 0.0;    // SamplePosition: where the analysis starts, 0..1 of the length
  double averaging = 1.0;   // SampleAveraging: periods to average, the last one weighted
  int32_t mode = kDetectionAccurateByPitch;  // DetectionMode
};

struct ZSamplePitchAnalysis {
  ZSampleBuffer period;  // one channel of 8192 frames at the sample's rate (on success)
  double pitch = 0.0;    // Hz
  int32_t periodLength = 0;  // the last period's length in samples
  int32_t periodCount = 0;
  ZString message;
  bool available = false;
};

// The analysis frame: the power of two nearest 4096·rate/48000 (0 below 1 Hz, at most 2^20).
int32_t SamplePitchFrameSize(double rate);

void AnalyzeSamplePitch(const ZSampleBuffer& sample, const ZSamplePitchSettings& settings,
                        ZSamplePitchAnalysis& result);

// The envelope graph menu's point commands as plain operations on an envelope, so the
// menu's handlers, the CSV import, the expression window and the level analyzer share
// one body each. The caller holds the envelope's lock; nothing here fires an event.
//
//   ZLockGuard guard(envelope.lock, true, ZLockable::kExclusive);
//   MirrorPointsY(envelope, targets);
//
// Pitfalls:
//  - Targets are point indices into the envelope as it is on entry; commands that
//    re-sort (Distribute, Mirror X, Randomize) leave them stale.
//  - Locked holds a point against the pointer and against Clear; the other commands
//    act on the whole selection, Locked points included. FixedX and FixedY are kept
//    by the commands that would move a point along that axis, except Distribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "envelope/envelope.h"

class ZSampleBuffer;

// --- point commands -------------------------------------------------------------------
// Spaces the interior targets evenly between the first and the last target's x, then
// sorts. False, and nothing changed, with fewer than three targets.
bool DistributePoints(ZEnvelope& envelope, const std::vector<int32_t>& targets);
// Moves every point that is not FixedY by up to a tenth of the y range,
// drawing from the shared random generator; sorts and commits (so y stays in range).
void RandomizePoints(ZEnvelope& envelope);
// Mirrors the targets horizontally; FixedX points keep their x. Sorts and commits.
void MirrorPointsX(ZEnvelope& envelope, const std::vector<int32_t>& targets);
// Mirrors the targets that are not FixedY vertically.
void MirrorPointsY(ZEnvelope& envelope, const std::vector<int32_t>& targets);
// Deletes the targets that are neither FixedX, FixedY nor Locked while the envelope
// holds more than minPoints; commits. Returns how many went.
int32_t ClearPoints(ZEnvelope& envelope, const std::vector<int32_t>& targets, int32_t minPoints);

// The point properties, applied to every target.
enum class ZPointProperty { kCurveType, kFlag, kSmoothingType, kClearCurvature, kClearSmoothing };
// kFlag sets or clears `flag` by `value`; kCurveType and kSmoothingType store value.
void SetPointProperty(ZEnvelope& envelope, const std::vector<int32_t>& targets, ZPointProperty property,
                      uint32_t flag, int32_t value);
// The Locked switch: sets or clears Locked on every target.
void SetPointsLocked(ZEnvelope& envelope, const std::vector<int32_t>& targets, bool locked);

// --- whole-envelope replacements ----------------------------------------------------------
// Every point goes and the given ones come, sorted and committed; the counter is bumped
// before and after as a replacement announces itself.
void ReplacePoints(ZEnvelope& envelope, const std::vector<ZEnvelopePoint>& points);
// The step sequencer's result: count + 1 Stairs points over the x range, point i at
// level min(i, count - 1); the new ends keep the FixedX bits of the old ends.
void ReplaceWithSteps(ZEnvelope& envelope, int32_t count, const double* levels);

// --- CSV --------------------------------------------------------------------------------
// "x;y" with six decimals per point, CRLF line ends.
std::string FormatEnvelopeCsv(const ZEnvelope& envelope);
// One line: the first ';', else ',', else tab separates; a ',' inside a number is its
// decimal point; what is no number (and "nan") reads as 0. False for a line without a
// separator.
bool ParseEnvelopeCsvLine(std::string_view line, double& x, double& y);
// Every usable line of the text as a new point, limited to the ranges, at most
// maxPoints of them.
std::vector<ZEnvelopePoint> ParseEnvelopeCsv(std::string_view text, double minX, double maxX, double minY,
                                             double maxY, int32_t maxPoints);

// --- expression -------------------------------------------------------------------------
// n points of the formula in x, evenly over minX..maxX, y held to minY..maxY. Throws
// ZException for a formula that does not parse; false when a value is no number.
bool SampleExpression(const ZString& formula, int32_t n, double minX, double maxX, double minY, double maxY,
                      std::vector<ZEnvelopePoint>& out);

// --- level analysis ---------------------------------------------------------------------
// One point per detail-long slice of start..end seconds of the first channel: the slice's
// peak, scaled so the loudest reaches maxY (silence lies at minY). At most maxPoints.
// False, and out empty, when the buffer is empty or the rate is no positive number.
bool AnalyseLevels(const ZSampleBuffer& sample, double detail, double start, double end, double minX, double maxX,
                   double minY, double maxY, int32_t maxPoints, std::vector<ZEnvelopePoint>& out);

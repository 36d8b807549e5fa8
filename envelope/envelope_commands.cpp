/*
 * Edits an envelope's points in bulk and turns CSV text, a formula or a sample's peaks into new
 * points. Commands on targets first resolve the index list into point pointers and work through
 * those. Some commands end in Commit, which clamps, sorts and refreshes the fixed copies; others
 * leave that to the caller. The import and sampling functions change no envelope: they fill a
 * vector of plain records that ReplacePoints can install.
 */
#include "envelope/envelope_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "core/random.h"
#include "dsp/kernel_table.h"
#include "text/expression.h"

namespace {

bool Valid(const ZEnvelope& envelope, int32_t i) { return i >= 0 && i < envelope.Count(); }

// The targets that still name points, in list order.
std::vector<ZEnvelopePoint*> Resolve(ZEnvelope& envelope, const std::vector<int32_t>& targets) {
  // Indices outside the envelope are dropped silently, so callers count the result, not the list:
  // {0, 7, 2} on three points gives two pointers.
  std::vector<ZEnvelopePoint*> out;
  out.reserve(targets.size());
  for (int32_t i : targets)
    if (Valid(envelope, i)) out.push_back(&envelope.Point(i));
  return out;
}

ZEnvelopePoint NewPoint(double x, double y) { return ZEnvelopePoint(x, y, 0.0); }

}  // namespace

bool DistributePoints(ZEnvelope& envelope, const std::vector<int32_t>& targets) {
  std::vector<ZEnvelopePoint*> t = Resolve(envelope, targets);
  const size_t n = t.size();
  if (n < 3) return false;
  const double x0 = t.front()->x;
  // The first and last list entries set the span. Five targets from 0 to 0.8 give d = 0.2, so the
  // interior ones land on 0.2, 0.4 and 0.6.
  const double d = (t.back()->x - x0) / static_cast<double>(n - 1);
  // The command spaces the whole selection: Locked and FixedX bind the pointer only.
  for (size_t i = 1; i + 1 < n; ++i) t[i]->x = x0 + static_cast<double>(i) * d;
  // A moved point may have passed one that is no target. No Commit follows here.
  envelope.SortPoints();
  return true;
}

void RandomizePoints(ZEnvelope& envelope) {
  const double reach = (envelope.maxY - envelope.minY) * 0.1;
  for (int32_t i = 0; i < envelope.Count(); ++i) {
    ZEnvelopePoint& p = envelope.Point(i);
    if (p.flags & kPointFixedY) continue;
    // With a y range of 0 to 1, a draw of 0.75 gives r = 0.5 and lifts the point by 0.05. FixedY
    // points use up no draw.
    const double r = 2 * zrandom::NextUnit() - 1;
    p.y += reach * r;
  }
  envelope.SortPoints();
  envelope.Commit();  // which holds every level inside the y range
}

void MirrorPointsX(ZEnvelope& envelope, const std::vector<int32_t>& targets) {
  std::vector<ZEnvelopePoint*> t = Resolve(envelope, targets);
  const size_t n = t.size();
  // Pairs run from the outside in; the middle of an odd count is only reflected below. Swapping
  // whole records, flags and curvature included, keeps the slots ascending after the reflection: x
  // 0.1 and 0.7 become 0.7 and 0.1, then 0.3 and 0.9.
  for (size_t i = 0; i < n / 2; ++i) {
    ZEnvelopePoint& a = *t[i];
    ZEnvelopePoint& b = *t[n - 1 - i];
    const bool af = (a.flags & kPointFixedX) != 0, bf = (b.flags & kPointFixedX) != 0;
    // The free point of a mixed pair takes the fixed one's x, which the reflection carries to the
    // other side: fixed at 0 and free at 0.3 end at 0 and 1.
    if (af && !bf) {
      b.x = a.x;
    } else if (bf && !af) {
      a.x = b.x;
    } else if (!af && !bf) {
      std::swap(a, b);
    }
  }
  for (ZEnvelopePoint* p : t)
    if (!(p->flags & kPointFixedX)) p->x = envelope.maxX - (p->x - envelope.minX);
  // Fixed ends trade their levels instead.
  if (n > 1 && (t.front()->flags & kPointFixedX) && (t.back()->flags & kPointFixedX))
    std::swap(t.front()->y, t.back()->y);
  envelope.SortPoints();
  envelope.Commit();
}

// Reflects about the middle of the y range, so 0.3 becomes 0.7 in 0 to 1. No x changes, hence no
// sort; committing is left to the caller.
void MirrorPointsY(ZEnvelope& envelope, const std::vector<int32_t>& targets) {
  for (ZEnvelopePoint* p : Resolve(envelope, targets))
    if (!(p->flags & kPointFixedY)) p->y = envelope.maxY - (p->y - envelope.minY);
}

int32_t ClearPoints(ZEnvelope& envelope, const std::vector<int32_t>& targets, int32_t minPoints) {
  int32_t removed = 0;
  for (ZEnvelopePoint* p : Resolve(envelope, targets)) {
    // Tested before every target because each removal lowers the count; targets early in the list
    // go first.
    if (envelope.Count() <= minPoints) break;
    if (p->flags & (kPointFixedX | kPointFixedY | kPointLocked)) continue;
    // The index is looked up afresh, since earlier removals have moved the tail down.
    for (int32_t i = 0; i < envelope.Count(); ++i)
      if (&envelope.Point(i) == p) {
        envelope.RemovePoint(i);
        ++removed;
        break;
      }
  }
  envelope.Commit();
  return removed;
}

void SetPointProperty(ZEnvelope& envelope, const std::vector<int32_t>& targets, ZPointProperty property,
                      uint32_t flag, int32_t value) {
  for (ZEnvelopePoint* p : Resolve(envelope, targets)) {
    switch (property) {
      case ZPointProperty::kCurveType:
        // BuildSegments throws for a mode outside 0..12, so 20 is stored as 12.
        p->type = std::clamp(value, 0, kCurveModeCount - 1);
        break;
      case ZPointProperty::kFlag:
        p->flags = value ? (p->flags | flag) : (p->flags & ~flag);
        break;
      case ZPointProperty::kSmoothingType:
        p->smoothingType = value ? 1 : 0;
        break;
      case ZPointProperty::kClearCurvature:
        p->c = 0, p->cx = 0;
        break;
      case ZPointProperty::kClearSmoothing:
        p->smoothX1 = 0, p->smoothX2 = 0;
        break;
    }
  }
}

void SetPointsLocked(ZEnvelope& envelope, const std::vector<int32_t>& targets, bool locked) {
  for (ZEnvelopePoint* p : Resolve(envelope, targets))
    p->flags = locked ? (p->flags | kPointLocked) : (p->flags & ~kPointLocked);
}

void ReplacePoints(ZEnvelope& envelope, const std::vector<ZEnvelopePoint>& points) {
  envelope.ClearPoints();
  // ClearPoints bumps no counter, so this is done by hand while the envelope is empty.
  envelope.BumpChangeCounter();
  for (const ZEnvelopePoint& p : points) envelope.AddPoint(p);
  envelope.SortPoints();
  envelope.Commit();
  envelope.BumpChangeCounter();
}

void ReplaceWithSteps(ZEnvelope& envelope, int32_t count, const double* levels) {
  // levels must hold as many entries as the clamped count: a count of 1 still reads two.
  const int32_t n = std::clamp(count, 2, 32);
  const int32_t before = envelope.Count();
  // Both bits must be read before the old points go. A lone old point hands its bit to the first
  // end only.
  const uint32_t firstFixed = before > 0 ? envelope.Point(0).flags & kPointFixedX : 0;
  const uint32_t lastFixed = before > 1 ? envelope.Point(before - 1).flags & kPointFixedX : 0;
  std::vector<ZEnvelopePoint> steps;
  steps.reserve(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i <= n; ++i) {
    // Eight steps over 0 to 1 need nine points 0.125 apart; the ninth repeats the eighth level and
    // closes the last step at maxX.
    ZEnvelopePoint p = NewPoint(envelope.minX + (envelope.maxX - envelope.minX) * i / n, levels[std::min(i, n - 1)]);
    p.type = kCurveStairs;
    steps.push_back(p);
  }
  steps.front().flags = (steps.front().flags & ~kPointFixedX) | firstFixed;
  steps.back().flags = (steps.back().flags & ~kPointFixedX) | lastFixed;
  envelope.ClearPoints();
  envelope.BumpChangeCounter();
  for (const ZEnvelopePoint& p : steps) envelope.AddPoint(p);
  envelope.Commit();
}

// --- CSV ---

namespace {

void AppendFixed(std::string& out, double v) {
  // Keeps a tiny negative value from printing as "-0.000000".
  if (std::fabs(v) < 0.000001) v = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  out += text;
}

// The leading number of the text (after blanks), its comma read as a point; 0 when
// there is none or it is no number.
double LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number(text.substr(i, 64));
  std::replace(number.begin(), number.end(), ',', '.');
  const char* first = number.c_str();
  if (*first == '+') ++first;
  double v = 0;
  // from_chars ignores the locale and stops at the first character that does not fit, so "0.75
  // apples" gives 0.75. It takes no leading '+', hence the skip above. A number too large for a
  // double is an error and reads as 0.
  const auto r = std::from_chars(first, number.c_str() + number.size(), v);
  if (r.ec != std::errc() || std::isnan(v)) return 0;
  return v;
}

}  // namespace

std::string FormatEnvelopeCsv(const ZEnvelope& envelope) {
  std::string out;
  for (int32_t i = 0; i < envelope.Count(); ++i) {
    AppendFixed(out, envelope.Point(i).x);
    out += ';';
    AppendFixed(out, envelope.Point(i).y);
    out += "\r\n";
  }
  return out;
}

bool ParseEnvelopeCsvLine(std::string_view line, double& x, double& y) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The whole line is searched for ';' first, so "0,25;0,5" splits there and its commas remain
  // decimal points.
  size_t at = line.find(';');
  if (at == std::string_view::npos) at = line.find(',');
  if (at == std::string_view::npos) at = line.find('\t');
  if (at == std::string_view::npos) return false;
  x = LeadingNumber(line.substr(0, at));
  y = LeadingNumber(line.substr(at + 1));
  return true;
}

std::vector<ZEnvelopePoint> ParseEnvelopeCsv(std::string_view text, double minX, double maxX, double minY,
                                             double maxY, int32_t maxPoints) {
  std::vector<ZEnvelopePoint> out;
  size_t start = 0;
  while (start < text.size() && static_cast<int64_t>(out.size()) < maxPoints) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    double x = 0, y = 0;
    if (ParseEnvelopeCsvLine(text.substr(start, end - start), x, y))
      out.push_back(NewPoint(std::max(minX, std::min(maxX, x)), std::max(minY, std::min(maxY, y))));
    start = end + 1;
  }
  return out;
}

// --- expression ---

bool SampleExpression(const ZString& formula, int32_t n, double minX, double maxX, double minY, double maxY,
                      std::vector<ZEnvelopePoint>& out) {
  out.clear();
  ZExpressionVariables variables;
  double* x = variables.Add(ZString("x"), 0);
  std::unique_ptr<ZExpressionNode> tree = ParseExpression(formula, variables);
  if (!tree) ZException::Throw(ZString("Expression couldn't be parsed. Please check your syntax."));
  // Fewer than two points would make the division below one by zero. Sixteen points over 0 to 1
  // lie 1/15 apart.
  n = std::max(n, 2);
  const double dx = (maxX - minX) / (n - 1);
  out.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    *x = minX + i * dx;
    // Reads the x just written through the pointer into variables. An infinite result is not
    // refused but cut to the y range.
    const double y = tree->Evaluate(variables);
    if (std::isnan(y)) {
      out.clear();
      return false;
    }
    out.push_back(NewPoint(*x, std::max(minY, std::min(maxY, y))));
  }
  return true;
}

// --- level analysis ---

bool AnalyseLevels(const ZSampleBuffer& sample, double detail, double start, double end, double minX, double maxX,
                   double minY, double maxY, int32_t maxPoints, std::vector<ZEnvelopePoint>& out) {
  out.clear();
  const double rate = sample.SampleRate();
  const int32_t length = sample.Length();
  // The negated comparisons also turn away NaN.
  if (sample.ChannelCount() < 1 || length < 1 || !(rate > 0) || !std::isfinite(rate) || !(detail > 0)) return false;
  // A window under one frame would never advance.
  const int64_t window = std::max<int64_t>(1, std::llround(rate * detail));
  auto frame = [&](double seconds) {
    const double f = std::min<double>(std::round(rate * seconds), length - 1);
    return f < 1 ? int64_t{0} : static_cast<int64_t>(f);
  };
  // Both ends are held to 0..length - 1, so an end past the sample falls on its last frame.
  const int64_t s = frame(start), e = frame(end);
  if (e <= s) return true;
  const double step = (maxX - minX) / static_cast<double>(e - s);
  const float* data = sample.Channel(0);
  double largest = 0;
  for (int64_t h = s; h < e && static_cast<int64_t>(out.size()) < maxPoints; h += window) {
    // Cut at the buffer's end, not at e, so the last slice may take in frames beyond e.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(length - h, window));
    const double level = kvdsp::MaxAbsFloat(data + h, count);
    out.push_back(NewPoint(static_cast<double>(h - s) * step + minX, level));
    largest = std::max(largest, level);
  }
  // The floor of 1e-10 avoids a division by zero for silence. A peak of 0.5 over -1 to 1 gives a
  // scale of 4, and 4 * 0.5 - 1 = 1.
  const double scale = (maxY - minY) / std::max(largest, 1e-10);
  for (ZEnvelopePoint& p : out) p.y = scale * p.y + minY;
  return true;
}

// kvtool envelope FILE [--render N]: reads an envelope preset from a tree in any stored
// form (the envelope's attributes and "Point" items on the root), commits it and prints
// its points, its segments (class, end x, record) and N values rendered over its x range.
// kvtool envelope-csv IN: the envelope menu's CSV import, and the count of points it took.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"
#include "envelope/envelope_names.h"
#include "envelope/editor/envelope_menu.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

// Holds two commands that put data into a ZEnvelope and report what came of it. Envelope loads a
// file into a tree, fills the envelope from the tree, commits it and has it build segments into an
// evaluator. The point list is then read from the envelope, while the segments and the rendered
// values come from the evaluator, so building must come before both. EnvelopeCsv needs no
// evaluator and prints only the import's count.
constexpr const char* kUsage = "envelope FILE [--render N]";

int Envelope(const std::vector<std::string>& args) {
  std::string file;
  int32_t render = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    // A --render in last place has no count to take, so it falls to the next branch and ends in
    // the usage text. The same branch catches unknown options and a second file name. If --render
    // is given twice, the later count holds.
    if (args[i] == "--render" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), render);
      if (ec != std::errc() || end != n.data() + n.size() || render < 0 || render > (1 << 24))
        return kvtool::Fail("bad count " + n + " for --render");
    } else if (args[i].rfind("--", 0) == 0 || !file.empty()) {
      return kvtool::Usage(kUsage);
    } else {
      file = args[i];
    }
  }
  if (file.empty()) return kvtool::Usage(kUsage);
  ZEnvelope envelope;
  ZEnvelopeEvaluator evaluator;
  // The tree and the stream end with this block, while the envelope and the evaluator are declared
  // outside it for the printing below. No output comes before the block ends, so a file that
  // throws leaves only the error message.
  try {
    ZDataItem tree;
    ZFileStream in(ZString::FromUtf8(file), ZFileStream::ModeRead);
    Load(tree, in);
    envelope.SerializePreset(0, tree, true);
    envelope.Commit();
    envelope.BuildSegments(evaluator, true, true);
  } catch (const ZException& e) {
    return kvtool::Fail(file + ": " + e.message.ToUtf8());
  }
  std::printf("mode %s, x %.17g..%.17g, y %.17g..%.17g\n", EnvelopeModeNames().Keyword(envelope.drawingMode),
              envelope.minX, envelope.maxX, envelope.minY, envelope.maxY);
  std::printf("points: %d\n", envelope.Count());
  for (int32_t i = 0; i < envelope.Count(); ++i) {
    const ZEnvelopePoint& p = envelope.Point(i);
    std::printf("  %d x %.17g y %.17g type \"%s\" c %.17g cx %.17g flags 0x%02x smooth %.17g %.17g \"%s\" (%s)\n", i,
                p.x, p.y, EnvelopeSegmentTypeNames().Keyword(p.type), p.c, p.cx, p.flags, p.smoothX1, p.smoothX2,
                EnvelopeSmoothingTypeNames().Keyword(p.smoothingType), p.GetShapeDescription().ToUtf8().c_str());
  }
  // For bells these two fields are printed as the slope and intercept of the baseline, whatever
  // their names suggest.
  if (evaluator.IsBells())
    std::printf("baseline: slope %.17g intercept %.17g\n", evaluator.zeroFromX, evaluator.cursorX);
  std::printf("segments: %d\n", evaluator.SegmentCount());
  for (int32_t i = 0; i < evaluator.SegmentCount(); ++i) {
    const ZEnvelopeSegment& s = evaluator.Segment(i);
    // Trailing zeros are dropped but inner ones stay, so each value keeps its place: a record of
    // 0.5 0 2 followed by zeros prints as 0.5 0 2. The loop stops at one value, so an all-zero
    // record still prints a 0.
    int32_t used = ZEnvelopeSegment::kRecordSize;
    while (used > 1 && s.Record()[used - 1] == 0) --used;
    std::printf("  %d %s end %.17g record", i, s.cls->name, s.EndX());
    for (int32_t k = 0; k < used; ++k) std::printf(" %.17g", s.Record()[k]);
    std::printf("\n");
  }
  if (render > 0) {
    std::vector<float> values(static_cast<size_t>(render));
    // The range is cut into render equal steps and its end is not sampled: 4 values over 0 to 1
    // fall at 0, 0.25, 0.5 and 0.75.
    const double step = (envelope.maxX - envelope.minX) / render;
    evaluator.RenderRun(values.data(), envelope.minX, step, render);
    std::printf("values: %d\n", render);
    // Each x is worked out from the index, not by adding step again and again, so rounding errors
    // do not pile up over a long run. In the loop header i goes up first, and x then uses the new
    // i.
    double x = envelope.minX;
    for (int32_t i = 0; i < render; ++i, x = envelope.minX + i * step)
      std::printf("  %.9g %.9g\n", x, static_cast<double>(values[size_t(i)]));
  }
  return 0;
}

// The menu's CSV import into a line from (0, 0) to (1, 1), replacing its points.
int EnvelopeCsv(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("envelope-csv IN");
  ZEnvelope envelope;
  envelope.ResetToLine(0, 1);
  // The exit status is 0 for whatever count the import returns, and a ZException is reported with
  // the file's name.
  try {
    std::printf("%d points\n", ImportEnvelopeCsv(envelope, ZString::FromUtf8(args[0]), true, 2147483647));
  } catch (const ZException& e) {
    return kvtool::Fail(args[0] + ": " + e.message.ToUtf8());
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(envelope_csv, "envelope-csv IN", "import a CSV file of points as the envelope menu does", EnvelopeCsv);
KV_TOOL_COMMAND(envelope, kUsage, "print an envelope preset's points, segments and N rendered values", Envelope);

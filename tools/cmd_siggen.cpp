// kvtool siggen-table (--shape N | --step N | --default) OUT: one of the signal
// generator's tables (a basic shape, a step shape, or the default drawn shape rendered
// over 8192 points) as FLAC when OUT ends in ".flac", else as text, one value a line.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "siggen/shape_tables.h"
#include "tools/kvtool.h"

namespace {

// Writes one table of floats to a file. SiggenTable fills a vector, either by rendering the
// default drawn shape or by copying a basic or step table, then encodes it as the output name's
// ending asks. Both encodings go through ZFile::WriteFileSafely and share one handler.
constexpr const char* kUsage = "siggen-table (--shape N | --step N | --default) OUT";

int SiggenTable(const std::vector<std::string>& args) {
  if (args.size() < 2) return kvtool::Usage(kUsage);
  std::vector<float> values;
  // Index of OUT: 2 after an option with a number, 1 after --default. It must also be the last
  // argument, which is checked once the table is filled.
  size_t next = 2;
  if (args[0] == "--default") {
    next = 1;
    ZEnvelope shape;
    shape.SetDefaultCustomShape();
    ZEnvelopeEvaluator evaluator(-1);
    shape.BuildSegments(evaluator, false, false);
    values.resize(kShapePoints);
    // Starting at 0 in steps of 1/8192, the last point lies at 8191/8192; the end at 1 is not
    // rendered.
    evaluator.RenderRun(values.data(), 0, 1.0 / kShapePoints, kShapePoints);
  } else if (args[0] == "--shape" || args[0] == "--step") {
    const bool step = args[0] == "--step";
    int32_t n = -1;
    const std::string& text = args[1];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // kHardRectangleShape is the last valid index, hence the + 1; kStepShapeCount is already a
    // count.
    const int32_t count = step ? kStepShapeCount : kHardRectangleShape + 1;
    // from_chars stops at the first character that doesn't fit, so "3x" reads as 3 but leaves end
    // short of the text and is refused.
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n >= count)
      return kvtool::Fail("no " + std::string(step ? "step" : "basic") + " shape " + text);
    const float* t = step ? StepShape(n) : BasicShape(n);
    values.assign(t, t + (step ? kStepShapePoints : kShapePoints));
  } else {
    return kvtool::Usage(kUsage);
  }
  if (args.size() != next + 1) return kvtool::Usage(kUsage);
  const std::string& out = args[next];
  try {
    // A name that is only ".flac" has five characters and is written as text.
    if (out.size() > 5 && out.compare(out.size() - 5, 5, ".flac") == 0) {
      ZSampleBuffer buffer;
      buffer.SetFormat(1, 44100, static_cast<int32_t>(values.size()), false);
      for (size_t i = 0; i < values.size(); ++i) buffer.Channel(0)[i] = values[i];
      buffer.SetBitDepth(24);
      CheckFlacEncodable(buffer);
      ZFile::WriteFileSafely(ZString::FromUtf8(out), [&](ZFileStream& f) { SaveFlac(buffer, f); });
    } else {
      std::string text;
      char line[32];
      for (float v : values) {
        // Nine significant digits are enough to read the same float back. A long line such as
        // "-1.17549435e-38" takes 16 characters with its newline, well within the buffer.
        int k = std::snprintf(line, sizeof line, "%.9g\n", static_cast<double>(v));
        text.append(line, size_t(k));
      }
      ZFile::WriteFileSafely(ZString::FromUtf8(out),
                             [&](ZFileStream& f) { f.Write(text.data(), static_cast<int64_t>(text.size())); });
    }
  } catch (const ZException& e) {
    return kvtool::Fail(out + ": " + e.message.ToUtf8());
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(siggen_table, kUsage, "write one signal generator table as FLAC or text", SiggenTable);

// kvtool siggen-preset IN [OUT]: reads a signal generator preset (the preset item as the
// root of a tree in any stored form), prints the settings it read, and writes them back
// as a preset item: to OUT (XML when it ends in ".xml", else compressed ZBX) or, without
// OUT, as XML on stdout after the settings.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "siggen/signal_generator.h"
#include "tools/kvtool.h"

namespace {

// Passes a preset through a ZSignalGenerator and shows what the generator made of it. SiggenPreset
// loads the file into a tree, lets SerializeSettings read it, has PrintSettings print the result
// and calls SerializeSettings again to write a new item. The settings are printed before the
// writing starts, so they appear even when the output fails.
constexpr const char* kUsage = "siggen-preset IN [OUT]";

void PrintList(const char* label, const double* values, int32_t count) {
  std::printf("%s", label);
  for (int32_t i = 0; i < count; ++i) std::printf(" %.9g", values[i]);
  std::printf("\n");
}

// The same for arrays of float; the compiler picks the overload by the array's type, so callers
// needn't know how a setting is stored. A count of 0 prints the label alone.
void PrintList(const char* label, const float* values, int32_t count) {
  std::printf("%s", label);
  for (int32_t i = 0; i < count; ++i) std::printf(" %.9g", double(values[i]));
  std::printf("\n");
}

// Prints what both modes share, then one of two branches: harmonics mode returns early, so the
// shape settings below are printed only in normal mode.
void PrintSettings(const ZSignalGenerator& g) {
  const char* detection[] = {"Quick", "Accurate by detection", "Accurate by pitch"};
  std::printf("mode: %s\n", g.mode == ZSignalGenerator::kHarmonicsMode ? "Harmonics" : "Normal");
  // The highlight flag is read from a global; the other values of this line belong to g.
  std::printf("normalize %d invert %d interpolate shape changes %d show highlight %d interpolate10 %d assignable %d\n",
              g.normalize, g.invert, g.interpolateShapeChanges, int(g_showHighlightPosition.load()), g.interpolate10,
              g.assignable);
  std::printf("view: x %.9g..%.9g y %.9g..%.9g flags %d %d\n", g.view.minX, g.view.maxX, g.view.minY, g.view.maxY,
              g.view.lx, g.view.ly);
  // Current() is called through a const_cast. That is valid because the generator SiggenPreset
  // passes in is not itself a const object; a caller with a truly const one could not rely on it.
  const ZPresetManager::CurrentPreset& current = const_cast<ZSignalGenerator&>(g).presets.Current();
  std::printf("current preset: \"%s\" (\"%s\")\n", current.key.ToUtf8().c_str(), current.name.ToUtf8().c_str());
  if (g.mode == ZSignalGenerator::kHarmonicsMode) {
    const ZHarmonicsSettings& h = g.activeHarmonics;
    std::printf("harmonics: %d\n", g.harmonicCount);
    // harmonicCount limits this list and the ones after it, so array entries beyond it are not
    // shown.
    PrintList("magnitudes:", h.magnitudes, g.harmonicCount);
    PrintList("phases:", h.phases, g.harmonicCount);
    std::printf("harmonicity %.9g slope %.9g fullness %.9g fundamental minimum %.9g sample ratio %.9g\n",
                h.harmonicity, h.slope, h.fullness, h.fundamentalMinimum, h.sampleRatio);
    std::printf("sharpen %.9g noise %.9g clean %.9g compress %.9g harmonize %.9g\n", h.sharpen, h.noise, h.clean,
                h.compress, h.harmonize);
    // The detection mode indexes a table of three names, so it is tested first and a value outside
    // 0 to 2 prints "?".
    std::printf("seed %lld sample position %.9g averaging %.9g detection \"%s\" file \"%s\" available %d\n",
                static_cast<long long>(g.seed), g.samplePosition, g.sampleAveraging,
                g.detectionMode >= 0 && g.detectionMode < 3 ? detection[g.detectionMode] : "?",
                g.sampleFilePath.ToUtf8().c_str(), g.sampleAvailable);
    if (g.sampleAvailable) {
      PrintList("sample magnitudes:", g.sampleMagnitudes, g.harmonicCount);
      PrintList("sample phases:", g.samplePhases, g.harmonicCount);
    }
    return;
  }
  // Two objects are read side by side from here: p.stepItemCount decides how many of s.stepValues
  // are printed, so both have to come from the same generator.
  const ZShapeSettings& s = g.activeShape;
  const ZShapePart& p = g.shape;
  std::printf("shape %.9g smoothness %.9g envelope depth %.9g step depth %.9g sample depth %.9g\n", s.position,
              s.smoothness, s.envelopeDepth, s.stepDepth, s.customSampleDepth);
  std::printf("drawn shape: %d points\n", p.customShape.Count());
  std::printf("steps: %d base lowest %d quantization %d\n", p.stepItemCount, p.stepBaseLowest, p.stepQuantization);
  PrintList("step values:", s.stepValues, p.stepItemCount);
  std::printf("step types:");
  for (int32_t i = 0; i < p.stepItemCount; ++i) std::printf(" %d", p.stepTypes[i]);
  std::printf("\n");
  std::printf("phase %.9g skew %.9g full skew %.9g halve %.9g fundamental %.9g\n", s.phase, s.skew, s.fullSkew,
              s.halve, p.fundamental);
  // Seven values, because the fundamental is printed on its own above: index 0 is harmonic 2 and
  // index 6 is harmonic 8.
  PrintList("harmonics 2-8:", s.harmonics, 7);
  PrintList("harmonic phases 2-8:", s.harmonicPhases, 7);
  std::printf("post %d wrap %d scale %.9g add %.9g\n", s.postEnable, s.postWrap, s.postScale, s.postAdd);
  std::printf("transform %d (%d points) amplitude transform %d (%d points)\n", p.transformEnable,
              p.transform.Count(), p.amplitudeTransformEnable, p.amplitudeTransform.Count());
  // The largest absolute value: a sample running from -0.8 to 0.5 gives 0.8. An empty one leaves
  // 0, and fmax passes over a NaN by returning its other operand.
  float peak = 0;
  for (float v : p.customSample) peak = std::fmax(peak, std::fabs(v));
  std::printf("custom sample: %s, peak %.9g\n", p.customSamplePresent ? "present" : "none", double(peak));
}

int SiggenPreset(const std::vector<std::string>& args) {
  // rfind with position 0 can match only at the start, so this tests for a leading "--" and
  // answers an option in place of IN with the usage line.
  if (args.empty() || args.size() > 2 || args[0].rfind("--", 0) == 0) return kvtool::Usage(kUsage);
  const std::string& in = args[0];
  ZSignalGenerator generator;
  try {
    ZDataItem tree;
    ZFileStream file(ZString::FromUtf8(in), ZFileStream::ModeRead);
    Load(tree, file);
    // Flags of 0 make SerializeSettings read from the tree; the call below with kSerializeWrite
    // fills an item instead.
    generator.SerializeSettings(ZSerializer{0, tree});
  } catch (const ZException& e) {
    return kvtool::Fail(in + ": " + e.message.ToUtf8());
  }
  PrintSettings(generator);
  // A new item rather than the loaded tree, so the output holds what the generator wrote and
  // nothing carried over from the input.
  ZDataItem out("Preset");
  try {
    generator.SerializeSettings(ZSerializer{kSerializeWrite, out});
    if (args.size() == 2) {
      const std::string& path = args[1];
      // "a.xml" has five characters and is written as XML; a bare ".xml" has four and takes the
      // compressed form.
      const bool xml = path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
      if (xml)
        out.SaveXmlToFile(ZString::FromUtf8(path), false);
      else
        out.SaveToFile(ZString::FromUtf8(path), true);
    } else {
      ZMemoryStream text;
      out.WriteXml(text, false, false);
      // The length comes from the stream, so the text needs no terminating zero.
      std::fwrite(text.Data(), 1, size_t(text.GetSize()), stdout);
    }
  } catch (const ZException& e) {
    // Names the output in the message, as the handler above names the input.
    return kvtool::Fail((args.size() == 2 ? args[1] : std::string("stdout")) + ": " + e.message.ToUtf8());
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(siggen_preset, kUsage, "read a signal generator preset, print its settings and write it back",
                SiggenPreset);

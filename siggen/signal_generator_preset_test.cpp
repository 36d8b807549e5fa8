/*
 * Checks that a signal generator's settings survive being written to a data item and read back,
 * that odd or damaged input ends the way the format demands, and that randomisation takes its
 * draws in a fixed order. Small helpers turn XML text into items and generators into XML, so two
 * states can be compared as text. Edge cases sit in a table whose rows each get a fresh generator.
 * The randomisation tests seed the shared random source and step a model of it alongside, so they
 * rely on nothing else drawing in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/questions.h"
#include "audio/audio_file.h"
#include "core/exception.h"
#include "core/random.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "siggen/preset_format.h"
#include "siggen/signal_generator.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/temp_dir.h"

namespace {

// Has to equal the number of points in the custom sample, whose raw form is then 32768 bytes.
constexpr int N = 8192;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Attributes in single quotes keep the cases readable; the reader takes double ones.
void ReadXml(ZDataItem& item, std::string xml) {
  // Replaces each single quote, so the test texts cannot contain an apostrophe as data. xml is
  // this function's own copy, which may be edited and lives as long as the stream reads it.
  std::replace(xml.begin(), xml.end(), '\'', '"');
  ZMemoryStream in;
  in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  item.ReadXml(in, false);
}

std::string Xml(const ZDataItem& item) {
  ZMemoryStream out;
  // A failed write is recorded as a test failure and the text so far returned, so the comparison
  // that follows still runs.
  try { item.WriteXml(out, false, true); } catch (const ZException& e) { ADD_FAILURE() << e.message.ToUtf8(); }
  return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize()));
}

// Two generators count as alike when these texts match. Settings at their defaults leave nothing
// in the text, and the mode that is not in use does not appear, so checks on those need the fields
// themselves.
std::string Write(ZSignalGenerator& g) {
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  return Xml(item);
}

void Read(ZSignalGenerator& g, ZDataItem& item) {
  g.SerializeSettings(ZSerializer{0, item});
}

void ReadText(ZSignalGenerator& g, const std::string& xml) {
  ZDataItem item;
  ReadXml(item, xml);
  Read(g, item);
}

// Creates the subitem when it is missing. A test for absence must therefore use FindSubItem.
ZDataItem& Sub(ZDataItem& item, const char* name) {
  return *item.GetOrAddSubItem(ZString(name));
}

std::string Attr(const ZDataItem& item, const char* key) {
  const ZVariant* v = item.FindAttribute(ZHashedKey(ZString(key)));
  // The marker tells a missing attribute from one that holds an empty text.
  return v ? v->AsString().ToUtf8() : "<none>";
}

std::vector<uint8_t> ValueBytes(const ZDataItem& item) {
  ZMemoryStream out;
  item.ReadValueBuffer(out, true);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize());
}

// A FLAC stream of frames points of a slow ramp, as a preset holds it.
std::vector<uint8_t> FlacOf(int32_t frames) {
  ZSampleBuffer b;
  b.SetFormat(1, 48000, frames, false);
  b.SetBitDepth(24);
  // Each frame has the same level of 0.5, so decoded sound is easy to tell from the zeros a
  // rejected length gives.
  for (int32_t i = 0; i < frames; ++i) b.Channel(0)[i] = 0.5f;
  ZMemoryStream out;
  SaveFlac(b, out);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize());
}

// A generator away from its defaults in every part the shape mode stores.
void ShapeSettingsOf(ZSignalGenerator& g) {
  // Sets the pending side only and commits nothing; tests that need the active side or the
  // rendered table commit and update themselves.
  ZShapeSettings& p = g.pendingShape;
  p.position = 12.25;
  p.envelopeDepth = 0.4;
  p.stepDepth = 0.3;
  p.smoothness = 0.2;
  p.customSampleDepth = 0.6;
  p.phase = 0.125;
  p.skew = -0.3;
  p.fullSkew = 0.1;
  p.halve = 0.7;
  // Stored as "Harmonic5", since the keys start at 2; the phase below is "HarmonicPhase8".
  p.harmonics[3] = 0.5;
  p.harmonicPhases[6] = 0.25;
  // Leaves the default step pattern, so the steps are stored one by one instead of by the
  // STEPPRESET code.
  p.stepValues[2] = -0.75;
  p.stepValues[5] = 1;  // equal to the default of "Item": no attribute
  p.postEnable = 1;
  p.postScale = 2;
  p.postAdd = -0.5;
  g.invert = 1;
  g.normalize = 0;
  g.interpolate10 = 0;
  // Steps from index 12 on are not stored and have to come back from the default pattern.
  g.shape.stepItemCount = 12;
  g.shape.stepTypes[1] = 7;
  g.shape.stepBaseLowest = 0;
  g.shape.stepQuantization = 4;
  g.shape.fundamental = 0.8;
  // Without this flag the point added next would not be stored at all.
  g.shape.transformEnable = 1;
  g.shape.transform.InsertPoint(1, ZEnvelopePoint(0.5, 0.2, 0.3));
  g.shape.amplitudeTransformEnable = 1;
  g.shape.amplitudeTransform.InsertPoint(1, ZEnvelopePoint(0, 0.5, 0));
  // A fifth point makes the custom shape differ from the default one, which would be left out of
  // the item.
  g.shape.customShape.InsertPoint(2, ZEnvelopePoint(0.5, 0.3, -0.4));
  g.shape.customSamplePresent = 1;
  // Stays within 0.9 of zero, so storing at 24 bits only rounds the points and clips none.
  for (int i = 0; i < N; ++i) g.shape.customSample[i] = float(std::sin(2 * M_PI * i / N) * 0.9);
  g.view.minX = 0.25;
  g.view.maxX = 0.5;
  g.view.ly = 1;
}

void HarmonicsSettingsOf(ZSignalGenerator& g) {
  g.mode = ZSignalGenerator::kHarmonicsMode;
  // Differs from the default of 32, so a reader that ignored the count would be noticed.
  g.harmonicCount = 40;
  ZHarmonicsSettings& h = g.pendingHarmonics;
  for (int i = 0; i < 40; ++i) {
    h.magnitudes[i] = 1.0f / float(i + 1);
    h.phases[i] = float(i) / 40;
    g.sampleMagnitudes[i] = 0.25f * float(i % 3);
    g.samplePhases[i] = 0.5f;
  }
  h.harmonicity = -0.2;
  h.slope = 0.3;
  h.sharpen = -0.4;
  h.harmonize = 0.9;
  // Too large for a signed 32-bit number, so the seed has to travel as 64 bits.
  g.seed = 4294967294;
  g.samplePosition = 0.6;
  g.sampleAveraging = 16;
  // Index 0 is "Quick". The value 2 would be left out when writing and prove nothing.
  g.detectionMode = 0;
  g.sampleFilePath = ZString("/tmp/voice.wav");
  // Without this flag neither of the sample's spectra is stored.
  g.sampleAvailable = 1;
}

TEST(SignalGeneratorPreset, FreshGeneratorWritesOnlyTheStepCodeAndAnEmptyZoom) {
  ZSignalGenerator g;
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  // One attribute means that no other setting was written at its default.
  ASSERT_EQ(item.Attributes().Count(), 1);
  const ZVariant* code = item.FindAttribute(ZHashedKey("STEPPRESET"));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->GetKind(), ZVariant::kInt32);
  EXPECT_EQ(code->AsInt(), 0);
  ASSERT_EQ(item.SubItemCount(), 1);
  EXPECT_EQ(item.FirstSubItem()->Name().ToUtf8(), "Zoom");
  // The empty zoom element stays in the item, unlike "Step" and "Operations", which are deleted
  // when they hold nothing.
  EXPECT_EQ(item.FirstSubItem()->Attributes().Count() + item.FirstSubItem()->SubItemCount(), 0);

  g.presets.Current().key = ZString("Folder~Bright Pad");
  ZDataItem named("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, named});
  EXPECT_EQ(Attr(named, "CurrentPresetID"), "Folder~Bright Pad");
  // The name is not stored, since a reader derives it from the ID.
  EXPECT_EQ(Attr(named, "CurrentPresetName"), "<none>");
}

TEST(SignalGeneratorPreset, ShapeModeRoundTripsWithACustomSample) {
  ZSignalGenerator g;
  ShapeSettingsOf(g);
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  // Step 5 holds 1, the default of the array, so it has no attribute; step 2 differs and has one.
  EXPECT_EQ(Attr(Sub(item, "Step"), "Item5"), "<none>");
  EXPECT_EQ(Attr(Sub(item, "Step"), "Item2"), "-0.75");
  EXPECT_EQ(Attr(item, "STEPPRESET"), "<none>");

  ZSignalGenerator back;
  // Reads into a fresh generator and writes once more. Comparing the two items covers whatever the
  // format stores without naming each field.
  Read(back, item);
  ZDataItem again("Preset");
  back.SerializeSettings(ZSerializer{kSerializeWrite, again});
  // Everything but the sample's bytes (re-quantised to 24 bits) comes back alike.
  Sub(item, "CustomSample").Value().Clear();
  // Both values are emptied, so that the texts differ only if something else does; the points are
  // compared one by one further down.
  Sub(again, "CustomSample").Value().Clear();
  EXPECT_EQ(Xml(again), Xml(item));
  EXPECT_EQ(back.activeShape.position, 12.25);
  EXPECT_EQ(back.pendingShape.stepValues[5], 1);
  // Index 13 lies past the count of 12 and is odd, where the default pattern holds -1.
  EXPECT_EQ(back.pendingShape.stepValues[13], -1);  // beyond the count: the pattern
  EXPECT_EQ(back.shape.customShape.Count(), 5);
  EXPECT_EQ(back.view.maxX, 0.5);
  EXPECT_EQ(back.view.ly, 1);
  ASSERT_EQ(back.shape.customSamplePresent, 1);
  // One step at 24 bits is about 1.2e-7, so rounding stays well inside the tolerance.
  for (int i = 0; i < N; ++i) ASSERT_NEAR(back.shape.customSample[i], g.shape.customSample[i], 1e-6) << i;
}

// The sample is unpacked no further than its largest FLAC: white noise, which FLAC
// cannot shrink, still comes back; a value that inflates far past that is refused.
TEST(SignalGeneratorPreset, TheCustomSampleInflatesOnlyAsFarAsItsFlacCanBe) {
  ZSignalGenerator g;
  ShapeSettingsOf(g);
  // A fixed seed gives the same noise on each run.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-1, 1);
  for (int i = 0; i < N; ++i) g.shape.customSample[i] = noise(random);
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  ZSignalGenerator back;
  Read(back, item);
  for (int i = 0; i < N; ++i) ASSERT_NEAR(back.shape.customSample[i], g.shape.customSample[i], 1e-6) << i;

  // 64 MiB of zeros shrink to very little when stored but are far above the 49152 bytes the reader
  // will unpack. The item still carries its flac attribute from the first write, so the limited
  // path is taken.
  const std::vector<uint8_t> zeros(size_t(64) << 20);
  Sub(item, "CustomSample").SetValueBuffer(zeros.data(), int64_t(zeros.size()), true);
  ZSignalGenerator bombed;
  try {
    bombed.SerializeSettings(ZSerializer{0, item});
    ADD_FAILURE() << "read";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Decompressed data exceeds the allowed size.");
  }
  // The flag is set to 1 before the value is unpacked, so a 0 here shows that the snapshot was put
  // back.
  EXPECT_EQ(bombed.shape.customSamplePresent, 0);
}

TEST(SignalGeneratorPreset, TheCustomSampleIsAFlacStreamOf8192Frames) {
  // Needs the command line tools as independent judges of the stream; without them the test is
  // skipped, not failed.
  if (!kvtest::HaveProgram("flac") || !kvtest::HaveProgram("metaflac")) GTEST_SKIP() << "flac is not installed";
  ZSignalGenerator g;
  ShapeSettingsOf(g);
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  ZDataItem& sample = Sub(item, "CustomSample");
  EXPECT_EQ(Attr(sample, "flac"), "1");
  EXPECT_EQ(Attr(sample, "Depth"), "0.6");
  std::vector<uint8_t> bytes = ValueBytes(sample);
  kvtest::TempDir dir;
  dir.Write("sample.flac", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(kvtest::RunProgram({"flac", "-t", "-s", dir / "sample.flac"}), 0);
  ASSERT_EQ(kvtest::RunProgram({"metaflac", "--show-total-samples", "--show-sample-rate", "--show-bps",
                                dir / "sample.flac"},
                               dir / "info.txt"),
            0);
  // metaflac prints one number per line in the order of its options: frames, sample rate, bits per
  // sample.
  EXPECT_EQ(dir.Read("info.txt"), "8192\n48000\n24\n");
}

TEST(SignalGeneratorPreset, HarmonicsModeRoundTripsBothSpectra) {
  ZSignalGenerator g;
  HarmonicsSettingsOf(g);
  g.pendingShape.position = 3;  // the shape side is not stored in this mode
  ZDataItem item("Preset");
  g.SerializeSettings(ZSerializer{kSerializeWrite, item});
  EXPECT_EQ(Attr(item, "Mode"), "Harmonics");
  EXPECT_EQ(Attr(item, "value"), "<none>");
  // The whole step block belongs to the other mode, so not even an empty element may appear.
  EXPECT_EQ(item.FindSubItem(ZString("Step")), nullptr);
  ZDataItem& harmonics = Sub(item, "Harmonics");
  // The spectrum is stored compressed, which the mark on the value shows.
  EXPECT_EQ(harmonics.FindSubItem(ZString("Magnitudes"))->Value().GetMark(), ZVariant::kZstd);

  ZSignalGenerator back;
  Read(back, item);
  ZDataItem again("Preset");
  back.SerializeSettings(ZSerializer{kSerializeWrite, again});
  EXPECT_EQ(Xml(again), Xml(item));
  EXPECT_EQ(back.mode, ZSignalGenerator::kHarmonicsMode);
  // The 3 set above was not stored, so the new generator has its default position.
  EXPECT_EQ(back.pendingShape.position, 5);
  EXPECT_EQ(back.seed, 4294967294);
  EXPECT_EQ(back.detectionMode, 0);
  EXPECT_EQ(back.sampleFilePath.ToUtf8(), "/tmp/voice.wav");
  for (int i = 0; i < 40; ++i) {
    // The active side is checked, as reading has to commit and not just fill the pending settings.
    // The floats are stored bit for bit, hence exact equality.
    EXPECT_EQ(back.activeHarmonics.magnitudes[i], g.pendingHarmonics.magnitudes[i]);
    EXPECT_EQ(back.activeHarmonics.phases[i], g.pendingHarmonics.phases[i]);
    EXPECT_EQ(back.sampleMagnitudes[i], g.sampleMagnitudes[i]);
    EXPECT_EQ(back.samplePhases[i], 0.5f);
  }
  // The first value past the count of 40 was not stored and stays at its reset value.
  EXPECT_EQ(back.activeHarmonics.magnitudes[40], 0);
}

// ---- the edge cases of the format, one row each ------------------------------------------

struct EdgeCase {
  const char* name;
  // Gets a fresh generator, so a row depends on no other row. Within a row several reads may
  // follow each other on purpose.
  std::function<void(ZSignalGenerator&)> run;
};

void Check(const EdgeCase& c) {
  // Adds the row's name to any failure message. An ASSERT that fails leaves only the row's lambda,
  // and the remaining rows still run.
  SCOPED_TRACE(c.name);
  ZSignalGenerator g;
  c.run(g);
}

TEST(SignalGeneratorPreset, EdgeCasesOfTheFormat) {
  const EdgeCase cases[] = {
      {"Mode ignores case", [](ZSignalGenerator& g) {
         ReadText(g, "<p Mode='hARMONICS'/>");
         EXPECT_EQ(g.mode, ZSignalGenerator::kHarmonicsMode);
         // "Sine" is no mode name. The result is the shape mode and not the harmonics mode left by
         // the read before.
         ReadText(g, "<p Mode='Sine'/>");
         EXPECT_EQ(g.mode, ZSignalGenerator::kShapeMode);
       }},
      {"Smoothness is held to 0..1, the position is not", [](ZSignalGenerator& g) {
         ReadText(g, "<p Smoothness='1.5' value='22'/>");
         // 1.5 comes down to 1, and below -0.2 comes up to 0.
         EXPECT_EQ(g.activeShape.smoothness, 1);
         ReadText(g, "<p Smoothness='-0.2'/>");
         EXPECT_EQ(g.activeShape.smoothness, 0);
         ZDataItem item;
         item.SetAttribute(ZHashedKey("value"), ZVariant(22.0));
         Read(g, item);
         EXPECT_EQ(g.pendingShape.position, 22);
       }},
      {"an element subitem comes before the attribute", [](ZSignalGenerator& g) {
         // Both forms are present for step 3 with different values, so the result shows which one
         // wins.
         ReadText(g, "<p><Step Item3='0.25'><Item3 value='-0.5'/></Step></p>");
         EXPECT_EQ(g.activeShape.stepValues[3], -0.5);
       }},
      {"a comma is a decimal point; integers end at the first other character", [](ZSignalGenerator& g) {
         // "-3x" parses as -3, and the later check on step types turns it into 0. The direct array
         // read below skips that check and shows the parsed number.
         ReadText(g, "<p><Step Item1='0,5' Types0='5x' Types1='abc' Types2='-3x'/></p>");
         EXPECT_EQ(g.activeShape.stepValues[1], 0.5);
         EXPECT_EQ(g.shape.stepTypes[0], 5);
         EXPECT_EQ(g.shape.stepTypes[1], 0);
         EXPECT_EQ(g.shape.stepTypes[2], 0);  // -3 is no step type
         ZDataItem item;
         ReadXml(item, "<Step Types0='-3x' Types1='x' Types2='4294967296' Types3='-2147483648'/>");
         // The 9s are neither a default nor a stored value, so one left over would reveal an
         // element that was not assigned.
         int32_t types[4] = {9, 9, 9, 9};
         SerializeIntArray(ZSerializer{0, item}, types, 4, ZString("Types"), 0, 7);
         EXPECT_EQ(types[0], -3);
         // Text without digits is the number 0, not the missing case, so the default of 7 does not
         // apply.
         EXPECT_EQ(types[1], 0);
         EXPECT_EQ(types[2], 7);  // beyond 32 bits: the default
         EXPECT_EQ(types[3], INT32_MIN);
       }},
      {"without STEPPRESET the counted steps read as 1", [](ZSignalGenerator& g) {
         ReadText(g, "<p/>");
         // The default count is 8: those steps read as 1, and the rest keep the pattern of 1 on
         // even and -1 on odd indices.
         for (int i = 0; i < 32; ++i) EXPECT_EQ(g.activeShape.stepValues[i], i < 8 || i % 2 == 0 ? 1 : -1) << i;
         // The 7 shows that the code's value does not matter. Item1 is ignored, which leaves step
         // 1 at the pattern's -1.
         ReadText(g, "<p STEPPRESET='7'><Step Item1='0.5'/></p>");
         EXPECT_EQ(g.activeShape.stepValues[1], -1);
       }},
      {"the alternate shape set turns the crossfade's default off", [](ZSignalGenerator& g) {
         g.useAlternateShapeSet = 1;
         g.interpolateShapeChanges = 0;
         ZDataItem item;
         g.SerializeSettings(ZSerializer{kSerializeWrite, item});
         EXPECT_EQ(Attr(item, "InterpolateShapeChanges"), "<none>");
         // Set to 1 first, so that the 0 after reading cannot be a leftover.
         g.interpolateShapeChanges = 1;
         ReadText(g, "<p/>");
         EXPECT_EQ(g.interpolateShapeChanges, 0);
         g.interpolateShapeChanges = 1;
         ZDataItem on;
         g.SerializeSettings(ZSerializer{kSerializeWrite, on});
         EXPECT_EQ(Attr(on, "InterpolateShapeChanges"), "1");
       }},
      {"a stored transform is ignored while it is off", [](ZSignalGenerator& g) {
         ZEnvelope bent;
         bent.ResetToLine(0, 1);
         // A third point sets this envelope apart from the two-point line a reset generator has.
         bent.InsertPoint(1, ZEnvelopePoint(0.5, 0.9, 0));
         ZDataItem item;
         bent.SerializePreset(kSerializeWrite, Sub(Sub(item, "Operations"), "Transform"), true);
         Read(g, item);
         EXPECT_EQ(g.shape.transform.Count(), 2);
         // The same stored points take effect once the flag is on, so it was the flag and not the
         // data that held them back.
         Sub(item, "Operations").SetAttribute(ZHashedKey("TransformEnable"), ZVariant(int32_t(1)));
         Read(g, item);
         EXPECT_EQ(g.shape.transform.Count(), 3);
       }},
      {"a FLAC sample of 4096 frames reads as zeros", [](ZSignalGenerator& g) {
         std::vector<uint8_t> flac = FlacOf(4096);
         ZDataItem item;
         ZDataItem& sample = Sub(item, "CustomSample");
         sample.SetValueBuffer(flac.data(), int64_t(flac.size()), false);
         sample.SetAttribute(ZHashedKey("flac"), ZVariant(int32_t(0)));  // any value counts
         g.shape.customSample[10] = 0.5f;
         Read(g, item);
         EXPECT_EQ(g.shape.customSamplePresent, 1);
         for (int i = 0; i < N; ++i) ASSERT_EQ(g.shape.customSample[i], 0) << i;
         std::vector<uint8_t> full = FlacOf(N);
         // The same item with a full-length stream is accepted, which puts the earlier zeros down
         // to the length alone.
         sample.SetValueBuffer(full.data(), int64_t(full.size()), false);
         Read(g, item);
         EXPECT_NEAR(g.shape.customSample[100], 0.5, 1e-6);
       }},
      {"a loaded sample at depth 0 is still written", [](ZSignalGenerator& g) {
         g.shape.customSamplePresent = 1;
         ZDataItem item;
         g.SerializeSettings(ZSerializer{kSerializeWrite, item});
         EXPECT_EQ(Attr(Sub(item, "CustomSample"), "Depth"), "0");
         // The remaining operations are at their defaults, so their element was removed again
         // after writing.
         EXPECT_EQ(item.FindSubItem(ZString("Operations")), nullptr);
       }},
      {"10 magnitudes for a count of 32 give 22 zeros", [](ZSignalGenerator& g) {
         // The fill of 0.7 shows which places the read touches: 0 to 9 take stored values, 10 to
         // 31 become zero and those from 32 on keep 0.7. The block is read by itself, without the
         // reset a full read begins with.
         for (float& m : g.pendingHarmonics.magnitudes) m = 0.7f;
         float ten[10] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
         ZDataItem item;
         item.SetAttribute(ZHashedKey("Count"), ZVariant(int32_t(32)));
         Sub(item, "Magnitudes").SetValueBuffer(ten, sizeof ten, true);
         g.SerializeSpectrum(ZSerializer{0, item});
         for (int i = 0; i < 256; ++i)
           ASSERT_EQ(g.activeHarmonics.magnitudes[i], i < 10 ? ten[i] : (i < 32 ? 0 : 0.7f)) << i;
         EXPECT_EQ(g.activeHarmonics.phases[0], 0);  // no "Phases": zeros
       }},
      {"X0 and Y0 without Magnitudes are the older form", [](ZSignalGenerator& g) {
         // Mixes attributes, a decimal comma and a subitem in a single array. Y1 is missing and
         // reads as 0.
         ReadText(g, "<p Mode='Harmonics'><Harmonics Count='3' X0='0.5' X2='0,25' Y0='0.125'><X1 value='0.75'/>"
                     "</Harmonics></p>");
         EXPECT_EQ(g.harmonicCount, 3);
         EXPECT_EQ(g.activeHarmonics.magnitudes[0], 0.5f);
         EXPECT_EQ(g.activeHarmonics.magnitudes[1], 0.75f);
         EXPECT_EQ(g.activeHarmonics.magnitudes[2], 0.25f);
         EXPECT_EQ(g.activeHarmonics.phases[0], 0.125f);
         EXPECT_EQ(g.activeHarmonics.phases[1], 0);
       }},
      {"DetectionMode ignores case and takes whole texts only", [](ZSignalGenerator& g) {
         ReadText(g, "<p Mode='Harmonics'><Harmonics DetectionMode='qUICK'/></p>");
         EXPECT_EQ(g.detectionMode, 0);
         ReadText(g, "<p Mode='Harmonics'><Harmonics DetectionMode='accurate BY detection'/></p>");
         EXPECT_EQ(g.detectionMode, 1);
         // "Accurate" begins two of the names but equals neither, so the omitted value 2 applies.
         ReadText(g, "<p Mode='Harmonics'><Harmonics DetectionMode='Accurate'/></p>");
         EXPECT_EQ(g.detectionMode, 2);
       }},
      {"an empty SampleFilePath is written and read back", [](ZSignalGenerator& g) {
         ZDataItem item;
         g.SerializeHarmonicsGenerator(ZSerializer{kSerializeWrite, item});
         ASSERT_NE(item.FindAttribute(ZHashedKey("SampleFilePath")), nullptr);
         EXPECT_EQ(Attr(item, "SampleFilePath"), "");
         EXPECT_EQ(Attr(item, "DetectionMode"), "<none>");
         // A path is in place before the read, so the empty stored text has to replace it.
         g.sampleFilePath = ZString("/a.wav");
         g.SerializeHarmonicsGenerator(ZSerializer{0, item});
         EXPECT_TRUE(g.sampleFilePath.IsEmpty());
         ZDataItem none;
         g.sampleFilePath = ZString("/a.wav");
         g.SerializeHarmonicsGenerator(ZSerializer{0, none});
         EXPECT_EQ(g.sampleFilePath.ToUtf8(), "/a.wav");  // kept when missing
       }},
      {"the current preset's name comes from its ID", [](ZSignalGenerator& g) {
         ReadText(g, "<p CurrentPresetID='Folder~Sub~Bright Pad'/>");
         EXPECT_EQ(g.presets.Current().name.ToUtf8(), "Bright Pad");
         EXPECT_EQ(g.presets.Current().key.ToUtf8(), "Folder~Sub~Bright Pad");
         ReadText(g, "<p CurrentPresetID='Plain'/>");
         EXPECT_EQ(g.presets.Current().name.ToUtf8(), "Plain");
         // A stored name wins over the "B" that the ID would give.
         ReadText(g, "<p CurrentPresetID='A~B' CurrentPresetName='Shown'/>");
         EXPECT_EQ(g.presets.Current().name.ToUtf8(), "Shown");
         ReadText(g, "<p/>");
         EXPECT_TRUE(g.presets.Current().name.IsEmpty());
       }},
      {"counts come into range", [](ZSignalGenerator& g) {
         // The count of 40 is cut to 32, and the types are then read for all 32 steps. Type 36 is
         // the highest valid one; 37 turns into 0.
         ReadText(g, "<p><Step StepItemCount='40' Types31='37' Types30='36'/></p>");
         EXPECT_EQ(g.shape.stepItemCount, 32);
         EXPECT_EQ(g.shape.stepTypes[31], 0);
         EXPECT_EQ(g.shape.stepTypes[30], 36);
         ReadText(g, "<p><Step StepItemCount='1'/></p>");
         EXPECT_EQ(g.shape.stepItemCount, 2);
         ReadText(g, "<p Mode='Harmonics'><Harmonics Count='1000'/></p>");
         EXPECT_EQ(g.harmonicCount, 256);
         ReadText(g, "<p Mode='Harmonics'><Harmonics Count='0'/></p>");
         EXPECT_EQ(g.harmonicCount, 1);
         // This number does not fit 32 bits, so it counts as unreadable and gives 32, not the
         // upper end of 256.
         ReadText(g, "<p Mode='Harmonics'><Harmonics Count='4294967300'/></p>");
         EXPECT_EQ(g.harmonicCount, 32);
       }},
      {"reals that are not finite read as their defaults", [](ZSignalGenerator& g) {
         ZDataItem item;
         // Set as real values and not through XML text, so the check on stored doubles is the one
         // exercised.
         item.SetAttribute(ZHashedKey("value"), ZVariant(kNaN));
         item.SetAttribute(ZHashedKey("EnvelopeDepth"), ZVariant(HUGE_VAL));
         item.SetAttribute(ZHashedKey("Normalize"), ZVariant(kNaN));
         Sub(item, "Step").SetAttribute(ZHashedKey("Item0"), ZVariant(-HUGE_VAL));
         Sub(item, "Operations").SetAttribute(ZHashedKey("PostScale"), ZVariant(kNaN));
         Sub(item, "Operations").SetAttribute(ZHashedKey("Skew"), ZVariant(1e300));  // finite: kept
         Read(g, item);
         EXPECT_EQ(g.activeShape.envelopeDepth, 0);
         EXPECT_EQ(g.activeShape.stepValues[0], 1);
         EXPECT_EQ(g.activeShape.postScale, 1);
         EXPECT_EQ(g.activeShape.skew, 1e300);
         EXPECT_EQ(g.activeShape.position, 5);
         // A flag that is NaN takes its default of 1.
         EXPECT_EQ(g.normalize, 1);
       }},
      {"NaN in a raw sample or a decoded spectrum reads as 0", [](ZSignalGenerator& g) {
         std::vector<float> raw(N, 0.25f);
         raw[7] = float(kNaN);
         raw[8] = float(HUGE_VAL);
         ZDataItem item;
         // Without the flac attribute the value is read as raw floats, which need all 8192 points.
         Sub(item, "CustomSample").SetValueBuffer(raw.data(), int64_t(raw.size() * 4), false);
         Read(g, item);
         EXPECT_EQ(g.shape.customSample[6], 0.25f);
         EXPECT_EQ(g.shape.customSample[7], 0);
         EXPECT_EQ(g.shape.customSample[8], 0);
         // Both arrays use the same three values: index 1 is NaN and index 2 an infinity, and
         // either must read as 0.
         float spectrum[3] = {0.5f, float(kNaN), -float(HUGE_VAL)};
         ZDataItem h;
         h.SetAttribute(ZHashedKey("Count"), ZVariant(int32_t(3)));
         Sub(h, "Magnitudes").SetValueBuffer(spectrum, sizeof spectrum, true);
         Sub(h, "Phases").SetValueBuffer(spectrum, sizeof spectrum, true);
         g.SerializeSpectrum(ZSerializer{0, h});
         EXPECT_EQ(g.activeHarmonics.magnitudes[0], 0.5f);
         EXPECT_EQ(g.activeHarmonics.magnitudes[1], 0);
         EXPECT_EQ(g.activeHarmonics.phases[2], 0);
       }},
      {"a raw sample shorter than 32768 bytes fails, an empty one keeps the points", [](ZSignalGenerator& g) {
         // A hundred floats are 400 bytes.
         std::vector<float> raw(100, 0.25f);
         ZDataItem item;
         Sub(item, "CustomSample").SetValueBuffer(raw.data(), int64_t(raw.size() * 4), false);
         try {
           Read(g, item);
           ADD_FAILURE() << "no exception";
         } catch (const ZException& e) {
           EXPECT_EQ(e.message.ToUtf8(), "Value doesn't have correct format.");
         }
         g.shape.customSample[3] = 0.125f;
         ZDataItem empty;
         Sub(empty, "CustomSample");
         // Read through the block operation, so no reset runs first and the point set above can
         // show that an empty value changes nothing.
         g.SerializeShapeOperations(ZSerializer{0, empty});
         EXPECT_EQ(g.shape.customSamplePresent, 1);
         EXPECT_EQ(g.shape.customSample[3], 0.125f);
       }},
  };
  for (const EdgeCase& c : cases) Check(c);
}

// ---- a failed read ---------------------------------------------------------------------

TEST(SignalGeneratorPreset, AFailedReadLeavesTheGeneratorAsItWas) {
  std::vector<uint8_t> good = FlacOf(N);
  std::vector<uint8_t> bad = good;
  // Changes every third byte from the middle on. The start of the stream remains intact, so the
  // fault shows up while decoding and not at the first bytes.
  for (size_t i = bad.size() / 2; i < bad.size(); i += 3) bad[i] ^= 0x5a;
  const struct {
    const char* name;
    // Fills an empty item with input that has to throw partway through a read.
    std::function<void(ZDataItem&)> make;
  } damaged[] = {
      {"legacy element without value", [](ZDataItem& p) { ReadXml(p, "<p Invert='1'><Step><Item2/></Step></p>"); }},
      {"legacy harmonic without value",
       [](ZDataItem& p) { ReadXml(p, "<p Mode='Harmonics'><Harmonics Count='3'><X1/></Harmonics></p>"); }},
      {"damaged FLAC", [&](ZDataItem& p) {
         // A valid position comes along with the damaged sample. It is read earlier, so the check
         // for 12.25 below proves that it was taken back.
         p.SetAttribute(ZHashedKey("value"), ZVariant(1.0));
         ZDataItem& s = Sub(p, "CustomSample");
         s.SetValueBuffer(bad.data(), int64_t(bad.size()), false);
         s.SetAttribute(ZHashedKey("flac"), ZVariant(int32_t(1)));
       }},
      {"FLAC of more than 8192 frames", [](ZDataItem& p) {
         // 24576 frames are far above the frame limit given to the decoder, and this throws,
         // whereas a stream that is too short reads as zeros.
         std::vector<uint8_t> longer = FlacOf(N * 3);
         ZDataItem& s = Sub(p, "CustomSample");
         s.SetValueBuffer(longer.data(), int64_t(longer.size()), false);
         s.SetAttribute(ZHashedKey("flac"), ZVariant(int32_t(1)));
       }},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    ZSignalGenerator g;
    ShapeSettingsOf(g);
    // Sixteen frames stand in the analysis sample, which a successful read would clear and the
    // snapshot does not hold.
    g.analysisSample.SetFormat(1, 48000, 16, true);
    g.CommitSettings();
    g.Update();
    g.presets.Current().key = ZString("F~Kept");
    // Taken after the commit and update, so the text and the table below describe the same settled
    // state.
    const std::string before = Write(g);
    const std::vector<float> table(g.Table(), g.Table() + N);
    ZDataItem preset;
    d.make(preset);
    EXPECT_THROW(Read(g, preset), ZException);
    EXPECT_EQ(Write(g), before);
    // The rendered table must be the same too, which holds as long as a failing read never gets to
    // Update.
    EXPECT_EQ(std::vector<float>(g.Table(), g.Table() + N), table);
    EXPECT_EQ(g.analysisSample.Length(), 16);
    EXPECT_EQ(g.activeShape.position, 12.25);

    // The same through the presettable operation, and as a preset bar applies it.
    EXPECT_THROW(g.LoadPreset(preset, nullptr), ZException);
    EXPECT_EQ(Write(g), before);
    // This path reports failure by its result and lets no exception out.
    EXPECT_FALSE(g.presets.ApplyPresetItem(preset, nullptr));
    EXPECT_EQ(Write(g), before);
  }
}

TEST(SignalGeneratorPreset, SavePresetWritesNothingWhenTheNameIsCancelled) {
  ZScriptedQuestions questions;
  // Answers are used in order: the first save is cancelled and the second gets the name "Warm".
  questions.edits = {ZScriptedQuestions::kCancel, "Warm"};
  // The scripted answers stand in for the program's questions until this object leaves scope.
  ZSlot<ZQuestions>::Override answering{g_questionsSlot, &questions};
  ZSignalGenerator g;
  ZDataItem cancelled("preset");
  EXPECT_FALSE(g.SavePreset(cancelled, 0, nullptr, false, ZString()));
  // The item must be completely empty, which needs the name to be settled before any setting is
  // written.
  EXPECT_EQ(cancelled.Attributes().Count() + cancelled.SubItemCount(), 0);

  ZDataItem saved("preset");
  EXPECT_TRUE(g.SavePreset(saved, 0, nullptr, false, ZString()));
  EXPECT_EQ(Attr(saved, "name"), "Warm");
  EXPECT_EQ(Attr(saved, "STEPPRESET"), "0");

  g.pendingShape.position = 2;
  ZDataItem quick("preset");
  // A quick save has to succeed without a question, as both scripted answers are used up.
  EXPECT_TRUE(g.SavePreset(quick, 0, nullptr, true, ZString()));
  ZSignalGenerator loaded;
  EXPECT_TRUE(loaded.LoadPreset(quick, nullptr));
  EXPECT_EQ(loaded.activeShape.position, 2);
}

// ---- randomisation ------------------------------------------------------------------------

// The shared generator's sequence, stepped here from a known state.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    // The state has 48 bits, and a draw is its upper 32.
    state = (state * 25214903917ull + 11) & ((uint64_t{1} << 48) - 1);
    return uint32_t(state >> 16);
  }
  double Unit() {
    uint32_t v = Next();
    // Dividing by 2^32 - 1 would turn the highest draw into exactly 1. Mapping it to 0 keeps the
    // result below 1.
    return v == 0xFFFFFFFFu ? 0 : v / 4294967295.0;
  }
};

// Draws made since the shared generator stood at state.
int DrawsSince(uint64_t state) {
  // Takes one draw from the shared generator itself, so it belongs after the last checked draw or
  // before a new seed. It then counts how many model steps come before the same number: 0 means
  // nothing was drawn, and -1 means no match within 100.
  uint32_t next = zrandom::Next32();
  Lcg model{state};
  for (int n = 0; n < 100; ++n)
    if (model.Next() == next) return n;
  return -1;
}

// A state from which the k-th draw (from 1) yields 0xFFFFFFFF.
uint64_t StateBeforeMaximum(int k) {
  const uint64_t mask = (uint64_t{1} << 48) - 1, a = 25214903917ull;
  // Finds the multiplier's inverse by Newton's method. An odd number is its own inverse in the low
  // 3 bits and each round doubles the correct bits, so six rounds are more than the 48 needed.
  uint64_t inverse = a;
  for (int i = 0; i < 6; ++i) inverse *= 2 - a * inverse;
  // The upper 32 bits of this state are all ones. Undoing k steps, by subtracting 11 and
  // multiplying by the inverse, leads to the state from which the k-th draw lands here. Wrapping
  // in the subtraction does no harm, as the mask keeps 48 bits.
  uint64_t s = 0xFFFFFFFF0000ull;
  for (int i = 0; i < k; ++i) s = ((s - 11) * inverse) & mask;
  return s;
}

TEST(SignalGeneratorRandomize, NormalModeMakesNoDraw) {
  ZSignalGenerator g;
  const std::string before = Write(g);
  // Seeding comes after the first write and right before the call, so only draws made by Randomize
  // are counted.
  zrandom::Seed(12345);
  g.Randomize();
  EXPECT_EQ(DrawsSince(12345), 0);
  EXPECT_EQ(Write(g), before);
}

TEST(SignalGeneratorRandomize, SmallVariationMovesTheTenParametersOnly) {
  ZSignalGenerator g;
  ZHarmonicsSettings& h = g.pendingHarmonics;
  // Both this and the noise lie outside their ranges. An amount of 0 moves nothing, so the results
  // 1 and 0 come from the clamp alone.
  h.harmonicity = 3;
  h.noise = -2;
  h.sampleRatio = 0.5;
  h.magnitudes[4] = 0.25f;
  g.seed = 77;
  zrandom::Seed(99);
  g.RandomizeHarmonicsSettings(0);
  // One draw per parameter is used even when the amount makes it useless, so the sequence does not
  // depend on the amount.
  EXPECT_EQ(DrawsSince(99), 10);
  EXPECT_EQ(h.harmonicity, 1);
  EXPECT_EQ(h.noise, 0);
  EXPECT_EQ(h.sampleRatio, 0.5);
  EXPECT_EQ(h.magnitudes[4], 0.25f);
  EXPECT_EQ(g.seed, 77);

  zrandom::Seed(99);
  g.RandomizeHarmonicsSettings(0.1);
  Lcg model{99};
  // Filled in the order of the parameter table: index 1 is the slope and index 9 the sample ratio.
  double moves[10];
  for (double& m : moves) m = (2 * model.Unit() - 1) * 0.1;
  // -0.5 is the slope of a fresh generator.
  EXPECT_NEAR(h.slope, std::clamp(-0.5 + moves[1], -1.0, 1.0), 1e-12);
  EXPECT_NEAR(h.sampleRatio, std::clamp(0.5 + moves[9], 0.0, 1.0), 1e-12);
  // The model stands after its ten draws, so 0 here means that the code made exactly ten as well.
  EXPECT_EQ(DrawsSince(model.state), 0);
}

TEST(SignalGeneratorRandomize, FreshValuesFollowTheDraws) {
  // The first amount is just above the threshold for fresh values and the second far above it;
  // both must act alike.
  for (double amount : {0.99999999995, 2.0}) {
    for (uint64_t start : {1ull, 2ull, 3ull, 4ull, 5ull, 6ull, 7ull, 8ull}) {
      SCOPED_TRACE(start);
      ZSignalGenerator g;
      zrandom::Seed(start);
      g.RandomizeHarmonicsSettings(amount);
      Lcg m{start};
      const ZHarmonicsSettings& h = g.pendingHarmonics;
      // The model is read in step with the code, one value after another, so these lines cannot be
      // reordered.
      EXPECT_NEAR(h.harmonicity, 2 * std::sqrt(m.Unit()) - 1, 1e-12);
      double u = m.Unit();
      EXPECT_NEAR(h.slope, 2 * u * u - 1, 1e-12);
      EXPECT_NEAR(h.fullness, m.Unit(), 1e-12);
      EXPECT_NEAR(h.fundamentalMinimum, std::sqrt(m.Unit()), 1e-12);
      EXPECT_EQ(g.seed, int64_t(m.Next()));
      const double* post[6] = {&h.sharpen, &h.noise, &h.clean, &h.compress, &h.harmonize, &h.sampleRatio};
      for (int i = 0; i < 6; ++i) {
        double lo = i == 0 ? -1 : 0;
        // The second draw is made only when the first is at most 0.5. Sharpen, at index 0, spans
        // -1..1 and the others 0..1.
        double expected = m.Unit() > 0.5 ? lo : (i == 0 ? 2 * m.Unit() - 1 : m.Unit());
        EXPECT_NEAR(*post[i], expected, 1e-12) << i;
      }
      int draws = DrawsSince(start);
      // Five draws for the main values and the seed, then one or two for each of the six stages:
      // 11 to 17.
      EXPECT_GE(draws, 11);
      EXPECT_LE(draws, 17);
    }
  }
}

TEST(SignalGeneratorRandomize, TheHighestDrawCountsAsZero) {
  ZSignalGenerator g;
  // Makes the first draw the highest one. Counted as 0 it gives 2 * 0 - 1 = -1, where a plain
  // division would give 1.
  zrandom::Seed(StateBeforeMaximum(1));
  g.RandomizeHarmonicsSettings(1);
  EXPECT_EQ(g.pendingHarmonics.harmonicity, -1);
  zrandom::Seed(StateBeforeMaximum(2));
  g.RandomizeHarmonicsSettings(1);
  EXPECT_EQ(g.pendingHarmonics.slope, -1);
  // The fifth draw is the seed, taken as a raw number and with its own rule that turns the highest
  // value into 0.
  zrandom::Seed(StateBeforeMaximum(5));
  g.RandomizeHarmonicsSettings(1);
  EXPECT_EQ(g.seed, 0);
  zrandom::Seed(StateBeforeMaximum(6));  // Sharpen's first draw: u = 0, not above 0.5
  g.RandomizeHarmonicsSettings(1);
  // The stage is on, so a second draw sets the value; -1 would mean it had been switched off.
  EXPECT_NE(g.pendingHarmonics.sharpen, -1);
}

TEST(SignalGeneratorRandomize, HarmonicsModeRegeneratesAndCommits) {
  ZSignalGenerator g;
  g.mode = ZSignalGenerator::kHarmonicsMode;
  zrandom::Seed(4242);
  g.Randomize();
  // Copied after the call, so it holds the parameters and the seed belongs to the same run.
  const ZHarmonicsSettings fresh = g.pendingHarmonics;
  EXPECT_EQ(g.activeHarmonics.harmonicity, fresh.harmonicity);
  ZHarmonicsSettings expected = fresh;
  // Generating again from the same parameters must give the same magnitudes, which shows that the
  // committed spectrum was made from the new values and not the old ones.
  g.GenerateHarmonics(expected);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(g.activeHarmonics.magnitudes[i], expected.magnitudes[i]) << i;
}

}  // namespace

// The signal generator's preset item: the main item, the step sequence, the shape
// operations, spectrum and harmonics generator blocks, the presettable operations and
// the randomisation of the harmonics generator's parameters.
//
// Sections: encoding of single settings; indexed arrays and the current preset; the
// snapshot a failed read goes back to; the blocks; the main item; presets and random.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_file.h"
#include "core/exception.h"
#include "core/random.h"
#include "io/memory_stream.h"
#include "siggen/preset_format.h"
#include "siggen/signal_generator.h"

// One flag for the whole program rather than a field of a generator, so a preset read into one
// generator changes it for others too. SerializeSettingsIn passes it through a local copy, and
// GeneratorSnapshot saves and restores it along with the fields.
std::atomic<uint8_t> g_showHighlightPosition{1};

namespace kv::siggen_internal {

// Values closer than this count as equal, so a setting 1e-11 away from its default is left out of
// the item and comes back as the exact default.
constexpr double kTolerance = 1e-10;
constexpr int32_t kFlacFrameLimit = kShapePoints + 1;
// The most the custom sample's FLAC can take: its frames stored verbatim at 32 bits,
// with room for the headers and metadata a writer adds.
constexpr int64_t kMaxCustomSampleFlac = int64_t(kShapePoints) * 4 + 16384;

// ---- encoding of single settings ---------------------------------------------------------

// "-", then digits up to the first other character; false when the number leaves lo..hi.
bool ParseIntText(const ZString& text, int64_t lo, int64_t hi, int64_t& out) {
  int32_t i = 0;
  // Text without digits is not an error: "abc" and "" both give 0 and true, and "5x" gives 5. Only
  // a number out of range returns false.
  bool negative = text.Length() > 0 && text[0] == u'-';
  if (negative) i = 1;
  // The limit is a magnitude, and only the bound on the number's own side of zero is checked, so
  // lo must not be positive nor hi negative. Adding 1 before negating keeps INT64_MIN from
  // overflowing; for INT32_MIN the result is 2147483648.
  const uint64_t limit = negative ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
  uint64_t v = 0;
  for (; i < text.Length(); ++i) {
    char16_t c = text[i];
    if (c < u'0' || c > u'9') break;
    uint64_t digit = static_cast<uint64_t>(c - u'0');
    // Tested before multiplying, so v never passes limit. With limit 2147483647 and v 214748364,
    // digit 7 gives 2147483640 / 10 = 214748364 and passes, while digit 8 gives 214748363 and
    // fails. The subtraction needs a limit of at least 9, as the 32-bit and 64-bit ranges used
    // here have.
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // Negating the unsigned value lets a magnitude of 2^63 become INT64_MIN without signed overflow.
  out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// An integer setting from any stored kind; false when it does not fit lo..hi or is a
// real that is not finite.
bool ValueToInt(const ZVariant& v, int64_t lo, int64_t hi, int64_t& out) {
  switch (v.GetKind()) {
    case ZVariant::kText:
      return ParseIntText(v.AsString(), lo, hi, out);
    case ZVariant::kFloat:
    case ZVariant::kDouble: {
      // Rounds by the current rounding mode, which by default takes halves to the even neighbour:
      // 2.5 gives 2 and 3.5 gives 4.
      double d = std::nearbyint(v.AsDouble());
      // Written as a negated pair because NaN compares false with both bounds and is refused that
      // way, as the infinities are.
      if (!(d >= double(lo) && d <= double(hi))) return false;
      out = static_cast<int64_t>(d);
      return true;
    }
    case ZVariant::kBuffer:
      return false;
    default:
      // out is set before the range test, so after a false return it may hold a number outside
      // lo..hi. Callers use it only when the result is true.
      out = v.AsInt64();
      return out >= lo && out <= hi;
  }
}

// Buffers have no numeric reading and are refused. On false, out may be untouched or not finite,
// so callers switch to their own fallback.
bool ValueToFiniteDouble(const ZVariant& v, double& out) {
  if (v.GetKind() == ZVariant::kBuffer) return false;
  out = v.AsDouble();
  return std::isfinite(out);
}

// A missing attribute, a buffer and a value that is not finite all give fallback. d has no initial
// value and is read only after the conversion succeeded.
double ReadDouble(const ZDataItem& item, const ZHashedKey& key, double fallback) {
  const ZVariant* v = item.FindAttribute(key);
  double d;
  return v && ValueToFiniteDouble(*v, d) ? d : fallback;
}

// A number beyond 32 bits gives fallback instead of being cut down: "4294967300" does not turn
// into 4.
int32_t ReadInt(const ZDataItem& item, const ZHashedKey& key, int32_t fallback) {
  const ZVariant* v = item.FindAttribute(key);
  int64_t n;
  return v && ValueToInt(*v, INT32_MIN, INT32_MAX, n) ? static_cast<int32_t>(n) : fallback;
}

uint8_t ReadFlag(const ZDataItem& item, const ZHashedKey& key, bool fallback) {
  const ZVariant* v = item.FindAttribute(key);
  if (v == nullptr) return fallback ? 1 : 0;
  if (v->GetKind() == ZVariant::kText) {
    int64_t n;
    // Text counts by its leading integer: "12" gives 1, "0" gives 0, and text that does not start
    // with a number gives 0. One too large even for 64 bits is certainly not zero, hence the 1.
    return ParseIntText(v->AsString(), INT64_MIN, INT64_MAX, n) ? (n != 0 ? 1 : 0) : 1;
  }
  // NaN and the infinities have no sensible truth value, so they count as a missing setting.
  if ((v->GetKind() == ZVariant::kFloat || v->GetKind() == ZVariant::kDouble) && !std::isfinite(v->AsDouble()))
    return fallback ? 1 : 0;
  return v->AsBool() ? 1 : 0;
}

// Settings: a pair of directions per kind. "Kept" keys take their fallback from the
// field itself; others from their default.
class Codec {
 public:
  // Keeps a reference to the item, not a copy, so the item must outlive the codec.
  explicit Codec(const ZSerializer& s) : writing_(s.Writing()), item_(s.item) {}
  bool Writing() const { return writing_; }
  ZDataItem& Item() { return item_; }

  // Leaving out defaults keeps presets small, but it ties the format to the default passed here:
  // changing it changes what existing presets without the key read as. A NaN field fails the
  // comparison, is not written and so reads back as the default.
  void Double(const ZHashedKey& k, double& field, double defaultValue) {
    if (writing_) {
      if (std::fabs(field - defaultValue) >= kTolerance) item_.SetAttribute(k, ZVariant(field));
    } else {
      field = ReadDouble(item_, k, defaultValue);
    }
  }
  // Written even at its usual value. When the key is missing the field stays, which means the
  // reset value during a main read but the present value when a block is read by itself.
  void DoubleAlways(const ZHashedKey& k, double& field) {
    if (writing_)
      item_.SetAttribute(k, ZVariant(field));
    else
      field = ReadDouble(item_, k, field);
  }
  void Flag(const ZHashedKey& k, uint8_t& field, bool defaultValue) {
    if (writing_) {
      // Compared as truth values, so a field holding 2 equals a default of true; what gets stored
      // is 0 or 1.
      if ((field != 0) != defaultValue) {
        ZVariant v;
        v.SetInt8(field != 0 ? 1 : 0);
        item_.SetAttribute(k, v);
      }
    } else {
      field = ReadFlag(item_, k, defaultValue);
    }
  }
  void Int(const ZHashedKey& k, int32_t& field, int32_t defaultValue) {
    if (writing_) {
      if (field != defaultValue) item_.SetAttribute(k, ZVariant(field));
    } else {
      field = ReadInt(item_, k, defaultValue);
    }
  }
  // Counts come into lo..hi as they are read.
  void Count(const ZHashedKey& k, int32_t& field, int32_t defaultValue, int32_t lo, int32_t hi, bool always) {
    if (writing_) {
      // The field is written as it stands; bringing it into lo..hi happens on reading only.
      if (always || field != defaultValue) item_.SetAttribute(k, ZVariant(field));
    } else {
      // An unreadable number takes the fallback before the clamp. With a range of 2..32, a stored
      // 40 becomes 32, while text beyond 32 bits gives the fallback and not the upper end.
      field = std::clamp(ReadInt(item_, k, always ? field : defaultValue), lo, hi);
    }
  }
  // An enumeration by its texts, matched ignoring case; anything else is fallback.
  void Names(const ZHashedKey& k, int32_t& field, const char* const* names, int32_t count, int32_t omitted) {
    if (writing_) {
      // A number without a name is not written either, so it reads back as omitted.
      if (field != omitted && field >= 0 && field < count) item_.SetAttribute(k, ZVariant(names[field]));
      return;
    }
    field = omitted;
    const ZVariant* v = item_.FindAttribute(k);
    if (v == nullptr) return;
    ZString text = v->AsString();
    for (int32_t i = 0; i < count; ++i)
      if (text.EqualsNoCase(ZString(names[i]))) field = i;
  }

 private:
  bool writing_;
  ZDataItem& item_;
};

// Joins prefix and number, "Item" and 5 giving "Item5". Sixteen bytes hold the longest 32-bit
// number with its sign and terminator.
ZString ElementName(const ZString& prefix, int32_t index) {
  ZString name = prefix;
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%d", index);
  name.AppendLatin1(digits, n);
  return name;
}

// The stored element (the older subitem form first), or null.
const ZVariant* FindElement(const ZDataItem& item, const ZString& name) {
  // A subitem that lacks "value" makes GetRequiredAttribute throw instead of falling through to
  // the attribute. This is one of the ways a read can fail halfway, which GuardedRead then undoes.
  if (const ZDataItem* sub = item.FindSubItem(name)) return &sub->GetRequiredAttribute(ZHashedKey("value"));
  return item.FindAttribute(ZHashedKey(name));
}

// Drives the indexed arrays in both directions. The read callback runs for each element, with null
// for a missing one, and so has to supply the default itself; the write callback decides whether
// an element is stored at all.
template <typename T, typename Write, typename Read>
void SerializeArray(const ZSerializer& s, T* values, int32_t count, const ZString& prefix, int32_t first,
                    Write&& write, Read&& read) {
  // A negative count does nothing, and no array goes past 256 elements.
  count = std::clamp(count, 0, 256);
  for (int32_t i = 0; i < count; ++i) {
    ZString name = ElementName(prefix, first + i);
    if (s.Writing())
      write(ZHashedKey(name), values[i]);
    else
      values[i] = read(FindElement(s.item, name));
  }
}

// Stores the raw floats, four bytes each, with compression asked for by the last argument. The
// count is not part of the buffer, so the reader must know it already.
void PutFloats(ZDataItem& parent, const char* name, const float* values, int32_t count) {
  parent.GetOrAddSubItem(ZString(name))->SetValueBuffer(values, int64_t(count) * 4, true);
}

// Lenient: what cannot be read becomes zeros, as does every non-finite level.
void GetFloats(const ZDataItem* item, float* values, int32_t count) {
  // Only the first count values are touched. Ten stored floats for a count of 32 fill ten places
  // and zero the other 22, and a missing subitem zeroes all 32.
  if (item == nullptr)
    std::fill(values, values + count, 0.0f);
  else
    item->ReadValueBufferExact(values, count * 4, true, ZDataItem::kExactZeroRest);
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) values[i] = 0;
}

// ---- the snapshot a failed read goes back to ------------------------------------------------

void CopyShapePart(ZShapePart& to, const ZShapePart& from) {
  // Copies one member at a time, in both directions for the snapshot. A member added to the shape
  // part that a read can change must be added here too, or a failed read leaves it altered.
  to.customShape.CopyFrom(from.customShape);
  to.customSamplePresent = from.customSamplePresent;
  std::memcpy(to.customSample, from.customSample, sizeof to.customSample);
  to.stepItemCount = from.stepItemCount;
  std::memcpy(to.stepTypes, from.stepTypes, sizeof to.stepTypes);
  to.stepBaseLowest = from.stepBaseLowest;
  to.stepQuantization = from.stepQuantization;
  to.fundamental = from.fundamental;
  to.transformEnable = from.transformEnable;
  to.amplitudeTransformEnable = from.amplitudeTransformEnable;
  to.transform.CopyFrom(from.transform);
  to.amplitudeTransform.CopyFrom(from.amplitudeTransform);
}

// Everything a preset read may change.
struct GeneratorSnapshot {
  // The member list, the constructor and Restore must stay in step. The analysis sample and the
  // analysed period are absent because SerializeSettingsIn clears them only after the item has
  // been read through.
  int32_t mode;
  uint8_t normalize, invert, interpolateShapeChanges, showHighlight, interpolate10, assignable;
  uint8_t reRenderNeeded, regenerateHarmonics;
  ZGraphEditorView view;
  ZShapePart shape;
  ZShapeSettings activeShape, pendingShape;
  int32_t harmonicCount;
  int64_t seed;
  double samplePosition, sampleAveraging;
  int32_t detectionMode;
  ZString sampleFilePath;
  uint8_t sampleAvailable;
  float sampleMagnitudes[kHarmonicCount], samplePhases[kHarmonicCount];
  ZHarmonicsSettings activeHarmonics, pendingHarmonics;
  ZPresetManager::CurrentPreset current;

  explicit GeneratorSnapshot(ZSignalGenerator& g) {
    mode = g.mode;
    normalize = g.normalize;
    invert = g.invert;
    interpolateShapeChanges = g.interpolateShapeChanges;
    showHighlight = g_showHighlightPosition.load();
    interpolate10 = g.interpolate10;
    assignable = g.assignable;
    reRenderNeeded = g.reRenderNeeded;
    regenerateHarmonics = g.regenerateHarmonics;
    view = g.view;
    CopyShapePart(shape, g.shape);
    activeShape = g.activeShape;
    pendingShape = g.pendingShape;
    harmonicCount = g.harmonicCount;
    seed = g.seed;
    samplePosition = g.samplePosition;
    sampleAveraging = g.sampleAveraging;
    detectionMode = g.detectionMode;
    sampleFilePath = g.sampleFilePath;
    sampleAvailable = g.sampleAvailable;
    std::memcpy(sampleMagnitudes, g.sampleMagnitudes, sizeof sampleMagnitudes);
    std::memcpy(samplePhases, g.samplePhases, sizeof samplePhases);
    activeHarmonics = g.activeHarmonics;
    pendingHarmonics = g.pendingHarmonics;
    current = g.presets.Current();
  }

  // Puts settings back without committing or rendering again. That is enough for a failure while
  // the item is being read, since the read calls CommitSettings and Update only at its end.
  void Restore(ZSignalGenerator& g) const {
    g.mode = mode;
    g.normalize = normalize;
    g.invert = invert;
    g.interpolateShapeChanges = interpolateShapeChanges;
    g_showHighlightPosition.store(showHighlight);
    g.interpolate10 = interpolate10;
    g.assignable = assignable;
    g.reRenderNeeded = reRenderNeeded;
    g.regenerateHarmonics = regenerateHarmonics;
    g.view = view;
    CopyShapePart(g.shape, shape);
    g.activeShape = activeShape;
    g.pendingShape = pendingShape;
    g.harmonicCount = harmonicCount;
    g.seed = seed;
    g.samplePosition = samplePosition;
    g.sampleAveraging = sampleAveraging;
    g.detectionMode = detectionMode;
    g.sampleFilePath = sampleFilePath;
    g.sampleAvailable = sampleAvailable;
    std::memcpy(g.sampleMagnitudes, sampleMagnitudes, sizeof sampleMagnitudes);
    std::memcpy(g.samplePhases, samplePhases, sizeof samplePhases);
    g.activeHarmonics = activeHarmonics;
    g.pendingHarmonics = pendingHarmonics;
    g.presets.Current() = current;
  }
};

// Runs a read; when it throws, the generator goes back to what it held before.
template <typename Read>
void GuardedRead(ZSignalGenerator& g, const ZSerializer& s, Read&& read) {
  // Writing goes straight through, without copying the sample and the spectra.
  if (s.Writing()) {
    read();
    return;
  }
  // Taken before the first change, ResetSettings included. The copy lives on the stack and holds
  // the whole custom sample, 32768 bytes, besides the spectra.
  GeneratorSnapshot before(g);
  try {
    read();
  } catch (...) {
    before.Restore(g);
    throw;
  }
}

// Drops a subitem that ended up with nothing in it, so default settings leave no empty element
// behind. sub must not be used afterwards, as it may have been deleted.
void RemoveIfEmpty(ZDataItem& parent, ZDataItem& sub) {
  if (sub.Attributes().Count() == 0 && sub.SubItemCount() == 0) parent.DeleteSubItem(&sub);
}

// A shape that passes is left out of the preset, and the reader rebuilds it with
// SetDefaultCustomShape, so these four points have to match the ones made there. A NaN coordinate
// counts as different.
bool IsDefaultCustomShape(const ZEnvelope& e) {
  static constexpr double kX[4] = {0, 0.25, 0.75, 1}, kY[4] = {0, 1, -1, 0};
  if (e.Count() != 4) return false;
  for (int32_t i = 0; i < 4; ++i)
    if (!(std::fabs(e.Point(i).x - kX[i]) < kTolerance && std::fabs(e.Point(i).y - kY[i]) < kTolerance))
      return false;
  return true;
}

// An entry's position is the number held in the field and its text is what presets store.
// Reordering changes the meaning of the fields, and rewording makes existing presets fall back to
// the omitted value.
const char* const kModeNames[] = {"Normal", "Harmonics"};
const char* const kDetectionNames[] = {"Quick", "Accurate by detection", "Accurate by pitch"};
constexpr int32_t kAccurateByPitch = 2;

}  // namespace kv::siggen_internal

using namespace kv::siggen_internal;

// ---- indexed arrays and the current preset ---------------------------------------------------

void SerializeDoubleArray(const ZSerializer& s, double* values, int32_t count, const ZString& prefix,
                          int32_t first, double defaultValue) {
  SerializeArray(
      s, values, count, prefix, first,
      [&](const ZHashedKey& key, double v) {
        // Elements at the default leave no attribute, so a reader has to pass the same
        // defaultValue to get them back.
        if (std::fabs(v - defaultValue) >= kTolerance) s.item.SetAttribute(key, ZVariant(v));
      },
      [&](const ZVariant* v) {
        double d;
        return v && ValueToFiniteDouble(*v, d) ? d : defaultValue;
      });
}

void SerializeIntArray(const ZSerializer& s, int32_t* values, int32_t count, const ZString& prefix, int32_t first,
                       int32_t defaultValue) {
  SerializeArray(
      s, values, count, prefix, first,
      [&](const ZHashedKey& key, int32_t v) {
        if (v != defaultValue) s.item.SetAttribute(key, ZVariant(v));
      },
      [&](const ZVariant* v) {
        int64_t n;
        // Only a missing element or one outside 32 bits takes the default. Text such as "x"
        // converts to 0, not to defaultValue.
        return v && ValueToInt(*v, INT32_MIN, INT32_MAX, n) ? static_cast<int32_t>(n) : defaultValue;
      });
}

// Stores each element, zeros included, as there is no default to leave out.
void SerializeFloatArray(const ZSerializer& s, float* values, int32_t count, const ZString& prefix, int32_t first) {
  SerializeArray(
      s, values, count, prefix, first,
      [&](const ZHashedKey& key, float v) {
        ZVariant value;
        value.SetFloat(v);
        s.item.SetAttribute(key, value);
      },
      [&](const ZVariant* v) {
        double d;
        // The second test catches doubles that are finite but too large for a float: 1e300 would
        // become infinity and reads as 0 instead.
        return v && ValueToFiniteDouble(*v, d) && std::isfinite(float(d)) ? float(d) : 0.0f;
      });
}

// The length is fixed, so values must point at 32 doubles. All are written, and what is missing or
// unreadable comes back as 0.
void SerializeDoubleArray32(const ZSerializer& s, double* values, const ZString& prefix, int32_t first) {
  SerializeArray(
      s, values, 32, prefix, first, [&](const ZHashedKey& key, double v) { s.item.SetAttribute(key, ZVariant(v)); },
      [&](const ZVariant* v) {
        double d;
        return v && ValueToFiniteDouble(*v, d) ? d : 0.0;
      });
}

void SerializeCurrentPreset(const ZSerializer& s, ZPresetManager::CurrentPreset& current) {
  static const ZHashedKey kId("CurrentPresetID"), kName("CurrentPresetName");
  if (s.Writing()) {
    // Only the key is written. The name is rebuilt from it on reading, though a stored name still
    // takes precedence there.
    if (!current.key.IsEmpty()) s.item.SetAttribute(kId, ZVariant(current.key));
    return;
  }
  const ZVariant* id = s.item.FindAttribute(kId);
  // A missing ID clears the key, and with it the name below, so nothing remains of the preset that
  // was current before.
  current.key = id ? id->AsString() : ZString();
  if (const ZVariant* name = s.item.FindAttribute(kName)) {
    current.name = name->AsString();
    return;
  }
  // Finds the last '~'. For "Folder~Sub~Bright Pad" cut is 10 and the name is the ten characters
  // from 11 on; without a '~' cut stays -1 and the whole key becomes the name.
  int32_t cut = -1;
  for (int32_t i = 0; i < current.key.Length(); ++i)
    if (current.key[i] == u'~') cut = i;
  current.name = current.key.Mid(cut + 1, current.key.Length() - cut - 1);
}

// ---- the blocks ----------------------------------------------------------------------------------

void ZSignalGenerator::SerializeShapeOperations(const ZSerializer& s) {
  // The public block operations add the guard to the forms ending in In. The main item calls those
  // forms directly because it already runs under a guard and needs no second snapshot.
  GuardedRead(*this, s, [&] { SerializeShapeOperationsIn(s); });
}

void ZSignalGenerator::SerializeSpectrum(const ZSerializer& s) {
  GuardedRead(*this, s, [&] { SerializeSpectrumIn(s); });
}

void ZSignalGenerator::SerializeHarmonicsGenerator(const ZSerializer& s) {
  GuardedRead(*this, s, [&] { SerializeHarmonicsGeneratorIn(s); });
}

void ZSignalGenerator::SerializeShapeOperationsIn(const ZSerializer& s) {
  ZSerializer ops = s.Sub(ZString("Operations"));
  Codec c(ops);
  ZShapeSettings& p = pendingShape;
  c.Double(ZHashedKey("Phase"), p.phase, 0);
  c.Double(ZHashedKey("Skew"), p.skew, 0);
  c.Double(ZHashedKey("FullSkew"), p.fullSkew, 0);
  c.Double(ZHashedKey("Halve"), p.halve, 0);
  c.Flag(ZHashedKey("PostEnable"), p.postEnable, false);
  c.Flag(ZHashedKey("PostWrap"), p.postWrap, false);
  c.Double(ZHashedKey("PostScale"), p.postScale, 1);
  c.Double(ZHashedKey("PostAdd"), p.postAdd, 0);
  // Both enable flags have to be read before the transformations below, which are stored and
  // looked up only when their flag is on.
  c.Flag(ZHashedKey("TransformEnable"), shape.transformEnable, false);
  c.Flag(ZHashedKey("AmplitudeTransformEnable"), shape.amplitudeTransformEnable, false);
  // Keys count harmonics from 2 and the arrays from 0, so "Harmonic5" belongs to harmonics[3].
  for (int32_t n = 2; n <= 8; ++n) {
    c.Double(ZHashedKey(ElementName(ZString("Harmonic"), n)), p.harmonics[n - 2], 0);
    c.Double(ZHashedKey(ElementName(ZString("HarmonicPhase"), n)), p.harmonicPhases[n - 2], 0);
  }
  c.Double(ZHashedKey("Fundamental"), shape.fundamental, 1);
  // A switched-off transformation keeps its points whatever the item holds.
  if (shape.transformEnable)
    shape.transform.SerializePreset(ops.flags, ops.Sub(ZString("Transform")).item, true);
  if (shape.amplitudeTransformEnable)
    shape.amplitudeTransform.SerializePreset(ops.flags, ops.Sub(ZString("AmplitudeTransform")).item, true);

  static const ZHashedKey kDepth("Depth"), kFlac("flac");
  const ZString sampleName("CustomSample");
  if (s.Writing()) {
    // Presence decides, not depth: a loaded sample at depth 0 is still stored.
    if (shape.customSamplePresent) {
      ZDataItem& sample = *s.item.GetOrAddSubItem(sampleName);
      sample.SetAttribute(kDepth, ZVariant(p.customSampleDepth));
      ZSampleBuffer buffer;
      // One channel of exactly kShapePoints frames, which is the length the reader insists on. At
      // 24 bits the points come back slightly rounded, not bit for bit.
      buffer.SetFormat(1, 48000, kShapePoints, false);
      buffer.SetBitDepth(24);
      std::memcpy(buffer.Channel(0), shape.customSample, sizeof shape.customSample);
      ZMemoryStream flac;
      SaveFlac(buffer, flac);
      // FLAC data is already packed, so no further compression is asked for.
      sample.SetValueBuffer(flac.Data(), flac.GetSize(), false);
      ZVariant one;
      one.SetInt8(1);
      sample.SetAttribute(kFlac, one);
    }
  } else if (ZDataItem* sample = s.item.FindSubItem(sampleName)) {
    shape.customSamplePresent = 1;
    p.customSampleDepth = ReadDouble(*sample, kDepth, p.customSampleDepth);
    // The attribute's presence alone marks FLAC data; a stored 0 counts as well. Without it the
    // value is taken as raw floats.
    if (sample->FindAttribute(kFlac)) {
      ZMemoryStream bytes;
      // Unpacking stops with an exception at 8192 * 4 + 16384 = 49152 bytes, which keeps a small
      // stored value from growing without bound in memory.
      sample->ReadValueBuffer(bytes, true, kMaxCustomSampleFlac);
      // Filling the stream leaves its position at the end, so it has to go back before decoding.
      bytes.Seek(0, ZStream::kFromStart);
      ZSampleBuffer decoded;
      LoadFlac(decoded, bytes, kFlacFrameLimit);
      // A stream that decodes to another length gives a silent sample that still counts as
      // present. One that cannot be decoded throws.
      if (decoded.Length() == kShapePoints && decoded.ChannelCount() >= 1)
        for (int32_t i = 0; i < kShapePoints; ++i) shape.customSample[i] = decoded.Channel(0)[i];
      else
        std::fill(std::begin(shape.customSample), std::end(shape.customSample), 0.0f);
    } else {
      // Raw data must supply all 32768 bytes: a shorter value throws, while an empty one leaves
      // the points as they are.
      sample->ReadValueBufferExact(shape.customSample, int32_t(sizeof shape.customSample), true,
                                   ZDataItem::kExactStrict);
    }
    // Runs after both forms, so neither can bring NaN or infinity into the shape.
    for (float& v : shape.customSample)
      if (!std::isfinite(v)) v = 0;
  } else {
    // Without the subitem the sample is marked absent and its depth cleared, but its points stay
    // in memory.
    shape.customSamplePresent = 0;
    p.customSampleDepth = 0;
  }
  // Runs in both directions, so writing also brings the active shape level with the pending one.
  activeShape = pendingShape;
  RemoveIfEmpty(s.item, ops.item);
}

void ZSignalGenerator::SerializeSpectrumIn(const ZSerializer& s) {
  Codec c(s);
  // Comes first because the count sets how many values are stored and read below.
  c.Count(ZHashedKey("Count"), harmonicCount, 32, 1, kHarmonicCount, true);
  // Clamped again since writing takes harmonicCount as it is, and n must fit the arrays.
  const int32_t n = std::clamp(harmonicCount, 1, kHarmonicCount);
  ZHarmonicsSettings& h = pendingHarmonics;
  if (s.Writing()) {
    PutFloats(s.item, "Magnitudes", h.magnitudes, n);
    PutFloats(s.item, "Phases", h.phases, n);
  } else if (ZDataItem* magnitudes = s.item.FindSubItem(ZString("Magnitudes"))) {
    // Finding "Magnitudes" selects the packed form for both arrays; missing phases are then zeros.
    // Otherwise the older single elements X0, X1 and Y0, Y1 are read. Values from n on keep what
    // they held.
    GetFloats(magnitudes, h.magnitudes, n);
    GetFloats(s.item.FindSubItem(ZString("Phases")), h.phases, n);
  } else {
    SerializeFloatArray(s, h.magnitudes, n, ZString("X"), 0);
    SerializeFloatArray(s, h.phases, n, ZString("Y"), 0);
  }
  activeHarmonics = pendingHarmonics;
}

void ZSignalGenerator::SerializeHarmonicsGeneratorIn(const ZSerializer& s) {
  Codec c(s);
  ZHarmonicsSettings& h = pendingHarmonics;
  c.DoubleAlways(ZHashedKey("Harmonicity"), h.harmonicity);
  c.DoubleAlways(ZHashedKey("Slope"), h.slope);
  c.DoubleAlways(ZHashedKey("Fullness"), h.fullness);
  c.DoubleAlways(ZHashedKey("FundamentalMinimum"), h.fundamentalMinimum);
  c.DoubleAlways(ZHashedKey("SampleRatio"), h.sampleRatio);
  static const ZHashedKey kSeed("Seed"), kPath("SampleFilePath");
  if (s.Writing()) {
    s.item.SetAttribute(kSeed, ZVariant(seed));
  } else if (const ZVariant* v = s.item.FindAttribute(kSeed)) {
    int64_t n;
    // A seed that is missing or does not fit 64 bits leaves the present one in place.
    if (ValueToInt(*v, INT64_MIN, INT64_MAX, n)) seed = n;
  }
  c.DoubleAlways(ZHashedKey("SamplePosition"), samplePosition);
  c.Double(ZHashedKey("SampleAveraging"), sampleAveraging, 1);
  c.Names(ZHashedKey("DetectionMode"), detectionMode, kDetectionNames, 3, kAccurateByPitch);
  // The path is written even when empty, so that reading it clears an older path; a missing key
  // keeps it.
  if (s.Writing())
    s.item.SetAttribute(kPath, ZVariant(sampleFilePath));
  else if (const ZVariant* v = s.item.FindAttribute(kPath))
    sampleFilePath = v->AsString();
  c.Flag(ZHashedKey("SampleAvailable"), sampleAvailable, false);
  if (sampleAvailable) {
    // The length comes from harmonicCount, so in a full read the spectrum block has to run before
    // this one, as SerializeSettingsIn arranges.
    const int32_t n = std::clamp(harmonicCount, 1, kHarmonicCount);
    if (s.Writing()) {
      PutFloats(s.item, "SampleMagnitudes", sampleMagnitudes, n);
      PutFloats(s.item, "SamplePhases", samplePhases, n);
    } else {
      GetFloats(s.item.FindSubItem(ZString("SampleMagnitudes")), sampleMagnitudes, n);
      GetFloats(s.item.FindSubItem(ZString("SamplePhases")), samplePhases, n);
    }
  }
  c.Double(ZHashedKey("PostProcess.Sharpen"), h.sharpen, 0);
  c.Double(ZHashedKey("PostProcess.Noise"), h.noise, 0);
  c.Double(ZHashedKey("PostProcess.Clean"), h.clean, 0);
  c.Double(ZHashedKey("PostProcess.Compress"), h.compress, 0);
  c.Double(ZHashedKey("PostProcess.Harmonize"), h.harmonize, 0);
  activeHarmonics = pendingHarmonics;
}

void ZSignalGenerator::SerializeSteps(const ZSerializer& s) {
  ZSerializer step = s.Sub(ZString("Step"));
  Codec c(step);
  c.Count(ZHashedKey("StepItemCount"), shape.stepItemCount, 8, 2, kMaxSteps, false);
  c.Double(ZHashedKey("StepDepth"), pendingShape.stepDepth, 0);
  c.Flag(ZHashedKey("StepBaseLowest"), shape.stepBaseLowest, true);
  c.Int(ZHashedKey("StepQuantization"), shape.stepQuantization, 1);
  const int32_t count = std::clamp(shape.stepItemCount, 0, kMaxSteps);
  static const ZHashedKey kStepPreset("STEPPRESET");
  const ZShapeSettings defaults;
  double* values = pendingShape.stepValues;
  if (s.Writing()) {
    bool pattern = true;
    // Compares all kMaxSteps values, not just the counted ones, because the code stands for the
    // whole default pattern.
    for (int32_t i = 0; i < kMaxSteps; ++i) pattern = pattern && std::fabs(values[i] - defaults.stepValues[i]) < kTolerance;
    if (pattern)
      s.item.SetAttribute(kStepPreset, ZVariant(int32_t(0)));
    else
      SerializeDoubleArray(step, values, count, ZString("Item"), 0, 1);
  } else if (s.item.FindAttribute(kStepPreset)) {
    std::copy(std::begin(defaults.stepValues), std::end(defaults.stepValues), values);
  } else {
    // Missing counted steps read as 1, while steps past the count keep what the reset gave them.
    // With a count of 8, step 7 reads as 1 and step 9 stays at the pattern's -1.
    SerializeDoubleArray(step, values, count, ZString("Item"), 0, 1);
  }
  SerializeIntArray(step, shape.stepTypes, count, ZString("Types"), 0, 0);
  // Covers the whole array, so no unknown type number remains even past the count.
  if (!s.Writing())
    for (int32_t& type : shape.stepTypes)
      if (type < 0 || type >= kStepShapeCount) type = 0;
  RemoveIfEmpty(s.item, step.item);
}

// ---- the main item -------------------------------------------------------------------------------

void ZSignalGenerator::SerializeSettings(const ZSerializer& s) {
  GuardedRead(*this, s, [&] { SerializeSettingsIn(s); });
}

void ZSignalGenerator::SerializeSettingsIn(const ZSerializer& s) {
  // Starts from the defaults, so keys that keep the field when missing do not inherit the previous
  // preset's values. It is inside the guard, hence undone when the read fails.
  if (!s.Writing()) ResetSettings();
  Codec c(s);
  // Read before anything else in the item, as it selects the branch below.
  c.Names(ZHashedKey("Mode"), mode, kModeNames, 2, kShapeMode);
  c.Flag(ZHashedKey("Normalize"), normalize, true);
  c.Flag(ZHashedKey("Invert"), invert, false);
  // The default follows the shape set in use: a missing key reads as 1 with the normal set and 0
  // with the alternate one.
  c.Flag(ZHashedKey("InterpolateShapeChanges"), interpolateShapeChanges, useAlternateShapeSet == 0);
  uint8_t highlight = g_showHighlightPosition.load();
  c.Flag(ZHashedKey("ShowHighlightPosition"), highlight, true);
  g_showHighlightPosition.store(highlight);
  c.Flag(ZHashedKey("Interpolate10"), interpolate10, true);
  c.Flag(ZHashedKey("Assignable"), assignable, true);
  SerializeView(s.Sub(ZString("Zoom")), view, ZString("Zoom"));
  // Only the side in use is stored. After reading a preset of one mode, the other mode's settings
  // are at their defaults.
  if (mode == kHarmonicsMode) {
    ZSerializer harmonics = s.Sub(ZString("Harmonics"));
    SerializeSpectrumIn(harmonics);
    SerializeHarmonicsGeneratorIn(harmonics);
  } else {
    c.Double(ZHashedKey("value"), pendingShape.position, kShapeSine);
    c.Double(ZHashedKey("Smoothness"), pendingShape.smoothness, 0);
    // The range is enforced here; the position in "value" is deliberately left free, so 22 stays
    // 22.
    if (!s.Writing()) pendingShape.smoothness = std::clamp(pendingShape.smoothness, 0.0, 1.0);
    c.Double(ZHashedKey("EnvelopeDepth"), pendingShape.envelopeDepth, 0);
    const ZString envelopeName("Envelope");
    if (s.Writing()) {
      if (!IsDefaultCustomShape(shape.customShape))
        shape.customShape.SerializePreset(s.flags, *s.item.GetOrAddSubItem(envelopeName), true);
    } else if (ZDataItem* envelope = s.item.FindSubItem(envelopeName)) {
      shape.customShape.SerializePreset(s.flags, *envelope, true);
    } else {
      shape.customShape.SetDefaultCustomShape();
    }
    SerializeSteps(s);
    SerializeShapeOperationsIn(s);
  }
  SerializeCurrentPreset(s, presets.Current());
  if (s.Writing()) return;
  // These cannot be restored by the snapshot, so they go only once the item has been read without
  // an exception.
  analysisSample.Clear();
  analysedPeriod.Clear();
  regenerateHarmonics = 0;
  reRenderNeeded = 0;
  CommitSettings();
  Update();
}

// ---- presets and randomisation ---------------------------------------------------------------

bool ZSignalGenerator::SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                                  const ZString& name) {
  // The base class runs first because it may end in a cancelled name; the item then receives no
  // settings at all.
  if (!ZPresetable::SavePreset(preset, index, parentControl, quick, name)) return false;
  SerializeSettings(ZSerializer{kSerializeWrite, preset});
  return true;
}

bool ZSignalGenerator::LoadPreset(ZDataItem& preset, void*) {
  // Flags of 0 mean reading. The result is never false: a bad item ends in an exception, with the
  // generator's settings put back.
  SerializeSettings(ZSerializer{0, preset});
  return true;
}

void ZSignalGenerator::Randomize() {
  // Leaves before any draw, so the shared random sequence is not moved in the other mode.
  if (mode != kHarmonicsMode) return;
  RandomizeHarmonicsSettings(1);
  // The spectrum is made from the new parameters first and committed afterwards, so both become
  // active together.
  GenerateHarmonics(pendingHarmonics);
  CommitSettings();
}

void ZSignalGenerator::RandomizeHarmonicsSettings(double amount) {
  ZHarmonicsSettings& h = pendingHarmonics;
  struct Parameter {
    double* value;
    double lo;
  };
  // The generator's parameters in draw order; each ends at 1.
  const Parameter parameters[10] = {{&h.harmonicity, -1}, {&h.slope, -1},   {&h.fullness, 0},
                                    {&h.fundamentalMinimum, 0}, {&h.sharpen, -1}, {&h.noise, 0},
                                    {&h.clean, 0},          {&h.compress, 0}, {&h.harmonize, 0},
                                    {&h.sampleRatio, 0}};
  // From here upwards an amount means entirely fresh values; smaller ones shift the present
  // values.
  if (amount < 0.9999999999) {
    for (const Parameter& p : parameters) {
      // The shift lies within plus or minus amount: a value of 0.5, a draw of 0.9 and an amount of
      // 0.1 give 0.5 + 0.8 * 0.1 = 0.58. Amount 0 still uses ten draws and still clamps. NaN
      // passes through a clamp unchanged, so it is replaced by the lower end.
      double moved = *p.value + (2 * zrandom::NextUnit() - 1) * amount;
      *p.value = std::isnan(moved) ? p.lo : std::clamp(moved, p.lo, 1.0);
    }
    return;
  }
  // The root favours high values: a draw of 0.25 already gives 0, the middle of -1..1.
  h.harmonicity = 2 * std::sqrt(zrandom::NextUnit()) - 1;
  double u = zrandom::NextUnit();
  // Squaring favours low values: a draw of 0.5 gives 2 * 0.25 - 1 = -0.5.
  h.slope = 2 * u * u - 1;
  h.fullness = zrandom::NextUnit();
  h.fundamentalMinimum = std::sqrt(zrandom::NextUnit());
  uint32_t v = zrandom::Next32();
  // The highest draw turns into 0, so seeds lie in 0..4294967294.
  seed = v == 0xFFFFFFFFu ? 0 : v;
  // Each post stage is off (its lower end) half the time.
  for (int32_t i = 4; i < 10; ++i) {
    // Indices 4 to 9 run from sharpen to sampleRatio, so the order of the table matters. A stage
    // that stays off uses one draw and the others two, giving 11 to 17 draws in all.
    const Parameter& p = parameters[i];
    if (zrandom::NextUnit() > 0.5)
      *p.value = p.lo;
    else
      *p.value = p.lo < 0 ? 2 * zrandom::NextUnit() - 1 : zrandom::NextUnit();
  }
}

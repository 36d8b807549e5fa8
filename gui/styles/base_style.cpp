/*
 * Turns a style definition, held in a resource library, into ready values and answers the
 * controls' questions about size, font, picture and colour from them. ApplySettings writes the
 * user's choices into the definition; Build then reads it and fills the scale, metrics, bitmaps,
 * fonts and colours in that order, since the later ones depend on the earlier. Most settings
 * therefore take effect at the next Build. Icons and cursors are decoded when first asked for. The
 * frame methods work out borders and captions from the same metrics, and the last overloads pass
 * the drawer's queries to the control versions.
 */
#include "gui/styles/base_style.h"

#include <algorithm>
#include <cmath>

#include "app/module.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/resource_library.h"
#include "data/standard_folders.h"
#include "graphics/core/image_files.h"
#include "graphics/core/system_fonts.h"
#include "gui/content/name_tables.h"
#include "gui/window/definition_names.h"
#include "gui/styles/image_element.h"
#include "gui/styles/style_names_p.h"
#include "gui/styles/style_settings.h"
#include "text/formatter.h"
#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "gui/window/windows_module.h"
#include "io/compressed_stream.h"
#include "io/file.h"
#include "io/memory_stream.h"

using kv::gui_internal::ResizeStyleBitmap;

namespace {

// A metric's value for a definition that doesn't set it, and the axis it is scaled along.
struct MetricDefault {
  int32_t value;
  char scaled;  // 'X', 'Y' or 0
};
// In the order of the metric indexes and of StyleMetricNames, which Build walks in parallel, so an
// entry must be added at the same place in both. Too few entries would still compile and give
// zeros.
constexpr MetricDefault kMetricDefaults[kStyleMetricCount] = {
    {4, 'X'},   {2, 0},     {2, 'X'},   {0, 0},     {1, 0},    {8, 'X'},   {1, 'X'},   {0, 'X'},   {14, 0},
    {8, 0},     {14, 0},    {8, 0},     {12, 0},    {12, 0},   {0, 0},     {4, 0},     {4, 0},     {0, 0},
    {16, 'X'},  {16, 'Y'},  {48, 'X'},  {48, 'Y'},  {6, 'Y'},  {6, 'X'},   {3, 'X'},   {3, 'X'},   {255, 0},
    {128, 0},   {255, 0},   {0, 0},     {0, 0},     {0, 0},    {0, 0},     {32, 0},    {40, 0},    {200, 0},
    {50, 0},    {0, 0},     {70, 0},    {35, 0},    {140, 0},  {230, 0},   {25, 0},    {255, 0},   {255, 0},
    {255, 0},   {255, 0},   {0, 0},     {0, 0},     {0, 0}};

// Build puts "bitmap" in front, so the first picture is the resource "bitmapyes". The position is
// the index GetStandardBitmap takes.
const char* const kStdBitmapNames[kStdBitmapCount] = {"yes", "no", "notice", "question", "exclamation"};
const char* const kFontNodes[kStyleFontCount] = {"normal", "bold",   "italic", "small",
                                                 "large1", "large2", "large3", "large4"};

// The brightest channel, which is the value part of the colour in HSV; used throughout as the
// measure of light and dark.
uint8_t MaxChannel(ZColor c) { return std::max(std::max(c.R(), c.G()), c.B()); }

// An unchecked cast: the painted control passed in has to be a ZControl. Null stays null.
ZControl* AsControl(ZPaintedControl* c) { return static_cast<ZControl*>(c); }

// A size read from a font or face node: truncated toward zero, NaN counting as 0.
float SizeOf(double v) { return float(HoldToInt32(v, 0)); }

}  // namespace

// ---- cursors -------------------------------------------------------------------

void ZStyleCursor::Attach(uint32_t tag, int32_t slotKind, intptr_t value) {
  // The eight slots form a small hash table with linear probing: tag 13 starts at slot 5 and goes
  // on through 6, 7, 0 and so on. The search goes all the way round before a free slot is used, so
  // a tag already stored is updated and not added twice.
  const int start = int(tag % 8);
  int free = -1;
  for (int i = 0; i < 8; ++i) {
    Slot& s = slots[(start + i) % 8];
    if (s.tag == int64_t(tag)) {
      s.kind = slotKind;
      s.value = value;
      return;
    }
    // -1 marks an empty slot. Tags are unsigned 32-bit numbers kept in 64 bits, so no real tag can
    // equal it.
    if (s.tag == -1 && free < 0) free = (start + i) % 8;
  }
  // Reached only when the tag is new and all eight slots are taken; updating a stored tag works in
  // a full table.
  if (free < 0) ZException::Throw(ZString("The hash set is full."));
  slots[free] = {int64_t(tag), slotKind, value};
}

// Drops the image and marks it as not decoded. The slots and the hot spot are left alone.
void ZStyleCursor::Reset() {
  image.systemCursor.reset();
  image.bitmap.Clear();
  decoded = false;
  kind = 0;
}

// ---- construction and resources --------------------------------------------------

ZBaseStyle::ZBaseStyle() {
  // Plain white and grey stand in until Build computes the real colours.
  for (ZColor& c : colors_) c = ZColor(0xFFFFFFFFu);
  for (int i = 0; i < 5; ++i) mainColors_[i] = configuredMainColors_[i] = ZColor(0xFF7F7F7Fu);
}

ZBaseStyle::~ZBaseStyle() { DropResources(); }

ZStyleWindowPainter* ZBaseStyle::GetWindowPainter(ZControl* window) {
  (void)window;
  return this;
}

// Deletes the library only when the style owns it, and in both cases forgets the pointer. The
// callers that replace it set the pointer and the ownership flag anew.
void ZBaseStyle::DropResources() {
  if (ownsResources_) delete resources_;
  resources_ = nullptr;
  ownsResources_ = false;
}

void ZBaseStyle::LoadResources(ZStream& stream) {
  auto library = std::make_unique<ZResourceLibrary>();
  // Loaded into a new library first: if the stream is bad and this throws, the style keeps the
  // resources it had.
  library->Load(stream);
  DropResources();
  resources_ = library.release();
  ownsResources_ = true;
  resourcesGiven_ = false;
}

// Takes over the library, which is deleted when it is replaced or the style is destroyed. Null
// leaves the style with no resources.
void ZBaseStyle::SetResources(ZResourceLibrary* library) {
  // Without this, passing the library already owned would delete it and then store the dead
  // pointer. Ownership stays as it was.
  if (library == resources_) return;
  DropResources();
  resources_ = library;
  ownsResources_ = library != nullptr;
  resourcesGiven_ = library != nullptr;
}

// The library remains the caller's: the style doesn't delete it, so it must live as long as the
// style uses it.
void ZBaseStyle::ShareResources(ZResourceLibrary* library) {
  DropResources();
  resources_ = library;
  ownsResources_ = false;
  resourcesGiven_ = library != nullptr;
}

void ZBaseStyle::SaveResources(ZStream& stream) { GetResources().Save(stream); }

// Throws when there are no resources, so callers get a usable reference and need no check of their
// own.
ZResourceLibrary& ZBaseStyle::GetResources() {
  if (!resources_) ZException::Throw(ZString("Style resources have not been loaded."));
  return *resources_;
}

void ZBaseStyle::LoadBuiltInResources() {
  try {
    ZResourceLibrary& program = BuiltinResourceLibrary();
    ZStream& in = program.GetResource(ZString("zstyle")).GetStream();
    LoadResources(in);
  } catch (const ZException&) {
    // No usable built-in style: a textured style then loads the file its settings
    // name ("Onyx" by default); the base alone has nothing to load and says so.
    ZDataItem empty;
    ApplySettings(&empty);
  }
}

// ---- settings ------------------------------------------------------------------

namespace {

// An optional '-' and the digits up to the first other character; none give 0.
int32_t LeadingInteger(const ZString& text) {
  // "12 dark" gives 12, "-3" gives -3 and "x5" gives 0, because reading stops at the first
  // character that is not a digit.
  const std::string t = text.ToUtf8();
  size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  int64_t v = 0;
  // Holding the value at INT32_MAX after each digit keeps the next multiplication well within 64
  // bits, however long the digits run.
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (t[i] - '0'), INT32_MAX);
  return int32_t(negative ? -v : v);
}

}  // namespace

// Fills in the colours of a numbered preset when the settings ask for it and name a scheme;
// otherwise it does nothing. It changes the caller's settings, and the methods that call it go on
// reading the changed values.
void ZBaseStyle::ApplyDefaultColors(ZDataItem& settings) {
  if (settings.GetAttributeInt(ZHashedKey("SetDefaultColors"), 0) == 0) return;
  const ZVariant* scheme = settings.FindAttribute(ZHashedKey("ColorScheme"));
  if (!scheme) return;
  const int32_t number = LeadingInteger(scheme->AsString());
  ZString name = settings.GetAttributeText(ZHashedKey("Style"), ZString());
  if (name.IsEmpty()) name = ZString("Onyx");
  try {
    ZStyleSettingsPresets presets;
    presets.SetStyleName(name);
    presets.LoadPresetTree();
    ZDataItem item;
    presets.GetPresetItem(number, item);
    // The preset is fetched completely before the merge, so a preset that can't be loaded leads to
    // the handler with the settings still unmixed.
    settings.MergeFrom(item);
  } catch (const ZException&) {
    // Without the preset the inversion and the five main colours are removed, so ApplySettings
    // uses no inversion and leaves the definition's own colours in place.
    settings.RemoveAttribute(ZHashedKey("InvertColors"));
    for (int n = 0; n < 5; ++n) {
      const char* key = MainColorKeyName(n);
      settings.RemoveAttribute(ZHashedKey(key));
    }
  }
}

// Takes the colours as they are: unlike Build it doesn't invert their lightness, it just records
// the flag. Text colours, metrics and fonts are not worked out again.
void ZBaseStyle::SetLook(const ZColor colours[5], bool invert, bool upperCase) {
  for (int i = 0; i < 5; ++i) mainColors_[i] = configuredMainColors_[i] = colours[i];
  invertColors_ = invert;
  enableUpperCase_ = upperCase;
}

// Writes into the definition; apart from the scheme number, the style's own members wait for
// Build. Null settings count as empty and so give the defaults.
void ZBaseStyle::ApplySettings(ZDataItem* settings) {
  ZDataItem& root = GetResources().Definition();
  ZDataItem empty;
  if (!settings) settings = &empty;
  // Refers to the same item and not to a copy, so the values merged in by ApplyDefaultColors are
  // seen by the reads after it.
  const ZDataItem& s = *settings;
  const ZVariant* resize = s.FindAttribute(ZHashedKey("Resize"));
  // A missing factor is written as 1, so that one from earlier settings doesn't stay in the
  // definition.
  root.SetAttribute(ZHashedKey("Resize"), resize ? *resize : ZVariant(ZString("1")));
  // Read before the preset is merged, so it is the number the caller asked for.
  colorScheme_ = LeadingInteger(s.GetAttributeText(ZHashedKey("ColorScheme"), ZString()));
  ApplyDefaultColors(*settings);
  root.SetAttribute(ZHashedKey("InvertColors"), ZVariant(s.GetAttributeInt(ZHashedKey("InvertColors"), 0)));
  root.SetAttribute(ZHashedKey("EnableUpperCase"), ZVariant(s.GetAttributeInt(ZHashedKey("EnableUpperCase"), 1)));
  for (int n = 0; n < 5; ++n) {
    const char* key = MainColorKeyName(n);
    // A colour the settings don't give keeps the value the definition already has.
    if (const ZVariant* v = s.FindAttribute(ZHashedKey(key))) root.SetAttribute(ZHashedKey(key), *v);
  }
}

void ZBaseStyle::SaveSettings(ZDataItem* settings) {
  // Called just for its exception: a style without resources has no settings worth saving.
  GetResources();
  for (int n = 0; n < 5; ++n) {
    const char* key = MainColorKeyName(n);
    // The configured colours are saved, from before any inversion. Saving the inverted ones along
    // with the flag would invert them a second time at the next Build.
    settings->SetAttribute(ZHashedKey(key), ZVariant(ZColor::ToHexText(configuredMainColors_[n])));
  }
  ZVariant flag;
  flag.SetInt8(invertColors_ ? 1 : 0);
  settings->SetAttribute(ZHashedKey("InvertColors"), flag);
  flag.SetInt8(enableUpperCase_ ? 1 : 0);
  settings->SetAttribute(ZHashedKey("EnableUpperCase"), flag);
  settings->SetAttribute(ZHashedKey("Resize"), ZVariant(resize_));
  // A negative scheme number is left out of the saved settings.
  if (colorScheme_ >= 0) settings->SetAttribute(ZHashedKey("ColorScheme"), ZVariant(colorScheme_));
}

// Compares the settings with the values the style holds now, using the same defaults as
// ApplySettings. Like that method, it may merge preset colours into the caller's item.
bool ZBaseStyle::MatchesSettings(ZDataItem* settings) {
  ZDataItem empty;
  if (!settings) settings = &empty;
  const ZDataItem& s = *settings;
  const ZVariant* resize = s.FindAttribute(ZHashedKey("Resize"));
  // Written as "not less than" so that NaN, for which every comparison is false, counts as a
  // difference.
  if (!(std::fabs(resize_ - (resize ? resize->AsDouble() : 1.0)) < 1e-10)) return false;
  ApplyDefaultColors(*settings);
  if ((s.GetAttributeInt(ZHashedKey("InvertColors"), 0) != 0) != invertColors_) return false;
  if ((s.GetAttributeInt(ZHashedKey("EnableUpperCase"), 1) != 0) != enableUpperCase_) return false;
  for (int n = 0; n < 5; ++n) {
    const char* key = MainColorKeyName(n);
    const ZVariant* v = s.FindAttribute(ZHashedKey(key));
    // A colour missing from the settings is no difference, matching ApplySettings, which would
    // leave it alone.
    if (v && ZColor::FromHexText(v->AsString()) != configuredMainColors_[n]) return false;
  }
  return true;
}

// ---- style files -----------------------------------------------------------------

void ZBaseStyle::GetStyleFolder(ZString& out) {
  // A folder set for the style wins, then an existing global data folder, then an existing user
  // folder. The last resort is the folder of the module's executable, or an empty path before
  // Build has set a module.
  if (!styleFolder_.IsEmpty()) {
    out = styleFolder_;
    return;
  }
  const ZString name("ZTexturedStyles");
  out = ZModuleDataPaths::GetExistingGlobalDataPath(name);
  if (!out.IsEmpty()) return;
  out = ZModuleDataPaths::GetDataPath_User(name, false);
  if (ZFile::DirectoryExists(out)) return;
  out = ownerModule_ ? ExtractFilePath(ownerModule_->ExecutablePath()) : ZString();
}

void ZBaseStyle::GetStyleNames(ZStringArray& out) {
  ZString folder;
  GetStyleFolder(folder);
  ZStringArray files;
  if (ZFile::DirectoryExists(folder)) {
    ListPath(false, true, folder, folder, false, files, [](const ZString& path) {
      const ZString ext = ExtractFileExtension(path);
      return ext.EqualsNoCase(ZString("zstyle")) || ext.EqualsNoCase(ZString("zstyle18"));
    });
  }
  // Without extensions, a style present in both formats gives the same name twice; the loop after
  // the sort removes the second.
  for (int32_t i = 0; i < files.Count(); ++i) files[i] = ExtractFileBaseName(files[i]);
  files.Sort();
  // Runs backwards so that removing an entry doesn't shift those still to be compared.
  for (int32_t i = files.Count() - 1; i > 0; --i)
    if (files[i].Length() == files[i - 1].Length() && files[i].CompareRangeNoCase(0, files[i - 1], 0) == 0)
      files.RemoveAt(i);
  out.Assign(files);
}

// Prefers the zstyle18 file when there is one. The other path is returned without a look at the
// disk, so the caller has to cope with a file that doesn't exist.
ZString ZBaseStyle::GetStyleFilePath(const ZString& name) {
  ZString folder;
  GetStyleFolder(folder);
  ZString path = JoinPath(folder, ZString(name).Append(ZString(".zstyle18")));
  if (ZFile::PathExists(path)) return path;
  return JoinPath(folder, ZString(name).Append(ZString(".zstyle")));
}

// ---- the global part of the definition ------------------------------------------

double ZBaseStyle::SystemScale() {
  ZNativeWindowSystem* ws = g_nativeWindowSystemSlot.Get();
  return ws ? ws->GetScale(nullptr) : 1.0;
}

// Falls back to the system scale for a null window, and that in turn gives 1 without a window
// system.
double ZBaseStyle::WindowScale(ZControl* window) {
  ZNativeWindowSystem* ws = g_nativeWindowSystemSlot.Get();
  return ws && window ? ws->GetScale(window) : SystemScale();
}

void ZBaseStyle::Build(ZWindowsModule* module) {
  ownerModule_ = module;
  // Starts the count again for this build; otherwise repeated builds would add up to the limit
  // LoadBitmapResource enforces.
  loadedPixels_ = 0;
  if (!resources_) LoadBuiltInResources();
  ZDataItem& root = resources_->Definition();

  invertColors_ = root.GetAttributeInt(ZHashedKey("InvertColors"), 0) != 0;
  enableUpperCase_ = root.GetAttributeInt(ZHashedKey("EnableUpperCase"), 1) != 0;
  // The configured colours are kept apart from the ones in use, so inversion starts from the
  // originals at each build and can be switched off again.
  ReadMainColors(root, configuredMainColors_);
  for (int i = 0; i < 5; ++i)
    mainColors_[i] = invertColors_ ? InvertColorLightness(configuredMainColors_[i]) : configuredMainColors_[i];

  const ZVariant* resize = root.FindAttribute(ZHashedKey("Resize"));
  resize_ = resize ? resize->AsDouble() : 1.0;
  // Outside data: a factor that is not finite would poison every size.
  if (!std::isfinite(resize_) || resize_ < 0.1) resize_ = 1.0;
  // A fixed scale replaces that of the display. The factors multiply: a display at 1.5 with a
  // resize of 1.2 and no extra scale gives 1.8.
  const double display = fixedScale_ > 0 ? fixedScale_ : SystemScale();
  scale_ = display * resize_ * extraScale_;
  // Even good factors can give a product that overflows or is not positive. UnscaleValue divides
  // by this, so it must end above zero.
  if (!std::isfinite(scale_) || scale_ <= 0) scale_ = 1.0;
  for (int t = 0; t < 3; ++t) defaultLayoutBorders_[t] = {0, 0};

  ZKeywordTable<50>& names = StyleMetricNames();
  // Values from the definition are scaled just like the defaults: at scale 1.5 an 'X' metric of 8
  // becomes 12 wherever it came from.
  for (int i = 0; i < kStyleMetricCount; ++i) {
    const ZVariant* v = root.FindAttribute(ZHashedKey(ZString(names.Keyword(i))));
    int32_t m = v ? v->AsInt() : kMetricDefaults[i].value;
    if (kMetricDefaults[i].scaled == 'X') m = ScaleX(m);
    if (kMetricDefaults[i].scaled == 'Y') m = ScaleY(m);
    metrics_[i] = m;
  }
  // Adds what two pixels gain by scaling: at 1.5 ScaleX(2) is 3, so 1 is added, and at scale 1
  // nothing is. The sum is made in double and held to the int range, so a huge metric can't
  // overflow.
  metrics_[kMetricDefLayoutSpace] = HoldToInt32(double(metrics_[kMetricDefLayoutSpace]) + ScaleX(2) - 2, 0);
  // A limit of 0 counts as not set.
  if (metrics_[kMetricAutoColorInvertLimit] == 0) metrics_[kMetricAutoColorInvertLimit] = 128;
  // At scale 1 the icons are 13 high and come from the small set; at scale 2 they are 26 and come
  // from the large one.
  iconSize_ = ScaleY(13);
  iconSource_ = iconSize_ >= 18 ? g_largeStdIcons : g_smallStdIcons;
  // An empty icon is what makes GetStandardIcon decode it again, now from the chosen set and at
  // the new size.
  for (ZAlphaMask& icon : icons_) icon.Clear();

  const bool invertBitmaps = root.GetAttributeInt(ZHashedKey("invertbitmaps"), 0) != 0;
  for (int i = 0; i < kStdBitmapCount; ++i) {
    ZString name("bitmap");
    name.Append(ZString(kStdBitmapNames[i]));
    LoadBitmapResource(bitmaps_[i], name, true);
    if (invertBitmaps) bitmaps_[i].InvertColors();
  }

  // Done after the scale is known, since the font sizes pass through ScaleX and ScaleY.
  ReadFonts(*root.GetRequiredSubItem(ZString("fonts")));

  // Text and shape colours with their alternates.
  uint8_t v;
  if (metrics_[kMetricNoColor2ForTextAndShapes] != 0) {
    colors_[0] = colors_[1] = ZColor(0xFFFFFFFFu);
    colors_[5] = colors_[6] = ZColor(0xFF000000u);
    v = 255;
  } else {
    // Makes a light and a dark text colour from one main colour. From 128 up the colour itself is
    // the text and black its alternate. A darker one becomes the alternate, and its brightened
    // form the text.
    const ZColor t = mainColors_[2];
    const uint32_t m = MaxChannel(t);
    ZColor k;
    // Black has no brightest channel to divide by, so white is chosen directly.
    if (m == 0) {
      k = ZColor::FromBytes(255, 255, 255, t.A());
    } else {
      const uint32_t f = m >= 128 ? 0 : 255;
      // Scales the channels so that the brightest reaches 255: (40, 20, 10) becomes (255, 127,
      // 63). For a light colour f is 0, which gives black.
      k = ZColor::FromBytes(uint8_t(t.R() * f / m), uint8_t(t.G() * f / m), uint8_t(t.B() * f / m), t.A());
    }
    const ZColor text = m >= 128 ? t : k, alternate = m >= 128 ? k : t;
    colors_[0] = colors_[1] = text;
    colors_[5] = colors_[6] = alternate;
    v = MaxChannel(text);
  }
  const ZDataItem& colours = ZDataItem::OrEmpty(root.FindSubItem(ZString("colors")));
  static const char* const kHues[3] = {"red", "green", "blue"};
  // Hue and saturation come from the definition and the brightness is replaced: that of the text
  // for the normal colour, 128 for the alternate. Alternates are stored five places after their
  // normal colour, and GetColor relies on that distance.
  for (int i = 0; i < 3; ++i) {
    const ZColor c = ZColor::FromHexText(colours.GetAttributeText(ZHashedKey(kHues[i]), ZString()));
    uint8_t h, s, value;
    ZColor::ToHsv(c, h, s, value);
    ZColor normal = c, alternate = c;
    ZColor::FromHsv(normal, h, s, v);
    ZColor::FromHsv(alternate, h, s, 128);
    colors_[2 + i] = normal;
    colors_[7 + i] = alternate;
  }
  // The order is the one StateFactor reads: disabled, focused, hovered, pressed. A missing or NaN
  // factor becomes 1 and so changes nothing.
  static const char* const kAlphaKeys[4] = {"disabledalpha", "focusedalpha", "highlightedalpha", "clickedalpha"};
  for (int i = 0; i < 4; ++i) {
    const ZVariant* a = colours.FindAttribute(ZHashedKey(kAlphaKeys[i]));
    float f = a ? a->AsFloat() : 1.0f;
    stateAlpha_[i] = std::isnan(f) ? 1.0f : f;
  }

  const ZDataItem& rendering = ZDataItem::OrEmpty(root.FindSubItem(ZString("contentrendering")));
  ZKeywordTable<25>& types = ControlTypeNames();
  for (int t = 0; t < kControlTypeCount; ++t)
    textShadowAlpha_[t] = ReadTextShadowAlpha(ZDataItem::OrEmpty(rendering.FindSubItem(ZString(types.Keyword(t)))));
}

void ZBaseStyle::ReadFonts(ZDataItem& fonts) {
  kv::gui_internal::ReadElement(fonts, [&] {
    for (int i = 0; i < kStyleFontCount; ++i) {
      ZDataItem* node = nullptr;
      double factor = 1.0;
      // The last font is optional: without a large4 node the large3 node is read at three times
      // its size, so a height of 20 becomes 60.
      if (i == 7) {
        node = fonts.FindSubItem(ZString("large4"));
        if (!node) {
          node = fonts.GetRequiredSubItem(ZString("large3"));
          factor = 3.0;
        }
      } else {
        node = fonts.GetRequiredSubItem(ZString(kFontNodes[i]));
      }
      kv::gui_internal::ReadElement(*node, [&] { ReadFont(fonts_[i], *node, factor); });
    }
  });
}

// Tries the node's named faces in order, then a font embedded under the node's id, then a fixed
// list of common fonts, and at last the first font the system has. Spacing and shifts come from
// the node whichever of them succeeds.
void ZBaseStyle::ReadFont(ZFont& font, const ZDataItem& node, double factor) {
  // Used as they are, without scaling, when neither the node nor the face gives a height.
  float w = 0, h = 12;
  ReadScaledSize(node, factor, w, h);
  // Remembered so that a fallback font still gets the size, weight and slant of the face the style
  // wanted first.
  const ZDataItem* firstNamed = nullptr;
  bool done = false;
  for (ZDataItem* face = node.FirstSubItem(); face && !done; face = face->Next()) {
    if (!face->Name().EqualsNoCase(ZString("face"))) continue;
    const ZString name = face->GetAttributeText(ZHashedKey("name"), ZString());
    if (name.IsEmpty()) continue;
    if (!firstNamed) firstNamed = face;
    // Each face starts from the node's size and replaces it only if it has a height of its own.
    float fw = w, fh = h;
    ReadScaledSize(*face, factor, fw, fh);
    // A face that can't be selected throws; the handler ignores that and the loop goes on to the
    // next one.
    try {
      font.SelectSystemFont({name, face->GetAttributeInt(ZHashedKey("bold"), 0) != 0,
                             face->GetAttributeInt(ZHashedKey("italic"), 0) != 0, true, fh, fw});
      done = true;
    } catch (const ZException&) {
    }
  }
  if (!done && node.FindAttribute(ZHashedKey("id"))) {
    const ZString id = node.GetAttributeText(ZHashedKey("id"), ZString());
    if (resources_ && resources_->HasResource(id)) {
      try {
        font.LoadFromDefinition(resources_->GetResource(id).GetStream(),
                                node.GetAttributeInt(ZHashedKey("bold"), 0) != 0,
                                node.GetAttributeInt(ZHashedKey("italic"), 0) != 0, h, w);
        done = true;
      } catch (const ZException&) {
      }
    }
  }
  if (!done) {
    // With no named face at all this is an empty item, so the node's size applies and the font is
    // neither bold nor italic.
    const ZDataItem& face = ZDataItem::OrEmpty(firstNamed);
    float fw = w, fh = h;
    ReadScaledSize(face, factor, fw, fh);
    const bool bold = face.GetAttributeInt(ZHashedKey("bold"), 0) != 0;
    const bool italic = face.GetAttributeInt(ZHashedKey("italic"), 0) != 0;
    static const char* const kFallbacks[5] = {"Roboto", "Roboto", "D-Din", "Arial", "Tahoma"};
    for (const char* name : kFallbacks) {
      try {
        font.SelectSystemFont({ZString(name), bold, italic, true, fh, fw});
        done = true;
        break;
      } catch (const ZException&) {
      }
    }
    if (!done) {
      // The list is scanned again before the last attempt, and an exception follows only if it is
      // still empty.
      ZFont::ReScanSystemFonts();
      ZPtrArray<ZFontDescriptor>& list = SystemFontList();
      if (list.Count() == 0) ZException::Throw(ZString("No fonts are available on the system."));
      font.Clear();
      font.face = ZFont::Load(*list[0], fh, fw);
    }
  }
  const ZVariant* space = node.FindAttribute(ZHashedKey("spacebetweenchars"));
  const double sp = space ? space->AsDouble() : 0.0;
  // Kept in 64ths, so a spacing of 0.5 is stored as 32. NaN gives 0.
  font.spaceBetweenChars = HoldToInt32(std::nearbyint(std::isnan(sp) ? 0.0 : sp * 64), 0);
  font.verticalShift = node.GetAttributeInt(ZHashedKey("verticalshift"), 0);
  font.verticalSpace = node.GetAttributeInt(ZHashedKey("verticalspace"), 0);
}

// Reads a resource as TGA and, if that throws, as JPEG. A name the library doesn't have gives a
// single transparent pixel, so the bitmap can still be drawn.
void ZBaseStyle::LoadBitmapResource(ZBitmap& bitmap, const ZString& name, bool scale) {
  if (resources_ && resources_->HasResource(name)) {
    // A picture from a style file may claim far more than a style ever shows.
    zimage::ScopedPixelLimit limit(kv::gui_internal::kMaxStyleBitmapPixels);
    ZResource& r = resources_->GetResource(name);
    try {
      ReadTgaImage(bitmap, r.GetStream(), true);
    } catch (const ZException&) {
      ReadJpegImage(bitmap, resources_->GetResource(name).GetStream());
    }
    // Each picture within the limit, fifty of them named by a definition are not.
    loadedPixels_ += int64_t(bitmap.Width()) * bitmap.Height();
    // Counts the pixels as decoded, before any resizing, over the pictures loaded since Build
    // reset the sum. The bitmap is emptied before the throw, so it doesn't hold on to the memory.
    if (loadedPixels_ > kv::gui_internal::kMaxStyleTotalPixels) {
      bitmap.Clear();
      ZException::Throw(ZFormatter("The style's pictures take more than {0} pixels.")
                            .ArgInt(kv::gui_internal::kMaxStyleTotalPixels)
                            .Result());
    }
  } else {
    bitmap.SetSize(1, 1);
    bitmap.Fill(ZColor(0u));
  }
  // Between 1 and 1.5 a picture keeps its own size: 16 x 16 stays so at 1.25 and becomes 32 x 32
  // at 2. Below 1 it is shrunk to fit.
  if (scale && (scale_ < 0.9999999999 || scale_ + 1e-10 >= 1.5))
    ResizeStyleBitmap(bitmap, ScaleX(bitmap.Width()), ScaleY(bitmap.Height()), 2);
  bitmap.ClearChanged();
}

// Without a height it returns false and leaves both outputs alone, so they serve as the caller's
// defaults; a width by itself is ignored. A height of 10 with factor 3 and no width gives 30 by 30
// at scale 1.
bool ZBaseStyle::ReadScaledSize(const ZDataItem& item, double factor, float& width, float& height) const {
  const ZVariant* hv = item.FindAttribute(ZHashedKey("height"));
  if (!hv) return false;
  const ZVariant* wv = item.FindAttribute(ZHashedKey("width"));
  double h = double(hv->AsFloat()) * factor;
  double w = wv ? double(wv->AsFloat()) * factor : 0.0;
  if (std::isnan(h)) h = 12;
  // A missing, NaN or tiny width takes the height. The NaN height has to be replaced first, or it
  // would be copied here.
  if (std::isnan(w) || w < 1) w = h;
  width = float(ScaleX(HoldToInt32(w, 0)));
  height = float(ScaleY(HoldToInt32(h, 12)));
  (void)SizeOf;
  return true;
}

uint8_t ZBaseStyle::ReadTextShadowAlpha(const ZDataItem& item) {
  return uint8_t(item.GetAttributeInt(ZHashedKey("textshadowalpha"), 0));
}

// ---- look queries --------------------------------------------------------------

ZAlphaMask* ZBaseStyle::GetStandardIcon(int32_t index, ZControl*, uint8_t) {
  // Null is returned for a bad index alone. An icon with no data or with data that can't be read
  // comes back as an empty mask, and one that stays empty is tried again at the next call.
  if (index < 0 || index >= kStdIconCount) return nullptr;
  ZAlphaMask& icon = icons_[index];
  if (icon.Width() > 0 && icon.Height() > 0) return &icon;
  const ZStyleImageData& source = iconSource_[index];
  if (!source.data || source.size <= 0) return &icon;
  try {
    icon.Load(source.data, source.size, true);
    icon.ClearChanged();
    // The stored icons come in fixed sizes, so each is brought to the size Build worked out; the
    // result is kept for later calls.
    if (icon.Width() > 0 && (icon.Width() != iconSize_ || icon.Height() != iconSize_))
      icon.Resize(iconSize_, iconSize_, 2);
  } catch (const ZException&) {
  }
  return &icon;
}

ZBitmap* ZBaseStyle::GetStandardBitmap(int32_t index, ZControl*, uint8_t) {
  return index >= 0 && index < kStdBitmapCount ? &bitmaps_[index] : nullptr;
}

ZFont* ZBaseStyle::GetFont(int32_t index, ZControl* control, uint8_t) {
  if (index < 0 || index >= kStyleFontCount) return nullptr;
  ZFont& f = fonts_[index];
  // The font object is shared by all controls and this flag is set again at each call. A caller
  // should draw with the font before another control asks for the same index. A null control
  // follows the style's setting alone.
  f.upperCase = enableUpperCase_ && (!control || control->flags.upperCase);
  return &f;
}

ZCursorImage* ZBaseStyle::GetCursor(int32_t index, ZControl*, uint8_t) {
  if (index < 0 || index >= kStdCursorCount) return nullptr;
  ZStyleCursor& c = cursors_[index];
  if (c.decoded) return &c.image;
  const ZStyleCursorData& d = g_stdCursors[index];
  try {
    // Thrown just to reach the handler below, which then returns null for a cursor with no data.
    if (!d.data || d.size <= 0) ZException::Throw(ZString("No cursor image."));
    ZMemoryStream raw;
    raw.Attach(d.data, d.size);
    ZDeflateStream inflate;
    inflate.Attach(&raw, false, 0);
    ZBitmap image;
    // Decoded into a local bitmap first, so bad data throws before the stored cursor is touched.
    ReadTgaImage(image, inflate, true);
    c.Reset();
    c.image.bitmap = image;
    c.image.hotX = d.hotX;
    c.image.hotY = d.hotY;
    c.kind = 50;
    c.decoded = true;
    c.Attach(ZStyleCursor::kIndexTag, 1, index);
  } catch (const ZException&) {
    // The flag can be set here only if Attach threw after the image was stored; the image is then
    // complete and is still returned.
    return c.decoded ? &c.image : nullptr;
  }
  return &c.image;
}

// Multiplies the factors of the states that apply. An enabled control that is focused at 0.8 and
// hovered at 0.5 gets 0.4, and one that is enabled and in no other state gets 1.
float ZBaseStyle::StateFactor(uint8_t state) const {
  float f = (state & ZControl::kPaintEnabled) ? 1.0f : stateAlpha_[0];
  if (state & ZControl::kPaintFocused) f *= stateAlpha_[1];
  if (state & ZControl::kPaintHovered) f *= stateAlpha_[2];
  if (state & ZControl::kPaintPressed) f *= stateAlpha_[3];
  return f;
}

namespace {
ZColor WithFactor(ZColor c, float f) {
  float a = float(c.A()) * f;
  // Factors from the definition may be above 1 or negative: 200 * 1.5 is held at 255. Converting a
  // value outside the range to a byte would be undefined.
  a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 255.0f);
  c.SetA(uint8_t(a));
  return c;
}
}  // namespace

// Without a control the plain colour is returned, with no alternates and no state alpha. With one,
// the alternate of index 1 is index 6.
ZColor& ZBaseStyle::GetColor(ZColor& out, int32_t index, ZControl* control, uint8_t state) {
  if (index < 0 || index >= kStdColorCount) {
    out = ZColor(0u);
    return out;
  }
  if (!control) {
    out = colors_[index];
    return out;
  }
  out = WithFactor(colors_[UsesAlternateColors(control, state) ? index + 5 : index], StateFactor(state));
  return out;
}

bool ZBaseStyle::PaintFocusRing(ZControl* control, ZDrawer& drawer, const ZRect& rect) {
  // Too small for a ring; false tells the caller that nothing was drawn.
  if (rect.Width() < 8 || rect.Height() < 8) return false;
  const ZColor accent = MainColor(3);
  const int32_t width = std::max(1, ScaleValue(control, 2, false));
  const int32_t radius = ScaleValue(control, 4, false);
  // Draws the ring as nested outlines, each a pixel further in with a radius one smaller to keep
  // the corners parallel. At scale 1 that means two outlines with radii 4 and 3.
  for (int32_t i = 0; i < width; ++i) {
    ZRect r{rect.left + 1 + i, rect.top + 1 + i, rect.right - 1 - i, rect.bottom - 1 - i};
    drawer.RoundRectangle(r, std::max(0, radius - i), accent, zmode::kAlphaBlend);
  }
  return true;
}

ZColor& ZBaseStyle::GetInactiveOverlayColor(ZColor& out) {
  out = mainColors_[4];
  // Halves the alpha with rounding: 255 becomes (255 * 128 + 128) >> 8 = 128, and 0 stays 0.
  out.SetA(uint8_t((uint32_t(out.A()) * 128 + 128) >> 8));
  return out;
}

ZColor& ZBaseStyle::AdaptColorToBackground(ZColor& out, const ZColor& colour, ZControl* control, uint8_t state) {
  ZColor c = WithFactor(colour, StateFactor(state));
  const bool alternate = control && UsesAlternateColors(control, state);
  // Light shapes imply a dark background, and a control with alternate colours has the opposite
  // one; hence the comparison for inequality in the next line.
  const bool lightShape = MaxChannel(colors_[1]) >= 129;
  const bool dark = lightShape != alternate;
  const int32_t target = dark ? 255 : 0;
  // Only colours too close to the background are changed. On a dark one a brightness of 115 is 140
  // away from 255 and is raised to 255; on a light one 140 or more is lowered to 96. Saturation is
  // capped at 128 in both cases.
  if (std::abs(target - int32_t(MaxChannel(c))) > 139) {
    uint8_t h, s, v;
    ZColor::ToHsv(c, h, s, v);
    ZColor::FromHsv(c, h, std::min<uint8_t>(s, 128), dark ? 255 : 96);
  }
  out = c;
  return out;
}

int32_t ZBaseStyle::GetMetric(int32_t index) {
  return index >= 0 && index < kStyleMetricCount ? metrics_[index] : 0;
}

// The border counts once on each side, so a size of 100 with a border of 4 gives 108.
// SubtractFrameSize is the exact reverse.
int32_t ZBaseStyle::AddFrameSize(ZControl* control, bool vertical, int32_t size) {
  ZPoint b = BorderOf(control, 0);
  return size + 2 * (vertical ? b.y : b.x);
}

int32_t ZBaseStyle::SubtractFrameSize(ZControl* control, bool vertical, int32_t size) {
  ZPoint b = BorderOf(control, 0);
  return size - 2 * (vertical ? b.y : b.x);
}

bool ZBaseStyle::UsesAlternateColors(ZControl* control, uint8_t) {
  // The flip flag reverses the dark text flag, so with both set the normal colours are used. The
  // state plays no part.
  return control && (control->flags.darkText != control->flags.darkTextFlip);
}

ZColor& ZBaseStyle::GetValueButtonColor(ZColor& out, ZControl* control, uint8_t state) {
  // The two -1 values stand for the style's own colorize and alpha metrics.
  return ValueButtonColor(out, control, state, -1, -1, false);
}

ZColor& ZBaseStyle::GetSelectorColor(ZColor& out, ZControl* control, uint8_t state) {
  return ValueButtonColor(out, control, state, -1, -1, true);
}

namespace {
// The colour over the base by the colour's alpha; the base keeps its alpha.
ZColor Over(ZColor base, ZColor over) {
  // Dividing by 256 in place of 255 makes the result slightly darker: even white laid over white
  // ends at 254.
  const uint32_t a = over.A();
  auto mix = [a](uint32_t x, uint32_t y) { return uint8_t((x * (255 - a) + y * a) >> 8); };
  return ZColor::FromBytes(mix(base.R(), over.R()), mix(base.G(), over.G()), mix(base.B(), over.B()), base.A());
}
uint8_t Byte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }
}  // namespace

// Starts from colour 1, tints it with main colour 3, then with the control's own colour, and
// finally sets the alpha. A negative colorize or alpha means the style's metric.
ZColor& ZBaseStyle::ValueButtonColor(ZColor& out, ZControl* control, uint8_t state, int32_t colorize,
                                     int32_t alpha, bool selector) {
  ZColor c;
  GetColor(c, 1, control, state);
  const int64_t k = colorize < 0 ? metrics_[kMetricValueButtonColorize] : colorize;
  uint8_t h, s, v;
  if (k > 0) {
    ZColor::ToHsv(c, h, s, v);
    // The floor of 64 gives black or grey some colour and brightness to carry the tint.
    ZColor::FromHsv(c, h, std::max<uint8_t>(s, 64), std::max<uint8_t>(v, 64));
    ZColor tint = mainColors_[3];
    const uint8_t a = Byte(((int64_t(tint.A()) + 1) * k) >> 8);
    ZColor::ToHsv(tint, h, s, v);
    // The tint brings hue and saturation and takes the brightness of the colour under it, so
    // tinting doesn't make the button lighter or darker by much.
    ZColor::FromHsv(tint, h, s, MaxChannel(c));
    tint.SetA(a);
    c = Over(c, tint);
  }
  ZColor tint(control ? control->GetColorize() : 0u);
  if (tint.A() != 0) {
    uint8_t ch, cs, cv;
    ZColor::ToHsv(c, ch, cs, cv);
    ZColor::ToHsv(tint, h, s, v);
    // The saturation is scaled by that of the base, so a pale base gets a pale tint: 255 over a
    // base of 128 gives 128.
    ZColor::FromHsv(tint, h, uint8_t(((uint32_t(s) + 1) * cs) >> 8), MaxChannel(c));
    c = Over(c, tint);
  }
  // For a button an alpha of 0 means leave it as it is, while for a selector 0 really makes the
  // colour transparent.
  if (selector || alpha != 0) {
    const int64_t factor = alpha < 0 ? metrics_[kMetricValueButtonAlpha] : alpha;
    c.SetA(Byte(((int64_t(c.A()) + 1) * std::max<int64_t>(factor, 0)) >> 8));
  }
  out = c;
  return out;
}

ZColor& ZBaseStyle::GetBarMeterColor(ZColor& out, ZControl* control) {
  ZColor c;
  GetColor(c, 1, control, 1);
  const int32_t k = metrics_[kMetricBarMeterColorize];
  // No colorizing: the plain colour is used, without the lightness floor applied below.
  if (k == 0) {
    out = c;
    return out;
  }
  uint8_t h, s, v;
  ZColor::ToHsv(c, h, s, v);
  // Raises a dark colour to the style's minimum lightness so that the meter stays visible; the
  // clamp keeps a metric above 255 from wrapping.
  ZColor::FromHsv(c, h, std::max<uint8_t>(s, 64),
                  uint8_t(std::clamp<int32_t>(std::max<int32_t>(v, metrics_[kMetricBarMeterMinLightness]), 0, 255)));
  ZColor tint = mainColors_[0];
  const uint32_t a = ((uint32_t(tint.A()) + 1) * uint32_t(k & 0xFF)) >> 8;
  uint8_t th, ts, tv;
  ZColor::ToHsv(tint, th, ts, tv);
  ZColor::FromHsv(tint, th, ts, MaxChannel(c));
  auto mix = [a](uint32_t x, uint32_t y) { return uint8_t((x * (255 - a) + y * a) >> 8); };
  // The mixed channels keep the alpha of the base colour, which already holds the state's factor.
  out = ZColor::FromBytes(mix(c.R(), tint.R()), mix(c.G(), tint.G()), mix(c.B(), tint.B()), c.A());
  return out;
}

// ---- frame geometry ------------------------------------------------------------

ZPoint ZBaseStyle::BorderOf(ZControl* control, int32_t variant) {
  if (control->flags.windowBorder) return {metrics_[kMetricWindowBorderSizeX], metrics_[kMetricWindowBorderSizeY]};
  return GetFrameBorders(control->ControlType(), variant);
}

// Changes y only, and only for a control with a caption; ClientRectFor passes in its border
// position and relies on it staying put otherwise.
void ZBaseStyle::GetCaptionOffset(ZControl* control, ZPoint& point) {
  if (control->CaptionType() != 0)
    point.y = GetCaptionHeight(control->ControlType(), control->CaptionType(), control->flags.windowBorder);
}

ZPoint ZBaseStyle::GetFrameOverhang(ZControl* control) {
  if (control->ControlType() < 0 || control->ControlType() >= kControlTypeCount) return {0, 0};
  ZPoint b = BorderOf(control, 0);
  // A negative border means the frame reaches beyond the control: -3 gives an overhang of 6, and a
  // border of zero or more gives none.
  return {std::max(0, -2 * b.x), std::max(0, -2 * b.y)};
}

ZPoint ZBaseStyle::GetCaptionExtent(ZControl* control) {
  if (control->CaptionType() != 0)
    return {0, GetCaptionHeight(control->ControlType(), control->CaptionType(), control->flags.windowBorder)};
  return {0, 2 * BorderOf(control, 1).y};
}

void ZBaseStyle::ClearFrameExtras(ZControl* control) { (void)control; }

void ZBaseStyle::GetExtraBorders(ZControl*, int32_t& x, int32_t& y) { x = y = 0; }

ZPoint ZBaseStyle::MinimalDecoration(ZControl* control) { return GetCaptionExtent(control); }

ZPoint ZBaseStyle::OuterForClient(ZControl* control, ZPoint client) {
  ZPoint b = BorderOf(control, 0);
  // -1 stands for no caption, so that a caption of height 0 is still treated as one.
  const int32_t caption =
      control->CaptionType() != 0
          ? GetCaptionHeight(control->ControlType(), control->CaptionType(), control->flags.windowBorder)
          : -1;
  // A caption takes the place of the top border. A client of 100 x 50 with borders of 4 becomes
  // 108 x 58, or 108 x 74 with a caption of 20.
  return {client.x + 2 * b.x, caption >= 0 ? client.y + caption + b.y : client.y + 2 * b.y};
}

ZRect ZBaseStyle::ClientRectFor(ZControl* control, const ZRect& outer) {
  const int32_t w = outer.Width(), h = outer.Height();
  ZPoint b = BorderOf(control, control->flags.windowBorder ? 0 : 1);
  ZRect client{b.x, b.y, w - b.x - 1, h - 1 - b.y};
  ZPoint top{client.left, client.top};
  // With a caption the client starts below the caption's height, not below the border. The
  // rectangle is worked out from 0, 0 and moved to the outer position at the end.
  GetCaptionOffset(control, top);
  client.top = top.y;
  return {outer.left + client.left, outer.top + client.top, outer.left + client.right, outer.top + client.bottom};
}

ZPoint ZBaseStyle::MinimalBorder(ZControl* control) { return DefaultLayoutBorder(control->ControlType()); }

bool ZBaseStyle::PaintFrame(ZControl* control, ZDrawer& drawer) {
  PaintElement(control, drawer);
  return true;
}

// Tests the height alone, so the point has to be relative to the window and any x counts. Without
// a caption the top border serves as the strip.
bool ZBaseStyle::IsOnCaption(ZControl* window, ZPoint point) {
  const int32_t limit = window->CaptionType() != 0
                            ? GetCaptionHeight(window->ControlType(), window->CaptionType(), false)
                            : BorderOf(window, 1).y;
  return point.y < limit;
}

int32_t ZBaseStyle::ScaleValue(ZControl*, int32_t value, bool) { return ScaleX(value); }

int32_t ZBaseStyle::UnscaleValue(ZControl*, int32_t value, bool) {
  // Close to 1 the value is returned as it is. Otherwise it is rounded to the nearest pixel: 9 at
  // scale 1.5 gives 6.
  if (std::fabs(scale_ - 1) < 0.01) return value;
  return HoldToInt32(std::nearbyint(value / scale_), 0);
}

// ---- the drawer's queries ------------------------------------------------------

ZAlphaMask* ZBaseStyle::GetMask(int32_t index, ZPaintedControl* control, uint8_t state) {
  return GetStandardIcon(index, AsControl(control), state);
}
ZBitmap* ZBaseStyle::GetBitmap(int32_t index, ZPaintedControl* control, uint8_t state) {
  return GetStandardBitmap(index, AsControl(control), state);
}
ZFont* ZBaseStyle::GetFont(int32_t index, ZPaintedControl* control, uint8_t state) {
  return GetFont(index, AsControl(control), state);
}
ZColor& ZBaseStyle::GetColor(ZColor& out, int32_t index, ZPaintedControl* control, uint8_t state) {
  return GetColor(out, index, AsControl(control), state);
}
ZColor& ZBaseStyle::AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl* control, uint8_t state) {
  return AdaptColorToBackground(out, colour, AsControl(control), state);
}

/*
 * Reads the elements of a textured style from its data nodes and prepares their bitmaps before
 * anything is painted. ZImageElement::Read collects the element's own attributes in a default
 * state, hands that to the Read of each state, and each state serves in turn as the defaults of
 * its images. Loading, unpacking, recolouring by the style's main colours and scaling happen in
 * that pass, in a fixed order. The colour of a single control is mixed in later, when GetColors is
 * asked for it. RotateQuarter, DropOversampling and Assign work on elements that have been read
 * already.
 */
#include "gui/styles/image_element.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "data/data_item.h"
#include "data/resource_library.h"
#include "graphics/core/drawing_mode.h"
#include "gui/content/name_tables.h"
#include "gui/styles/base_style.h"
#include "gui/styles/image_names.h"
#include "gui/styles/style_names_p.h"
#include "gui/window/control.h"
#include "io/compressed_stream.h"

using kv::gui_internal::ResizeStyleBitmap;

namespace {

// Keys are literals: each is hashed once (a build looks up thousands).
const ZHashedKey& KeyOf(const char* literal) {
  // The map compares addresses and not text, so the argument has to be a literal or something else
  // that lives as long as the thread. A reused buffer would return the key of its former text. The
  // map is per thread and needs no lock, and references into it survive later insertions.
  thread_local std::unordered_map<const char*, ZHashedKey> keys;
  auto it = keys.find(literal);
  if (it == keys.end()) it = keys.emplace(literal, ZHashedKey(literal)).first;
  return it->second;
}

// Gives null for an absent attribute, which the readers below tell apart from one that is present
// but empty.
const ZVariant* Find(const ZDataItem& node, const char* key) { return node.FindAttribute(KeyOf(key)); }

// The keys of one set of colourise rules under a prefix.
struct RuleKeys {
  ZHashedKey toMain[5], rectToMain[5], byColorize, rectByColorize, saturation, saturation2, brightness, algorithm;
  explicit RuleKeys(const std::string& p) {
    // Each key is the prefix followed by the plain name, so a prefix "x" looks up
    // "xchangecolortomain0".
    auto k = [&p](const std::string& name) { return ZHashedKey(ZString::FromUtf8(p + name)); };
    for (int i = 0; i < 5; ++i) {
      toMain[i] = k("changecolortomain" + std::to_string(i));
      rectToMain[i] = k("changerectcolortomain" + std::to_string(i));
    }
    byColorize = k("changecolorbycolorize");
    rectByColorize = k("changerectcolorbycolorize");
    saturation = k("colorizewithsaturation");
    saturation2 = k("colorizewithsaturation2");
    brightness = k("colorizewithbrightness");
    algorithm = k("colorizationalgorithm");
  }
};

const RuleKeys& RuleKeysOf(const char* prefix) {
  // Keyed by the text of the prefix, unlike KeyOf, so any string may be passed. The rules for a
  // prefix are hashed once per thread, and the returned reference stays valid when other prefixes
  // are added.
  thread_local std::unordered_map<std::string, std::unique_ptr<RuleKeys>> keys;
  auto& slot = keys[prefix];
  if (!slot) slot = std::make_unique<RuleKeys>(prefix);
  return *slot;
}

int32_t IntOr(const ZDataItem& node, const char* key, int32_t fallback) {
  const ZVariant* v = Find(node, key);
  return v ? v->AsInt() : fallback;
}

double DoubleOr(const ZDataItem& node, const char* key, double fallback) {
  const ZVariant* v = Find(node, key);
  if (!v) return fallback;
  double d = v->AsDouble();
  // NaN counts as absent, so the arithmetic on contrast, brightness and saturation does not have
  // to deal with it.
  return std::isnan(d) ? fallback : d;
}

// An enumerated attribute: absent keeps the default, present but empty or unknown
// gives the enumeration's fallback.
template <int N>
int32_t ReadEnum(ZKeywordTable<N>& table, const ZDataItem& node, const char* key, int32_t defaultValue,
                 int32_t fallback) {
  const ZVariant* v = Find(node, key);
  if (!v) return defaultValue;
  int32_t i = table.Find(v->AsString());
  return i < 0 ? fallback : i;
}

uint8_t Max4(const uint8_t* a) { return std::max(std::max(a[0], a[1]), std::max(a[2], a[3])); }

// Scales the alpha of the base colour by an amount of 0 to 255 and leaves its channels alone.
// Adding 1 lets a full alpha keep the amount exactly: 256 * 128 >> 8 = 128. Only the low byte of
// the amount counts, so 256 acts as 0.
ZColor TintOf(ZColor base, int32_t amount) {
  uint32_t alpha = ((uint32_t(base.A()) + 1) * uint32_t(amount & 0xFF)) >> 8;
  ZColor t = base;
  t.SetA(uint8_t(alpha));
  return t;
}

}  // namespace

// ---- numbers from outside data ------------------------------------------------

int32_t HoldToInt32(double value, int32_t fallback) {
  // NaN has to be caught first: both comparisons below would be false for it, and casting it to an
  // integer is undefined. The same goes for values out of range, which is why they stop at the
  // limits: 3e9 becomes 2147483647. Within range the fraction is cut off.
  if (std::isnan(value)) return fallback;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Replaces the largest channel m by 255 - m and scales the others with it, which keeps the hue.
// For 200,100,50 the largest becomes 55 and the result is 55,27,13. Black has no proportions to
// keep and would divide by zero, so it becomes white. The alpha is unchanged.
ZColor InvertColorLightness(ZColor c) {
  uint32_t m = std::max(std::max(c.R(), c.G()), c.B());
  if (m == 0) return ZColor::FromBytes(255, 255, 255, c.A());
  auto f = [m](uint32_t x) { return uint8_t(x * (255 - m) / m); };
  return ZColor::FromBytes(f(c.R()), f(c.G()), f(c.B()), c.A());
}

// ---- attribute readers ---------------------------------------------------------

void ReadColorizeRules(ZColorizeRules& r, const ZDataItem& node, const ZColorizeRules& d, const char* prefix) {
  const RuleKeys& k = RuleKeysOf(prefix);
  for (int i = 0; i < 5; ++i) {
    const ZVariant* va = node.FindAttribute(k.toMain[i]);
    r.changeColorToMain[i] = va ? uint8_t(va->AsInt()) : d.changeColorToMain[i];
    const ZVariant* vb = node.FindAttribute(k.rectToMain[i]);
    r.changeRectColorToMain[i] = vb ? uint8_t(vb->AsInt()) : d.changeRectColorToMain[i];
  }
  const ZVariant* c = node.FindAttribute(k.byColorize);
  // -1 stands for an absent attribute. That, or a negative number in the data, derives the amount
  // from the main colour amounts just read, so the loop above has to come first. The value in d is
  // not used here.
  r.changeColorByColorize = c ? c->AsInt() : -1;
  if (r.changeColorByColorize < 0) r.changeColorByColorize = Max4(r.changeColorToMain);
  c = node.FindAttribute(k.rectByColorize);
  r.changeRectColorByColorize = c ? c->AsInt() : -1;
  if (r.changeRectColorByColorize < 0) r.changeRectColorByColorize = Max4(r.changeRectColorToMain);
  c = node.FindAttribute(k.saturation);
  uint8_t sat = c ? uint8_t(c->AsInt() != 0) : d.colorizeWithSaturation;
  r.colorizeWithSaturation = sat;
  r.controlSaturation = sat;
  c = node.FindAttribute(k.saturation2);
  // A non-zero value makes a control's own colour treat saturation the opposite way from the main
  // colours. With colorizeWithSaturation at 1, controlSaturation becomes 0. Otherwise the two stay
  // equal.
  if (c && c->AsInt() != 0) r.controlSaturation = r.controlSaturation ? 0 : 1;
  c = node.FindAttribute(k.brightness);
  r.colorizeWithBrightness = c ? uint8_t(c->AsInt() != 0) : d.colorizeWithBrightness;
  c = node.FindAttribute(k.algorithm);
  if (!c) {
    r.colorizationAlgorithm = d.colorizationAlgorithm;
  } else {
    int32_t i = ColorizationAlgorithmNames().Find(c->AsString());
    // An unknown name gives 0, while an absent attribute keeps the default.
    r.colorizationAlgorithm = i < 0 ? 0 : i;
  }
}

void ReadImageGeometry(ZImageGeometry& g, ZColorizeRules& rules, const ZDataItem& node, const ZImageGeometry& dg,
                       const ZColorizeRules& dr) {
  g.minw = IntOr(node, "minw", dg.minw);
  g.minh = IntOr(node, "minh", dg.minh);
  g.hcorner = IntOr(node, "hcorner", dg.hcorner);
  g.vcorner = IntOr(node, "vcorner", dg.vcorner);
  // Falls back to 1 and not to the defaults passed in, so a factor written on an element or a
  // state does not reach its images: each image has to name its own.
  g.oversampling = IntOr(node, "Oversampling", 1);
  // An absent or empty attribute keeps the default, while a name not in the table gives 0.
  auto fill = [&node](const char* key, uint8_t fallback) -> uint8_t {
    const ZVariant* v = Find(node, key);
    if (!v) return fallback;
    ZString text = v->AsString();
    if (text.IsEmpty()) return fallback;
    int32_t i = FillModeNames().Find(text);
    return uint8_t(i < 0 ? 0 : i);
  };
  g.vfill = fill("vfill", dg.vfill);
  g.hfill = fill("hfill", dg.hfill);
  g.fill = fill("fill", dg.fill);
  ReadColorizeRules(rules, node, dr, "");
}

void ReadImageDrawing(ZImageDrawing& w, const ZDataItem& node, const ZBaseStyle& style, const ZImageDrawing& d) {
  w.width = IntOr(node, "width", d.width);
  w.height = IntOr(node, "height", d.height);
  w.minimalSizeByCorners = uint8_t(IntOr(node, "minimalsizebycorners", d.minimalSizeByCorners) != 0);
  w.cornerSize = IntOr(node, "cornersize", d.cornerSize);
  w.lineWidth = IntOr(node, "linewidth", d.lineWidth);
  const ZVariant* op = Find(node, "op");
  // An absent or empty mode keeps the default, and a name not in the table becomes mode 1.
  if (op && !op->AsString().IsEmpty()) {
    int32_t i = DrawingModeNames().Find(op->AsString());
    w.op = i < 0 ? 1 : i;
  } else {
    w.op = d.op;
  }
  w.alpha = uint8_t(IntOr(node, "alpha", d.alpha));
  auto colour = [&](const char* key, ZColor fallback) {
    const ZVariant* v = Find(node, key);
    if (!v || v->AsString().IsEmpty()) return fallback;
    ZColor c = ZColor::FromHexText(v->AsString());
    // Taken from the defaults it was inverted where it was read.
    return style.InvertColors() ? InvertColorLightness(c) : c;
  };
  w.color = colour("color", d.color);
  w.rectangleColor = colour("rectanglecolor", d.rectangleColor);
  w.rectangleBorderX = IntOr(node, "rectangleborderx", d.rectangleBorderX);
  w.rectangleBorderY = IntOr(node, "rectanglebordery", d.rectangleBorderY);
  w.rectangleOfsX = IntOr(node, "rectangleofsx", d.rectangleOfsX);
  w.rectangleOfsY = IntOr(node, "rectangleofsy", d.rectangleOfsY);
  w.gradient = IntOr(node, "gradient", d.gradient);
  w.gradientType = ReadGradientType(node, "gradienttype", d.gradientType);
  w.cornerType = ReadCornerType(node, "cornertype", d.cornerType);
  w.inversion = ReadInversion(node, "inversion", d.inversion);
}

// In this reader and the four below, the last number is what an empty or unknown name gives: 2 for
// the gradient type, 1 for the corner type, 3 for the inversion and 0 for the other two. The
// argument d is used only when the attribute is absent.
int32_t ReadGradientType(const ZDataItem& node, const char* key, int32_t d) {
  return ReadEnum(GradientTypeNames(), node, key, d, 2);
}
int32_t ReadCornerType(const ZDataItem& node, const char* key, int32_t d) {
  return ReadEnum(CornerTypeNames(), node, key, d, 1);
}
int32_t ReadInversion(const ZDataItem& node, const char* key, int32_t d) {
  return ReadEnum(kv::gui_internal::InversionNames(), node, key, d, 3);
}
int32_t ReadColorizationAlgorithm(const ZDataItem& node, const char* key, int32_t d) {
  return ReadEnum(ColorizationAlgorithmNames(), node, key, d, 0);
}
int32_t ReadFontIndex(const ZDataItem& node, const char* key, int32_t d) { return ReadEnum(FontNames(), node, key, d, 0); }

// ---- colourising ---------------------------------------------------------------

ZColor ZColorizeRules::ApplyMainColors(ZColor c, bool rectangle, const ZBaseStyle& style) const {
  // The main colours are applied one after another, each to the result of the one before, so their
  // order affects the outcome. An amount of 0 skips its colour. The colour is passed by value and
  // the caller's stays as it was.
  const uint8_t* amounts = rectangle ? changeRectColorToMain : changeColorToMain;
  for (int i = 0; i < 5; ++i)
    if (amounts[i] != 0)
      ZColor::Colorize(c, TintOf(style.MainColor(i), amounts[i]), colorizeWithSaturation != 0,
                       colorizeWithBrightness != 0, colorizationAlgorithm);
  return c;
}

void ZImageState::GetColors(const ZControl* control, ZColor& colour, ZColor& rect) const {
  // The state's own colours are set first, so both outputs are valid on every way out: without a
  // control, with a transparent colourise colour, or with amounts of 0.
  colour = color;
  rect = rectangleColor;
  if (!control) return;
  ZColor k(control->GetColorize());
  if (k.A() == 0) return;
  if (changeColorByColorize > 0)
    ZColor::Colorize(colour, TintOf(k, changeColorByColorize), controlSaturation != 0, colorizeWithBrightness != 0,
                     colorizationAlgorithm);
  if (changeRectColorByColorize > 0)
    ZColor::Colorize(rect, TintOf(k, changeRectColorByColorize), controlSaturation != 0,
                     colorizeWithBrightness != 0, colorizationAlgorithm);
}

// ---- images --------------------------------------------------------------------

void ZColorizeCache::Assign(const ZColorizeCache& other) {
  // Makes a copy of each bitmap, so that both caches own theirs, and keeps the order of the
  // entries. The list is emptied before the other is read, so a cache must not be assigned to
  // itself.
  entries.clear();
  for (const auto& e : other.entries) entries.emplace_back(e.first, std::make_unique<ZBitmap>(*e.second));
}

void AssignImageList(ZImageList& list, const ZImageList& other) {
  list.clear();
  for (const auto& image : other) {
    auto copy = std::make_unique<ZImageLayer>();
    // The two base parts are copied by assignment, but the cache holds unique pointers and needs
    // its own deep copy. The flags are set explicitly, so that one put there by Finish is on the
    // copy too. As with the cache, the list must not be its own source.
    static_cast<ZColorizeRules&>(*copy) = *image;
    static_cast<ZImageGeometry&>(*copy) = *image;
    copy->bitmap = image->bitmap;
    copy->bitmap.SetFlags(image->bitmap.Flags());
    copy->cache.Assign(image->cache);
    list.push_back(std::move(copy));
  }
}

void ZImageLayer::Read(ZDataItem& node, ZBaseStyle& style, const ZImageState& state) {
  // The state serves as the defaults for both the geometry and the colourise rules, so it must
  // have read its own attributes before its images are read.
  ReadImageGeometry(*this, *this, node, state, state);
  // An image has to be larger than its two corners together, with at least one pixel left between
  // them. A corner of 5 raises a minw of 10 or less to 11. The comparison is done in 64 bits and
  // the new value held to 32, so a huge corner cannot overflow.
  if (minw <= 2 * int64_t(hcorner)) minw = HoldToInt32(2.0 * hcorner + 1, 0);
  if (minh <= 2 * int64_t(vcorner)) minh = HoldToInt32(2.0 * vcorner + 1, 0);
  const ZString id = node.GetRequiredAttribute(KeyOf("id")).AsString();
  style.LoadBitmapResource(bitmap, id, false);
  int32_t compression = IntOr(node, "knobcompression", 0);
  if (compression == 1) {
    // The frames of a packed knob strip are squares, so the width also serves as the frame height.
    // Both kinds of unpacking work on the pixels as stored and have to run before any colour is
    // changed.
    bitmap.DecodeFrameDeltas(bitmap.Width());
  } else if (compression == 2) {
    // The alpha plane is a resource of its own, named after the image: "pic" reads "picalpha". It
    // is inflated while being read.
    ZString alphaName(id);
    alphaName.Append(ZString("alpha"));
    ZStream& raw = style.GetResources().GetResource(alphaName).GetStream();
    ZDeflateStream inflate;
    inflate.Attach(&raw, false, 0);
    bitmap.ReadAlphaPlane(bitmap.Width(), inflate);
  }
  // Inversion comes first, so contrast, brightness, saturation and the main colours all act on the
  // inverted pixels.
  if (style.InvertColors()) bitmap.InvertLightness();
  bool changed = false;
  double contrast = DoubleOr(node, "changecontrast", 1.0);
  double brightness = DoubleOr(node, "changebrightness", 0.0);
  // Differences below 1e-10 count as none, so the neutral values 1 and 0 cost no pass over the
  // pixels.
  if (std::fabs(contrast - 1) >= 1e-10 || std::fabs(brightness) >= 1e-10) {
    changed = true;
    if (ZColor* px = bitmap.Pixels()) {
      // Both are integers in which 255 stands for 1.0. Contrast turns about 127 and brightness
      // shifts the result. With contrast 2 and brightness 0.1, k is 510 and o is 25 + 127 = 152,
      // so a channel of 150 becomes 23 * 2 + 152 = 198.
      const int64_t k = HoldToInt32(contrast * 255, 255);
      const int64_t o = int64_t(HoldToInt32(brightness * 255, 0)) + 127;
      ZRect area = bitmap.Clip();
      // The pixels below are written by plain index without a check, so the clip is first cut to
      // the bitmap. An empty clip leaves nothing to do.
      area.left = std::max(area.left, 0);
      area.top = std::max(area.top, 0);
      area.right = std::min(area.right, bitmap.Width() - 1);
      area.bottom = std::min(area.bottom, bitmap.Height() - 1);
      auto f = [k, o](uint8_t x) {
        int64_t v = (int64_t(x) - 127) * k / 255 + o;
        return uint8_t(std::clamp<int64_t>(v, 0, 255));
      };
      for (int32_t y = area.top; y <= area.bottom; ++y)
        for (int32_t x = area.left; x <= area.right; ++x) {
          ZColor& c = px[size_t(y) * size_t(bitmap.Width()) + size_t(x)];
          c = ZColor::FromBytes(f(c.R()), f(c.G()), f(c.B()), c.A());
        }
    }
  }
  double satOffset = DoubleOr(node, "changesaturation", 0.0);
  double satFactor = DoubleOr(node, "multiplysaturation", 1.0);
  if (std::fabs(satOffset) >= 1e-10 || std::fabs(satFactor - 1) >= 1e-10)
    bitmap.AdjustSaturation(HoldToInt32(satOffset, 0), float(satFactor));
  for (int i = 0; i < 5; ++i) {
    if (changeColorToMain[i] == 0) continue;
    ZColorAdjustment a;
    a.enabled = true;
    // Here the main colours change the pixels themselves, once, while reading. The state's plain
    // colours get the same treatment in Finish.
    a.tint = TintOf(style.MainColor(i), changeColorToMain[i]);
    a.useTintSaturation = colorizeWithSaturation != 0;
    a.changeValue = colorizeWithBrightness != 0;
    a.valueMode = colorizationAlgorithm;
    bitmap.AdjustHsv(a);
    changed = true;
  }
  if (changed) bitmap.SetChanged();
}

// ---- states --------------------------------------------------------------------

void ZImageState::AssignLook(const ZImageState& o) {
  // Copies the rules, the geometry, the drawing values and the images, which get their own
  // bitmaps. Members of the state not named in this method keep their value.
  static_cast<ZColorizeRules&>(*this) = o;
  static_cast<ZImageGeometry&>(*this) = o;
  static_cast<ZImageDrawing&>(*this) = o;
  present = o.present;
  AssignImageList(images, o.images);
  firstImageWidth = o.firstImageWidth;
  firstImageHeight = o.firstImageHeight;
}

// Returns the oversampling factor of the last image that was scaled, or 1 if none was.
// ZImageElement::Read uses the result for the normal state to reduce its borders.
int32_t ZImageState::Read(ZDataItem& node, ZBaseStyle& style, const ZImageState& d, int32_t scaling) {
  ReadImageDrawing(*this, node, style, d);
  ReadImageGeometry(*this, *this, node, d, d);
  images.clear();
  images.shrink_to_fit();
  int32_t result = 1;
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next()) {
    if (!sub->Name().EqualsNoCase(ZString("image"))) continue;
    images.push_back(std::make_unique<ZImageLayer>());
    // The layer lies on the heap, so this reference stays valid however the list grows.
    ZImageLayer& image = *images.back();
    kv::gui_internal::ReadElement(*sub, [&] {
      image.Read(*sub, style, *this);
      // Below 1 it would be a divisor of zero or a sign flip.
      const int32_t k = std::max(1, image.oversampling);
      // kScaleAlways resizes every image, kScaleOversampled just those with a factor of 2 or more.
      // The factor is divided out before the style's scale is applied: an image 80 wide with
      // factor 2 is scaled as one of 40. The corners go the same way, so that they still match the
      // bitmap.
      if (scaling == kScaleAlways || (scaling == kScaleOversampled && k >= 2)) {
        ResizeStyleBitmap(image.bitmap, style.ScaleX(image.bitmap.Width() / k),
                          style.ScaleY(image.bitmap.Height() / k), 2);
        image.hcorner = style.ScaleX(image.hcorner / k);
        image.vcorner = style.ScaleY(image.vcorner / k);
        result = k;
      }
    });
  }
  // With kScaleOversampled the state's own measures are scaled only if one of its images was, so
  // both stay in the same units. In the other modes they are scaled in any case. They are not
  // divided by the factor.
  if (!(scaling == kScaleOversampled && result < 2)) {
    width = style.ScaleX(width);
    height = style.ScaleY(height);
    rectangleBorderX = style.ScaleX(rectangleBorderX);
    rectangleBorderY = style.ScaleY(rectangleBorderY);
    rectangleOfsX = style.ScaleX(rectangleOfsX);
    rectangleOfsY = style.ScaleY(rectangleOfsY);
    lineWidth = style.ScaleX(lineWidth);
    cornerSize = style.ScaleX(cornerSize);
  }
  // Has to follow the scaling, as it takes the state's size from the resized bitmaps.
  Finish(style);
  return result;
}

void ZImageState::Finish(const ZBaseStyle& style) {
  if (!images.empty()) {
    // The first image gives the remembered size, but the last one sets the least size of the
    // state. A width of 20 with a last image of 32 becomes 32.
    firstImageWidth = images.front()->bitmap.Width();
    firstImageHeight = images.front()->bitmap.Height();
    width = std::max(width, images.back()->bitmap.Width());
    height = std::max(height, images.back()->bitmap.Height());
  }
  // A state that has been read counts as present even without images, since it may still draw its
  // rectangle.
  present = true;
  // The main colours are mixed into the stored colours, so a second call would tint them again.
  // The default state in ZImageElement::Read is not finished, which leaves the colours it hands
  // down untinted.
  color = ApplyMainColors(color, false, style);
  rectangleColor = ApplyMainColors(rectangleColor, true, style);
  if (!images.empty() && minimalSizeByCorners) {
    // This drops the size found so far and takes the largest minimum among the images. The search
    // starts from the lowest integer, so it needs at least one image, which the condition above
    // makes sure of.
    width = height = std::numeric_limits<int32_t>::min();
    for (const auto& image : images) {
      width = std::max(width, image->minw);
      height = std::max(height, image->minh);
    }
  }
  const double s = style.EffectiveScale();
  // The flag is meant for a single image without corners or fill mode, and for a scale clearly
  // away from 1: 1.1 leaves it unset, 1.25 sets it.
  if (images.size() == 1 && (s >= 1.2 || s <= 0.8)) {
    ZImageLayer& only = *images.front();
    if (only.fill == 0 && only.hcorner == 0 && only.vcorner == 0)
      only.bitmap.SetFlags(only.bitmap.Flags() | zraster::kFlag1);
  }
}

// ---- elements ------------------------------------------------------------------

void ZImageElement::Read(ZDataItem* node, ZBaseStyle& style, int32_t scaling) {
  ZImageState d;
  // The state is both the output and the defaults. That works because each reader fetches a
  // field's default before writing the field, so absent attributes keep the values the state was
  // built with.
  ReadImageGeometry(d, d, *node, d, d);
  ReadImageDrawing(d, *node, style, d);
  static const char* const kStateNames[kStateCount] = {"normal",  "focused",   "hl",      "focusedhl",
                                                      "clicked", "clickedhl", "disabled"};
  static const char* const kAlphaKeys[kStateCount] = {"normalalpha",   "Focusedalpha",   "HLalpha",
                                                     "FocusedHLalpha", "Clickedalpha",   "ClickedHLalpha",
                                                     "Disabledalpha"};
  // The normal state is created in the data if it is missing, so it is read in any case and is
  // there for the other states to fall back to. This can add an item to the node.
  const int32_t n = states[kStateNormal].Read(*node->GetOrAddSubItem(ZString("normal")), style, d, scaling);
  // The alphas are attributes of the element and not of the states, so a state that is absent has
  // one as well. SelectState returns it together with the look it falls back to.
  stateAlpha[kStateNormal] = uint8_t(IntOr(*node, kAlphaKeys[0], 255));
  for (int i = 1; i < kStateCount; ++i) {
    ZDataItem* sub = node->FindSubItem(ZString(kStateNames[i]));
    if (sub) {
      states[i].Read(*sub, style, d, scaling);
    } else {
      // An absent state is emptied explicitly, so that reading an element a second time leaves
      // nothing behind from the first.
      states[i].images.clear();
      states[i].images.shrink_to_fit();
      states[i].present = false;
    }
    stateAlpha[i] = uint8_t(IntOr(*node, kAlphaKeys[i], 255));
  }
  borderX = IntOr(*node, "borderx", 2);
  borderY = IntOr(*node, "bordery", 2);
  contentOffsetX = IntOr(*node, "contentoffsetx", 0);
  contentOffsetY = IntOr(*node, "contentoffsety", 0);
  defLayoutBorderX = IntOr(*node, "deflayoutborderx", 0);
  defLayoutBorderY = IntOr(*node, "deflayoutbordery", 0);
  // With an oversampled normal state these measures are given in its finer pixels: they are scaled
  // with the style and then divided by the factor. At scale 1.5 and factor 2 a border of 8 becomes
  // 12 and then 6. Below 2 they stay as read.
  if (n >= 2) {
    borderX = style.ScaleX(borderX) / n;
    borderY = style.ScaleY(borderY) / n;
    contentOffsetX = style.ScaleX(contentOffsetX) / n;
    contentOffsetY = style.ScaleY(contentOffsetY) / n;
  }
  // The layout borders are in plain units: they follow the style's scale whatever the factor, and
  // are not divided.
  defLayoutBorderX = style.ScaleX(defLayoutBorderX);
  defLayoutBorderY = style.ScaleY(defLayoutBorderY);
  invertClicked = uint8_t(IntOr(*node, "invertclicked", 0) != 0);
}

void ZImageElement::RotateQuarter() {
  // Turns the bitmaps of all states and exchanges the horizontal and vertical measures to go with
  // them. Two calls restore the measures but leave the images turned by half a circle.
  for (ZImageState& s : states) {
    for (auto& image : s.images) {
      image->bitmap.Rotate90();
      std::swap(image->hcorner, image->vcorner);
      std::swap(image->minw, image->minh);
    }
    std::swap(s.minw, s.minh);
    std::swap(s.hfill, s.vfill);
    std::swap(s.width, s.height);
    std::swap(s.rectangleBorderX, s.rectangleBorderY);
    std::swap(s.rectangleOfsX, s.rectangleOfsY);
  }
  std::swap(borderX, borderY);
  std::swap(contentOffsetX, contentOffsetY);
  std::swap(defLayoutBorderX, defLayoutBorderY);
}

// Brings the images of the normal state down to plain size; the other states are not touched. An
// image 80 wide with factor 2 and a corner of 6 ends up 40 wide with a corner of 3. It divides by
// the factor whatever the bitmap's present size, and Read keeps the factor when it scales.
void ZImageElement::DropOversampling() {
  ZImageState& s = states[kStateNormal];
  for (size_t i = 0; i < s.images.size(); ++i) {
    ZImageLayer& image = *s.images[i];
    const int32_t k = image.oversampling;
    if (k <= 1) continue;
    ResizeStyleBitmap(image.bitmap, image.bitmap.Width() / k, image.bitmap.Height() / k, 1);
    image.minw /= k;
    image.minh /= k;
    image.hcorner /= k;
    image.vcorner /= k;
    // Marks the image as reduced, so a second call passes over it.
    image.oversampling = 1;
    // The remembered size belongs to the first image, so it shrinks with that one alone.
    if (i == 0) {
      s.firstImageWidth /= k;
      s.firstImageHeight /= k;
    }
  }
}

// Copies every state with bitmaps of its own, so the two elements can be changed or reset
// independently. The source has to be another element, because each image list is emptied before
// it is filled.
void ZImageElement::Assign(const ZImageElement& o) {
  for (int i = 0; i < kStateCount; ++i) {
    states[i].AssignLook(o.states[i]);
    stateAlpha[i] = o.stateAlpha[i];
  }
  borderX = o.borderX;
  borderY = o.borderY;
  contentOffsetX = o.contentOffsetX;
  contentOffsetY = o.contentOffsetY;
  defLayoutBorderX = o.defLayoutBorderX;
  defLayoutBorderY = o.defLayoutBorderY;
  invertClicked = o.invertClicked;
}

// Frees the images and the storage of their lists. The present marks, colours and measures stay,
// so the states can still be selected afterwards.
void ZImageElement::Reset() {
  for (ZImageState& s : states) {
    s.images.clear();
    s.images.shrink_to_fit();
  }
}

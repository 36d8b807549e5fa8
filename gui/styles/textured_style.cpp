/*
 * Turns a style definition and its resources into element records, and these into tables looked up
 * by control type. ApplySettings picks and loads the style library, Build runs the base build and
 * then ReadSections, and ReadSections ends with FillTypeTable; the border, caption and scroll bar
 * queries answer from what these left behind. The table entries and server pointers refer to
 * records inside the same style object, so they hold only while the records stay in place. A
 * window at another scale gets its own variant style from GetStyleForWindow, and
 * ApplySettingsAndBuild adds fallbacks for a style that fails to load or build.
 */
#include "gui/styles/textured_style.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "core/path.h"
#include "data/resource_library.h"
#include "graphics/bitmapdrawer/bitmap_layout.h"
#include "gui/controls/scroll_bar.h"
#include "gui/styles/style_creation.h"
#include "gui/styles/style_names_p.h"
#include "gui/window/control.h"
#include "io/file.h"
#include "io/file_stream.h"

namespace {

int32_t IntOf(const ZDataItem& node, const char* key, int32_t fallback) {
  return node.GetAttributeInt(ZHashedKey(key), fallback);
}
// Stores 1 for any nonzero attribute and 0 otherwise, so a value of 256 does not become 0 in the
// byte.
uint8_t FlagOf(const ZDataItem& node, const char* key, int32_t fallback) {
  return uint8_t(node.GetAttributeInt(ZHashedKey(key), fallback) != 0);
}
// An infinite or NaN attribute counts as missing, so such values do not reach the angle and ratio
// calculations.
double DoubleOf(const ZDataItem& node, const char* key, double fallback) {
  const ZVariant* v = node.FindAttribute(ZHashedKey(key));
  if (!v) return fallback;
  double d = v->AsDouble();
  return std::isfinite(d) ? d : fallback;
}
// Adds the child when it is missing, so a section left out reads as an empty node with default
// values. Since this changes the definition, code that must know whether a section was present
// asks FindSubItem first.
ZDataItem* Sub(ZDataItem* node, const char* name) { return node->GetOrAddSubItem(ZString(name)); }

// Treats the value button as at least 60 wide before scaling.
void WidenValueButton(ZImageElement& e, const ZBaseStyle& style) {
  // Call this once after each Read, because the scaling is applied to the values in place: at 150%
  // a minw of 40 is raised to 60 and becomes 90, and a second call would make it 135.
  ZImageState& n = e.states[kStateNormal];
  if (!n.images.empty()) n.images[0]->minw = style.ScaleX(std::max(n.images[0]->minw, 60));
  n.width = style.ScaleX(std::max(n.width, 60));
}

}  // namespace

// ---- element records ---------------------------------------------------------

void ZCaptionElement::Read(ZDataItem* node, ZBaseStyle& s, int32_t k) {
  // k is the oversampling of the frame's own picture, so the caption picture is scaled in the
  // manner that suits its frame.
  image.Read(node, s, k > 1 ? kScaleAlways : kScaleOversampled);
  captionTextColorBw = FlagOf(*node, "captiontextcolorbw", 1);
  captionFont = ReadFontIndex(*node, "captionfont", 0);
  captionHeight = IntOf(*node, "captionheight", 0);
  topBorder = IntOf(*node, "topborder", 0);
  // Defaults to the caption height, so captionHeight has to be read first.
  captionImageHeight = IntOf(*node, "captionimageheight", captionHeight);
  contentTopBorder = IntOf(*node, "contenttopborder", 0);
  contentBottomBorder = IntOf(*node, "contentbottomborder", 0);
  contentLeftBorder = IntOf(*node, "contentleftborder", 0);
  contentRightBorder = IntOf(*node, "contentrightborder", 0);
  captionTextOffset = IntOf(*node, "captiontextoffset", 0);
  backgroundUnderCaption = FlagOf(*node, "backgroundundercaption", 0);
  paintHighCaption = FlagOf(*node, "painthighcaption", 1);
  centerText = FlagOf(*node, "centertext", 1);
  // Without oversampling, only the part of a border that lies beyond the frame's fixed picture
  // edge grows with the scale. With oversampling, every measure is given in the larger picture's
  // pixels, so it is scaled and then divided by k.
  if (k < 2) {
    resizeLeftBorder = FlagOf(*node, "resizeleftborder", 1);
    resizeRightBorder = FlagOf(*node, "resizerightborder", 1);
    resizeTopBorder = FlagOf(*node, "resizetopborder", 0);
    resizeBottomBorder = FlagOf(*node, "resizebottomborder", 0);
    const ZImageState& n = image.states[kStateNormal];
    if (resizeLeftBorder) {
      // Example with an offset of 2 and a picture border of 6: b is 8, so a content border of 12
      // at 150% becomes 8 + 6 = 14, while one of 5 stays 5.
      const int32_t b = n.rectangleOfsX + n.rectangleBorderX;
      if (contentLeftBorder >= b) contentLeftBorder = b + s.ScaleX(contentLeftBorder - b);
    }
    if (resizeRightBorder) {
      // The offset counts the other way on this side: with the same 2 and 6 the fixed part is 4.
      const int32_t b = n.rectangleBorderX - n.rectangleOfsX;
      if (contentRightBorder >= b) contentRightBorder = b + s.ScaleX(contentRightBorder - b);
    }
    // Kept because the next step overwrites captionImageHeight, while captionHeight still needs
    // the difference between the two unscaled heights. Both steps also use the unscaled top and
    // bottom content borders, so they must come before those are scaled.
    const int32_t imageHeightRead = captionImageHeight;
    const int32_t b = contentBottomBorder + contentTopBorder;
    if (captionImageHeight >= b) captionImageHeight = b + s.ScaleY(captionImageHeight - b);
    // Example at 200% with caption height 30, image height 24 and content borders adding up to 6:
    // the image height becomes 6 + 36 = 42 and the caption height 42 + 12 = 54. A caption height
    // below the image height ends up equal to it.
    captionHeight = captionImageHeight + s.ScaleY(std::max(0, captionHeight - imageHeightRead));
    if (resizeTopBorder) {
      const int32_t t = n.rectangleOfsY + n.rectangleBorderY;
      if (contentTopBorder >= t) contentTopBorder = t + s.ScaleY(contentTopBorder - t);
    }
    // The bottom border has no fixed part and is scaled as a whole.
    if (resizeBottomBorder) contentBottomBorder = s.ScaleY(contentBottomBorder);
    topBorder = s.ScaleY(topBorder);
  } else {
    // k is at least 2 here. With k = 2 and a scale of 150%, a height of 40 becomes 60 / 2 = 30;
    // the integer division drops any remainder.
    captionHeight = s.ScaleY(captionHeight) / k;
    topBorder = s.ScaleY(topBorder) / k;
    captionImageHeight = s.ScaleY(captionImageHeight) / k;
    contentTopBorder = s.ScaleY(contentTopBorder) / k;
    contentBottomBorder = s.ScaleY(contentBottomBorder) / k;
    contentLeftBorder = s.ScaleX(contentLeftBorder) / k;
    contentRightBorder = s.ScaleX(contentRightBorder) / k;
  }
}

// The frame picture is read first because its oversampling decides how all three captions treat
// their measures.
void ZFramedElement::Read(ZDataItem* node, ZBaseStyle& s) {
  image.Read(Sub(node, "image"), s, kScaleOversampled);
  const int32_t k = image.FirstOversampling();
  static const char* const kCaptions[3] = {"smallcaption", "normalcaption", "largecaption"};
  for (int i = 0; i < 3; ++i) captions[i].Read(Sub(node, kCaptions[i]), s, k);
}

// Resets the pictures only. The caption numbers keep their values until Read replaces them;
// ResetRecords is what brings back the defaults.
void ZFramedElement::Reset() {
  image.Reset();
  for (ZCaptionElement& c : captions) c.image.Reset();
}

void ZButtonElement::Read(ZDataItem* node, ZBaseStyle& s) {
  image.Read(Sub(node, "image"), s, kScaleOversampled);
  // The content shift is kept as written in the definition and is not scaled here.
  contentMoveX = IntOf(*node, "contentmovex", 0);
  contentMoveY = IntOf(*node, "contentmovey", 0);
}

void ZCheckElement::Read(ZDataItem* node, ZBaseStyle& s) {
  image.Read(Sub(node, "image"), s, kScaleOversampled);
  on.Read(Sub(node, "on"), s, kScaleAlways);
  off.Read(Sub(node, "off"), s, kScaleAlways);
  grayed.Read(Sub(node, "grayed"), s, kScaleAlways);
  // Stays unscaled; FillTypeTable adds it to the width of the "on" picture to make room for the
  // mark.
  contentSpace = IntOf(*node, "contentspace", 2);
}

// The value button and the pointer are read only when their flags are on. When a flag is off, the
// matching element stays as Reset left it.
void ZValueElement::Read(ZDataItem* node, ZBaseStyle& s) {
  image.Read(Sub(node, "image"), s, kScaleOversampled);
  selector.Read(Sub(node, "selector"), s, kScaleOversampled);
  selectorOverlay = IntOf(*node, "selectoroverlay", 0);
  borderSize = IntOf(*node, "bordersize", 0);
  valueBorderSize = IntOf(*node, "valuebordersize", 0);
  enableValueButton = FlagOf(*node, "enablevaluebutton", 0);
  if (enableValueButton) {
    valueButton.Read(Sub(node, "valuebutton"), s, kScaleOversampled);
    WidenValueButton(valueButton, s);
  }
  enablePointer = FlagOf(*node, "enablepointer", 0);
  if (enablePointer) {
    resizePointerX = IntOf(*node, "resizepointerx", 1);
    resizePointerY = IntOf(*node, "resizepointery", 1);
    pointer.Read(Sub(node, "pointer"), s, kScaleOversampled);
  }
}

void ZValueElement::Reset() {
  for (ZImageElement* e : {&image, &selector, &valueButton, &pointer}) e->Reset();
}

// The pictures of knob, center and selector are read unscaled, and the size of the first two is
// settled further down, once the multi-image flag is known. The rotator argument only chooses the
// default label font.
void ZKnobElement::Read(ZDataItem* node, ZBaseStyle& s, bool rotator) {
  const bool hasImage = node->FindSubItem(ZString("image")) != nullptr;
  if (hasImage) {
    image.Read(Sub(node, "image"), s, kScaleNever);
    hasCenterImage = FlagOf(*node, "hascenterimage", 0);
    if (hasCenterImage && node->FindSubItem(ZString("imagecenter"))) center.Read(Sub(node, "imagecenter"), s, kScaleNever);
  }
  if (node->FindSubItem(ZString("selector"))) selector.Read(Sub(node, "selector"), s, kScaleNever);
  enabled = IntOf(*node, "enabled", 0);
  hasArc = FlagOf(*node, "hasarc", 0);
  if (hasArc) arc.Read(Sub(node, "imagearc"), s, kScaleAlways);
  hasBackground = FlagOf(*node, "hasbackground", 0);
  if (hasBackground) background.Read(Sub(node, "imagebackground"), s, kScaleAlways);
  baseAngle = DoubleOf(*node, "baseangle", 0.7853981633974483);
  enableRotation = FlagOf(*node, "enablerotation", 0);
  enableMultiImage = FlagOf(*node, "enablemultiimage", 0);

  // Every state receives the addresses of this record's currentValue and startValue, so the value
  // can change without another Read. The pointers lead to this very object, so the record must
  // stay where it is while its states are in use. Arc states are never marked for rotation.
  auto bind = [this](ZImageElement& e, bool isArc) {
    for (ZImageState& st : e.states) {
      st.value = &currentValue;
      st.startValue = &startValue;
      st.arc = isArc;
      st.rotation = isArc ? false : enableRotation != 0;
      st.baseAngle = baseAngle;
    }
  };
  bind(image, false);
  if (hasCenterImage) bind(center, false);
  if (hasArc) bind(arc, true);

  // The scale as a percentage. A multi-image knob gives up its oversampling at 100% or less and
  // keeps it above that; a single-image knob is resized once, now, unless the scale is exactly
  // 100%.
  const int32_t hundred = s.ScaleX(100);
  if (enableMultiImage && hundred <= 100) {
    image.DropOversampling();
    center.DropOversampling();
  } else if (!enableMultiImage && hundred != 100) {
    for (ZImageElement* e : {&image, &center})
      for (auto& im : e->states[kStateNormal].images) {
        // An oversampling of 0 or 1 counts as 1, which also keeps the division valid. A bitmap 128
        // wide with oversampling 2 is 64 wide in style units and becomes 96 at 150%.
        const int32_t k = im->oversampling < 2 ? 1 : im->oversampling;
        kv::gui_internal::ResizeStyleBitmap(im->bitmap, s.ScaleX(im->bitmap.Width() / k),
                                            s.ScaleY(im->bitmap.Height() / k), 1);
      }
  }

  selectorRatio = DoubleOf(*node, "selectorratio", 0.5);
  enableValueButton = FlagOf(*node, "enablevaluebutton", 0);
  enablePointer = FlagOf(*node, "enablepointer", 0);
  centerText = FlagOf(*node, "centertext", 1);
  upperCaseName = FlagOf(*node, "uppercasename", 1);
  valueButtonOffsetX = IntOf(*node, "valuebuttonoffsetx", 0);
  valueButtonOffsetY = IntOf(*node, "valuebuttonoffsety", 0);
  fontLabel = ReadFontIndex(*node, "fontlabel", rotator ? 4 : 1);
  fontUnits = ReadFontIndex(*node, "fontunits", 0);
  // Label and units both start from untouched rules, so a setting given for one does not carry
  // over to the other.
  const ZColorizeRules fresh;
  ReadColorizeRules(labelRules, *node, fresh, "label");
  ReadColorizeRules(unitsRules, *node, fresh, "units");
  valueAlpha = uint8_t(IntOf(*node, "valuealpha", 255));
  valueLightness = IntOf(*node, "valuelightness", 0);
  if (enableValueButton) {
    valueButton.Read(Sub(node, "valuebutton"), s, kScaleOversampled);
    WidenValueButton(valueButton, s);
  }
}

void ZKnobElement::Reset() {
  for (ZImageElement* e : {&image, &center, &selector, &valueButton}) e->Reset();
}

void ZScrollBarElement::Read(ZDataItem* node, ZBaseStyle& s) {
  image.Read(Sub(node, "image"), s, kScaleAlways);
  locator.Read(Sub(node, "locator"), s, kScaleAlways);
  // A style without dark pictures uses the normal ones in their place. The test must come before
  // Sub, which would create the node and make it look present.
  if (node->FindSubItem(ZString("imagedark")))
    imageDark.Read(Sub(node, "imagedark"), s, kScaleAlways);
  else
    imageDark.Assign(image);
  if (node->FindSubItem(ZString("locatordark")))
    locatorDark.Read(Sub(node, "locatordark"), s, kScaleAlways);
  else
    locatorDark.Assign(locator);
  const int32_t arrow = IntOf(*node, "arrowsize", 16);
  arrowSize = {s.ScaleX(arrow), s.ScaleY(arrow)};
  ZPoint thumb{16, 16};
  if (locator.HasImages())
    thumb = {locator.states[kStateNormal].firstImageWidth, locator.states[kStateNormal].firstImageHeight};
  // The smallest thumb follows the locator picture but is never below 16 before scaling: a first
  // image of 10 by 24 at 150% gives 24 by 36.
  minimalThumb = {s.ScaleX(std::max(thumb.x, 16)), s.ScaleY(std::max(thumb.y, 16))};
  // One thickness serves both directions, so only the horizontal scale is applied to it.
  scrollBarSize = s.ScaleX(IntOf(*node, "scrollbarsize", 12));
}

void ZItemBarElement::Read(ZDataItem* node, ZBaseStyle& s) {
  image.Read(Sub(node, "image"), s, kScaleOversampled);
  item.Read(Sub(node, "item"), s, kScaleOversampled);
  selectedItem.Read(Sub(node, "selecteditem"), s, kScaleOversampled);
}

// ---- the class -----------------------------------------------------------------

ZTexturedStyle::ZTexturedStyle() = default;

ZTexturedStyle::~ZTexturedStyle() {
  // Variants of given resources share this style's library.
  DropVariants();
}

// Destroys the variants, so pointers handed out earlier by GetStyleForWindow become invalid.
// Forgetting the failed scales lets them be tried again with the new settings.
void ZTexturedStyle::DropVariants() {
  variants_.clear();
  failedScales_.clear();
}

void ZTexturedStyle::GetDescriptor(ZStyleDescriptor& out) {
  out.kind = 0;
  out.version = 1;
  out.name = ZString("ZTexturedStyle");
  out.description = ZString("Universal textured style using XML definition");
  out.author = ZString("Kiverno");
}

ZStyleWindowPainter* ZTexturedStyle::GetWindowPainter(ZControl* window) { return GetStyleForWindow(window); }

// Answers this style when its scale fits the window, then a variant already made, and otherwise
// builds a new one. The result belongs to this style and lives until DropVariants. A null window
// and a scale that cannot be built both get this style, so the caller always receives a usable
// pointer.
ZTexturedStyle* ZTexturedStyle::GetStyleForWindow(ZControl* window) {
  if (!window) return this;
  const double s = WindowScale(window);
  if (std::fabs(s - buildingScale_) < 1e-10) return this;
  for (auto& v : variants_)
    if (std::fabs(v->buildingScale_ - s) < 1e-10) return v.get();
  // A scale that failed once is not built again on each request; it stays listed until
  // DropVariants.
  for (double f : failedScales_)
    if (std::fabs(f - s) < 1e-10) return this;
  // The node through which the variant learns its size: the shared definition when the resources
  // were given by the caller, else the settings copy. Its Resize attribute is changed only for the
  // duration of the build.
  ZDataItem* carrier = resourcesGiven_ ? (resources_ ? &resources_->Definition() : nullptr) : &settingsCopy_;
  if (!carrier) return this;
  const ZVariant* rv = carrier->FindAttribute(ZHashedKey("Resize"));
  const bool hadResize = rv != nullptr;
  // A copy is needed because rv points at the attribute that is about to be overwritten.
  const ZVariant keep = hadResize ? *rv : ZVariant();
  double r = rv ? rv->AsDouble() : 1.0;
  if (!std::isfinite(r)) r = 1.0;
  const double g = SystemScale();
  // An attribute that was not there is removed again rather than set to 1, so the carrier ends up
  // exactly as it was.
  auto restore = [&] {
    if (hadResize)
      carrier->SetAttribute(ZHashedKey("Resize"), keep);
    else
      carrier->RemoveAttribute(ZHashedKey("Resize"));
  };
  try {
    auto variant = std::make_unique<ZTexturedStyle>();
    // Dividing by the system scale leaves only the extra factor: with a system scale of 1.25, a
    // window scale of 1.5 and a Resize of 1, the variant gets 1.2, and 1.25 * 1.2 is 1.5 again. A
    // Resize the user had set is multiplied in.
    carrier->SetAttribute(ZHashedKey("Resize"), ZVariant(s * r / g));
    variant->ownerModule_ = ownerModule_;
    variant->styleFolder_ = styleFolder_;
    variant->fallbackName_ = fallbackName_;
    if (resourcesGiven_) {
      // The variant works on the same library rather than a second one, which is why the
      // destructor drops the variants first.
      variant->ShareResources(resources_);
    } else {
      variant->ApplySettings(&settingsCopy_);
    }
    variant->Build(ownerModule_);
    // Must follow Build, which sets buildingScale_ itself. The search above finds the variant by
    // this value.
    variant->buildingScale_ = s;
    restore();
    variants_.push_back(std::move(variant));
    return variants_.back().get();
  } catch (const ZException&) {
    restore();
    failedScales_.push_back(s);
    return this;
  }
}

// Refuses the empty name, "." and "..", and any name with a slash, a backslash or a null
// character, so joining it to the style folder cannot lead out of that folder. Dots inside a name
// are allowed: "Onyx.v2" passes, "../Onyx" does not.
bool IsPlainStyleName(const ZString& name) {
  if (name.IsEmpty() || name.EqualsNoCase(ZString(".")) || name.EqualsNoCase(ZString(".."))) return false;
  for (int32_t i = 0; i < name.Length(); ++i) {
    const char16_t c = name[i];
    if (c == u'/' || c == u'\\' || c == 0) return false;
  }
  return true;
}

// When both files exist, the one ending in ".zstyle18" wins. An empty result means that neither
// was found.
ZString FindStyleFile(const ZString& folder, const ZString& name) {
  for (const char* ext : {".zstyle18", ".zstyle"}) {
    ZString file(name);
    file.Append(ZString(ext));
    ZString path = JoinPath(folder, file);
    if (ZFile::PathExists(path)) return path;
  }
  return ZString();
}

// Does nothing when the caller supplied the resources, since the style is then already chosen.
// Otherwise it drops the old library before loading the new one, so after a failure the style
// holds no resources. Null settings count as empty ones.
void ZTexturedStyle::ApplySettings(ZDataItem* settings) {
  if (resourcesGiven_) return;
  DropResources();
  // The copy is kept because GetStyleForWindow later builds its variants from it, when the
  // caller's node may be gone.
  settingsCopy_.Assign(ZDataItem::OrEmpty(settings));
  styleName_ = settingsCopy_.GetAttributeText(ZHashedKey("Style"), ZString());
  if (styleName_.IsEmpty()) styleName_ = fallbackName_;
  ZString folder;
  GetStyleFolder(folder);
  // The name comes from a settings file: only a plain file name picks a file.
  ZString path = IsPlainStyleName(styleName_) ? FindStyleFile(folder, styleName_) : ZString();
  if (path.IsEmpty()) {
    // The name is changed along with the file, so SaveSettings and MatchesSettings work with the
    // style that is really loaded.
    styleName_ = ZString("Onyx");
    path = FindStyleFile(folder, styleName_);
    if (path.IsEmpty()) {
      ZString onyx = JoinPath(folder, ZString("Onyx.zstyle"));
      path = onyx;  // opening names the missing file
    }
  }
  stylePath_ = path;
  try {
    ZFileStream in(path, ZFileStream::ModeRead);
    LoadResources(in);
  } catch (ZException& e) {
    DropResources();
    kv::gui_internal::NameStyleFile(e, path);
    throw;
  }
  // Passes on the copy, so the base never holds on to the caller's node.
  ZBaseStyle::ApplySettings(&settingsCopy_);
}

void ZTexturedStyle::SaveSettings(ZDataItem* settings) {
  ZBaseStyle::SaveSettings(settings);
  // Written after the base's own values, with the name of the style in use even where a fallback
  // replaced the one requested.
  settings->SetAttribute(ZHashedKey("Style"), ZVariant(styleName_));
}

bool ZTexturedStyle::MatchesSettings(ZDataItem* settings) {
  // The name the settings would load: none, or none that is a plain file name, is
  // the default style.
  ZString name = ZDataItem::OrEmpty(settings).GetAttributeText(ZHashedKey("Style"), ZString());
  if (name.IsEmpty()) name = fallbackName_;
  if (!IsPlainStyleName(name)) name = ZString("Onyx");
  // Letter case is ignored, so settings naming "onyx" match a loaded "Onyx" and need no reload.
  if (!name.EqualsNoCase(styleName_)) return false;
  return ZBaseStyle::MatchesSettings(settings);
}

// The base build comes first, because it also provides resources_ when there are none yet, and
// ReadSections reads from them. On failure the exception is passed on with the name of the style
// added, and the records may be half filled; ApplySettingsAndBuild clears them.
void ZTexturedStyle::Build(ZWindowsModule* module) {
  if (fixedScale_ <= 0) {
    // Variants were made from the previous state of this style, so a rebuild discards them.
    DropVariants();
    buildingScale_ = SystemScale();
  } else {
    buildingScale_ = fixedScale_;
  }
  // Without resources the base takes the built-in style, or, when that is not to be
  // had, the file that empty settings name, which sets the path anew.
  const bool builtIn = resources_ == nullptr;
  // Cleared so that a path found after a failure can only come from a file the base build turned
  // to.
  if (builtIn) stylePath_ = ZString();
  try {
    ZBaseStyle::Build(module);
    ReadSections(resources_->Definition());
  } catch (ZException& e) {
    // A library loaded from the caller's stream is named by the caller. A file that
    // could not be loaded is named already.
    if (resourcesGiven_)
      kv::gui_internal::NameStyleFile(e, ZString("given style"));
    else if (builtIn && stylePath_.IsEmpty())
      kv::gui_internal::NameStyleFile(e, ZString("built-in style"));
    else if (!stylePath_.IsEmpty() && e.context.Find(stylePath_) != 0)
      kv::gui_internal::NameStyleFile(e, stylePath_);
    // The exception was caught by reference, so this passes on the same object with its extended
    // context. The last test above skips a context that already begins with the path, so the file
    // is not named twice.
    throw;
  }
}

// Replaces whole records instead of calling their Reset, so numbers and flags return to their
// defaults too. Afterwards TypeEntry gives blank entries and the caption queries for display and
// editor find nothing, instead of reading a half-built style.
void ZTexturedStyle::ResetRecords() {
  for (ZFramedElement* f : {&window, &panel, &control, &menu, &edit, &display, &editor}) *f = ZFramedElement();
  for (ZImageElement* e : {&value, &selector, &listSelector, &listSelectedItem, &menuSelector, &menuSelectedItem,
                           &vsplitter, &hsplitter})
    *e = ZImageElement();
  button = ZButtonElement();
  captionButton = ZButtonElement();
  checkbox = ZCheckElement();
  radioButton = ZCheckElement();
  for (ZValueElement* v : {&tracker, &vtracker, &progressBar}) *v = ZValueElement();
  for (ZKnobElement* k : {&rotator, &knob}) *k = ZKnobElement();
  for (ZKnobElement& k : contextKnobs) k = ZKnobElement();
  hscrollbar = ZScrollBarElement();
  vscrollbar = ZScrollBarElement();
  tabset = ZItemBarElement();
  menubar = ZItemBarElement();
  for (ZAlphaMask& m : checkIcons) m.Clear();
  // The alpha, line colour and cross offset here equal the defaults used by ReadSections, so
  // change them in both places.
  checkIconAlpha = 255;
  treeInvertLineColor = 0;
  treeParentCrossOffset = 3;
  displayServer = editorServer = nullptr;
  valueServer = selectorServer = nullptr;
  for (auto& k : knobServers) k = nullptr;
  for (ZControlTypeEntry& e : types_) e = ZControlTypeEntry();
}

// Tries the given settings, then the same settings with the style "Onyx", then a build without any
// resources. Returns an empty text when the first attempt works and otherwise the message of the
// first failure, even if a later attempt succeeds. It throws only when the last attempt fails as
// well.
ZString ZTexturedStyle::ApplySettingsAndBuild(ZDataItem* settings, ZWindowsModule* module) {
  ZString first;
  auto attempt = [&](ZDataItem* s) {
    try {
      ApplySettings(s);
      Build(module);
      return true;
    } catch (const ZException& e) {
      // Later failures concern the fallbacks, so only the first one is kept for the caller.
      if (first.IsEmpty()) {
        first = e.message;
        if (!e.context.IsEmpty()) first.Append(ZString(" (")).Append(e.context).Append(ZString(")"));
      }
      ResetRecords();
      // Resources given by the caller stay for now; they are given up only before the last
      // attempt.
      if (!resourcesGiven_) DropResources();
      return false;
    }
  };
  if (attempt(settings)) return first;
  // With given resources ApplySettings returns at once, so a second attempt would merely repeat
  // the first.
  if (!resourcesGiven_) {
    ZDataItem onyx;
    // A copy, so that the caller's settings keep the style name they came with.
    onyx.Assign(ZDataItem::OrEmpty(settings));
    onyx.SetAttribute(ZHashedKey("Style"), ZVariant(ZString("Onyx")));
    if (attempt(&onyx)) return first;
  }
  DropResources();
  // From here on the style counts as one loaded by name, so ApplySettings works again.
  resourcesGiven_ = false;
  stylePath_ = ZString();
  styleName_ = ZString("Onyx");
  try {
    Build(module);
  } catch (const ZException&) {
    ResetRecords();
    throw;
  }
  return first;
}

// Resets the pictures, reads each section at the current scale and fills the type table last. An
// optional section that is missing is replaced by pointing its server at a related record, so code
// that uses a server needs no test of its own.
void ZTexturedStyle::ReadSections(ZDataItem& root) {
  for (ZFramedElement* f : {&window, &panel, &control, &display, &editor, &edit, &menu}) f->Reset();
  for (ZImageElement* e : {&value, &selector, &listSelector, &listSelectedItem, &menuSelector, &menuSelectedItem,
                           &vsplitter, &hsplitter, &button.image, &captionButton.image, &checkbox.image,
                           &checkbox.on, &checkbox.off, &checkbox.grayed, &radioButton.image, &radioButton.on,
                           &radioButton.off, &radioButton.grayed})
    e->Reset();
  for (ZValueElement* v : {&tracker, &vtracker, &progressBar}) v->Reset();
  rotator.Reset();
  knob.Reset();
  for (ZKnobElement& k : contextKnobs) k.Reset();

  // Must be asked before Sub is called for the same name, because Sub would add the section and
  // turn off its fallback.
  auto has = [&root](const char* name) { return root.FindSubItem(ZString(name)) != nullptr; };
  window.Read(Sub(&root, "window"), *this);
  panel.Read(Sub(&root, "panel"), *this);
  control.Read(Sub(&root, "control"), *this);
  displayServer = &control;
  if (has("display")) {
    display.Read(Sub(&root, "display"), *this);
    displayServer = &display;
  }
  editorServer = &control;
  if (has("editor")) {
    editor.Read(Sub(&root, "editor"), *this);
    editorServer = &editor;
  }
  edit.Read(Sub(&root, "edit"), *this);
  valueServer = &edit.image;
  if (has("value")) {
    value.Read(Sub(&root, "value"), *this, kScaleOversampled);
    valueServer = &value;
  }
  selectorServer = &edit.image;
  if (has("selector")) {
    selector.Read(Sub(&root, "selector"), *this, kScaleOversampled);
    selectorServer = &selector;
  }
  menu.Read(Sub(&root, "menu"), *this);
  button.Read(Sub(&root, "button"), *this);
  captionButton.Read(Sub(&root, "captionbutton"), *this);
  radioButton.Read(Sub(&root, "radiobutton"), *this);
  checkbox.Read(Sub(&root, "checkbox"), *this);
  tracker.Read(Sub(&root, "tracker"), *this);
  ZDataItem* vt = root.FindSubItem(ZString("vtracker"));
  vtracker.vertical = true;
  // An empty vtracker node counts as missing. The horizontal tracker is then read a second time,
  // into the vertical record, and its image, selector and pointer are turned by a quarter.
  if (vt && (vt->Attributes().Count() > 0 || vt->SubItemCount() > 0)) {
    vtracker.Read(vt, *this);
  } else {
    vtracker.Read(Sub(&root, "tracker"), *this);
    vtracker.image.RotateQuarter();
    vtracker.selector.RotateQuarter();
    vtracker.pointer.RotateQuarter();
  }
  progressBar.Read(Sub(&root, "progressbar"), *this);
  knob.Read(Sub(&root, "knob"), *this, false);
  static const char* const kKnobContexts[3] = {"knobincontrol", "knobindisplay", "knobineditor"};
  static const char* const kRotatorContexts[3] = {"rotatorincontrol", "rotatorindisplay", "rotatorineditor"};
  for (int i = 0; i < 3; ++i) {
    // Places 0 to 2 belong to the rotator and 3 to 5 to the knob, each in the order control,
    // display, editor. A context section replaces the general one only if its "enabled" is
    // nonzero, and that attribute defaults to 0.
    knobServers[3 + i] = &knob;
    if (has(kKnobContexts[i])) {
      contextKnobs[3 + i].Read(Sub(&root, kKnobContexts[i]), *this, false);
      if (contextKnobs[3 + i].enabled != 0) knobServers[3 + i] = &contextKnobs[3 + i];
    }
  }
  rotator.Read(Sub(&root, "rotator"), *this, true);
  for (int i = 0; i < 3; ++i) {
    knobServers[i] = &rotator;
    if (has(kRotatorContexts[i])) {
      contextKnobs[i].Read(Sub(&root, kRotatorContexts[i]), *this, true);
      if (contextKnobs[i].enabled != 0) knobServers[i] = &contextKnobs[i];
    }
  }
  hscrollbar.Read(Sub(&root, "hscrollbar"), *this);
  vscrollbar.Read(Sub(&root, "vscrollbar"), *this);
  tabset.Read(Sub(&root, "tabset"), *this);
  menubar.Read(Sub(&root, "menubar"), *this);

  ZDataItem* check = Sub(&root, "controlcheckbox");
  static const char* const kIconKeys[3] = {"iconon", "iconoff", "icongrayed"};
  for (int i = 0; i < 3; ++i) kv::gui_internal::ReadElement(*check, [&] {
    // The attribute itself is required, but a name with no matching resource only leaves the icon
    // empty.
    const ZString name = check->GetRequiredAttribute(ZHashedKey(kIconKeys[i])).AsString();
    ZAlphaMask& mask = checkIcons[i];
    if (resources_->HasResource(name)) {
      try {
        // A mask that fails to read does not fail the whole style; the size test below decides
        // whether there is anything to scale.
        mask.ReadFromStream(resources_->GetResource(name).GetStream());
      } catch (const ZException&) {
      }
    } else {
      mask.Clear();
    }
    if (mask.Width() > 0 && mask.Height() > 0) {
      const int32_t w = ScaleX(mask.Width()), h = ScaleY(mask.Height());
      // Checked before resizing, so an oversized mask is refused before memory is taken for it.
      // The product is formed in 64 bits: 65536 by 65536 would overflow 32 bits.
      if (int64_t(w) * h > kv::gui_internal::kMaxStyleBitmapPixels)
        ZException::Throw(ZString("Style bitmap is too large."));
      if (w != mask.Width() || h != mask.Height()) mask.Resize(w, h, 2);
    }
  });
  checkIconAlpha = uint8_t(IntOf(*check, "alpha", 255));

  ZDataItem* list = Sub(&root, "listcontrol");
  listSelector.Read(Sub(list, "selector"), *this, kScaleOversampled);
  listSelectedItem.Read(Sub(list, "selecteditem"), *this, kScaleOversampled);
  // The "menu" section serves twice: its frame was read above, and the two highlight pictures come
  // from children of the same node.
  ZDataItem* menuNode = Sub(&root, "menu");
  menuSelector.Read(Sub(menuNode, "selector"), *this, kScaleOversampled);
  menuSelectedItem.Read(Sub(menuNode, "selecteditem"), *this, kScaleOversampled);
  ZDataItem* tree = Sub(&root, "treecontrol");
  treeInvertLineColor = FlagOf(*tree, "invertlinecolor", 0);
  treeParentCrossOffset = IntOf(*tree, "parentcrossoffset", 3);
  ZDataItem* splitter = Sub(&root, "splitter");
  vsplitter.Read(Sub(splitter, "vimage"), *this, kScaleOversampled);
  hsplitter.Read(Sub(splitter, "himage"), *this, kScaleOversampled);

  // Has to come last, because it copies borders from the finished records and follows the server
  // pointers.
  FillTypeTable();
}

// Types that are not set below keep a blank entry. Entries hold pointers into this style's
// records, so the table must be filled again after the records are read anew.
void ZTexturedStyle::FillTypeTable() {
  for (ZControlTypeEntry& e : types_) e = ZControlTypeEntry();
  for (ZPoint& p : defaultLayoutBorders_) p = {0, 0};
  // Measures come from the first element and the picture from the second. They differ where a
  // control is laid out by its frame but painted with another part, such as a value button or the
  // selected tab.
  auto set = [this](int32_t type, const ZImageElement& first, const ZImageElement* painting) {
    ZControlTypeEntry& e = types_[type];
    e.element = painting;
    e.border = {first.borderX, first.borderY};
    e.contentOffset = {first.contentOffsetX, first.contentOffsetY};
    e.invertClicked = first.invertClicked;
    defaultLayoutBorders_[type] = {first.defLayoutBorderX, first.defLayoutBorderY};
  };
  set(2, window.image, &window.image);
  set(3, panel.image, &panel.image);
  set(4, control.image, &control.image);
  set(5, displayServer->image, &displayServer->image);
  set(6, editorServer->image, &editorServer->image);
  set(17, edit.image, &edit.image);
  set(23, menu.image, &menu.image);
  set(8, button.image, &button.image);
  set(9, captionButton.image, &captionButton.image);
  set(10, checkbox.image, &checkbox.image);
  auto valueType = [&](int32_t type, const ZValueElement& v) {
    set(type, v.image, v.enableValueButton ? &v.valueButton : &v.image);
  };
  valueType(11, tracker);
  valueType(12, vtracker);
  valueType(21, progressBar);
  set(13, rotator.image, rotator.enableValueButton ? &rotator.valueButton : &rotator.image);
  set(14, knob.image, knob.enableValueButton ? &knob.valueButton : &knob.image);
  set(15, hscrollbar.image, &hscrollbar.image);
  set(16, vscrollbar.image, &vscrollbar.image);
  set(18, *valueServer, valueServer);
  set(19, *valueServer, valueServer);
  set(20, *selectorServer, selectorServer);
  set(22, tabset.image, &tabset.selectedItem);
  set(24, menubar.image, &menubar.selectedItem);
  // The growth of a nominal 8 pixel border: 12 - 8 = 4 at 150%, so a border of 5 becomes 9. It is
  // added only to frames without oversampling, and only if a scaled 8 exceeds 8 in at least one
  // direction.
  const int32_t grow = ScaleX(8) - 8, growY = ScaleY(8) - 8;
  const std::pair<int32_t, const ZFramedElement*> framed[6] = {{2, &window},        {3, &panel},
                                                               {4, &control},       {5, displayServer},
                                                               {6, editorServer},   {23, &menu}};
  for (const auto& [type, frame] : framed) {
    if (frame->image.FirstOversampling() <= 1 && (ScaleX(8) > 8 || ScaleY(8) > 8)) {
      types_[type].border.x += grow;
      types_[type].border.y += growY;
    }
  }
  const int32_t w = checkbox.on.states[kStateNormal].width;
  // Half the room for mark and gap, rounded up: a mark 13 wide with a space of 2 gives 16 / 2 = 8.
  // The same amount goes to the border and the content offset. Only the "on" picture is measured,
  // so the other two should not be wider.
  const int32_t extra = (w + checkbox.contentSpace + 1) / 2;
  types_[10].border.x += extra;
  types_[10].contentOffset.x += extra;
}

// A type outside the table gets a shared blank entry, so callers may use the reference without a
// range test.
const ZControlTypeEntry& ZTexturedStyle::TypeEntry(int32_t type) const {
  static const ZControlTypeEntry kNone;
  return type >= 0 && type < kControlTypeCount ? types_[type] : kNone;
}

ZPoint ZTexturedStyle::GetFrameBorders(int32_t controlType, int32_t) { return TypeEntry(controlType).border; }

// These numbers must agree with those in FillTypeTable. Types 5 and 6 go through the servers,
// which are null until the sections have been read and again after ResetRecords.
const ZFramedElement* ZTexturedStyle::FramedElement(int32_t type) const {
  switch (type) {
    case 2: return &window;
    case 3: return &panel;
    case 4: return &control;
    case 5: return displayServer;
    case 6: return editorServer;
    case 17: return &edit;
    case 23: return &menu;
    default: return nullptr;
  }
}

// Caption types run from 1 to 3 for the small, normal and large caption, in the order
// ZFramedElement::Read fills them. Null means that the control has no frame record or the type is
// out of range.
const ZCaptionElement* ZTexturedStyle::GetCaptionElement(int32_t controlType, int32_t captionType) const {
  const ZFramedElement* f = FramedElement(controlType);
  if (!f || captionType < 1 || captionType > 3) return nullptr;
  return &f->captions[captionType - 1];
}

// With a caption height of 30 and a top border of 4 the answer is 30 for a window border and 34
// otherwise. Without a caption it is 0.
int32_t ZTexturedStyle::GetCaptionHeight(int32_t controlType, int32_t captionType, bool windowBorder) {
  const ZCaptionElement* c = GetCaptionElement(controlType, captionType);
  if (!c) return 0;
  return c->captionHeight + (windowBorder ? 0 : c->topBorder);
}

// ---- scroll bars ---------------------------------------------------------------

const ZScrollBarElement& ZTexturedStyle::ScrollBarElementOf(const ZControl* bar) const {
  return bar->ControlType() == ZScrollBar::kHorizontalType ? hscrollbar : vscrollbar;
}

// The arrow length is taken along the bar: its width for a horizontal bar, its height for a
// vertical one. False tells the caller that the control is no scroll bar and the event was not
// handled.
bool ZTexturedStyle::ScrollBarMouse(ZControl* control, ZInputEvent& event) {
  auto* bar = dynamic_cast<ZScrollBar*>(control);
  if (!bar) return false;
  const ZScrollBarElement& e = ScrollBarElementOf(bar);
  bar->OnTrackMouse(bar->IsHorizontal() ? e.arrowSize.x : e.arrowSize.y, event);
  return true;
}

// Uses the same arrow length as ScrollBarMouse, so hit testing and tracking agree on where the
// arrows end. Controls of other kinds give 0.
int32_t ZTexturedStyle::ScrollBarHitTest(ZControl* control, ZPoint point) {
  auto* bar = dynamic_cast<ZScrollBar*>(control);
  if (!bar) return 0;
  const ZScrollBarElement& e = ScrollBarElementOf(bar);
  return bar->HitTest(bar->IsHorizontal() ? e.arrowSize.x : e.arrowSize.y, point);
}

// The dialog is reached through a slot, so the style does not depend on the dialog's code. Null is
// returned while no opener is set.
ZControl* ZTexturedStyle::CreateConfigurationWindow(ZControl* parent) {
  ZStyleDialogOpener* opener = g_styleDialogSlot.Get();
  return opener ? opener->CreateTexturedStyleWindow(parent, this) : nullptr;
}

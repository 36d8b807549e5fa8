/*
 * Writes a built style as plain text, one "key value" line per fact, in a fixed order, so that two
 * dumps can be compared line by line. DumpStyle walks the style from its scalars, metrics, colours
 * and fonts to the control types and then the elements, and hands each part to a Dump object. That
 * object collects the text and keeps the key prefix of the current nesting level. Parts switched
 * off by a flag are left out, but the flag itself is written, so a missing block can be told from
 * a lost one.
 */
#include "gui/styles/style_dump.h"

#include <charconv>
#include <cstdio>

#include "gui/content/name_tables.h"
#include "gui/window/definition_names.h"
#include "gui/styles/style_names_p.h"
#include "gui/styles/textured_style.h"

namespace {

// Each line starts with the current prefix, which Push extends and Pop restores; an unmatched Push
// would misname every later line. Element("window.image") pushes that name, State pushes "normal",
// and Int("alpha", 255) then gives "window.image.normal.alpha 255".
class Dump {
 public:
  void Line(const std::string& key, const std::string& value) { out_ += prefix_ + key + " " + value + "\n"; }
  void Int(const std::string& key, int64_t v) { Line(key, std::to_string(v)); }
  void Real(const std::string& key, double v) {
    char buf[32];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double, whatever the locale: 1.5 stays "1.5" and 1.0 becomes "1". It writes no terminator,
    // so the string is made from the pointer range; 32 characters are enough for any double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    Line(key, std::string(buf, r.ptr));
  }
  void Colour(const std::string& key, ZColor c) { Line(key, ZColor::ToHexText(c).ToUtf8()); }
  void Size(const std::string& key, int32_t w, int32_t h) { Line(key, std::to_string(w) + "x" + std::to_string(h)); }
  void Pair(const std::string& key, ZPoint p) { Line(key, std::to_string(p.x) + "," + std::to_string(p.y)); }

  // Serves states, images and the knobs' label and units alike. The keys are the same each time,
  // so the caller's prefix has to tell them apart.
  void Rules(const ZColorizeRules& r) {
    std::string a, b;
    for (int i = 0; i < 5; ++i) {
      // The bytes are promoted to int by to_string and come out as numbers, not characters; the
      // comma goes before every entry but the first, as in "0,0,1,0,0".
      a += (i ? "," : "") + std::to_string(r.changeColorToMain[i]);
      b += (i ? "," : "") + std::to_string(r.changeRectColorToMain[i]);
    }
    Line("tomain", a);
    Line("recttomain", b);
    Line("bycolorize", std::to_string(r.changeColorByColorize) + "," + std::to_string(r.changeRectColorByColorize));
    Line("saturation", std::to_string(r.colorizeWithSaturation) + "," + std::to_string(r.controlSaturation));
    Int("brightness", r.colorizeWithBrightness);
    Int("algorithm", r.colorizationAlgorithm);
  }
  void Geometry(const ZImageGeometry& g) {
    Size("min", g.minw, g.minh);
    Pair("corner", {g.hcorner, g.vcorner});
    Int("oversampling", g.oversampling);
    Line("fill", std::to_string(g.hfill) + "," + std::to_string(g.vfill) + "," + std::to_string(g.fill));
  }
  // A state that is not present gives only its "present" line and its images. The image count is
  // written in both cases, so images held by an absent state still show.
  void State(const std::string& name, const ZImageState& s) {
    Push(name);
    Int("present", s.present ? 1 : 0);
    if (s.present) {
      Size("size", s.width, s.height);
      // The state is passed as its own geometry and rules bases. These are separate from the
      // values each image carries, which are written again under "image0", "image1" and so on.
      Geometry(s);
      Rules(s);
      Int("bycorners", s.minimalSizeByCorners);
      Int("cornersize", s.cornerSize);
      Int("linewidth", s.lineWidth);
      Int("op", s.op);
      Int("alpha", s.alpha);
      Colour("color", s.color);
      Colour("rectanglecolor", s.rectangleColor);
      Line("rectangle", std::to_string(s.rectangleBorderX) + "," + std::to_string(s.rectangleBorderY) + "," +
                            std::to_string(s.rectangleOfsX) + "," + std::to_string(s.rectangleOfsY));
      Line("gradient", std::to_string(s.gradient) + "," + std::to_string(s.gradientType));
      Int("cornertype", s.cornerType);
      Int("inversion", s.inversion);
      Size("firstimage", s.firstImageWidth, s.firstImageHeight);
      // Writes the kind of indicator, not the number it points to, and nothing when no value is
      // bound. An arc that rotates gives "arc turning".
      if (s.value) Line("indicator", std::string(s.arc ? "arc" : "value") + (s.rotation ? " turning" : ""));
    }
    Int("images", int64_t(s.images.size()));
    for (size_t i = 0; i < s.images.size(); ++i) {
      const ZImageLayer& im = *s.images[i];
      Push("image" + std::to_string(i));
      Size("bitmap", im.bitmap.Width(), im.bitmap.Height());
      // An empty bitmap has no pixel to read, so a default colour stands in and the line is still
      // written.
      Colour("pixel0", im.bitmap.IsEmpty() ? ZColor() : im.bitmap.ColorAt(0, 0));
      Int("sharp", (im.bitmap.Flags() & zraster::kFlag1) ? 1 : 0);
      Int("changed", im.bitmap.IsChanged() ? 1 : 0);
      Geometry(im);
      Rules(im);
      Pop();
    }
    Pop();
  }
  void Element(const std::string& name, const ZImageElement& e) {
    // The order must follow ZImageStateIndex, since the same index picks the name and the state. A
    // state added to the enum needs a name here too: the array would otherwise end in a null
    // pointer, from which no string can be made.
    static const char* const kStates[kStateCount] = {"normal",  "focused",   "hl",      "focusedhl",
                                                    "clicked", "clickedhl", "disabled"};
    Push(name);
    Pair("border", {e.borderX, e.borderY});
    Pair("contentoffset", {e.contentOffsetX, e.contentOffsetY});
    Pair("deflayoutborder", {e.defLayoutBorderX, e.defLayoutBorderY});
    Int("invertclicked", e.invertClicked);
    std::string alphas;
    for (int i = 0; i < kStateCount; ++i) alphas += (i ? "," : "") + std::to_string(e.stateAlpha[i]);
    Line("alphas", alphas);
    for (int i = 0; i < kStateCount; ++i) State(kStates[i], e.states[i]);
    Pop();
  }
  void Push(const std::string& name) {
    // The whole old prefix is saved, so one Pop undoes a name that itself contains dots, such as
    // "window.image".
    stack_.push_back(prefix_);
    prefix_ += name + ".";
  }
  void Pop() {
    // Needs an earlier Push, because back() on an empty stack is undefined.
    prefix_ = stack_.back();
    stack_.pop_back();
  }
  std::string Text() const { return out_; }

 private:
  std::string out_, prefix_;
  std::vector<std::string> stack_;
};

}  // namespace

std::string DumpStyle(ZTexturedStyle& s) {
  Dump d;
  d.Real("scale", s.GetScale());
  d.Real("resize", s.Resize());
  ZKeywordTable<50>& metrics = StyleMetricNames();
  // The name table and the metrics share one index, so the table's order decides which name a
  // metric is written under.
  for (int i = 0; i < kStyleMetricCount; ++i) d.Int(std::string("metric.") + metrics.Keyword(i), s.GetMetric(i));
  for (int i = 0; i < 10; ++i) d.Colour("color" + std::to_string(i), s.StandardColor(i));
  for (int i = 0; i < 5; ++i) d.Colour("maincolor" + std::to_string(i), s.MainColor(i));
  for (int i = 0; i < 4; ++i) d.Real("statealpha" + std::to_string(i), s.StateAlpha(i));
  ZColor overlay;
  // The returned colour is what gets written; the local variable only serves as the argument the
  // call needs.
  d.Colour("overlay", s.GetInactiveOverlayColor(overlay));
  d.Int("invertcolors", s.InvertColors() ? 1 : 0);
  d.Int("iconsize", s.IconSize());
  d.Line("iconset", s.UsesLargeIcons() ? "large" : "small");
  for (int i = 0; i < kStdBitmapCount; ++i) {
    ZBitmap* b = s.GetStandardBitmap(i, nullptr, 0);
    d.Size("bitmap" + std::to_string(i), b->Width(), b->Height());
  }
  ZKeywordTable<8>& fonts = FontNames();
  for (int i = 0; i < kStyleFontCount; ++i) {
    // A font without a face is written as "none" with height and width 0, while its spacing values
    // are written as they are. A bold italic face gives its name followed by " bold italic".
    const ZFont& f = s.Font(i);
    d.Push(std::string("font.") + fonts.Keyword(i));
    d.Line("face", f.face ? f.face->faceName.ToUtf8() + (f.face->bold ? " bold" : "") + (f.face->italic ? " italic" : "")
                          : std::string("none"));
    d.Real("height", f.face ? f.face->height : 0);
    d.Real("width", f.face ? f.face->width : 0);
    d.Int("spacebetweenchars", f.spaceBetweenChars);
    d.Int("verticalshift", f.verticalShift);
    d.Int("verticalspace", f.verticalSpace);
    d.Pop();
  }
  ZKeywordTable<25>& types = ControlTypeNames();
  for (int t = 0; t < kControlTypeCount; ++t) {
    const ZControlTypeEntry& e = s.TypeEntry(t);
    d.Push(std::string("type.") + types.Keyword(t));
    // Only whether the type has an element is written, not which one, because an address would
    // differ from run to run.
    d.Line("element", e.element ? "yes" : "none");
    d.Pair("border", e.border);
    d.Pair("contentoffset", e.contentOffset);
    d.Int("invertclicked", e.invertClicked);
    // Asked of the style by type number and not read from the entry, unlike the lines around it.
    d.Pair("deflayoutborder", s.DefaultLayoutBorder(t));
    d.Int("textshadowalpha", s.TextShadowAlpha(t));
    d.Pop();
  }
  // Writes a framed element: its image, then for each of three caption sizes the numbers and the
  // caption's own image.
  auto framed = [&d](const std::string& name, const ZFramedElement& f) {
    d.Element(name + ".image", f.image);
    // In the order of the captions array; index 0 is the small caption.
    static const char* const kCaptions[3] = {"smallcaption", "normalcaption", "largecaption"};
    for (int i = 0; i < 3; ++i) {
      const ZCaptionElement& c = f.captions[i];
      d.Push(name + "." + kCaptions[i]);
      d.Line("heights", std::to_string(c.captionHeight) + "," + std::to_string(c.topBorder) + "," +
                            std::to_string(c.captionImageHeight));
      d.Line("content", std::to_string(c.contentLeftBorder) + "," + std::to_string(c.contentTopBorder) + "," +
                            std::to_string(c.contentRightBorder) + "," + std::to_string(c.contentBottomBorder));
      d.Line("options", std::to_string(c.captionTextColorBw) + "," + std::to_string(c.captionFont) + "," +
                            std::to_string(c.captionTextOffset) + "," + std::to_string(c.backgroundUnderCaption) +
                            "," + std::to_string(c.paintHighCaption) + "," + std::to_string(c.centerText));
      // The prefix is dropped before Element, which receives the full name. Left in place, it
      // would double the key to "window.smallcaption.window.smallcaption.element".
      d.Pop();
      d.Element(name + "." + kCaptions[i] + ".element", c.image);
    }
  };
  framed("window", s.window);
  framed("panel", s.panel);
  framed("control", s.control);
  // The server pointer tells which element is used for displays: its own, or the control element
  // in its place. The display element is written either way, so its values may belong to an
  // element that is not in use. The editor below works the same way.
  d.Line("display.serves", s.displayServer == &s.display ? "display" : "control");
  framed("display", s.display);
  d.Line("editor.serves", s.editorServer == &s.editor ? "editor" : "control");
  framed("editor", s.editor);
  framed("edit", s.edit);
  framed("menu", s.menu);
  // Value and selector are plain image elements without captions, and the name written when they
  // do not serve themselves is the edit element.
  d.Line("value.serves", s.valueServer == &s.value ? "value" : "edit");
  d.Element("value", s.value);
  d.Line("selector.serves", s.selectorServer == &s.selector ? "selector" : "edit");
  d.Element("selector", s.selector);
  // The pairs hold pointers, so the loop copies no elements.
  for (auto [name, b] : {std::pair{"button", &s.button}, std::pair{"captionbutton", &s.captionButton}}) {
    d.Element(std::string(name) + ".image", b->image);
    d.Pair(std::string(name) + ".contentmove", {b->contentMoveX, b->contentMoveY});
  }
  for (auto [name, c] : {std::pair{"checkbox", &s.checkbox}, std::pair{"radiobutton", &s.radioButton}}) {
    const std::string n(name);
    d.Element(n + ".image", c->image);
    d.Element(n + ".on", c->on);
    d.Element(n + ".off", c->off);
    d.Element(n + ".grayed", c->grayed);
    d.Int(n + ".contentspace", c->contentSpace);
  }
  // Trackers and the progress bar share one layout, so one body writes all three.
  for (auto [name, v] : {std::pair{"tracker", &s.tracker}, std::pair{"vtracker", &s.vtracker},
                         std::pair{"progressbar", &s.progressBar}}) {
    const std::string n(name);
    d.Int(n + ".vertical", v->vertical ? 1 : 0);
    d.Element(n + ".image", v->image);
    d.Element(n + ".selector", v->selector);
    d.Line(n + ".sizes", std::to_string(v->selectorOverlay) + "," + std::to_string(v->borderSize) + "," +
                             std::to_string(v->valueBorderSize));
    d.Int(n + ".enablevaluebutton", v->enableValueButton);
    // The value button and the pointer are written only when enabled; the flag lines above them
    // are always there.
    if (v->enableValueButton) d.Element(n + ".valuebutton", v->valueButton);
    d.Int(n + ".enablepointer", v->enablePointer);
    if (v->enablePointer) {
      d.Pair(n + ".resizepointer", {v->resizePointerX, v->resizePointerY});
      d.Element(n + ".pointer", v->pointer);
    }
  }
  // Names and pointers run in step: the two basic knobs first, then the six context knobs, three
  // for the rotator and three for the knob, each in the order control, display, editor.
  static const char* const kKnobNames[8] = {"rotator",          "knob",          "rotatorincontrol",
                                            "rotatorindisplay", "rotatorineditor", "knobincontrol",
                                            "knobindisplay",    "knobineditor"};
  const ZKnobElement* knobs[8] = {&s.rotator, &s.knob};
  for (int i = 0; i < 6; ++i) knobs[2 + i] = &s.contextKnobs[i];
  for (int i = 0; i < 8; ++i) {
    const ZKnobElement& k = *knobs[i];
    const std::string n(kKnobNames[i]);
    // Only context knobs have a server. Index 6 is "knobindisplay", which is contextKnobs[4]; if
    // knobServers[4] points elsewhere, the line says "knob", while indices 2 to 4 say "rotator".
    if (i >= 2) d.Line(n + ".serves", s.knobServers[i - 2] == &k ? "itself" : (i < 5 ? "rotator" : "knob"));
    d.Push(n);
    // Nine flags without names, so their order is the only key to them; a new flag belongs at the
    // end, or older dumps no longer line up.
    d.Line("flags", std::to_string(k.hasCenterImage) + "," + std::to_string(k.hasArc) + "," +
                        std::to_string(k.hasBackground) + "," + std::to_string(k.enableValueButton) + "," +
                        std::to_string(k.enablePointer) + "," + std::to_string(k.enableMultiImage) + "," +
                        std::to_string(k.enableRotation) + "," + std::to_string(k.centerText) + "," +
                        std::to_string(k.upperCaseName));
    d.Int("enabled", k.enabled);
    d.Real("baseangle", k.baseAngle);
    d.Real("selectorratio", k.selectorRatio);
    d.Pair("valuebuttonoffset", {k.valueButtonOffsetX, k.valueButtonOffsetY});
    d.Line("fonts", std::to_string(k.fontLabel) + "," + std::to_string(k.fontUnits));
    d.Line("value", std::to_string(k.valueAlpha) + "," + std::to_string(k.valueLightness));
    // Both rule sets use the same keys, so each gets a prefix level of its own.
    d.Push("label");
    d.Rules(k.labelRules);
    d.Pop();
    d.Push("units");
    d.Rules(k.unitsRules);
    d.Pop();
    // Closes the knob's own level, as the elements below are given their full names.
    d.Pop();
    d.Element(n + ".image", k.image);
    // The optional parts follow the flags written above. The knob's pointer has only its flag
    // there and no element here.
    if (k.hasCenterImage) d.Element(n + ".imagecenter", k.center);
    if (k.hasArc) d.Element(n + ".imagearc", k.arc);
    if (k.enableValueButton) d.Element(n + ".valuebutton", k.valueButton);
  }
  for (auto [name, b] : {std::pair{"hscrollbar", &s.hscrollbar}, std::pair{"vscrollbar", &s.vscrollbar}}) {
    const std::string n(name);
    d.Element(n + ".image", b->image);
    d.Element(n + ".locator", b->locator);
    d.Element(n + ".imagedark", b->imageDark);
    d.Element(n + ".locatordark", b->locatorDark);
    d.Pair(n + ".arrowsize", b->arrowSize);
    d.Pair(n + ".minimalthumb", b->minimalThumb);
    d.Int(n + ".scrollbarsize", b->scrollBarSize);
  }
  for (auto [name, b] : {std::pair{"tabset", &s.tabset}, std::pair{"menubar", &s.menubar}}) {
    const std::string n(name);
    d.Element(n + ".image", b->image);
    d.Element(n + ".item", b->item);
    d.Element(n + ".selecteditem", b->selectedItem);
  }
  static const char* const kIcons[3] = {"iconon", "iconoff", "icongrayed"};
  // The check icons are compared by size alone; their pixels do not appear in the dump.
  for (int i = 0; i < 3; ++i)
    d.Size(std::string("controlcheckbox.") + kIcons[i], s.checkIcons[i].Width(), s.checkIcons[i].Height());
  d.Int("controlcheckbox.alpha", s.checkIconAlpha);
  d.Element("listcontrol.selector", s.listSelector);
  d.Element("listcontrol.selecteditem", s.listSelectedItem);
  // These keys share the "menu." start with the framed menu element written earlier, but none of
  // its names, so every key stays unique.
  d.Element("menu.selector", s.menuSelector);
  d.Element("menu.selecteditem", s.menuSelectedItem);
  d.Int("treecontrol.invertlinecolor", s.treeInvertLineColor);
  d.Int("treecontrol.parentcrossoffset", s.treeParentCrossOffset);
  d.Element("splitter.vimage", s.vsplitter);
  d.Element("splitter.himage", s.hsplitter);
  return d.Text();
}

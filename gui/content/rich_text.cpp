// The document's building side: the markup handler, the tagsets, the image table,
// copies and the dump. Layout and painting are in rich_text_layout.cpp.
#include "gui/content/rich_text.h"

#include <algorithm>
#include <cstdio>

#include "core/exception.h"
#include "gui/content/names_p.h"
#include "gui/content/definition_numbers.h"
#include "text/scanner.h"

using namespace kv::gui_internal;

namespace {

// ---------------------------------------------------------------------------
// Attribute values

bool Is(const ZString& name, const char* tag) { return name.EqualsNoCase(ZString(tag)); }

// The last attribute of the name, or null.
const ZAttributeNode* Attribute(const ZAttributeList& list, const char* name) {
  const ZAttributeNode* found = nullptr;
  for (const ZAttributeNode* n = list.First(); n != nullptr; n = n->next)
    if (n->key.text.EqualsNoCase(ZString(name))) found = n;
  return found;
}

// Optional "-", then the leading digits (held to int32); no digit gives 0.
int32_t Decimal(const ZString& t) {
  int32_t i = 0;
  const bool negative = t.Length() > 0 && t[0] == u'-';
  if (negative) ++i;
  int64_t v = 0;
  // Held at each digit, so the product stays far inside 64 bits however long the number is. "12px"
  // gives 12, and 99999999999 gives 2147483647.
  for (; i < t.Length() && t[i] >= u'0' && t[i] <= u'9'; ++i) v = std::min<int64_t>(v * 10 + (t[i] - u'0'), INT32_MAX);
  return static_cast<int32_t>(negative ? -v : v);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Optional "-", then hexadecimal digits, kept to 8 bits.
uint8_t HexByte(const ZString& t) {
  int32_t i = 0;
  const bool negative = t.Length() > 0 && t[0] == u'-';
  if (negative) ++i;
  uint32_t v = 0;
  // The mask keeps the last two digits: "1FF" gives FF. The first character that is no hexadecimal
  // digit ends the number.
  for (int d; i < t.Length() && (d = HexDigit(t[i])) >= 0; ++i) v = (v << 4 | uint32_t(d)) & 0xFFu;
  // Subtracting in unsigned wraps round, so "-1" gives FF.
  return uint8_t(negative ? 0u - v : v);
}

// Typed reads from one attribute list, which must outlive the reader. The methods with an out
// parameter write only when the attribute is present, so the defaults an element was built with
// stay. A present attribute without a readable number does write: it gives 0.
struct Reader {
  const ZAttributeList& list;
  bool Has(const char* name) const { return Attribute(list, name) != nullptr; }
  ZString Text(const char* name) const {
    const ZAttributeNode* n = Attribute(list, name);
    return n ? n->value.AsString() : ZString();
  }
  template <typename T>
  void DecimalTo(const char* name, T& out) const {
    if (const ZAttributeNode* n = Attribute(list, name)) out = static_cast<T>(Decimal(n->value.AsString()));
  }
  void HexTo(const char* name, uint8_t& out) const {
    if (const ZAttributeNode* n = Attribute(list, name)) out = HexByte(n->value.AsString());
  }
  void FlagTo(const char* name, bool& out) const {
    // Only a number other than 0 switches a flag on; "true" or "yes" has no leading digit and
    // gives false.
    if (const ZAttributeNode* n = Attribute(list, name)) out = Decimal(n->value.AsString()) != 0;
  }
  void ColourTo(const char* name, ZColor& out) const {
    if (const ZAttributeNode* n = Attribute(list, name)) out = ZColor::FromHexText(n->value.AsString());
  }
  void SizeTo(const char* name, ZRichTextSize& out) const {
    if (const ZAttributeNode* n = Attribute(list, name)) out = ZRichTextSize::Parse(n->value.AsString());
  }
  // A comma counts as the decimal point.
  void NumberTo(const char* name, double& out) const {
    if (const ZAttributeNode* n = Attribute(list, name)) out = ToDouble(n->value.AsString());
  }
};

void ReadBackground(const Reader& r, ZRichTextElement& e) {
  r.FlagTo("invert", e.invert);
  // Hexadecimal, unlike the value of the alpha tag: "50" here means 80.
  r.HexTo("fillalpha", e.fillAlpha);
  r.ColourTo("fill", e.fillColour);
}

void ReadBox(const Reader& r, ZRichTextBox& box) {
  r.SizeTo("width", box.width);
  r.SizeTo("height", box.boxHeight);
  // A missing attribute keeps the box's default, while an unknown name means centre. Hence the
  // test for presence before the lookup.
  if (r.Has("align")) {
    const int32_t h = HorizontalAlignIndex(r.Text("align"));
    box.horizontalAlign = h < 0 ? 1 : h;
  }
  if (r.Has("valign")) {
    const int32_t v = VerticalAlignIndex(r.Text("valign"));
    box.verticalAlign = v < 0 ? 1 : v;
  }
}

// The caller takes ownership of the new image.
ZRichTextImage* MakeImage(const ZAttributeList& attributes) {
  auto* image = new ZRichTextImage();
  ReadBox(Reader{attributes}, *image);
  // The last source attribute wins.
  for (const ZAttributeNode* n = attributes.First(); n != nullptr; n = n->next) {
    const ZString value = n->value.AsString();
    if (n->key.text.EqualsNoCase(ZString("id"))) {
      uint32_t key = 0;
      // Packs up to four characters into a key, the first in the lowest byte: "ab" gives 0x6261,
      // or 25185. Later characters are ignored, so "abcd" and "abcde" name the same image.
      // AddImage needs its key in the same form.
      for (int32_t i = 0; i < std::min(value.Length(), 4); ++i) key |= uint32_t(value[i] & 0xFF) << (8 * i);
      image->source = ZRichTextImage::kImageTable;
      image->sourceValue = static_cast<int32_t>(key);
    } else if (n->key.text.EqualsNoCase(ZString("number"))) {
      image->source = ZRichTextImage::kImageTable;
      image->sourceValue = Decimal(value);
    } else if (n->key.text.EqualsNoCase(ZString("icon"))) {
      image->source = ZRichTextImage::kStdIcon;
      image->sourceValue = StdIconIndex(value);
    } else if (n->key.text.EqualsNoCase(ZString("bitmap"))) {
      image->source = ZRichTextImage::kStdBitmap;
      image->sourceValue = StdBitmapIndex(value);
    }
  }
  return image;
}

int32_t ImageHome(int32_t key) {
  // Unsigned, so that the shifts of a negative key bring in zeros.
  const uint32_t k = static_cast<uint32_t>(key);
  // Folds the four bytes together and keeps six bits for the 64 places of the table. Key 0x6261
  // gives 0x21 ^ 0x22 = 3.
  return static_cast<int32_t>((k ^ k >> 8 ^ k >> 16 ^ k >> 24) & 63u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Values and copies

ZRichTextSize ZRichTextSize::Parse(const ZString& text) {
  ZRichTextSize s;
  if (text.IsEmpty()) return s;
  // The first character decides: a digit starts a number, anything else is taken as a metric's
  // name, and a name that is not found gives metric 0. "50%" is 50 percent, "50" is 50 pixels, and
  // "MaxStdIconSizeX" is metric 18.
  if (text[0] >= u'0' && text[0] <= u'9') {
    // Held to what the layout adds and multiplies in 32 bits.
    s.value = HeldDefinitionNumber(Decimal(text));
    s.kind = text.Find(ZString("%")) >= 0 ? kPercent : kPixels;
    return s;
  }
  s.kind = kMetric;
  s.metric = StyleMetricIndex(text);
  return s;
}

ZRichTextGroup::ZRichTextGroup(const ZRichTextGroup& other) : ZRichTextElement(other) {
  // A failed clone takes the children cloned so far with it (their owners go).
  children.reserve(other.children.size());
  // The room is reserved above, so the vector can't fail to grow between the making of a clone and
  // its being owned, which would leak the clone.
  for (const auto& c : other.children) children.emplace_back(c->Clone());
}

// Written out by hand because a run owns its box and needs a clone of it. A new field has to be
// added here too, or copies lose it.
ZRichTextRun::ZRichTextRun(const ZRichTextRun& o)
    : box(o.box ? o.box->Clone() : nullptr),
      text(o.text),
      fontIndex(o.fontIndex),
      colourIndex(o.colourIndex),
      customColour(o.customColour),
      alpha(o.alpha),
      inverse(o.inverse) {}

ZRichTextRun& ZRichTextRun::operator=(const ZRichTextRun& o) {
  // Makes the full copy first and then moves it in, so a clone that throws leaves this run as it
  // was. It relies on a move assignment; without one the line would call itself.
  if (this != &o) *this = ZRichTextRun(o);
  return *this;
}

ZRichTextRow::ZRichTextRow(const ZRichTextRow& o)
    : ZRichTextElement(o),
      rowHeight(o.rowHeight),
      padding(o.padding),
      borderAlpha(o.borderAlpha),
      borderWidth(o.borderWidth),
      cellSpacing(o.cellSpacing) {
  cells.reserve(o.cells.size());
  // The cast holds as long as a cell's Clone gives a cell.
  for (const auto& c : o.cells) cells.emplace_back(static_cast<ZRichTextCell*>(c->Clone()));
}

ZRichText::ZRichText() { container_ = this; }

ZRichText::ZRichText(const ZRichText& other) : ZRichTextGroup(other), singleLineDefault(other.singleLineDefault) {
  // Copies the entries only; no bitmap or mask is cloned.
  std::copy(std::begin(other.images), std::end(other.images), std::begin(images));
  // Must point at the copy itself. Taken from the source, it would send new elements into the
  // other document.
  container_ = this;
}

ZRichText::~ZRichText() = default;

ZRichText* RichTextOf(const ZContent& content) {
  auto* part = dynamic_cast<ZRichTextPart*>(content.Document());
  // Null when the content has no document or one of another kind. The content keeps ownership of
  // the document returned.
  return part ? part->document.get() : nullptr;
}

// ---------------------------------------------------------------------------
// Image table

void ZRichText::AddImage(int32_t key, ZBitmap* bitmap, ZAlphaMask* mask) {
  const int32_t home = ImageHome(key);
  for (int32_t i = 0; i < kImageTableSize; ++i) {
    // Takes the next place when one is in use and wraps from 63 to 0. The mask, like ImageHome,
    // supposes a table of 64.
    ImageEntry& e = images[(home + i) & 63];
    // Key -1 marks a free place. A key added twice takes two places, and FindImage gives the one
    // it meets first.
    if (e.key == -1) {
      e = {key, bitmap, mask};
      return;
    }
  }
  ZException::Throw("The hash set is full.", 0);
}

const ZRichText::ImageEntry* ZRichText::FindImage(int32_t key) const {
  const int32_t home = ImageHome(key);
  for (int32_t i = 0; i < kImageTableSize; ++i) {
    const ImageEntry& e = images[(home + i) & 63];
    // The search does not stop at free places. Key -1 is refused because it would match one of
    // them.
    if (e.key == key && key != -1) return &e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Building

void ZRichText::SetText(const ZString& markup) {
  // Each stack starts with a base entry that the closing tags leave in place, so back() is valid
  // even after a stray closing. The two colour stacks run in parallel.
  fonts_.assign(1, -1);
  colourIndices_.assign(1, -1);
  customColours_.assign(1, ZColor(0));
  alphas_.assign(1, 255);
  inverseDepth_ = 0;
  container_ = this;
  paragraph_ = nullptr;
  defining_ = nullptr;
  alignment_ = 0;
  tagsets_.clear();
  replaying_.clear();
  replayed_ = 0;
  XmlScanner scanner(markup, true);
  scanner.SetKeepText(true);
  // Feeds the tags to OnElement and the text to OnText, which build the tree as they come.
  ParseXml(*this, scanner);
}

bool ZRichText::OnElement(const ZString& name, ZAttributeList& attributes, bool closing) {
  Dispatch(name, attributes, closing);
  return false;
}

bool ZRichText::OnText(const ZString& text) {
  HandleText(text);
  return false;
}

void ZRichText::Dispatch(const ZString& name, const ZAttributeList& attributes, bool closing) {
  // Tested before the recording below, so a tagset tag is not recorded itself: its closing ends
  // the definition, and another opening starts a new set.
  if (Is(name, "tagset")) {
    if (closing) {
      defining_ = nullptr;
      return;
    }
    auto set = std::make_unique<ZRichTextTagset>();
    set->name = Reader{attributes}.Text("name");
    // The set lives on the heap, so this pointer stays valid when its owner moves into the list
    // and when the list grows.
    defining_ = set.get();
    tagsets_.push_back(std::move(set));
    return;
  }
  if (defining_ != nullptr) {
    // The entry outlives this event, so it gets its own copy of the attributes.
    ZRichTextTagset::Entry e{name, std::make_unique<ZAttributeList>(), closing};
    e.attributes->Assign(attributes);
    defining_->entries.push_back(std::move(e));
    return;
  }
  // Built-in tags come first, so a tagset named "b" does not replace the bold tag. What BuiltIn
  // turns down is looked up among the tagsets.
  if (BuiltIn(name, attributes, closing)) return;
  Replay(name, closing);
}

void ZRichText::Replay(const ZString& name, bool closing) {
  if (replaying_.size() >= size_t(kMaxReplayDepth)) return;
  // Tagsets defined while replaying join the list: it is walked by index.
  for (size_t t = 0; t < tagsets_.size(); ++t) {
    const ZRichTextTagset* set = tagsets_[t].get();
    if (!set->name.EqualsNoCase(name)) continue;
    // A set that is already being replayed is skipped, so one that contains its own name, directly
    // or through another set, does not recurse.
    if (std::find(replaying_.begin(), replaying_.end(), set) != replaying_.end()) continue;
    replaying_.push_back(set);
    const size_t n = set->entries.size();
    // The count runs over the whole text, not one set. Without it, sets that use each other could
    // multiply: ten levels of ten tags would make ten thousand million events.
    for (size_t k = 0; k < n && replayed_ < kMaxReplayedEvents; ++k) {
      // Closing walks backwards, so nested tags close from the inside out: a set of "b" and "cred"
      // closes "cred" first and then "b".
      const ZRichTextTagset::Entry& e = set->entries[closing ? n - 1 - k : k];
      if (closing && e.closing) continue;
      ++replayed_;
      Dispatch(e.tag, *e.attributes, closing ? true : e.closing);
    }
    replaying_.pop_back();
  }
}

bool ZRichText::BuiltIn(const ZString& name, const ZAttributeList& attributes, bool closing) {
  static const char* const kFontTags[] = {"b", "i", "s", "l1", "l2", "l3", "l4", "normal"};
  // Places in FontNames: "s" is small, 3, and "l1" is large1, 4.
  static const int32_t kFonts[] = {1, 2, 3, 4, 5, 6, 7, 0};
  for (int k = 0; k < 8; ++k)
    if (Is(name, kFontTags[k])) {
      // A closing takes off the top font whichever font tag it names, so the tags work as a plain
      // stack.
      closing ? PopFont() : PushFont(kFonts[k]);
      return true;
    }
  static const char* const kColourTags[] = {"cd", "cred", "cgreen", "cblue"};
  static const int32_t kColours[] = {0, 2, 3, 4};
  for (int k = 0; k < 4; ++k)
    if (Is(name, kColourTags[k])) {
      closing ? PopColour() : PushColour(kColours[k], ZColor(0));
      return true;
    }
  if (Is(name, "ci")) {
    // Nested tags are counted, and the count is held at 0 so that a stray closing does not cancel
    // a later opening.
    inverseDepth_ = closing ? std::max(0, inverseDepth_ - 1) : inverseDepth_ + 1;
    BeginRun();
    return true;
  }
  if (Is(name, "c")) {
    if (closing) {
      PopColour();
    } else {
      for (const ZAttributeNode* n = attributes.First(); n != nullptr; n = n->next)
        if (n->key.text.EqualsNoCase(ZString("color"))) PushColour(0, ZColor::FromHexText(n->value.AsString()));
    }
    return true;
  }
  if (Is(name, "alpha")) {
    if (closing) {
      if (alphas_.size() > 1) alphas_.pop_back();
    } else {
      const ZAttributeNode* v = Attribute(attributes, "value");
      // Decimal and cut to 8 bits: "128" is about half. Without a value the tag pushes 255, full
      // strength.
      alphas_.push_back(v ? uint8_t(Decimal(v->value.AsString())) : uint8_t(255));
    }
    BeginRun();
    return true;
  }
  static const char* const kAlignTags[] = {"left", "center", "right", "justify"};
  for (uint8_t k = 0; k < 4; ++k)
    if (Is(name, kAlignTags[k])) {
      if (closing) {
        EndParagraph();
      } else {
        // Set even where no container is open, such as between two cells, so it still holds for
        // paragraphs started later. The value goes into the low bits of the paragraph's flags.
        alignment_ = k;
        if (container_) StartParagraph(&attributes);
      }
      return true;
    }
  if (Is(name, "p")) {
    if (closing)
      EndParagraph();
    else if (container_)
      StartParagraph(&attributes);
    return true;
  }
  const bool h1 = Is(name, "header1");
  if (h1 || Is(name, "header2")) {
    static const ZAttributeList kNone;
    if (closing) {
      PopFont();
      if (container_) StartParagraph(&kNone);
      if (container_) StartParagraph(&kNone);
    } else {
      // With text before it, a header gets two new paragraphs: the first stays empty as a blank
      // line and the second takes the header. At the start of a container there is nothing to set
      // apart.
      if (paragraph_ && container_) {
        StartParagraph(&attributes);
        StartParagraph(&attributes);
      }
      // Comes after the new paragraphs, so the font goes to the header's still empty run and not
      // to the blank line. Without a paragraph, PushFont starts one through BeginRun.
      PushFont(h1 ? 4 : 5);
    }
    return true;
  }
  if (Is(name, "tr")) {
    if (closing) {
      CloseRow();
    } else if (container_ && openRows_.size() < size_t(kMaxOpenRows)) {
      auto* row = new ZRichTextRow();
      Reader r{attributes};
      r.SizeTo("height", row->rowHeight);
      r.DecimalTo("padding", row->padding);
      r.DecimalTo("cellspaces", row->cellSpacing);
      r.DecimalTo("border", row->borderWidth);
      r.HexTo("borderalpha", row->borderAlpha);
      OpenRow(row);
    }
    return true;
  }
  if (Is(name, "td")) {
    if (openRows_.empty()) return true;
    ZRichTextRow* row = openRows_.back();
    if (closing) {
      if (row->cells.empty()) return true;
      // Until the next cell opens or the row closes there is no container, and text in between is
      // dropped.
      container_ = nullptr;
      paragraph_ = nullptr;
      return true;
    }
    auto cell = std::make_unique<ZRichTextCell>();
    Reader r{attributes};
    r.SizeTo("width", cell->width);
    if (r.Has("valign")) {
      const int32_t v = VerticalAlignIndex(r.Text("valign"));
      cell->verticalAlign = v < 0 ? 1 : v;
    }
    r.DecimalTo("padding", cell->padding);
    r.FlagTo("autosize", cell->autoSize);
    r.DecimalTo("border", cell->borderWidth);
    r.HexTo("borderalpha", cell->borderAlpha);
    ReadBackground(r, *cell);
    // Taken before the cell moves into the row; the cell itself stays where it is on the heap.
    container_ = cell.get();
    paragraph_ = nullptr;
    row->cells.push_back(std::move(cell));
    return true;
  }
  if (Is(name, "li")) {
    if (closing) {
      CloseRow();
      return true;
    }
    if (!container_ || openRows_.size() >= size_t(kMaxOpenRows)) return true;
    int32_t size = 2;
    Reader{attributes}.DecimalTo("size", size);
    auto* row = new ZRichTextRow();
    // A list item is a row of two cells, the bullet's and the text's. OpenRow clears the
    // container, so the text cell is made the container only afterwards.
    OpenRow(row);
    auto bullet = std::make_unique<ZRichTextCell>();
    bullet->autoSize = true;
    bullet->verticalAlign = 1;
    auto* image = new ZRichTextImage();
    image->source = ZRichTextImage::kStdIcon;
    // 89 to 91 are "bullet1" to "bullet3" in the icon list. A size other than 1 or 2 gives the
    // third.
    image->sourceValue = size == 1 ? 89 : size == 2 ? 90 : 91;
    bullet->children.emplace_back(image);
    row->cells.push_back(std::move(bullet));
    row->cells.push_back(std::make_unique<ZRichTextCell>());
    container_ = row->cells.back().get();
    paragraph_ = nullptr;
    return true;
  }
  if (Is(name, "spacer")) {
    // Goes in as ordinary text, so a spacer at the start of a paragraph is trimmed away.
    HandleText(ZString(" "));
    return true;
  }
  // The closings of the boxes are looked up among the tagsets.
  if (closing) return false;
  if (Is(name, "img")) {
    if (container_) AddInlineBox(MakeImage(attributes));
    return true;
  }
  if (Is(name, "hline")) {
    if (!container_) return true;
    auto* line = new ZRichTextLine();
    Reader r{attributes};
    ReadBox(r, *line);
    r.DecimalTo("size", line->thickness);
    if (r.Has("color")) {
      const int32_t c = StdColourIndex(r.Text("color"));
      line->colourIndex = c < 0 ? 1 : c;
    }
    if (r.Has("alpha")) line->alpha = uint8_t(Decimal(r.Text("alpha")));
    r.DecimalTo("hspace", line->horizontalSpace);
    r.DecimalTo("vspace", line->verticalSpace);
    // The line ends the paragraph, so the text after it starts a new one below.
    AddBlockBox(line, true);
    return true;
  }
  if (Is(name, "rectangle")) {
    if (!container_) return true;
    auto* rect = new ZRichTextRectangle();
    Reader r{attributes};
    ReadBox(r, *rect);
    r.ColourTo("color", rect->colour);
    r.ColourTo("bordercolor", rect->borderColour);
    // The open paragraph goes on: later text joins the paragraph that stands before the rectangle
    // among the children.
    AddBlockBox(rect, false);
    return true;
  }
  if (Is(name, "indicator")) {
    if (!container_) return true;
    auto* ind = new ZRichTextIndicator();
    Reader r{attributes};
    ReadBox(r, *ind);
    r.ColourTo("color", ind->colour);
    r.ColourTo("bordercolor", ind->borderColour);
    r.NumberTo("value", ind->value);
    r.NumberTo("min", ind->minimum);
    r.NumberTo("max", ind->maximum);
    r.NumberTo("middle", ind->middle);
    AddBlockBox(ind, false);
    return true;
  }
  return false;
}

void ZRichText::OpenRow(ZRichTextRow* row) {
  // The container owns the row; openRows_ only points to it. The callers have checked that there
  // is a container.
  container_->children.emplace_back(row);
  openRows_.push_back(row);
  container_ = nullptr;
  paragraph_ = nullptr;
}

void ZRichText::CloseRow() {
  if (openRows_.empty()) return;
  openRows_.pop_back();
  if (openRows_.empty())
    container_ = this;
  else
    container_ = openRows_.back()->cells.empty() ? nullptr : openRows_.back()->cells.back().get();
  paragraph_ = nullptr;
}

void ZRichText::StartParagraph(const ZAttributeList* attributes) {
  auto* p = new ZRichTextParagraph();
  // The low two bits hold the alignment and 0x10 means a single line: centred on one line is 1 +
  // 16 = 17.
  p->flags = uint8_t(alignment_ | (singleLineDefault ? 0x10 : 0));
  if (attributes) {
    Reader r{*attributes};
    if (r.Has("singleline")) {
      bool single = false;
      r.FlagTo("singleline", single);
      // The attribute overrides the document's default both ways, so "0" allows several lines
      // again.
      p->flags = uint8_t((p->flags & ~0x10) | (single ? 0x10 : 0));
    }
    ReadBackground(r, *p);
  }
  container_->children.emplace_back(p);
  paragraph_ = p;
  // The first run must exist before BeginRun, which looks at the last run of the paragraph.
  p->runs.emplace_back();
  BeginRun();
}

void ZRichText::BeginRun() {
  if (!container_) return;
  if (!paragraph_) {
    // StartParagraph calls BeginRun again, this time with a paragraph, so the run is already set
    // up on return.
    StartParagraph(nullptr);
    return;
  }
  // An empty run is reused, so tags in a row leave no empty runs behind: "b" and then "cred"
  // before a word give one run with font 1 and colour 2.
  if (!paragraph_->runs.back().text.IsEmpty()) paragraph_->runs.emplace_back();
  ZRichTextRun& run = paragraph_->runs.back();
  run.fontIndex = fonts_.back();
  run.colourIndex = colourIndices_.back();
  run.customColour = customColours_.back();
  run.alpha = alphas_.back();
  run.inverse = inverseDepth_ > 0;
}

void ZRichText::AddInlineBox(ZRichTextElement* box) {
  // Owns the box at once, so it is freed when there is no container to take it.
  std::unique_ptr<ZRichTextElement> keep(box);
  if (!container_) return;
  BeginRun();
  ZRichTextRun& run = paragraph_->runs.back();
  // The blank makes the run count as used. The BeginRun below then opens a new one, and the
  // following text stays out of the box's run.
  run.text = ZString(" ");
  run.box = std::move(keep);
  BeginRun();
}

void ZRichText::AddBlockBox(ZRichTextElement* box, bool endsParagraph) {
  container_->children.emplace_back(box);
  if (endsParagraph) paragraph_ = nullptr;
}

void ZRichText::PushFont(int32_t index) {
  fonts_.push_back(index);
  BeginRun();
}

void ZRichText::PopFont() {
  if (fonts_.size() > 1) fonts_.pop_back();
  BeginRun();
}

void ZRichText::PushColour(int32_t index, ZColor custom) {
  // Both stacks are pushed and popped together, so their last entries belong to the same tag.
  colourIndices_.push_back(index);
  customColours_.push_back(custom);
  BeginRun();
}

void ZRichText::PopColour() {
  if (colourIndices_.size() > 1) {
    colourIndices_.pop_back();
    customColours_.pop_back();
  }
  BeginRun();
}

void ZRichText::HandleText(const ZString& text) {
  if (!container_) return;
  if (!paragraph_) StartParagraph(nullptr);
  ZString add = text;
  // Blanks at the very start of a paragraph are dropped: "  Hi" gives "Hi". Once a run has text or
  // a box, later blanks are kept, since they separate words.
  if (paragraph_->runs.size() == 1 && paragraph_->runs[0].text.IsEmpty()) add.TrimLeft();
  if (!add.IsEmpty()) paragraph_->runs.back().text.Append(add);
}

// ---------------------------------------------------------------------------
// Dump

namespace {

std::string Hex(ZColor c) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", c.value);
  return b;
}

std::string SizeText(const ZRichTextSize& s) {
  // A metric is written as "m18", a percentage as "50%" and pixels as "50".
  if (s.kind == ZRichTextSize::kMetric) return "m" + std::to_string(s.metric);
  return std::to_string(s.value) + (s.kind == ZRichTextSize::kPercent ? "%" : "");
}

std::string Background(const ZRichTextElement& e) {
  std::string out;
  if (e.invert) out += " invert";
  if (e.fillAlpha) out += " fillalpha=" + std::to_string(e.fillAlpha);
  if (e.fillColour.A()) out += " fill=" + Hex(e.fillColour);
  return out;
}

std::string BoxText(const ZRichTextBox& b) {
  return " w=" + SizeText(b.width) + " h=" + SizeText(b.boxHeight) + " align=" + std::to_string(b.horizontalAlign) +
         "," + std::to_string(b.verticalAlign);
}

void DumpElement(const ZRichTextElement& e, int depth, std::string& out);

std::string ElementLine(const ZRichTextElement& e) {
  if (auto* p = dynamic_cast<const ZRichTextParagraph*>(&e)) {
    std::string s = "p " + std::to_string(p->flags) + Background(*p);
    for (const ZRichTextRun& r : p->runs) {
      s += " [" + std::to_string(r.fontIndex) + " " + std::to_string(r.colourIndex);
      if (r.customColour.A()) s += " #" + Hex(r.customColour);
      s += " " + std::to_string(r.alpha);
      if (r.inverse) s += " inv";
      // A run with a box shows the box in braces instead of the blank that stands for it.
      if (r.box)
        s += " {" + ElementLine(*r.box) + "}";
      else
        s += " \"" + r.text.ToUtf8() + "\"";
      s += "]";
    }
    return s;
  }
  if (auto* r = dynamic_cast<const ZRichTextRow*>(&e))
    return "tr h=" + SizeText(r->rowHeight) + " pad=" + std::to_string(r->padding) +
           " space=" + std::to_string(r->cellSpacing) + " border=" + std::to_string(r->borderWidth) + "/" +
           std::to_string(r->borderAlpha);
  if (auto* c = dynamic_cast<const ZRichTextCell*>(&e))
    return "td w=" + SizeText(c->width) + " pad=" + std::to_string(c->padding) +
           " valign=" + std::to_string(c->verticalAlign) + (c->autoSize ? " auto" : "") +
           " border=" + std::to_string(c->borderWidth) + "/" + std::to_string(c->borderAlpha) + Background(*c);
  if (auto* i = dynamic_cast<const ZRichTextImage*>(&e)) {
    // The mask keeps the index within the four names.
    static const char* const kSources[] = {"table", "icon", "bitmap", "none"};
    return std::string("img ") + kSources[i->source & 3] + " " + std::to_string(i->sourceValue) + BoxText(*i);
  }
  if (auto* l = dynamic_cast<const ZRichTextLine*>(&e))
    return "hline size=" + std::to_string(l->thickness) + " colour=" + std::to_string(l->colourIndex) +
           " alpha=" + std::to_string(l->alpha) + " space=" + std::to_string(l->horizontalSpace) + "," +
           std::to_string(l->verticalSpace) + BoxText(*l);
  if (auto* r = dynamic_cast<const ZRichTextRectangle*>(&e))
    return "rectangle " + Hex(r->colour) + " " + Hex(r->borderColour) + BoxText(*r);
  if (auto* d = dynamic_cast<const ZRichTextIndicator*>(&e)) {
    // Four %g values take at most 13 characters each, which with the fixed text fits well into 96.
    char b[96];
    std::snprintf(b, sizeof b, " %g %g..%g mid %g", d->value, d->minimum, d->maximum, d->middle);
    return "indicator " + Hex(d->colour) + " " + Hex(d->borderColour) + b + BoxText(*d);
  }
  // Asked after the cell, because a cell is a group too and would otherwise be written as a plain
  // one.
  if (dynamic_cast<const ZRichTextGroup*>(&e)) return "group" + Background(e);
  return "element";
}

void DumpElement(const ZRichTextElement& e, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  out += ElementLine(e);
  out += '\n';
  // A row is not a group: its cells are in a list of their own and need this branch to be reached.
  if (auto* r = dynamic_cast<const ZRichTextRow*>(&e)) {
    for (const auto& c : r->cells) DumpElement(*c, depth + 1, out);
  } else if (auto* g = dynamic_cast<const ZRichTextGroup*>(&e)) {
    for (const auto& c : g->children) DumpElement(*c, depth + 1, out);
  }
}

}  // namespace

std::string DumpRichText(const ZRichTextGroup& group) {
  std::string out;
  // Starts with the children at depth 0, so the group passed in gets no line of its own and an
  // empty one gives an empty string.
  for (const auto& c : group.children) DumpElement(*c, 0, out);
  return out;
}

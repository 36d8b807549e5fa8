// ZRichText: the document a rich-text markup string becomes, and its elements.
// The top level stacks paragraphs, table rows and block boxes; a row holds cells,
// a cell stacks again; a paragraph holds runs of text (font, colour, alpha,
// inverse video), a run may hold one inline image.
//
//   ZRichText doc;
//   doc.SetText(ZString("<b>Bold</b> and <cred>red</cred>"));   // throws the reader's ZException
//   ZRichTextContext ctx{&doc, &drawer, 0, textColour};
//   doc.Arrange(ctx, width, height);
//   doc.Paint(ctx, {0, 0, width - 1, height - 1}, false);
//
// The markup is tolerant: tags need not close or nest, unknown tags are ignored,
// surplus closings do nothing. Only the XML reader's syntax errors throw, and the
// document keeps what was built before.
//
// Pitfalls:
//  - Arrange before Paint, with the same drawer scale: painting stacks children by
//    the heights the last Arrange stored.
//  - A tagset already being replayed is skipped and replays nest at most
//    kMaxReplayDepth deep; rows ("tr", "li") nest at most kMaxOpenRows deep, and a
//    deeper one is ignored, so every walk of the tree is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/content_ref.h"
#include "core/string.h"
#include "data/xml_reader.h"
#include "graphics/core/color.h"
#include "graphics/core/geometry.h"

class ZAlphaMask;
class ZBitmap;
class ZDrawer;
class ZRichText;

// A size attribute: pixels, a percentage of the space given, or a style metric.
struct ZRichTextSize {
  enum Kind : int32_t { kPixels = 0, kPercent = 1, kMetric = 2 };
  int32_t kind = kPixels;
  int32_t value = 0;
  int32_t metric = 0;

  // Set: not the empty pixel value.
  bool IsSet() const { return kind == kMetric || value != 0; }
  static ZRichTextSize Parse(const ZString& text);
};

// One measuring or painting pass.
struct ZRichTextContext {
  ZRichText* document = nullptr;
  ZDrawer* drawer = nullptr;
  // For runs with font index -1.
  int32_t fontIndex = 0;
  // For runs and lines with colour index -1.
  ZColor textColour;
  // Measures within one pass are remembered by the rows and cells, so that
  // nested automatic widths are measured once, not once per level.
  uint64_t pass = NewPass();

  static uint64_t NewPass();
};

// A remembered Measure of a row or cell.
struct ZRichTextMeasureMemo {
  uint64_t pass = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t used = 0;
};

class ZRichTextElement {
 public:
  ZRichTextElement() = default;
  ZRichTextElement(const ZRichTextElement&) = default;
  ZRichTextElement& operator=(const ZRichTextElement&) = delete;
  virtual ~ZRichTextElement() = default;

  virtual ZRichTextElement* Clone() const { return nullptr; }
  // Lays the element out for the space; stores and returns its height.
  virtual int32_t Arrange(ZRichTextContext& ctx, int32_t width, int32_t height);
  virtual int32_t Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth);
  virtual int32_t GetMinimalWidth(ZRichTextContext& ctx);
  virtual int32_t GetMinimalHeight(ZRichTextContext& ctx);
  // inverted: the background below is the text colour.
  virtual void Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted);
  virtual bool IsMultiline() const { return false; }

  int32_t height = 0;
  bool invert = false;
  uint8_t fillAlpha = 0;
  ZColor fillColour{0x00FFFFFFu};
};

// Children stacked top to bottom.
class ZRichTextGroup : public ZRichTextElement {
 public:
  ZRichTextGroup() = default;
  ZRichTextGroup(const ZRichTextGroup& other);
  ZRichTextElement* Clone() const override { return new ZRichTextGroup(*this); }
  int32_t Arrange(ZRichTextContext& ctx, int32_t width, int32_t height) override;
  int32_t Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) override;
  int32_t GetMinimalWidth(ZRichTextContext& ctx) override;
  int32_t GetMinimalHeight(ZRichTextContext& ctx) override;
  void Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;
  bool IsMultiline() const override;

  // Border and background; returns the inverted value for what stands on it.
  bool PaintBackground(ZRichTextContext& ctx, const ZRect& rect, bool inverted, int32_t borderWidth,
                       uint8_t borderOpacity);

  std::vector<std::unique_ptr<ZRichTextElement>> children;
};

struct ZRichTextRun {
  ZRichTextRun() = default;
  ZRichTextRun(const ZRichTextRun& other);
  ZRichTextRun& operator=(const ZRichTextRun& other);
  ZRichTextRun(ZRichTextRun&&) = default;
  ZRichTextRun& operator=(ZRichTextRun&&) = default;

  // An inline box; its run's text is one blank.
  std::unique_ptr<ZRichTextElement> box;
  ZString text;
  int32_t fontIndex = -1;
  int32_t colourIndex = -1;
  // Used when its alpha is not 0.
  ZColor customColour;
  uint8_t alpha = 255;
  bool inverse = false;
};

class ZRichTextParagraph : public ZRichTextElement {
 public:
  ZRichTextElement* Clone() const override { return new ZRichTextParagraph(*this); }
  int32_t Arrange(ZRichTextContext& ctx, int32_t width, int32_t height) override;
  int32_t Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) override;
  int32_t GetMinimalWidth(ZRichTextContext& ctx) override;
  int32_t GetMinimalHeight(ZRichTextContext& ctx) override;
  void Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;
  bool IsMultiline() const override { return (flags & 0x10) == 0; }

  // Never empty once the document made it.
  std::vector<ZRichTextRun> runs;
  // Bits 0-1: 0 left, 1 centre, 2 right, 3 justify; 0x10 single line.
  uint8_t flags = 0;

 private:
  // The height of a paragraph without characters: its first run's line height.
  int32_t EmptyHeight(ZRichTextContext& ctx) const;
};

class ZRichTextCell : public ZRichTextGroup {
 public:
  ZRichTextElement* Clone() const override { return new ZRichTextCell(*this); }
  int32_t Arrange(ZRichTextContext& ctx, int32_t width, int32_t height) override;
  int32_t Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) override;
  int32_t GetMinimalWidth(ZRichTextContext& ctx) override;
  int32_t GetMinimalHeight(ZRichTextContext& ctx) override;
  void Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;

  // Padding plus border, scaled.
  int32_t Inset(ZRichTextContext& ctx) const;

  int32_t computedWidth = 0;
  ZRichTextSize width{ZRichTextSize::kPercent, 0, 0};
  int16_t padding = 2;
  uint8_t borderAlpha = 255;
  int16_t borderWidth = 0;
  // 0 top, 1 centre, 2 bottom.
  int32_t verticalAlign = 0;
  bool autoSize = false;

 private:
  ZRichTextMeasureMemo memo_[4];
  uint32_t memoNext_ = 0;
};

class ZRichTextRow : public ZRichTextElement {
 public:
  ZRichTextRow() = default;
  ZRichTextRow(const ZRichTextRow& other);
  ZRichTextElement* Clone() const override { return new ZRichTextRow(*this); }
  int32_t Arrange(ZRichTextContext& ctx, int32_t width, int32_t height) override;
  int32_t Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) override;
  int32_t GetMinimalWidth(ZRichTextContext& ctx) override;
  int32_t GetMinimalHeight(ZRichTextContext& ctx) override;
  void Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;
  bool IsMultiline() const override;

  std::vector<std::unique_ptr<ZRichTextCell>> cells;
  ZRichTextSize rowHeight;
  int16_t padding = 0;
  uint8_t borderAlpha = 255;
  int16_t borderWidth = 0;
  int16_t cellSpacing = 0;

 private:
  // The cells' fixed widths (shares handed out on the way); their sum.
  int64_t FixedWidths(ZRichTextContext& ctx);
  // The fixed height a metric or non-zero pixel height gives, or -1.
  int32_t FixedHeight(ZRichTextContext& ctx) const;

  ZRichTextMeasureMemo memo_[4];
  uint32_t memoNext_ = 0;
};

// Base of the sized boxes.
class ZRichTextBox : public ZRichTextElement {
 public:
  int32_t Arrange(ZRichTextContext& ctx, int32_t width, int32_t height) override;
  int32_t Measure(ZRichTextContext& ctx, int32_t width, int32_t& usedWidth) override;
  int32_t GetMinimalWidth(ZRichTextContext& ctx) override;
  int32_t GetMinimalHeight(ZRichTextContext& ctx) override;
  void Paint(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;
  virtual ZPoint GetNaturalSize(ZRichTextContext& ctx) = 0;
  virtual void PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) = 0;

  ZRichTextSize width;
  ZRichTextSize boxHeight;
  // 0 left, 1 centre, 2 right; 0 top, 1 centre, 2 bottom.
  int32_t horizontalAlign = 0;
  int32_t verticalAlign = 1;
};

class ZRichTextImage : public ZRichTextBox {
 public:
  enum Source : int32_t { kImageTable = 0, kStdIcon = 1, kStdBitmap = 2, kNoSource = 3 };
  ZRichTextElement* Clone() const override { return new ZRichTextImage(*this); }
  ZPoint GetNaturalSize(ZRichTextContext& ctx) override;
  void PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;

  int32_t source = kNoSource;
  int32_t sourceValue = 0;
};

class ZRichTextLine : public ZRichTextBox {
 public:
  ZRichTextLine() { width = {ZRichTextSize::kPercent, 100, 0}; }
  ZRichTextElement* Clone() const override { return new ZRichTextLine(*this); }
  ZPoint GetNaturalSize(ZRichTextContext& ctx) override;
  void PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;

  int32_t thickness = 1;
  int32_t colourIndex = 1;
  uint8_t alpha = 200;
  int32_t horizontalSpace = 6;
  int32_t verticalSpace = 6;
};

class ZRichTextRectangle : public ZRichTextBox {
 public:
  ZRichTextElement* Clone() const override { return new ZRichTextRectangle(*this); }
  ZPoint GetNaturalSize(ZRichTextContext&) override { return {1, 1}; }
  void PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;

  ZColor colour{0xFFFF0000u};
  ZColor borderColour{0x00FFFFFFu};
};

// A horizontal bar meter.
class ZRichTextIndicator : public ZRichTextBox {
 public:
  ZRichTextElement* Clone() const override { return new ZRichTextIndicator(*this); }
  ZPoint GetNaturalSize(ZRichTextContext&) override { return {1, 1}; }
  void PaintContent(ZRichTextContext& ctx, const ZRect& rect, bool inverted) override;

  ZColor colour{0xFFFF0000u};
  ZColor borderColour{0xFF000000u};
  double value = 0;
  double minimum = 0;
  double maximum = 1;
  double middle = 0;
};

// Tag events recorded under a name, replayed where the name is used as a tag.
struct ZRichTextTagset {
  struct Entry {
    ZString tag;
    std::unique_ptr<ZAttributeList> attributes;
    bool closing = false;
  };
  ZString name;
  std::vector<Entry> entries;
};

class ZRichText : public ZRichTextGroup, public XmlParseHandler {
 public:
  static constexpr int32_t kImageTableSize = 64;
  static constexpr int32_t kMaxReplayDepth = 16;
  static constexpr int32_t kMaxOpenRows = 64;
  // Events one SetText replays at most, so that tagsets using each other many
  // times over stay bounded.
  static constexpr int64_t kMaxReplayedEvents = 1 << 18;

  struct ImageEntry {
    int32_t key = -1;
    ZBitmap* bitmap = nullptr;
    // Drawn as a tinted icon when there is no bitmap.
    ZAlphaMask* mask = nullptr;
  };

  ZRichText();
  // The tree, the image table (bitmaps shared) and the single-line default; no
  // tagsets, no building state.
  ZRichText(const ZRichText& other);
  ~ZRichText() override;

  // Appends what the markup builds. Throws the XML reader's ZException on broken
  // syntax, keeping what was built before it.
  void SetText(const ZString& markup);
  // Throws "The hash set is full." when all 64 entries are taken.
  void AddImage(int32_t key, ZBitmap* bitmap, ZAlphaMask* mask = nullptr);
  const ImageEntry* FindImage(int32_t key) const;

  bool OnElement(const ZString& name, ZAttributeList& attributes, bool closing) override;
  bool OnText(const ZString& text) override;

  bool singleLineDefault = false;
  ImageEntry images[kImageTableSize];

 private:
  void Dispatch(const ZString& name, const ZAttributeList& attributes, bool closing);
  bool BuiltIn(const ZString& name, const ZAttributeList& attributes, bool closing);
  void Replay(const ZString& name, bool closing);
  void StartParagraph(const ZAttributeList* attributes);
  void EndParagraph() { paragraph_ = nullptr; }
  void BeginRun();
  void AddInlineBox(ZRichTextElement* box);
  void AddBlockBox(ZRichTextElement* box, bool endsParagraph);
  void PushFont(int32_t index);
  void PopFont();
  void PushColour(int32_t index, ZColor custom);
  void PopColour();
  void OpenRow(ZRichTextRow* row);
  void CloseRow();
  void HandleText(const ZString& text);

  std::vector<int32_t> fonts_;
  std::vector<int32_t> colourIndices_;
  std::vector<ZColor> customColours_;
  std::vector<uint8_t> alphas_;
  int32_t inverseDepth_ = 0;
  ZRichTextGroup* container_ = nullptr;
  ZRichTextParagraph* paragraph_ = nullptr;
  std::vector<ZRichTextRow*> openRows_;
  uint8_t alignment_ = 0;
  std::vector<std::unique_ptr<ZRichTextTagset>> tagsets_;
  ZRichTextTagset* defining_ = nullptr;
  std::vector<const ZRichTextTagset*> replaying_;
  int64_t replayed_ = 0;
};

// A rich-text document as a content holds it.
class ZRichTextPart : public ZContentPart {
 public:
  explicit ZRichTextPart(ZRichText* document) : document(document) {}
  ZContentPart* Clone() const override { return new ZRichTextPart(new ZRichText(*document)); }
  std::unique_ptr<ZRichText> document;
};

// The content's document, or null.
ZRichText* RichTextOf(const ZContent& content);

// One line per element, indented by depth, for tests and kvtool: the element's
// kind and fields, runs as [font colour alpha inverse "text"].
std::string DumpRichText(const ZRichTextGroup& group);

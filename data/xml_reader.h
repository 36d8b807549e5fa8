// The XML reader: a tolerant, line-oriented reader of the small XML dialect of the
// data tree (elements, attributes, text, CDATA, comments, <!...> declarations,
// <?...?> instructions, six entities and the declaration's "encoding"). It is not
// a conforming parser: no DTD, no namespaces, no numeric references but "&#10;".
//
//   XmlScanner  cuts lines (held as UTF-8) into words, special characters and text runs;
//   ParseXml    recognises markup and reports it to an XmlParseHandler;
//   XmlTreeBuilder builds a ZDataItem tree (ZDataItem::ReadXml / LoadXml).
//
// Pitfalls:
//  - Text is whitespace-normalised (runs become one space, ends are trimmed)
//    unless the scanner keeps text (SetKeepText).
//  - Every value comes back as a string; a line end inside an attribute value
//    survives only as "&#10;", a carriage return not at all.
//  - Nesting deeper than kMaxTreeDepth fails, and so does a document that ends
//    before its root element closes.
//  - ReadXml's failures keep the reader's message; their context is "line N",
//    the line the reader was on.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/string.h"
#include "data/data_item.h"
#include "text/buffered_io.h"
#include "text/text_codec.h"

class ZStream;
class XmlParseHandler;

class XmlScanner {
 public:
  // Lines come from the stream through the codec; the codec may be replaced.
  XmlScanner(ZBufferedReader& source, const ZTextCodec& codec, bool keepLineBreaks);
  // The whole text is the only line.
  XmlScanner(const ZString& text, bool keepLineBreaks);

  ZString ReadWord();
  // Inline: the parser asks after every '<' and at the end of most tags.
  char16_t ReadSpecial() {
    if (!SkipSeparators()) return 0;
    char16_t c = p_[pos_];
    if (Class(c) != 2) return 0;
    ++pos_;
    return c;
  }
  ZString ReadText(char16_t delimiter);
  ZString ReadUntilChar(char16_t delimiter, bool normalise);
  ZString ReadUntilSequence(const ZString& terminator);
  // ReadWord and ReadUntilChar (not normalising) for attribute keys and values,
  // made in the size the attribute nodes hold.
  ZShortString ReadShortWord();
  ZShortString ReadShortUntilChar(char16_t delimiter);

  // Skips separators across lines; false (end flag set) at the end of the data.
  // Inline only where there is at most one blank to skip; a longer run of
  // separators is skipped by blocks out of line.
  bool SkipSeparators() {
    if (pos_ < len_ && p_[pos_] > 32) return true;
    // One blank before a word on the line, as between attributes.
    if (pos_ + 1 < len_ && p_[pos_ + 1] > 32) {
      ++pos_;
      return true;
    }
    return SkipSeparatorsAcrossLines();
  }
  // The byte at the position (the line's terminating zero at its end); any byte
  // of a character past ASCII is a word character, as the character is.
  char16_t Peek() const { return p_[pos_]; }
  // Past the character at the position, all its bytes.
  void Advance() { pos_ += p_[pos_] < 0xC0 ? 1 : p_[pos_] < 0xE0 ? 2 : p_[pos_] < 0xF0 ? 3 : 4; }
  bool AtEnd() const { return end_; }
  // The number of the line being read, from 1; 0 before the first.
  int32_t LineNumber() const { return lineNumber_; }
  void SetEnd() { end_ = true; }
  void SetCodec(const ZTextCodec& codec);
  // Text between markup is handed out as written (blanks and line breaks kept,
  // lines joined by a line feed) instead of folded; the rich-text markup reads so.
  void SetKeepText(bool keep) { keepText_ = keep; }

  // 1 separator, 2 special, 0 word character.
  static int Class(char16_t c) { return c < 256 ? kClasses[c] : 0; }

  // Lines are held as UTF-8: the bytes of the input where they are well formed,
  // else the units the codec decoded, encoded again (a lone surrogate in three
  // bytes). Every ASCII character is its own byte and no other character has
  // one, so the markup is found in the bytes, and only the texts that are kept
  // are converted to units.
  using Bytes = std::string_view;
  // The units of bytes held so; `buffer` is replaced.
  static std::u16string_view Units(Bytes bytes, std::u16string& buffer);
  // Inline: asked of nearly every text kept, most of them short.
  static bool IsAscii(Bytes bytes) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    uint64_t any = 0, w = 0;
    if (n >= 8) {
      size_t i = 0;
      for (; i + 8 < n; i += 8) {
        std::memcpy(&w, p + i, 8);
        any |= w;
      }
      std::memcpy(&w, p + n - 8, 8);  // the last 8, overlapping
      any |= w;
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      any = a | b;
    } else {
      for (size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    }
    return (any & 0x8080808080808080ull) == 0;
  }
  static ZString StringOf(Bytes bytes);

 private:
  friend bool ParseXml(XmlParseHandler& handler, XmlScanner& scanner);

  // The parser's own reads: views into the current line, valid until the next
  // read, so that nothing is built that is not kept.
  // ReadText as a view, into the line or into the scanner's own buffer.
  Bytes TextView(char delimiter);
  // The end of the run of words from i that ReadText takes in one piece.
  int32_t WordGroupEnd(int32_t i, char delimiter) const;
  // ReadWord as a view.
  Bytes WordView();
  // ReadWord as a view, with the key hash of the word.
  Bytes KeyView(uint32_t& hash);
  // A quoted value that ends on the current line (the closing quote consumed);
  // false, without moving, when it does not.
  bool QuotedOnLine(Bytes& value, bool& hasEntity);
  // KeyView; when `="` follows the key at once it is consumed too, and the value
  // read as QuotedOnLine does. 0: nothing read after the key; 1: `="` consumed,
  // the value not ending on the line; 2: the value read.
  int KeyAndQuoted(uint32_t& hash, Bytes& key, Bytes& value, bool& hasEntity);
  // ReadUntilChar(delimiter, true) and ReadUntilSequence without their result.
  void SkipUntilChar(char delimiter);
  void SkipUntilSequence(Bytes terminator);
  // Skips blanks across lines and then a '<': true; false at anything else, or at
  // the end of the data (end flag set).
  bool SkipBlankToMarkup();

  // A view into the current line that must outlive it: it is copied aside only
  // when the bytes under it are about to be overwritten. Kept gives it back,
  // valid until the next read.
  void Keep(Bytes view) {
    kept_ = view;
    keeping_ = true;
  }
  Bytes Kept() {
    keeping_ = false;
    return kept_;
  }
  void SaveKept() {
    if (!keeping_) return;
    keptStore_.assign(kept_);
    kept_ = keptStore_;
    keeping_ = false;
  }

  bool SkipSeparatorsAcrossLines();
  // Inline where the line comes from the block, as nearly every line does.
  bool NextLine() {
    if (nextEnd_ < lastEnd_) {
      NextBlockLine();
      return true;
    }
    return NextLineRead();
  }
  bool NextLineRead();
  // Lines taken where they stand in the read buffer.
  bool StartBlock();
  // The ends of the whole lines of well-formed UTF-8 at the reader's position
  // (each line's offset from there): the number of lines.
  int32_t FindLines();
  void NextBlockLine() {
    const int32_t end = *nextEnd_++;
    // The line feed becomes the line's terminating zero (the reader never reads
    // the bytes before its position again); the block's later lines are the
    // padding behind it.
    block_[end] = 0;
    p_ = block_ + blockNext_;
    len_ = end - blockNext_;
    haveLine_ = true;
    pos_ = 0;
    blockNext_ = end + 1;
    ++lineNumber_;
  }
  // Leaves the block, the reader positioned right after the current line, where
  // the next line is read from the buffer again.
  void EndBlock() {
    if (!inBlock_) return;
    source_->position = blockByte_ + nextEnd_[-1] + 1;
    nextEnd_ = lastEnd_ = nullptr;
    inBlock_ = false;
  }
  template <typename S>
  S WordAs();
  template <typename S>
  S UntilCharAs(char delimiter, bool normalise);
  // The line from units, encoded as lines are held.
  void SetLine(const char16_t* units, int32_t n);
  void SetLine(const ZString& line);
  // Takes the first `length` bytes of line_ as the current line.
  void LineSet(int32_t length);
  // Out of line, so that LineSet saves no registers for it.
  [[gnu::noinline, gnu::cold]] void GrowLine(size_t size);

  // Bytes kept after the terminating zero of every line, so that a scan may
  // read a whole block of 16 (and the byte after it) from any position on it.
  static constexpr size_t kLinePadding = 32;

  static const uint8_t kClasses[256];

  // A document repeats a handful of keys: the hashes of short ones are kept by
  // their bytes, since the hash's byte-by-byte chain costs more than a compare.
  struct KeyEntry {
    alignas(16) char bytes[16] = {};
    int32_t length = -1;
    uint32_t hash = 0;
  };
  static constexpr uint32_t kKeyEntries = 32;
  KeyEntry keys_[kKeyEntries];

  ZBufferedReader* source_ = nullptr;
  const ZTextCodec* codec_ = nullptr;
  // The codec when it is the UTF-8 one, whose well-formed lines are taken as
  // they stand.
  const ZUtf8Codec* utf8_ = nullptr;
  std::string line_;
  // A line the codec decoded, before it is encoded into line_.
  std::u16string units_;
  // The block of lines taken at once from the reader's buffer: the end of the next line to
  // hand out and of its last, where the next line starts, the reader position of
  // the block's first byte, and the lines' ends. While in a block the reader's
  // own position is not kept up.
  const int32_t* nextEnd_ = nullptr;
  const int32_t* lastEnd_ = nullptr;
  int32_t blockNext_ = 0;
  int64_t blockByte_ = 0;
  uint8_t* block_ = nullptr;
  bool inBlock_ = false;
  // Not cleared: only the ends a block found are read.
  std::unique_ptr<int32_t[]> lineEnds_;
  // Lines still read one by one after a block that held no whole line (a line
  // longer than the buffer, or bytes only the general decoder takes), before a
  // block is tried again.
  int32_t blockRetry_ = 0;
  // The block stopped at its size, not at bytes it could not take: the next
  // line starts a block again.
  bool blockLimited_ = false;
  static constexpr int32_t kBlockBytes = 4096;
  Bytes kept_;
  std::string keptStore_;
  bool keeping_ = false;
  // Text that TextView had to gather across lines or normalise.
  std::string text_;
  const unsigned char* p_ = reinterpret_cast<const unsigned char*>("");
  int32_t len_ = 0;
  int32_t pos_ = 0;
  bool end_ = false;
  bool keepLineBreaks_ = false;
  int32_t lineNumber_ = 0;
  bool keepText_ = false;
  // A line has been taken (the current one is not the empty start).
  bool haveLine_ = false;
};

class XmlParseHandler {
 public:
  virtual ~XmlParseHandler() = default;
  // The handler takes the nodes it wants out of the list. True stops the parse.
  virtual bool OnElement(const ZString& name, ZAttributeList& attributes, bool closing) = 0;
  virtual bool OnText(const ZString& text) = 0;
};

// True when the handler stopped the parse; else true when any markup was read.
bool ParseXml(XmlParseHandler& handler, XmlScanner& scanner);

class XmlTreeBuilder : public XmlParseHandler {
 public:
  // The tree is built in root; when adopter is given, the root's contents go to
  // it once whole, and its subitems name it as their parent from the start.
  explicit XmlTreeBuilder(ZDataItem& root, ZDataItem* adopter = nullptr) : root_(root), adopter_(adopter) {}
  bool OnElement(const ZString& name, ZAttributeList& attributes, bool closing) override;
  bool OnText(const ZString& text) override;

  bool RootOpened() const { return rootOpened_; }
  // The innermost open element; null before the root opens and after it closes.
  ZDataItem* Current() const { return current_; }

 private:
  friend bool ParseXml(XmlParseHandler& handler, XmlScanner& scanner);
  // OnText for a text read as a view, of units or of the scanner's bytes.
  bool Text(std::u16string_view text);
  bool Text(XmlScanner::Bytes text);
  // OnElement(name, none, true) for a name read as a view.
  bool Close(XmlScanner::Bytes name);
  // OnElement(name, attributes, false), the item's name made from the view.
  bool Open(XmlScanner::Bytes name, ZAttributeList& attributes);
  // The close of the current item, whose name is known to match.
  bool CloseOpened();
  // The item made last becomes current; one made under the root names the adopter.
  void Opened(ZDataItem* item);

  ZDataItem& root_;
  ZDataItem* adopter_ = nullptr;
  ZDataItem* current_ = nullptr;
  std::u16string units_;
  int32_t depth_ = 0;
  bool rootOpened_ = false;
};

// The six XML entities that the reader decodes and the writers escape, in their
// fixed order: & < > ' " and the line feed ("&#10;"). Escaping replaces "&" first;
// decoding tries the names in this order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/string.h"

struct XmlEntity {
  char16_t character;
  const char* name;
};

class XmlEntitySet {
 public:
  static constexpr int32_t kCount = 6;

  XmlEntitySet();
  ~XmlEntitySet() { ReleaseLookup(); }
  XmlEntitySet(const XmlEntitySet&) = delete;
  XmlEntitySet& operator=(const XmlEntitySet&) = delete;

  const XmlEntity* Entries() const { return entries_; }
  // A 256-entry table for one-pass escaping; built again when called again.
  void BuildLookup();
  void ReleaseLookup();
  bool HasLookup() const { return lookup_ != nullptr; }

  // The entity text of a character, null when it has none; needs the lookup.
  const ZString* ReplacementFor(char16_t c) const {
    return c < 256 && lookup_ != nullptr && lookup_->has[c] ? &lookup_->replacement[c] : nullptr;
  }

  ZString Escape(const ZString& text) const;
  ZString EscapeWithLookup(const ZString& text) const;
  // Only the six names are known; the character after a name is dropped as its ";".
  ZString Unescape(const ZString& text) const;
  // The same over units: the text itself when it has no '&', else the decoded
  // text, in the buffer (replaced), for readers that build the result themselves.
  std::u16string_view UnescapeUnits(std::u16string_view text, std::u16string& buffer) const;
  // The same over a text of ASCII bytes, each one character; the entities'
  // characters are ASCII too.
  std::string_view UnescapeAscii(std::string_view text, std::string& buffer) const;

 private:
  struct Lookup {
    bool has[256];
    ZString replacement[256];
  };

  const XmlEntity* entries_;
  Lookup* lookup_ = nullptr;
};

// The text with the six entity characters escaped, for builders of markup.
ZString EscapeMarkup(const ZString& text);

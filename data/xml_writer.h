// Writing a data tree as XML, in the dialect the reader takes back. ZDataItem::
// WriteXml is the entry point; these are its element writers.
//
// Values are written as text (ZVariant::AsString) and come back as strings. A name
// the reader could not take back, or nesting deeper than the reader accepts, fails
// the write when the writer reaches it (what was written before stays in the
// stream, as with a failing stream; CheckXmlWritable tells beforehand).
#pragma once

#include <cstdint>

#include "data/data_item.h"
#include "data/xml_entities.h"
#include "text/buffered_io.h"

// Indented form: one element per line, tabs by depth (at most 32), values wrapped
// at the first space from every 60 characters.
void WriteXmlItem(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                  int32_t depth);
// Compact form: no indentation; a line end only after elements at depth 0 and 1.
void WriteXmlItemStrict(const ZDataItem& item, ZBufferedWriter& writer, const XmlEntitySet& entities,
                        int32_t depth);

// Throws when the tree holds a name the reader would not read back as written, or
// is nested deeper than the reader accepts.
void CheckXmlWritable(const ZDataItem& item);
// True when the text reads back as an element name (attribute key with isKey).
bool IsXmlName(const ZString& name, bool isKey);

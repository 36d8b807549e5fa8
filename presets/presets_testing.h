// Trees for the presets tests, written as XML in the test.
#pragma once

#include <string>

#include "data/data_item.h"
#include "data/variant.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/tree_dump.h"

namespace presets_test {

// Single quotes in the test's text stand for double quotes.
inline void Parse(ZDataItem& tree, std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  kvtest::MemoryOf s(xml);
  tree.ReadXml(s, false);
}

// The children of the tree only: the root's name differs between files.
inline std::string Children(const ZDataItem& tree) {
  std::string out;
  for (ZDataItem* c = tree.FirstSubItem(); c; c = c->Next()) {
    if (!out.empty()) out += ';';
    out += kvtest::Dump(*c);
  }
  return out;
}

using kvtest::IsolatedFolders;

}  // namespace presets_test

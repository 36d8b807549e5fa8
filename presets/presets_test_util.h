// Trees for the presets tests, written as XML in the test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "data/standard_folders.h"
#include "data/variant.h"
#include "tests/support/temp_dir.h"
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

// HOME, XDG_DATA_HOME, TMPDIR and the machine root below a temporary folder for
// the object's life.
class IsolatedFolders {
 public:
  IsolatedFolders() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    setenv("KIVERNO_MACHINE_ROOT", (dir / "machine").c_str(), 1);
    ResetStandardFoldersForTesting();
  }
  ~IsolatedFolders() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
    ResetStandardFoldersForTesting();
  }
  IsolatedFolders(const IsolatedFolders&) = delete;
  IsolatedFolders& operator=(const IsolatedFolders&) = delete;

  kvtest::TempDir dir;

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "TMPDIR", "KIVERNO_MACHINE_ROOT"};
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace presets_test

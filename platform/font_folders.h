// Where the system keeps its font files, fontconfig's best match for a family
// the font scan did not find, and its face for a character a font lacks. Tests redirect the folders to a temporary one.
//
//   for (const std::string& folder : kvplatform::SystemFontFolders()) ...
//   std::string file = kvplatform::BestFontMatch("Arial", true, false);
//
// Pitfalls:
//  - BestFontMatch answers from fontconfig's own configuration, which knows
//    nothing of a redirection: callers keep only a file they scanned themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvplatform {

// /usr/share/fonts, /usr/local/share/fonts, $XDG_DATA_HOME/fonts and ~/.fonts,
// or the folders set for testing.
std::vector<std::string> SystemFontFolders();
// An empty list returns to the system's folders.
void SetSystemFontFoldersForTesting(const std::vector<std::string>& folders);

// The file fontconfig chooses for the family and style; "" when it has none.
std::string BestFontMatch(const std::string& family, bool bold, bool italic);
// A face of a font file: fontconfig's collections (.ttc) hold several.
struct FontFileFace {
  std::string file;  // "" for none
  int index = 0;
};
// The face that draws a character the family lacks: the first scalable face without
// colour glyphs, in fontconfig's order of preference for the family and style, that
// has the code. Its order is sorted once per family and style.
FontFileFace FallbackFontFor(const std::string& family, uint32_t code, bool bold, bool italic);

// Whether the folders are the ones set for testing (fontconfig's caches know nothing of those).
bool SystemFontFoldersRedirected();

// A font file's first face as fontconfig's cache describes it, named as FreeType names
// it: the family and style in the font's own (English) names, bold for the bold weight,
// italic for an italic or oblique slant. An empty family: fontconfig names the file's
// first face only as a variable font's (its names are to be read from the file).
struct CachedFontFace {
  std::string file;
  std::string family;
  std::string style;
  bool bold = false;
  bool italic = false;
};
// What fontconfig's cache of the folder (the system's or the user's) holds when that
// cache is current: its font files' first faces and its subfolders. False when there is
// no current cache: the folder is to be read.
bool ReadFontconfigFolderCache(const std::string& folder, std::vector<CachedFontFace>& faces,
                               std::vector<std::string>& subfolders);

// Frees what fontconfig loaded for BestFontMatch, FallbackFontFor and the caches read
// (the next call loads it again); the font library's last stop calls it.
void ReleaseFontMatching();

}  // namespace kvplatform

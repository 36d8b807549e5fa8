/*
 * Turns a dropped uri-list into local paths, in the order of its lines. ParseUriList cuts and
 * trims the lines and hands each candidate to PathOf, which checks scheme and host and decodes the
 * rest. A refused line is skipped without ending the parse.
 */
#include "gui/window/x11/uri_list.h"

#include <string>

#include "core/number_text.h"

namespace kv::gui_internal {

namespace {

// Only s is folded to lower case, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// The local path of one URI, or false.
bool PathOf(std::string_view uri, std::string& path) {
  if (!StartsWithNoCase(uri, "file:")) return false;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view host = rest.substr(0, slash);
    // Another machine's file is not ours to open.
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return false;
    // The test above matches a prefix only; localhost has nine letters, so localhostx, with ten,
    // is refused here.
    if (host.size() > 9) return false;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  path.clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '?' || c == '#') return false;  // a query or fragment names no file
    if (c == '%') {
      // Both digits must exist: in /a%2 the percent is at 2 and the size is 4, so 4 >= 4 refuses
      // it.
      if (i + 2 >= rest.size()) return false;
      int hi = HexDigitOrMinusOne(rest[i + 1]), lo = HexDigitOrMinusOne(rest[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = char(hi * 16 + lo);
      if (c == 0) return false;
      i += 2;
    }
    path.push_back(c);
  }
  return true;
}

}  // namespace

std::vector<ZString> ParseUriList(std::string_view text) {
  std::vector<ZString> names;
  std::string path;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // The buffer is shared by the lines: PathOf clears it before decoding, and what a refused line
    // leaves there is not read.
    if (PathOf(line, path)) names.push_back(ZString::FromUtf8(path));
  }
  return names;
}

}  // namespace kv::gui_internal
